// Evaluation of fitted surfaces at points (calrow, calsur, rowstt): values against the
// model formula, against the point-by-point evaluation, back-transformations, masking,
// the mean mode, surface variables and row statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/evaluation.hpp"
#include "eval_fixture.hpp"
#include "eval_oracle.hpp"
#include "recio/error.hpp"
#include "tests/support/fatal_of.hpp"

namespace {

using namespace evaltest;


constexpr float kSpecial = -999.0f;

// Sums of the n terms of a surface value, taken in another order, differ by at most about
// n * eps * (sum of |terms|); 1e-12 of that sum covers n up to a few thousand.
constexpr double kRel = 1e-12;

// The tolerance of a single precision output against a double value computed in another
// summation order: the order's rounding, then the rounding to single precision.
double ftol(double v, double scale) { return fulp(v) + kRel * scale; }

struct Run {
    Fixture& fx;
    Points& pts;
    std::vector<int> isel;
    long nsel() const { return static_cast<long>(isel.size()); }
};

// ---------------------------------------------------------------------------------------
// Values against the model formula

struct FormulaCase {
    const char* name;
    bool surface_vars;
    int knots;
    std::vector<int> isel;
    long n, ld;
    int mask_every;
};

TEST(Calrow, ValuesAgreeWithTheModelFormula) {
    const std::vector<FormulaCase> cases = {
        {"head variables, all surfaces", false, 25, {1, 2, 3}, 40, 40, 7},
        {"head variables, two blocks of points", false, 300, {1, 3}, 1100, 1105, 5},
        {"surface variables, surfaces 2 and 3", true, 25, {2, 3}, 40, 50, 6},
        {"no knots", false, 0, {2}, 9, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(c.surface_vars, c.knots, 3, 11);
        Points pts(fx, c.n, c.ld, static_cast<int>(c.isel.size()), 12, c.mask_every);
        const long nsel = static_cast<long>(c.isel.size());
        engine::SurfaceSet s = fx.set();
        Matrix t(c.ld, fx.nnull);
        FMatrix z(c.ld, nsel);
        Acc acc(nsel, fx.nb(), 1, 0);
        engine::EvalWork work;
        engine::EvalPoints ep = pts.view();
        engine::calrow(s, c.isel, 0, ep, 1, t.view(), z.view(), static_cast<int>(nsel), kSpecial, acc.rs(),
                       acc.wt.view(), work);
        long live = 0;
        for (long p = 1; p <= c.n; ++p) live += pts.mask[p - 1] == 0;
        for (long js = 1; js <= nsel; ++js) {
            double mn = 1e30, mx = -1e30, sum = 0.0;
            for (long p = 1; p <= c.n; ++p) {
                if (pts.mask[p - 1] != 0) {
                    EXPECT_EQ(z(p, js), kSpecial);
                    continue;
                }
                double scale = 0.0;
                const auto w = dense_basis(fx, pts, p, c.isel[js - 1], static_cast<int>(js));
                const double f = dense_value(fx, w, c.isel[js - 1], &scale);
                ASSERT_NEAR(z(p, js), f, ftol(f, scale)) << "point " << p << " position " << js;
                mn = std::min(mn, static_cast<double>(z(p, js)));
                mx = std::max(mx, static_cast<double>(z(p, js)));
                sum += z(p, js);
            }
            EXPECT_EQ(acc.znum[js - 1], static_cast<double>(live));
            EXPECT_EQ(acc.zmin[js - 1], mn);
            EXPECT_EQ(acc.zmax[js - 1], mx);
            EXPECT_NEAR(acc.zsum[js - 1], sum, 1e-12 * std::abs(sum) + 1e-9);
        }
    }
}

// The point variables and the surfaces' knot arrays are only read: with surface variables
// each surface's knots are placed in the evaluation's work, not in the surface set's.
TEST(Calrow, SurfaceVariablesUseEachSurfacesKnotsAndLeaveTheInputs) {
    Fixture fx(true, 12, 3, 21);
    Points pts(fx, 10, 10, 2, 22);
    const Matrix x0 = pts.x0, x1 = pts.x1, xk = fx.xk, xk1 = fx.xk1;
    engine::SurfaceSet s = fx.set();
    Matrix t(10, fx.nnull);
    FMatrix z(10, 2);
    Acc acc(2, fx.nb(), 2, 0);
    engine::EvalWork work;
    engine::EvalPoints ep = pts.view();
    engine::calrow(s, std::vector<int>{2, 3}, 0, ep, 0, t.view(), z.view(), 2, kSpecial, acc.rs(), acc.wt.view(), work);
    EXPECT_EQ(pts.x0.data, x0.data);
    EXPECT_EQ(pts.x1.data, x1.data);
    EXPECT_EQ(fx.xk.data, xk.data);
    EXPECT_EQ(fx.xk1.data, xk1.data);
    // Position ir takes point-variable set ir with the knots of surface isel(ir); surface
    // 1's knots would give other values.
    double apart = 0.0;
    for (long p = 1; p <= 10; ++p)
        for (int ir = 1; ir <= 2; ++ir) {
            const int k = ir + 1;
            double sc = 0.0;
            const double f = dense_value(fx, dense_basis(fx, pts, p, k, ir), k, &sc);
            EXPECT_NEAR(z(p, ir), f, ftol(f, sc));
            apart = std::max(apart, std::abs(dense_value(fx, dense_basis(fx, pts, p, 1, ir), k) - f));
        }
    EXPECT_GT(apart, 1e-2);
}

// A point outside the domain of a transformation, of a head variable or of the surface
// variable of any one position, is left out by every surface alike: masked, written as
// the special value and not counted.
TEST(Calrow, PointsOutsideAnyPositionsDomainAreLeftOutByEverySurface) {
    Fixture fx(true, 12, 3, 21);
    fx.tcode = {3, 3};  // log(x) for the head variable and the surface variable
    fx.tcoef(1, 1) = 1.0;
    fx.tcoef(2, 1) = 0.0;
    fx.tcoef(1, 2) = 1.0;
    fx.tcoef(2, 2) = 0.0;
    Points pts(fx, 5, 5, 2, 22);
    pts.x0(2, 1) = -1.0;  // the head variable: outside for every position
    pts.x1(3, 2) = -0.5;  // the second position's surface variable
    pts.x1(4, 1) = 0.0;   // the first position's: log 0 is not finite
    engine::SurfaceSet s = fx.set();
    Matrix t(5, fx.nnull);
    FMatrix z(5, 2);
    Acc acc(2, fx.nb(), 2, 0);
    engine::EvalWork work;
    engine::EvalPoints ep = pts.view();
    engine::calrow(s, std::vector<int>{2, 3}, 0, ep, 1, t.view(), z.view(), 2, kSpecial, acc.rs(), acc.wt.view(), work);
    EXPECT_EQ(pts.mask, (std::vector<int>{0, 1, 1, 1, 0}));
    for (long p = 1; p <= 5; ++p)
        for (int ir = 1; ir <= 2; ++ir) {
            const bool masked = p >= 2 && p <= 4;
            EXPECT_EQ(z(p, ir) == kSpecial, masked) << p << ' ' << ir;
            EXPECT_TRUE(std::isfinite(z(p, ir))) << p << ' ' << ir;
        }
    EXPECT_EQ(acc.znum[0], 2.0);
    EXPECT_EQ(acc.znum[1], 2.0);
}

// ---------------------------------------------------------------------------------------
// Against the point-by-point evaluation: every back-transform code, values and the mean
// mode, over two calls so that the statistics accumulate.

TEST(Calrow, AgreesWithPointByPointEvaluation) {
    for (const bool sv : {false, true}) {
        for (const int code : {0, 1, 2, 5}) {
            for (const int nout : {2, 0}) {
                SCOPED_TRACE(std::string(sv ? "surface variables" : "head variables") + ", code " +
                             std::to_string(code) + ", nout " + std::to_string(nout));
                Fixture fx(sv, 150, 3, 31);
                const std::vector<int> isel{1, 3};
                const long w1 = (!sv && (code == 0 || code == 5)) ? 1 : 2;
                Acc got(2, fx.nb(), w1, 0), want(2, fx.nb(), w1, 0);
                engine::EvalWork work;
                for (int call = 1; call <= 2; ++call) {
                    Points pts(fx, call == 1 ? 700 : 333, 700, 2, 40 + call, 9);
                    Points opts = pts;
                    Fixture fxp = fx;
                    engine::SurfaceSet s = fxp.set();
                    Matrix t(700, fx.nnull);
                    FMatrix z(700, 2, 123.0f), zo(700, 2, 123.0f);
                    engine::EvalPoints ep = pts.view();
                    engine::calrow(s, isel, code, ep, 1, t.view(), z.view(), nout, kSpecial, got.rs(), got.wt.view(),
                                   work);
                    oracle_eval(fx, isel, code, opts, 1, zo, nout, kSpecial, want);
                    for (long js = 1; js <= 2; ++js)
                        for (long p = 1; p <= pts.n; ++p) {
                            // A value on the fitted scale has the tolerance of its sum; the
                            // back-transformed ones a relative tolerance of the same size.
                            const double scale = 100.0 * std::max(1.0, std::abs(static_cast<double>(zo(p, js))));
                            ASSERT_NEAR(z(p, js), zo(p, js), ftol(zo(p, js), scale)) << p;
                        }
                }
                EXPECT_EQ(got.znum, want.znum);
                for (long js = 0; js < 2; ++js) {
                    EXPECT_NEAR(got.zsum[js], want.zsum[js], 1e-6 * (std::abs(want.zsum[js]) + 1.0));
                    EXPECT_EQ(got.zmin[js], want.zmin[js]);
                    EXPECT_EQ(got.zmax[js], want.zmax[js]);
                }
                // The summed basis vectors are added in the same order: equal to the last bit.
                EXPECT_EQ(got.wt.data, want.wt.data);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Back-transformation: constant surfaces (knot coefficients 0) give f exactly.

struct BackCase {
    int code;
    double f, msr, sqb;
    float want;
};

TEST(Calrow, BackTransformedValues) {
    const std::vector<BackCase> cases = {
        {0, -2.5, 0.0, 0.0, -2.5f},
        {1, 0.0, 0.2, 0.0, static_cast<float>(1.1051709180756477)},  // exp(0.1)
        {2, 2.0, 0.5, 0.0, 4.0f},                                     // SQB 0: max(f,0)^2
        {2, 2.0, 0.5, -1.0, 4.0f},                                    // SQB below 0 likewise
        {2, 2.0, 0.5, 1.0, static_cast<float>(4.4403985389889415)},   // 4 + 0.5/(1 + e^-2)
        {2, -1.0, 0.5, 1.0, static_cast<float>(0.13447071068499755)}, // 0.5/(1 + e): logistic term only
        {2, -1.0, 0.5, 0.0, 0.0f},
        {5, 0.5, 0.0, 0.0, 0.0f},
        {5, 0.5000001, 0.0, 0.0, 1.0f},
        {5, 0.73, 0.0, 0.0, 1.0f},
        {5, -3.0, 0.0, 0.0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " f " + std::to_string(c.f));
        Fixture fx(false, 4, 1, 51);
        std::fill(fx.a.data.begin(), fx.a.data.end(), 0.0);
        std::fill(fx.b.data.begin(), fx.b.data.end(), 0.0);
        fx.a(1, 1) = c.f;
        fx.msr[0] = c.msr;
        fx.sqb[0] = c.sqb;
        Points pts(fx, 3, 3, 1, 52);
        engine::SurfaceSet s = fx.set();
        Matrix t(3, fx.nnull);
        FMatrix z(3, 1);
        Acc acc(1, fx.nb(), 1, 0);
        engine::EvalWork work;
        engine::EvalPoints ep = pts.view();
        engine::calrow(s, std::vector<int>{1}, c.code, ep, 0, t.view(), z.view(), 1, kSpecial, acc.rs(),
                       acc.wt.view(), work);
        for (long p = 1; p <= 3; ++p) EXPECT_EQ(z(p, 1), c.want);
    }
}

// ---------------------------------------------------------------------------------------
// Masking, special values and the statistics flag. Surface 1 is 5 everywhere, surface 2
// equals the special value everywhere.

struct MaskCase {
    const char* name;
    int statflag;
    std::vector<int> mask;
    // Expected per position: count, minimum, maximum, sum.
    double count;
    double min1, max1, sum1;
    double min2, max2, sum2;
};

TEST(Calrow, MaskingAndTheStatisticsFlag) {
    const double big = static_cast<double>(1.0e20f);
    const std::vector<MaskCase> cases = {
        {"flag 1: masked points and special values stay out", 1, {0, 1, 0, 0}, 3, 5, 5, 15, big, -big, 0},
        {"flag 0: special values enter the statistics", 0, {0, 1, 0, 0}, 3, -999, 5, 15 - 999, -999, -999, -3996},
        {"all masked: statistics as they were", 1, {1, 1, 1, 1}, 0, big, -big, 0, big, -big, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(false, 5, 2, 61);
        std::fill(fx.a.data.begin(), fx.a.data.end(), 0.0);
        std::fill(fx.b.data.begin(), fx.b.data.end(), 0.0);
        fx.a(1, 1) = 5.0;
        fx.a(1, 2) = -999.0;
        Points pts(fx, 4, 4, 2, 62);
        pts.mask = c.mask;
        engine::SurfaceSet s = fx.set();
        Matrix t(4, fx.nnull);
        FMatrix z(4, 2);
        Acc acc(2, fx.nb(), 1, 0);
        engine::EvalWork work;
        engine::EvalPoints ep = pts.view();
        engine::calrow(s, std::vector<int>{1, 2}, 0, ep, c.statflag, t.view(), z.view(), 2, kSpecial, acc.rs(),
                       acc.wt.view(), work);
        for (long p = 1; p <= 4; ++p) {
            EXPECT_EQ(z(p, 1), c.mask[p - 1] ? kSpecial : 5.0f);
            EXPECT_EQ(z(p, 2), kSpecial);
        }
        EXPECT_EQ(acc.znum[0], c.count);
        EXPECT_EQ(acc.znum[1], c.count);
        EXPECT_EQ(acc.zmin[0], c.min1);
        EXPECT_EQ(acc.zmax[0], c.max1);
        EXPECT_EQ(acc.zsum[0], c.sum1);
        EXPECT_EQ(acc.zmin[1], c.min2);
        EXPECT_EQ(acc.zmax[1], c.max2);
        EXPECT_EQ(acc.zsum[1], c.sum2);
    }
}

// ---------------------------------------------------------------------------------------
// The mean mode: nothing is written and the row statistics are not touched; codes 0 and 5
// sum the basis vectors (one column for all surfaces), codes 1 and 2 the values.

TEST(Calrow, MeanModeAccumulatesWithoutWriting) {
    for (const int code : {0, 5, 1, 2}) {
        SCOPED_TRACE(code);
        Fixture fx(false, 20, 2, 71);
        Points pts(fx, 30, 30, 2, 72, 4);
        engine::SurfaceSet s = fx.set();
        Matrix t(30, fx.nnull);
        FMatrix z(30, 2, 77.0f);
        Acc acc(2, fx.nb(), 1, 0);
        engine::EvalWork work;
        engine::EvalPoints ep = pts.view();
        engine::calrow(s, std::vector<int>{1, 2}, code, ep, 1, t.view(), z.view(), 0, kSpecial, acc.rs(),
                       acc.wt.view(), work);
        for (float v : z.data) EXPECT_EQ(v, 77.0f);
        std::vector<double> wsum(static_cast<size_t>(fx.nb()), 0.0);
        double vsum[2] = {0.0, 0.0};
        double live = 0;
        for (long p = 1; p <= 30; ++p) {
            if (pts.mask[p - 1]) continue;
            ++live;
            const auto w = dense_basis(fx, pts, p, 1, 1);
            for (size_t i = 0; i < w.size(); ++i) wsum[i] += w[i];
            for (int k = 1; k <= 2; ++k) {
                const double f = dense_value(fx, w, k);
                vsum[k - 1] += code == 1 ? std::exp(f + 0.5 * fx.msr[k - 1])
                                         : std::max(f, 0.0) * std::max(f, 0.0) +
                                               fx.msr[k - 1] / (1.0 + std::exp(-f / fx.sqb[k - 1]));
            }
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(acc.znum[k], live);
            EXPECT_EQ(acc.zmin[k], static_cast<double>(1.0e20f));
            EXPECT_EQ(acc.zmax[k], static_cast<double>(-1.0e20f));
        }
        if (code == 0 || code == 5) {
            for (size_t i = 0; i < wsum.size(); ++i)
                EXPECT_NEAR(acc.wt.data[i], wsum[i], 1e-12 * (std::abs(wsum[i]) + 1.0));
            EXPECT_EQ(acc.zsum[0], 0.0);
        } else {
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(acc.zsum[k], vsum[k], 1e-10 * std::abs(vsum[k]));
            for (double v : acc.wt.data) EXPECT_EQ(v, 0.0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// rowstt

struct RowsttCase {
    const char* name;
    std::vector<float> row;
    int flag;
    double min0, max0, sum0;
    double min, max, sum;
};

TEST(Rowstt, RunningMinimumMaximumAndSum) {
    const double big = static_cast<double>(1.0e20f);
    const std::vector<RowsttCase> cases = {
        {"fresh start", {2.0f, -1.5f, 4.0f}, 0, big, -big, 0.0, -1.5, 4.0, 4.5},
        {"special value passed over with flag 1", {2.0f, -999.0f, 4.0f}, 1, big, -big, 0.0, 2.0, 4.0, 6.0},
        {"special value kept with flag 0", {2.0f, -999.0f}, 0, big, -big, 0.0, -999.0, 2.0, -997.0},
        {"accumulates onto earlier rows", {1.0f}, 1, 0.5, 3.0, 10.0, 0.5, 3.0, 11.0},
        {"only special values", {-999.0f, -999.0f}, 1, big, -big, 0.0, big, -big, 0.0},
        {"single precision values enter exactly", {0.1f}, 0, big, -big, 0.0, static_cast<double>(0.1f),
         static_cast<double>(0.1f), static_cast<double>(0.1f)},
        {"empty row", {}, 1, 1.0, 2.0, 3.0, 1.0, 2.0, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double mn = c.min0, mx = c.max0, sum = c.sum0;
        engine::rowstt(static_cast<long>(c.row.size()), c.row.data(), c.flag, -999.0f, mn, mx, sum);
        EXPECT_EQ(mn, c.min);
        EXPECT_EQ(mx, c.max);
        EXPECT_EQ(sum, c.sum);
    }
}

// ---------------------------------------------------------------------------------------
// Failures

TEST(Calrow, Failures) {
    Fixture fx(false, 5, 2, 81);
    engine::SurfaceSet s = fx.set();
    engine::EvalWork work;
    Acc acc(1, fx.nb(), 1, 0);
    struct Case {
        int code;
        long n, ldx, ldt;
        const char* message;
    };
    const std::vector<Case> cases = {
        {3, 4, 4, 4, "CALROW - ILLEGAL BACK-TRANSFORMATION CODE"},
        {4, 4, 4, 4, "CALROW - ILLEGAL BACK-TRANSFORMATION CODE"},
        {0, 5, 4, 8, "DCALT - X ARRAY DIMENSION EXCEEDED"},
        {0, 5, 8, 4, "DCALT - T ARRAY DIMENSION EXCEEDED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Points pts(fx, std::min(c.n, c.ldx), c.ldx, 1, 82);
        pts.n = c.n;
        Matrix t(c.ldt, fx.nnull);
        FMatrix z(8, 1, 5.0f);
        engine::EvalPoints ep = pts.view();
        EXPECT_EQ(testsupport::fatal_of([&] {
                      engine::calrow(s, std::vector<int>{1}, c.code, ep, 0, t.view(), z.view(), 1, kSpecial, acc.rs(),
                                     acc.wt.view(), work);
                  }),
                  c.message);
        for (float v : z.data) EXPECT_EQ(v, 5.0f);  // nothing written
        for (double v : pts.x.data) EXPECT_EQ(v, 0.0);
    }
}

}  // namespace
