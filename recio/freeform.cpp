#include "recio/freeform.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

bool parse_int_token(std::string_view t, std::int32_t& v) {
    const char* p = t.data();
    const char* end = p + t.size();
    if (p != end && *p == '+') ++p;
    if (p == end) return false;
    auto r = std::from_chars(p, end, v);
    return r.ec == std::errc() && r.ptr == end;
}

// Reads a real value in the precision of its target (a real(4) target is rounded once).
template <class T>
bool parse_real_token(std::string_view t, T& v) {
    // Fast path: a plain decimal number that from_chars takes whole.
    const char* p = t.data();
    const char* end = p + t.size();
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-') return false;
    }
    if (p == end) return false;
    const char c = *p == '-' && p + 1 != end ? p[1] : *p;
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) return false;
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == end) return std::isfinite(v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow is an error; underflow reads as zero (the field reader decides).
        T z;
        if (!parse_real_field(t, 0, 0, z)) return false;
        v = z;
        return true;
    }
    // Other real forms: D or Q exponent letters, an exponent without a letter ("1.5+3").
    // A value needs a digit: a lone point is not a number here.
    if (t.find_first_of("0123456789") == std::string_view::npos) return false;
    return parse_real_field(t, 0, 0, v);
}

// Reads values from records; its state spans lines for read_free. The line is cut into
// values, commas and a slash (blanks and line ends only separate). A comma right after
// the start of the read or after another comma is a null value: its target is skipped.
class ListReader {
public:
    explicit ListReader(std::span<const Target> targets) : targets_(targets) {}

    // Consumes `line`. Returns true when the record is complete (every target set, a
    // slash, or an error in `status`); false when it continues on the next line.
    bool feed(std::string_view line, ReadStatus& status) {
        size_t i = 0;
        const size_t n = line.size();
        for (;;) {
            while (i < n && is_blank(line[i])) ++i;
            if (i >= n) return false;
            char c = line[i];
            if (c == '/') return true;
            if (c == ',') {
                ++i;
                if (prev_ != Prev::value && skip(1)) return true;
                prev_ = Prev::comma;
                continue;
            }
            // An optional repeat count r* (digits then '*'), then the value: quoted,
            // or running to the next blank, comma or slash.
            int repeat = 1;
            {
                size_t j = i;
                while (j < n && line[j] >= '0' && line[j] <= '9') ++j;
                if (j > i && j < n && line[j] == '*') {
                    auto rc = std::from_chars(line.data() + i, line.data() + j, repeat);
                    if (rc.ec != std::errc() || repeat < 1) {
                        status = ReadStatus::error;
                        return true;
                    }
                    i = j + 1;
                    if (i >= n || is_sep(line[i])) {
                        // r* alone: r null values.
                        prev_ = Prev::value;
                        if (skip(repeat)) return true;
                        continue;
                    }
                    c = line[i];
                }
            }
            std::string_view tok;
            quoted_.clear();
            const bool is_quoted = c == '\'' || c == '"';
            if (is_quoted) {
                const char q = c;
                ++i;
                while (i < n) {
                    if (line[i] == q) {
                        if (i + 1 < n && line[i + 1] == q) {
                            quoted_ += q;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    quoted_ += line[i++];
                }
                tok = quoted_;
            } else {
                size_t start = i;
                while (i < n && !is_sep(line[i])) ++i;
                tok = line.substr(start, i - start);
            }
            prev_ = Prev::value;
            for (int r = 0; r < repeat; ++r) {
                if (!store(tok, is_quoted)) {
                    status = ReadStatus::error;
                    return true;
                }
                if (next_ == targets_.size()) return true;
            }
        }
    }

private:
    enum class Prev { start, value, comma };

    bool skip(int count) {
        for (int k = 0; k < count && next_ < targets_.size(); ++k) ++next_;
        return next_ == targets_.size();
    }

    bool store(std::string_view tok, bool quoted) {
        const Target& t = targets_[next_++];
        switch (t.kind) {
        case Target::Kind::Text: {
            auto& s = *static_cast<std::string*>(t.p);
            size_t len = static_cast<size_t>(t.len);
            if (tok.size() >= len) s.assign(tok.substr(0, len));
            else {
                s.assign(tok);
                s.append(len - tok.size(), ' ');
            }
            return true;
        }
        case Target::Kind::Int: {
            std::int32_t v;
            if (quoted || !parse_int_token(tok, v)) return false;
            *static_cast<std::int32_t*>(t.p) = v;
            return true;
        }
        case Target::Kind::Real4: {
            float v;
            if (quoted || !parse_real_token(tok, v)) return false;
            *static_cast<float*>(t.p) = v;
            return true;
        }
        case Target::Kind::Real8: {
            double v;
            if (quoted || !parse_real_token(tok, v)) return false;
            *static_cast<double*>(t.p) = v;
            return true;
        }
        }
        return false;
    }

    std::span<const Target> targets_;
    std::string quoted_;  // the text of a quoted value
    size_t next_ = 0;
    Prev prev_ = Prev::start;
};

}  // namespace

ReadStatus read_free(TextIn& in, std::span<const Target> targets) {
    if (targets.empty()) {
        std::string_view line;
        if (!in.next(line)) return ReadStatus::end;
        return in.too_long() ? ReadStatus::error : ReadStatus::ok;
    }
    ListReader reader(targets);
    std::string_view line;
    while (in.next(line)) {
        if (in.too_long()) return ReadStatus::error;
        ReadStatus st = ReadStatus::ok;
        if (reader.feed(line, st)) return st;
    }
    return ReadStatus::end;
}

ReadStatus read_free_line(std::string_view line, std::span<const Target> targets) {
    if (targets.empty()) return ReadStatus::ok;
    ListReader reader(targets);
    ReadStatus st = ReadStatus::ok;
    reader.feed(line, st);
    return st;
}

void write_free(std::string& out, std::span<const Item> items) {
    char buf[64];
    for (const Item& it : items) {
        out += ' ';
        switch (it.kind) {
        case Item::Kind::Int: {
            auto r = std::to_chars(buf, buf + sizeof buf, it.i);
            out.append(buf, r.ptr);
            break;
        }
        case Item::Kind::Real: {
            // A single precision value in the shortest form that reads back to it as single
            // precision: its widened double would show digits it does not have.
            auto r = it.single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(it.d))
                               : std::to_chars(buf, buf + sizeof buf, it.d);
            out.append(buf, r.ptr);
            break;
        }
        case Item::Kind::Text:
            out.append(it.s);
            break;
        }
    }
    out += '\n';
}

std::string_view trim_right(std::string_view s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return trim_right(s.substr(b));
}

std::string fixed_field(std::string_view line, size_t width) {
    std::string s(line.substr(0, width));
    s.append(width - s.size(), ' ');
    return s;
}

}  // namespace recio
