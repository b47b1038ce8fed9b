// Free-form (list-directed) reading: table-driven cases of read_free and read_free_line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "recio/freeform.hpp"
#include "recio/textin.hpp"
#include "test_util.hpp"

namespace {

using recio_test::name;
using recio_test::Storage;

// One list-directed read case: the target list, the input text, the expected status name, a label,
// and the readable values of every target. These include the values left untouched, so partial
// fills before an error or end can be checked.
struct FreeCase {
    const char* targets;
    std::string input;  // lines, each ending in '\n' (or not, for the last)
    const char* status;
    std::vector<std::string> values;  // readable values of every target after the read
    const char* what;
};

// Untouched targets read -999 (numbers) or '?' (text).
const std::vector<FreeCase> kFree = {
    {"R8*5", "1 2 3 4 5\n", "ok", {"1", "2", "3", "4", "5"}, "blanks between values"},
    {"R8*5", "-123.456789 1.2345e-05 0 -0 7\n", "ok", {"-123.456789", "1.2345e-05", "0", "-0", "7"}, "real forms"},
    {"R8*3", "1,2,3\n", "ok", {"1", "2", "3"}, "commas between values"},
    {"R8*3", "  1 ,  2,3  \n", "ok", {"1", "2", "3"}, "blanks around commas"},
    {"R8*2", "1\t2\n", "ok", {"1", "2"}, "a tab separates"},
    {"R8*3", "\n   \n\t\n1 2 3\n", "ok", {"1", "2", "3"}, "lines with no value passed over"},
    {"R8*3", "1 2\n3\n", "ok", {"1", "2", "3"}, "a record continues on the next line"},
    {"R8*3", "1\n\n2\n 3 4\n", "ok", {"1", "2", "3"}, "continuation over a blank line"},
    {"R8*3", "1 2,\n3\n", "ok", {"1", "2", "3"}, "comma at the end of a line"},
    {"R8*2", "1 2 3 4 junk\n", "ok", {"1", "2"}, "values after the last ignored"},
    {"R8*3", "1,,3\n", "ok", {"1", "-999", "3"}, "null value between commas"},
    {"R8*3", ",2,,\n", "ok", {"-999", "2", "-999"}, "null values at both ends"},
    {"R8*3", ",2,\n", "end", {"-999", "2", "-999"}, "a comma at the end of the line: the value comes from the next"},
    {"R8*3", ",,,\n", "ok", {"-999", "-999", "-999"}, "all null"},
    {"R8*3", "1, ,3\n", "ok", {"1", "-999", "3"}, "null value with a blank between commas"},
    {"R8*4", "3*1.5 2\n", "ok", {"1.5", "1.5", "1.5", "2"}, "r*value"},
    {"R8*4", "2* 7 8\n", "ok", {"-999", "-999", "7", "8"}, "r* nulls"},
    {"R8*3", "5*9\n", "ok", {"9", "9", "9"}, "repeat beyond the targets"},
    {"R8*2", "0*9\n", "error", {}, "zero repeat count"},
    {"R8*3", "1 / 5\n", "ok", {"1", "-999", "-999"}, "slash ends the record"},
    {"R8*3", "1 2/\n", "ok", {"1", "2", "-999"}, "slash after the last value given"},
    {"R8*3", "/\n", "ok", {"-999", "-999", "-999"}, "slash alone"},
    {"R8*3", "1\n/\n", "ok", {"1", "-999", "-999"}, "slash on a continuation line"},
    {"R8*3", "1 2\n", "end", {"1", "2", "-999"}, "end of input before the last value"},
    {"R8*1", "", "end", {"-999"}, "empty input"},
    {"R8*1", "\n\n", "end", {"-999"}, "only blank lines"},
    {"R8*2", "1\r\n2\r\n", "ok", {"1", "2"}, "CRLF line ends"},
    {"R8*2", "1 2\r\n", "ok", {"1", "2"}, "CRLF after the last value"},
    {"R8*1", "1.5D3\n", "ok", {"1500"}, "D exponent"},
    {"R8*1", "1.5d-3\n", "ok", {"0.0015"}, "d exponent"},
    {"R8*1", "1.5+3\n", "ok", {"1500"}, "exponent without a letter"},
    {"R8*1", "-.5\n", "ok", {"-0.5"}, "no digit before the point"},
    {"R8*1", "+7.\n", "ok", {"7"}, "plus sign, trailing point"},
    {"R8*1", "5\n", "ok", {"5"}, "integer text for a real"},
    {"R8*1", "1e-400\n", "ok", {"0"}, "underflow reads as zero"},
    {"R8*1", "1e400\n", "error", {}, "overflow"},
    {"R8*1", "abc\n", "error", {}, "not a number"},
    {"R8*1", "1.5abc\n", "error", {}, "trailing junk"},
    {"R8*1", ".\n", "error", {}, "a point alone"},
    {"R8*1", "-\n", "error", {}, "a sign alone"},
    {"R8*1", "+-5\n", "error", {}, "two signs"},
    {"R8*1", "1.5E\n", "error", {}, "exponent letter without digits"},
    {"R8*1", "inf\n", "error", {}, "infinity is not a data value"},
    {"R8*1", "nan\n", "error", {}, "nan is not a data value"},
    {"R8*1", "'1.5'\n", "error", {}, "quoted number"},
    {"R8*2", "1 x\n", "error", {"1", "-999"}, "error after a good value"},
    {"R4*1", "0.1\n", "ok", {"0.1"}, "single precision"},
    {"R4*1", "1.0000000596046448\n", "ok", {"1.0000001"}, "single precision rounded once from the text"},
    {"R4*1", "1e39\n", "error", {}, "single precision overflow"},
    {"I4*2", "+5 -7\n", "ok", {"5", "-7"}, "signed integers"},
    {"I4*1", "3.5\n", "error", {}, "integer given 3.5"},
    {"I4*1", "3.\n", "error", {}, "integer given 3."},
    {"I4*1", "1e2\n", "error", {}, "integer given 1e2"},
    {"I4*1", "2147483648\n", "error", {}, "integer overflow"},
    {"I4*1", "-2147483648\n", "ok", {"-2147483648"}, "smallest integer"},
    {"I4*3", "2*4 5\n", "ok", {"4", "4", "5"}, "repeated integer"},
    {"C8*2", "abc def\n", "ok", {"abc     ", "def     "}, "unquoted text"},
    {"C8*2", "'a b' c,d\n", "ok", {"a b     ", "c       "}, "quotes for blanks"},
    {"C8*1", "\"a,b\"\n", "ok", {"a,b     "}, "double quotes for a comma"},
    {"C8*1", "'it''s'\n", "ok", {"it's    "}, "doubled quote inside quotes"},
    {"C8*1", "'a/b'\n", "ok", {"a/b     "}, "slash inside quotes"},
    {"C4*1", "abcdefgh\n", "ok", {"abcd"}, "label longer than its target cut"},
    {"C4*1", "'abcdefgh'\n", "ok", {"abcd"}, "quoted label longer than its target cut"},
    {"C6*2", "2*'x y'\n", "ok", {"x y   ", "x y   "}, "repeated quoted value"},
    {"C6*1", "''\n", "ok", {"      "}, "empty quoted value"},
    {"C6*1", "'open\n", "ok", {"open  "}, "unclosed quote ends with the line"},
    {"C6*1,R8*1,I4*1", "site1 1.5 3\n", "ok", {"site1 ", "1.5", "3"}, "mixed targets"},
    {"C6*1,R8*1,I4*1", "'site 1',\n1.5,\n3\n", "ok", {"site 1", "1.5", "3"}, "mixed targets over lines"},
};

TEST(FreeForm, Table) {
    for (const FreeCase& c : kFree) {
        std::istringstream is(c.input);
        recio::TextIn in(is);
        Storage st(c.targets);
        auto status = recio::read_free(in, st.targets);
        EXPECT_STREQ(name(status), c.status) << c.what;
        // Cases with no listed values check only the status. Cases that list any must list one per
        // target, as the ASSERT below requires.
        if (c.values.empty()) continue;
        ASSERT_EQ(c.values.size(), st.targets.size()) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(st.readable(i), c.values[i]) << c.what << " item " << i + 1;
    }
}

// The first read takes 1 and 2 and does not keep the 3 for later. The second starts on the next
// line and takes 4 and 5. The third passes the blank line to find 6. A fourth read finds no line
// and gives end.
TEST(FreeForm, NextRecordStartsOnANewLine) {
    std::istringstream is("1 2 3\n4 5\n\n6\n");
    recio::TextIn in(is);
    Storage a("R8*2"), b("R8*2"), c("R8*1");
    ASSERT_EQ(recio::read_free(in, a.targets), recio::ReadStatus::ok);
    ASSERT_EQ(recio::read_free(in, b.targets), recio::ReadStatus::ok);
    EXPECT_EQ(b.readable(0), "4");  // the 3 on the first line was passed over
    EXPECT_EQ(b.readable(1), "5");
    ASSERT_EQ(recio::read_free(in, c.targets), recio::ReadStatus::ok);
    EXPECT_EQ(c.readable(0), "6");
    EXPECT_EQ(recio::read_free(in, c.targets), recio::ReadStatus::end);
}

// With no targets, a read still uses up one line without looking at its text. Here it passes "skip
// me", so the next read finds 7. At the end of input the same empty read gives end.
TEST(FreeForm, NoTargetsReadsOneLine) {
    std::istringstream is("skip me\n7\n");
    recio::TextIn in(is);
    Storage none(""), one("R8*1");
    EXPECT_EQ(recio::read_free(in, none.targets), recio::ReadStatus::ok);
    EXPECT_EQ(recio::read_free(in, one.targets), recio::ReadStatus::ok);
    EXPECT_EQ(one.readable(0), "7");
    EXPECT_EQ(recio::read_free(in, none.targets), recio::ReadStatus::end);
}

// A case for read_free_line. It parses one line given as text, with no stream, so nothing comes
// from a following line.
struct LineCase {
    const char* targets;
    const char* line;
    const char* status;
    std::vector<std::string> values;
    const char* what;
};

// Unlike read_free, a short line is not continued. "3" for two targets gives ok and leaves the
// second at its default, where a read_free of ",2," on its only line gives end. With "2*8" for
// three integers, two get 8 and the third keeps -999.
const std::vector<LineCase> kLine = {
    {"I4*1,R4*1", "3 -9999", "ok", {"3", "-9999"}, "units code and missing value"},
    {"I4*1,R4*1", "3", "ok", {"3", "-999"}, "missing targets keep their defaults"},
    {"I4*1,R4*1", "", "ok", {"-999", "-999"}, "blank line keeps every default"},
    {"R8*4", "1,,3", "ok", {"1", "-999", "3", "-999"}, "null value and a short line"},
    {"R8*2", "1 2 3", "ok", {"1", "2"}, "extra values ignored"},
    {"R8*3", "1 x 3", "error", {"1", "-999", "-999"}, "bad value: the targets after it untouched"},
    {"R8*3", "1 / 3", "ok", {"1", "-999", "-999"}, "slash"},
    {"I4*3", "2*8", "ok", {"8", "8", "-999"}, "repeat count"},
};

// Values are checked even for the error case. This shows that targets after a bad value are left
// as they were.
TEST(FreeForm, ReadFreeLine) {
    for (const LineCase& c : kLine) {
        Storage st(c.targets);
        EXPECT_STREQ(name(recio::read_free_line(c.line, st.targets)), c.status) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(st.readable(i), c.values[i]) << c.what << " item " << i + 1;
    }
}

TEST(FreeForm, Helpers) {
    // trim removes blanks at both ends and gives an empty string for all blanks. trim_right
    // removes only those at the end.
    EXPECT_EQ(recio::trim("  a b  "), "a b");
    EXPECT_EQ(recio::trim("    "), "");
    EXPECT_EQ(recio::trim_right("  a b  "), "  a b");
    // fixed_field pads with blanks, or cuts, to exactly the given width.
    EXPECT_EQ(recio::fixed_field("abc", 5), "abc  ");
    EXPECT_EQ(recio::fixed_field("abcdefg", 5), "abcde");
    std::string out;
    const recio::Item items[] = {recio::Item(3), recio::Item(0.1), recio::Item("ab"), recio::Item(-2.5)};
    // write_free appends to out rather than replacing it. Each item is written after one blank,
    // and a '\n' ends the record.
    recio::write_free(out, items);
    EXPECT_EQ(out, " 3 0.1 ab -2.5\n");
    // A single precision value is written with the digits of its own precision, not those
    // of its widened double (0.1f is 0.100000001490116...).
    out.clear();
    // 12.345678f comes out with its own 8 digits, and -999.0f comes out as "-999", with no point
    // or trailing zeros.
    const recio::Item singles[] = {recio::Item(0.1f), recio::Item(-999.0f), recio::Item(12.345678f)};
    recio::write_free(out, singles);
    EXPECT_EQ(out, " 0.1 -999 12.345678\n");
}

}  // namespace
