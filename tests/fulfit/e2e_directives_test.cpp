// Every smoothing directive under every optimization directive, two surfaces in one
// fitting pass: the smoothing parameter the program writes to the surface coefficients
// file against the dense problem minimised over rho by a plain search (a common rho with
// the criteria summed over the surfaces under optimization directive 0), and the
// statistics at it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using e2e::Problem;

constexpr long kN = 30;

// Thirty scattered points and two surfaces (seed chosen so that GCV and GML have a minimum
// inside the range of rho for both).
struct TwoSurfaces {
    std::string text;
    Problem p[2];
};

TwoSurfaces two_surfaces() {
    support::Rng rng(105);
    TwoSurfaces t;
    std::vector<std::vector<double>> rows;
    for (long i = 0; i < kN; ++i) {
        const auto x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
        rows.push_back({x.v, y.v});
        t.text += x.text + " " + y.text;
        for (int k = 0; k < 2; ++k) {
            const double f = 100.0 * std::sin(0.5 * x.v + k) * std::cos(0.4 * y.v) + 5.0 * x.v * (k + 1);
            const auto z = e2e::value(f + 40.0 * (rng.uniform() - 0.5), "%.3f");
            t.text += " " + z.text;
            t.p[k].z.push_back(z.v);
        }
        t.text += "\n";
    }
    for (auto& p : t.p) {
        p.pts = e2e::make_points(rows, 2, 0);
        p.sigma.assign(kN, 1.0);
    }
    return t;
}

// What a surface asks for: its smoothing directive and the value typed with it.
struct Want {
    int dir;
    double value;  // fixed rho (0), error standard deviation (2), signal (3)
};

struct Case {
    const char* what;
    int optdir;
    std::vector<std::string> answers;  // optimization directive onwards
    Want s[2];
};

TEST(FulfitDirectives, EverySmoothingDirectiveUnderEveryOptimizationDirective) {
    const TwoSurfaces ts = two_surfaces();
    const Case cases[] = {
        {"common fixed rho", 0, {"0", "0", "0.02"}, {{0, 0.02}, {0, 0.02}}},
        {"common rho, summed GCV", 0, {"0", "1"}, {{1, 0}, {1, 0}}},
        {"common rho, summed true mean square error", 0, {"0", "2", "12", "10"}, {{2, 12}, {2, 10}}},
        {"common signal", 0, {"0", "3", "14"}, {{3, 14}, {3, 14}}},
        {"common rho, summed GML", 0, {"0", "4"}, {{4, 0}, {4, 0}}},
        {"fixed rho each", 1, {"1", "0", "0.01", "0.03"}, {{0, 0.01}, {0, 0.03}}},
        {"GCV each", 1, {"1", "1"}, {{1, 0}, {1, 0}}},
        {"true mean square error each", 1, {"1", "2", "12", "10"}, {{2, 12}, {2, 10}}},
        {"signal each", 1, {"1", "3", "12", "16"}, {{3, 12}, {3, 16}}},
        {"GML each", 1, {"1", "4"}, {{4, 0}, {4, 0}}},
        {"GML and true mean square error", 2, {"2", "4", "2", "11"}, {{4, 0}, {2, 11}}},
        {"signal and fixed rho", 2, {"2", "3", "10", "0", "0.04"}, {{3, 10}, {0, 0.04}}},
        {"GCV and signal", 2, {"2", "1", "3", "20"}, {{1, 0}, {3, 20}}},
    };
    const double n = static_cast<double>(kN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Job job;
        job.write("data.txt", ts.text);
        e2e::Directives d;
        d.nsurf = 2;
        d.smoothing = c.answers;
        d.cof = "fit.cof";
        const auto r = job.run(d.text());
        ASSERT_EQ(r.status, 0) << r.err;
        const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
        ASSERT_EQ(cof.surf.size(), 2u);

        // The oracle's choice of rho, per surface or common.
        auto crit = [&](int k, double rho) {
            const Want& w = c.s[k];
            const double t = w.dir == 2 ? w.value * w.value : (w.dir == 3 ? n - w.value : 0.0);
            return e2e::criterion(e2e::stats(ts.p[k], rho), w.dir, t, n);
        };
        double rho[2];
        if (c.optdir == 0 && c.s[0].dir != 0) {
            rho[0] = rho[1] = e2e::minimise([&](double x) { return crit(0, x) + crit(1, x); });
        } else {
            for (int k = 0; k < 2; ++k)
                rho[k] = c.s[k].dir == 0 ? c.s[k].value : e2e::minimise([&](double x) { return crit(k, x); });
        }
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("surface " + std::to_string(k + 1));
            const auto& sf = cof.surf[static_cast<size_t>(k)];
            const Want& w = c.s[k];
            const e2e::Stats st = e2e::stats(ts.p[k], sf.rho);
            if (w.dir == 0) {
                EXPECT_DOUBLE_EQ(sf.rho, w.value);
            } else if (w.dir == 3) {
                // The signal asked for: n - TRACE at the chosen rho.
                EXPECT_NEAR(n - st.trace, w.value, 1e-4);
                EXPECT_NEAR(sf.rho, rho[k], 1e-4 * rho[k]);
            } else {
                EXPECT_NEAR(sf.rho, rho[k], 1e-4 * rho[k]);
            }
            if (c.optdir == 0) {
                EXPECT_EQ(cof.surf[0].rho, cof.surf[1].rho);
            }
            EXPECT_NEAR(sf.gcv, st.gcv, 1e-7 * st.gcv);
            EXPECT_NEAR(sf.msr, st.msr, 1e-7 * st.msr);
            // The error variance: given by directive 2, else estimated from the residuals.
            const double var = w.dir == 2 ? w.value * w.value : st.msr * n / st.trace;
            EXPECT_NEAR(sf.var, var, 1e-7 * var);
            const double mse = std::max(st.msr + var - 2.0 * var * st.trace / n, 0.0);
            EXPECT_NEAR(sf.mse, mse, 1e-6 * std::max(mse, st.msr));
        }
    }
}

}  // namespace
