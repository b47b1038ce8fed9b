// Smoothing criteria: the tridiagonal factorisation, one surface's statistics and the
// sum over a pass, against hand calculations and an independent dense solution.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "engine/criteria.hpp"
#include "pass_fixture.hpp"
#include "tests/support/solve_support.hpp"

using engine::Matrix;
using engine::PassCriteria;

namespace {

TEST(Trisol, OrderThreeByHand) {
    // T + I = [5 1 0; 1 6 2; 0 2 7], b = (1, 2, 3): by Cramer's rule, determinant 183,
    // x = (30, 33, 69) / 183, and b' x = 303 / 183.
    Matrix d(3, 2);
    // Column 1 of d holds the diagonal of T and column 2 its subdiagonal, row i holding the entry
    // that couples i-1 and i, so d(2,2) and d(3,2) are T(1,2) and T(2,3); row 1 of column 2 has no
    // partner.
    d(1, 1) = 4.0;
    d(2, 1) = 5.0;
    d(3, 1) = 6.0;
    d(2, 2) = 1.0;
    d(3, 2) = 2.0;
    d(1, 2) = 123.0;  // not read
    const double b[3] = {1.0, 2.0, 3.0};
    Matrix wk(5, 4, -1.0);
    // Job 1 factorises and solves; the view covers 3 rows of wk with leading dimension 5, so rows
    // 4 and 5 lie outside it. Column 3 is checked as the solution x, and column 4 only through its
    // squared length, which must equal b'x, as |L^-1 b|^2 does when L L' = T + I.
    engine::trisol(3, 1.0, d.view(), b, 1, engine::Mat(wk.data.data(), 3, 4, 5));
    EXPECT_NEAR(wk(1, 3), 30.0 / 183.0, 1e-15);
    EXPECT_NEAR(wk(2, 3), 33.0 / 183.0, 1e-15);
    EXPECT_NEAR(wk(3, 3), 69.0 / 183.0, 1e-15);
    double s4 = 0.0;
    for (int i = 1; i <= 3; ++i) s4 += wk(i, 4) * wk(i, 4);
    EXPECT_NEAR(s4, 303.0 / 183.0, 1e-15);
    // L L' = T + I, with L's diagonal in column 1 and subdiagonal in column 2.
    EXPECT_EQ(wk(1, 2), 0.0);
    const double tpi[3][3] = {{5, 1, 0}, {1, 6, 2}, {0, 2, 7}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            // Rebuilds L from wk: entry (r, r) from column 1, entry (r, r-1) from column 2, zero
            // elsewhere.
            auto l = [&](int r, int c) { return r == c ? wk(r, 1) : r == c + 1 ? wk(r, 2) : 0.0; };
            double s = 0.0;
            for (int k = 1; k <= 3; ++k) s += l(i, k) * l(j, k);
            EXPECT_NEAR(s, tpi[i - 1][j - 1], 1e-14);
        }
    EXPECT_EQ(wk(4, 1), -1.0);  // rows beyond q untouched

    // job 0 factorises only.
    Matrix wk0(3, 4, -1.0);
    // A fresh wk0 filled with -1 shows that job 0 leaves columns 3 and 4 alone while giving the
    // same factor, bit for bit, as job 1.
    engine::trisol(3, 1.0, d.view(), b, 0, wk0.view());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(wk0(i, 1), wk(i, 1));
        EXPECT_EQ(wk0(i, 2), wk(i, 2));
        EXPECT_EQ(wk0(i, 3), -1.0);
        EXPECT_EQ(wk0(i, 4), -1.0);
    }
}

// One surface, q = 1, T = [3], b = 2, rho = 1, n = 10 data, p = 4 knots, ZQZ = 0.5:
// s1 = 1/4, s2 = 1/4, s3 = ln(4)/2, s4 = 1; TRACE = 1/4 + 6 = 6.25; MSR = 0.75/10 = 0.075;
// GCV = 0.075 / 0.625^2 = 0.192; COF = 1; gml = 1 * exp(ln 4) = 4; vml = 1.
struct Scalar {
    // Each of v's two columns holds b for one surface (2 for surface 1, 1 for surface 2), and
    // every per-surface result array has one slot per surface, so a call with js = 1 can be seen
    // to write slot 0 only.
    Matrix d{1, 2}, v{1, 2}, wk{1, 4};
    std::vector<double> zqz{0.5, 0.0}, gcv{0, 0}, msr{0, 0}, trace{0, 0}, cof{0, 0}, gml{0, 0}, vml{0, 0};
    PassCriteria a;
    Scalar() {
        d(1, 1) = 3.0;
        v(1, 1) = 2.0;
        v(1, 2) = 1.0;
        a.nsurf = 2;
        a.data = 10;
        a.knots = 4;
        a.q = 1;
        a.gcv = gcv.data();
        a.msr = msr.data();
        a.trace = trace.data();
        a.cof = cof.data();
        a.gml = gml.data();
        a.vml = vml.data();
        a.d = d.view();
        a.v = v.view();
        a.zqz = zqz.data();
        a.wk = wk.view();
    }
};

TEST(Onefun, OrderOneByHand) {
    Scalar s;
    int js = 1;
    double crit = -1.0, tr = -1.0, t = 0.0;
    // Directive 1 is GCV, which does not use t; js = 1 selects the first surface.
    engine::onefun(1, &t, js, 1.0, crit, tr, s.a);
    EXPECT_DOUBLE_EQ(s.trace[0], 6.25);
    EXPECT_DOUBLE_EQ(s.msr[0], 0.075);
    EXPECT_DOUBLE_EQ(s.gcv[0], 0.192);
    EXPECT_DOUBLE_EQ(s.cof[0], 1.0);
    EXPECT_DOUBLE_EQ(s.gml[0], 4.0);
    EXPECT_DOUBLE_EQ(s.vml[0], 1.0);
    EXPECT_DOUBLE_EQ(crit, 0.192);
    EXPECT_EQ(tr, s.trace[0]);
    EXPECT_EQ(s.gcv[1], 0.0);  // the other surface is not touched
    EXPECT_EQ(js, 1);

    // The log-determinant offset scales gml by exp(2c/q).
    s.a.c = 0.25;
    // Directive 4 returns gml, here 4 times exp(2 * 0.25 / 1) = 4 e^0.5.
    engine::onefun(4, &t, js, 1.0, crit, tr, s.a);
    EXPECT_DOUBLE_EQ(crit, 4.0 * std::exp(0.5));
}

struct DirectiveCase {
    const char* name;
    int iopt;
    double t;
    double crit;
};
void PrintTo(const DirectiveCase& c, std::ostream* os) { *os << c.name; }

class OnefunDirective : public ::testing::TestWithParam<DirectiveCase> {};

// Every directive gets the same statistics, so only crit varies and tr stays 6.25 in each case.
TEST_P(OnefunDirective, Criterion) {
    const DirectiveCase c = GetParam();
    Scalar s;
    int js = 1;
    double crit = -1.0, tr = -1.0;
    engine::onefun(c.iopt, &c.t, js, 1.0, crit, tr, s.a);
    EXPECT_DOUBLE_EQ(crit, c.crit);
    EXPECT_DOUBLE_EQ(tr, 6.25);
}

// Worked from the Scalar figures (MSR 0.075, TRACE 6.25, n 10): true MSE with t = 10 gives 0.075 -
// 12.5 + 10 = -2.425, clamped to 0; signal with t = 7 gives (7 - 6.25)^2 = 0.5625; directive
// values 5 and -1 fall back to GCV.
INSTANTIATE_TEST_SUITE_P(
    Directives, OnefunDirective,
    ::testing::Values(DirectiveCase{"fixed", 0, 0.0, 0.192}, DirectiveCase{"gcv", 1, 0.0, 0.192},
                      // 0.075 - 2 * 0.1 * 6.25 / 10 + 0.1
                      DirectiveCase{"true_mse", 2, 0.1, 0.05},
                      DirectiveCase{"true_mse_negative_is_zero", 2, 10.0, 0.0},
                      DirectiveCase{"signal", 3, 7.0, 0.5625}, DirectiveCase{"signal_met_exactly", 3, 6.25, 0.0},
                      DirectiveCase{"gml", 4, 0.0, 4.0}, DirectiveCase{"unknown_is_gcv", 5, 0.0, 0.192},
                      DirectiveCase{"negative_is_gcv", -1, 0.0, 0.192}),
    [](const auto& info) { return info.param.name; });

TEST(Onefun, InterpolationWithAsManyDataAsKnots) {
    // n = p = 5, q = 2, T = [2 1; 1 3], b = (1, 1), rho = 0: x = T^-1 b = (2, 1)/5,
    // s1 = 1/5, s2 = trace T^-1 = 1: TRACE = 0, MSR = 0, GCV = p s1 / s2^2 = 1.
    Matrix d(2, 2), v(2, 1), wk(2, 4);
    d(1, 1) = 2.0;
    d(2, 1) = 3.0;
    d(2, 2) = 1.0;
    v(1, 1) = v(2, 1) = 1.0;
    std::vector<double> zqz{0.0}, gcv(1), msr(1), trace(1), cof(1), gml(1), vml(1);
    PassCriteria a;
    a.nsurf = 1;
    a.data = a.knots = 5;
    a.q = 2;
    a.gcv = gcv.data();
    a.msr = msr.data();
    a.trace = trace.data();
    a.cof = cof.data();
    a.gml = gml.data();
    a.vml = vml.data();
    a.d = d.view();
    a.v = v.view();
    a.zqz = zqz.data();
    a.wk = wk.view();
    int js = 1;
    double crit = 0.0, tr = -1.0, t = 0.0;
    // Here s1 = |x|^2 = (4 + 1)/25 = 1/5 and s2 = (3 + 2)/5 = 1, the trace of T^-1 with det T = 5;
    // MSR and TRACE are both zero, and GCV is expected to come out as p s1 / s2^2 = 5 * (1/5) / 1
    // = 1.
    engine::onefun(1, &t, js, 0.0, crit, tr, a);
    EXPECT_EQ(trace[0], 0.0);
    EXPECT_EQ(msr[0], 0.0);
    EXPECT_DOUBLE_EQ(gcv[0], 1.0);
    EXPECT_DOUBLE_EQ(crit, 1.0);
    EXPECT_EQ(vml[0], 0.0);
}

TEST(Totfun, SumsTheSurfaces) {
    Scalar s;
    // Surface 2: b = 1, ZQZ = 0: s1 = 1/16, MSR = 1/160, GCV = (1/160) / 0.625^2 = 0.016.
    const double t[2] = {0.1, 7.0};
    int js = 0;
    double crit = -1.0, tr = -1.0;
    // totfun walks both surfaces, surface 1 with t[0] and surface 2 with t[1]; directive 1 ignores
    // t, and js is expected to end at 3 after the two surfaces.
    engine::totfun(1, t, js, 1.0, crit, tr, s.a);
    EXPECT_EQ(js, 3);
    EXPECT_DOUBLE_EQ(s.gcv[0], 0.192);
    EXPECT_DOUBLE_EQ(s.gcv[1], 0.016);
    // crit is the sum of the per-surface criteria; tr is 6.25 since both surfaces share the same
    // d.
    EXPECT_DOUBLE_EQ(crit, 0.192 + 0.016);
    EXPECT_DOUBLE_EQ(tr, 6.25);
    // Each surface with its own directive value, the same residual degrees of freedom:
    // (7 - 6.25)^2 + (6 - 6.25)^2.
    const double signal[2] = {7.0, 6.0};
    engine::totfun(3, signal, js, 1.0, crit, tr, s.a);
    EXPECT_DOUBLE_EQ(crit, 0.5625 + 0.0625);
}

TEST(Totfun, NoSurfaces) {
    Scalar s;
    s.a.nsurf = 0;
    int js = 0;
    double crit = -1.0, tr = -7.0, t = 0.0;
    // With no surfaces crit is reset to 0, tr keeps the value passed in, and no result slot is
    // written.
    engine::totfun(1, &t, js, 1.0, crit, tr, s.a);
    EXPECT_EQ(crit, 0.0);
    EXPECT_EQ(tr, -7.0);
    EXPECT_EQ(s.gcv[0], 0.0);
}

// The criteria of a reduced pass against the same smoothing problem solved directly.
struct FitCase {
    const char* name;
    long n;
    int d, m, ncov;
    bool weighted;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class DenseSolution : public ::testing::TestWithParam<FitCase> {};

TEST_P(DenseSolution, CriteriaMatch) {
    const FitCase c = GetParam();
    // make_pass builds a reduced pass for the case's dimension, order, covariates and weights;
    // dense_fit solves the same smoothing problem directly, and its null-space size must equal the
    // pass's k before the criteria are compared.
    auto ps = support::make_pass(c.n, c.d, c.m, c.ncov, c.weighted, 1, 40 + c.n);
    const double q = static_cast<double>(ps.q), n = static_cast<double>(ps.n);
    for (double f : {1e-3, 0.1, 1.0, 10.0}) {
        const double rho = f * ps.rho0;
        const auto dense = support::dense_fit(ps.pts, c.m, ps.sigma, ps.z[0], rho);
        ASSERT_EQ(dense.nnull, ps.k);
        const double rss = dense.rss, tra = dense.trace;
        for (double logc : {0.0, 0.7}) {
            auto a = ps.criteria(logc);
            // Expected gml: the quadratic form over q, times exp(-logdet/q), scaled by the offset
            // term exp(2c/q).
            const double gml = (dense.quad / q) * std::exp(-dense.logdet_plus / q) * std::exp(2.0 * logc / q);
            struct Want {
                int iopt;
                double t, crit;
            };
            // t2 and t3 are fractions of the dense fit's own MSR and trace, so directives 2 and 3
            // are tested at values scaled to each problem.
            const double t2 = 0.3 * rss / n, t3 = 0.5 * tra;
            for (const Want w : {Want{1, 0.0, n * rss / (tra * tra)},
                                 Want{2, t2, std::max(0.0, rss / n - 2.0 * t2 * tra / n + t2)},
                                 Want{3, t3, (t3 - tra) * (t3 - tra)}, Want{4, 0.0, gml}}) {
                int js = 1;
                double crit = -1.0, tr = -1.0;
                engine::onefun(w.iopt, &w.t, js, rho, crit, tr, a);
                const std::string at = std::string(c.name) + " rho/rho0=" + std::to_string(f);
                // Every comparison is relative, at 1e-10 of the expected value, across rho from
                // 1e-3 to 10 times rho0 and both offsets.
                EXPECT_NEAR(crit, w.crit, 1e-10 * w.crit) << at << " directive " << w.iopt;
                EXPECT_NEAR(tr, tra, 1e-10 * tra) << at;
                EXPECT_NEAR(ps.trace[0], tra, 1e-10 * tra) << at;
                EXPECT_NEAR(ps.msr[0], rss / n, 1e-10 * rss / n) << at;
                EXPECT_NEAR(ps.gcv[0], n * rss / (tra * tra), 1e-10 * n * rss / (tra * tra)) << at;
                EXPECT_NEAR(ps.gml[0], gml, 1e-10 * gml) << at;
                EXPECT_NEAR(ps.vml[0], dense.quad / q, 1e-10 * dense.quad / q) << at;
                // COF = s1 / s2 with s1 = |c~|^2 = rss / rho^2 and s2 = tra / rho.
                EXPECT_NEAR(ps.cof[0], rss / (rho * tra), 1e-10 * rss / (rho * tra)) << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, DenseSolution,
                         ::testing::Values(FitCase{"d1", 9, 1, 2, 0, false}, FitCase{"d1_weighted", 11, 1, 2, 0, true},
                                           FitCase{"d1_linear_order", 8, 1, 1, 0, true},
                                           FitCase{"d2", 14, 2, 2, 0, false}, FitCase{"d2_weighted", 16, 2, 2, 0, true},
                                           FitCase{"d2_covariate_weighted", 15, 2, 2, 1, true},
                                           FitCase{"d2_cubic_order", 18, 2, 3, 0, true},
                                           FitCase{"d3_weighted", 17, 3, 2, 0, true},
                                           FitCase{"d3_covariates_weighted", 20, 3, 2, 2, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
