// Sequential text input, one record (line) at a time.
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace recio {

// A source of text records: a directive stream (any std::istream, read line by line so
// that a user at a keyboard is answered at once) or a file read in large blocks.
// A record is a line without its terminator; a trailing carriage return is dropped.
class TextIn {
public:
    // The longest record a file may hold: far beyond any record the suite reads.
    static constexpr size_t kMaxRecord = size_t{1} << 24;

    explicit TextIn(std::istream& stream);
    // Opens a file for reading; nullptr when it cannot be opened (with `regular_only`,
    // also when it is not a regular file: open_regular in file.hpp).
    static std::unique_ptr<TextIn> open(const std::string& path, bool regular_only = false);
    // Reads an open file, which it closes; nullptr for no file.
    static std::unique_ptr<TextIn> adopt(std::FILE* file);
    ~TextIn();
    TextIn(const TextIn&) = delete;
    TextIn& operator=(const TextIn&) = delete;

    // The next record; false at the end of the input. The view stays valid until the
    // next call of next(), rewind() or the destructor.
    bool next(std::string_view& record);
    // Positions the input one record back: the next call of next() returns the record
    // just read again. Only one record back is kept.
    void back();
    // Positions the input at its start.
    void rewind();
    // True when the record last delivered was cut at kMaxRecord bytes: the line had no end
    // within that length (a binary file, /dev/zero). Its readers treat it as unreadable,
    // so that no line grows without bound.
    bool too_long() const { return too_long_; }
    // True when the record last delivered ended the input without a line end: a file that
    // its writer ended with one was cut inside that record.
    bool unterminated() const { return unterminated_; }
    // Number of records delivered so far (after back(), one less).
    long records() const { return count_; }

private:
    explicit TextIn(std::FILE* file);
    bool fill();

    std::istream* stream_ = nullptr;
    std::FILE* file_ = nullptr;
    std::string line_;            // current record in stream mode
    std::vector<char> buf_;       // block buffer in file mode
    size_t begin_ = 0, end_ = 0;  // unread part of buf_
    bool eof_ = false;
    std::string_view current_;
    bool have_current_ = false;
    bool replay_ = false;
    bool too_long_ = false, current_too_long_ = false;
    bool unterminated_ = false, current_unterminated_ = false;
    long count_ = 0;
};

}  // namespace recio
