// Reading with a user's format: hand-made cases beside the gfortran table
// (format_read_test.cpp), for what the table cannot show.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "recio/format.hpp"
#include "recio/textin.hpp"
#include "test_util.hpp"

namespace {

using recio_test::name;
using recio_test::Storage;

// One hand-made read case: the format text, a target list in the form Storage accepts (kind,
// length, "*" count, comma-separated), the input text, the expected status as the text that name()
// gives for it, the readable values of the first values.size() targets, and a label shown in
// failure messages. Cases with status "error" or "end" list no values, so for them only the status
// is checked.
struct Case {
    const char* format;
    const char* targets;
    std::string input;
    const char* status;
    std::vector<std::string> values;
    const char* what;
};

// Worked examples from the rows. For "(F6.2)" on "  12345", the 6-wide field is "  1234"; with no
// point it gets 2 implied decimals, giving 12.34, and the 5 is never read. For "(2PF8.3)" on "
// 1.5", a scale factor of 2 divides 1.5 by 10^2, giving 0.015. For "(BZ,F5.0)" on "1 5  ", the
// blanks count as zeros, giving 10500.
const std::vector<Case> kCases = {
    {"(3F8.2)", "R8*3", "    1.25   -2.50    3.75\n", "ok", {"1.25", "-2.5", "3.75"}, "fixed-width fields"},
    {"(3F4.0)", "R8*3", "1.002.003.00\n", "ok", {"1", "2", "3"}, "fields with no blank between them"},
    {"(F6.2)", "R8*1", "  12345\n", "ok", {"12.34"}, "no point: d implied decimals (field of 6)"},
    {"(F8.3)", "R8*1", "   -1 5 \n", "ok", {"-0.015"}, "blanks ignored, implied decimals"},
    {"(2F8.3)", "R8*2", "\n", "ok", {"0", "0"}, "all-blank fields read 0"},
    {"(F8.3,F8.3)", "R8*2", "   1.5\n", "ok", {"1.5", "0"}, "short record padded with blanks"},
    {"(2PF8.3)", "R8*1", "  1.5   \n", "ok", {"0.015"}, "kP divides a value without exponent"},
    {"(2PF8.3)", "R8*1", "  1.5E1 \n", "ok", {"15"}, "kP has no effect with an exponent"},
    {"(-1PF8.3)", "R8*1", "   1.5  \n", "ok", {"15"}, "negative kP"},
    {"(A5)", "C8*1", "abcdefgh\n", "ok", {"abcde   "}, "Aw shorter than the target"},
    {"(A10)", "C4*1", "abcdefghij\n", "ok", {"ghij"}, "Aw longer than the target: rightmost characters"},
    {"(A)", "C4*1", "abcdefghij\n", "ok", {"abcd"}, "A takes the target's length"},
    {"(A12)", "C4*1", "ab\n", "ok", {"    "}, "Aw beyond a short record"},
    {"(I5,A8,F8.2)", "I4*1,C8*1,R8*1", "   17station    1.25\n", "ok", {"17", "station ", "1.25"}, "mixed"},
    {"(F8.2)", "R8*1", "    abc \n", "error", {}, "a field that is not a number"},
    {"(I5)", "I4*1", "  1.5\n", "error", {}, "an integer field with a point"},
    {"(I5)", "R8*1", "   12\n", "error", {}, "I for a real target"},
    {"(F5.1)", "I4*1", "   12\n", "error", {}, "F for an integer target"},
    {"(A5)", "R8*1", "   12\n", "error", {}, "A for a real target"},
    {"(F5.1/F5.1)", "R8*2", "  1.5\n  2.5\n", "ok", {"1.5", "2.5"}, "slash reads the next line"},
    {"(F5.1/F5.1)", "R8*2", "  1.5\n", "end", {}, "end of input mid-record"},
    {"(F5.1)", "R8*1", "", "end", {}, "end of input before the record"},
    {"(2F5.1)", "R8*4", "  1.0  2.0\n  3.0  4.0\n", "ok", {"1", "2", "3", "4"}, "reversion reads further lines"},
    {"(I2,(2F5.1))", "I4*1,R8*4", " 3  1.0  2.0\n  3.0  4.0\n", "ok", {"3", "1", "2", "3", "4"},
     "reversion to the last top-level group"},
    {"(2F5.1)", "R8*3", "  1.0  2.0\n", "end", {}, "reversion at the end of input"},
    {"(BZ,F5.0)", "R8*1", "1 5  \n", "ok", {"10500"}, "BZ: embedded and trailing blanks are zeros"},
    {"(BZ,F5.0,BN,F5.0)", "R8*2", "1 5  1 5  \n", "ok", {"10500", "15"}, "BN restores blanks as nothing"},
    {"(T6,F5.1,T1,F5.1)", "R8*2", "  1.5  7.5\n", "ok", {"7.5", "1.5"}, "tabs"},
    {"(3F10.0)", "R8*3", "1.5,2.5,3.5\n", "ok", {"1.5", "2.5", "3.5"}, "a comma ends a numeric field"},
    {"(F5.1,:,F5.1)", "R8*1", "  1.5\n", "ok", {"1.5"}, "colon"},
    {"(F5.1,:,F5.1)", "R8*2", "  1.5  2.5\n", "ok", {"1.5", "2.5"}, "colon with values left"},
    {"(F5.1,2/,F5.1)", "R8*2", "  1.5\n\n  2.5\n", "ok", {"1.5", "2.5"}, "repeated slash passes a line"},
    {"(I2,2(F4.1,1X))", "I4*1,R8*5", " 7 1.0  2.0 \n 3.0  4.0 \n 5.0\n", "ok", {"7", "1", "2", "3", "4", "5"},
     "reversion to a repeated group: its full count again on each line"},
    {"(SP,I3,SS,I3)", "I4*2", " 12 -3\n", "ok", {"12", "-3"}, "sign control has no effect on reading"},
    {"('x',I3)", "I4*1", "x 12\n", "error", {}, "a quoted string cannot be read"},
};

// Each case builds a new stream, TextIn, Storage and Format, so no position or state carries from
// one case to the next. Values are compared even when the status differs, and the format and label
// mark every failure.
TEST(FormatRead, Cases) {
    for (const Case& c : kCases) {
        std::istringstream is(c.input);
        recio::TextIn in(is);
        Storage st(c.targets);
        recio::Format f(c.format);
        // The status is compared as a C string through name(), so a table row can state it as
        // "ok", "error" or "end".
        EXPECT_STREQ(name(f.read(in, st.targets)), c.status) << c.format << ": " << c.what;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(st.readable(i), c.values[i]) << c.format << ": " << c.what;
    }
}

// A numeric field the record does not hold whole: read as if padded with blanks by
// default (a user's short record), a read error with ShortField::error (a file written
// with full fields and cut). A comma still ends a field early.
TEST(FormatRead, FieldCutShort) {
    using SF = recio::Format::ShortField;
    // Each row is read twice from the same text, once per ShortField mode. "(2F8.3)" needs 16
    // characters per record. The first row gives exactly 16, so both modes pass. In the second row
    // the record stops 2 characters into the last field.
    struct Cut {
        const char* input;
        const char* padded;  // status with blanks for the missing characters
        const char* strict;  // status with ShortField::error
    } cases[] = {
        {"   1.500   2.500\n", "ok", "ok"},
        {"   1.500   2.5\n", "ok", "error"},  // cut inside the second field
        {"   1.500\n", "ok", "error"},        // the record ends before the second field
        {"   1.500   2.5", "ok", "error"},    // the file ends inside it
        {"1.5,2.5\n", "ok", "error"},    // a comma ends the first; the second is short
    };
    for (const Cut& c : cases) {
        // A new stream is made for each mode because the first read has already used up the input.
        for (const SF sf : {SF::blank, SF::error}) {
            std::istringstream is(c.input);
            recio::TextIn in(is);
            Storage st("R8*2");
            // The ShortField argument is passed on each read rather than fixed when the Format is
            // built. So one parsed format serves both modes.
            EXPECT_STREQ(name(recio::Format("(2F8.3)").read(in, st.targets, sf)), sf == SF::blank ? c.padded : c.strict)
                << c.input;
        }
    }
}

// Three targets with "(2F5.1)": the first record supplies two values. Reversion then takes the
// third from the second record, and records() reports the 2 lines read. The second read does not
// pick up a leftover field. It begins on the third line, so b gets 4.
TEST(FormatRead, RecordsConsumed) {
    std::istringstream is("  1.0  2.0\n  3.0\n  4.0  5.0\n");
    recio::TextIn in(is);
    recio::Format f("(2F5.1)");
    Storage a("R8*3"), b("R8*1");
    ASSERT_EQ(f.read(in, a.targets), recio::ReadStatus::ok);
    EXPECT_EQ(in.records(), 2);
    ASSERT_EQ(f.read(in, b.targets), recio::ReadStatus::ok);
    EXPECT_EQ(b.readable(0), "4");  // a read starts on a new record
}

// After I5 fills the first target, reversion reaches "(1X)", which has no data descriptor. The
// second target could then never be filled. The read must throw FormatError. Because blank lines
// follow, the input does not run out first.
TEST(FormatRead, RevertingWithoutDataDescriptorsFails) {
    std::istringstream is("    1\n\n\n");
    recio::TextIn in(is);
    recio::Format f("(I5,(1X))");
    Storage st("I4*2");
    EXPECT_THROW(f.read(in, st.targets), recio::FormatError);
}

// Each bad text must make the constructor throw. The list covers: no parentheses, an open group,
// an unknown letter, F or E with no decimals, a zero repeat count, text after the closing
// parenthesis, an open quote, a zero exponent width, a negative X, P with no number, and nested
// counts such as 1000000×1000000 = 10^12 blanks with no field between.
TEST(FormatParse, Errors) {
    for (const char* bad : {"I5", "(I5", "(Q5)", "(F5)", "(E10)", "(0I5)", "(I5)x", "('abc)", "(E10.3E0)",
                            "(-2X)", "(P)", "(5P)x",
                            // Nested repeats that would write or skip without end: blanks,
                            // text, records, and positioning alone between two fields.
                            "(1000000(1000000X),I5)", "(1000000(1000000('AB')),I5)", "(1000000(1000000/),I5)",
                            "(1000000(1000000(1000000(BN))),I5)", "(2000(2000(3000TR)),I5)"}) {
        // The Format is built only so its constructor runs. Parsing happens there, so nothing else
        // is done with f.
        EXPECT_THROW(recio::Format f(bad), recio::FormatError) << bad;
    }
    // The good list shows that blanks inside the format and lower-case letters are accepted, as
    // are large counts whose product stays modest, for example 10×10×55000 = 5.5 million F fields.
    for (const char* good : {"(I5)", " ( 1X , I 5 ) ", "(i5,f8.2,e12.4,g15.7,a,a8,2x,/)", "(2(I3,1X),:,'end')",
                             "(1P,E12.4)", "(-1PF8.2)", "(T5,TL2,TR3,I2)", "(SP,I3,SS,I3,S,I3)", "(BN,BZ,I3)",
                             // Long records, and many values, still parse.
                             "(100000X,I5)", "(10(10(55000F9.3)))", "(100(T100000,99990X,'AB',/))"}) {
        EXPECT_NO_THROW(recio::Format f(good)) << good;
    }
}

// The call operator writes its arguments as items. It must throw when a descriptor meets an item
// of the wrong kind. It must also throw when the format holds no data descriptor, or when
// reversion reaches a group that holds none.
TEST(FormatWrite, ItemKindMismatchThrows) {
    EXPECT_THROW(recio::Format("(I5)")(1.5), recio::FormatError);
    EXPECT_THROW(recio::Format("(F5.1)")(1), recio::FormatError);
    EXPECT_THROW(recio::Format("(A5)")(1), recio::FormatError);
    EXPECT_THROW(recio::Format("('x')")(1), recio::FormatError);  // no data descriptor
    EXPECT_THROW(recio::Format("(I3,(1X))")(1, 2), recio::FormatError);
}

TEST(FormatWrite, DeepNesting) {
    // Ten levels of groups: more than are held in place.
    const recio::Format f("(1X,2(2(2(2(2(2(2(2(2(2(I2,'.')))))))))),'|')");
    std::vector<recio::Item> items;
    // Each item is an int from 0 to 9, so its I2 field is a blank and one digit.
    for (int k = 0; k < 1030; ++k) items.emplace_back(k % 10);
    std::string expect = " ";
    // Appends the expected text of one item: I2 right-justifies the single digit in 2 columns, and
    // then the literal '.' follows.
    auto field = [&](int k) {
        expect += ' ';
        expect += static_cast<char>('0' + k % 10);
        expect += '.';
    };
    for (int k = 0; k < 1024; ++k) field(k);
    expect += "|\n";  // reversion to the outer group: no 1X in the next record
    // The second record stops after its sixth field. Output ends at the next data descriptor that
    // has no item, so no '.' or '|' is expected after "5.", only the record end.
    for (int k = 1024; k < 1030; ++k) field(k);
    expect += "\n";
    // write returns the whole output, with every record ending in '\n'.
    EXPECT_EQ(f.write(items), expect);
    std::istringstream is(expect);
    recio::TextIn in(is);
    // The read-back format keeps the same nesting but puts 1X where '.' and '|' were. The I2
    // fields then line up with the written text, and the last record is read by reverting to the
    // same group.
    const recio::Format g("(1X,2(2(2(2(2(2(2(2(2(2(I2,1X)))))))))),1X)");
    Storage st("I4*1030");
    ASSERT_EQ(g.read(in, st.targets), recio::ReadStatus::ok);
    // value gives the decimal text of each integer target. ASSERT stops at the first wrong item,
    // so one fault does not give a thousand messages.
    for (int k = 0; k < 1030; ++k) ASSERT_EQ(st.value(static_cast<size_t>(k)), std::to_string(k % 10)) << k;
}

TEST(FormatWrite, Helpers) {
    // format_real takes the descriptor letter, the value, the width and the number of decimals.
    // Here E12.4 of 1.0 is the 10-character "0.1000E+01", right-justified with 2 leading blanks.
    EXPECT_EQ(recio::format_real('E', 1.0, 12, 4), "  0.1000E+01");
    EXPECT_EQ(recio::format_real('F', -0.5, 5, 2), "-0.50");
    EXPECT_EQ(recio::format_real('G', 1.0e10, 11, 4), " 0.1000E+11");
    EXPECT_EQ(recio::format_real('D', 1.0, 12, 4), "  0.1000D+01");
    // The third argument is the minimum digit count, so -7 becomes "-007" and is padded to width
    // 5.
    EXPECT_EQ(recio::format_int(-7, 5, 3), " -007");
    EXPECT_EQ(recio::Format("(I5)")(), "\n");  // an empty list writes an empty record
    // With no items, the literal before the first data descriptor is still written, and the record
    // ends there.
    EXPECT_EQ(recio::Format("(' N =',I3)")(), " N =\n");
}

}  // namespace
