// The file-name dialogue of the full-knot fit: whole transcripts, the four data format
// prompts, the label width rule and the failure table, with real files for the existence
// tests.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../engine/dialogue_harness.hpp"
#include "fulfit/file_dialogue.hpp"

namespace {

using dialogue_test::dashes;
using dialogue_test::drive;
using dialogue_test::last_line;
using dialogue_test::lines;

// A fresh folder holding an existing data file "data.txt" and an existing "old.out".
struct Folder {
    // A folder under /tmp that is unique to each test; mkdtemp writes the generated name into
    // tmpl, and dir keeps a copy of it.
    std::string dir;
    Folder() {
        // mkdtemp replaces the trailing X characters in place, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/getfila_XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/data.txt") << "1 2 3\n";
        std::ofstream(dir + "/old.out") << "x\n";
    }
    // The folder and everything written into it are removed when the Folder goes out of scope,
    // even when an assertion fails.
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// The counts passed to getfila. nnull appears as the "AT LEAST" bound, and the maximum number of
// points must be larger than it; the other four appear as the counts in the data format prompt.
struct Counts {
    int nnull = 3, nhead = 2, nsurfv = 0, nsurf = 1, nrelvar = 0;
};

struct Result {
    dialogue_test::Run run;
    engine::FitFiles fn;
};

// c is taken by value, and the lambda captures it and r by reference; getfila fills r.fn while
// drive records the output, any fatal message and the unread input.
Result run_getfila(const std::string& directives, Counts c = {}) {
    Result r;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
        fulfit::getfila(in, out, c.nnull, 20, c.nhead, c.nsurfv, c.nsurf, c.nrelvar, r.fn);
    });
    return r;
}

// The five output file prompts in the order they are asked.
const char* const kOutputs[] = {
    " OUTPUT LARGE RESIDUAL FILE NAME (BLANK IF NOT REQUIRED):",
    " OUTPUT OPTIMIZATION PARAMETERS FILE NAME (BLANK IF NOT REQUIRED):",
    " OUTPUT SURFACE COEFFICIENTS FILE NAME (BLANK IF NOT REQUIRED):",
    " OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):",
    " OUTPUT ERROR COVARIANCE FILE NAME (BLANK IF NOT REQUIRED):",
};

// Leading and trailing blanks around a name are dropped from both the echo and the stored value,
// only the first number on "2000 99" is used, and a blank answer is echoed as a single blank and
// stored as an empty name.
TEST(Getfila, WholeTranscript) {
    Folder f;
    const std::string directives = "  " + f.path("data.txt") + "\n" + "2000 99\n" + "6\n" + "(A6,2F10.2,2F8.1)\n" +
                                   f.path("a.res") + "\n" + "  " + f.path("a.opt") + "  \n" + f.path("a.cof") + "\n" +
                                   "\n" + f.path("a.cov") + "\n";
    const auto r = run_getfila(directives, Counts{3, 2, 0, 1, 1});
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, lines({"",
                                " DATA FILE NAME:",
                                " " + dashes(14),
                                " " + f.path("data.txt"),
                                "",
                                " MAXIMUM NUMBER OF DATA POINTS (AT LEAST  3):",
                                "     2000",
                                "",
                                " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):",
                                "     6",
                                "",
                                " DATA FORMAT (SITE LABEL,  2 INDEP VARS,  1 SURFACES,  1 REL VARIANCES):",
                                " (A6,2F10.2,2F8.1)",
                                "",
                                kOutputs[0],
                                " " + f.path("a.res"),
                                "",
                                kOutputs[1],
                                " " + f.path("a.opt"),
                                "",
                                kOutputs[2],
                                " " + f.path("a.cof"),
                                "",
                                kOutputs[3],
                                " ",
                                "",
                                kOutputs[4],
                                " " + f.path("a.cov")}));
    EXPECT_EQ(r.fn.data, f.path("data.txt"));
    EXPECT_EQ(r.fn.maxpts, 2000);
    EXPECT_EQ(r.fn.width, 6);
    EXPECT_EQ(r.fn.format, "(A6,2F10.2,2F8.1)");
    EXPECT_EQ(r.fn.resid, f.path("a.res"));
    EXPECT_EQ(r.fn.opt, f.path("a.opt"));
    EXPECT_EQ(r.fn.cof, f.path("a.cof"));
    EXPECT_EQ(r.fn.list, "");
    EXPECT_EQ(r.fn.cov, f.path("a.cov"));
    // The nine answers are all consumed and nothing is left unread.
    EXPECT_EQ(r.run.rest, "");
    // The dialogue creates nothing.
    EXPECT_FALSE(std::filesystem::exists(f.path("a.res")));
}

// Four is the smallest maximum accepted with the default null-space size of three; "3" fails below
// as too few points.
TEST(Getfila, AllOutputsBlank) {
    Folder f;
    const auto r = run_getfila(f.path("data.txt") + "\n4\n0\n\n\n\n\n\n\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.fn.maxpts, 4);  // one more than the null-space size
    for (const std::string* name : {&r.fn.format, &r.fn.resid, &r.fn.opt, &r.fn.cof, &r.fn.list, &r.fn.cov})
        EXPECT_EQ(*name, "");
}

// The echo shows the width as typed, and the stored width is clamped to 0..20: 25 gives 20 and -3
// gives 0. A stored width of 0 drops SITE LABEL from the prompt, and surface variables switch the
// prompt to the two-line HEAD and SETS layout.
TEST(Getfila, DataFormatPromptsAndLabelWidth) {
    Folder f;
    struct Case {
        Counts c;
        const char* width;  // as typed
        int used;
        std::string prompt;  // the prompt lines
    };
    const Case cases[] = {
        {{3, 2, 0, 3, 0}, "0", 0, " DATA FORMAT ( 2 INDEP VARS,  3 SURFACES,  0 REL VARIANCES):"},
        {{3, 2, 1, 3, 3}, "0", 0,
         " DATA FORMAT ( 2 HEAD INDEP VARS,  1 SETS OF  3 SURFACE INDEP VARS,\n"
         "              3 SURFACES,  3 RELATIVE VARIANCES):"},
        {{3, 2, 0, 1, 1}, "7", 7, " DATA FORMAT (SITE LABEL,  2 INDEP VARS,  1 SURFACES,  1 REL VARIANCES):"},
        {{3, 10, 2, 12, 1}, "20", 20,
         " DATA FORMAT (SITE LABEL, 10 HEAD INDEP VARS,  2 SETS OF 12 SURFACE INDEP VARS,\n"
         "             12 SURFACES,  1 RELATIVE VARIANCES):"},
        {{3, 2, 0, 1, 0}, "25", 20, " DATA FORMAT (SITE LABEL,  2 INDEP VARS,  1 SURFACES,  0 REL VARIANCES):"},
        {{3, 2, 0, 1, 0}, "-3", 0, " DATA FORMAT ( 2 INDEP VARS,  1 SURFACES,  0 REL VARIANCES):"},
    };
    for (const Case& k : cases) {
        // A format that reads the records: the label, then every number with F5.1.
        const std::string format = k.used > 0 ? "(A,(F5.1))" : "(F5.1)";
        const auto r = run_getfila(f.path("data.txt") + "\n10\n" + k.width + "\n" + format + "\n\n\n\n\n\n", k.c);
        ASSERT_EQ(r.run.fatal, "") << k.width;
        const std::string typed = k.width;
        // The typed width is right-justified in five columns after one blank; "25" gives three
        // spaces and then 25.
        const std::string echo = std::string(5 - typed.size(), ' ') + typed;  // as typed, (1X,I5)
        // The echoed width, a blank line, the format prompt and the echoed format must appear
        // together in this order.
        EXPECT_NE(r.run.out.find("\n " + echo + "\n\n" + k.prompt + "\n " + format + "\n"), std::string::npos)
            << r.run.out;
        EXPECT_EQ(r.fn.width, k.used);
    }
}

// Here the maximum comes from " 25, 30 40" after two blank lines, and the width from "3 x" after
// one.
TEST(Getfila, FreeFormCounts) {
    Folder f;
    // Blank lines are passed over and values after the first ignored.
    const auto r = run_getfila(f.path("data.txt") + "\n\n   \n 25, 30 40\n\n3 x\n\n\n\n\n\n\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.fn.maxpts, 25);
    EXPECT_EQ(r.fn.width, 3);
}

// Each case must end in the given fatal message, with the output ending on the echo that caused it
// or on the prompt that found no readable answer.
TEST(Getfila, Failures) {
    Folder f;
    const std::string data = f.path("data.txt") + "\n";
    // The answers up to the first output prompt: data file, maximum 10, width 0 and a blank
    // format.
    const std::string head = data + "10\n0\n\n";  // up to the format
    struct Case {
        const char* what;
        std::string answers;
        std::string message;
        std::string last;  // the last printed line: the echo at fault, or the prompt
    };
    const Case cases[] = {
        {"no data file name", "", "GETFILA - PREMATURE END OF INPUT COMMAND FILE", " " + dashes(14)},
        {"blank data file name", "   \n", "GETFILA - INPUT DATA FILE DOES NOT EXIST", " "},
        {"missing data file", f.path("none.txt") + "\n", "GETFILA - INPUT DATA FILE DOES NOT EXIST: " + f.path("none.txt"),
         " " + f.path("none.txt")},
        {"a folder as data file", f.dir + "\n", "GETFILA - INPUT DATA FILE DOES NOT EXIST: " + f.dir, " " + f.dir},
        {"no maximum", data, "GETFILA - PREMATURE END OF INPUT COMMAND FILE",
         " MAXIMUM NUMBER OF DATA POINTS (AT LEAST  3):"},
        {"unreadable maximum", data + "ten\n", "GETFILA - ERROR READING USER DIRECTIVE",
         " MAXIMUM NUMBER OF DATA POINTS (AT LEAST  3):"},
        {"maximum equal to the null-space size", data + "3\n", "GETFILA - TOO FEW DATA POINTS", "        3"},
        {"no width", data + "10\n", "GETFILA - PREMATURE END OF INPUT COMMAND FILE",
         " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):"},
        {"unreadable width", data + "10\nA5\n", "GETFILA - ERROR READING USER DIRECTIVE",
         " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):"},
        {"no format", data + "10\n0\n", "GETFILA - PREMATURE END OF INPUT COMMAND FILE",
         " DATA FORMAT ( 2 INDEP VARS,  1 SURFACES,  0 REL VARIANCES):"},
        {"no large residual file name", head, "GETFILA - PREMATURE END OF INPUT COMMAND FILE", kOutputs[0]},
        {"existing large residual file", head + f.path("old.out") + "\n", "GETFILA - OUTPUT FILE ALREADY EXISTS: " + f.path("old.out"),
         " " + f.path("old.out")},
        {"existing optimisation parameters file", head + "\n " + f.path("old.out") + "\n",
         "GETFILA - OUTPUT FILE ALREADY EXISTS: " + f.path("old.out"), " " + f.path("old.out")},
        {"existing surface coefficients file", head + "\n\n" + f.path("old.out") + "\n",
         "GETFILA - OUTPUT FILE ALREADY EXISTS: " + f.path("old.out"), " " + f.path("old.out")},
        {"existing data list file", head + "\n\n\n" + f.path("old.out") + "\n", "GETFILA - OUTPUT FILE ALREADY EXISTS: " + f.path("old.out"),
         " " + f.path("old.out")},
        {"existing error covariance file", head + "\n\n\n\n" + f.path("old.out") + "\n",
         "GETFILA - OUTPUT FILE ALREADY EXISTS: " + f.path("old.out"), " " + f.path("old.out")},
        {"data file named as an output", head + "\n\n" + f.path("data.txt") + "\n", "GETFILA - OUTPUT FILE ALREADY EXISTS: " + f.path("data.txt"),
         " " + f.path("data.txt")},
        {"one output named twice", head + f.path("n.out") + "\n\n\n" + f.path("n.out") + "\n",
         "GETFILA - OUTPUT FILE NAMED TWICE: " + f.path("n.out"), " " + f.path("n.out")},
        {"one output named twice, spelt differently", head + f.path("n.out") + "\n\n\n" + f.dir + "/./n.out\n",
         "GETFILA - OUTPUT FILE NAMED TWICE: " + f.dir + "/./n.out", " " + f.dir + "/./n.out"},
        {"no error covariance file name", head + "\n\n\n\n", "GETFILA - PREMATURE END OF INPUT COMMAND FILE",
         kOutputs[4]},
    };
    // The existence cases cover a folder given as the data file, the data file itself named as an
    // output, and a name given twice but spelt differently; the message for a repeated name shows
    // the second spelling.
    for (const Case& c : cases) {
        const auto r = run_getfila(c.answers);
        EXPECT_EQ(r.run.fatal, c.message) << c.what;
        EXPECT_EQ(last_line(r.run.out), c.last) << c.what;
    }
}

}  // namespace
