#include "evgrid/grid_file.hpp"

#include "recio/error.hpp"
#include "recio/freeform.hpp"

#include <cmath>
#include <limits>

namespace evgrid {

namespace {

// One G15.d field of a single precision value, without its record's end.
std::string g15(float v, int digits) {
    static const recio::Format seven("(G15.7)"), eight("(G15.8)"), nine("(G15.9)");
    std::string text = (digits == 7 ? seven : digits == 8 ? eight : nine)(v);
    text.pop_back();
    return text;
}

bool as_double(std::string_view text, double& v) { return recio::parse_real_field(text, 0, 0, v); }

// Where a number's exponent begins (its letter, or the sign of a three-digit exponent
// written without one), or the text's end.
size_t exponent_start(std::string_view number) {
    for (size_t k = 1; k < number.size(); ++k) {
        const char c = number[k];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == '+' || c == '-') return k;
    }
    return number.size();
}

// The number laid out as G15 lays out its own, so that a header line looks the same
// whichever digits it carries: without an exponent right-adjusted in 11 columns and
// followed by 4 blanks, with one right-adjusted in 15 columns. A longer number is kept
// whole.
std::string g15_layout(std::string_view number) {
    const bool fixed = exponent_start(number) == number.size();
    const size_t width = fixed ? 11 : 15;
    std::string text(number.size() < width ? width - number.size() : 0, ' ');
    text.append(number);
    if (fixed) text.append(4, ' ');
    return text;
}

// The last digit of the mantissa of an E field one less, toward zero (borrowing over
// zeros).
void last_digit_toward_zero(std::string& text) {
    const size_t e = text.find_first_of("Ee");
    for (size_t k = e == std::string::npos ? text.size() : e; k-- > 0;) {
        if (text[k] == '.') continue;
        if (text[k] > '0' && text[k] <= '9') {
            --text[k];
            return;
        }
        if (text[k] != '0') return;
        text[k] = '9';
    }
}

}  // namespace

std::string special_value_field(float special, std::string_view cells) {
    if (!cells.empty()) {
        const std::string seven = g15(special, 7);
        double header = 0.0, cell = 1.0;
        if (as_double(seven, header) && as_double(cells, cell) && header == cell) return seven;
        return g15_layout(cells);
    }
    constexpr double largest = std::numeric_limits<float>::max();
    for (const int digits : {7, 8, 9}) {
        const std::string text = g15(special, digits);
        float back = 0.0f;
        double value = 0.0;
        if (recio::parse_real_field(text, 0, 0, back) && back == special && as_double(text, value) &&
            std::fabs(value) <= largest)
            return text;
    }
    // Only the largest single precision value gets here (-FLT_MAX: -.340282347E+39 is
    // beyond it, -.340282346E+39 reads back as it). Nine digits tell every single
    // precision value apart, truncated as well as rounded.
    std::string text = g15(special, 9);
    last_digit_toward_zero(text);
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
