// A knot-subset pass against the same penalised least-squares problem solved densely
// (dense_oracle.hpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "dense_oracle.hpp"

namespace {

using kfix::Dense;
using kfix::dense_solution;
using kfix::KnotPass;

struct DenseCase {
    const char* name;
    long npts;
    int d, m, ncov, nsurf;
    std::vector<long> knots;
};
void PrintTo(const DenseCase& c, std::ostream* os) { *os << c.name; }

const DenseCase kCases[] = {
    {"plane_two_surfaces", 160, 2, 2, 0, 2, kfix::every(3, 6, 24, true)},
    {"plane_with_covariate", 140, 2, 2, 1, 1, kfix::every(1, 4, 30, false)},
    {"line_cubic", 90, 1, 2, 0, 1, kfix::every(2, 5, 15, false)},
};

class DenseOracle : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseOracle, CoefficientsCriteriaAndStandardErrors) {
    const DenseCase& c = GetParam();
    // With the basis of the reduction formed (as for the error covariance file or the data
    // list) and without it (the standard errors of the fitted values need the basis).
    for (const bool basis : {true, false}) {
        KnotPass ps = kfix::make_pass(c.npts, c.d, c.m, c.ncov, c.nsurf, true, c.knots, 300 + c.npts);
        ps.basis = basis;
        ps.setup();
        ps.fold(true);
        ps.reduce();
        const double q = static_cast<double>(ps.q), nd = static_cast<double>(ps.ndata);
        for (double f : {0.1, 1.0, 30.0}) {
            const double rho = f * ps.rho0;
            const std::string at = std::string(c.name) + (basis ? " with" : " without") + " the basis, rho/rho0=" +
                                   std::to_string(f);
            // Residual sum outside the knot span: the unpenalised fit's.
            KnotPass cr = ps;
            std::vector<double> gcv, msr, tr, cof, gml, vml;
            auto a = cr.criteria(gcv, msr, tr, cof, gml, vml);
            for (int s = 1; s <= c.nsurf; ++s) {
                const Dense dn = dense_solution(ps, s, rho);
                const double zqz = dense_solution(ps, s, 0.0).rss;
                EXPECT_NEAR(ps.zqz[static_cast<size_t>(s - 1)], zqz, 1e-9 * zqz) << at;
                const double want_gcv = nd * dn.rss / (dn.trace * dn.trace);
                const double want_gml = (dn.quad - zqz) / q * std::exp(-dn.logdet_plus / q);
                for (const auto& [iopt, want] : {std::pair{1, want_gcv}, std::pair{4, want_gml}}) {
                    int js = s;
                    double crit = 0.0, trace = 0.0, t = 0.0;
                    engine::onefun(iopt, &t, js, rho, crit, trace, a);
                    EXPECT_NEAR(crit, want, 1e-9 * want) << at << " criterion " << iopt << " surface " << s;
                    EXPECT_NEAR(trace, dn.trace, 1e-9 * dn.trace) << at;
                }
                EXPECT_NEAR(msr[static_cast<size_t>(s - 1)], dn.rss / nd, 1e-9 * dn.rss / nd) << at;
            }

            KnotPass fit = ps;
            for (int s = 1; s <= c.nsurf; ++s) {
                fit.rho[static_cast<size_t>(s - 1)] = rho;
                fit.var[static_cast<size_t>(s - 1)] = 0.3 * s;
            }
            fit.fit(true);
            for (int s = 1; s <= c.nsurf; ++s) {
                const Dense dn = dense_solution(ps, s, rho);
                double vmax = 0.0, fmax = 0.0;
                for (double x : dn.v) vmax = std::max(vmax, std::fabs(x));
                for (double x : dn.fitted) fmax = std::max(fmax, std::fabs(x));
                // Towards interpolation the knot coefficients grow far more sensitive than the
                // fitted values (1e-8 at rho0 / 10 in one dimension): they are compared from rho0 on.
                if (f >= 1.0) {
                    for (long k = 1; k <= ps.n; ++k)
                        EXPECT_NEAR(fit.v(k, s), dn.v[static_cast<size_t>(k - 1)], 1e-9 * vmax) << at << " knot " << k;
                }
                for (long i = 1; i <= ps.npts; ++i) {
                    EXPECT_NEAR(fit.zz(i, s), dn.fitted[static_cast<size_t>(i - 1)], 1e-9 * fmax) << at << " point " << i;
                    // The variance of the fitted value: var sigma_i^2 A_ii.
                    const double sg = ps.sigma[static_cast<size_t>(i - 1)];
                    const double se = std::sqrt(0.3 * s * sg * sg * dn.aii[static_cast<size_t>(i - 1)]);
                    if (basis) {
                        EXPECT_NEAR(fit.za(i, s), se, 1e-9 * se) << at << " point " << i;
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DenseOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DenseCase>& i) { return std::string(i.param.name); });

}  // namespace
