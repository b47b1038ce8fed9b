// The data format answer, shared by the file-name dialogues of the fitting and knot
// programs and by the validation dialogue: a format that could read no data record is
// refused at its prompt, after its echo, as an answer that cannot be read; nothing is
// asked again.
#include <gtest/gtest.h>

#include <string>

#include "dialogue_harness.hpp"
#include "engine/file_dialogue.hpp"
#include "recio/dialogue.hpp"

namespace {

using dialogue_test::drive;
using dialogue_test::last_line;

struct Case {
    const char* format;  // as typed
    engine::DataLayout layout;
    bool refused;
};

// Records of two head variables and one surface (three numbers), or with a label of four.
constexpr engine::DataLayout kPlain{0, 2, 0, 1, 0};
constexpr engine::DataLayout kLabel{4, 2, 0, 1, 0};
// A label, one head variable, two surface variables of two surfaces, two surfaces and one
// relative variance: the label and 1 + 4 + 2 + 1 = 8 numbers.
constexpr engine::DataLayout kSurface{4, 1, 2, 2, 1};

TEST(DataFormat, RefusedAtThePromptWhenNoRecordCanBeRead) {
    const Case cases[] = {
        // Formats that read the record.
        {"(3F10.3)", kPlain, false},
        {"  (3f10.3)  ", kPlain, false},
        {"(2F10.3/F10.3)", kPlain, false},
        // Fewer numeric descriptors than numbers: the list reverts and reads on from the next
        // line, as a record may.
        {"(F10.3)", kPlain, false},
        {"(A4,3F8.2)", kLabel, false},
        {"(A,3F8.2)", kLabel, false},
        {"(1X,A4,T10,2X,3G12.4)", kLabel, false},
        {"(A4,3(1X,E12.4))", kLabel, false},
        {"(A4,F8.2/(F8.2))", kLabel, false},
        {"(A4,8F8.2)", kSurface, false},
        {"(A4,F6.1,2(2F6.1),3F6.1)", kSurface, false},
        {"(A4,F6.1/(4F6.1))", kSurface, false},
        // Formats that cannot: not parsed, no data edit descriptor, a numeric descriptor for
        // the label, a character or integer descriptor for a number, a literal to read.
        {"(A8,3F10.5,F8.3", kLabel, true},
        {"A4,3F8.2", kLabel, true},
        {"(3F10.3))", kPlain, true},
        {"(10X)", kPlain, true},
        {"(3F8.2)", kLabel, true},
        {"(A4,A8,2F8.2)", kLabel, true},
        {"(A4,3I8)", kLabel, true},
        {"(A4,'X',3F8.2)", kLabel, true},
        // Too few fields: the list reverts to its A descriptor for the numbers left.
        {"(A4,2F8.2)", kLabel, true},
        {"(A4,7F8.2)", kSurface, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string format = "unset";
        const auto r = drive(std::string(c.format) + "\nnext answer\n", [&](recio::TextIn& in, std::ostream& out) {
            recio::Dialogue dlg(in, out, recio::Routine{"GETFILA"});
            format = engine::ask_data_format(dlg, engine::FormatWording::fit_data, c.layout);
        });
        // The answer is echoed left-adjusted, and the next line is not read.
        std::string typed = c.format;
        typed.erase(0, typed.find_first_not_of(' '));
        typed.erase(typed.find_last_not_of(' ') + 1);
        EXPECT_EQ(last_line(r.out), " " + typed);
        EXPECT_EQ(r.rest, "next answer\n");
        if (c.refused) {
            EXPECT_EQ(r.fatal, "GETFILA - ERROR READING USER DIRECTIVE");
        } else {
            EXPECT_EQ(r.fatal, "");
            EXPECT_EQ(format, typed);
        }
    }
}

// A blank answer means free-form records and is never refused.
TEST(DataFormat, BlankMeansFreeForm) {
    std::string format = "unset";
    const auto r = drive("   \n", [&](recio::TextIn& in, std::ostream& out) {
        recio::Dialogue dlg(in, out, recio::Routine{"GETFILS"});
        format = engine::ask_data_format(dlg, engine::FormatWording::knot_data, kLabel);
    });
    EXPECT_EQ(r.fatal, "");
    EXPECT_EQ(format, "");
}

}  // namespace
