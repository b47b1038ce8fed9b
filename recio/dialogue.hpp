// The console dialogue: a prompt, one answer read from the directive stream, its echo.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace recio {

// Writes the records that `fmt` makes of the items to `out`.
void put(std::ostream& out, const Format& fmt, std::span<const Item> items);
template <class... A>
void put(std::ostream& out, const Format& fmt, const A&... a) {
    const Item items[] = {Item(a)..., Item(0)};
    put(out, fmt, std::span<const Item>(items, sizeof...(A)));
}

// Writes values p[0..n-1] with `fmt`, which reverts to a new record when the values
// outlast it; no values give an empty record.
void put_values(std::ostream& out, const Format& fmt, const double* p, long n);

// Reads values p[0..n-1] with `fmt`, from a new record on over as many records as the list
// needs. A field that a record does not hold whole (a file cut inside it) is an error, as
// is a list cut short by the end of the input.
ReadStatus read_values(TextIn& in, const Format& fmt, double* p, long n);

// Prints a section heading: a blank line, the heading with one leading blank, and a
// line of one blank and as many dashes as the heading has characters.
void heading(std::ostream& out, std::string_view text);

// The name of a dialogue routine, which starts its messages.
struct Routine {
    std::string_view name;
};

// "ROUTINE - PREMATURE END OF INPUT COMMAND FILE".
std::string premature_end(std::string_view routine);

// The reads of one dialogue routine, which ends the run with that routine's own
// messages: `end_message` at the end of the directive stream, `error_message` for an
// answer that cannot be read as the value asked for.
class Dialogue {
public:
    Dialogue(TextIn& in, std::ostream& out, std::string end_message, std::string error_message)
        : in_(in), out_(out), end_(std::move(end_message)), error_(std::move(error_message)) {}
    // The dialogue of `routine`: "ROUTINE - PREMATURE END OF INPUT COMMAND FILE" at the end of
    // the stream, and `error_message` (by default "ROUTINE - ERROR READING USER DIRECTIVE")
    // for an answer that cannot be read.
    Dialogue(TextIn& in, std::ostream& out, Routine routine, std::string error_message = {});

    std::ostream& out() { return out_; }
    TextIn& in() { return in_; }

    // Reads one answer free-form into the targets (it may continue over several lines).
    void read(std::span<const Target> targets);
    template <class... T>
    void read(T&... v) {
        const Target t[] = {Target(v)...};
        read(std::span<const Target>(t, sizeof...(T)));
    }

    // Reads one whole line: its first `width` characters, padded with blanks.
    std::string line(size_t width);

    // Reads an integer and echoes it in (1X,I5).
    std::int32_t ask_int();
    // Reads a double precision value and echoes it in (1X,G15.7).
    double ask_real();
    // Reads a name or format line of up to 255 characters, left-adjusted, trailing blanks
    // removed, and echoes it in (1X,A).
    std::string ask_name();

    [[noreturn]] void fail_end() const;
    [[noreturn]] void fail_read() const;
    // Ends the run with "ROUTINE - <what>" (the routine the dialogue was made for); a
    // message about a named file carries its name (Fatal).
    [[noreturn]] void fail(std::string_view what) const;
    [[noreturn]] void fail(std::string_view what, const std::string& file) const;

private:
    TextIn& in_;
    std::ostream& out_;
    std::string routine_, end_, error_;
};

}  // namespace recio
