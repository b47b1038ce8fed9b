// Edit-descriptor formats: parsed once, then used to write and read records.
//
// Supported: Iw, Iw.m, Fw.d, Ew.d, Ew.dEe, Dw.d, Gw.d, Gw.dEe, Aw, A, nX, Tn, TLn, TRn,
// /, :, kP, S, SP, SS, BN, BZ, quoted literals, repeat counts, nested groups, lower case.
// Writing follows the conventional formatter digit for digit: values are rounded to
// nearest from their exact binary value, a field too narrow is filled with asterisks
// (or, with Overflow::widen, an integer is widened to hold it whole; with
// Overflow::error, the write ends with FieldOverflow), and when the items outlast the
// list, writing goes on in a new record from the last top-level group (or from the start
// when there is none).
//
// Every number of a format is bounded by what it can mean, and a format outside the
// bounds is a FormatError: widths and decimals up to kMaxFormatWidth, exponent digits
// up to kMaxExponentDigits, groups nested up to kMaxFormatNesting deep, and what one pass
// through the list can write in all (repeat counts, nested ones multiplied, times the
// widths of the fields, the characters of literals, the columns of nX, TRn and Tn and
// the records of r/; a group's repetition adds nothing of its own) up to
// kMaxFormatExpanded characters; a repeat count or a position is bounded by that alone.
// The descriptors other than data descriptors that the groups without values (no data
// descriptor, no slash that ends a record) perform in one pass (each literal, position, setting and group
// end in them, repeat counts multiplied, those of the groups around them too) are
// bounded by kMaxFormatControls, where a group without values that holds a T counts
// three passes at most, since its passes from the third on change nothing (see the walk
// in format.cpp); the other descriptors are paid for by the values and records they
// write between them. The scale factor k
// of E and D editing (and of G editing, which may turn to E for any value) must lie in
// -d < k <= d + 1 when it is applied: outside it, writing is a FormatError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "recio/textin.hpp"

namespace recio {

// A format that cannot be parsed, or cannot write or read the items it is given.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& m) : std::runtime_error(m) {}
};

inline constexpr int kMaxFormatWidth = 1000;        // w, d and m of a field
inline constexpr int kMaxExponentDigits = 4;        // e of Ew.dEe (a double needs 3)
inline constexpr int kMaxFormatNesting = 32;        // depth of nested groups
// Characters of one pass through the list, repeat counts multiplied out: room for a row
// of a million fields of 50 characters, while no pass makes a record of more than 50 MB.
inline constexpr int kMaxFormatExpanded = 50000000;
// Descriptors other than data descriptors that groups without values perform in one
// pass: what the walk's stop rule for such groups leaves to bound (a run of passes that
// move back, groups with a T nested in one another), a fraction of a second.
inline constexpr int kMaxFormatControls = 2000000;

// What one pass through a format's list writes and performs, repeat counts multiplied
// out as for the bounds above: at most kMaxFormatExpanded characters and
// kMaxFormatControls descriptors of groups without values.
struct FormatPass {
    std::uint64_t characters = 0;
    std::uint64_t controls = 0;
};

// A value that does not fit its field, written by a Format made with Overflow::error.
// what(): "VALUE <value> DOES NOT FIT OUTPUT FORMAT <format>", the value in the
// shortest form that reads back to it; the caller puts its routine's name before it.
class FieldOverflow : public std::runtime_error {
public:
    explicit FieldOverflow(const std::string& m) : std::runtime_error(m) {}
};

// A value's field that readers splitting records at blanks and commas would not find
// whole, written by a Format made with Fields::apart: its first character is not a blank
// and the character before it is neither a blank nor a comma (no record start between
// them: touches), a later descriptor of the format wrote over part of it (written_over),
// or the record holds, outside every value's field, a character that is neither a blank
// nor a comma (literal text, which readers would take for a value of its own or for part
// of one): text_after names the value whose field ends last before it in the record,
// text_before, where none does, the value whose field begins first after it (in a later
// record when its own has none). what(): "VALUE <value> <phrase(fault)> IN OUTPUT FORMAT
// <format>"; item: the index (from 0) of the value among the items written; value and
// format: their texts in what().
class FieldsTouch : public std::runtime_error {
public:
    enum class Fault : std::uint8_t { touches, written_over, text_before, text_after };
    static const char* phrase(Fault f) {
        switch (f) {
        case Fault::touches: return "HAS NO BLANK OR COMMA BEFORE IT";
        case Fault::written_over: return "IS WRITTEN OVER";
        case Fault::text_before: return "HAS TEXT OTHER THAN BLANKS OR COMMAS BEFORE IT";
        case Fault::text_after: break;
        }
        return "HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT";
    }
    FieldsTouch(size_t item_index, const std::string& value_text, const std::string& format_text, Fault why)
        : std::runtime_error("VALUE " + value_text + " " + phrase(why) + " IN OUTPUT FORMAT " + format_text),
          item(item_index), value(value_text), format(format_text), fault(why) {}
    size_t item;
    std::string value;
    std::string format;
    Fault fault;
};

// One value to write. Single precision values keep their own (exact) value.
struct Item {
    enum class Kind : std::uint8_t { Int, Real, Text };
    Kind kind;
    std::int64_t i = 0;
    double d = 0.0;
    std::string_view s;
    bool single = false;  // a real(4) value: G editing decides F or E in its precision

    Item(int v) : kind(Kind::Int), i(v) {}
    Item(long v) : kind(Kind::Int), i(v) {}
    Item(long long v) : kind(Kind::Int), i(v) {}
    Item(float v) : kind(Kind::Real), d(v), single(true) {}
    Item(double v) : kind(Kind::Real), d(v) {}
    Item(std::string_view v) : kind(Kind::Text), s(v) {}
    Item(const char* v) : kind(Kind::Text), s(v) {}
    Item(const std::string& v) : kind(Kind::Text), s(v) {}
};

// One variable to read into. A text target has a fixed length: after a read it holds
// exactly that many characters (padded with blanks).
struct Target {
    enum class Kind : std::uint8_t { Int, Real4, Real8, Text };
    Kind kind;
    void* p;
    int len = 0;

    Target(std::int32_t& v) : kind(Kind::Int), p(&v) {}
    Target(float& v) : kind(Kind::Real4), p(&v) {}
    Target(double& v) : kind(Kind::Real8), p(&v) {}
    Target(std::string& v, int length) : kind(Kind::Text), p(&v), len(length) {}
};

enum class ReadStatus { ok, end, error };

// One parsed edit descriptor or group bracket.
struct FormatOp {
    enum Kind : std::uint8_t {
        I, F, E, D, G, A,            // data descriptors
        X, T, TL, TR, Slash, Colon,  // positioning and control
        Lit, Scale, SignPlus, SignDefault, BlankNull, BlankZero,
        Begin, End                   // group brackets
    };
    Kind kind = X;
    int repeat = 1;  // data descriptors, slash and groups
    int w = -1;      // -1: not given
    int d = -1;
    int e = 0;       // exponent digits, 0 default
    int n = 0;       // X/T/TL/TR count, scale factor
    size_t match = 0;  // Begin: index of its End; End: index of its Begin
    bool plain = false;  // Begin: the group holds no data descriptor and no r/ with r > 0
    std::string text;  // literal
};

class Format {
public:
    // What a value that does not fit its field becomes:
    // - stars: asterisks, as the conventional formatter writes them;
    // - widen: an integer (its sign and digits, or its Iw.m zeros, longer than w) is
    //   written whole after one blank, a field wider than w that moves the rest of the
    //   record right (the suite's files and tables, where an index or a count must never be
    //   lost, and the blank keeps it apart from the field before it); other values
    //   asterisks;
    // - error: a FieldOverflow (a user's output format, where asterisks would be a lost
    //   value reported as success).
    enum class Overflow : std::uint8_t { stars, widen, error };

    // Whether the fields of values may run together: may_touch, as the conventional
    // formatter writes; apart, a FieldsTouch instead (the records of a user's text grid,
    // which readers split at blanks and commas, and which hold values and their separators
    // only). Each record is checked when it is complete: every value's field must be
    // whole (no later field, literal or T/TL write over any of its columns) and begin with
    // a blank or after a blank, a comma or the record's start, and every character outside
    // the values' fields must be a blank or a comma, so that each field ends with a blank
    // or before a blank, a comma or the record's end.
    enum class Fields : std::uint8_t { may_touch, apart };

    // Parses a parenthesised edit-descriptor list; throws FormatError.
    explicit Format(std::string_view text, Overflow overflow = Overflow::stars, Fields fields = Fields::may_touch);

    // What one pass through the list writes and performs (a caller with a tighter budget
    // of its own, such as a fuzz driver, may leave a costly format unused).
    FormatPass pass() const { return pass_; }

    // Appends the records that the items make to `out`, each ending in '\n'.
    void write(std::string& out, std::span<const Item> items) const;
    std::string write(std::span<const Item> items) const {
        std::string s;
        write(s, items);
        return s;
    }
    template <class... A>
    std::string operator()(const A&... a) const {
        const Item items[] = {Item(a)..., Item(0)};
        return write(std::span<const Item>(items, sizeof...(A)));
    }

    // What a numeric field that the record does not hold whole reads as: blanks for the
    // missing characters (a user's short record, as the conventional reading pads it), or
    // a read error (a file the suite wrote with full fields, where a short field means the
    // file was cut inside it and its digits are lost).
    enum class ShortField { blank, error };

    // Reads one data record (one or more lines when the list has '/' or reverts) into
    // the targets. end: the input ended before the record was complete; error: a field
    // that does not read as its target (or, with ShortField::error, one cut short).
    ReadStatus read(TextIn& in, std::span<const Target> targets, ShortField short_field = ShortField::blank) const;

    // The same format with fixed widths for a whole file or table (the rule of
    // doc/file-layouts.md, "Widened fields"): widest[k] is the longest value the k-th I
    // descriptor of the text (one for all its repeats) can be given in the file, sign
    // included. A field that cannot hold it takes widened_width(w, widest[k]) columns in
    // every record, so columns line up and a blank leads the field; a field that can, an
    // entry of 0 and the descriptors past the list keep their w.
    Format widened(std::span<const std::int64_t> widest) const;
    Format widened(std::initializer_list<std::int64_t> widest) const {
        return widened(std::span<const std::int64_t>(widest.begin(), widest.size()));
    }

    using Op = FormatOp;

private:
    std::vector<Op> ops_;
    size_t revert_ = 0;  // op index where reversion restarts
    bool has_data_ = false;
    FormatPass pass_;
    Overflow overflow_ = Overflow::stars;
    Fields fields_ = Fields::may_touch;
    std::string text_;  // the format as given, for the message of a FieldOverflow
};

// The columns of an Iw field that must hold `widest` (sign included): w when it fits,
// else one blank and its sign and digits.
int widened_width(int w, std::int64_t widest);

// A table's column line over a field that Format::widened may widen: the blanks the
// field gains are inserted at `column`, before the name that stands over the field.
std::string widened_heading(std::string_view heading, size_t column, int w, std::int64_t widest);

// The option every fixed layout of the suite takes: Format(text, widen_ints).
inline constexpr Format::Overflow widen_ints = Format::Overflow::widen;

// Formats one real value with a single descriptor, exactly as Format would.
// kind: 'F', 'E', 'D' or 'G'; e: exponent digits (0 for the default).
std::string format_real(char kind, double v, int w, int d, int e = 0);
std::string format_int(std::int64_t v, int w, int m = -1,
                       Format::Overflow overflow = Format::Overflow::stars);

// Parses a numeric field read with a real edit descriptor: blanks are ignored, an
// all-blank field is zero, and a field without a decimal point takes d implied decimals
// (less the scale factor when it has no exponent). False when it is not a number.
bool parse_real_field(std::string_view field, int d, int scale, double& value);
// The same for a single precision target, rounded once from the decimal text.
bool parse_real_field(std::string_view field, int d, int scale, float& value);
bool parse_int_field(std::string_view field, std::int64_t& value);

}  // namespace recio
