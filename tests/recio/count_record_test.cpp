// A record of four counts in I6 fields or typed free-form (recio/count_record.hpp): the
// values read, the status, and the record the input stands at afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "recio/count_record.hpp"
#include "recio/textin.hpp"

namespace {

using recio::ReadStatus;

TEST(CountRecord, FieldsOrFreeForm) {
    // Each case pairs an input with the status it should produce and, on ok, the four counts
    // expected.
    const struct {
        const char* what;
        const char* text;  // the counts, then a record "NEXT" when they were read
        ReadStatus status;
        std::array<std::int32_t, 4> want;
    } cases[] = {
        {"I6 fields", "     1    12    12     9\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"six-digit counts touching", "     1123456100000 99997\nNEXT\n", ReadStatus::ok, {1, 123456, 100000, 99997}},
        {"every field full", "100000123456100000999999\nNEXT\n", ReadStatus::ok, {100000, 123456, 100000, 999999}},
        {"a widened field", "     1 1234567100000     9\nNEXT\n", ReadStatus::ok, {1, 1234567, 100000, 9}},
        {"free-form", "1 12 12 9\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"I7 fields", "      1     12     12      9\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"commas", "1,12,12,9\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"over two records", "1 12\n12 9\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"over two records after a blank line", "1\n\n12 12 9\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"more values than counts", "1 12 12 9 5\nNEXT\n", ReadStatus::ok, {1, 12, 12, 9}},
        {"a value that is no integer", "1 12 x 9\nNEXT\n", ReadStatus::error, {}},
        {"three counts, then values of a list", "     1    12    12\n  0.20000000E+01\n", ReadStatus::error, {}},
        {"the input ends before the fourth count", "     1    12    12", ReadStatus::end, {}},
        {"no record", "", ReadStatus::end, {}},
    };
    // Each case reads from a fresh stream, so what one case leaves unread cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream s(c.text);
        recio::TextIn in(s);
        std::array<std::int32_t, 4> got{};
        // The counts are received through an array of four pointers into got.
        std::int32_t* const values[] = {&got[0], &got[1], &got[2], &got[3]};
        // With 6, the touching case's 24 characters split into six-column fields "     1",
        // "123456", "100000" and " 99997".
        EXPECT_EQ(recio::read_count_record(in, 6, values), c.status);
        // On error or end, the values are not checked.
        if (c.status != ReadStatus::ok) continue;
        EXPECT_EQ(got, c.want);
        // Finding NEXT as the next record shows the read consumed exactly the records holding the
        // four counts, even when they spread over two records or a blank line, and dropped any
        // extra value such as the trailing 5.
        std::string_view next;
        ASSERT_TRUE(in.next(next));
        EXPECT_EQ(next, "NEXT");
    }
}

}  // namespace
