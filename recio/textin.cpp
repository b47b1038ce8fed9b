#include "recio/textin.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>

#include "recio/file.hpp"

namespace recio {

namespace {
constexpr size_t kBlock = 1 << 20;

// The first buffer of a file: a regular file shorter than a block gets its own size and one
// byte more (to meet its end in one read), so that a small file does not clear a whole
// block; the buffer grows as a long record needs.
size_t first_block(std::FILE* f) {
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<std::uintmax_t>(st.st_size) < kBlock)
        return static_cast<size_t>(st.st_size) + 1;
    return kBlock;
}

std::string_view strip_cr(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}
}  // namespace

TextIn::TextIn(std::istream& stream) : stream_(&stream) {}

TextIn::TextIn(std::FILE* file) : file_(file), buf_(first_block(file)) {}

std::unique_ptr<TextIn> TextIn::open(const std::string& path, bool regular_only) {
    std::FILE* f = regular_only ? open_regular(path) : std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    return std::unique_ptr<TextIn>(new TextIn(f));
}

std::unique_ptr<TextIn> TextIn::adopt(std::FILE* file) {
    if (!file) return nullptr;
    return std::unique_ptr<TextIn>(new TextIn(file));
}

TextIn::~TextIn() {
    if (file_) std::fclose(file_);
}

// Moves the unread tail to the front of the buffer and reads more behind it.
bool TextIn::fill() {
    if (eof_) return false;
    size_t tail = end_ - begin_;
    if (begin_ > 0 && tail > 0) std::memmove(buf_.data(), buf_.data() + begin_, tail);
    begin_ = 0;
    end_ = tail;
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);  // a record longer than the block
    size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    end_ += got;
    if (got == 0) eof_ = true;
    return got > 0;
}

bool TextIn::next(std::string_view& record) {
    if (replay_) {
        replay_ = false;
        ++count_;
        too_long_ = current_too_long_;
        unterminated_ = current_unterminated_;
        record = current_;
        return true;
    }
    too_long_ = false;
    unterminated_ = false;
    if (stream_) {
        if (!std::getline(*stream_, line_)) {
            have_current_ = false;
            return false;
        }
        unterminated_ = stream_->eof();
        current_ = strip_cr(line_);
    } else {
        for (;;) {
            const char* start = buf_.data() + begin_;
            // Only the first kMaxRecord + 1 bytes are searched: a line end beyond them
            // makes the record too long anyway.
            const size_t span = std::min(end_ - begin_, kMaxRecord + 1);
            const void* nl = std::memchr(start, '\n', span);
            if (nl) {
                size_t len = static_cast<const char*>(nl) - start;
                current_ = strip_cr(std::string_view(start, len));
                begin_ += len + 1;
                break;
            }
            if (span > kMaxRecord) {
                current_ = std::string_view(start, kMaxRecord);
                begin_ += kMaxRecord;
                too_long_ = true;
                break;
            }
            if (!fill()) {
                if (end_ == begin_) {
                    have_current_ = false;
                    return false;
                }
                // Last record without a terminator (no longer than kMaxRecord: a longer
                // one was cut above).
                current_ = strip_cr(std::string_view(buf_.data() + begin_, end_ - begin_));
                begin_ = end_;
                unterminated_ = true;
                break;
            }
        }
    }
    have_current_ = true;
    current_too_long_ = too_long_;
    current_unterminated_ = unterminated_;
    ++count_;
    record = current_;
    return true;
}

void TextIn::back() {
    if (have_current_ && !replay_) {
        replay_ = true;
        --count_;
    }
}

void TextIn::rewind() {
    replay_ = false;
    have_current_ = false;
    too_long_ = false;
    unterminated_ = false;
    count_ = 0;
    if (stream_) {
        stream_->clear();
        stream_->seekg(0);
    } else {
        std::rewind(file_);
        begin_ = end_ = 0;
        eof_ = false;
    }
}

}  // namespace recio
