// The smoothing-parameter search and the error estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/search.hpp"
#include "pass_fixture.hpp"
#include "tests/support/solve_support.hpp"

using engine::PassCriteria;

namespace {

// A scripted objective: criterion and residual degrees of freedom as functions of rho.
// The search takes a plain function pointer, so the script is reached through a
// file-local pointer set by each test.
struct Script {
    std::function<double(double)> f, tau;
    std::vector<double> calls;
};
Script* g_script = nullptr;

void scripted(int, const double*, int&, double rho, double& crit, double& tr, PassCriteria&) {
    g_script->calls.push_back(rho);
    crit = g_script->f(rho);
    tr = g_script->tau(rho);
}

double search(Script& s, double rho0, double taumax) {
    g_script = &s;
    PassCriteria a;
    int js = 1;
    const double par = 0.0;
    return engine::minfun(1, &par, scripted, js, rho0, taumax, a);
}

constexpr double kR = 0.6180339886543632;

struct MinCase {
    const char* name;
    double rho_star;
    bool log_scale;
};
void PrintTo(const MinCase& c, std::ostream* os) { *os << c.name; }

class KnownMinimiser : public ::testing::TestWithParam<MinCase> {};

TEST_P(KnownMinimiser, LandsWithinTolerance) {
    const MinCase c = GetParam();
    Script s;
    if (c.log_scale)
        s.f = [&](double r) { return 1.0 + std::pow(std::log(r / c.rho_star), 2); };
    else
        s.f = [&](double r) { return 1.0 + (r - c.rho_star) * (r - c.rho_star); };
    s.tau = [](double) { return 5.0; };
    const double rho = search(s, 1.0, 10.0);
    // The final bracket [a, b] holds the minimiser and has (b - a) / (a + b) <= 1e-6.
    EXPECT_LE(std::fabs(rho - c.rho_star), 1.0001e-6 * c.rho_star) << rho;
    EXPECT_LT(s.calls.size(), 120u);
}

INSTANTIATE_TEST_SUITE_P(Criteria, KnownMinimiser,
                         ::testing::Values(MinCase{"far_below", 1e-5, true}, MinCase{"below", 0.3, true},
                                           MinCase{"at_start", 1.0, true}, MinCase{"above", 7.0, true},
                                           MinCase{"far_above", 1e4, true}, MinCase{"quadratic", 2.5, false}),
                         [](const auto& info) { return info.param.name; });

TEST(Minfun, TrialSequenceForMinimumAtStart) {
    // f(2) > f(1): halve; f(0.5) > f(1): up; f(2) > f(1): golden section on [0.5, 2] with
    // t = 1.5 R, c = 2 - t, d = 0.5 + t.
    Script s;
    s.f = [](double r) { return 1.0 + (r - 1.0) * (r - 1.0); };
    s.tau = [](double) { return 5.0; };
    const double rho = search(s, 1.0, 10.0);
    ASSERT_GE(s.calls.size(), 7u);
    EXPECT_EQ(s.calls[0], 2.0);
    EXPECT_EQ(s.calls[1], 1.0);
    EXPECT_EQ(s.calls[2], 0.5);
    EXPECT_EQ(s.calls[3], 2.0);
    EXPECT_DOUBLE_EQ(s.calls[4], 2.0 - 1.5 * kR);
    EXPECT_DOUBLE_EQ(s.calls[5], 0.5 + 1.5 * kR);
    // f(c) <= f(d): [a, d] is kept, d = c, and the new c is d_old - t R.
    EXPECT_DOUBLE_EQ(s.calls[6], 0.5 + 1.5 * kR - 1.5 * kR * kR);
    EXPECT_NEAR(rho, 1.0, 1e-6);
    // Shrinking a bracket of relative width 0.6 to 1e-6 by R per step takes about 28 steps.
    EXPECT_GE(s.calls.size(), 6u + 26u);
    EXPECT_LE(s.calls.size(), 6u + 30u);
}

struct StopCase {
    const char* name;
    std::function<double(double)> f, tau;
    double rho0, taumax, result;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppingRule : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppingRule, Result) {
    const StopCase c = GetParam();
    Script s;
    s.f = c.f;
    s.tau = c.tau;
    EXPECT_EQ(search(s, c.rho0, c.taumax), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StoppingRule,
    ::testing::Values(
        // Criterion falling towards 0 with as many data as knots: the first a = 2^-k with
        // tau(a) = a <= 1e-6 is 2^-20.
        StopCase{"down_to_zero_degrees_of_freedom", [](double r) { return r; }, [](double r) { return r; }, 1.0,
                 10.0, 0x1.0p-20},
        // tau never falls: halving until 1 + a/rho0 = 1, at a/rho0 = 2^-53.
        StopCase{"down_to_precision", [](double r) { return r; }, [](double) { return 5.0; }, 3.0, 10.0,
                 3.0 * 0x1.0p-53},
        // Equal criteria continue the halving.
        StopCase{"flat", [](double) { return 2.0; }, [](double) { return 5.0; }, 1.0, 10.0, 0x1.0p-53},
        // Criterion falling without bound: tau(c) = 10 c / (1 + c) reaches 10 - 1e-6 first at
        // c = 2^24 (c >= 1e7 - 1).
        StopCase{"up_to_largest_degrees_of_freedom", [](double r) { return 1.0 / r; },
                 [](double r) { return 10.0 * r / (1.0 + r); }, 1.0, 10.0, 0x1.0p24},
        // tau never reaches: doubling until c/rho0 + 1 = c/rho0, at c/rho0 = 2^53.
        StopCase{"up_to_precision", [](double r) { return 1.0 / r; }, [](double) { return 0.0; }, 1.0, 1e300,
                 0x1.0p53},
        // A start value of 0 (a matrix of zero trace) ends at once instead of halving 0.
        StopCase{"zero_start", [](double) { return 1.0; }, [](double) { return 5.0; }, 0.0, 10.0, 0.0}),
    [](const auto& info) { return info.param.name; });

TEST(Minfun, ZeroStartEvaluatesTwice) {
    Script s;
    s.f = [](double) { return 1.0; };
    s.tau = [](double) { return 5.0; };
    EXPECT_EQ(search(s, 0.0, 10.0), 0.0);
    EXPECT_EQ(s.calls, (std::vector<double>{0.0, 0.0}));
}

// The search on real passes: the statistics end at the chosen value, and the chosen value
// minimises the criterion of the same problem solved densely.
double dense_criterion(const support::Pass& ps, int s, int iopt, double t, double rho) {
    const auto f = support::dense_fit(ps.pts, ps.m, ps.sigma, ps.z[static_cast<size_t>(s)], rho);
    const double n = static_cast<double>(ps.n), q = static_cast<double>(ps.q);
    switch (iopt) {
    case 2:
        return f.rss / n - 2.0 * t * f.trace / n + t;
    case 3:
        return (t - f.trace) * (t - f.trace);
    case 4:
        return (f.quad / q) * std::exp(-f.logdet_plus / q);
    default:
        return n * f.rss / (f.trace * f.trace);
    }
}

void expect_local_minimum(const std::function<double(double)>& f, double rho, const char* what) {
    const double f0 = f(rho);
    EXPECT_LE(f0, f(rho * (1.0 - 1e-3))) << what;
    EXPECT_LE(f0, f(rho * (1.0 + 1e-3))) << what;
}

// Statistics of surface s at rho, evaluated afresh.
std::vector<double> stats_at(support::Pass ps, int s, double rho) {
    auto a = ps.criteria();
    int js = s + 1;
    double crit = 0.0, tr = 0.0, t = 0.0;
    engine::onefun(1, &t, js, rho, crit, tr, a);
    const size_t k = static_cast<size_t>(s);
    return {ps.gcv[k], ps.msr[k], ps.trace[k], ps.cof[k], ps.gml[k], ps.vml[k]};
}

std::vector<double> stats_of(const support::Pass& ps, int s) {
    const size_t k = static_cast<size_t>(s);
    return {ps.gcv[k], ps.msr[k], ps.trace[k], ps.cof[k], ps.gml[k], ps.vml[k]};
}

TEST(Opt1, EachSurfaceItsOwnDirective) {
    auto ps = support::make_pass(16, 2, 2, 0, true, 4, 77);
    auto a = ps.criteria();
    const double n = static_cast<double>(ps.n);
    // Surface 1 fixed at 0.5; 2 GCV; 3 true mean square error with a known variance;
    // 4 a fixed signal of 9 (directive value n - 9).
    const int iopt[4] = {0, 1, 2, 3};
    const double par[4] = {0.5, 0.0, 0.004, n - 9.0};
    double rho[4] = {-1, -1, -1, -1};
    engine::opt1(iopt, par, rho, engine::onefun, ps.rho0, static_cast<double>(ps.n - ps.k), a);
    EXPECT_EQ(rho[0], 0.5);
    for (int s = 0; s < 4; ++s) {
        EXPECT_GT(rho[s], 0.0);
        EXPECT_EQ(stats_of(ps, s), stats_at(ps, s, rho[s])) << "statistics of surface " << s + 1;
    }
    expect_local_minimum([&](double r) { return dense_criterion(ps, 1, 1, 0.0, r); }, rho[1], "GCV");
    expect_local_minimum([&](double r) { return dense_criterion(ps, 2, 2, par[2], r); }, rho[2], "true MSE");
    // The signal is met: n - TRACE = 9.
    EXPECT_NEAR(ps.trace[3], n - 9.0, 1e-5);
}

TEST(Opt1, ZeroErrorVarianceInterpolatesAndGmlSearches) {
    auto ps = support::make_pass(14, 1, 2, 0, true, 2, 78);
    auto a = ps.criteria();
    const int iopt[2] = {2, 4};
    const double par[2] = {0.0, 0.0};
    double rho[2] = {-1, -1};
    engine::opt1(iopt, par, rho, engine::onefun, ps.rho0, static_cast<double>(ps.n - ps.k), a);
    EXPECT_EQ(rho[0], 0.0);
    EXPECT_EQ(ps.trace[0], 0.0);
    EXPECT_EQ(ps.msr[0], 0.0);
    EXPECT_GT(ps.gcv[0], 0.0);
    EXPECT_EQ(stats_of(ps, 0), stats_at(ps, 0, 0.0));
    expect_local_minimum([&](double r) { return dense_criterion(ps, 1, 4, 0.0, r); }, rho[1], "GML");
    EXPECT_EQ(stats_of(ps, 1), stats_at(ps, 1, rho[1]));
}

struct CommonCase {
    const char* name;
    int iopt;
    double par0;
};
void PrintTo(const CommonCase& c, std::ostream* os) { *os << c.name; }

class Opt0 : public ::testing::TestWithParam<CommonCase> {};

TEST_P(Opt0, CommonSmoothingParameter) {
    const CommonCase c = GetParam();
    auto ps = support::make_pass(15, 2, 2, 1, true, 3, 79);
    auto a = ps.criteria();
    const int iopt[3] = {c.iopt, 1, 1};  // only the first directive counts
    const double par[3] = {c.par0, c.par0, c.par0};
    double rho[3] = {-1, -1, -1};
    engine::opt0(iopt, par, rho, engine::totfun, ps.rho0, static_cast<double>(ps.n - ps.k), a);
    EXPECT_EQ(rho[0], rho[1]);
    EXPECT_EQ(rho[0], rho[2]);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(stats_of(ps, s), stats_at(ps, s, rho[0])) << "surface " << s + 1;
    if (c.iopt == 0 || (c.iopt == 2 && c.par0 == 0.0)) {
        EXPECT_EQ(rho[0], c.par0);
    } else {
        auto total = [&](double r) {
            double f = 0.0;
            for (int s = 0; s < 3; ++s) f += dense_criterion(ps, s, c.iopt, c.par0, r);
            return f;
        };
        expect_local_minimum(total, rho[0], c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Directives, Opt0,
                         ::testing::Values(CommonCase{"fixed", 0, 0.5}, CommonCase{"zero_error_variance", 2, 0.0},
                                           CommonCase{"gcv", 1, 0.0}, CommonCase{"gml", 4, 0.0},
                                           CommonCase{"true_mse", 2, 0.003}),
                         [](const auto& info) { return info.param.name; });

struct MseCase {
    const char* name;
    long n;
    double trace, msr, var;
    double want_var, want_mse, want_sqb;
};
void PrintTo(const MseCase& c, std::ostream* os) { *os << c.name; }

class Calmse : public ::testing::TestWithParam<MseCase> {};

const double kRoot2PiOver8 = std::sqrt(8.0 * std::atan(1.0)) / 8.0;

TEST_P(Calmse, Estimates) {
    const MseCase c = GetParam();
    double var = c.var, mse = -1.0, sqb = -1.0;
    engine::calmse(c.n, 1, &c.trace, &c.msr, &var, &mse, &sqb);
    EXPECT_DOUBLE_EQ(var, c.want_var);
    EXPECT_DOUBLE_EQ(mse, c.want_mse);
    EXPECT_DOUBLE_EQ(sqb, c.want_sqb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Calmse,
    ::testing::Values(
        // VAR = 2 * 10 / 4 = 5; MSE = 2 + 5 - 2 * 5 * 4 / 10 = 3.
        MseCase{"variance_estimated", 10, 4.0, 2.0, -1.0, 5.0, 3.0, (std::sqrt(3.0) + std::sqrt(5.0)) * kRoot2PiOver8},
        // Given variance kept: MSE = 2 + 0.5 - 2 * 0.5 * 4 / 10 = 2.1.
        MseCase{"variance_given", 10, 4.0, 2.0, 0.5, 0.5, 2.1, (std::sqrt(2.1) + std::sqrt(0.5)) * kRoot2PiOver8},
        // No residual degrees of freedom: VAR = 0, MSE = MSR.
        MseCase{"no_degrees_of_freedom", 10, 0.0, 0.3, -1.0, 0.0, 0.3, std::sqrt(0.3) * kRoot2PiOver8},
        // 0.1 + 5 - 2 * 5 * 9 / 10 = -3.9 becomes 0.
        MseCase{"negative_mse", 10, 9.0, 0.1, 5.0, 5.0, 0.0, std::sqrt(5.0) * kRoot2PiOver8}),
    [](const auto& info) { return info.param.name; });

TEST(Calmse, PerSurfaceArraysAndConstant) {
    EXPECT_NEAR(kRoot2PiOver8, 0.31332853432887503, 1e-17);
    const double trace[2] = {4.0, 0.0}, msr[2] = {2.0, 0.3};
    double var[2] = {-1.0, -1.0}, mse[2], sqb[2];
    engine::calmse(10, 2, trace, msr, var, mse, sqb);
    EXPECT_DOUBLE_EQ(var[0], 5.0);
    EXPECT_EQ(var[1], 0.0);
    EXPECT_DOUBLE_EQ(mse[1], 0.3);
}

}  // namespace
