// The validation dialogue: whole transcripts, the format prompts, the label width rule
// and the failures, with real files for the existence tests.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dialogue_harness.hpp"
#include "engine/dialogue.hpp"
#include "recio/file.hpp"

namespace {

using dialogue_test::dashes;
using dialogue_test::drive;
using dialogue_test::last_line;
using dialogue_test::lines;

// A fresh folder holding one existing file, "valid.dat".
struct Folder {
    // Path of the folder that mkdtemp creates; every file a test adds goes inside it.
    std::string dir;
    Folder() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/getval_XXXXXX";
        dir = mkdtemp(tmpl);
        // valid.dat is the one existing input. The sub folder lets a test show that a directory is
        // refused as an input file.
        std::ofstream(dir + "/valid.dat") << "1 2 3\n";
        std::filesystem::create_directory(dir + "/sub");
    }
    // Removes the whole tree, including any files that individual tests added.
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

struct Result {
    dialogue_test::Run run;
    engine::ValidationDirectives vd;
};

// The defaults nhead 2, nsurfv 0 and nsurf 3 produce the prompt "2 INDEP VARS, 3 SURFACES". The 20
// passed to getval is the label width limit shown in the prompt "(0 TO 20)". The -7 and
// "untouched" sentinels show which fields getval writes: a blank name writes only file and maxpts.
Result run_getval(const std::string& directives, int nhead = 2, int nsurfv = 0, int nsurf = 3) {
    Result r;
    r.vd.width = -7;  // sentinels: left alone without a file
    r.vd.format = "untouched";
    r.vd.list_file = "untouched";
    r.vd.nrelvar = -7;
    r.vd.maxpts = -7;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
        engine::getval(in, out, 20, nhead, nsurfv, nsurf, r.vd);
    });
    return r;
}

const std::string kNamePrompt =
    lines({"", " VALIDATION DATA FILE NAME (BLANK IF NOT REQUIRED):", " " + dashes(49)});

TEST(Getval, WholeTranscript) {
    Folder f;
    const std::string list = f.path("valid.lst");
    // The input name is typed with blanks around it. The echo and vd.file both show it trimmed,
    // and the list file named here is only recorded.
    const auto r = run_getval("   " + f.path("valid.dat") + "   \n500\n5\n (A5,2F8.2,3F8.1)\n" + list + "\n");
    ASSERT_EQ(r.run.fatal, "");
    // The maximum is echoed right-aligned in nine characters, the label width in six, and the
    // format and names after one blank.
    EXPECT_EQ(r.run.out, kNamePrompt + lines({" " + f.path("valid.dat"),
                                              "",
                                              " MAXIMUM NUMBER OF VALIDATION DATA POINTS:",
                                              "      500",
                                              "",
                                              " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):",
                                              "     5",
                                              "",
                                              " DATA FORMAT (LABEL,  2 INDEP VARS,  3 SURFACES):",
                                              " (A5,2F8.2,3F8.1)",
                                              "",
                                              " OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):",
                                              " " + list}));
    EXPECT_EQ(r.vd.file, f.path("valid.dat"));
    EXPECT_EQ(r.vd.maxpts, 500);
    EXPECT_EQ(r.vd.width, 5);
    EXPECT_EQ(r.vd.format, "(A5,2F8.2,3F8.1)");
    // nrelvar comes back 0 from its -7 sentinel, though no answer supplies it.
    EXPECT_EQ(r.vd.nrelvar, 0);
    EXPECT_EQ(r.vd.list_file, list);
    EXPECT_EQ(r.run.rest, "");
}

// A blank name stops getval before the next prompt. The unread line stays in rest, and the fields
// after maxpts keep their sentinels.
TEST(Getval, BlankNameEndsTheDialogueAtOnce) {
    const auto r = run_getval("   \nnot read\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kNamePrompt + lines({" "}));
    EXPECT_EQ(r.vd.file, "");
    EXPECT_EQ(r.vd.maxpts, 0);
    EXPECT_EQ(r.vd.width, -7);
    EXPECT_EQ(r.vd.format, "untouched");
    EXPECT_EQ(r.vd.list_file, "untouched");
    EXPECT_EQ(r.vd.nrelvar, -7);
    EXPECT_EQ(r.run.rest, "not read\n");
}

// The format prompt gains "LABEL," when the width used is above 0. It splits the count into head
// and surface variables only when nsurfv is above 0. Counts print right-aligned in two characters,
// so 2 shows as " 2".
TEST(Getval, FormatPromptsAndLabelWidth) {
    Folder f;
    struct Case {
        int nhead, nsurfv, nsurf;
        const char* width;  // as typed
        int used;
        const char* prompt;
    };
    const Case cases[] = {
        {2, 0, 3, "0", 0, " DATA FORMAT ( 2 INDEP VARS,  3 SURFACES):"},
        {2, 1, 3, "0", 0, " DATA FORMAT ( 2 HEAD INDEP VARS,  1 SURFACE INDEP VARS,  3 SURFACES):"},
        {2, 0, 3, "4", 4, " DATA FORMAT (LABEL,  2 INDEP VARS,  3 SURFACES):"},
        {12, 2, 11, "20", 20, " DATA FORMAT (LABEL, 12 HEAD INDEP VARS,  2 SURFACE INDEP VARS, 11 SURFACES):"},
        {2, 0, 3, "25", 20, " DATA FORMAT (LABEL,  2 INDEP VARS,  3 SURFACES):"},
        {2, 0, 3, "-3", 0, " DATA FORMAT ( 2 INDEP VARS,  3 SURFACES):"},
        {0, 0, 1, "\n\n 1 , 9", 1, " DATA FORMAT (LABEL,  0 INDEP VARS,  1 SURFACES):"},
    };
    for (const Case& c : cases) {
        // After the width, a blank format and a blank list name are both accepted and stored as
        // empty strings.
        const auto r = run_getval(f.path("valid.dat") + "\n10\n" + c.width + "\n\n\n", c.nhead, c.nsurfv, c.nsurf);
        ASSERT_EQ(r.run.fatal, "") << c.width;
        // For the case with leading blank lines, the value that was read and echoed is "1".
        const std::string typed = c.width[0] == '\n' ? "1" : c.width;
        // The echo shows the width as typed.
        const std::string echo = std::string(5 - typed.size(), ' ') + typed;
        // The match spans the width echo, the blank line, the prompt and the blank echo of the
        // empty format, so the prompt must follow the echo directly.
        EXPECT_NE(r.run.out.find("\n " + echo + "\n\n" + c.prompt + "\n \n"), std::string::npos) << r.run.out;
        EXPECT_EQ(r.vd.width, c.used);
        EXPECT_EQ(r.vd.format, "");
        EXPECT_EQ(r.vd.list_file, "");
    }
}

// Each case gives the last printed line, which shows where the dialogue stopped. A question whose
// answer is missing or unreadable ends on its prompt; a refused answer ends on its echo.
TEST(Getval, Failures) {
    Folder f;
    // An existing file under a list name must be refused, just as valid.dat is when it is named as
    // the list file.
    std::ofstream(f.path("exists.lst")) << "x\n";
    const std::string in = f.path("valid.dat");
    struct Case {
        const char* what;
        std::string answers;
        std::string message;
        std::string last;  // the last printed line
    };
    const Case cases[] = {
        {"no name", "", "GETVAL - PREMATURE END OF INPUT COMMAND FILE", " " + dashes(49)},
        {"missing input", f.path("none.dat") + "\n", "GETVAL - INPUT VALIDATION FILE DOES NOT EXIST: " + f.path("none.dat"),
         " " + f.path("none.dat")},
        {"a folder as input", f.path("sub") + "\n", "GETVAL - INPUT VALIDATION FILE DOES NOT EXIST: " + f.path("sub"),
         " " + f.path("sub")},
        {"no maximum", in + "\n", "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
         " MAXIMUM NUMBER OF VALIDATION DATA POINTS:"},
        {"maximum after blank lines only", in + "\n\n  \n", "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
         " MAXIMUM NUMBER OF VALIDATION DATA POINTS:"},
        {"unreadable maximum", in + "\nmany\n", "GETVAL - ERROR READING USER DIRECTIVE",
         " MAXIMUM NUMBER OF VALIDATION DATA POINTS:"},
        {"maximum 0", in + "\n0\n", "GETVAL - TOO FEW VALIDATION POINTS", "        0"},
        {"negative maximum", in + "\n-5\n", "GETVAL - TOO FEW VALIDATION POINTS", "       -5"},
        {"no width", in + "\n10\n", "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
         " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):"},
        {"unreadable width", in + "\n10\n2.5\n", "GETVAL - ERROR READING USER DIRECTIVE",
         " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):"},
        {"no format", in + "\n10\n0\n", "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
         " DATA FORMAT ( 2 INDEP VARS,  3 SURFACES):"},
        // A format that could read no record (here not closed) is refused at its prompt.
        {"unclosed format", in + "\n10\n0\n(2F8.2,3F8.1\n", "GETVAL - ERROR READING USER DIRECTIVE", " (2F8.2,3F8.1"},
        {"no list name", in + "\n10\n0\n\n", "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
         " OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):"},
        {"existing list file", in + "\n10\n0\n\n  " + f.path("exists.lst") + "\n",
         "GETVAL - OUTPUT FILE ALREADY EXISTS: " + f.path("exists.lst"), " " + f.path("exists.lst")},
        {"list file named as the input", in + "\n10\n0\n\n" + in + "\n", "GETVAL - OUTPUT FILE ALREADY EXISTS: " + in,
         " " + in},
    };
    for (const Case& c : cases) {
        const auto r = run_getval(c.answers);
        EXPECT_EQ(r.run.fatal, c.message) << c.what;
        EXPECT_EQ(last_line(r.run.out), c.last) << c.what;
    }
    // Nothing was created by the dialogue.
    EXPECT_FALSE(std::filesystem::exists(f.path("valid.lst")));
}

// The list file may not take a name that the caller's file-name dialogue accepted for
// another output: both pass the existence test, and the second could not be created
// after the fit. The same file under another spelling counts as the same name.
TEST(Getval, ListFileNamedLikeAnotherOutput) {
    // The taken names are passed to getval as an extra argument. The second case reaches fit.res
    // through "." and ".." and is still refused, and its message quotes the name as typed, not in
    // resolved form.
    Folder f;
    const std::string in = f.path("valid.dat");
    const std::string taken[] = {"", f.path("fit.cof"), f.path("fit.res")};
    struct Case {
        std::string list;
        std::string message;
    };
    const Case cases[] = {
        {f.path("fit.cof"), "GETVAL - OUTPUT FILE NAMED TWICE: " + f.path("fit.cof")},
        {f.dir + "/./sub/../fit.res", "GETVAL - OUTPUT FILE NAMED TWICE: " + f.dir + "/./sub/../fit.res"},
        {f.path("fit.lst"), ""},
    };
    for (const Case& c : cases) {
        Result r;
        // The answers give one surface, a maximum of 10, no label and a blank format, then the
        // list name under test.
        r.run = drive(in + "\n10\n0\n\n" + c.list + "\n", [&](recio::TextIn& tin, std::ostream& out) {
            engine::getval(tin, out, 20, 2, 0, 1, r.vd, taken);
        });
        EXPECT_EQ(r.run.fatal, c.message) << c.list;
        // The list name is echoed before it is compared with the taken names, so the echo is the
        // last line whether the name is refused or accepted.
        EXPECT_EQ(last_line(r.run.out), " " + c.list);
    }
    // same_file_name treats "." and ".." components as other spellings of the same name, while
    // names that differ in the final component stay different.
    EXPECT_TRUE(recio::same_file_name("a.out", "./a.out"));
    EXPECT_TRUE(recio::same_file_name("x/../a.out", "a.out"));
    EXPECT_FALSE(recio::same_file_name("a.out", "b.out"));
}

}  // namespace
