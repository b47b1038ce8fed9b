#include "recio/format.hpp"
#include "recio/format_parse.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>

namespace recio {

namespace {

using Op = FormatOp;

// ---- output of numbers ---------------------------------------------------------

void stars(std::string& out, int w) { out.append(static_cast<size_t>(w > 0 ? w : 1), '*'); }

// Appends `n` characters of `s` after w - n blanks (w > 0), or asterisks when n > w.
inline void put_right(std::string& out, const char* s, size_t n, int w) {
    if (w <= 0) {
        out.append(s, n);
        return;
    }
    if (n > static_cast<size_t>(w)) {
        stars(out, w);
        return;
    }
    out.append(static_cast<size_t>(w) - n, ' ');
    out.append(s, n);
}

// Right-justifies `body` (sign included) in a field of w, or asterisks.
void put_field(std::string& out, std::string_view body, int w) { put_right(out, body.data(), body.size(), w); }

void put_int(std::string& out, std::int64_t v, int w, int m, bool plus, bool widen) {
    if (m == 0 && v == 0) {
        // Iw.0 prints a zero value as blanks.
        if (w > 0) out.append(static_cast<size_t>(w), ' ');
        return;
    }
    std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, a);
    const size_t nd = static_cast<size_t>(r.ptr - digits);
    const size_t zeros = m > 0 && static_cast<size_t>(m) > nd ? static_cast<size_t>(m) - nd : 0;
    const size_t sign = (v < 0 || plus) ? 1 : 0;
    const size_t len = sign + zeros + nd;
    if (w > 0 && len > static_cast<size_t>(w)) {
        if (!widen) {
            stars(out, w);
            return;
        }
        out += ' ';  // widened: one blank, then the value whole
    } else if (w > 0) {
        out.append(static_cast<size_t>(w) - len, ' ');
    }
    if (v < 0) out += '-';
    else if (plus) out += '+';
    out.append(zeros, '0');
    out.append(digits, nd);
}

// Infinity and NaN as the conventional formatter writes them: "Infinity" when it fits,
// else "Inf", a sign before it when negative (or SP), asterisks below three columns.
void put_infnan(std::string& out, double v, int w, bool plus) {
    bool nan = std::isnan(v);
    bool neg = !nan && std::signbit(v);
    int nb = w;
    if (nb <= 0) nb = nan ? 3 : ((neg || plus) ? 4 : 3);
    if (nb < 3 || (neg && nb == 3)) {
        stars(out, nb);
        return;
    }
    if (nan) {
        put_right(out, "NaN", 3, nb);
        return;
    }
    char sign = neg ? '-' : (plus ? '+' : '\0');
    int mark = sign ? 8 : 7;
    const char* word = nb > mark ? "Infinity" : "Inf";
    size_t len = std::strlen(word);
    if (sign && static_cast<size_t>(nb) > len) {
        out.append(static_cast<size_t>(nb) - len - 1, ' ');
        out += sign;
    } else {
        out.append(static_cast<size_t>(nb) - len, ' ');
    }
    out.append(word, len);
}

// Exact decimal expansion of a >= 0 rounded half-even to `decimals` places, which may be
// negative (rounding to tens, hundreds...): the integer part without leading zeros in
// `ip` (empty for zero) and the fraction in `fp` (`decimals` digits, none when negative).
// Used with scale factors only; the common path is std::to_chars.
void exact_fixed(double a, int decimals, std::string& ip, std::string& fp) {
    static thread_local std::string exact;
    exact.resize(1500);  // up to 309 integer digits, the point, 1100 decimals
    auto r = std::to_chars(exact.data(), exact.data() + exact.size(), a, std::chars_format::fixed, 1100);
    exact.resize(static_cast<size_t>(r.ptr - exact.data()));
    size_t dot = exact.find('.');
    std::string digits = exact.substr(0, dot) + exact.substr(dot + 1);  // point after `dot` digits
    long keep = static_cast<long>(dot) + decimals;                     // digits kept
    ip.clear();
    fp.clear();
    if (keep <= 0) {
        // The integer part has at least one digit, so decimals < 0 here: the rounding
        // unit 10^-decimals exceeds the value, which rounds to 0 or to one unit (above
        // half a unit; exactly half goes to the even 0).
        bool one = false;
        if (keep == 0) {
            bool rest = digits.find_first_not_of('0', 1) != std::string::npos;
            one = digits[0] > '5' || (digits[0] == '5' && rest);
        }
        if (one) {
            ip.assign(1, '1');
            ip.append(static_cast<size_t>(-decimals), '0');
        }
        return;
    }
    if (static_cast<size_t>(keep) > digits.size()) digits.append(static_cast<size_t>(keep) - digits.size(), '0');
    std::string kept = digits.substr(0, static_cast<size_t>(keep));
    bool up = false;
    if (static_cast<size_t>(keep) < digits.size()) {
        char c = digits[static_cast<size_t>(keep)];
        bool rest = digits.find_first_not_of('0', static_cast<size_t>(keep) + 1) != std::string::npos;
        up = c > '5' || (c == '5' && (rest || (kept.back() - '0') % 2 == 1));
    }
    if (up) {
        long k = static_cast<long>(kept.size()) - 1;
        while (k >= 0 && kept[static_cast<size_t>(k)] == '9') kept[static_cast<size_t>(k--)] = '0';
        if (k < 0) {
            kept.insert(kept.begin(), '1');
            ++dot;
        } else {
            ++kept[static_cast<size_t>(k)];
        }
    }
    // kept holds the digits down to 10^-decimals; the point lies after `dot` of them.
    if (decimals >= 0) {
        ip = kept.substr(0, dot);
        fp = kept.substr(dot);
    } else {
        ip = kept;
        ip.append(static_cast<size_t>(-decimals), '0');
        fp.clear();
    }
    size_t nz = ip.find_first_not_of('0');
    ip.erase(0, nz == std::string::npos ? ip.size() : nz);
}

// Fixed-point editing of v with d decimals and scale factor k (the value written is
// v * 10^k, shifted exactly in decimal). The leading zero of a value below one is
// written when it fits (never for a width of 0, which means the minimal width).
void put_fixed(std::string& out, double v, int w, int d, int scale, bool plus) {
    if (!std::isfinite(v)) {
        put_infnan(out, v, w, plus);
        return;
    }
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    // buf: [sign][integer digits].[d digits], in a buffer sized for the field.
    static thread_local std::string store;
    char* buf;
    size_t n = 1;  // room for a sign at buf[0]
    size_t int_len;
    if (scale == 0 && d <= 400) {
        // The common case: to_chars rounds the exact binary value half-even.
        store.resize(static_cast<size_t>(d) + 320);  // sign, 309 integer digits, point, d decimals
        buf = store.data();
        auto r = std::to_chars(buf + 1, buf + store.size() - 1, a, std::chars_format::fixed, d);
        if (r.ec != std::errc()) {
            stars(out, w);
            return;
        }
        n = static_cast<size_t>(r.ptr - buf);
        const char* dot = static_cast<const char*>(std::memchr(buf + 1, '.', n - 1));
        int_len = dot ? static_cast<size_t>(dot - (buf + 1)) : n - 1;
    } else {
        // With a scale factor the value is rounded to d + k decimals and the point moved
        // k places, in decimal, so that no rounding of v * 10^k intervenes.
        std::string ip, fp;
        exact_fixed(a, d + scale, ip, fp);
        std::string all = ip + fp;
        long point = static_cast<long>(ip.size()) + scale;
        if (point < 1) {
            all.insert(0, static_cast<size_t>(1 - point), '0');
            point = 1;
        }
        size_t lead = all.find_first_not_of('0');
        size_t p = static_cast<size_t>(point);
        size_t strip = std::min(lead == std::string::npos ? p - 1 : lead, p - 1);
        all.erase(0, strip);
        p -= strip;
        // Exactly d decimals (the digits dropped past the rounding position are zeros).
        all.resize(p + static_cast<size_t>(d), '0');
        store.resize(all.size() + 3);  // sign, digits, point, the point of d = 0
        buf = store.data();
        std::memcpy(buf + 1, all.data(), p);
        int_len = p;
        n = 1 + p;
        if (d > 0) {
            buf[n++] = '.';
            std::memcpy(buf + n, all.data() + p, all.size() - p);
            n += all.size() - p;
        }
    }
    if (d == 0) buf[n++] = '.';  // the decimal point is always written
    // buf[1..n) = digits with the point; drop the optional leading zero when needed.
    const char* body = buf + 1;
    size_t len = n - 1;
    bool sign = neg || plus;
    bool zero_int = int_len == 1 && body[0] == '0';
    if (zero_int && d > 0 && (w == 0 || static_cast<int>(len + sign) > w)) {
        ++body;
        --len;
    }
    if (w > 0 && static_cast<int>(len + sign) > w) {
        stars(out, w);
        return;
    }
    if (w > 0) out.append(static_cast<size_t>(w) - len - sign, ' ');
    if (neg) out += '-';
    else if (plus) out += '+';
    out.append(body, len);
}

// The scale factor k of E and D editing must leave digits on both sides of the point
// as the field has room for them: -d < k <= d + 1. Outside, writing fails, as the
// conventional formatter's does.
void check_scale(int scale, int d) {
    if (scale <= -d || scale > d + 1) throw FormatError("scale factor out of range for E, D or G editing");
}

// Exponential editing: [sign][0].d1..dd E±ee, with scale factor k.
void put_exp(std::string& out, double v, int w, int d, int e, int scale, char letter, bool plus) {
    if (!std::isfinite(v)) {
        put_infnan(out, v, w, plus);
        return;
    }
    bool neg = std::signbit(v);
    double a = std::fabs(v);
    check_scale(scale, d);
    // Significant digits: d for k <= 0, d + 1 for k > 0.
    int sig = scale > 0 ? d + 1 : d + scale;
    // Mantissa digits (sig of them) and the decimal exponent x: a = m.mmm * 10^x.
    static thread_local std::string mant, sci, body;
    int x = 0;
    if (a == 0.0) {
        mant.assign(static_cast<size_t>(sig), '0');
    } else {
        sci.resize(static_cast<size_t>(sig) + 8);  // d.ddd, 'e', sign, three digits
        auto r = std::to_chars(sci.data(), sci.data() + sci.size(), a, std::chars_format::scientific, sig - 1);
        const char* p = sci.data();
        const char* end = r.ptr;
        const char* epos = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(end - p)));
        mant.assign(1, p[0]);
        if (sig > 1) mant.append(p + 2, static_cast<size_t>(sig - 1));
        const char* q = epos + 1;
        bool eneg = *q == '-';
        ++q;
        for (; q < end; ++q) x = x * 10 + (*q - '0');
        if (eneg) x = -x;
    }
    // Printed exponent: value = 0.mmm * 10^(x+1) for scale 0; shift by scale.
    int pexp = a == 0.0 ? 0 : x + 1 - scale;
    body.clear();
    if (neg) body += '-';
    else if (plus) body += '+';
    size_t zero_at = SIZE_MAX;
    if (scale <= 0) {
        zero_at = body.size();
        body += "0.";
        body.append(static_cast<size_t>(-scale), '0');
        body.append(mant, 0, static_cast<size_t>(sig));
    } else {
        body.append(mant, 0, static_cast<size_t>(scale));
        body += '.';
        body.append(mant, static_cast<size_t>(scale), static_cast<size_t>(sig - scale));
    }
    int ae = pexp < 0 ? -pexp : pexp;
    int edigits = ae < 10 ? 1 : ae < 100 ? 2 : ae < 1000 ? 3 : ae < 10000 ? 4 : 5;
    int width;  // exponent digits written
    if (e == 0) {
        if (ae <= 99) {
            body += letter;
            width = 2;
        } else if (ae <= 999) {
            width = 3;
        } else {
            stars(out, w);
            return;
        }
    } else {
        if (edigits > e) {
            stars(out, w);
            return;
        }
        body += letter;
        width = e;
    }
    body += pexp < 0 ? '-' : '+';
    body.append(static_cast<size_t>(width), '0');
    for (size_t k = body.size(); ae > 0; ae /= 10) body[--k] = static_cast<char>('0' + ae % 10);
    if (w > 0 && body.size() > static_cast<size_t>(w) && zero_at != SIZE_MAX) body.erase(zero_at, 1);  // the optional zero
    put_right(out, body.data(), body.size(), w);
}

// 10^d in the arithmetic of T, as the conventional formatter computes it.
template <class T>
T power_of_ten(int d) {
    T r = 1;
    for (int i = 0; i < (d >= 0 ? d : -d); ++i) r *= 10;
    return d >= 0 ? r : T(1) / r;
}

// General editing decides between F and E as the conventional formatter (gfortran's
// run-time library) does: by comparing the value with 10^(k-1) * (1 - 0.5 * 10^-d)
// computed in the precision of the item (real(4) or real(8)), a value equal to such a
// bound counting as above it. Returns 0 for E editing, else the number of digits
// before the point plus one.
template <class T>
int general_magnitude(T m, int d) {
    const T r = T(0.5);
    const T exp_d = power_of_ten<T>(d);
    const T r_sc = T(1) - r / exp_d;
    T temp = static_cast<T>(0.1 * r_sc);
    if (d == 0 || (m > 0 && (m < temp || r >= exp_d - m))) return 0;
    int mid = 0, low = 0, high = d + 1, lbound = 0, ubound = d + 1;
    while (low <= high) {
        mid = (low + high) / 2;
        temp = power_of_ten<T>(mid - 1) * r_sc;
        if (m < temp) {
            ubound = mid;
            if (ubound == lbound + 1) break;
            high = mid - 1;
        } else if (m > temp) {
            lbound = mid;
            if (ubound == lbound + 1) {
                ++mid;
                break;
            }
            low = mid + 1;
        } else {
            ++mid;
            break;
        }
    }
    return mid;
}

// General editing: fixed point in a field of w - 4 (w - e - 2) followed by 4 (e + 2)
// blanks when the value lies in the F range, exponential editing otherwise. A value
// whose fixed-point form does not fit fills the whole field with asterisks.
void put_general(std::string& out, double v, int w, int d, int e, int scale, bool plus, bool single) {
    check_scale(scale, d);  // any value may turn to E editing
    if (!std::isfinite(v)) {
        put_infnan(out, v, w, plus);
        return;
    }
    double a = std::fabs(v);
    int mid = 1;
    if (a != 0.0 || d == 0) {
        mid = single ? general_magnitude<float>(static_cast<float>(a), d) : general_magnitude<double>(a, d);
        if (mid == 0) {
            put_exp(out, v, w, d, e, scale, 'E', plus);
            return;
        }
    }
    int npad = e <= 0 ? 4 : e + 2;
    if (w > 0 && npad >= w) npad = w - 1;
    if (w == 0) npad = 0;
    int decimals = a == 0.0 ? d - 1 : d + 1 - mid;
    size_t start = out.size();
    put_fixed(out, v, w > 0 ? w - npad : 0, decimals, 0, plus);
    if (w > 0 && out[start] == '*') {
        out.resize(start);
        stars(out, w);
        return;
    }
    out.append(static_cast<size_t>(npad), ' ');
}

// A number in the shortest form that reads back to it (in its own precision), upper case.
std::string value_text(const Item& it) {
    if (it.kind == Item::Kind::Int) return std::to_string(it.i);
    char buf[64];
    auto r = it.single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(it.d))
                       : std::to_chars(buf, buf + sizeof buf, it.d);
    std::string s(buf, r.ptr);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the control descriptors set for the fields after them.
struct EditState {
    size_t pos = 0;           // column within the record
    int scale = 0;            // kP
    bool plus = false;        // SP / SS (writing)
    bool blank_zero = false;  // BZ / BN (reading)
};

// The state that a pass through a group without values starts from: the edit state and
// the length of the record (which the pass may extend). A pass that ends where it began
// leaves the record as it found it, and so does every pass after it.
struct PassStart {
    EditState state;
    size_t extent = 0;
    bool operator==(const PassStart& o) const {
        return state.pos == o.state.pos && state.scale == o.state.scale && state.plus == o.state.plus &&
               state.blank_zero == o.state.blank_zero && extent == o.extent;
    }
};

// An open group of a format being applied: the index of its Begin, its repeats left,
// and where the current pass began (groups without values only).
struct OpenGroup {
    size_t begin = 0;
    int left = 0;
    PassStart start;
};

// The open groups, held in place for the usual shallow nesting, so that a record costs
// no allocation.
class GroupStack {
public:
    void clear() {
        n_ = 0;
        more_.clear();
    }
    void push(const OpenGroup& g) {
        if (n_ < kInline) inline_[n_] = g;
        else more_.push_back(g);
        ++n_;
    }
    OpenGroup& back() { return n_ <= kInline ? inline_[n_ - 1] : more_.back(); }
    void pop_back() {
        if (n_ > kInline) more_.pop_back();
        --n_;
    }

private:
    static constexpr size_t kInline = 8;
    OpenGroup inline_[kInline];
    std::vector<OpenGroup> more_;
    size_t n_ = 0;
};

// Applies a parsed descriptor list to `count` values: yields the data edit descriptor of
// each value in turn, and between them performs the control descriptors, the repeat
// counts of descriptors and groups, and the reversion to a new record at the last
// top-level group when the values outlast the list. What differs between writing and
// reading is left to `Side`, an EditState that provides
//   bool literal(const std::string& text)  a quoted string;
//   bool next_record()                     end the record and begin the next (pos 0);
// either returns false to end the walk, and
//   size_t extent() const                  the length of the record so far.
// A group without values (no data descriptor, no slash) stops repeating after a pass
// that ended in the state it began in, since the passes left would change nothing: the
// cost of a list follows what it writes, not its repeat counts.
// No virtual call and no allocation per value (groups nested deeper than GroupStack
// holds in place excepted).
template <class Side>
class DescriptorWalk {
public:
    // Arguments:
    //   [in]     ops       the parsed list, dimension (nops); each Begin's `match` its End.
    //   [in]     revert    index in ops where reversion restarts; 0 <= revert < nops,
    //                      or 0 when nops = 0.
    //   [in]     has_data  whether ops holds a data edit descriptor.
    //   [in]     count     number of values; count >= 0.
    //   [in,out] side      the record being written or read; kept by the caller.
    DescriptorWalk(const std::vector<Op>& ops, size_t revert, bool has_data, size_t count, Side& side)
        : ops_(ops), revert_(revert), has_data_(has_data), count_(count), side_(side) {}

    // The descriptor for value number taken() - 1, or nullptr when the walk has ended:
    // at a colon, at a data descriptor or the end of the list with every value taken,
    // or when the side ended it. Throws FormatError when the list would revert without
    // a data descriptor to take the values left.
    const Op* next() {
        if (left_ > 0) {  // the current descriptor's repeat count
            if (taken_ >= count_) return nullptr;
            --left_;
            ++taken_;
            return data_;
        }
        return advance();
    }
    size_t taken() const { return taken_; }

private:
    PassStart pass_start() const { return {static_cast<const EditState&>(side_), side_.extent()}; }

    // Performs the descriptors from pc_ on up to the next data descriptor.
    const Op* advance() {
        for (;;) {
            if (pc_ == ops_.size()) {
                // Final right parenthesis.
                if (taken_ >= count_) return nullptr;
                if (!has_data_ || (reverted_ && taken_ == taken_at_revert_))
                    throw FormatError("format has no data edit descriptor for the items");
                reverted_ = true;
                taken_at_revert_ = taken_;
                if (!side_.next_record()) return nullptr;
                pc_ = revert_;
                stack_.clear();
                continue;
            }
            const Op& op = ops_[pc_++];
            switch (op.kind) {
            case Op::I:
            case Op::F:
            case Op::E:
            case Op::D:
            case Op::G:
            case Op::A:
                data_ = &op;
                left_ = op.repeat;
                return next();
            case Op::Begin:
                stack_.push({pc_ - 1, op.repeat, op.plain ? pass_start() : PassStart{}});
                continue;
            case Op::End: {
                OpenGroup& g = stack_.back();
                if (--g.left > 0 && ops_[g.begin].plain) {
                    const PassStart now = pass_start();
                    if (now == g.start) g.left = 0;
                    else g.start = now;
                }
                if (g.left > 0) pc_ = g.begin + 1;
                else stack_.pop_back();
                continue;
            }
            case Op::Lit:
                if (!side_.literal(op.text)) return nullptr;
                continue;
            case Op::X:
            case Op::TR:
                side_.pos += static_cast<size_t>(op.n);
                continue;
            case Op::TL:
                side_.pos = side_.pos > static_cast<size_t>(op.n) ? side_.pos - static_cast<size_t>(op.n) : 0;
                continue;
            case Op::T:
                side_.pos = static_cast<size_t>(op.n - 1);
                continue;
            case Op::Slash:
                for (int k = 0; k < op.repeat; ++k)
                    if (!side_.next_record()) return nullptr;
                continue;
            case Op::Colon:
                if (taken_ >= count_) return nullptr;
                continue;
            case Op::Scale:
                side_.scale = op.n;
                continue;
            case Op::SignPlus:
            case Op::SignDefault:
                side_.plus = op.kind == Op::SignPlus;
                continue;
            case Op::BlankNull:
            case Op::BlankZero:
                side_.blank_zero = op.kind == Op::BlankZero;
                continue;
            }
        }
    }

    const std::vector<Op>& ops_;
    const size_t revert_;
    const bool has_data_;
    const size_t count_;
    Side& side_;
    size_t pc_ = 0;             // next descriptor
    GroupStack stack_;          // open groups
    const Op* data_ = nullptr;  // the data descriptor being repeated
    int left_ = 0;              // its repeats left
    size_t taken_ = 0;          // values taken
    bool reverted_ = false;
    size_t taken_at_revert_ = 0;
};

// The records that Format::write appends to a string.
class RecordWriter : public EditState {
public:
    // items, text: the values and the format, for the messages of a FieldOverflow or a
    // FieldsTouch; apart: whether value fields are checked (Format::Fields::apart).
    RecordWriter(std::string& out, std::span<const Item> items, const std::string& text, Format::Overflow overflow,
                 bool apart)
        : out_(out), rec_start_(out.size()), items_(items), text_(text), overflow_(overflow), apart_(apart) {
        if (apart_) {
            spans_.clear();
            owned_.clear();
        }
    }

    bool literal(const std::string& text) {
        const size_t len = extent();
        if (pos + text.size() <= len) {
            // Within the record (T or TL moved back): written in place.
            if (apart_) check_not_over(pos, pos + text.size());
            text.copy(out_.data() + rec_start_ + pos, text.size());
            pos += text.size();
            return true;
        }
        prepare();
        out_.append(text);
        finish_field();
        return true;
    }
    bool next_record() {
        end_record();
        rec_start_ = out_.size();
        pos = 0;
        return true;
    }
    // Ends the last record.
    void finish() { end_record(); }
    size_t extent() const { return out_.size() - rec_start_; }

    // Writes value number k with data descriptor `op` at pos. Throws FormatError for a
    // value of a kind the descriptor does not edit, FieldOverflow when overflow is error
    // and a number does not fit, and FieldsTouch (apart) when the field writes over an
    // earlier value's.
    void field(const Op& op, size_t k) {
        const Item& it = items_[k];
        prepare();
        const size_t field_at = out_.size();
        const size_t at = pos;  // the field's column in its record
        put_value(op, it, overflow_ == Format::Overflow::widen);
        // Only a number that does not fit writes an asterisk into a numeric field.
        if (overflow_ == Format::Overflow::error && it.kind != Item::Kind::Text &&
            out_.find('*', field_at) != std::string::npos)
            throw FieldOverflow("VALUE " + value_text(it) + " DOES NOT FIT OUTPUT FORMAT " + text_);
        finish_field();
        if (apart_ && pos > at) {
            spans_.push_back({at, pos, k});
            own(at, pos);
        }
    }

private:
    // A value's field in its record: columns [begin, end), value number k.
    struct Span {
        size_t begin, end, k;
    };
    // The checks of the value fields of a record (Fields::apart), held once per thread
    // so that a record costs no allocation.
    static thread_local std::vector<Span> spans_;
    static thread_local std::vector<std::uint64_t> owned_;  // bit c: column c is a value's

    void own(size_t begin, size_t end) {
        if (owned_.size() <= end / 64) owned_.resize(end / 64 + 1, 0);
        for (size_t c = begin; c < end;) {
            const size_t bit = c % 64, n = std::min<size_t>(64 - bit, end - c);
            owned_[c / 64] |= (n == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << n) - 1) << bit);
            c += n;
        }
    }
    // Throws FieldsTouch for the value whose field a write over columns [begin, end) of
    // the record would cut.
    void check_not_over(size_t begin, size_t end) const {
        end = std::min(end, owned_.size() * 64);
        for (size_t c = begin; c < end;) {
            const size_t bit = c % 64, n = std::min<size_t>(64 - bit, end - c);
            const std::uint64_t mask = n == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << n) - 1) << bit;
            if (owned_[c / 64] & mask) {
                for (const Span& f : spans_)
                    if (f.begin < end && begin < f.end) fields_fault(f.k, FieldsTouch::Fault::written_over);
            }
            c += n;
        }
    }
    [[noreturn]] void fields_fault(size_t k, FieldsTouch::Fault why) const {
        throw FieldsTouch(k, value_text(items_[k]), text_, why);
    }
    static bool separator(char c) { return c == ' ' || c == ','; }
    bool owned(size_t c) const { return c / 64 < owned_.size() && ((owned_[c / 64] >> (c % 64)) & 1) != 0; }
    // The first column of the record (of `len` characters) outside every value's field that
    // holds neither a blank nor a comma; SIZE_MAX when there is none. Fields written left to
    // right are passed over whole, others column by column.
    size_t first_text(const char* rec, size_t len) const {
        const auto text_in = [rec](size_t b, size_t e) {
            for (size_t c = b; c < e; ++c)
                if (!separator(rec[c])) return c;
            return SIZE_MAX;
        };
        if (std::is_sorted(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; })) {
            size_t at = 0;
            for (const Span& f : spans_) {
                if (const size_t c = text_in(at, f.begin); c != SIZE_MAX) return c;
                at = f.end;
            }
            return text_in(at, len);
        }
        for (size_t c = 0; c < len; ++c)
            if (!separator(rec[c]) && !owned(c)) return c;
        return SIZE_MAX;
    }
    // Ends the record: with apart, every value field must begin with a blank, or after a
    // blank, a comma or the record's start, and every other character of the record must
    // be a blank or a comma. Of the faults, the one of the first value in the order of the
    // items is thrown; text is named with the value before it in the record (after it when
    // there is none, or the first value of a later record when the record holds none).
    void end_record() {
        if (apart_) {
            const char* rec = out_.data() + rec_start_;
            const size_t len = extent();
            size_t end = 0;
            const Span* touch = nullptr;
            const Span* first = nullptr;  // the value that begins first in the record
            const Span* last = nullptr;   // the value that begins last
            for (const Span& f : spans_) {
                const char before = f.begin > 0 ? rec[f.begin - 1] : ' ';
                if (!touch && rec[f.begin] != ' ' && !separator(before)) touch = &f;
                end = std::max(end, f.end);
                if (!first || f.begin < first->begin) first = &f;
                if (!last || f.begin > last->begin) last = &f;
            }
            size_t text_k = SIZE_MAX;
            auto text_why = FieldsTouch::Fault::text_after;
            if (first && text_pending_) {
                text_k = first->k;
                text_why = FieldsTouch::Fault::text_before;
            } else if (const size_t c = first_text(rec, len); c != SIZE_MAX) {
                const Span* before = nullptr;
                for (const Span& f : spans_)
                    if (f.end <= c && (!before || f.end > before->end)) before = &f;
                if (before) {
                    text_k = before->k;
                } else if (first) {
                    text_k = first->k;  // the record's text lies before all its values
                    text_why = FieldsTouch::Fault::text_before;
                } else if (last_value_ != SIZE_MAX) {
                    text_k = last_value_;
                } else {
                    text_pending_ = true;
                }
            }
            if (touch && (text_k == SIZE_MAX || touch->k <= text_k)) fields_fault(touch->k, FieldsTouch::Fault::touches);
            if (text_k != SIZE_MAX) fields_fault(text_k, text_why);
            if (last) last_value_ = last->k;
            spans_.clear();
            std::fill_n(owned_.begin(), std::min(owned_.size(), end / 64 + 1), 0);
        }
        out_ += '\n';
    }
    // Moves the write position to pos: a field beyond the end of the record is padded
    // with blanks; every field is written at the end of the text, and one that T or TL
    // moved back into the record is then put over what it replaces (finish_field), so
    // that a field costs its own length, never that of the record behind it.
    void prepare() {
        const size_t len = extent();
        if (pos > len) {
            // Room for the field as well, so that a long run of blanks is not copied again
            // when the field after it lengthens the text.
            const size_t need = out_.size() + (pos - len) + 64;
            if (need > out_.capacity()) out_.reserve(std::max(need, 2 * out_.capacity()));
            out_.append(pos - len, ' ');
        }
        field_at_ = out_.size();
    }
    // Text cut back by T/TL is rewritten over; what lies beyond the new field is kept.
    void finish_field() {
        const size_t len = field_at_ - rec_start_;  // the record before the field
        const size_t n = out_.size() - field_at_;   // the field
        if (pos < len) {
            const size_t over = std::min(n, len - pos);  // the characters it replaces
            if (apart_) check_not_over(pos, pos + over);
            std::copy_n(out_.begin() + static_cast<std::ptrdiff_t>(field_at_), over,
                        out_.begin() + static_cast<std::ptrdiff_t>(rec_start_ + pos));
            if (over == n) out_.resize(field_at_);
            else out_.erase(field_at_, over);  // the rest of the field extends the record
        }
        pos += n;
    }
    void put_value(const Op& op, const Item& it, bool widen) {
        switch (op.kind) {
        case Op::I:
            if (it.kind != Item::Kind::Int) throw FormatError("I edit descriptor for a non-integer item");
            put_int(out_, it.i, op.w, op.d, plus, widen);
            break;
        case Op::F:
            if (it.kind != Item::Kind::Real) throw FormatError("F edit descriptor for a non-real item");
            put_fixed(out_, it.d, op.w, op.d, scale, plus);
            break;
        case Op::E:
        case Op::D:
            if (it.kind != Item::Kind::Real) throw FormatError("E edit descriptor for a non-real item");
            put_exp(out_, it.d, op.w, op.d, op.e, scale, op.kind == Op::D ? 'D' : 'E', plus);
            break;
        case Op::G:
            if (it.kind == Item::Kind::Int) put_int(out_, it.i, op.w, -1, plus, widen);
            else if (it.kind == Item::Kind::Text) put_field(out_, it.s.substr(0, static_cast<size_t>(op.w)), op.w);
            else put_general(out_, it.d, op.w, op.d, op.e, scale, plus, it.single);
            break;
        case Op::A:
            if (it.kind != Item::Kind::Text) throw FormatError("A edit descriptor for a non-character item");
            if (op.w < 0) out_.append(it.s);
            else if (static_cast<int>(it.s.size()) >= op.w) out_.append(it.s.substr(0, static_cast<size_t>(op.w)));
            else {
                out_.append(static_cast<size_t>(op.w) - it.s.size(), ' ');
                out_.append(it.s);
            }
            break;
        default:
            break;
        }
    }

    std::string& out_;
    size_t rec_start_;     // where the record being written begins in out_
    size_t field_at_ = 0;  // where the field being written begins in out_
    std::span<const Item> items_;
    const std::string& text_;
    Format::Overflow overflow_;
    bool apart_;
    size_t last_value_ = SIZE_MAX;  // apart: the value that ends the last record that held one
    bool text_pending_ = false;     // apart: a record without values held text
};

thread_local std::vector<RecordWriter::Span> RecordWriter::spans_;
thread_local std::vector<std::uint64_t> RecordWriter::owned_;

}  // namespace

Format::Format(std::string_view text, Overflow overflow, Fields fields) : overflow_(overflow), fields_(fields) {
    const size_t first = text.find_first_not_of(" \t");
    text_ = first == std::string_view::npos ? std::string() : std::string(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
    ops_ = parse_format(text, revert_, pass_);
    for (const Op& op : ops_)
        if (is_data_descriptor(op.kind)) has_data_ = true;
}

int widened_width(int w, std::int64_t widest) {
    const std::uint64_t a = widest < 0 ? 0 - static_cast<std::uint64_t>(widest) : static_cast<std::uint64_t>(widest);
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, a);
    const int len = static_cast<int>(r.ptr - digits) + (widest < 0 ? 1 : 0);
    return len <= w ? w : len + 1;
}

std::string widened_heading(std::string_view heading, size_t column, int w, std::int64_t widest) {
    std::string h(heading);
    h.insert(std::min(column, h.size()), static_cast<size_t>(widened_width(w, widest) - w), ' ');
    return h;
}

Format Format::widened(std::span<const std::int64_t> widest) const {
    Format f = *this;
    size_t k = 0;
    for (Op& op : f.ops_) {
        if (op.kind != Op::I) continue;
        if (k < widest.size() && widest[k] != 0 && op.w > 0) op.w = widened_width(op.w, widest[k]);
        ++k;
    }
    return f;
}

std::string format_real(char kind, double v, int w, int d, int e) {
    std::string s;
    switch (kind) {
    case 'F': put_fixed(s, v, w, d, 0, false); break;
    case 'E': put_exp(s, v, w, d, e, 0, 'E', false); break;
    case 'D': put_exp(s, v, w, d, 0, 0, 'D', false); break;
    default: put_general(s, v, w, d, e, 0, false, false); break;
    }
    return s;
}

std::string format_int(std::int64_t v, int w, int m, Format::Overflow overflow) {
    std::string s;
    put_int(s, v, w, m, false, overflow == Format::Overflow::widen);
    return s;
}

// Arguments:
//   [in,out] out    On entry, text written before; on exit, followed by the records.
//   [in]     items  the values, dimension (n); n >= 0. Each of the kind its data
//                   descriptor edits (G: any).
void Format::write(std::string& out, std::span<const Item> items) const {
    RecordWriter rec(out, items, text_, overflow_, fields_ == Fields::apart);
    DescriptorWalk<RecordWriter> walk(ops_, revert_, has_data_, items.size(), rec);
    while (const Op* op = walk.next()) rec.field(*op, walk.taken() - 1);
    rec.finish();
}

// ---- input ----------------------------------------------------------------------

bool parse_int_field(std::string_view field, std::int64_t& value) {
    static thread_local std::string buf;  // the field without its blanks
    buf.clear();
    for (char c : field)
        if (c != ' ' && c != '\t') buf += c;
    if (buf.empty()) {
        value = 0;
        return true;
    }
    const char* p = buf.data();
    const char* end = p + buf.size();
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

namespace {

// Reads the field in the precision of T (a real(4) target is rounded once, from the
// decimal text, not through double precision).
template <class T>
bool parse_real_as(std::string_view field, int d, int scale, T& value) {
    // Collect: sign, mantissa digits, position of the point, exponent.
    static thread_local std::string mant, text;
    mant.clear();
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
            mant += c;
            seen_digit = true;
        } else if (c == '.') {
            if (seen_point) return false;
            seen_point = true;
            point_at = static_cast<long>(mant.size());
        } else {
            break;
        }
    }
    if (!seen_digit) {
        // A sign or a point alone (or nothing but blanks after them) reads as zero, as
        // the conventional formatter has it.
        skip_blanks();
        if (i == n) {
            value = 0.0;
            return true;
        }
        return false;
    }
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
        if (!edig) return false;  // "1.5E", "1.5E-", "1.5+" are not numbers
        if (eneg) exponent = -exponent;
        has_exp = true;
    }
    const size_t nm = mant.size();
    // Decimal exponent of the digit string read as an integer.
    long shift;
    if (seen_point) shift = -(static_cast<long>(nm) - point_at);
    else shift = -d;
    if (!has_exp) shift -= scale;
    shift += exponent;
    text.clear();
    if (neg) text += '-';
    text += mant;
    text += 'e';
    text += std::to_string(shift);
    T v = 0;
    auto fr = std::from_chars(text.data(), text.data() + text.size(), v);
    if (fr.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error (the conventional formatter
        // gives Infinity, which no data value of the suite can be).
        size_t first = 0;
        while (first < nm && mant[first] == '0') ++first;
        long magnitude = static_cast<long>(nm - first) + shift;  // value < 10^magnitude
        if (magnitude <= 0) {
            value = neg ? T(-0.0) : T(0.0);
            return true;
        }
        return false;
    }
    if (fr.ec != std::errc() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace

bool parse_real_field(std::string_view field, int d, int scale, double& value) {
    return parse_real_as(field, d, scale, value);
}

bool parse_real_field(std::string_view field, int d, int scale, float& value) {
    return parse_real_as(field, d, scale, value);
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


// The records that Format::read takes from a TextIn.
class RecordReader : public EditState {
public:
    // rec: the first record, already taken from `in`.
    RecordReader(TextIn& in, std::string_view rec, Format::ShortField short_field)
        : in_(in), rec_(rec), short_field_(short_field) {}

    ReadStatus status = ReadStatus::ok;  // why the walk ended
    size_t extent() const { return rec_.size(); }

    bool literal(const std::string&) {
        status = ReadStatus::error;
        return false;
    }
    bool next_record() {
        if (!in_.next(rec_)) {
            status = ReadStatus::end;
            return false;
        }
        if (in_.too_long()) {
            status = ReadStatus::error;
            return false;
        }
        pos = 0;
        return true;
    }

    // Reads the field of data descriptor `op` at pos into `t`. False when the field does
    // not read as its target.
    bool field(const Op& op, const Target& t) {
        if (op.kind == Op::A || (op.kind == Op::G && t.kind == Target::Kind::Text)) {
            if (t.kind != Target::Kind::Text) return false;
            int w = op.w < 0 ? t.len : op.w;
            store_text(t, text_field(w));
            return true;
        }
        if (op.w <= 0) return false;
        std::string_view f = blanks_as_zero(numeric_field(op.w));
        if (t.kind == Target::Kind::Text || (cut_ && short_field_ == Format::ShortField::error)) return false;
        if (op.kind == Op::I || (op.kind == Op::G && t.kind == Target::Kind::Int)) {
            std::int64_t v;
            if (t.kind != Target::Kind::Int || !parse_int_field(f, v)) return false;
            if (v < INT32_MIN || v > INT32_MAX) return false;
            *static_cast<std::int32_t*>(t.p) = static_cast<std::int32_t>(v);
            return true;
        }
        if (t.kind == Target::Kind::Int) return false;
        return t.kind == Target::Kind::Real4 ? parse_real_field(f, op.d, scale, *static_cast<float*>(t.p))
                                             : parse_real_field(f, op.d, scale, *static_cast<double*>(t.p));
    }

private:
    // A character field: w characters from pos; a record shorter than the format is
    // padded with blanks.
    std::string_view text_field(int w) {
        size_t p = pos;
        pos += static_cast<size_t>(w);
        if (p + static_cast<size_t>(w) <= rec_.size()) return rec_.substr(p, static_cast<size_t>(w));
        padded_.assign(p < rec_.size() ? rec_.substr(p) : std::string_view());
        padded_.append(static_cast<size_t>(w) - padded_.size(), ' ');
        return padded_;
    }
    // A numeric field: up to w characters from pos, ended early by a comma (which is
    // passed over) or by the end of the record. The padding of a short record is no
    // part of the field, so that BZ does not read it as zeros. cut_: the record ended
    // before the field did.
    std::string_view numeric_field(int w) {
        size_t p = pos;
        size_t avail = p < rec_.size() ? std::min(rec_.size() - p, static_cast<size_t>(w)) : 0;
        std::string_view f = rec_.substr(std::min(p, rec_.size()), avail);
        size_t comma = f.find(',');
        cut_ = comma == std::string_view::npos && avail < static_cast<size_t>(w);
        if (comma != std::string_view::npos) {
            pos = p + comma + 1;
            return f.substr(0, comma);
        }
        pos = p + static_cast<size_t>(w);
        return f;
    }
    std::string_view blanks_as_zero(std::string_view f) {
        if (!blank_zero) return f;
        // Embedded and trailing blanks are zeros; leading blanks are not significant.
        size_t first = f.find_first_not_of(' ');
        if (first == std::string_view::npos) return f;
        zeroed_.assign(f.substr(first));
        for (char& c : zeroed_)
            if (c == ' ') c = '0';
        return zeroed_;
    }

    TextIn& in_;
    std::string_view rec_;  // the record being read
    Format::ShortField short_field_;
    bool cut_ = false;
    std::string padded_;    // a character field padded out
    std::string zeroed_;    // a numeric field with its blanks made zeros
};

}  // namespace

// Arguments:
//   [in,out] in           the records; on exit, past the ones read.
//   [in]     targets      the variables, dimension (n); n >= 0. A text target of length
//                         len >= 0 holds len characters after the read.
//   [in]     short_field  what a numeric field cut short by its record reads as.
ReadStatus Format::read(TextIn& in, std::span<const Target> targets, ShortField short_field) const {
    std::string_view rec;
    if (!in.next(rec)) return ReadStatus::end;
    if (in.too_long()) return ReadStatus::error;
    if (targets.empty()) return ReadStatus::ok;
    RecordReader reader(in, rec, short_field);
    DescriptorWalk<RecordReader> walk(ops_, revert_, has_data_, targets.size(), reader);
    while (const Op* op = walk.next())
        if (!reader.field(*op, targets[walk.taken() - 1])) return ReadStatus::error;
    return reader.status;
}

}  // namespace recio
