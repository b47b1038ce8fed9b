#include "recio/int_fields.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace recio {

namespace {

// The most characters a widened field holds after its blank: a sign and ten digits.
constexpr size_t kMaxWidened = 11;

// Divides `rec` into its fields from field i at column p on, each either w columns or a
// widened field, so that the last field ends with the record; w columns are tried first.
// A widened field is more than w + 1 and at most 1 + kMaxWidened columns that begin with a
// blank and end with the value, right-adjusted: one blank and the value whole (a value
// widened alone), or more blanks before it (every record of a file widened to the width
// of its largest value). In a record longer than its fixed layout a field is never all
// blanks: no writer leaves one there. `failed` marks the (field, column) pairs from which
// no division exists, so that each is tried once.
class Division {
public:
    Division(std::string_view rec, size_t w, std::span<std::int32_t* const> values, bool blank_ok)
        : rec_(rec), w_(w), values_(values), blank_ok_(blank_ok),
          failed_((values.size() + 1) * (rec.size() + 1), false) {}

    bool from(size_t i, size_t p) {
        if (i == values_.size()) return p == rec_.size();
        if (p >= rec_.size() || failed_[i * (rec_.size() + 1) + p]) return false;
        if (p + w_ <= rec_.size() && field(i, p, p + w_) && from(i + 1, p + w_)) return true;
        if (rec_[p] == ' ') {
            // The widened field may end anywhere in its columns' range: the field after it
            // may fill its columns, with no blank before it.
            const size_t last = std::min(rec_.size(), p + 1 + kMaxWidened);
            for (size_t e = p + 2 + w_; e <= last; ++e) {
                if (rec_[e - 1] == ' ' || rec_[e - 1] == '\t') continue;
                if (field(i, p, e) && from(i + 1, e)) return true;
            }
        }
        failed_[i * (rec_.size() + 1) + p] = true;
        return false;
    }

private:
    // A field as the writers write it: right-adjusted, no blank inside the value.
    bool field(size_t i, size_t p, size_t e) {
        const std::string_view f = rec_.substr(p, e - p);
        const size_t first = f.find_first_not_of(" \t");
        if (first == std::string_view::npos && !blank_ok_) return false;
        if (first != std::string_view::npos && f.find_first_of(" \t", first) != std::string_view::npos) return false;
        std::int64_t x = 0;
        if (!parse_int_field(f, x) || x < INT32_MIN || x > INT32_MAX) return false;
        *values_[i] = static_cast<std::int32_t>(x);
        return true;
    }

    std::string_view rec_;
    size_t w_;
    std::span<std::int32_t* const> values_;
    bool blank_ok_;
    std::vector<bool> failed_;
};

}  // namespace

bool parse_int_fields(std::string_view rec, int w, std::span<std::int32_t* const> values) {
    if (w <= 0) return false;
    const size_t fixed = static_cast<size_t>(w) * values.size();
    if (rec.size() < fixed) return false;  // cut inside a field
    while (rec.size() > fixed && (rec.back() == ' ' || rec.back() == '\t')) rec.remove_suffix(1);
    Division d(rec, static_cast<size_t>(w), values, rec.size() == fixed);
    return d.from(0, 0);
}

ReadStatus read_int_fields(TextIn& in, int w, std::span<std::int32_t* const> values) {
    std::string_view rec;
    if (!in.next(rec)) return ReadStatus::end;
    if (in.too_long() || !parse_int_fields(rec, w, values)) return ReadStatus::error;
    return ReadStatus::ok;
}

}  // namespace recio
