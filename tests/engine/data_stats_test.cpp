/*
 * Tests the engine's data statistics: getdat1 counts each surface's unflagged points and takes
 * their mean and variance, getdat2 turns relative variances into weights and weighted data and
 * prints a table, and intpar checks and converts each surface's smoothing value. Each routine is
 * called through a wrapper that presets the outputs to sentinel values, so entries the routine
 * leaves untouched stay visible. The wrapper also captures any fatal message through fatal_of, and
 * the message is empty when the call succeeds. Matrices are indexed from 1 with one column per
 * surface, and a flag of 1 or 2 excludes a point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "data_fixtures.hpp"
#include "engine/data_points.hpp"
#include "engine/data_stats.hpp"

using datatest::fatal_of;
using engine::FlagMatrix;
using engine::Matrix;

namespace {

// ---------------------------------------------------------------- getdat1

struct Stats {
    std::vector<int> nums;
    std::vector<double> mean, var;
    std::string fatal;
};

// The column count of z is the number of surfaces. nums, mean and var are preset to -1 so that any
// entry getdat1 does not set shows up.
Stats run_getdat1(long n, const Matrix& z, const FlagMatrix& f) {
    Stats s;
    const int ns = static_cast<int>(z.cols);
    s.nums.assign(static_cast<size_t>(ns), -1);
    s.mean.assign(static_cast<size_t>(ns), -1);
    s.var.assign(static_cast<size_t>(ns), -1);
    s.fatal = fatal_of([&] { engine::getdat1(n, s.nums, z.view(), f.view(), ns, s.mean, s.var); });
    return s;
}

// Builds an ld-by-1 matrix. Rows beyond v hold -1e300, so a routine that reads past the point
// count gives a result far from the expected one.
Matrix column(const std::vector<double>& v, long ld) {
    Matrix z(ld, 1, -1e300);
    for (size_t i = 0; i < v.size(); ++i) z(static_cast<long>(i) + 1, 1) = v[i];
    return z;
}

TEST(Getdat1, CountsMeansAndVariancesOfTheUnflaggedData) {
    // Surface 1: 2 4 4 4 5 5 7 9, mean 5, squared deviations 32, variance 32/7.
    // Surface 2: 1 2 3 and a flagged 100: mean 2, variance 1.
    Matrix z(10, 2, 0.0);
    FlagMatrix f(10, 2);
    const double s1[] = {2, 4, 4, 4, 5, 5, 7, 9}, s2[] = {1, 100, 2, 3};
    for (long i = 1; i <= 8; ++i) z(i, 1) = s1[i - 1];
    for (long i = 1; i <= 4; ++i) z(i, 2) = s2[i - 1];
    for (long i = 5; i <= 8; ++i) f(i, 2) = 1;
    f(2, 2) = 2;
    // If getdat1 read this row, the mean of surface 1 would move far from 5.
    z(9, 1) = 1e6;  // beyond the point count
    Stats s = run_getdat1(8, z, f);
    EXPECT_EQ(s.fatal, "");
    // Surface 2 keeps rows 1, 3 and 4. Rows 5 to 8 carry flag 1 and row 2 carries flag 2, so both
    // flag values exclude a point.
    EXPECT_EQ(s.nums, (std::vector<int>{8, 3}));
    EXPECT_EQ(s.mean[0], 5.0);
    EXPECT_DOUBLE_EQ(s.var[0], 32.0 / 7.0);
    EXPECT_EQ(s.mean[1], 2.0);
    EXPECT_DOUBLE_EQ(s.var[1], 1.0);
}

TEST(Getdat1, LargeMeansAndConstantData) {
    // 1e9 + {1, 2, 3}: variance exactly 1; a sum of squares near 3e18 would lose it.
    Stats s = run_getdat1(3, column({1e9 + 1, 1e9 + 2, 1e9 + 3}, 3), FlagMatrix(3, 1));
    EXPECT_EQ(s.mean[0], 1e9 + 2);
    EXPECT_EQ(s.var[0], 1.0);
    // Constant data: variance 0, never negative.
    s = run_getdat1(5, column({0.1, 0.1, 0.1, 0.1, 0.1}, 5), FlagMatrix(5, 1));
    EXPECT_EQ(s.var[0], 0.0);
}

// With n = 4, one flagged point leaves 3 data, the smallest count getdat1 accepts.
TEST(Getdat1, Failures) {
    FlagMatrix f(4, 1);
    f(2, 1) = 1;
    const Matrix z = column({1, 2, 3, 4}, 4);
    EXPECT_EQ(run_getdat1(4, z, f).fatal, "");  // exactly 3 unflagged data
    f(3, 1) = 1;
    // Two flagged points leave only 2 data.
    EXPECT_EQ(run_getdat1(4, z, f).fatal, "getdat1 - too few data points");
    EXPECT_EQ(run_getdat1(0, z, f).fatal, "GETDAT1 - NO DATA POINTS");
    // n = 5 exceeds the 4 rows of z.
    EXPECT_EQ(run_getdat1(5, z, f).fatal, "GETDAT1 - TOO MANY DATA POINTS");
}

// ---------------------------------------------------------------- getdat2

struct Weights {
    Matrix zz;
    std::vector<double> avvar;
    std::string out, fatal;
};

// zz is preset to -7 so that entries getdat2 does not write stay visible. sigma is passed by
// reference because getdat2 rescales it in place.
Weights run_getdat2(long n, const Matrix& z, const FlagMatrix& f, Matrix& sigma) {
    Weights w;
    w.zz = Matrix(z.rows, z.cols, -7.0);
    w.avvar.assign(static_cast<size_t>(sigma.cols), -1);
    std::ostringstream out;
    w.fatal = fatal_of([&] {
        engine::getdat2(out, n, z.view(), w.zz.view(), f.view(), static_cast<int>(z.cols), sigma.view(),
                        static_cast<int>(sigma.cols), w.avvar);
    });
    w.out = out.str();
    return w;
}

// The table heading that getdat2 prints before one line per sigma column.
const std::string kHeading = "\n  SURF  MEAN RELATIVE VARIANCE  ROOT MEAN REL VAR\n";

// The variances 1, 2 and 3 have mean 2. Each one becomes sqrt(v / mean), giving sqrt(0.5), 1 and
// sqrt(1.5), and each weighted datum is z divided by that value.
TEST(Getdat2, RelativeVariancesOneTwoThree) {
    Matrix z = column({3, 6, 9}, 3), sigma = column({1, 2, 3}, 3);
    Weights w = run_getdat2(3, z, FlagMatrix(3, 1), sigma);
    EXPECT_EQ(w.fatal, "");
    // The table line: 2 and sqrt(2) in G24.3 and G19.3 (as gfortran writes them).
    EXPECT_EQ(w.out, kHeading + "     1                2.00               1.41    \n");
    EXPECT_EQ(w.avvar[0], 2.0);
    EXPECT_DOUBLE_EQ(sigma(1, 1), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(sigma(2, 1), 1.0);
    EXPECT_DOUBLE_EQ(sigma(3, 1), std::sqrt(1.5));
    EXPECT_DOUBLE_EQ(w.zz(1, 1), 3 / std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(w.zz(2, 1), 6.0);
    EXPECT_DOUBLE_EQ(w.zz(3, 1), 9 / std::sqrt(1.5));
}

// When every variance is 1, the mean is 1 and each weight is 1. The single sigma column serves
// both surfaces, so both come out equal to z.
TEST(Getdat2, NoRelativeVariancesLeaveTheDataUnweighted) {
    Matrix z(4, 2), sigma(4, 1, 1.0);
    for (long i = 1; i <= 4; ++i) {
        z(i, 1) = 0.5 * static_cast<double>(i);
        z(i, 2) = -3.0 * static_cast<double>(i);
    }
    Weights w = run_getdat2(4, z, FlagMatrix(4, 2), sigma);
    EXPECT_EQ(w.out, kHeading + "     1                1.00               1.00    \n");
    for (long i = 1; i <= 4; ++i) {
        EXPECT_EQ(sigma(i, 1), 1.0);
        EXPECT_EQ(w.zz(i, 1), z(i, 1));
        EXPECT_EQ(w.zz(i, 2), z(i, 2));
    }
}

TEST(Getdat2, FlaggedPointsAndOneColumnPerSurface) {
    // Surface 1 uses points 1, 3, 4 (variances 1, 4, 4: mean 3); surface 2 uses points 1,
    // 2, 4 (variances 2, 1, 3: mean 2). Point 2's zero variance in column 1 is flagged.
    Matrix z(4, 2), sigma(4, 2);
    const double v1[] = {1, 0, 4, 4}, v2[] = {2, 1, 99, 3};
    for (long i = 1; i <= 4; ++i) {
        z(i, 1) = 10.0 * static_cast<double>(i);
        z(i, 2) = static_cast<double>(i);
        sigma(i, 1) = v1[i - 1];
        sigma(i, 2) = v2[i - 1];
    }
    FlagMatrix f(4, 2);
    f(2, 1) = 1;
    f(3, 2) = 1;
    Weights w = run_getdat2(4, z, f, sigma);
    EXPECT_EQ(w.fatal, "");
    EXPECT_EQ(w.avvar, (std::vector<double>{3.0, 2.0}));
    EXPECT_EQ(sigma(2, 1), 0.0);   // flagged: as read
    EXPECT_EQ(sigma(3, 2), 99.0);  // flagged: as read
    EXPECT_DOUBLE_EQ(sigma(3, 1), std::sqrt(4.0 / 3.0));
    EXPECT_DOUBLE_EQ(sigma(4, 2), std::sqrt(1.5));
    // Weighted data packed per surface in point order.
    EXPECT_DOUBLE_EQ(w.zz(1, 1), 10 / std::sqrt(1.0 / 3.0));
    EXPECT_DOUBLE_EQ(w.zz(2, 1), 30 / std::sqrt(4.0 / 3.0));
    EXPECT_DOUBLE_EQ(w.zz(3, 1), 40 / std::sqrt(4.0 / 3.0));
    EXPECT_EQ(w.zz(4, 1), -7.0);  // beyond the surface's count: not set
    EXPECT_DOUBLE_EQ(w.zz(1, 2), 1.0);
    EXPECT_DOUBLE_EQ(w.zz(2, 2), 2 / std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(w.zz(3, 2), 4 / std::sqrt(1.5));
}

TEST(Getdat2, OneColumnServesEverySurface) {
    // The mean counts the points surface 1 uses (1, 3: variances 2 and 6, mean 4). Point 2,
    // flagged in surface 1 only, still weights surface 2: its variance 1 becomes sqrt(1/4).
    Matrix z(3, 2, 8.0), sigma = column({2, 1, 6}, 3);
    FlagMatrix f(3, 2);
    f(2, 1) = 1;
    Weights w = run_getdat2(3, z, f, sigma);
    EXPECT_EQ(w.fatal, "");
    EXPECT_EQ(w.avvar[0], 4.0);
    EXPECT_DOUBLE_EQ(sigma(1, 1), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(sigma(2, 1), 0.5);
    EXPECT_DOUBLE_EQ(sigma(3, 1), std::sqrt(1.5));
    EXPECT_DOUBLE_EQ(w.zz(2, 1), 8 / std::sqrt(1.5));
    EXPECT_DOUBLE_EQ(w.zz(2, 2), 16.0);

    // A point that surface 2 uses needs a positive variance too.
    Matrix sigma0 = column({2, 0, 6}, 3);
    EXPECT_EQ(run_getdat2(3, z, f, sigma0).fatal, "GETDAT2 - NON-POSITIVE VARIANCE");
    f(2, 2) = 1;  // used by no surface: left alone
    Matrix sigma1 = column({2, 0, 6}, 3);
    EXPECT_EQ(run_getdat2(3, z, f, sigma1).fatal, "");
    EXPECT_EQ(sigma1(2, 1), 0.0);
}

TEST(Getdat2, NonPositiveVarianceOfAnUnflaggedPoint) {
    for (double bad : {0.0, -2.0}) {
        Matrix z = column({1, 2, 3}, 3), sigma = column({1, bad, 3}, 3);
        EXPECT_EQ(run_getdat2(3, z, FlagMatrix(3, 1), sigma).fatal, "GETDAT2 - NON-POSITIVE VARIANCE");
    }
}

TEST(Getdat2, TheMeanIsSummedInSinglePrecision) {
    // 16777216 + 1 + 1 stays 16777216 in single precision; divided by 3 in single
    // precision it is 5592405.5 (gfortran: a REAL sum over an INTEGER count).
    Matrix z = column({1, 1, 1}, 3), sigma = column({16777216, 1, 1}, 3);
    Weights w = run_getdat2(3, z, FlagMatrix(3, 1), sigma);
    EXPECT_EQ(w.avvar[0], 5592405.5);
    // The mean 5592405.5 prints as 0.559E+07, and its square root, about 2364.8, prints as
    // 0.236E+04.
    EXPECT_EQ(w.out, kHeading + "     1               0.559E+07          0.236E+04\n");
}

// ---------------------------------------------------------------- intpar

TEST(Intpar, ChecksAndConvertsTheSmoothingValues) {
    const std::string kNeg = "INTPAR - SMOOTHING PARAMETER NEGATIVE", kSig = "INTPAR - SIGNAL TOO LARGE";
    // Expected results by option. Option 0 leaves par as it is. Option 2 takes par as a standard
    // deviation and sets both par and var to par squared times avvar: 3 and 0.25 give 2.25, and
    // 0.5 and 2 give 0.5. Option 3 takes par as a signal, valid from the null-space size up to the
    // count, and replaces it with count minus signal: 10 - 5.5 = 4.5. Options 1 and 4 leave par at
    // 0. Every option except 2 sets var to -1.
    struct Case {
        const char* name;
        int iopt;
        double par;
        int count, nullsize;
        double avvar;
        double par_out, var_out;
        std::string fatal;
    } cases[] = {
        {"fixed smoothing parameter", 0, 0.25, 10, 3, 2.0, 0.25, -1.0, ""},
        {"fixed smoothing parameter 0", 0, 0.0, 10, 3, 2.0, 0.0, -1.0, ""},
        {"negative smoothing parameter", 0, -1e-9, 10, 3, 2.0, 0, 0, kNeg},
        {"error standard deviation", 2, 0.5, 10, 3, 2.0, 0.5, 0.5, ""},
        {"error standard deviation 3", 2, 3.0, 10, 3, 0.25, 2.25, 2.25, ""},
        {"negative standard deviation", 2, -0.5, 10, 3, 2.0, 0, 0, kNeg},
        {"signal between", 3, 5.5, 10, 3, 2.0, 4.5, -1.0, ""},
        {"signal at the null-space size", 3, 3.0, 10, 3, 2.0, 7.0, -1.0, ""},
        {"signal at the data count", 3, 10.0, 10, 3, 2.0, 0.0, -1.0, ""},
        {"signal below the null-space size", 3, 2.5, 10, 3, 2.0, 0, 0, kSig},
        {"signal above the data count", 3, 10.5, 10, 3, 2.0, 0, 0, kSig},
        {"minimise GCV", 1, 0.0, 10, 3, 2.0, 0.0, -1.0, ""},
        {"minimise GML", 4, 0.0, 10, 3, 2.0, 0.0, -1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> counts = {c.count}, iopt = {c.iopt};
        // var is preset to 7, so the expected -1 shows that intpar wrote it.
        std::vector<double> avvar = {c.avvar}, par = {c.par}, var = {7.0};
        std::string fatal = fatal_of([&] { engine::intpar(counts, 1, c.nullsize, avvar, 1, iopt, par, var); });
        EXPECT_EQ(fatal, c.fatal);
        // After a fatal message the outputs are not checked.
        if (!c.fatal.empty()) continue;
        EXPECT_DOUBLE_EQ(par[0], c.par_out);
        EXPECT_EQ(var[0], c.var_out);
    }
}

TEST(Intpar, EachSurfaceWithItsOwnCountAndColumn) {
    // Surface 1: signal 8 of its 9 data; surface 2: signal 8 of 7 data is too large.
    std::vector<int> counts = {9, 7}, iopt = {3, 3};
    std::vector<double> avvar = {1.0}, par = {8.0, 6.0}, var(2);
    EXPECT_EQ(fatal_of([&] { engine::intpar(counts, 2, 3, avvar, 1, iopt, par, var); }), "");
    // 9 - 8 = 1 for surface 1, and 7 - 6 = 1 for surface 2.
    EXPECT_EQ(par, (std::vector<double>{1.0, 1.0}));
    par = {8.0, 8.0};
    EXPECT_EQ(fatal_of([&] { engine::intpar(counts, 2, 3, avvar, 1, iopt, par, var); }), "INTPAR - SIGNAL TOO LARGE");

    // Two columns: surface 2's error variance uses the mean relative variance of column 2;
    // with one column every surface uses column 1.
    iopt = {2, 2};
    avvar = {2.0, 8.0};
    par = {0.5, 0.5};
    engine::intpar(counts, 2, 3, avvar, 2, iopt, par, var);
    // Both par values are 0.5, whose square is 0.25. Times the column means 2 and 8, this gives
    // 0.5 and 2.
    EXPECT_EQ(var, (std::vector<double>{0.5, 2.0}));
    par = {0.5, 0.5};
    engine::intpar(counts, 2, 3, avvar, 1, iopt, par, var);
    // With one column, both surfaces use avvar[0] = 2, so both give 0.25 × 2 = 0.5.
    EXPECT_EQ(var, (std::vector<double>{0.5, 0.5}));
}

}  // namespace
