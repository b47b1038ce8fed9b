// TextIn: records of a stream or a file, CRLF, back() and rewind().
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "recio/freeform.hpp"
#include "recio/textin.hpp"

namespace {

// Copies every remaining record into a string, calling next() until it returns false, so the
// caller keeps no views into the reader.
std::vector<std::string> all(recio::TextIn& in) {
    std::vector<std::string> v;
    std::string_view r;
    while (in.next(r)) v.emplace_back(r);
    return v;
}

std::string temp_file(const std::string& name, const std::string& content) {
    // The file sits in the test temp directory, named by process id and by `name`, so separate
    // runs and cases do not share a file.
    auto p = std::filesystem::path(::testing::TempDir()) / ("recio_textin_" + std::to_string(::getpid()) + name);
    // Binary mode writes the CR bytes exactly as given, so it is the reader, not the output
    // stream, that must strip them.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
    return p.string();
}

// Mixes CRLF and LF ends, an empty line, trailing spaces, a line of only spaces and a last line
// with no end; kLines shows only the line end is removed and the unterminated tail is still a
// record.
const std::string kText = "first\r\n\nthird  \r\n  \r\nlast without end";
const std::vector<std::string> kLines = {"first", "", "third  ", "  ", "last without end"};

TEST(TextIn, StreamRecords) {
    std::istringstream is(kText);
    recio::TextIn in(is);
    EXPECT_EQ(all(in), kLines);
    // Five records are counted, the unterminated last one included.
    EXPECT_EQ(in.records(), 5);
}

TEST(TextIn, FileRecords) {
    auto p = temp_file("a", kText);
    auto in = recio::TextIn::open(p);
    ASSERT_TRUE(in);
    EXPECT_EQ(all(*in), kLines);
    std::filesystem::remove(p);
    // Once the file is gone, open() returns a result that tests false instead of a reader.
    EXPECT_FALSE(recio::TextIn::open(p));
}

TEST(TextIn, LongLinesAcrossBlocks) {
    std::string content;
    std::vector<std::string> lines;
    for (int k = 0; k < 5; ++k) {
        // Each of these lines repeats one letter: lengths 1, 700001, 1400001, 2100001 and 2800001
        // bytes for k = 0 to 4.
        lines.push_back(std::string(static_cast<size_t>(700000 * k + 1), static_cast<char>('a' + k)));
        content += lines.back() + "\n";
    }
    // 100000 short numbered lines follow the long ones, so many records end and start near block
    // boundaries.
    for (int k = 0; k < 100000; ++k) {
        lines.push_back(std::to_string(k));
        content += lines.back() + "\n";
    }
    auto p = temp_file("b", content);
    auto in = recio::TextIn::open(p);
    EXPECT_EQ(all(*in), lines);
    std::filesystem::remove(p);
}

// A line longer than kMaxRecord (a file without line ends, /dev/zero) is delivered cut at
// that length and marked too long, and the readers take it as unreadable: the buffer never
// grows beyond it. A record of exactly kMaxRecord bytes is an ordinary one.
TEST(TextIn, RecordLongerThanTheLimit) {
    const size_t max = recio::TextIn::kMaxRecord;
    // One record of exactly max bytes, one of max + 1 bytes, then an ordinary "1 2".
    auto p = temp_file("c", std::string(max, '7') + "\n" + std::string(max + 1, '8') + "\n1 2\n");
    auto in = recio::TextIn::open(p);
    std::string_view r;
    ASSERT_TRUE(in->next(r));
    EXPECT_EQ(r.size(), max);
    EXPECT_FALSE(in->too_long());
    ASSERT_TRUE(in->next(r));
    // The over-long record comes back cut to max bytes and flagged.
    EXPECT_EQ(r.size(), max);
    EXPECT_TRUE(in->too_long());
    // Stepping back over the too-long record and reading it again raises the flag again.
    in->back();
    ASSERT_TRUE(in->next(r));
    EXPECT_TRUE(in->too_long());  // the same record again
    std::filesystem::remove(p);

    // /dev/zero never yields a line end, so its first record is over-long and both the free-form
    // and the formatted read report error.
    auto zero = recio::TextIn::open("/dev/zero");
    ASSERT_TRUE(zero);
    double v = 0.0;
    const recio::Target t[] = {recio::Target(v)};
    EXPECT_EQ(recio::read_free(*zero, t), recio::ReadStatus::error);
    EXPECT_EQ(recio::Format("(F10.3)").read(*zero, t), recio::ReadStatus::error);
}

TEST(TextIn, BackAndRewind) {
    // Mode 0 reads an istringstream and mode 1 a file from open(); back() and rewind() must behave
    // alike on both.
    for (int mode = 0; mode < 2; ++mode) {
        std::istringstream is("a\nb\nc\n");
        auto p = temp_file("c", "a\nb\nc\n");
        std::unique_ptr<recio::TextIn> file = recio::TextIn::open(p);
        recio::TextIn stream(is);
        recio::TextIn& in = mode == 0 ? stream : *file;
        std::string_view r;
        in.back();  // nothing read yet: no effect
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r, "a");
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r, "b");
        // back() undoes the last next(): the count drops from 2 to 1 and "b" is delivered again.
        in.back();
        EXPECT_EQ(in.records(), 1);
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r, "b");
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r, "c");
        // At the end next() returns false; rewind() then resets the count to 0 and starts over at
        // "a".
        EXPECT_FALSE(in.next(r));
        in.rewind();
        EXPECT_EQ(in.records(), 0);
        ASSERT_TRUE(in.next(r));
        EXPECT_EQ(r, "a");
        std::filesystem::remove(p);
    }
}

}  // namespace
