/*
 * Implements the console dialogue. put and put_values format items into one reused string and
 * write it, and read_values reads a list through a Format. Dialogue turns each failed read into a
 * Fatal carrying its routine's end or error message. Each ask_ method reads one answer and echoes
 * it, so the output shows what was read.
 */
#include "recio/dialogue.hpp"

#include <algorithm>
#include <vector>

#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace recio {

void put(std::ostream& out, const Format& fmt, std::span<const Item> items) {
    thread_local std::string s;  // reused: no allocation per record
    s.clear();
    fmt.write(s, items);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

void put_values(std::ostream& out, const Format& fmt, const double* p, long n) {
    // A negative n counts as zero, which gives no items and so an empty record.
    const std::vector<Item> items(p, p + std::max(n, 0L));
    put(out, fmt, std::span<const Item>(items));
}

ReadStatus read_values(TextIn& in, const Format& fmt, double* p, long n) {
    const std::vector<Target> targets(p, p + std::max(n, 0L));
    const ReadStatus status = fmt.read(in, targets, Format::ShortField::error);
    // The end of input is reported as error, so a list cut short fails like an unreadable one.
    return status == ReadStatus::ok ? status : ReadStatus::error;
}

void heading(std::ostream& out, std::string_view text) {
    out << "\n " << text << "\n ";
    // The dash line has as many dashes as the heading has bytes; a 7-character heading gets 7
    // dashes, both after one blank.
    out << std::string(text.size(), '-') << '\n';
}

std::string premature_end(std::string_view routine) {
    return std::string(routine) + " - PREMATURE END OF INPUT COMMAND FILE";
}

Dialogue::Dialogue(TextIn& in, std::ostream& out, Routine routine, std::string error_message)
    : in_(in),
      out_(out),
      routine_(routine.name),
      end_(premature_end(routine.name)),
      error_(error_message.empty() ? routine_ + " - ERROR READING USER DIRECTIVE" : std::move(error_message)) {}

void Dialogue::fail(std::string_view what) const { throw Fatal(routine_ + " - " + std::string(what)); }

void Dialogue::fail(std::string_view what, const std::string& file) const {
    throw Fatal(routine_ + " - " + std::string(what), file);
}

void Dialogue::fail_end() const { throw Fatal(end_); }
void Dialogue::fail_read() const { throw Fatal(error_); }

void Dialogue::read(std::span<const Target> targets) {
    switch (read_free(in_, targets)) {
    case ReadStatus::ok: return;
    // fail_end and fail_read never return, so these cases need no break.
    case ReadStatus::end: fail_end();
    case ReadStatus::error: fail_read();
    }
}

std::string Dialogue::line(size_t width) {
    std::string_view rec;
    if (!in_.next(rec)) fail_end();
    // A record too long to read whole is refused rather than cut to the width.
    if (in_.too_long()) fail_read();
    return fixed_field(rec, width);
}

std::int32_t Dialogue::ask_int() {
    std::int32_t v = 0;
    read(v);
    // The echo formats are built once on first use and shared by every dialogue.
    static const Format echo("(1X,I5)", recio::widen_ints);
    put(out_, echo, v);
    return v;
}

double Dialogue::ask_real() {
    double v = 0.0;
    read(v);
    static const Format echo("(1X,G15.7)");
    put(out_, echo, v);
    return v;
}

std::string Dialogue::ask_name() {
    std::string_view rec;
    if (!in_.next(rec)) fail_end();
    // A longer name would be cut to a different one: refused like an unreadable answer.
    if (in_.too_long() || trim(rec).size() > 255) fail_read();
    std::string s(trim(rec));
    out_ << ' ' << s << '\n';
    return s;
}

}  // namespace recio
