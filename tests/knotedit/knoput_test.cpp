// knoput run as a process: the whole transcript, the limits, both label widths, new knots
// from a large residual file of either fitting program, and every refusal with its message,
// exit status 1 and no knot file written.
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

const char* const kStamp = " PROGRAM KNOPUT  VERSION 4.3  DATE dd/mm/yyyy  TIME hh.mm.ss";

// The dialogue up to the new knots: old file, maximum, width, large residual file (and,
// when one is named, the number of knots to take from it), new file.
std::string dialogue(const std::string& max, const std::string& width, const std::string& resid = "",
                     const std::string& count = "", const std::string& out = "new.knt") {
    return lines({"old.knt", max, width, resid}) + (resid.empty() ? "" : count + "\n") + out + "\n";
}

// The lines of the typed-knot list, index and label, ending with the terminating zero.
std::string typed(const std::vector<int>& indices) {
    std::string s;
    for (int i : indices) s += std::to_string(i) + "\n";
    return s + "0\n";
}

TEST(Knoput, WholeRunTyped) {
    Job job;
    job.write("old.knt", knot_file({{5, "S005"}, {9, "S009"}}, 4));
    // -3 is passed over; the first 7 goes between 5 and 9, the second is dropped.
    const auto r = job.knoput(dialogue("10", "4") + "7 S007\n-3 X\n7 DUP\n0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lines({" KNOPUT  VERSION 4.3  11/02/04",
                            " ADDITION OF KNOTS TO A KNOT INDEX FILE",
                            "",
                            " OLD KNOT FILE NAME:",
                            " old.knt",
                            "",
                            " MAXIMUM NUMBER OF KNOTS IN OLD KNOT FILE:",
                            "    10",
                            "",
                            " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):",
                            "     4",
                            "",
                            " OLD LARGE RESIDUAL FILE (BLANK IF KNOTS TO BE ENTERED INTERACTIVELY):",
                            " ",
                            "",
                            " NUMBER OF OLD KNOTS =     2",
                            "",
                            " NEW KNOT FILE NAME:",
                            " new.knt",
                            "",
                            " ENTER NEW KNOT INDICES AND NAMES - TERMINATE WITH ZERO INDEX:",
                            "     7  S007",
                            "     7  DUP ",
                            "",
                            " NUMBER OF NEW KNOTS =     2",
                            "",
                            " NEW TOTAL NUMBER OF KNOTS =     3",
                            "",
                            kStamp}));
    EXPECT_EQ(job.read("new.knt"), "     5  S005\n     7  S007\n     9  S009\n");
}

// Runs that end normally: the new knot file, and lines the transcript must hold.
TEST(Knoput, EdgeCases) {
    std::string many;  // 199 distinct indices typed in descending order
    for (int i = 199; i >= 1; --i) many += std::to_string(i * 2) + "\n";
    std::string many_file;
    for (int i = 1; i <= 199; ++i) many_file += knot_file({{i * 2, ""}}, 0);
    const std::string labelled = knot_file({{4, "AB CD"}, {8, "LONGLABEL"}}, 20);
    struct Case {
        std::string what, old, directives, knots;
        std::vector<std::string> shown;
    } cases[] = {
        {"width 0 writes six-character records from a labelled file", labelled, dialogue("3", "0") + typed({6}),
         "     4\n     6\n     8\n", {"\n ENTER NEW KNOT INDICES - TERMINATE WITH ZERO INDEX:\n     6  \n"}},
        {"labels cut at their first blank and to the width", labelled, dialogue("3", "5") + "6 NEW LABEL\n0\n",
         "     4  AB   \n     6  NEW  \n     8  LONGL\n", {"     6  NEW  \n"}},
        {"an empty old file gives the new knots in ascending order", "", dialogue("1", "0") + typed({9, 3, 6}),
         "     3\n     6\n     9\n", {" NUMBER OF OLD KNOTS =     0\n", " NUMBER OF NEW KNOTS =     3\n"}},
        {"a new index equal to an old one is dropped without a message", knot_file({{2, ""}, {4, ""}}, 0),
         dialogue("3", "0") + typed({4, 2, 3}), "     2\n     3\n     4\n",
         {" NUMBER OF NEW KNOTS =     3\n\n NEW TOTAL NUMBER OF KNOTS =     3\n"}},
        {"a maximum one above the old count", knot_file({{1, ""}, {2, ""}, {3, ""}}, 0), dialogue("4", "0") + typed({}),
         "     1\n     2\n     3\n", {" NUMBER OF NEW KNOTS =     0\n"}},
        {"199 typed knots", "", dialogue("1", "0") + many + "0\n", many_file,
         {"ZERO INDEX:\n   398  \n   396  \n", "     2  \n\n NUMBER OF NEW KNOTS =   199\n"}},
        {"the end of the stream ends the list", knot_file({{1, ""}}, 0), dialogue("2", "0") + "5\n3", "     1\n     3\n     5\n",
         {" NUMBER OF NEW KNOTS =     2\n"}},
        {"the largest index six columns hold", "", dialogue("1", "0") + typed({999999}), "999999\n", {"999999  \n"}},
        // Beyond six columns an index is written whole after one blank (doc/file-layouts.md).
        {"an index beyond six columns is widened", "", dialogue("1", "0") + typed({1234567}), " 1234567\n",
         {" 1234567  \n"}},
        {"an old file of seven-digit indices", " 1000000  S1\n 1234567  S2\n", dialogue("3", "2") + "999999 S0\n2000000 S3\n0\n",
         "  999999  S0\n 1000000  S1\n 1234567  S2\n 2000000  S3\n",  // one width: the largest index's
         {" NUMBER OF OLD KNOTS =     2\n", " 2000000  S3\n", " NEW TOTAL NUMBER OF KNOTS =     4\n"}},
        // Answers beyond five columns are echoed whole after one blank, never as asterisks:
        // the maximum for a 1,000,000-record knot file and a width taken as 20.
        {"answers beyond five columns are echoed whole", "", dialogue("1000001", "1000000") + "3 S3\n0\n",
         "     3  S3" + std::string(18, ' ') + "\n", {" OLD KNOT FILE:\n  1000001\n", "(0 TO 20):\n  1000000\n"}},
        {"a width above 20 is taken as 20", "", dialogue("1", "25") + "1 ABCDEFGHIJKLMNOPQRSTUVW\n0\n",
         "     1  ABCDEFGHIJKLMNOPQRST\n", {"\n    25\n", "ENTER NEW KNOT INDICES AND NAMES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", c.old);
        const auto r = job.knoput(c.directives);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(job.read("new.knt"), c.knots);
        for (const std::string& s : c.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n---\n" << r.out;
        EXPECT_TRUE(r.out.ends_with(std::string("\n\n") + kStamp + "\n"));
    }
}

// A large residual file of a knot-subset fit, written by hand in its layout
// (I7,2X,A,2X,G10.3): the knot points carry negative indices.
std::string subset_residuals() {
    const struct {
        int index;
        const char *label, *rms;
    } rows[] = {{-12, "S012", "  2.87    "}, {4, "S004", "  2.10    "}, {-7, "S007", "  1.95    "},
                {9, "S009", "  1.20    "}, {1, "S001", " 0.850    "}, {11, "S011", " 0.412    "}};
    std::string s;
    for (const auto& r : rows) {
        char line[64];
        std::snprintf(line, sizeof line, "%7d  %s  %s\n", r.index, r.label, r.rms);
        s += line;
    }
    return s;
}

TEST(Knoput, KnotSubsetResidualFile) {
    const std::string old = knot_file({{3, "S003"}, {7, "S007"}, {12, "S012"}}, 4);
    struct Case {
        std::string what, count, knots, echoed;
    } cases[] = {
        // Knot points use no slot: three knots are the three best points not yet knots.
        {"three knots", "3", "     1  S001\n     3  S003\n     4  S004\n     7  S007\n     9  S009\n    12  S012\n",
         "     4  S004\n     9  S009\n     1  S001\n"},
        // The file ends before the slots are filled.
        {"more knots than the file holds", "200",
         "     1  S001\n     3  S003\n     4  S004\n     7  S007\n     9  S009\n    11  S011\n    12  S012\n",
         "     4  S004\n     9  S009\n     1  S001\n    11  S011\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", old);
        job.write("big.res", subset_residuals());
        const auto r = job.knoput(dialogue("4", "4", "big.res", c.count));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(job.read("new.knt"), c.knots);
        EXPECT_NE(r.out.find("\n NUMBER OF KNOTS TO BE ADDED (1 TO 200):\n"), std::string::npos);
        EXPECT_NE(r.out.find("\n NEW KNOT INDICES AND NAMES:\n" + c.echoed + "\n NEW TOTAL NUMBER OF KNOTS ="),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("NUMBER OF NEW KNOTS"), std::string::npos);  // no count for knots from a file
    }
}

// A large residual file written without labels: read with width 0 the index alone counts;
// with a width above 0 the residual is taken as the label.
TEST(Knoput, UnlabelledResidualFile) {
    Job job;
    job.write("old.knt", "");
    job.write("big.res", "      5    0.123    \n      2    0.100E-01\n");
    auto r = job.knoput(dialogue("1", "0", "big.res", "2"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n NEW KNOT INDICES:\n     5  \n     2  \n"), std::string::npos) << r.out;
    EXPECT_EQ(job.read("new.knt"), "     2\n     5\n");
    r = job.knoput(dialogue("1", "4", "big.res", "2", "wide.knt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(job.read("wide.knt"), "     2  0.10\n     5  0.12\n");
}

// Old knot files whose last record has no line end: a complete index is carried over, a
// record cut inside the leading blanks or the digits of its index is named and the run
// refused.
TEST(Knoput, OldKnotFileLineEnds) {
    for (const testcommon::KnotLineEndCase& c : testcommon::knot_line_end_cases()) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", c.file);
        const auto r = job.knoput(dialogue("100", "0") + "0\n");
        if (c.bad_record > 0) {
            char line[64];
            std::snprintf(line, sizeof line, "ERROR READING OLD KNOT%5d", c.bad_record);
            knottest::expect_refused(job, r, {c.what, c.file, "", line, std::string(" \n\n ") + line + "\n"}, {"old.knt"});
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
// and no knot file written or changed.
TEST(Knoput, Refusals) {
    const std::string three = knot_file({{1, ""}, {2, ""}, {3, ""}}, 0);
    std::string too_many;
    for (int i = 1; i <= 200; ++i) too_many += std::to_string(i) + "\n";
    const knottest::Refusal cases[] = {
        {"missing old knot file", three, "none.knt\n", "KNOPUT - ERROR OPENING OLD KNOT FILE: none.knt", " none.knt\n"},
        {"old knot file that is a folder", three, ".\n", "KNOPUT - ERROR OPENING OLD KNOT FILE: .", " .\n"},
        {"missing large residual file", three, lines({"old.knt", "4", "0", "none.res"}),
         "KNOPUT - ERROR OPENING LARGE RESIDUAL FILE: none.res", " none.res\n"},
        {"no knots to be added", three, dialogue("4", "0", "big.res", "0"), "KNOPUT - ILLEGAL NUMBER OF KNOTS TO BE ADDED",
         "):\n     0\n"},
        {"201 knots to be added", three, dialogue("4", "0", "big.res", "201"),
         "KNOPUT - ILLEGAL NUMBER OF KNOTS TO BE ADDED", "):\n   201\n"},
        {"unreadable maximum", three, "old.knt\nmany\n", "KNOPUT - ERROR READING USER DIRECTIVE", "OLD KNOT FILE:\n"},
        {"unreadable width", three, "old.knt\n4\nfour\n", "KNOPUT - ERROR READING USER DIRECTIVE", "(0 TO 20):\n"},
        {"unreadable number of knots to be added", three, dialogue("4", "0", "big.res", "all"),
         "KNOPUT - ERROR READING USER DIRECTIVE", "(1 TO 200):\n"},
        {"maximum equal to the old knot count", three, dialogue("3", "0"), "ERROR - OLD KNOT FILE TOO LARGE", " \n"},
        {"maximum of 0", "", dialogue("0", "0"), "ERROR - OLD KNOT FILE TOO LARGE", " \n"},
        {"unreadable old knot record", "     1\n    x2\n     3\n", dialogue("4", "0"), "ERROR READING OLD KNOT    2",
         " \n\n ERROR READING OLD KNOT    2\n"},
        {"old knot file not in ascending order", "     1\n     5\n     3\n", dialogue("4", "0"),
         "KNOPUT - OLD KNOT FILE NOT IN ASCENDING ORDER", " \n"},
        {"new knot file exists", three, dialogue("4", "0", "", "", "old.knt"), "KNOPUT - OUTPUT KNOT FILE ALREADY EXISTS: old.knt",
         " old.knt\n"},
        {"200 typed knots", three, dialogue("4", "0") + too_many + "0\n", "KNOPUT - TOO MANY NEW KNOTS", "   200  \n"},
        {"unreadable typed knot", three, dialogue("4", "0") + "7\nseven\n", "KNOPUT - ERROR READING USER DIRECTIVE",
         "     7  \n"},
        {"unreadable large residual record", three, dialogue("4", "0", "bad.res", "5"),
         "KNOPUT - ERROR READING LARGE RESIDUAL FILE", "\n     8  \n"},
        {"end of the stream at the maximum", three, "old.knt\n", "KNOPUT - PREMATURE END OF INPUT COMMAND FILE",
         "KNOTS IN OLD KNOT FILE:\n"},
        {"end of the stream at the new knot file name", three, lines({"old.knt", "4", "0", ""}),
         "KNOPUT - PREMATURE END OF INPUT COMMAND FILE", " NEW KNOT FILE NAME:\n"},
        // Indices that name no data point, or one point twice, are not carried over.
        {"old knot index repeated", "     1\n     5\n     5\n", dialogue("4", "0"),
         "KNOPUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 3", " \n"},
        {"old knot index 0", "     0\n     5\n", dialogue("4", "0"), "KNOPUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 1",
         " \n"},
        {"old knot index negative", "    -4\n    -2\n     5\n", dialogue("4", "0"),
         "KNOPUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 1", " \n"},
        {"old knot index repeated after a blank record", "     3\n\n     5\n     5\n", dialogue("4", "0"),
         "KNOPUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD 4", " \n"},
        // Files cut inside the columns of their last index.
        {"old knot file cut inside its last index", "     1\n     5\n    1", dialogue("4", "0"),
         "ERROR READING OLD KNOT    3",
         " \n\n ERROR READING OLD KNOT    3\n"},
        {"large residual file cut inside its last index", three, dialogue("4", "0", "cut.res", "5"),
         "KNOPUT - ERROR READING LARGE RESIDUAL FILE", "\n     8  \n"},
        {"large residual file ending before the label of its last record", "     3  ST03\n",
         dialogue("5", "4", "label.res", "5"), "KNOPUT - ERROR READING LARGE RESIDUAL FILE", "\n     5  ST05\n"},
        // The new knot file is made once every input is read: after the new knots.
        {"new knot file in no folder", three, dialogue("4", "0", "", "", "nowhere/new.knt") + "0\n",
         "KNOPUT - ERROR OPENING NEW KNOT FILE: nowhere/new.knt", " NUMBER OF NEW KNOTS =     0\n"},
    };
    for (const knottest::Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.write("old.knt", c.old);
        job.write("big.res", "      8  \n");
        job.write("bad.res", "      8  \n   nine\n");
        job.write("cut.res", "      8  \n     1");
        job.write("label.res", "      5  ST05    1.00    \n     12");
        const auto r = job.knoput(c.directives);
        knottest::expect_refused(job, r, c, {"old.knt", "big.res", "bad.res", "cut.res", "label.res"});
    }
}

}  // namespace
