// The dialogue of knopik beyond the variables, and the weighting of flagged data.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dialogue.hpp"
#include "engine/data_points.hpp"
#include "engine/matrix.hpp"
#include "knopik/dialogue.hpp"
#include "knopik/rejected_file.hpp"
#include "knopik/variances.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace {

TEST(KnopikDialogue, SuggestedKnotRange) {
    struct Row {
        long n, low, high;
    };
    // 100/30 = 3.3 and 100/20 = 5; 1000/30 = 33.3 and 50; 15/30 = 0.5 (up) and 0.75;
    // 10/30 = 0.33 and 10/20 = 0.5 (up); 45/30 = 1.5 (up) and 2.25.
    const Row rows[] = {{100, 30, 50}, {1000, 330, 500}, {15, 10, 10}, {10, 0, 10}, {45, 20, 20}, {2, 0, 0}};
    for (const Row& r : rows) {
        const knopik::KnotRange k = knopik::suggested_knots(r.n);
        EXPECT_EQ(k.low, r.low) << r.n;
        EXPECT_EQ(k.high, r.high) << r.n;
    }
}

TEST(KnopikDialogue, KnotCountPromptAndWarning) {
    struct Row {
        long n;
        const char* answer;
        int knots;
        const char* out;
    };
    const Row rows[] = {
        {100, "40", 40, "\n NUMBER OF KNOTS (APPROX.   30 TO   50):\n    40\n"},
        {100, "120", 100,
         "\n NUMBER OF KNOTS (APPROX.   30 TO   50):\n   120\n\n KNOPIK - KNOTS REDUCED TO NUMBER OF DATA POINTS\n"},
        {100, "100", 100, "\n NUMBER OF KNOTS (APPROX.   30 TO   50):\n   100\n"},
        // Bounds and answers beyond the five columns are shown whole after one blank, never
        // as asterisks: 10 x 6667 and 10 x 10000 for 200,000 points, 10 x 33333 and
        // 10 x 50000 for 1,000,000.
        {200000, "150000", 150000, "\n NUMBER OF KNOTS (APPROX.66670 TO 100000):\n  150000\n"},
        {1000000, "2147483647", 1000000,
         "\n NUMBER OF KNOTS (APPROX. 333330 TO 500000):\n  2147483647\n\n KNOPIK - KNOTS REDUCED TO NUMBER OF DATA "
         "POINTS\n"},
    };
    for (const Row& r : rows) {
        std::istringstream is(std::string(r.answer) + "\n");
        recio::TextIn in(is);
        std::ostringstream out;
        EXPECT_EQ(knopik::getknots(in, out, r.n), r.knots);
        EXPECT_EQ(out.str(), r.out);
    }
}

TEST(KnopikDialogue, SiteLabelWidthIsLimitedAfterItsEcho) {
    struct Row {
        const char* typed;
        int width;
        const char* echo;
    };
    const Row rows[] = {{"25", 20, "    25\n"}, {"-3", 0, "    -3\n"}, {"6", 6, "     6\n"}};
    for (const Row& r : rows) {
        std::istringstream is(std::string(TEST_DATA_DIR "/seven_points.txt\n10\n") + r.typed + "\n\nk.txt\n\n");
        recio::TextIn in(is);
        std::ostringstream out;
        const knopik::FileNames fn = knopik::getfils(in, out, 20, 2, 0, 1, 0);
        EXPECT_EQ(fn.width, r.width);
        EXPECT_NE(out.str().find("(0 TO 20):\n" + std::string(r.echo)), std::string::npos) << out.str();
        EXPECT_EQ(fn.maxpts, 10);
        EXPECT_EQ(fn.rejected, "");
    }
}

TEST(KnopikDialogue, DataFormatPromptInItsFourWordings) {
    struct Row {
        const char* width;
        int nsurfv;
        const char* prompt;
        std::string format;  // one that reads the row's records
    };
    const Row rows[] = {
        {"0", 0, "\n DATA FORMAT ( 3 INDEP VARS,  2 SURFACES,  1 REL VARIANCES):\n", "(6F4.0)"},
        {"0", 2, "\n DATA FORMAT ( 3 HEAD INDEP VARS,  2 SETS OF  2 SURFACE INDEP VARS,\n"
                 "              2 SURFACES,  1 RELATIVE VARIANCES):\n", "(3F4.0/4F4.0/3F4.0)"},
        {"5", 0, "\n DATA FORMAT (LABEL,  3 INDEP VARS,  2 SURFACES,  1 REL VARIANCES):\n", "(A5,6F4.0)"},
        {"5", 2, "\n DATA FORMAT (LABEL,  3 HEAD INDEP VARS,  2 SETS OF  2 SURFACE INDEP VARS,\n"
                 "              2 SURFACES,  1 RELATIVE VARIANCES):\n", "(A5,(F4.0))"},
    };
    for (const Row& r : rows) {
        std::istringstream is(std::string(TEST_DATA_DIR "/seven_points.txt\n10\n") + r.width + "\n" + r.format + "\nk.txt\n\n");
        recio::TextIn in(is);
        std::ostringstream out;
        const knopik::FileNames fn = knopik::getfils(in, out, 20, 3, r.nsurfv, 2, 1);
        EXPECT_NE(out.str().find(std::string(r.prompt) + " " + r.format + "\n"), std::string::npos) << out.str();
        EXPECT_EQ(fn.format, r.format);
    }
}

TEST(KnopikDialogue, ErrorVariancesPromptNamesTheSurfaceCount) {
    std::istringstream is("3\n3\n");
    recio::TextIn in(is);
    std::ostringstream out;
    engine::SurfaceDirectives sc;
    engine::setup1(in, out, 0, sc, "ERROR VARIANCES");
    EXPECT_EQ(out.str(), "\n NUMBER OF SURFACES (AT LEAST 1):\n     3\n\n NUMBER OF ERROR VARIANCES (0, 1 OR   3):\n     3\n");
    EXPECT_EQ(sc.nsurf, 3);
    EXPECT_EQ(sc.nrelvar, 3);
    EXPECT_EQ(sc.nrvcol, 3);
    std::istringstream bad("3\n2\n");
    recio::TextIn in2(bad);
    EXPECT_THROW(engine::setup1(in2, out, 0, sc, "ERROR VARIANCES"), recio::Fatal);
}

TEST(KnopikWeights, FlaggedDataRaiseTheMeanRelativeVariance) {
    // Two surfaces, three points; point 2 flagged in surface 1, point 3 in both.
    engine::FlagMatrix flags(3, 2);
    flags(2, 1) = 1;
    flags(3, 1) = 1;
    flags(3, 2) = 1;
    struct Row {
        int nrvcol;
        std::vector<double> sigma;  // column-major, 3 x nrvcol
        std::vector<double> var;
    };
    const Row rows[] = {
        // One column: every flagged datum adds 1.0 to it.
        {1, {1.0, 1.0, 1.0}, {1.0, 2.0, 3.0}},
        // One column per surface: each adds 1.0 to its surface's column, the mean halves it.
        {2, {1.0, 1.0, 1.0, 0.5, 0.5, 0.5}, {0.75, 1.25, 1.75}},
    };
    for (const Row& r : rows) {
        engine::Matrix sigma(3, r.nrvcol);
        sigma.data = r.sigma;
        knopik::addvar(sigma.view(), flags.view(), 3, r.nrvcol, 2);
        std::vector<double> var(3);
        knopik::mean_variance(sigma.view(), 3, r.nrvcol, var);
        EXPECT_EQ(var, r.var);
    }
}

TEST(KnopikFiles, RejectedPointRecords) {
    struct Row {
        int width;
        std::string expected;
    };
    // (2I6,2(2X,A),I6,F10.5); at width 0 the two (2X,A) leave four blanks before the I6.
    const Row rows[] = {
        {0, "    12     7    " "     5   2.23607\n"},
        {3, "    12     7  ABC  XY      5   2.23607\n"},
        {25, "    12     7  ABCDEFGHIJKLMNOPQRST  XY" + std::string(18, ' ') + "     5   2.23607\n"},
    };
    const recio::Format layout = knopik::rejected_layout(12);
    for (const Row& r : rows) {
        std::string s;
        knopik::write_rejected_record(s, layout, 12, 7, "ABCDEFGHIJKLMNOPQRSTUVW", "XY", r.width, 5, std::sqrt(5.0));
        EXPECT_EQ(s, r.expected);
    }
}

// The two indices and the rank take the width of the file's largest index in every record:
// the file's usual six columns while it fits them (fields touching at six digits), else one
// blank and its digits (doc/file-layouts.md, "Widened fields").
TEST(RejectedFile, EveryRecordTakesTheWidthOfTheLargestIndex) {
    struct Rec {
        std::int32_t index, neighbour, rank;
        double distance;
    };
    const Rec recs[] = {{326858, 672715, 999000, 1.20175}, {1000000, 609115, 286125, 0.06072}, {7, 5, 1, 0.0}};
    struct Case {
        std::int64_t largest;
        int width;
        std::vector<std::string> records;
    } cases[] = {
        // The second record lies beyond this largest index: only the others are compared.
        {999999, 2, {"326858672715  S0  S0999000   1.20175", "", "     7     5  S0  S0     1   0.00000"}},
        {1000000, 2, {"  326858  672715  S0  S0  999000   1.20175", " 1000000  609115  S1  S0  286125   0.06072",
                      "       7       5  S0  S0       1   0.00000"}},
        {10000000, 0, {"   326858   672715    " "   999000   1.20175", "  1000000   609115    " "   286125   0.06072",
                       "        7        5    " "        1   0.00000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        const recio::Format layout = knopik::rejected_layout(c.largest);
        std::vector<std::string> got;
        for (const Rec& r : recs) {
            std::string s;
            knopik::write_rejected_record(s, layout, r.index, r.neighbour, r.index == 1000000 ? "S1" : "S0", "S0",
                                          c.width, r.rank, r.distance);
            s.pop_back();
            got.push_back(s);
        }
        if (c.largest >= 1000000) {
            EXPECT_EQ(got, c.records);
            // Every record splits on blanks into the same number of fields.
            for (const std::string& g : got) {
                std::istringstream in(g);
                EXPECT_EQ(std::distance(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()),
                          c.width > 0 ? 6 : 4);
            }
        } else {
            EXPECT_EQ(got[0], c.records[0]);
            EXPECT_EQ(got[2], c.records[2]);
        }
    }
}

}  // namespace
