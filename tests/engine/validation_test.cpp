// Validation tables against an independent Fortran program and hand calculations.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/validation.hpp"
#include "test_util.hpp"

namespace {

// Validation points: observed and fitted values and flags, one column per surface.
struct Points {
    long n;
    int ns;
    engine::Matrix zt;
    std::vector<float> zzt;
    engine::FlagMatrix flags;
    std::vector<engine::SiteLabel> sitt;

    Points(long n_, int ns_) : n(n_), ns(ns_), zt(n_, ns_), zzt(static_cast<size_t>(n_ * ns_)), flags(n_, ns_), sitt(n_) {}
    void set(int s, std::vector<double> observed, std::vector<float> fitted) {
        for (long i = 1; i <= n; ++i) {
            zt(i, s) = observed[static_cast<size_t>(i - 1)];
            zzt[static_cast<size_t>((i - 1) + (s - 1) * n)] = fitted[static_cast<size_t>(i - 1)];
        }
    }
    engine::ValidationValues values(int nsurf) const {
        engine::ValidationValues v;
        v.n = n;
        v.nsurf = nsurf;
        v.zt = zt.view();
        v.zzt = engine::MatView<const float>(zzt.data(), n, ns, n);
        v.bflagt = flags.view();
        return v;
    }
    std::string valid(int nsurf, int width) const {
        std::ostringstream out;
        engine::valid(out, values(nsurf), sitt, width);
        return out.str();
    }
    std::string valido(int nsurf) const {
        std::ostringstream out;
        engine::valido(out, values(nsurf));
        return out.str();
    }
};

const char* const kValidHead = " SURF  NPTS        ME        MAE        RMS        MAX      SITE\n";
const char* const kValidoHead = " SURF  NPTS  TRUE POS  TRUE NEG FALSE POS FALSE NEG      DIFF      TRUE\n";

// The six points of the Fortran reference case (make_report_references.f90).
Points six_points() {
    Points p(6, 3);
    const char* names[] = {"ALPHA", "BETA", "GAMMA", "DELTA", "EPS", "ZETA"};
    for (int i = 0; i < 6; ++i) p.sitt[static_cast<size_t>(i)].set(names[i]);
    p.set(1, {10.0, 12.5, 7.25, 3.0, 101.0, 0.0}, {10.5f, 11.0f, 9.75f, 2.5f, 100.0f, 0.125f});
    p.set(2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6});
    p.set(3, {0.3, 1234.5, -17.0, 0.001, 88.0, 2.0}, {0.35f, 1200.0f, -20.0f, 0.002f, 88.5f, 1.0f});
    p.flags(6, 1) = 1;
    for (long i = 1; i <= 6; ++i) p.flags(i, 2) = 1;
    p.flags(2, 3) = -1;  // not positive: the point takes part
    return p;
}

TEST(Valid, MatchesFortranReference) {
    const Points p = six_points();
    EXPECT_EQ(p.valid(3, 5) + p.valid(3, 0) + p.valid(1, 5), testutil::read_file(TEST_DATA_DIR "/valid_tables.txt"));
}

TEST(Valid, HandCheckedRows) {
    // Surface 1 of the reference case by hand: errors 0.5, -1.5, 2.5, -0.5, -1.0 (point 6
    // flagged): ME 0, MAE 6/5, RMS sqrt(10/5), MAX 2.5 at GAMMA.
    const Points p = six_points();
    const auto rec = testutil::records(p.valid(1, 5));
    ASSERT_EQ(rec.size(), 2u);  // one surface: no AVG row
    EXPECT_EQ(rec[1], "    1     5      0.00       1.20       1.41       2.50      GAMMA");
    // A surface whose points are all flagged: 0 and three zero fields, nothing after.
    EXPECT_EQ(testutil::records(p.valid(2, 5))[2], "    2     0      0.00       0.00       0.00    ");
}

TEST(Valid, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<double> observed;
        std::vector<float> fitted;
        int width;
        const char* row;
    };
    const Case cases[] = {
        // NPTS 2, ME -1, MAE 2, RMS sqrt(5) = 2.236, MAX -3 at the second point.
        {"errors 1 and -3", {0.0, 5.0}, {1.0f, 2.0f}, 2, "    1     2     -1.00       2.00       2.24      -3.00      P2"},
        // Equal absolute errors: the first keeps MAX.
        {"errors 2 and -2", {0.0, 5.0}, {2.0f, 3.0f}, 2, "    1     2      0.00       2.00       2.00       2.00      P1"},
        // Without a label: the ordinal in I4.
        {"ordinal", {0.0, 5.0}, {1.0f, 2.0f}, 0, "    1     2     -1.00       2.00       2.24      -3.00         2"},
        // The error is formed from the single precision fitted value: 0.1f - 0.1 = 1.49e-9.
        {"single precision fitted value", {0.1, 0.1}, {0.1f, 0.1f}, 2,
         "    1     2     0.149E-08  0.149E-08  0.149E-08  0.149E-08  P1"},
        // No error differs from 0: the first point is named.
        {"all errors 0", {1.0, 2.0}, {1.0f, 2.0f}, 2, "    1     2      0.00       0.00       0.00       0.00      P1"},
    };
    for (const Case& c : cases) {
        Points p(2, 1);
        p.sitt[0].set("P1");
        p.sitt[1].set("P2");
        p.set(1, c.observed, c.fitted);
        EXPECT_EQ(p.valid(1, c.width), std::string(kValidHead) + c.row + "\n") << c.what;
    }
}

TEST(Valid, OrdinalsBeyondFourDigitsAreWrittenInFull) {
    Points p(10000, 1);
    for (long i = 1; i <= p.n; ++i) p.zt(i, 1) = 1.0, p.zzt[static_cast<size_t>(i - 1)] = 1.0f;
    p.zzt[9999] = 3.0f;
    const std::string row = testutil::records(p.valid(1, 0))[1];
    EXPECT_EQ(row.substr(row.size() - 7), "  10000");
}

// The NPTS column takes the width of the validation point count in every row of both
// tables, the AVG row's and the column line's: six columns for 999999 points, one blank
// and seven digits for 1000000 (doc/file-layouts.md, "Widened fields").
TEST(Valid, NptsColumnTakesTheWidthOfThePointCount) {
    struct Case {
        long n;
        std::vector<std::string> valid, valido;  // column line, then the first columns of each row
    } cases[] = {
        {999999,
         {" SURF  NPTS        ME", "    1999999   ", "    2     5   ", "  AVG500002   "},
         {" SURF  NPTS  TRUE POS", "    1999999    999999", "    2     5         0         5", "  AVG500002  499999.5"}},
        {1000000,
         {" SURF    NPTS        ME", "    1 1000000   ", "    2       5   ", "  AVG  500002   "},
         {" SURF    NPTS  TRUE POS", "    1 1000000   1000000", "    2       5         0         5",
          "  AVG  500002  500000.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Points p(c.n, 2);
        for (long i = 1; i <= p.n; ++i) {
            p.zt(i, 1) = 1.0, p.zzt[static_cast<size_t>(i - 1)] = 1.0f;
            if (i > 5) p.flags(i, 2) = 1;
        }
        for (const bool categories : {false, true}) {
            const std::vector<std::string> rec = testutil::records(categories ? p.valido(2) : p.valid(2, 0));
            const std::vector<std::string>& want = categories ? c.valido : c.valid;
            ASSERT_EQ(rec.size(), want.size());
            for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(rec[k].substr(0, want[k].size()), want[k]) << k;
        }
    }
}

TEST(Valid, AverageRowDividesByEverySurface) {
    // Surface 1: 10 points of error 1; surface 2: 11 points of error -2, one flagged;
    // surface 3: all flagged. AVG NPTS (10 + 10) / 3 = 6; ME (1 - 2) / 3; MAE (1 + 2) / 3;
    // RMS sqrt((1 + 4) / 3) = 1.291; MAX -2 at the first point of surface 2.
    Points p(11, 3);
    for (long i = 1; i <= 11; ++i) {
        std::string label = "S";
        label += std::to_string(i);  // not "S" + ...: GCC 12 warns falsely (-Wrestrict)
        p.sitt[static_cast<size_t>(i - 1)].set(label);
        p.zt(i, 1) = 0.0, p.zzt[static_cast<size_t>(i - 1)] = 1.0f;
        p.zt(i, 2) = 2.0, p.zzt[static_cast<size_t>(i - 1 + 11)] = 0.0f;
        p.flags(i, 3) = 1;
    }
    p.flags(11, 1) = 1;
    p.flags(1, 2) = 1;
    EXPECT_EQ(p.valid(3, 3), std::string(kValidHead) +
                                 "    1    10      1.00       1.00       1.00       1.00      S1\n"
                                 "    2    10     -2.00       2.00       2.00      -2.00      S2\n"
                                 "    3     0      0.00       0.00       0.00    \n"
                                 "  AVG     6    -0.333       1.00       1.29      -2.00      S2\n");
}

TEST(Valid, NoPointAnywhereNamesNoSite) {
    // Every point flagged in both surfaces: zero rows, and an AVG row of zeros whose SITE
    // column is empty.
    Points p(2, 2);
    for (long i = 1; i <= 2; ++i) p.flags(i, 1) = p.flags(i, 2) = 1;
    EXPECT_EQ(p.valid(2, 0), std::string(kValidHead) +
                                 "    1     0      0.00       0.00       0.00    \n"
                                 "    2     0      0.00       0.00       0.00    \n"
                                 "  AVG     0      0.00       0.00       0.00       0.00      \n");
}

TEST(Valido, MatchesFortranReference) {
    Points p = six_points();
    p.set(1, {1.0, 0.0, 0.5, 1.0, 0.0, 0.75}, {0.9f, 0.1f, 0.6f, 0.5f, 0.51f, 0.2f});
    p.set(3, {0.0, 1.0, 1.0, 0.0, 1.0, 1.0}, {0.0f, 1.0f, 0.7f, 0.4f, 0.0f, 1.0f});
    EXPECT_EQ(p.valido(3) + p.valido(1), testutil::read_file(TEST_DATA_DIR "/valido_tables.txt"));
}

TEST(Valido, PooledPercentagesAndThresholds) {
    // Surface 1: 100 points, 10 wrong (false positives); surface 2: 50 points, 20 wrong
    // (false negatives). DIFF 10.0 and 40.0; AVG DIFF 30 of 150 = 20.0, not 25.0.
    Points p(100, 2);
    for (long i = 1; i <= 100; ++i) {
        p.zt(i, 1) = 0.0;
        p.zzt[static_cast<size_t>(i - 1)] = i <= 10 ? 0.75f : 0.5f;  // 0.5 is absence
        p.zt(i, 2) = 1.0;
        p.zzt[static_cast<size_t>(i - 1 + 100)] = i <= 20 ? 0.25f : 1.0f;
        if (i > 50) p.flags(i, 2) = 1;
    }
    EXPECT_EQ(p.valido(2), std::string(kValidoHead) +
                               "    1   100         0        90        10         0      10.0      90.0\n"
                               "    2    50        30         0         0        20      40.0      60.0\n"
                               "  AVG    75      15.0      45.0       5.0      10.0      20.0      80.0\n");
}

TEST(Valido, SurfacesWithoutPoints) {
    // A surface without points ends its row before the percentages; with no point in any
    // surface the AVG row does the same.
    Points p(2, 2);
    for (long i = 1; i <= 2; ++i) p.flags(i, 1) = p.flags(i, 2) = 1;
    EXPECT_EQ(p.valido(2), std::string(kValidoHead) +
                               "    1     0         0         0         0         0\n"
                               "    2     0         0         0         0         0\n"
                               "  AVG     0       0.0       0.0       0.0       0.0\n");
}

}  // namespace
