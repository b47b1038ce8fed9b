/*
 * Checks the input-data screening routines: chkdat, which flags missing or untransformable values;
 * deptrn, which transforms the values left unflagged; rdflag, which sets flags from a file of
 * labelled records; and check and remdat, which report coincident points, with remdat also
 * removing them along with points flagged in every surface. Small cases are worked by hand. For
 * coincidence, the expected reports come from brute-force pairwise loops, first checked against
 * hand-listed pairs and then compared with check and remdat on seeded random point sets. Helpers
 * capture the text output and any fatal message, so each test compares strings exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data_fixtures.hpp"
#include "engine/data_checks.hpp"

using datatest::fatal_of;
using datatest::TempFile;
using engine::DataPoints;
using engine::SiteLabel;

namespace {

// ---------------------------------------------------------------- chkdat and deptrn

TEST(Chkdat, FlagsMissingAndUntransformableValues) {
    // Each case sets one value at point 2, surface 2 and gives the flag chkdat must leave there;
    // dtrans picks the transformation whose domain is tested.
    struct Case {
        int dtrans, missing_switch;
        float missing;
        double value;
        int flagged;
    } cases[] = {
        {0, 0, -9999.0f, -9999.0, 0},  // switch off: the missing value is an ordinary value
        {0, 1, -99.0f, -99.0, 1},      // at the missing value
        {0, 1, -99.0f, -120.0, 1},     // below it
        {0, 1, -99.0f, -98.9, 0},
        {0, 1, 0.1f, 0.1, 1},          // compared with the single precision value 0.100000001...
        {0, 0, 0.1f, 0.1, 0},
        {1, 0, -9999.0f, 0.0, 1},      // logarithm: 0 and below
        {1, 0, -9999.0f, -3.0, 1},
        {1, 0, -9999.0f, 1e-300, 0},
        {2, 0, -9999.0f, 0.0, 0},      // square root: below 0 only
        {2, 0, -9999.0f, -0.1, 1},
        {5, 0, -9999.0f, -0.1, 1},     // occurrence: below 0 only
        {5, 0, -9999.0f, 0.0, 0},
        {0, 0, -9999.0f, -1e30, 0},    // no transformation: no test
        {1, 1, 5.0f, 3.0, 1},          // both tests apply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dtrans << " " << c.missing_switch << " " << c.missing << " " << c.value);
        engine::Matrix z(3, 2, 7.0);
        engine::FlagMatrix f(3, 2);
        z(2, 2) = c.value;
        // Points 1 and 2 of both surfaces are checked; every other value is 7.0, which no case
        // flags, so the other three cells must stay 0.
        engine::chkdat(c.dtrans, z.view(), f.view(), 2, 2, c.missing_switch, c.missing);
        EXPECT_EQ(f(2, 2), c.flagged);
        EXPECT_EQ(f(1, 1) + f(1, 2) + f(2, 1), 0);
    }
}

TEST(Chkdat, NeverClearsAFlagAndStopsAtThePointCount) {
    engine::Matrix z(4, 1, 5.0);
    z(4, 1) = -1.0;  // beyond the point count
    engine::FlagMatrix f(4, 1);
    f(2, 1) = 1;
    f(3, 1) = 2;
    // Square root with a point count of 3: row 4's -1 lies past the count and stays unflagged,
    // while the flags already set on rows 2 and 3 survive even though their values of 5 pass.
    engine::chkdat(2, z.view(), f.view(), 3, 1, 0, -9999.0f);
    EXPECT_EQ(f(1, 1), 0);
    EXPECT_EQ(f(2, 1), 1);
    EXPECT_EQ(f(3, 1), 2);
    EXPECT_EQ(f(4, 1), 0);
}

// Log of e^2 gives 2 and square root of 2.25 gives 1.5; occurrence (5) turns positive values into
// 1 and leaves 0 and negatives as they are; codes 0, 3 and 4 change nothing.
TEST(Deptrn, TransformsTheUnflaggedValues) {
    struct Case {
        int dtrans;
        double in, out;
    } cases[] = {
        {1, std::exp(2.0), 2.0}, {1, 1.0, 0.0},    {2, 9.0, 3.0},  {2, 0.0, 0.0},  {2, 2.25, 1.5},
        {5, 0.3, 1.0},           {5, 0.0, 0.0},    {5, -2.0, -2.0}, {5, 250.0, 1.0}, {0, 7.5, 7.5},
        {3, 7.5, 7.5},           {4, -7.5, -7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dtrans << " " << c.in);
        engine::Matrix z(2, 2, c.in);
        engine::FlagMatrix f(2, 2);
        f(1, 2) = 1;
        z(1, 2) = -1.0;  // flagged: keeps the value read, even one no formula can take
        // Both points of both surfaces are processed, so the unflagged cells (1,1), (2,1) and
        // (2,2) all take the transformed value.
        engine::deptrn(c.dtrans, z.view(), f.view(), 2, 2);
        EXPECT_DOUBLE_EQ(z(1, 1), c.out);
        EXPECT_DOUBLE_EQ(z(2, 2), c.out);
        EXPECT_EQ(z(1, 2), -1.0);
    }
}

// ---------------------------------------------------------------- rdflag

struct FlagRun {
    std::string out, fatal;
};

// Runs rdflag on one file name, keeping its echo of the records used and the fatal message, which
// fatal_of leaves empty when none is raised.
FlagRun run_rdflag(const std::string& name, DataPoints& pts) {
    std::ostringstream out;
    FlagRun r;
    r.fatal = fatal_of([&] { engine::rdflag(out, name, pts); });
    r.out = out.str();
    return r;
}

// All ld rows start flagged, not just the n labelled ones, so a test can see which rows rdflag
// clears.
DataPoints labelled(const std::vector<std::string>& labels, int w, int nsurf, long ld = 8) {
    DataPoints p(ld, w, 1, 0, nsurf, 1);
    p.n = static_cast<long>(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) p.site[i].set(labels[i]);
    for (long i = 1; i <= ld; ++i)
        for (int s = 1; s <= nsurf; ++s) p.flag(i, s) = 1;  // stale flags, to be cleared
    return p;
}

TEST(Rdflag, SetsTheFlagsOfTheFirstPointWithTheRecordsLabel) {
    // Four surfaces: the layout (a,  2(2x,3i2)).
    TempFile f(
        "ST02   1 0 1   1\n"
        "XX99   1 1 1   1\n"  // matches no point
        "ST01     2      \n"  // blank fields read as 0; a 2 excludes like 1
        "ST04  -1 1 0   0\n"  // a negative flag is taken as 0
        "ST0\n");             // a short label: matches nothing
    DataPoints p = labelled({"ST01", "ST02", "ST01", "ST04"}, 4, 4);
    // The name is passed with leading and trailing blanks and still opens the file. Only records
    // whose label matches a point are echoed, blank fields written as 0 and a negative flag echoed
    // as read.
    FlagRun r = run_rdflag("  " + f.path + "   ", p);
    EXPECT_EQ(r.fatal, "");
    EXPECT_EQ(r.out,
              "ST02   1 0 1   1\n"
              "ST01   0 2 0   0\n"
              "ST04  -1 1 0   0\n");
    // Only the first ST01 (point 1) takes that record, the third point stays clear, and rows 5 to
    // 8, past the point count, are cleared as well.
    const int expect[8][4] = {{0, 2, 0, 0}, {1, 0, 1, 1}, {0, 0, 0, 0}, {0, 1, 0, 0},
                              {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (long i = 1; i <= 8; ++i)
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(p.flag(i, s), expect[i - 1][s - 1]) << i << "," << s;
}

TEST(Rdflag, OneSurfaceAndTheLastOfTwoRecordsForOneLabel) {
    // Two records name B; the later one, 0, is what remains.
    TempFile f("B    1\nA    1\nB    0\n");
    DataPoints p = labelled({"A", "B"}, 2, 1);
    FlagRun r = run_rdflag(f.path, p);
    EXPECT_EQ(r.out, "B    1\nA    1\nB    0\n");
    EXPECT_EQ(p.flag(1, 1), 1);
    EXPECT_EQ(p.flag(2, 1), 0);
}

TEST(Rdflag, NoFileUnreadableFileAndNoLabels) {
    {
        DataPoints p = labelled({"A", "B"}, 1, 2);
        // A name of nothing but blanks means no file: nothing is written, no fatal arises, and the
        // stale flags are still cleared.
        FlagRun r = run_rdflag(std::string(255, ' '), p);
        EXPECT_EQ(r.out + r.fatal, "");
        EXPECT_TRUE(std::all_of(p.flag.data.begin(), p.flag.data.end(), [](auto v) { return v == 0; }));
    }
    {
        // A field that does not read as an integer is fatal, and the message names the file.
        TempFile f("A  x1 1\n");
        DataPoints p = labelled({"A"}, 1, 2);
        EXPECT_EQ(run_rdflag(f.path, p).fatal, "RDFLAG - ERROR READING BAD DATA FLAG FILE: " + f.path);
    }
    {
        DataPoints p = labelled({"A"}, 1, 2);
        EXPECT_EQ(run_rdflag("/nonexistent/flags.txt", p).fatal, "RDFLAG - ERROR OPENING BAD DATA FLAG FILE: /nonexistent/flags.txt");
    }
    {
        // Without labels no record can name a point: the file is not used, and says so.
        TempFile f("   1 1\n   1 1\n");
        DataPoints p = labelled({"", ""}, 0, 2);
        FlagRun r = run_rdflag(f.path, p);
        EXPECT_EQ(r.fatal, "");
        EXPECT_EQ(r.out, " RDFLAG - NO SITE LABELS: BAD DATA FLAG FILE NOT USED\n");
        EXPECT_TRUE(std::all_of(p.flag.data.begin(), p.flag.data.end(), [](auto v) { return v == 0; }));
    }
}

// ---------------------------------------------------------------- check and remdat

std::string tag(const char* prefix, long i) {
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

// Points with h head variables and v surface variables of S surfaces, labels of width 3.
DataPoints points(long n, int h, int v, int s, int w = 3) {
    // z(i, c) = 100 i + c and sigma = i, so a moved row can be traced to its original position;
    // index starts equal to the position.
    DataPoints p(n, w, h, v, s, 1);
    p.n = n;
    for (long i = 1; i <= n; ++i) {
        p.index[static_cast<size_t>(i - 1)] = static_cast<int>(i);
        p.site[static_cast<size_t>(i - 1)].set(tag("P", i));
        for (int c = 1; c <= s; ++c) p.z(i, c) = 100.0 * static_cast<double>(i) + c;
        p.sigma(i, 1) = static_cast<double>(i);
    }
    return p;
}

std::string run_check(const DataPoints& p, int& ind) {
    std::ostringstream out;
    ind = engine::check(out, p);
    return out.str();
}

TEST(Check, ReportsEveryCoincidentPairInOrderOfTheLaterPoint) {
    DataPoints p = points(5, 2, 0, 1);
    // Points 1, 2 and 4 share (1, 2) and are reported in order of the later point: (1,2), then
    // (1,4) and (2,4). Points 3 and 5 differ by 1e-10 and are not reported; lines show index and
    // label, not position.
    const double xy[5][2] = {{1, 2}, {1, 2}, {3, 4}, {1, 2}, {3, 4.0000000001}};
    for (long i = 1; i <= 5; ++i) {
        p.x(i, 1) = xy[i - 1][0];
        p.x(i, 2) = xy[i - 1][1];
    }
    p.index = {4, 7, 9, 12, 13};
    int ind = -1;
    EXPECT_EQ(run_check(p, ind),
              " POINTS     4 P1  AND     7 P2  COINCIDE\n"
              " POINTS     4 P1  AND    12 P4  COINCIDE\n"
              " POINTS     7 P2  AND    12 P4  COINCIDE\n");
    EXPECT_EQ(ind, 1);
    EXPECT_EQ(p.n, 5);  // nothing removed
}

// Both index fields of every line take the width of the points' largest index: six
// columns while it fits (fields of six digits touching the text before them, as the layout
// writes them), else one blank and its digits, so the lines split alike
// (doc/file-layouts.md, "Widened fields"). check and remdat write the same lines.
TEST(Check, IndexFieldsTakeTheWidthOfTheLargestIndex) {
    // 999999 has six digits and keeps the six-column layout; 1000000 has seven, so each field
    // widens to eight columns, one blank plus seven digits, with 733579 right-aligned in it;
    // 2147483647 has ten digits, giving fields of eleven.
    struct Case {
        std::vector<int> index;
        const char* lines;
    } cases[] = {
        {{733579, 998593, 999999},
         " POINTS733579 P1  AND998593 P2  COINCIDE\n"},
        {{733579, 998593, 1000000},
         " POINTS  733579 P1  AND  998593 P2  COINCIDE\n"},
        {{5, 7, 2147483647},
         " POINTS          5 P1  AND          7 P2  COINCIDE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        DataPoints p = points(3, 1, 0, 1);
        p.x(1, 1) = p.x(2, 1) = 1;
        p.x(3, 1) = 2;
        p.index = c.index;
        int ind = -1;
        EXPECT_EQ(run_check(p, ind), c.lines);
        std::ostringstream out;
        // remdat removes point 2, which coincides with point 1, and writes the same line.
        engine::remdat(out, p);
        EXPECT_EQ(out.str(), c.lines);
    }
}

TEST(Check, SurfaceVariablesOfEverySurfaceTakePart) {
    DataPoints p = points(2, 1, 1, 2);
    p.x(1, 1) = p.x(2, 1) = 5;
    // xsv takes point, variable, surface.
    p.xsv(1, 1, 1) = p.xsv(2, 1, 1) = 7;
    p.xsv(1, 1, 2) = 8;
    p.xsv(2, 1, 2) = 9;  // only surface 2's value differs
    int ind = -1;
    EXPECT_EQ(run_check(p, ind), "");
    EXPECT_EQ(ind, 0);
    // With surface 2's value equal too, the two points coincide.
    p.xsv(2, 1, 2) = 8;
    EXPECT_EQ(run_check(p, ind), " POINTS     1 P1  AND     2 P2  COINCIDE\n");
    EXPECT_EQ(ind, 1);
}

TEST(Check, NoLabelsAndSignedZeros) {
    // Label width 0 drops the labels from the line.
    DataPoints p = points(3, 2, 0, 1, 0);
    p.x(1, 1) = 0.0;
    p.x(2, 1) = -0.0;  // a largest difference of 0: the points coincide
    // 1e-320 is subnormal but not zero, so point 3 stays distinct.
    p.x(3, 1) = 1e-320;
    int ind = -1;
    EXPECT_EQ(run_check(p, ind), " POINTS     1  AND     2  COINCIDE\n");
    EXPECT_EQ(ind, 1);
}

struct RemdatRun {
    std::string out;
    int partial;
};

RemdatRun run_remdat(DataPoints& p) {
    std::ostringstream out;
    RemdatRun r;
    r.partial = engine::remdat(out, p);
    r.out = out.str();
    return r;
}

// Points 1 to 5: point 2 has no datum in any surface, point 4 repeats point 1.
TEST(Remdat, BothRemovalKinds) {
    // Runs with no surface variable and with one; in the second, point 4 also matches point 1 in
    // surface 2's variable, 1/4, so it still coincides.
    for (int nsv : {0, 1}) {
        SCOPED_TRACE(nsv);
        DataPoints p = points(5, 2, nsv, 2);
        p.index = {3, 4, 6, 8, 11};  // records in between were outside the limits
        for (long i = 1; i <= 5; ++i) {
            p.x(i, 1) = static_cast<double>(i);
            p.x(i, 2) = 10.0 * static_cast<double>(i);
            if (nsv) {
                p.xsv(i, 1, 1) = 0.5;
                p.xsv(i, 1, 2) = static_cast<double>(i) / 4.0;
            }
        }
        p.x(4, 1) = 1;
        p.x(4, 2) = 10;
        if (nsv) p.xsv(4, 1, 2) = 0.25;
        p.flag(2, 1) = p.flag(2, 2) = 1;
        // Point 2, flagged in both surfaces, is dropped without a line; point 4 is reported
        // against point 1 by their indices 3 and 8 and removed. Survivors 1, 3 and 5 are packed
        // into positions 1 to 3 with all their fields.
        RemdatRun r = run_remdat(p);
        // Every removal of a coincident point is reported, with surface variables or not.
        EXPECT_EQ(r.out, " POINTS     3 P1  AND     8 P4  COINCIDE\n");
        // partial is 0 because no kept point carries a flag.
        EXPECT_EQ(r.partial, 0);
        ASSERT_EQ(p.n, 3);
        const long kept[3] = {1, 3, 5};
        const int index[3] = {3, 6, 11};
        for (long k = 1; k <= 3; ++k) {
            const double i = static_cast<double>(kept[k - 1]);
            EXPECT_EQ(p.index[k - 1], index[k - 1]);
            // text(3) pads the label to width 3, hence the trailing blank.
            EXPECT_EQ(p.site[k - 1].text(3), tag("P", kept[k - 1]) + " ");
            EXPECT_EQ(p.x(k, 1), i);
            EXPECT_EQ(p.x(k, 2), 10 * i);
            if (nsv) {
                EXPECT_EQ(p.xsv(k, 1, 2), i / 4.0);
            }
            EXPECT_EQ(p.z(k, 1), 100 * i + 1);
            EXPECT_EQ(p.z(k, 2), 100 * i + 2);
            EXPECT_EQ(p.sigma(k, 1), i);
            EXPECT_EQ(p.flag(k, 1) + p.flag(k, 2), 0);
        }
    }
}

TEST(Remdat, APointFlaggedInSomeSurfacesStays) {
    DataPoints p = points(3, 1, 0, 2);
    for (long i = 1; i <= 3; ++i) p.x(i, 1) = static_cast<double>(i);
    p.flag(2, 2) = 1;
    RemdatRun r = run_remdat(p);
    EXPECT_EQ(r.out, "");
    // Point 2 still has a datum in surface 1, so it stays, keeps its flag, and makes partial 1.
    EXPECT_EQ(r.partial, 1);
    EXPECT_EQ(p.n, 3);
    EXPECT_EQ(p.flag(2, 2), 1);
}

TEST(Remdat, ManySurfacesDropExactlyThePointsFlaggedInAll) {
    // Point 1 is flagged in all ns surfaces and goes; point 2 keeps its last surface and stays, so
    // the survivors have indices 2 and 3 and partial is 1.
    for (int ns : {127, 128, 130, 256}) {
        SCOPED_TRACE(ns);
        DataPoints p = points(3, 1, 0, ns);
        for (long i = 1; i <= 3; ++i) p.x(i, 1) = static_cast<double>(i);
        for (int s = 1; s <= ns; ++s) p.flag(1, s) = p.flag(2, s) = 1;
        p.flag(2, ns) = 0;  // point 2 keeps one datum
        RemdatRun r = run_remdat(p);
        EXPECT_EQ(r.partial, 1);
        ASSERT_EQ(p.n, 2);
        EXPECT_EQ(p.index[0], 2);
        EXPECT_EQ(p.index[1], 3);
    }
}

// ---------------------------------------------------------------- the pairwise loops as oracle

// Largest absolute difference over the head and surface variables.
double dmax(const DataPoints& p, long i, long j) {
    double d = 0.0;
    for (int k = 1; k <= p.nhead; ++k) d = std::max(d, std::fabs(p.x(i, k) - p.x(j, k)));
    for (long c = 1; c <= p.xs.cols; ++c) d = std::max(d, std::fabs(p.xs(i, c) - p.xs(j, c)));
    return d;
}

std::string line(const DataPoints& p, long i, long j) {
    char b[200];
    const int w = p.label_width;
    // Fixed six-column index fields match check's layout while every index has at most six digits,
    // as with every caller here.
    std::snprintf(b, sizeof b, " POINTS%6d %.*s AND%6d %.*s COINCIDE\n", p.index[i - 1], w, p.site[i - 1].c.data(),
                  p.index[j - 1], w, p.site[j - 1].c.data());
    return b;
}

std::string check_oracle(const DataPoints& p, int& ind) {
    std::string out;
    ind = 0;
    // j outer and i inner gives the report order: by the later point, then by the earlier.
    for (long j = 2; j <= p.n; ++j)
        for (long i = 1; i < j; ++i)
            if (dmax(p, i, j) == 0.0) {
                ind = 1;
                out += line(p, i, j);
            }
    return out;
}

// Copies every per-point field of row from into row to; only the first nhead columns of x are
// copied.
void move(DataPoints& p, long from, long to) {
    p.index[to - 1] = p.index[from - 1];
    p.site[to - 1] = p.site[from - 1];
    for (int k = 1; k <= p.nhead; ++k) p.x(to, k) = p.x(from, k);
    for (long c = 1; c <= p.xs.cols; ++c) p.xs(to, c) = p.xs(from, c);
    for (int s = 1; s <= p.nsurf; ++s) {
        p.z(to, s) = p.z(from, s);
        p.flag(to, s) = p.flag(from, s);
    }
    for (int c = 1; c <= p.nrvcol; ++c) p.sigma(to, c) = p.sigma(from, c);
}

// The first pass drops every point flagged in all surfaces, packing the rest into 1..m. The second
// keeps a point unless it coincides with one already kept, and in that case pairs it with the
// first such kept point in the report; partial becomes 1 once any kept point has a flag in any
// surface.
std::string remdat_oracle(DataPoints& p, int& partial) {
    long m = 0;
    for (long i = 1; i <= p.n; ++i) {
        int nflag = 0;
        for (int s = 1; s <= p.nsurf; ++s) nflag += p.flag(i, s) != 0;
        if (nflag == p.nsurf) continue;
        move(p, i, ++m);
    }
    std::string out;
    partial = 0;
    long k = 0;
    for (long j = 1; j <= m; ++j) {
        long same = 0;
        for (long i = 1; i <= k && !same; ++i)
            if (dmax(p, i, j) == 0.0) same = i;
        if (same) {
            out += line(p, same, j);
            continue;
        }
        ++k;
        for (int s = 1; s <= p.nsurf; ++s)
            if (p.flag(j, s) != 0) partial = 1;
        move(p, j, k);
    }
    p.n = k;
    return out;
}

struct Shape {
    int h, v, s;
    int levels;  // distinct values per coordinate: few levels, many coincidences
};

// Indices rise by 1 to 3 per point and labels repeat every 1000 points. Each coordinate takes one
// of levels values, 0.5 apart, with level 0 written as -0.0 about half the time so signed zeros
// meet. Each surface flag is set with chance 3 in 10; the two sigma columns are i and -i.
DataPoints random_points(std::mt19937& rng, long n, const Shape& sh) {
    DataPoints p(n + 3, 4, sh.h, sh.v, sh.s, 2, sh.h + sh.v);
    p.n = n;
    std::uniform_int_distribution<int> lev(0, sh.levels - 1), coin(0, 9), step(1, 3);
    int index = 0;
    for (long i = 1; i <= n; ++i) {
        index += step(rng);
        p.index[i - 1] = index;
        p.site[i - 1].set(tag("S", i % 1000));
        auto value = [&] {
            const int l = lev(rng);
            return l == 0 && coin(rng) < 5 ? -0.0 : 0.5 * l;
        };
        for (int k = 1; k <= sh.h; ++k) p.x(i, k) = value();
        for (long c = 1; c <= p.xs.cols; ++c) p.xs(i, c) = value();
        for (int s = 1; s <= sh.s; ++s) {
            p.z(i, s) = static_cast<double>(i) + 0.125 * s;
            p.flag(i, s) = coin(rng) < 3 ? 1 : 0;
        }
        p.sigma(i, 1) = static_cast<double>(i);
        p.sigma(i, 2) = -static_cast<double>(i);
        for (int k = sh.h + 1; k <= sh.h + sh.v; ++k) p.x(i, k) = 999.0;  // not head: not compared or moved
    }
    return p;
}

// ASSERT stops at the first difference, so one broken row does not flood the log.
void expect_same_points(const DataPoints& a, const DataPoints& b) {
    ASSERT_EQ(a.n, b.n);
    for (long i = 1; i <= a.n; ++i) {
        ASSERT_EQ(a.index[i - 1], b.index[i - 1]) << i;
        ASSERT_EQ(a.site[i - 1].text(4), b.site[i - 1].text(4)) << i;
        for (long c = 1; c <= a.x.cols; ++c) ASSERT_EQ(a.x(i, c), b.x(i, c)) << i;
        for (long c = 1; c <= a.xs.cols; ++c) ASSERT_EQ(a.xs(i, c), b.xs(i, c)) << i;
        for (int s = 1; s <= a.nsurf; ++s) {
            ASSERT_EQ(a.z(i, s), b.z(i, s)) << i;
            ASSERT_EQ(a.flag(i, s), b.flag(i, s)) << i;
        }
        for (int c = 1; c <= a.nrvcol; ++c) ASSERT_EQ(a.sigma(i, c), b.sigma(i, c)) << i;
    }
}

// Small sets with the coincident pairs worked out by hand: the report is the pairwise
// rule's (checked against the loops above, and they against the hand list).
struct SmallCase {
    const char* name;
    int h, v, s, w;                            // head variables, surface variables, surfaces, label width
    std::vector<std::vector<double>> rows;     // a point: head values, then surface 1's, surface 2's...
    std::vector<std::pair<long, long>> pairs;  // (earlier, later) positions, in report order
};

// Pairs are (earlier, later) positions, ordered by the later one as check reports them.
const SmallCase kSmallCases[] = {
    {"one_pair", 2, 0, 1, 4, {{1, 2}, {3, 4}, {1, 2}}, {{1, 3}}},
    {"distinct_points", 2, 0, 1, 4, {{1, 2}, {2, 1}, {1, 1}, {2, 2}}, {}},
    // A at 1, 3, 6 and B at 2, 5; point 4 shares A's first and B's second coordinate.
    {"triple_and_pair_interleaved_no_labels",
     2, 0, 1, 0,
     {{0.5, 1}, {2, 2}, {0.5, 1}, {0.5, 2}, {2, 2}, {0.5, 1}},
     {{1, 3}, {2, 5}, {1, 6}, {3, 6}}},
    {"equal_in_some_coordinates_only",
     3, 0, 1, 4,
     {{1, 5, 0}, {1, 3, 0}, {1, 5, 1}, {1, 3, 0}, {1, 5, 0}, {0, 5, 0}},
     {{2, 4}, {1, 5}}},
    {"signed_zero_in_a_later_column", 2, 0, 1, 4, {{7, 0.0}, {7, -0.0}, {7, 1e-300}, {-0.0, 7}, {0.0, 7}},
     {{1, 2}, {4, 5}}},
    // Head variable, then the surface variable of surfaces 1 and 2.
    {"surface_variables_of_every_surface",
     1, 1, 2, 4,
     {{1, 2, 3}, {1, 2, 4}, {1, 2, 3}, {1, 9, 3}, {2, 2, 3}},
     {{1, 3}}},
    {"surface_variables_alone", 0, 2, 1, 0, {{1, 1}, {1, 1}, {2, 1}, {1, 2}}, {{1, 2}}},
    {"five_at_one_place",
     1, 0, 1, 20,
     {{4}, {4}, {4}, {4}, {4}},
     {{1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 4}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}},
};

TEST(CoincidenceOracle, CheckReportsThePairsOfSmallSets) {
    for (const SmallCase& c : kSmallCases) {
        SCOPED_TRACE(c.name);
        const long n = static_cast<long>(c.rows.size());
        DataPoints p = points(n, c.h, c.v, c.s, c.w);
        for (long i = 1; i <= n; ++i) {
            const auto& row = c.rows[static_cast<size_t>(i - 1)];
            // Each row must hold h head values, then v values for each of s surfaces.
            ASSERT_EQ(row.size(), static_cast<size_t>(c.h + c.v * c.s));
            for (int k = 1; k <= c.h; ++k) p.x(i, k) = row[static_cast<size_t>(k - 1)];
            for (long k = 1; k <= p.xs.cols; ++k) p.xs(i, k) = row[static_cast<size_t>(c.h + k - 1)];
            // Indices 10i + 3 differ from positions, so a report that used one for the other would
            // not match.
            p.index[static_cast<size_t>(i - 1)] = static_cast<int>(10 * i + 3);  // not the position
        }
        std::string want;
        for (const auto& [i, j] : c.pairs) want += line(p, i, j);
        int ind_slow = -1, ind_fast = -1;
        EXPECT_EQ(check_oracle(p, ind_slow), want);
        EXPECT_EQ(run_check(p, ind_fast), want);
        EXPECT_EQ(ind_fast, c.pairs.empty() ? 0 : 1);
        EXPECT_EQ(ind_slow, ind_fast);
    }
}

TEST(CoincidenceOracle, CheckAndRemdatMatchThePairwiseLoops) {
    // A fixed seed keeps the random sets the same on every run. Sizes 0 and 1 give no pairs, and
    // levels 1 makes every coordinate 0 or -0, so all points coincide.
    std::mt19937 rng(20240611);
    const Shape shapes[] = {{2, 0, 1, 6}, {1, 0, 3, 40}, {1, 1, 3, 3}, {3, 2, 2, 2}, {2, 1, 1, 1000}, {1, 0, 1, 1}};
    for (const Shape& sh : shapes) {
        for (long n : {0L, 1L, 2L, 7L, 300L, 1500L}) {
            SCOPED_TRACE(testing::Message() << "h=" << sh.h << " v=" << sh.v << " S=" << sh.s << " levels=" << sh.levels
                                            << " n=" << n);
            DataPoints p = random_points(rng, n, sh);
            int ind_fast = -1, ind_slow = -1;
            EXPECT_EQ(run_check(p, ind_fast), check_oracle(p, ind_slow));
            EXPECT_EQ(ind_fast, ind_slow);

            // q is copied before remdat changes p, so the oracle works on the same input; the two
            // reports, partial flags and packed points must then agree.
            DataPoints q = p;
            std::ostringstream out;
            const int partial_fast = engine::remdat(out, p);
            int partial_slow = -1;
            EXPECT_EQ(out.str(), remdat_oracle(q, partial_slow));
            EXPECT_EQ(partial_fast, partial_slow);
            expect_same_points(p, q);
        }
    }
}

}  // namespace
