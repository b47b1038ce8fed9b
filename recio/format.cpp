#include "recio/format.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {

namespace {

using Op = FormatOp;

bool is_data(Op::Kind k) { return k <= Op::A; }

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::vector<Op> parse(size_t& revert) {
        skip();
        if (pos_ >= s_.size() || s_[pos_] != '(') fail("format must start with '('");
        ++pos_;
        std::vector<Op> ops;
        size_t last_top_group = SIZE_MAX;
        list(ops, 0, last_top_group);
        skip();
        if (pos_ != s_.size()) fail("text after the closing parenthesis");
        revert = last_top_group == SIZE_MAX ? 0 : last_top_group;
        return ops;
    }

private:
    [[noreturn]] void fail(const std::string& why) {
        throw FormatError("bad format '" + std::string(s_) + "': " + why);
    }
    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    char peek() {
        skip();
        return pos_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_]))) : '\0';
    }
    bool digit() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
    int number() {
        if (!digit()) fail("number expected");
        long v = 0;
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == ' ')) {
            if (s_[pos_] != ' ') v = v * 10 + (s_[pos_] - '0');
            if (v > 1000000) fail("number too large");
            ++pos_;
        }
        return static_cast<int>(v);
    }

    // Parses items up to the closing parenthesis of the current level (consumed).
    void list(std::vector<Op>& ops, int depth, size_t& last_top_group) {
        bool any = false;
        for (;;) {
            char c = peek();
            if (c == '\0') fail("missing ')'");
            if (c == ')') {
                ++pos_;
                return;
            }
            if (c == ',') {
                ++pos_;
                continue;
            }
            item(ops, depth, last_top_group);
            any = true;
        }
        (void)any;
    }

    void item(std::vector<Op>& ops, int depth, size_t& last_top_group) {
        char c = peek();
        if (c == '\'' || c == '"') {
            Op op; op.kind = Op::Lit;
            op.text = literal();
            ops.push_back(std::move(op));
            return;
        }
        bool neg = false;
        if (c == '-' || c == '+') {
            neg = c == '-';
            ++pos_;
            if (!digit()) fail("number expected after sign");
        }
        int count = -1;
        if (digit()) count = number();
        c = peek();
        if (neg && c != 'P') fail("signed number only before P");
        if (c == '(') {
            ++pos_;
            if (count == 0) fail("zero repeat count");
            Op b; b.kind = Op::Begin;
            b.repeat = count < 0 ? 1 : count;
            size_t bi = ops.size();
            ops.push_back(b);
            list(ops, depth + 1, last_top_group);
            Op en; en.kind = Op::End;
            en.match = bi;
            ops[bi].match = ops.size();
            ops.push_back(en);
            if (depth == 0) last_top_group = bi;
            return;
        }
        if (c == '\0') fail("unexpected end");
        ++pos_;
        Op op; op.kind = Op::X;
        auto need_w = [&](bool allow_zero) {
            if (!digit()) fail(std::string("width expected after ") + c);
            op.w = number();
            if (op.w == 0 && !allow_zero) fail("zero width");
        };
        switch (c) {
        case 'I':
            op.kind = Op::I;
            need_w(true);
            if (peek() == '.') {
                ++pos_;
                op.d = number();
            }
            break;
        case 'F':
        case 'E':
        case 'D':
        case 'G':
            op.kind = c == 'F' ? Op::F : c == 'E' ? Op::E : c == 'D' ? Op::D : Op::G;
            need_w(c == 'F');
            if (peek() != '.') fail(std::string("'.d' expected after ") + c);
            ++pos_;
            op.d = number();
            if ((c == 'E' || c == 'G') && peek() == 'E') {
                ++pos_;
                op.e = number();
                if (op.e == 0) fail("zero exponent width");
            }
            break;
        case 'A':
            op.kind = Op::A;
            if (digit()) {
                op.w = number();
                if (op.w == 0) fail("zero width");
            }
            break;
        case 'X':
            op.kind = Op::X;
            op.n = count < 0 ? 1 : count;
            count = -1;
            break;
        case 'T':
            if (peek() == 'L' || peek() == 'R') {
                op.kind = peek() == 'L' ? Op::TL : Op::TR;
                ++pos_;
            } else {
                op.kind = Op::T;
            }
            op.n = number();
            if (op.kind == Op::T && op.n < 1) fail("T position below 1");
            break;
        case '/':
            op.kind = Op::Slash;
            op.repeat = count < 0 ? 1 : count;
            count = -1;
            break;
        case ':':
            op.kind = Op::Colon;
            break;
        case 'P':
            if (count < 0) fail("scale factor expected before P");
            op.kind = Op::Scale;
            op.n = neg ? -count : count;
            count = -1;
            break;
        case 'S':
            op.kind = Op::SignDefault;
            if (peek() == 'P') {
                ++pos_;
                op.kind = Op::SignPlus;
            } else if (peek() == 'S') {
                ++pos_;
            }
            break;
        case 'B':
            if (peek() == 'N') op.kind = Op::BlankNull;
            else if (peek() == 'Z') op.kind = Op::BlankZero;
            else fail("BN or BZ expected");
            ++pos_;
            break;
        default:
            fail(std::string("unknown edit descriptor '") + c + "'");
        }
        if (count >= 0) {
            if (!is_data(op.kind)) fail("repeat count not allowed here");
            if (count == 0) fail("zero repeat count");
            op.repeat = count;
        }
        ops.push_back(std::move(op));
    }

    std::string literal() {
        char q = s_[pos_++];
        std::string t;
        for (;;) {
            if (pos_ >= s_.size()) fail("unterminated literal");
            char c = s_[pos_++];
            if (c == q) {
                if (pos_ < s_.size() && s_[pos_] == q) {
                    t += q;
                    ++pos_;
                    continue;
                }
                return t;
            }
            t += c;
        }
    }

    std::string_view s_;
    size_t pos_ = 0;
};

// ---- output of numbers ---------------------------------------------------------

void stars(std::string& out, int w) { out.append(static_cast<size_t>(w), '*'); }

// Right-justifies `body` (sign included) in a field of w, or asterisks.
void put_field(std::string& out, std::string_view body, int w) {
    if (w <= 0) {
        out.append(body);
        return;
    }
    if (static_cast<int>(body.size()) > w) {
        stars(out, w);
        return;
    }
    out.append(static_cast<size_t>(w) - body.size(), ' ');
    out.append(body);
}

void put_int(std::string& out, std::int64_t v, int w, int m, bool plus) {
    char digits[32];
    std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    auto r = std::to_chars(digits, digits + sizeof digits, a);
    std::string_view ds(digits, r.ptr - digits);
    char body[64];
    size_t n = 0;
    if (v < 0) body[n++] = '-';
    else if (plus) body[n++] = '+';
    if (m == 0 && v == 0) {
        // Iw.0 prints a zero value as blanks.
        if (w > 0) out.append(static_cast<size_t>(w), ' ');
        return;
    }
    if (m > 0 && static_cast<int>(ds.size()) < m) {
        if (m > 40) {
            stars(out, w);
            return;
        }
        for (int k = static_cast<int>(ds.size()); k < m; ++k) body[n++] = '0';
    }
    std::memcpy(body + n, ds.data(), ds.size());
    n += ds.size();
    put_field(out, std::string_view(body, n), w);
}

// Fixed-point editing of v with d decimals; the leading zero is printed when it fits.
void put_fixed(std::string& out, double v, int w, int d, int scale, bool plus) {
    if (!std::isfinite(v)) {
        put_field(out, std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : (plus ? "+Infinity" : "Infinity")), w);
        return;
    }
    if (scale != 0) v *= std::pow(10.0, scale);
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    // Digits of a rounded to d decimals: to_chars rounds the exact binary value.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, d);
    if (r.ec != std::errc()) {
        stars(out, w > 0 ? w : 1);
        return;
    }
    std::string_view digits(buf, r.ptr - buf);  // "ddd.ddd" or "0.ddd" or "ddd"
    bool zero_int = digits.size() >= 1 && digits[0] == '0' && (digits.size() == 1 || digits[1] == '.');
    size_t len = digits.size() + ((neg || plus) ? 1 : 0);
    if (d == 0) len += 1;  // the decimal point is always written
    std::string_view body_digits = digits;
    if (zero_int && w > 0 && static_cast<int>(len) > w && digits.size() > 1) {
        body_digits = digits.substr(1);  // drop the optional leading zero
        --len;
    }
    if (w > 0 && static_cast<int>(len) > w) {
        stars(out, w);
        return;
    }
    if (w > 0) out.append(static_cast<size_t>(w) - len, ' ');
    if (neg) out += '-';
    else if (plus) out += '+';
    out.append(body_digits);
    if (d == 0) out += '.';
}

// Exponential editing: [sign][0].d1..dd E±ee, with scale factor k.
void put_exp(std::string& out, double v, int w, int d, int e, int scale, char letter, bool plus) {
    if (!std::isfinite(v)) {
        put_field(out, std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : (plus ? "+Infinity" : "Infinity")), w);
        return;
    }
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    // Significant digits: d for k <= 0, d + 1 for k > 0.
    int sig = scale > 0 ? d + 1 : d + scale;
    if (scale <= -d || scale > d + 1 || sig < 1) {
        stars(out, w);
        return;
    }
    char buf[64];
    int exp10 = 0;
    std::string mant;
    if (a == 0.0) {
        mant.assign(static_cast<size_t>(sig), '0');
        exp10 = 0;
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, sig - 1);
        std::string_view s(buf, r.ptr - buf);  // d.ddde±xx
        size_t epos = s.find('e');
        mant += s[0];
        if (epos > 2) mant.append(s.substr(2, epos - 2));
        int x = 0;
        std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
        exp10 = x;  // a = m.mmm * 10^x
    }
    // Printed exponent: value = 0.mmm * 10^(x+1) for scale 0; shift by scale.
    int pexp = a == 0.0 ? 0 : exp10 + 1 - scale;
    std::string body;
    if (neg) body += '-';
    else if (plus) body += '+';
    bool optional_zero = false;
    if (scale <= 0) {
        optional_zero = true;
        body += '0';
        body += '.';
        body.append(static_cast<size_t>(-scale), '0');
        body.append(mant);
    } else {
        body.append(mant.substr(0, static_cast<size_t>(scale)));
        body += '.';
        body.append(mant.substr(static_cast<size_t>(scale)));
    }
    int ae = pexp < 0 ? -pexp : pexp;
    char es[16];
    auto er = std::to_chars(es, es + sizeof es, ae);
    std::string_view edig(es, er.ptr - es);
    if (e == 0) {
        if (ae <= 99) {
            body += letter;
            body += pexp < 0 ? '-' : '+';
            if (edig.size() < 2) body += '0';
            body.append(edig);
        } else if (ae <= 999) {
            body += pexp < 0 ? '-' : '+';
            body.append(edig);
        } else {
            stars(out, w);
            return;
        }
    } else {
        if (static_cast<int>(edig.size()) > e) {
            stars(out, w);
            return;
        }
        body += letter;
        body += pexp < 0 ? '-' : '+';
        body.append(static_cast<size_t>(e) - edig.size(), '0');
        body.append(edig);
    }
    if (w > 0 && static_cast<int>(body.size()) > w && optional_zero) {
        size_t zp = (neg || plus) ? 1 : 0;
        body.erase(zp, 1);
    }
    put_field(out, body, w);
}

// General editing: fixed point with 4 (or e + 2) trailing blanks when the value rounded
// to d significant digits lies in [0.1, 10^d), exponential otherwise.
void put_general(std::string& out, double v, int w, int d, int e, int scale, bool plus) {
    if (!std::isfinite(v)) {
        put_fixed(out, v, w, 0, 0, plus);
        return;
    }
    int n = e == 0 ? 4 : e + 2;
    double a = std::fabs(v);
    if (a == 0.0) {
        put_fixed(out, v, w - n, d > 0 ? d - 1 : 0, 0, plus);
        out.append(static_cast<size_t>(n), ' ');
        return;
    }
    if (d == 0) {
        put_exp(out, v, w, d, e, scale, 'E', plus);
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, d - 1);
    std::string_view s(buf, r.ptr - buf);
    size_t epos = s.find('e');
    int x = 0;
    std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
    int k = x + 1;  // rounded value = 0.ddd * 10^k
    if (k >= 0 && k <= d) {
        put_fixed(out, v, w - n, d - k, 0, plus);
        out.append(static_cast<size_t>(n), ' ');
    } else {
        put_exp(out, v, w, d, e, scale, 'E', plus);
    }
}

}  // namespace

Format::Format(std::string_view text) {
    Parser p(text);
    ops_ = p.parse(revert_);
    for (const Op& op : ops_)
        if (is_data(op.kind)) has_data_ = true;
}

std::string format_real(char kind, double v, int w, int d, int e) {
    std::string s;
    switch (kind) {
    case 'F': put_fixed(s, v, w, d, 0, false); break;
    case 'E': put_exp(s, v, w, d, e, 0, 'E', false); break;
    case 'D': put_exp(s, v, w, d, 0, 0, 'D', false); break;
    default: put_general(s, v, w, d, e, 0, false); break;
    }
    return s;
}

std::string format_int(std::int64_t v, int w, int m) {
    std::string s;
    put_int(s, v, w, m, false);
    return s;
}

void Format::write(std::string& out, std::span<const Item> items) const {
    size_t next = 0;
    int scale = 0;
    bool plus = false;
    std::vector<std::pair<size_t, int>> stack;  // group begin, repeats left
    size_t rec_start = out.size();
    size_t pos = 0;  // column within the record
    // Moves the write position to `pos`, padding with blanks or cutting back. Text cut
    // back by T/TL is rewritten over; what lies beyond the new field is kept.
    std::string pending_tail;
    auto prepare = [&]() {
        size_t len = out.size() - rec_start;
        if (pos > len) out.append(pos - len, ' ');
        else if (pos < len) {
            pending_tail.assign(out, rec_start + pos, std::string::npos);
            out.resize(rec_start + pos);
        }
    };
    auto finish_field = [&]() {
        size_t len = out.size() - rec_start;
        if (!pending_tail.empty()) {
            size_t written = len - pos;
            if (written < pending_tail.size()) out.append(pending_tail, written, std::string::npos);
            pending_tail.clear();
        }
        pos = len;
    };
    auto end_record = [&]() {
        out += '\n';
        rec_start = out.size();
        pos = 0;
    };
    bool consumed_since_revert = false;
    bool reverted = false;
    size_t pc = 0;
    for (;;) {
        if (pc == ops_.size()) {
            // Final right parenthesis.
            if (next >= items.size()) break;
            if (!has_data_ || (reverted && !consumed_since_revert))
                throw FormatError("format has no data edit descriptor for the items");
            reverted = true;
            end_record();
            pc = revert_;
            consumed_since_revert = false;
            stack.clear();
            continue;
        }
        const Op& op = ops_[pc];
        switch (op.kind) {
        case Op::Begin:
            stack.emplace_back(pc, op.repeat);
            ++pc;
            continue;
        case Op::End:
            if (--stack.back().second > 0) {
                pc = stack.back().first + 1;
            } else {
                stack.pop_back();
                ++pc;
            }
            continue;
        case Op::Lit:
            prepare();
            out.append(op.text);
            finish_field();
            ++pc;
            continue;
        case Op::X:
        case Op::TR:
            pos += static_cast<size_t>(op.n);
            ++pc;
            continue;
        case Op::TL:
            pos = pos > static_cast<size_t>(op.n) ? pos - static_cast<size_t>(op.n) : 0;
            ++pc;
            continue;
        case Op::T:
            pos = static_cast<size_t>(op.n - 1);
            ++pc;
            continue;
        case Op::Slash:
            for (int k = 0; k < op.repeat; ++k) end_record();
            ++pc;
            continue;
        case Op::Colon:
            if (next >= items.size()) goto done;
            ++pc;
            continue;
        case Op::Scale:
            scale = op.n;
            ++pc;
            continue;
        case Op::SignPlus:
            plus = true;
            ++pc;
            continue;
        case Op::SignDefault:
            plus = false;
            ++pc;
            continue;
        case Op::BlankNull:
        case Op::BlankZero:
            ++pc;
            continue;
        default:
            break;
        }
        // Data descriptor, repeated op.repeat times.
        for (int r = 0; r < op.repeat; ++r) {
            if (next >= items.size()) goto done;
            const Item& it = items[next++];
            consumed_since_revert = true;
            prepare();
            switch (op.kind) {
            case Op::I:
                if (it.kind != Item::Kind::Int) throw FormatError("I edit descriptor for a non-integer item");
                put_int(out, it.i, op.w, op.d, plus);
                break;
            case Op::F:
                if (it.kind != Item::Kind::Real) throw FormatError("F edit descriptor for a non-real item");
                put_fixed(out, it.d, op.w, op.d, scale, plus);
                break;
            case Op::E:
            case Op::D:
                if (it.kind != Item::Kind::Real) throw FormatError("E edit descriptor for a non-real item");
                put_exp(out, it.d, op.w, op.d, op.e, scale, op.kind == Op::D ? 'D' : 'E', plus);
                break;
            case Op::G:
                if (it.kind == Item::Kind::Int) put_int(out, it.i, op.w, -1, plus);
                else if (it.kind == Item::Kind::Text) put_field(out, it.s.substr(0, static_cast<size_t>(op.w)), op.w);
                else put_general(out, it.d, op.w, op.d, op.e, scale, plus);
                break;
            case Op::A:
                if (it.kind != Item::Kind::Text) throw FormatError("A edit descriptor for a non-character item");
                if (op.w < 0) out.append(it.s);
                else if (static_cast<int>(it.s.size()) >= op.w) out.append(it.s.substr(0, static_cast<size_t>(op.w)));
                else {
                    out.append(static_cast<size_t>(op.w) - it.s.size(), ' ');
                    out.append(it.s);
                }
                break;
            default:
                break;
            }
            finish_field();
        }
        ++pc;
    }
done:
    out += '\n';
}

// ---- input ----------------------------------------------------------------------

bool parse_int_field(std::string_view field, std::int64_t& value) {
    char buf[64];
    size_t n = 0;
    for (char c : field) {
        if (c == ' ' || c == '\t') continue;
        if (n >= sizeof buf - 1) return false;
        buf[n++] = c;
    }
    if (n == 0) {
        value = 0;
        return true;
    }
    const char* p = buf;
    const char* end = buf + n;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        ++p;
    }
    if (p == end) return false;
    std::uint64_t u = 0;
    auto r = std::from_chars(p, end, u);
    if (r.ec != std::errc() || r.ptr != end) return false;
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
    value = neg ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
    return true;
}

bool parse_real_field(std::string_view field, int d, int scale, double& value) {
    // Collect: sign, mantissa digits, position of the point, exponent.
    char mant[512];
    size_t nm = 0;
    bool neg = false, seen_sign = false, seen_point = false, seen_digit = false;
    long point_at = -1;
    size_t i = 0;
    const size_t n = field.size();
    auto skip_blanks = [&]() {
        while (i < n && (field[i] == ' ' || field[i] == '\t')) ++i;
    };
    skip_blanks();
    if (i == n) {
        value = 0.0;
        return true;
    }
    if (field[i] == '+' || field[i] == '-') {
        neg = field[i] == '-';
        seen_sign = true;
        ++i;
    }
    (void)seen_sign;
    for (; i < n; ++i) {
        char c = field[i];
        if (c == ' ' || c == '\t') continue;
        if (c >= '0' && c <= '9') {
            if (nm >= sizeof mant - 1) return false;
            mant[nm++] = c;
            seen_digit = true;
        } else if (c == '.') {
            if (seen_point) return false;
            seen_point = true;
            point_at = static_cast<long>(nm);
        } else {
            break;
        }
    }
    if (!seen_digit) return false;
    long exponent = 0;
    bool has_exp = false;
    if (i < n) {
        char c = field[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
            ++i;
            skip_blanks();
        } else if (c != '+' && c != '-') {
            return false;
        }
        bool eneg = false;
        if (i < n && (field[i] == '+' || field[i] == '-')) {
            eneg = field[i] == '-';
            ++i;
        }
        bool edig = false;
        for (; i < n; ++i) {
            char ch = field[i];
            if (ch == ' ' || ch == '\t') continue;
            if (ch < '0' || ch > '9') return false;
            if (exponent < 100000) exponent = exponent * 10 + (ch - '0');
            edig = true;
        }
        if (!edig) {
            // An exponent letter alone (e.g. "1.5E") reads as exponent 0.
            if (!(c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q')) return false;
        }
        if (eneg) exponent = -exponent;
        has_exp = true;
    }
    // Decimal exponent of the digit string read as an integer.
    long shift;
    if (seen_point) shift = -(static_cast<long>(nm) - point_at);
    else shift = -d;
    if (!has_exp) shift -= scale;
    shift += exponent;
    char text[600];
    size_t t = 0;
    if (neg) text[t++] = '-';
    std::memcpy(text + t, mant, nm);
    t += nm;
    text[t++] = 'e';
    auto r = std::to_chars(text + t, text + sizeof text, shift);
    t = static_cast<size_t>(r.ptr - text);
    double v = 0;
    auto fr = std::from_chars(text, text + t, v);
    if (fr.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a number we can hold. from_chars leaves
        // v unset here, so tell them apart by the decimal magnitude of the digits.
        size_t lead = 0;
        while (lead < nm && mant[lead] == '0') ++lead;
        if (static_cast<long>(nm - lead) + shift <= 0) {
            value = neg ? -0.0 : 0.0;
            return true;
        }
        return false;
    }
    if (fr.ec != std::errc() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

namespace {

void store_text(const Target& t, std::string_view field) {
    auto& s = *static_cast<std::string*>(t.p);
    size_t len = static_cast<size_t>(t.len);
    if (field.size() >= len) {
        s.assign(field.substr(field.size() - len));
    } else {
        s.assign(field);
        s.append(len - field.size(), ' ');
    }
}

}  // namespace

ReadStatus Format::read(TextIn& in, std::span<const Target> targets) const {
    std::string_view rec;
    if (!in.next(rec)) return ReadStatus::end;
    size_t next = 0;
    size_t pos = 0;
    int scale = 0;
    bool blank_zero = false;
    std::vector<std::pair<size_t, int>> stack;
    auto field = [&](int w) -> std::string_view {
        // w characters from pos; a record shorter than the format is padded with blanks.
        static thread_local std::string padded;
        size_t p = pos;
        pos += static_cast<size_t>(w);
        if (p + static_cast<size_t>(w) <= rec.size()) return rec.substr(p, static_cast<size_t>(w));
        padded.assign(p < rec.size() ? rec.substr(p) : std::string_view());
        padded.append(static_cast<size_t>(w) - padded.size(), ' ');
        return padded;
    };
    auto blanks_as_zero = [&](std::string_view f, std::string& tmp) -> std::string_view {
        if (!blank_zero) return f;
        // Embedded and trailing blanks are zeros; leading blanks are not significant.
        size_t first = f.find_first_not_of(' ');
        if (first == std::string_view::npos) return f;
        tmp.assign(f.substr(first));
        for (char& c : tmp)
            if (c == ' ') c = '0';
        return tmp;
    };
    if (targets.empty()) return ReadStatus::ok;
    size_t pc = 0;
    std::string tmp;
    for (;;) {
        if (pc == ops_.size()) {
            if (next >= targets.size()) return ReadStatus::ok;
            if (!has_data_) throw FormatError("format has no data edit descriptor for the items");
            if (!in.next(rec)) return ReadStatus::end;
            pos = 0;
            pc = revert_;
            stack.clear();
            continue;
        }
        const Op& op = ops_[pc];
        switch (op.kind) {
        case Op::Begin:
            stack.emplace_back(pc, op.repeat);
            ++pc;
            continue;
        case Op::End:
            if (--stack.back().second > 0) pc = stack.back().first + 1;
            else {
                stack.pop_back();
                ++pc;
            }
            continue;
        case Op::Lit:
            return ReadStatus::error;
        case Op::X:
        case Op::TR:
            pos += static_cast<size_t>(op.n);
            ++pc;
            continue;
        case Op::TL:
            pos = pos > static_cast<size_t>(op.n) ? pos - static_cast<size_t>(op.n) : 0;
            ++pc;
            continue;
        case Op::T:
            pos = static_cast<size_t>(op.n - 1);
            ++pc;
            continue;
        case Op::Slash:
            for (int k = 0; k < op.repeat; ++k) {
                if (!in.next(rec)) return ReadStatus::end;
            }
            pos = 0;
            ++pc;
            continue;
        case Op::Colon:
            if (next >= targets.size()) return ReadStatus::ok;
            ++pc;
            continue;
        case Op::Scale:
            scale = op.n;
            ++pc;
            continue;
        case Op::BlankNull:
            blank_zero = false;
            ++pc;
            continue;
        case Op::BlankZero:
            blank_zero = true;
            ++pc;
            continue;
        case Op::SignPlus:
        case Op::SignDefault:
            ++pc;
            continue;
        default:
            break;
        }
        for (int r = 0; r < op.repeat; ++r) {
            if (next >= targets.size()) return ReadStatus::ok;
            const Target& t = targets[next++];
            if (op.kind == Op::A || (op.kind == Op::G && t.kind == Target::Kind::Text)) {
                if (t.kind != Target::Kind::Text) return ReadStatus::error;
                int w = op.w < 0 ? t.len : op.w;
                store_text(t, field(w));
                continue;
            }
            if (op.w <= 0) return ReadStatus::error;
            std::string_view f = blanks_as_zero(field(op.w), tmp);
            if (t.kind == Target::Kind::Text) return ReadStatus::error;
            if (op.kind == Op::I || (op.kind == Op::G && t.kind == Target::Kind::Int)) {
                std::int64_t v;
                if (t.kind != Target::Kind::Int || !parse_int_field(f, v)) return ReadStatus::error;
                if (v < INT32_MIN || v > INT32_MAX) return ReadStatus::error;
                *static_cast<std::int32_t*>(t.p) = static_cast<std::int32_t>(v);
                continue;
            }
            if (t.kind == Target::Kind::Int) return ReadStatus::error;
            double v;
            if (!parse_real_field(f, op.d, scale, v)) return ReadStatus::error;
            if (t.kind == Target::Kind::Real4) {
                float fv = static_cast<float>(v);
                if (!std::isfinite(fv)) return ReadStatus::error;
                *static_cast<float*>(t.p) = fv;
            } else {
                *static_cast<double*>(t.p) = v;
            }
        }
        ++pc;
    }
}

}  // namespace recio
