#include "recio/count_record.hpp"

#include <string_view>
#include <vector>

#include "recio/freeform.hpp"
#include "recio/int_fields.hpp"

namespace recio {

namespace {

// The number of values a record holds when blanks, tabs and commas separate them.
size_t value_count(std::string_view rec) {
    size_t n = 0;
    bool in_value = false;
    for (const char c : rec) {
        const bool sep = c == ' ' || c == '\t' || c == ',';
        if (!sep && !in_value) ++n;
        in_value = !sep;
    }
    return n;
}

}  // namespace

ReadStatus read_count_record(TextIn& in, int w, std::span<std::int32_t* const> values) {
    std::string_view rec;
    if (!in.next(rec)) return ReadStatus::end;
    if (in.too_long()) return ReadStatus::error;
    if (value_count(rec) != values.size()) {
        // Columns are tried on copies: a division that fails part way sets nothing.
        std::vector<std::int32_t> got(values.size(), 0);
        std::vector<std::int32_t*> at;
        at.reserve(got.size());
        for (std::int32_t& g : got) at.push_back(&g);
        if (parse_int_fields(rec, w, at)) {
            for (size_t k = 0; k < values.size(); ++k) *values[k] = got[k];
            return ReadStatus::ok;
        }
    }
    in.back();
    std::vector<Target> targets;
    targets.reserve(values.size());
    for (std::int32_t* v : values) targets.emplace_back(*v);
    return read_free(in, targets);
}

}  // namespace recio
