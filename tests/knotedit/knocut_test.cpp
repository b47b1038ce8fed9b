// knocut run as a process: the whole transcript, the renumbering, both label widths, the
// limits, and every refusal with its message, exit status 1 and no knot file left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/knot_line_ends.hpp"
#include "tests/knotedit/knot_job.hpp"

namespace {

using knottest::Job;
using knottest::knot_file;
using knottest::lines;

const char* const kStamp = " PROGRAM KNOCUT  VERSION 4.3  DATE dd/mm/yyyy  TIME hh.mm.ss";

// The dialogue up to the removal list: old file, maximum, width, new file.
std::string dialogue(const std::string& max, const std::string& width, const std::string& out = "new.knt") {
    return lines({"old.knt", max, width, out});
}

TEST(Knocut, WholeRun) {
    Job job;
    job.write("old.knt", knot_file({{3, "K3"}, {5, "K5"}, {8, "K8"}, {12, "K12"}}, 3));
    // 5 is a knot and goes; 10 is none but lowers 12 once more.
    const auto r = job.knocut(dialogue("5", "3") + "5\n10\n0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lines({" KNOCUT  VERSION 4.3  11/02/04",
                            " REMOVAL OF DATA POINTS FROM A KNOT INDEX FILE",
                            "",
                            " OLD KNOT FILE:",
                            " old.knt",
                            "",
                            " MAXIMUM NUMBER OF KNOTS IN OLD KNOT FILE:",
                            "     5",
                            "",
                            " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):",
                            "    3",
                            "",
                            " NEW KNOT FILE:",
                            " new.knt",
                            "",
                            " INPUT DATA POINT INDICES TO BE REMOVED, ONE PER",
                            " LINE, IN INCREASING ORDER, TERMINATE WITH 0:",
                            "      5",
                            "     10",
                            "",
                            " NUMBER OF DATA POINTS TO BE REMOVED =    2",
                            "",
                            " NUMBER OF KNOTS IN OLD KNOT FILE =     4",
                            "",
                            " NUMBER OF KNOTS IN NEW KNOT FILE =     3",
                            "",
                            kStamp}));
    EXPECT_EQ(job.read("new.knt"), "     3  K3 \n     7  K8 \n    10  K12\n");
}

// Runs that end normally: the new knot file and the counts printed.
TEST(Knocut, EdgeCases) {
    const std::string labelled = knot_file({{2, "A B"}, {4, "LONGLABEL"}, {9, "C"}}, 12);
    std::string nineteen;  // removes 1 to 19: knot 2 and 4 and 9 go
    for (int i = 1; i <= 19; ++i) nineteen += std::to_string(i) + "\n";
    struct Case {
        std::string what, old, directives, knots;
        int removed, old_count, new_count;
    } cases[] = {
        {"a removal index that is no knot lowers the knots above it", knot_file({{2, ""}, {6, ""}, {7, ""}}, 0),
         dialogue("4", "0") + "3\n0\n", "     2\n     5\n     6\n", 1, 3, 3},
        {"removals below, on and above the knots", knot_file({{2, ""}, {6, ""}, {7, ""}, {20, ""}}, 0),
         dialogue("5", "0") + "1\n6\n8\n9\n30\n0\n", "     1\n     5\n    16\n", 5, 4, 3},
        {"an empty removal list copies the knots, labels cut to the width", labelled, dialogue("4", "4") + "0\n",
         "     2  A   \n     4  LONG\n     9  C   \n", 0, 3, 3},
        {"width 0 writes six-character records from a labelled file", labelled, dialogue("4", "0") + "3\n0\n",
         "     2\n     3\n     8\n", 1, 3, 3},
        {"the end of the stream ends the removal list", labelled, dialogue("4", "1") + "4", "     2  A\n     8  C\n", 1,
         3, 2},
        {"a negative index ends the removal list", knot_file({{2, ""}, {6, ""}}, 0), dialogue("3", "0") + "1\n-5\n7\n",
         "     1\n     5\n", 1, 2, 2},
        {"a maximum one above the old count", knot_file({{2, ""}, {6, ""}}, 0), dialogue("3", "0") + "0\n",
         "     2\n     6\n", 0, 2, 2},
        {"19 removal indices", labelled, dialogue("4", "0") + nineteen + "0\n", "", 19, 3, 0},
        {"an empty old knot file", "", dialogue("1", "0") + "2\n0\n", "", 1, 0, 0},
        // Indices beyond six columns: an old file with one index widened alone is read, and
        // every record of the new file takes the width of its largest index, one blank and
        // seven digits (doc/file-layouts.md).
        {"an old file of seven-digit indices", "999999  A\n 1000000  B\n 1000002  C\n", dialogue("4", "1") + "5\n1000000\n0\n",
         "  999998  A\n 1000000  C\n", 2, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", c.old);
        const auto r = job.knocut(c.directives);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.read("new.knt"), c.knots);
        char counts[256];
        std::snprintf(counts, sizeof counts,
                      "\n NUMBER OF DATA POINTS TO BE REMOVED =%5d\n\n NUMBER OF KNOTS IN OLD KNOT FILE =%6d\n\n"
                      " NUMBER OF KNOTS IN NEW KNOT FILE =%6d\n\n%s\n",
                      c.removed, c.old_count, c.new_count, kStamp);
        EXPECT_TRUE(r.out.ends_with(counts)) << r.out;
    }
}

// Old knot files whose last record has no line end: a complete index is carried over, a
// record cut inside the leading blanks or the digits of its index is named and the run
// refused.
TEST(Knocut, OldKnotFileLineEnds) {
    for (const testcommon::KnotLineEndCase& c : testcommon::knot_line_end_cases()) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", c.file);
        const auto r = job.knocut(dialogue("100", "0") + "0\n");
        if (c.bad_record > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "ERROR READING KNOT POINT%6d", c.bad_record);
            knottest::expect_refused(job, r, {c.what, c.file, "", line, std::string("REMOVED =    0\n\n ") + line + "\n"},
                                     {"old.knt"});
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::string want;
        for (int k : c.knots) engine::write_knot_record(want, k, "", 0);
        EXPECT_EQ(job.read("new.knt"), want);
    }
}

// Refusals: the message on standard error (or the bad record on standard output), status 1,
// and no knot file written: a failed run leaves no empty knot file that a later fit would
// read as a knot set with no knots.
TEST(Knocut, Refusals) {
    const std::string three = knot_file({{1, ""}, {2, ""}, {3, ""}}, 0);
    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += std::to_string(i) + "\n";
    const knottest::Refusal cases[] = {
        {"maximum of 0", three, "old.knt\n0\n", "KNOCUT - ILLEGAL MAXIMUM NUMBER OF KNOTS", "\n     0\n"},
        {"missing old knot file", three, lines({"none.knt", "4", "0"}), "KNOCUT - ERROR OPENING OLD KNOT FILE: none.knt",
         "(0 TO 20):\n    0\n"},
        {"old knot file that is a folder", three, lines({".", "4", "0"}), "KNOCUT - ERROR OPENING OLD KNOT FILE: .",
         "(0 TO 20):\n    0\n"},
        {"new knot file exists", three, dialogue("4", "0", "old.knt"), "KNOCUT - OUTPUT KNOT FILE ALREADY EXISTS: old.knt",
         " old.knt\n"},
        {"unreadable maximum", three, "old.knt\nfour\n", "KNOCUT - ERROR READING USER DIRECTIVE", "OLD KNOT FILE:\n"},
        {"unreadable width", three, "old.knt\n4\nnone\n", "KNOCUT - ERROR READING USER DIRECTIVE", "(0 TO 20):\n"},
        {"removal index repeated", three, dialogue("4", "0") + "4\n4\n0\n", "DATA POINT OUT OF ORDER",
         "0:\n      4\n      4\n"},
        {"removal index falling", three, dialogue("4", "0") + "4\n2\n0\n", "DATA POINT OUT OF ORDER",
         "0:\n      4\n      2\n"},
        {"20 removal indices", three, dialogue("4", "0") + twenty + "0\n", "KNOCUT - TOO MANY DATA POINTS", "     20\n"},
        {"unreadable removal index", three, dialogue("4", "0") + "4\nfive\n", "KNOCUT - ERROR READING USER DIRECTIVE",
         "      4\n"},
        {"maximum equal to the old knot count", three, dialogue("3", "0") + "0\n", "TOO MANY KNOTS IN OLD KNOT FILE",
         "REMOVED =    0\n"},
        {"unreadable old knot record", "     1\n     2\n    3x\n", dialogue("4", "0") + "0\n", "ERROR READING KNOT POINT     3",
         "REMOVED =    0\n\n ERROR READING KNOT POINT     3\n"},
        {"a labelled file whose last record lacks its label", "     1  A\n     2\n", dialogue("4", "1") + "0\n",
         "ERROR READING KNOT POINT     2", "REMOVED =    0\n\n ERROR READING KNOT POINT     2\n"},
        {"old knot file not in ascending order", "     1\n     5\n     3\n", dialogue("4", "0") + "2\n0\n",
         "KNOCUT - OLD KNOT FILE NOT IN ASCENDING ORDER", "REMOVED =    1\n"},
        {"end of the stream at the width", three, "old.knt\n4\n", "KNOCUT - PREMATURE END OF INPUT COMMAND FILE",
         "(0 TO 20):\n"},
        {"end of the stream at the new knot file name", three, "old.knt\n4\n0\n",
         "KNOCUT - PREMATURE END OF INPUT COMMAND FILE", " NEW KNOT FILE:\n"},
        // Indices that name no data point, or one point twice, are not carried over.
        {"old knot index repeated", "     1\n     5\n     5\n", dialogue("4", "0") + "0\n",
         "KNOCUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 3", "REMOVED =    0\n"},
        {"old knot index 0", "     0\n     5\n", dialogue("4", "0") + "0\n",
         "KNOCUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 1", "REMOVED =    0\n"},
        {"old knot index negative", "    -4\n    -2\n     5\n", dialogue("4", "0") + "0\n",
         "KNOCUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 1", "REMOVED =    0\n"},
        // A file cut inside the six columns of its last index.
        {"old knot file cut inside its last index", "     1\n     5\n    1", dialogue("4", "0") + "0\n",
         "ERROR READING KNOT POINT     3",
         "REMOVED =    0\n\n ERROR READING KNOT POINT     3\n"},
        {"new knot file in no folder", three, dialogue("4", "0", "nowhere/new.knt") + "0\n",
         "KNOCUT - ERROR OPENING NEW KNOT FILE: nowhere/new.knt", " nowhere/new.knt\n"},
    };
    for (const knottest::Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", c.old);
        const auto r = job.knocut(c.directives);
        knottest::expect_refused(job, r, c, {"old.knt"});
    }
}

}  // namespace
