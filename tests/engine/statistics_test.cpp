// The statistics tables against tables printed by an independent Fortran program with the
// same layouts and formulas, and the untransformed statistics against hand calculations.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/statistics.hpp"
#include "test_util.hpp"

namespace {

// The per-surface arrays of one case, owned here and viewed by SurfaceStats.
struct Case {
    std::vector<int> nums;
    std::vector<double> rho, trace, zmean, zvar, gcv, msr, mse, gml, vml, avvar;
    int ncol = 1;
    int nknots = 0, nnull = 0, ncov = 0;
    engine::Matrix a, b;

    engine::SurfaceStats stats() const {
        engine::SurfaceStats st;
        st.nums = nums;
        st.rho = rho;
        st.trace = trace;
        st.zmean = zmean;
        st.zvar = zvar;
        st.gcv = gcv;
        st.msr = msr;
        st.mse = mse;
        st.gml = gml;
        st.vml = vml;
        st.avvar = avvar;
        st.ncol = ncol;
        return st;
    }
    int nsurf() const { return static_cast<int>(nums.size()); }

    // wrstat, then (for transformation 1 or 2) trstat and wrstat2.
    std::string print(int dtrans) const {
        std::ostringstream out;
        engine::SurfaceStats st = stats();
        engine::wrstat(out, nsurf(), st, nknots, nnull, ncov, a.view(), b.view());
        if (dtrans == 1 || dtrans == 2) {
            std::vector<double> gcvt(nums.size()), msrt(nums.size()), mset(nums.size());
            engine::trstat(dtrans, nsurf(), st, gcvt, msrt, mset);
            engine::wrstat2(out, nsurf(), st, gcvt, msrt, mset);
        }
        return out.str();
    }
};

// b holds the null-space covariances as nnull x nnull x surfaces.
void set_b(engine::Matrix& b, int nnull, int k, int s, double value) { b(k, (s - 1) * nnull + k) = value; }

Case two_surfaces() {
    Case c;
    c.nums = {10, 10};
    c.rho = {2.5e-4, 1.0e2};
    c.trace = {1.0, 4.95};
    c.zmean = {12.345, -3.5};
    c.zvar = {4.0, 0.0625};
    c.gcv = {0.5, 0.02};
    c.msr = {0.25, 0.015};
    c.avvar = {2.0};
    c.ncol = 1;
    c.mse = {0.125, 0.005};
    c.gml = {1.1, 0.9};
    c.vml = {0.3, 0.01};
    c.nknots = 10;
    c.nnull = 5;
    c.ncov = 2;
    c.a = engine::Matrix(5, 2);
    c.a(4, 1) = 1.5;
    c.a(5, 1) = -2.25e-3;
    c.a(4, 2) = 100.0;
    c.b = engine::Matrix(5, 10);
    set_b(c.b, 5, 4, 1, 0.04);
    set_b(c.b, 5, 5, 1, 1.0e-8);
    set_b(c.b, 5, 4, 2, 2.25);
    return c;
}

Case three_surfaces() {
    Case c;
    c.nums = {10, 10, 11};
    c.rho = {0.0, 1.0e-10, 3.0e5};
    c.trace = {7.0, 0.0, 2.5};
    c.zmean = {100.0, 0.001, 55.5};
    c.zvar = {9.0, 1.0e-6, 0.0};
    c.gcv = {0.01, 0.25, 1.0e5};
    c.msr = {0.009, 0.2, 9.9e4};
    c.avvar = {1.0, 2.0, 4.0};
    c.ncol = 3;
    c.mse = {0.001, 0.1, 5.0e4};
    c.gml = {0.5, 0.6, 0.7};
    c.vml = {0.05, 0.06, 0.07};
    c.nknots = 11;
    c.nnull = 3;
    c.ncov = 0;
    c.a = engine::Matrix(3, 3);
    c.b = engine::Matrix(3, 9);
    return c;
}

Case one_surface() {
    Case c;
    c.nums = {50};
    c.rho = {0.0123};
    c.trace = {40.0};
    c.zmean = {-0.5};
    c.zvar = {2.0};
    c.gcv = {1.5};
    c.msr = {1.25};
    c.avvar = {0.5};
    c.mse = {1.0};
    c.gml = {2.0};
    c.vml = {3.0};
    c.nknots = 50;
    c.nnull = 4;
    c.ncov = 1;
    c.a = engine::Matrix(4, 1);
    c.a(4, 1) = -7.125;
    c.b = engine::Matrix(4, 4);
    set_b(c.b, 4, 4, 1, 0.0625);
    return c;
}

// Two surfaces with two covariates and one relative variance column (every VAR divided by
// AVVAR(1)); surface 2's signal 10 - 4.95 lies just below the single precision limit
// 5 + 0.05 and is flagged, surface 1's signal 9 equals 0.9 x 10 in single precision and is
// not. Logarithm transformation.
TEST(Wrstat, TwoSurfacesMatchFortranReference) {
    EXPECT_EQ(two_surfaces().print(1), testutil::read_file(TEST_DATA_DIR "/stats_two.txt"));
}

// Three surfaces with counts 10, 10, 11 (AVG count 10), a signal equal to the null-space
// size and one of the whole count (both flagged), a zero trace (VAR 0), one relative
// variance column per surface, no covariates (no fourth table). Square root transformation.
TEST(Wrstat, ThreeSurfacesMatchFortranReference) {
    EXPECT_EQ(three_surfaces().print(2), testutil::read_file(TEST_DATA_DIR "/stats_three.txt"));
}

// One surface: no AVG rows; one covariate.
TEST(Wrstat, OneSurfaceMatchesFortranReference) {
    EXPECT_EQ(one_surface().print(0), testutil::read_file(TEST_DATA_DIR "/stats_one.txt"));
}

// The NPTS column takes the width of the largest data count in every row, the AVG row's and
// the column line's: the layout's eight columns for 99999999, one blank and nine digits
// for 100000000 (doc/file-layouts.md, "Widened fields").
TEST(Wrstat, NptsColumnTakesTheWidthOfTheLargestCount) {
    struct Width {
        int nums1;
        std::vector<std::string> lines;  // column line, then the first columns of each row
    } widths[] = {
        {99999999,
         {" SURF       RHO    NPTS     ERROR", "    1 0.250E-0399999999", "    2 0.100E+03      10",
          "  AVG 0.500E+0250000004"}},
        {100000000,
         {" SURF       RHO      NPTS     ERROR", "    1 0.250E-03 100000000", "    2 0.100E+03        10",
          "  AVG 0.500E+02  50000005"}},
    };
    for (const Width& w : widths) {
        SCOPED_TRACE(w.nums1);
        Case c = two_surfaces();
        c.nums[0] = w.nums1;
        const std::vector<std::string> rec = testutil::records(c.print(0));
        ASSERT_GE(rec.size(), 7u);
        for (size_t k = 0; k < w.lines.size(); ++k) EXPECT_EQ(rec[k + 3].substr(0, w.lines[k].size()), w.lines[k]) << k;
    }
}

TEST(Wrstat, HeadingsAndColumnLines) {
    const std::vector<std::string> r = testutil::records(one_surface().print(0));
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r[0], "");
    EXPECT_EQ(r[1], " SURFACE STATISTICS");
    EXPECT_EQ(r[2], " ------------------");
    EXPECT_EQ(r[3], " SURF       RHO    NPTS     ERROR    SIGNAL    SURF     MEAN     STD DEV");
    EXPECT_EQ(r[5], "");
    EXPECT_EQ(r[6], " SURF       GCV       MSR       VAR     SURF   RTGCV     RTMSR     RTVAR");
}

// The range flag stands in column 45 of a row: I5, E10.3, I8, 2F10.1, 1X.
TEST(Wrstat, RangeFlag) {
    struct Flag {
        int nums;
        double trace;
        int nnull, nknots;
        char flag;
    } cases[] = {
        {10, 7.0, 3, 10, '*'},          // signal equal to the null-space size
        {10, 6.95, 3, 10, ' '},         // 3.05 lies above 3 + 0.05 in single precision (3.0499999523)
        {10, 6.9500000200, 3, 10, ' '}, // so does 3.04999998, below 3.05 in double precision
        {10, 6.9500000600, 3, 10, '*'}, // 3.04999994 lies below it
        {10, 1.0, 3, 10, ' '},          // 9 is not above 0.9 x 10 = 9 in single precision
        {10, 0.9999990, 3, 10, '*'},    // 9.000001 is
        {20, 0.0, 3, 40, ' '},          // interpolating 20 data with 40 knots: 20 is below 36
    };
    for (const Flag& f : cases) {
        Case c = one_surface();
        c.nums = {f.nums};
        c.trace = {f.trace};
        c.nnull = f.nnull;
        c.nknots = f.nknots;
        c.ncov = 0;
        const std::string row = testutil::records(c.print(0)).at(4);
        ASSERT_GT(row.size(), 44u);
        EXPECT_EQ(row[44], f.flag) << row;
    }
}

// Hand calculations: (e^0.01 - 1) e^0.01 100 = 1.0151172...; 0.25 (0.5 + 16) = 4.125.
TEST(Trstat, UntransformedValues) {
    std::vector<double> zmean{10.0, 4.0}, gcv{0.01, 0.0}, msr{0.0, 0.25}, mse{0.0, 0.0};
    engine::SurfaceStats st;
    st.zmean = zmean;
    st.gcv = gcv;
    st.msr = msr;
    st.mse = mse;
    std::vector<double> gcvt(2), msrt(2), mset(2);
    engine::trstat(1, 1, st, gcvt, msrt, mset);
    EXPECT_NEAR(gcvt[0], 1.0151172, 1e-7);
    engine::trstat(2, 2, st, gcvt, msrt, mset);
    EXPECT_EQ(msrt[1], 4.125);
}

TEST(Trstat, OtherTransformationsSetNothing) {
    std::vector<double> zmean{10.0}, x{0.5};
    engine::SurfaceStats st;
    st.zmean = zmean;
    st.gcv = x;
    st.msr = x;
    st.mse = x;
    for (int dtrans : {0, 3, 4, 5}) {
        std::vector<double> gcvt{-7.0}, msrt{-7.0}, mset{-7.0};
        engine::trstat(dtrans, 1, st, gcvt, msrt, mset);
        EXPECT_EQ(gcvt[0], -7.0);
        EXPECT_EQ(msrt[0], -7.0);
        EXPECT_EQ(mset[0], -7.0);
    }
}

}  // namespace
