// The bounds of a format's numbers, fields wider than any fixed buffer would hold, the
// scale factor of E, D and G editing, and a value that does not fit its field with
// Overflow::error. Expected texts are worked by hand (the wide fields' digits are those
// of short binary fractions, exact in decimal).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "recio/textin.hpp"
#include "test_util.hpp"

namespace {

using recio::Format;

// A format of depth - 1 nested groups around I2.
std::string nested(int depth) { return std::string(static_cast<size_t>(depth), '(') + "I2" + std::string(static_cast<size_t>(depth), ')'); }

// Numbers beyond what their descriptor can mean are refused when the format is parsed;
// the largest that can are taken.
TEST(FormatBounds, NumbersBeyondTheirMeaningAreRefused) {
    for (const std::string& bad : std::vector<std::string>{"(E12.3E1000)", "(E12.3E5)", "(G12.3E5)", "(-5000P,E12.5)", "(1002P,F8.2)", "(-1002P,F8.2)", "(I1001)",
          "(I5.1001)", "(F1001.2)", "(F8.1001)", "(E1001.3)", "(A1001)", "(10000001I5)", "(10000001(I5))",
          "(50000001X,I2)", "(T50000001,I2)", "(TL50000001,I2)", "(50000001/)", "(1000(1000(51X)))",
          "(1000(1000(1000(1000(1000())))))", "(" + nested(33) + ")", "(I2147483648)"}) {
        EXPECT_THROW(Format f(bad), recio::FormatError) << bad;
    }
    for (const std::string& good : std::vector<std::string>{"(E12.3E4)", "(1001P,F8.2)", "(-1001P,F8.2)", "(I1000)", "(F1000.999)", "(A1000)", "(100001I5)",
          "(100001(I5))", "(100001X,I2)", "(T100001,I2)", "(TL100001,I2)", "(100001/)", "(100(1000(110X)))",
          "(100(1000(80X)))", nested(33)}) {
        EXPECT_NO_THROW(Format f(good)) << good;
    }
}

// A format is bounded by what one pass through its list can write, 50,000,000
// characters, not by any one count: a row of a million values parses and writes, while a
// product of nested repeats that would write more is refused, however small each count.
// A group's repetition adds no character of its own; a literal adds its characters and
// each record of r/ one.
TEST(FormatBounds, WholeListIsBoundedNotOneCount) {
    for (const int n : {100001, 1000000}) {
        SCOPED_TRACE(n);
        const Format f("(" + std::to_string(n) + "F9.3)");
        std::vector<recio::Item> row;
        std::string expect;
        char field[16];
        for (int k = 0; k < n; ++k) {
            const float v = static_cast<float>(k % 4000 - 2000) * 0.25f;  // quarters: exact in F9.3
            row.emplace_back(v);
            std::snprintf(field, sizeof field, "%9.3f", static_cast<double>(v));
            expect += field;
        }
        EXPECT_EQ(f.write(row), expect + "\n");
    }
    // Exactly at the bound (10,000,000 fields of 5 characters, and the same record in
    // other words), and one character beyond it.
    for (const char* at : {"(10000000I5)", "(10000000(I5))", "(T49999990,F10.3)", "(T49999990,(F10.3))",
                           "(5000(1000F10.3))", "(12500000('AB',I2))", "(25000000(/,I1))", "(50000000/)"}) {
        EXPECT_NO_THROW(Format f(at)) << at;
        EXPECT_EQ(Format(at).pass().characters, 50000000u) << at;
    }
    for (const char* beyond : {"(10000001I5)", "(T49999991,(F10.3))", "(T49999990,(F10.3),1X)", "(5001(1000F10.3))",
                               "(12500000('ABC',I2))", "(25000001(/,I1))"}) {
        EXPECT_THROW(Format f(beyond), recio::FormatError) << beyond;
    }
    // Counts each small, whose product writes 10^8 characters or more.
    for (const char* bad : {"(1000(1000(100F9.3)))", "(100(100(100(100(1X)))))", "(100(100(100(100/))))",
                            "(100(1000('AB',1000I3)))", "(1000(T100000,F5.1))"}) {
        EXPECT_THROW(Format f(bad), recio::FormatError) << bad;
    }
}

// The descriptors other than data descriptors that the groups without values perform in
// one pass are bounded too, 2,000,000 (each literal, position, setting and group end in
// them, times their repeat counts and those of the groups around them): a group without
// values that holds a T counts three passes, however many it asks for. The descriptors
// between values are not counted: rows of millions of values with a blank, a comma or a
// colon between them parse.
TEST(FormatBounds, DescriptorsOfGroupsWithoutValuesAreBounded) {
    for (const char* good : {"(2000000(1X,F9.3))", "(500001(1X,F9.3))", "(250001(1X,F9.3,:,','))", "(1000000E12.4)",
                             "(4000000(F8.3,','))", "(1000000('A'))", "(1000000(SP),F5.1)", "(50000000/)",
                             "(T25000000,I1,6000000(T1,'A'))", "(5000000(T1,'AB',TL1),I2)", "(4(100000(1X),F5.1))",
                             "(3(F5.1,333333(SP)))"}) {
        EXPECT_NO_THROW(Format f(good)) << good;
    }
    for (const char* bad : {"(1000001('A'))", "(1000001(SP),F5.1)", "(1000000(TL1,'A'),I1)", "(1000(1000(1X)))",
                            "(2(1000000(SP)),I2)", "(3(T1,1000000('A')))", "(3(F5.1,333334(SP)))", "(3(F5.1,1000000(SP)))",
                            "(1000(1000(1000(1000(1000())))))",
                            // A group of 0/ ends no record: it is a group without values.
                            "(10010000(000000/),I5)", "(2(1000000(0/)),I5)",
                            // Groups with a T, each repeated three times, nested: 3^14 passes.
                            "(I1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,3(T1,'A')))))))))))))))"}) {
        EXPECT_THROW(Format f(bad), recio::FormatError) << bad;
    }
}

// What one pass writes and performs, as the bounds count it (worked by hand).
TEST(FormatBounds, WhatOnePassWritesAndPerforms) {
    struct Case {
        const char* format;
        std::uint64_t characters, controls;
    } cases[] = {
        {"(500001(1X,F9.3))", 5000010, 0},
        {"('abc',2X,TL1,SP,:,1P,BZ,F4.1)", 9, 0},  // descriptors between values: not counted
        {"(1000000('A'))", 1000000, 2000000},        // the literal and the group's end, each pass
        {"(3(F5.1,1000(SP)))", 15, 6000},
        {"(2(T1,'AB',TL1),I2)", 8, 8},              // a group with a T: its passes, at most 3
        {"(5(3(T1)),4/)", 19, 21},                  // (1 + 1) x 3, then (6 + 1) x 3
        {"(I0,A,F0.2,2X,'',T3)", 8, 0},             // a field of the value's own width: 1
    };
    for (const Case& c : cases) {
        const recio::FormatPass p = Format(c.format).pass();
        EXPECT_EQ(p.characters, c.characters) << c.format;
        EXPECT_EQ(p.controls, c.controls) << c.format;
    }
}

// A field that T or TL moves back into the record is written over what it replaces and
// keeps what lies beyond it (the first three records as gfortran writes them); each such
// field costs its own length, so that two million of them at the head of a record of five
// million characters take no longer than writing the record.
TEST(FormatBounds, FieldsMovedBackByTabs) {
    EXPECT_EQ(Format("(A6,T2,A2,TL1,A3)")("abcdef", "XY", "123"), "aX123f\n");
    EXPECT_EQ(Format("(A3,T2,A4)")("abc", "WXYZ"), "aWXYZ\n");
    EXPECT_EQ(Format("(A8,T3,A1,T1,A2,T7,A4)")("abcdefgh", "Q", "RS", "wxyz"), "RSQdefwxyz\n");
    EXPECT_EQ(Format("(T5000000,I1,2000000(T1,'A'),I1)")(42, -7), "A*" + std::string(4999997, ' ') + "*\n");
}

// A group without values stops repeating once a pass ends in the state it began in;
// groups whose passes move on or lengthen the record repeat in full. Records worked by
// hand.
TEST(FormatBounds, GroupsWithoutValuesRepeatWhileTheyChangeTheRecord) {
    struct Case {
        const char* format;
        std::vector<recio::Item> items;
        const char* expect;
    } cases[] = {
        {"('abc',4(T2,'x'),I2)", {7}, "ax 7\n"},             // every pass the same
        {"(F4.1,3(TL1,'ab'))", {7.0}, " 7.aaab\n"},         // each pass one column on
        {"(4('ab',TL1),I2)", {7}, "aaaa 7\n"},              // each pass lengthens the record
        {"('a',3(T5,'z'),I2)", {7}, "a   z 7\n"},           // the first pass lengthens it
        {"(2(3(TL1),'q'),1X,I2)", {7}, "q  7\n"},           // nested, held at the record start
        {"(3(1X),'p',I2)", {7}, "   p 7\n"},                // moves only, each pass one column on
        {"(5(SP),I3,SS,I3)", {7, 7}, " +7  7\n"},           // settings only
        {"(1000000(0/),I2)", {7}, " 7\n"},                  // slashes that end no record
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format).write(c.items), c.expect) << c.format;
}

// Fields wider than the formatter's digits ever fitted in a fixed array are written whole.
TEST(FormatBounds, WideFieldsAreWrittenWhole) {
    const std::string zeros100(100, '0');
    struct Case {
        const char* format;
        double value;
        std::string expect;
    } cases[] = {
        {"(F200.100)", 0.5, std::string(98, ' ') + "0.5" + zeros100.substr(1)},
        {"(F200.100)", -2.25, std::string(97, ' ') + "-2.25" + zeros100.substr(2)},
        {"(F1000.998)", 1.0, "1." + std::string(998, '0')},
        // 900 significant digits, more than the old arrays of 840 held: 0.75 then zeros.
        {"(E920.900)", 0.75, std::string(14, ' ') + "0.75" + std::string(898, '0') + "E+00"},
        {"(2PE920.900)", 0.75, std::string(14, ' ') + "75." + std::string(899, '0') + "E-02"},
        {"(-500PE920.900)", 0.75, std::string(14, ' ') + "0." + std::string(500, '0') + "75" + std::string(398, '0') + "+500"},
        {"(E14.4E4)", 1.0e-300, "  0.1000E-0299"},
        {"(F300.0)", 0x1p+900, ""},  // filled below: the 272 digits of 2^900
    };
    // 2^900 by long multiplication, independent of the formatter.
    std::string p2 = "1";
    for (int k = 0; k < 900; ++k) {
        int carry = 0;
        for (auto it = p2.rbegin(); it != p2.rend(); ++it) {
            const int d = (*it - '0') * 2 + carry;
            *it = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        if (carry) p2.insert(p2.begin(), static_cast<char>('0' + carry));
    }
    cases[7].expect = std::string(300 - p2.size() - 1, ' ') + p2 + ".";
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.format)(c.value), c.expect + "\n") << c.format;
        EXPECT_EQ(Format(c.format, Format::Overflow::error)(c.value), c.expect + "\n") << c.format;
    }
    EXPECT_EQ(Format("(I255)")(42), std::string(253, ' ') + "42\n");
    EXPECT_EQ(Format("(I300.290)")(-42), std::string(9, ' ') + "-" + std::string(288, '0') + "42\n");
}

// Wide fields are read whole: digits beyond any fixed buffer (here leading zeros) count.
TEST(FormatBounds, WideFieldsAreRead) {
    const std::string real_field = std::string(600, '0') + "1.5";
    const std::string int_field = std::string(98, '0') + "42";
    std::istringstream is(real_field + int_field + "\n");
    recio::TextIn in(is);
    recio_test::Storage st("R8*1,I4*1");
    ASSERT_EQ(Format("(F603.1,I100)").read(in, st.targets), recio::ReadStatus::ok);
    EXPECT_EQ(st.readable(0), "1.5");
    EXPECT_EQ(st.value(1), "42");
}

// The scale factor k of E and D editing must lie in -d < k <= d + 1 when it is applied,
// and G editing may apply it to any value; F editing takes any k.
TEST(FormatBounds, ScaleFactorOfExponentialEditing) {
    struct Case {
        const char* format;
        const char* expect;  // nullptr: a FormatError
    } cases[] = {
        {"(-2P,E12.3)", "   0.002E+03\n"},  // 1.5: k = -2 leaves one digit of d = 3
        {"(4P,E12.3)", "   1500.E-03\n"},  // k = d + 1
        {"(-3P,E12.3)", nullptr},
        {"(5P,E12.3)", nullptr},
        {"(-5000P,E12.5)", nullptr},  // refused when parsed
        {"(5P,D12.3)", nullptr},
        {"(E12.0)", nullptr},  // k = 0 is not above -d = 0
        {"(1PE12.0)", "      2.E+00\n"},
        {"(5P,G12.3)", nullptr},  // 1.5 would be in the F range, but another value may not be
        {"(-5P,F12.3)", "       0.000\n"},
        {"(3P,F12.3)", "    1500.000\n"},
    };
    for (const Case& c : cases) {
        if (c.expect) {
            EXPECT_EQ(Format(c.format)(1.5), c.expect) << c.format;
        } else {
            EXPECT_THROW(Format(c.format)(1.5), recio::FormatError) << c.format;
        }
    }
}

std::string overflow_message(const Format& f, std::span<const recio::Item> items) {
    try {
        (void)f.write(items);
    } catch (const recio::FieldOverflow& e) {
        return e.what();
    }
    return "";
}

// With Overflow::error a number that does not fit its field throws FieldOverflow naming
// the value (in its own precision) and the format; by default it is asterisks. Text cut
// to its field, and asterisks that are text, are no overflow.
TEST(FormatOverflow, ValueThatDoesNotFitIsAnError) {
    struct Case {
        const char* format;
        std::vector<recio::Item> items;
        const char* stars;    // the conventional record
        const char* message;  // with Overflow::error ("": written as by default)
    } cases[] = {
        {"(F1.0)", {12.5}, "*\n", "VALUE 12.5 DOES NOT FIT OUTPUT FORMAT (F1.0)"},
        {" (5F2.0) ", {1.0f, 2.0f, 30.5f, 4.0f}, "1.2.**4.\n", "VALUE 30.5 DOES NOT FIT OUTPUT FORMAT (5F2.0)"},
        {"(F6.2)", {0.1f, -100.0f}, "  0.10\n******\n", "VALUE -100 DOES NOT FIT OUTPUT FORMAT (F6.2)"},
        {"(F8.3)", {1.0e30}, "********\n", "VALUE 1E+30 DOES NOT FIT OUTPUT FORMAT (F8.3)"},
        {"(E8.3)", {-0.5}, "********\n", "VALUE -0.5 DOES NOT FIT OUTPUT FORMAT (E8.3)"},
        {"(E10.3E1)", {1.0e-20}, "**********\n", "VALUE 1E-20 DOES NOT FIT OUTPUT FORMAT (E10.3E1)"},
        {"(G6.2)", {1.0e-200}, "******\n", "VALUE 1E-200 DOES NOT FIT OUTPUT FORMAT (G6.2)"},
        {"(I2)", {123}, "**\n", "VALUE 123 DOES NOT FIT OUTPUT FORMAT (I2)"},
        {"(F2.0)", {std::numeric_limits<double>::quiet_NaN()}, "**\n", "VALUE NAN DOES NOT FIT OUTPUT FORMAT (F2.0)"},
        {"(A2,F5.1)", {"a*c", 1.5}, "a*  1.5\n", ""},
        {"(A2,I3)", {"abc", 7}, "ab  7\n", ""},
        {"(F5.2,T1,F5.2)", {199.5, 1.25}, " 1.25\n", "VALUE 199.5 DOES NOT FIT OUTPUT FORMAT (F5.2,T1,F5.2)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.format).write(c.items), c.stars) << c.format;
        const Format strict(c.format, Format::Overflow::error);
        EXPECT_EQ(overflow_message(strict, c.items), c.message) << c.format;
        if (*c.message == '\0') {
            EXPECT_EQ(strict.write(c.items), c.stars) << c.format;
        }
    }
}

// With Fields::apart every value's field must be whole in its record and begin with a
// blank or after a blank, a comma or the record's start, on every record the items make,
// and the records hold nothing but the values' fields, blanks and commas: otherwise
// FieldsTouch names the value, its index and why. The records are those of the
// conventional formatter (worked by hand, checked with gfortran); `item` is the value
// refused, the first in the order of the items (a field written over when the later
// write is made, the rest when its record is complete).
TEST(FormatFieldsApart, EveryValueFieldWholeAndSeparated) {
    using Fault = recio::FieldsTouch::Fault;
    struct Case {
        const char* format;
        std::vector<recio::Item> items;
        const char* text;  // the conventional records
        long item;         // the value refused (-1: none)
        Fault fault;
    } cases[] = {
        {"(3F3.1)", {3.0f, 3.3f, 3.5f}, "3.03.33.5\n", 1, Fault::touches},
        {"(3F5.1)", {1.0, 22.5, -10.5}, "  1.0 22.5-10.5\n", 2, Fault::touches},
        {"(3F5.1)", {1.0, 22.5, 10.5}, "  1.0 22.5 10.5\n", -1, {}},
        {"(3(1X,F3.1))", {3.0, 3.3, 3.5}, " 3.0 3.3 3.5\n", -1, {}},
        {"(F3.1)", {3.0, 3.3}, "3.0\n3.3\n", -1, {}},                        // each value a record
        {"(F3.1,1X,F3.1)", {3.0, 3.3, 3.5, 3.8}, "3.0 3.3\n3.5 3.8\n", -1, {}},  // reversion starts a record
        {"(F3.1/F3.1)", {3.0, 3.3}, "3.0\n3.3\n", -1, {}},
        {"('x',F3.1)", {3.0}, "x3.0\n", 0, Fault::touches},
        {"(A3,F3.1)", {"ab", 3.0}, " ab3.0\n", 1, Fault::touches},
        {"(A2,F4.1)", {"ab", 3.0}, "ab 3.0\n", -1, {}},
        {"(2E10.3)", {-1.0, -1.0}, "-0.100E+01-0.100E+01\n", 1, Fault::touches},
        {"(2G10.3)", {1.0, 2.0}, "  1.00      2.00    \n", -1, {}},
        // A comma before a field separates it, as the free-form reader takes it.
        {"(3(F6.2,','))", {-13.13, -13.54, 1.0}, "-13.13,-13.54,  1.00,\n", -1, {}},
        {"(F5.1,', ,  ',F4.1)", {1.5, 2.5}, "  1.5, ,   2.5\n", -1, {}},
        // The second record of the items: a touch there is found as on the first.
        {"(2F5.1)", {1.5, 2.5, 1.5, -12.5}, "  1.5  2.5\n  1.5-12.5\n", 3, Fault::touches},
        // The first record of two: its touch is found though the write goes on.
        {"(2F5.1)", {1.5, -12.5, 1.5, 2.5}, "  1.5-12.5\n  1.5  2.5\n", 1, Fault::touches},
        // Written over by a later field or literal (T, TL), in part or whole.
        {"(F4.1,TL1,F3.1)", {1.5, 2.5}, " 1.2.5\n", 0, Fault::written_over},
        {"(F4.1,T1,F4.1)", {1.5, 2.5}, " 2.5\n", 0, Fault::written_over},
        {"(3(1X,F8.3,TL2))", {1.23, -5.67, 9.012}, "    1.23  -5.67   9.012\n", 0, Fault::written_over},
        {"(F8.3,T3,F8.3)", {1.23, 4.56}, "     4.560\n", 0, Fault::written_over},
        {"(F3.1,T1,'x')", {3.0}, "x.0\n", 0, Fault::written_over},
        {"(1X,F3.1,1X,F3.1,T6,'y')", {3.0, 4.0}, " 3.0 y.0\n", 1, Fault::written_over},
        // A literal written later right before a field, outside it.
        {"(2X,F3.1,T2,'x')", {1.5}, " x1.5\n", 0, Fault::touches},
        // Moved back over blanks and literals only, leaving the values whole and the
        // literals' text replaced.
        {"(F4.1,'ab',TL2,' ,',F3.1)", {1.5, 2.5}, " 1.5 ,2.5\n", -1, {}},
        {"(T6,F3.1,T1,F4.1)", {2.5, 1.5}, " 1.5 2.5\n", -1, {}},
        {"(T5,'ABC',T1,F8.3)", {1.5}, "   1.500\n", -1, {}},
        // Text other than blanks and commas outside the values' fields: after a value (right
        // after it or past a blank), before the first one, on a record of its own, and a
        // tab, which is no separator here.
        {"(4(F5.1,'E1'))", {1.0, 2.0, 3.0, 4.0}, "  1.0E1  2.0E1  3.0E1  4.0E1\n", 0, Fault::text_after},
        {"(5(1X,F9.3),' end')", {1.0, 2.0, 3.0, 4.0, 5.0}, "     1.000     2.000     3.000     4.000     5.000 end\n", 4,
         Fault::text_after},
        {"(5('Q',1X,F9.3))", {1.0, 2.0, 3.0, 4.0, 5.0}, "Q     1.000Q     2.000Q     3.000Q     4.000Q     5.000\n", 0,
         Fault::text_before},
        {"(F4.1,',',F3.1,';',F3.1)", {1.5, 2.5, 3.5}, " 1.5,2.5;3.5\n", 1, Fault::text_after},
        {"(T6,F4.1,T1,F4.1,'x')", {2.5, 1.5}, " 1.5x 2.5\n", 1, Fault::text_after},  // fields written right to left
        {"('ROW',/,2(1X,F3.1))", {1.5, 2.5}, "ROW\n 1.5 2.5\n", 0, Fault::text_before},
        {"(2(1X,F3.1),/,'END')", {1.5, 2.5}, " 1.5 2.5\nEND\n", 1, Fault::text_after},
        {"(F4.1,'\t',F4.1)", {1.5, 2.5}, " 1.5\t 2.5\n", 0, Fault::text_after},
        {"(2(1X,F3.1),/)", {1.5, 2.5}, " 1.5 2.5\n\n", -1, {}},  // an empty record holds no text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Format(c.format).write(c.items), c.text);
        const Format apart(c.format, Format::Overflow::stars, Format::Fields::apart);
        long got = -1;
        std::string value;
        Fault fault{};
        try {
            EXPECT_EQ(apart.write(c.items), c.text);
        } catch (const recio::FieldsTouch& e) {
            got = static_cast<long>(e.item);
            value = e.what();
            fault = e.fault;
        }
        EXPECT_EQ(got, c.item);
        if (c.item >= 0) {
            EXPECT_EQ(fault, c.fault);
            const recio::Item& it = c.items[static_cast<size_t>(c.item)];
            char buf[32];
            const auto end = it.single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(it.d)).ptr
                                       : std::to_chars(buf, buf + sizeof buf, it.d).ptr;
            static const std::map<Fault, std::string> phrase = {
                {Fault::touches, "HAS NO BLANK OR COMMA BEFORE IT"},
                {Fault::written_over, "IS WRITTEN OVER"},
                {Fault::text_before, "HAS TEXT OTHER THAN BLANKS OR COMMAS BEFORE IT"},
                {Fault::text_after, "HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT"},
            };
            EXPECT_EQ(value, "VALUE " + std::string(buf, end) + " " + phrase.at(c.fault) + " IN OUTPUT FORMAT " + c.format);
        }
    }
}

}  // namespace
