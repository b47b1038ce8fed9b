// The point-file dialogue (getfmt): its prompts by site label width and surface
// variables, the real count of the output format prompt, and every refusal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "evlist/point_dialogue.hpp"
#include "fit_files.hpp"
#include "recio/error.hpp"

namespace {

// What one dialogue left behind: its echo of prompts and answers, the fatal message (empty when
// getfmt returned) and the collected point-file answers, which stay at their defaults after a
// failure.
struct Result {
    std::string out, failure;
    evlist::PointFiles pf;
};

// Feeds the answers to getfmt as the directive stream, with the label width limit kMaxLabel. A
// recio::Fatal is caught so its text is kept, and the echo is read after the try, so a refused
// dialogue still shows what it printed.
Result ask(const std::string& answers, int nhead, int nsurf, int nsel, int nout, int nerr) {
    Result r;
    std::istringstream in(answers);
    recio::TextIn text(in);
    std::ostringstream out;
    try {
        r.pf = evlist::getfmt(text, out, nhead, nsurf, nsel, evlist::kMaxLabel, nout, nerr);
    } catch (const recio::Fatal& e) {
        r.failure = e.what();
    }
    r.out = out.str();
    return r;
}

// The exact blocks of the echo, each prompt opening with a blank line; the tests search for them
// next to the echoed answers.
constexpr const char* kFileHead = "\n INPUT INDEPENDENT VARIABLE FILE NAME:\n ------------------------------------\n";
constexpr const char* kWidth = "\n NUMBER OF CHARACTERS IN SITE LABEL (0 TO 20):\n";
constexpr const char* kOutHead = "\n OUTPUT POINT FILE NAME:\n ----------------------\n";
constexpr const char* kInclude = "\n INCLUDE INDEPENDENT VARIABLE VALUES (0-NO, 1-YES):\n";

TEST(Getfmt, InputOnlyWhenNothingIsWrittenPerPoint) {
    // With nout and nerr both 0, no output point file is asked for. The input name is echoed
    // without its surrounding blanks, the width is right-aligned in five columns, and the blank
    // third answer chooses free format.
    const Result r = ask("  pts.txt  \n 0\n\n", 3, 0, 2, 0, 0);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.out, std::string(kFileHead) + " pts.txt\n" + kWidth + "     0\n" +
                         "\n INPUT POINT FORMAT ( 3 INDEP VARS, BLANK FOR FREE FORMAT):\n \n");
    EXPECT_EQ(r.pf.input, "pts.txt");
    EXPECT_EQ(r.pf.nchar, 0);
    EXPECT_EQ(r.pf.infmt, "");
    EXPECT_EQ(r.pf.output, "");
}

// The input format prompt by site label width and surface variables.
TEST(Getfmt, InputFormatPrompts) {
    struct Case {
        int nchar, nhead, nsurf, nsel;
        const char* prompt;
    } cases[] = {
        {0, 3, 0, 2, " INPUT POINT FORMAT ( 3 INDEP VARS, BLANK FOR FREE FORMAT):"},
        {0, 2, 1, 3, " INPUT POINT FORMAT ( 2 HEAD INDEP VARS,  1 SETS OF  3 SURFACE INDEP VARS BLANK FOR FREE FORMAT):"},
        {6, 3, 0, 2, " DATA FORMAT (LABEL, 3 INDEP VARS, BLANK FOR FREE FORMAT):"},
        {20, 2, 1, 3, " DATA FORMAT (LABEL, 2 HEAD INDEP VARS,  1 SETS OF  3 SURFACE INDEP VARS BLANK FOR FREE FORMAT):"},
    };
    // A width of 0 gives the INPUT POINT FORMAT prompt and any wider one the DATA FORMAT (LABEL,
    // ...) prompt. Surface variables split the count into head variables and nsurf sets of nsel
    // surface variables.
    for (const Case& c : cases) {
        const Result r = ask("pts\n" + std::to_string(c.nchar) + "\n(A6,3F8.2)\n", c.nhead, c.nsurf, c.nsel, 0, 0);
        ASSERT_EQ(r.failure, "") << c.prompt;
        char echo[16];
        // Rebuilds the width echo, for example 6 as a blank and then "    6". The prompt must
        // follow it after one blank line, with the echoed format right after.
        std::snprintf(echo, sizeof echo, " %5d\n", c.nchar);
        EXPECT_NE(r.out.find(std::string(echo) + "\n" + c.prompt + "\n (A6,3F8.2)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.pf.nchar, c.nchar);
        EXPECT_EQ(r.pf.infmt, "(A6,3F8.2)");
    }
}

// include x (head + surface variables x selected surfaces) + values + errors.
TEST(Getfmt, OutputFormatPromptCountsTheReals) {
    // For example nhead 2, nsurf 1, nsel 3 and include 1 give 2 + 1*3 = 5 variable values; adding
    // nout 3 and nerr 3 gives 11, and with include 0 only 6. A label width above 0 puts ALPHA
    // before the count.
    struct Case {
        int nchar, nhead, nsurf, nsel, nout, nerr, include;
        const char* prompt;
    } cases[] = {
        {0, 2, 1, 3, 3, 3, 1, " OUTPUT POINT FORMAT (  11 REALS, BLANK FOR FREE FORMAT):"},
        {0, 2, 1, 3, 3, 3, 0, " OUTPUT POINT FORMAT (   6 REALS, BLANK FOR FREE FORMAT):"},
        {5, 3, 0, 2, 0, 2, 0, " OUTPUT POINT FORMAT (ALPHA,   2 REALS, BLANK FOR FREE FORMAT):"},
        {5, 3, 0, 2, 0, 2, 1, " OUTPUT POINT FORMAT (ALPHA,   5 REALS, BLANK FOR FREE FORMAT):"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so the output name never already exists, since an existing
        // one is refused.
        fixture::TempDir tmp;
        const std::string out = tmp.path("out.txt");
        // Answers in order: input name, width, blank input format, output name, include option,
        // blank output format.
        const Result r = ask("pts\n" + std::to_string(c.nchar) + "\n\n" + out + "\n" + std::to_string(c.include) + "\n\n",
                             c.nhead, c.nsurf, c.nsel, c.nout, c.nerr);
        ASSERT_EQ(r.failure, "") << c.prompt;
        EXPECT_NE(r.out.find(std::string(kOutHead) + " " + out + "\n" + kInclude + "     " + std::to_string(c.include) +
                             "\n\n" + c.prompt + "\n \n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.pf.output, out);
        EXPECT_EQ(r.pf.include, c.include);
        EXPECT_FALSE(std::filesystem::exists(out));  // named here, created by the caller
    }
}

TEST(Getfmt, Refusals) {
    // An empty expected failure means the dialogue was accepted. The output name is checked for
    // existence as soon as it is given, before the include option is asked. With a label width
    // above 0, the output format must give the label an A descriptor, also where the format
    // reverts.
    fixture::TempDir tmp;
    const std::string existing = tmp.path("existing.txt");
    evtest::write_file(existing, "x\n");
    const std::string fresh = tmp.path("fresh.txt");
    struct Case {
        std::string answers;
        std::string failure;
    } cases[] = {
        {"p\n21\n", "GETFMT - ILLEGAL NCHAR"},
        {"p\n-1\n", "GETFMT - ILLEGAL NCHAR"},
        {"p\nsix\n", "GETFMT - ILLEGAL NCHAR"},
        {"p\n20\n\n" + fresh + "\n0\n\n", ""},
        {"p\n0\n\n" + existing + "\n", "GETFMT - OUTPUT POINT FILE ALREADY EXISTS: " + existing},
        {"p\n0\n\n" + fresh + "\n2\n", "GETFMT - ILLEGAL USER DIRECTIVE"},
        {"p\n0\n\n" + fresh + "\nyes\n", "GETFMT - ILLEGAL USER DIRECTIVE"},
        {"p\n0\n(3F8.2\n", "GETFMT - ILLEGAL INPUT POINT FORMAT"},
        {"p\n0\n\n" + fresh + "\n0\n(2I5)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},
        {"p\n3\n\n" + fresh + "\n0\n(2F8.2)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},  // no A for the label
        {"p\n3\n\n" + fresh + "\n0\n(A3,F8.2)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},  // reverts to A3
        {"p\n3\n\n" + fresh + "\n0\n(A3,(F8.2))\n", ""},  // reverts to the group (F8.2)
        // Numbers beyond what their descriptor can mean, and a scale factor E cannot apply.
        {"p\n0\n\n" + fresh + "\n0\n(E12.3E1000)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},
        {"p\n0\n\n" + fresh + "\n0\n(-5000P,E12.5)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},
        {"p\n0\n\n" + fresh + "\n0\n(-5P,E12.3)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},
        {"p\n0\n\n" + fresh + "\n0\n(F2000.1)\n", "GETFMT - ILLEGAL OUTPUT POINT FORMAT"},
        {"p\n0\n(F5.1E1000)\n", "GETFMT - ILLEGAL INPUT POINT FORMAT"},
        {"p\n0\n(I100000000)\n", "GETFMT - ILLEGAL INPUT POINT FORMAT"},
        {"p\n0\n\n" + fresh + "\n0\n(F200.100)\n", ""},
        {"p\n0\n", "GETFMT - PREMATURE END OF INPUT COMMAND FILE"},
        {"p\n0\n\n" + fresh + "\n", "GETFMT - PREMATURE END OF INPUT COMMAND FILE"},
    };
    for (const Case& c : cases) {
        // Three head variables, no surface variables, one value and one error per point, so the
        // dialogue goes on to the output point file prompts.
        const Result r = ask(c.answers, 3, 0, 1, 1, 1);
        EXPECT_EQ(r.failure, c.failure) << c.answers;
    }
}

}  // namespace
