// Integers that outgrow their Iw field: written whole after one blank with
// Format::Overflow::widen (the layout of doc/file-layouts.md, "Widened fields"), and
// read back by recio::read_int_fields. Expected records are spelled by hand from that
// layout; values that fit are written as the conventional formatter writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "recio/int_fields.hpp"
#include "recio/textin.hpp"

namespace {

using recio::Format;
using recio::Item;

struct WriteCase {
    const char* format;
    std::vector<std::int64_t> values;
    const char* widened;  // with Overflow::widen
    const char* stars;    // the conventional record
};

TEST(WidenedInt, WritesValueWholeAfterOneBlank) {
    const WriteCase cases[] = {
        {"(I6)", {999999}, "999999\n", "999999\n"},
        {"(I6)", {-99999}, "-99999\n", "-99999\n"},
        {"(I6)", {1000000}, " 1000000\n", "******\n"},
        {"(I6)", {-100000}, " -100000\n", "******\n"},
        {"(I7)", {-1234567}, " -1234567\n", "*******\n"},
        {"(I6)", {2147483647}, " 2147483647\n", "******\n"},
        {"(I1)", {12}, " 12\n", "*\n"},
        {"(6I6)", {1, 1, 1, 1100000, 2000, 1997}, "     1     1     1 1100000  2000  1997\n",
         "     1     1     1******  2000  1997\n"},
        {"(2I6)", {123456, 1234567}, "123456 1234567\n", "123456******\n"},
        {"(I6.6)", {1234567}, " 1234567\n", "******\n"},
        {"(1X,I6,I7)", {1234567, -7654321}, "  1234567 -7654321\n", " *************\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<Item> items;
        for (std::int64_t v : c.values) items.emplace_back(static_cast<long long>(v));
        EXPECT_EQ(Format(c.format, recio::widen_ints).write(items), c.widened);
        EXPECT_EQ(Format(c.format).write(items), c.stars);
    }
}

// A record with a label after the index: the label keeps its two blanks.
TEST(WidenedInt, LabelFollowsTheWidenedIndex) {
    const Format f("(I6,2X,A)", recio::widen_ints);
    EXPECT_EQ(f(1234567, "S001"), " 1234567  S001\n");
    EXPECT_EQ(f(123456, "S001"), "123456  S001\n");
}

std::int32_t a, b, c, d, e, f_;
std::int32_t* const six[] = {&a, &b, &c, &d, &e, &f_};

struct ReadCase {
    const char* record;
    bool ok;
    std::vector<std::int32_t> values;
};

TEST(WidenedInt, ReadsFixedAndWidenedRecords) {
    const ReadCase cases[] = {
        // Fixed columns, as before: six digits fill their field.
        {"     3     1     3123456123456123453", true, {3, 1, 3, 123456, 123456, 123453}},
        {"     1     1     1 99999   250   247", true, {1, 1, 1, 99999, 250, 247}},
        // Widened fields, anywhere in the record, next to fields that fill their six columns.
        {"     1     1     1 1100000  2000  1997", true, {1, 1, 1, 1100000, 2000, 1997}},
        {"     1     1     1 1100000 1100000 1099997", true, {1, 1, 1, 1100000, 1100000, 1099997}},
        {"     1     1     1 1100000999999999996", true, {1, 1, 1, 1100000, 999999, 999996}},
        {" 2147483647     1     1 99999100000     5", true, {2147483647, 1, 1, 99999, 100000, 5}},
        {"     1     1     1 99999   250   247   ", true, {1, 1, 1, 99999, 250, 247}},
        {" 2147483647     1     1     1     1     1", true, {2147483647, 1, 1, 1, 1, 1}},
        // Cut inside the last field, or short of a field.
        {"     1     1     1 99999   250   24", false, {}},
        {"     1     1     1 1100000  2000", false, {}},
        {"", false, {}},
        // Not integers, or beyond 32 bits.
        {"     1     1     1 9999x   250   247", false, {}},
        {"     1     1     1 99 99   250   247", false, {}},
        {"     1     1     1 2147483648  2000  1997", false, {}},
        // A widened field holds at most a sign and ten digits after its blank.
        {" -2147483648     1     1     1     1     1", true, {-2147483647 - 1, 1, 1, 1, 1, 1}},
        {"     1     1     1 000000001100000  2000  1997", false, {}},
    };
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.record);
        ASSERT_EQ(recio::parse_int_fields(rc.record, 6, six), rc.ok);
        if (rc.ok) {
            EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d, e, f_}), rc.values);
        }
    }
}

// A damaged record with a long run of digits where a widened field could start is refused
// after a bounded number of tries at each field start (the tries once grew with the square
// of the run: minutes for a megabyte).
TEST(WidenedInt, LongRunIsRefusedWithoutSearchingIt) {
    for (const char digit : {'7', '0'}) {
        const std::string record = " " + std::string(1000000, digit) + "     1     1     1     1     1";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(recio::parse_int_fields(record, 6, six));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << digit;
    }
}

// Whatever the widening writer writes, the reader takes back; records within the old
// limits are the conventional ones byte for byte.
TEST(WidenedInt, RoundTrip) {
    const std::vector<std::vector<int>> rows = {
        {1, 1, 1, 12, 12, 9},          {5, 5, 1, 999999, 999999, 999996}, {1, 1, 1, 1100000, 2000, 1997},
        {1, 2, 1, 1234567, 1234567, 1234564}, {2147483647, 1, 1, 99999, 100000, 5}, {-5, -99999, -100000, 0, 7, 8},
    };
    const Format widen("(6I6)", recio::widen_ints), plain("(6I6)");
    for (const auto& row : rows) {
        const std::string rec = widen(row[0], row[1], row[2], row[3], row[4], row[5]);
        SCOPED_TRACE(rec);
        const std::string conventional = plain(row[0], row[1], row[2], row[3], row[4], row[5]);
        if (conventional.find('*') == std::string::npos) {
            EXPECT_EQ(rec, conventional);
        }
        std::istringstream in(rec);
        recio::TextIn t(in);
        ASSERT_EQ(recio::read_int_fields(t, 6, six), recio::ReadStatus::ok);
        EXPECT_EQ(std::vector<int>({a, b, c, d, e, f_}), row);
        EXPECT_EQ(recio::read_int_fields(t, 6, six), recio::ReadStatus::end);
    }
}

// A file or table whose largest value outgrows a field gives that field one width in every
// record: one blank and the digits (and sign) of the largest value. Records spelled by hand
// from doc/file-layouts.md, "Widened fields".
struct FileCase {
    const char* format;
    std::vector<std::int64_t> widest;  // per I descriptor of the text
    std::vector<std::int64_t> values;
    const char* record;
};

TEST(WidenedInt, FileWidthHoldsTheLargestValue) {
    const FileCase cases[] = {
        // Largest 999999 fits six columns: the usual layout, fields touching.
        {"(2I6)", {999999}, {326858, 672715}, "326858672715\n"},
        // Largest 1000000: every record of the file takes eight columns.
        {"(2I6)", {1000000}, {326858, 672715}, "  326858  672715\n"},
        {"(2I6)", {1000000}, {1000000, 5}, " 1000000       5\n"},
        // A negative largest counts its sign: -999999 needs seven columns and a blank.
        {"(I6)", {-999999}, {5}, "       5\n"},
        {"(I7)", {-999999}, {-5}, "     -5\n"},
        // Only the descriptors named: the first I5 keeps its columns; an entry of 0 and the
        // descriptors past the list keep theirs too.
        {"(I5,I6,I5)", {0, 1234567}, {3, 12, 4}, "    3      12    4\n"},
        {"(I1,I1)", {12}, {3, 4}, "  34\n"},
        // A value beyond the file's width still never turns to asterisks.
        {"(I6,I6)", {1000000, 1000000}, {123456789, 1}, " 123456789       1\n"},
        {"(I2)", {2147483647}, {7}, "          7\n"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<Item> items;
        for (std::int64_t v : c.values) items.emplace_back(static_cast<long long>(v));
        EXPECT_EQ(Format(c.format, recio::widen_ints).widened(c.widest).write(items), c.record);
    }
    EXPECT_EQ(recio::widened_width(6, 999999), 6);
    EXPECT_EQ(recio::widened_width(6, 1000000), 8);
    EXPECT_EQ(recio::widened_width(6, -99999), 6);
    EXPECT_EQ(recio::widened_width(6, -100000), 8);
    EXPECT_EQ(recio::widened_width(8, 2147483647), 11);
    // A column line gains the field's blanks before the name over it.
    EXPECT_EQ(recio::widened_heading(" SURF  NPTS  ME", 5, 6, 999999), " SURF  NPTS  ME");
    EXPECT_EQ(recio::widened_heading(" SURF  NPTS  ME", 5, 6, 1000000), " SURF    NPTS  ME");
}

// Records of a file widened to one width are read back, whatever their values, beside
// records of the usual widths and records with one value widened alone.
TEST(WidenedInt, ReadsRecordsOfAWidenedFile) {
    const std::vector<std::vector<int>> rows = {
        {1, 1, 1, 5, 3, 2}, {1, 1, 1, 1100000, 2000, 1997}, {1, 12, 123, 999999, 1000000, 9999999}, {-5, 0, 7, -1, 1, 2},
    };
    const Format file = Format("(2I6,I6,3I6)", recio::widen_ints).widened({0, 0, 10000000});
    const Format file_all = Format("(6I6)", recio::widen_ints).widened({-1234567});
    for (const Format* f : {&file, &file_all}) {
        for (const auto& row : rows) {
            const std::string rec = (*f)(row[0], row[1], row[2], row[3], row[4], row[5]);
            SCOPED_TRACE(rec);
            std::istringstream in(rec);
            recio::TextIn t(in);
            ASSERT_EQ(recio::read_int_fields(t, 6, six), recio::ReadStatus::ok);
            EXPECT_EQ(std::vector<int>({a, b, c, d, e, f_}), row);
        }
    }
    // A field of blanks is no value in a widened record: no writer leaves one.
    EXPECT_FALSE(recio::parse_int_fields("     1     1     1          2000  1997", 6, six));
    // More blanks before a value than a widened field holds.
    EXPECT_FALSE(recio::parse_int_fields("     1     1     1              5  2000  1997", 6, six));
}

}  // namespace
