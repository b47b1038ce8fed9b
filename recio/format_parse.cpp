#include "recio/format_parse.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace recio {

namespace {

using Op = FormatOp;

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::vector<Op> parse(size_t& revert, FormatPass& pass) {
        skip();
        if (pos_ >= s_.size() || s_[pos_] != '(') fail("format must start with '('");
        ++pos_;
        std::vector<Op> ops;
        size_t last_top_group = SIZE_MAX;
        list(ops, 0, last_top_group);
        skip();
        if (pos_ != s_.size()) fail("text after the closing parenthesis");
        revert = last_top_group == SIZE_MAX ? 0 : last_top_group;
        pass = {expanded_, counts_.plain};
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
    // A number of at most `max`, the largest its descriptor can mean.
    int number(int max) {
        if (!digit()) fail("number expected");
        long v = 0;
        while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == ' ')) {
            if (s_[pos_] != ' ') v = v * 10 + (s_[pos_] - '0');
            if (v > max) fail("number above " + std::to_string(max));
            ++pos_;
        }
        return static_cast<int>(v);
    }
    // Counts `units` characters, repeated as often as the enclosing groups repeat, against
    // the bound of one pass through the whole list.
    void expand(long units) {
        expanded_ += static_cast<std::uint64_t>(units) * mult_;
        if (expanded_ > static_cast<std::uint64_t>(kMaxFormatExpanded)) fail("list too long when its repeat counts are multiplied out");
    }

    // Parses items up to the closing parenthesis of the current level (consumed).
    void list(std::vector<Op>& ops, int depth, size_t& last_top_group) {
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
        }
    }

    // One item of a list: a quoted string, a group, or an edit descriptor, each with the
    // repeat count or scale factor that may stand before it.
    void item(std::vector<Op>& ops, int depth, size_t& last_top_group) {
        char c = peek();
        if (c == '\'' || c == '"') {
            Op op; op.kind = Op::Lit;
            op.text = literal();
            expand(static_cast<long>(op.text.size()));
            ++counts_.all;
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
        if (digit()) count = number(kMaxFormatExpanded);
        c = peek();
        if (neg && c != 'P') fail("signed number only before P");
        if (c == '(') {
            ++pos_;
            group(ops, depth, last_top_group, count);
            return;
        }
        if (c == '\0') fail("unexpected end");
        ++pos_;
        Op op = descriptor(c, count, neg);
        if (count >= 0) {
            if (!is_data_descriptor(op.kind)) fail("repeat count not allowed here");
            if (count == 0) fail("zero repeat count");
            op.repeat = count;
        }
        expand(units(op));
        if (!is_data_descriptor(op.kind)) ++counts_.all;
        if (op.kind == Op::T) tab_ = true;
        ops.push_back(std::move(op));
    }

    // What one descriptor can write or move over: a field of width w its w characters
    // (one when its width is the value's own: Iw with w = 0, F0.d, A), each repeat
    // counted; the columns of nX, TRn and Tn; the record end of each record of r/;
    // nothing for the others (TLn, :, kP, S, SP, SS, BN, BZ).
    static long units(const Op& op) {
        if (is_data_descriptor(op.kind)) return static_cast<long>(op.repeat) * std::max(op.w, 1);
        if (op.kind == Op::X || op.kind == Op::TR || op.kind == Op::T) return op.n;
        if (op.kind == Op::Slash) return op.repeat;
        return 0;
    }

    // A group after its opening parenthesis, repeated `count` times (-1: not given): a
    // Begin, its items, and the End that points back to it.
    void group(std::vector<Op>& ops, int depth, size_t& last_top_group, int count) {
        if (count == 0) fail("zero repeat count");
        if (depth + 1 > kMaxFormatNesting) fail("groups nested too deep");
        Op b; b.kind = Op::Begin;
        b.repeat = count < 0 ? 1 : count;
        size_t bi = ops.size();
        ops.push_back(b);
        const std::uint64_t outer = mult_;
        const Counts outer_counts = counts_;
        const bool outer_tab = tab_;
        mult_ = std::min(mult_ * static_cast<std::uint64_t>(b.repeat), static_cast<std::uint64_t>(kMaxFormatExpanded) + 1);
        counts_ = Counts{};
        tab_ = false;
        list(ops, depth + 1, last_top_group);
        mult_ = outer;
        // Without values: no data descriptor and no slash that ends a record (0/ ends none,
        // so a group of it writes nothing and must count as one that does not).
        ops[bi].plain = std::none_of(ops.begin() + static_cast<std::ptrdiff_t>(bi) + 1, ops.end(), [](const Op& o) {
            return is_data_descriptor(o.kind) || (o.kind == Op::Slash && o.repeat > 0);
        });
        // One pass of a group without values performs its descriptors and its end; a pass
        // of a group with values, only what its groups without values perform (the rest
        // is paid for by the values and records it writes). A group without values that
        // holds a T begins each pass from the third on in the state the pass before began
        // in, and the walk stops repeating it there.
        const std::uint64_t passes = ops[bi].plain && tab_ ? std::min(b.repeat, 3) : b.repeat;
        const std::uint64_t performed = (ops[bi].plain ? counts_.all + 1 : counts_.plain) * passes;
        counts_ = outer_counts;
        counts_.all += performed;
        counts_.plain += performed;
        if (counts_.plain > static_cast<std::uint64_t>(kMaxFormatControls))
            fail("groups without values perform too many descriptors in one pass when their repeat counts are multiplied out");
        tab_ = outer_tab || tab_;
        Op en; en.kind = Op::End;
        en.match = bi;
        ops[bi].match = ops.size();
        ops.push_back(en);
        if (depth == 0) last_top_group = bi;
    }

    // The edit descriptor named by letter `c` (consumed). A count that the descriptor
    // takes as its own number (nX, r/, kP) is used up: `count` is set to -1; any other
    // is left for the caller as a repeat count. `neg`: a minus sign stood before it.
    Op descriptor(char c, int& count, bool neg) {
        Op op; op.kind = Op::X;
        switch (c) {
        case 'I':
            op.kind = Op::I;
            op.w = width(c, true);
            if (peek() == '.') {
                ++pos_;
                op.d = number(kMaxFormatWidth);
            }
            break;
        case 'F':
        case 'E':
        case 'D':
        case 'G':
            real_descriptor(op, c);
            break;
        case 'A':
            op.kind = Op::A;
            if (digit()) {
                op.w = number(kMaxFormatWidth);
                if (op.w == 0) fail("zero width");
            }
            break;
        case 'X':
            op.kind = Op::X;
            op.n = own_count(count);
            break;
        case 'T':
            tab_descriptor(op);
            break;
        case '/':
            op.kind = Op::Slash;
            op.repeat = own_count(count);
            break;
        case ':':
            op.kind = Op::Colon;
            break;
        case 'P':
            if (count < 0) fail("scale factor expected before P");
            // No field has more digits than this to move the point over.
            if (count > kMaxFormatWidth + 1) fail("scale factor out of range");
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
        return op;
    }

    // A count that a descriptor takes as its own number (nX, r/): 1 when not given.
    // Used up: `count` is set to -1.
    static int own_count(int& count) {
        const int k = count < 0 ? 1 : count;
        count = -1;
        return k;
    }

    // The width w of descriptor `c`; zero only where `allow_zero`.
    int width(char c, bool allow_zero) {
        if (!digit()) fail(std::string("width expected after ") + c);
        const int w = number(kMaxFormatWidth);
        if (w == 0 && !allow_zero) fail("zero width");
        return w;
    }

    // Fw.d, Ew.d, Ew.dEe, Dw.d, Gw.d, Gw.dEe after the letter `c`.
    void real_descriptor(Op& op, char c) {
        op.kind = c == 'F' ? Op::F : c == 'E' ? Op::E : c == 'D' ? Op::D : Op::G;
        op.w = width(c, c == 'F');
        if (peek() != '.') fail(std::string("'.d' expected after ") + c);
        ++pos_;
        op.d = number(kMaxFormatWidth);
        if ((c == 'E' || c == 'G') && peek() == 'E') {
            ++pos_;
            op.e = number(kMaxExponentDigits);
            if (op.e == 0) fail("zero exponent width");
        }
    }

    // Tn, TLn, TRn after the T.
    void tab_descriptor(Op& op) {
        if (peek() == 'L' || peek() == 'R') {
            op.kind = peek() == 'L' ? Op::TL : Op::TR;
            ++pos_;
        } else {
            op.kind = Op::T;
        }
        op.n = number(kMaxFormatExpanded);
        if (op.kind == Op::T && op.n < 1) fail("T position below 1");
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
    std::uint64_t mult_ = 1;      // product of the repeat counts of the enclosing groups
    std::uint64_t expanded_ = 0;  // the list written out so far
    // Descriptors other than data performed in one pass of the current list: all of them
    // (what the list performs if it is a group without values), and those of its groups
    // without values alone (what it performs otherwise).
    struct Counts {
        std::uint64_t all = 0;
        std::uint64_t plain = 0;
    };
    Counts counts_;
    bool tab_ = false;            // the current list holds a T (at any depth)
};

}  // namespace

std::vector<FormatOp> parse_format(std::string_view text, size_t& revert, FormatPass& pass) {
    Parser p(text);
    return p.parse(revert, pass);
}

}  // namespace recio
