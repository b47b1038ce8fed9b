#include "evgrid/grid_file.hpp"

#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace evgrid {

std::string special_value_field(float special) {
    static const recio::Format seven("(G15.7)"), nine("(G15.9)");
    std::string text = seven(special);
    text.pop_back();  // the record's end
    float back = 0.0f;
    if (recio::parse_real_field(text, 0, 0, back) && back == special) return text;
    // Nine significant digits tell every single precision value apart, and G15.9 holds
    // them (a negative value in E form drops its optional leading zero).
    text = nine(special);
    text.pop_back();
    return text;
}

bool GridFile::close() {
    bool ok = true;
    text_in.reset();
    if (rows) ok = rows->close() && ok;
    rows.reset();
    if (records) ok = records->close() && ok;
    records.reset();
    ok = text_out.close() && ok;
    return ok;
}

std::string namjon(std::string_view name, std::string_view extension) {
    const std::string_view n = recio::trim(name);
    const size_t len = n.size();
    if (len + 4 > 255) throw recio::Fatal("NAMJON - NAME TOO LONG");
    // A blank name stays blank: no file is to be named by its extension alone.
    if (len == 0) return std::string();
    // Both separators count, so that a dot in a directory name is never taken for the
    // start of an extension.
    const size_t sep = n.find_last_of("\\/");
    const size_t base = sep == std::string_view::npos ? 0 : sep + 1;
    size_t mark = n.find_first_of(". ", base);
    if (mark == std::string_view::npos) mark = len;  // the blank just after the name
    const size_t following = len > mark ? len - mark - 1 : 0;
    std::string result(following <= 3 ? n.substr(0, mark) : n);
    result.append(extension);
    return result;
}

}  // namespace evgrid
