// With every data point a knot, unit relative variances and nothing flagged, the
// knot-subset pass is the full-knot fit: the same smoothing parameter chosen by GCV, the
// same statistics, coefficients, fitted values, standard errors and null-space coefficient
// covariances to rounding, with the basis of the reduction formed or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/model_codes.hpp"
#include "engine/search.hpp"
#include "knot_fixture.hpp"
#include "tests/support/fit_fixture.hpp"

namespace {

struct AllKnotsCase {
    const char* name;
    long n;
    int d, m, ncov, nsurf;
};
void PrintTo(const AllKnotsCase& c, std::ostream* os) { *os << c.name; }

const AllKnotsCase kCases[] = {
    {"plane_two_surfaces", 150, 2, 2, 0, 2},
    {"plane_with_covariate", 120, 2, 2, 1, 1},
    {"line_linear", 60, 1, 1, 0, 1},
};

struct Stats {
    std::vector<double> gcv, msr, trace, cof, gml, vml;
};

class AllKnots : public ::testing::TestWithParam<AllKnotsCase> {};

TEST_P(AllKnots, SameFitAsFullKnotPass) {
    const AllKnotsCase& c = GetParam();
    const std::uint64_t seed = 500 + c.n;
    const kfix::KnotPass kp0 =
        kfix::make_pass(c.n, c.d, c.m, c.ncov, c.nsurf, false, kfix::every(1, 1, c.n, false), seed);
    fixture::FullPass fp = fixture::make_full_pass(c.n, c.d, c.m, c.ncov, false, c.nsurf, seed,
                                                   [&kp0](const support::Points&, long r, int s) { return kp0.z(r, s); });
    ASSERT_EQ(fp.p, kp0.p);
    std::vector<int> iopt(static_cast<size_t>(c.nsurf), 1);
    std::vector<double> par(static_cast<size_t>(c.nsurf), 0.0);

    // Full-knot pass, as the full-knot fitting program runs it with the basis, and the
    // null-space block of its coefficient covariances.
    fp.decompose();
    Stats fs;
    for (auto* x : {&fs.gcv, &fs.msr, &fs.trace, &fs.cof, &fs.gml, &fs.vml}) x->assign(static_cast<size_t>(c.nsurf), 0.0);
    std::vector<double> zqz(static_cast<size_t>(c.nsurf), 0.0);
    engine::PassCriteria fa;
    fa.nsurf = c.nsurf;
    fa.data = c.n;
    fa.knots = c.n;
    fa.q = fp.q;
    fa.gcv = fs.gcv.data();
    fa.msr = fs.msr.data();
    fa.trace = fs.trace.data();
    fa.cof = fs.cof.data();
    fa.gml = fs.gml.data();
    fa.vml = fs.vml.data();
    fa.d = fp.d.view();
    fa.v = fp.v.view();
    fa.zqz = zqz.data();
    fa.wk = fp.wk();
    engine::opt1(iopt.data(), par.data(), fp.rho.data(), engine::onefun, fp.rho0, static_cast<double>(fp.q), fa);
    for (int s = 0; s < c.nsurf; ++s) fp.var[static_cast<size_t>(s)] = 0.2 + s;
    fp.fit();
    engine::Matrix fb(fp.p, static_cast<long>(fp.p) * c.nsurf, 0.0), ww(c.n, c.n);
    engine::stderr_(nullptr, c.nsurf, c.n, fp.q, fp.p, fp.w.view(), fp.d.view(), fp.rho.data(), fp.t.view(), fb.view(),
                    ww.view(), fp.var.data(), fp.sigma.data(), engine::kScaleBySigma,
                    engine::Mat(fp.wkbuf.data(), c.n, 3, c.n));

    // Knot-subset pass with the basis of the reduction and without it (as a run with
    // neither the error covariance file nor the data list makes it): fold, reduction,
    // search, coefficients, standard errors (with the basis), fitted values, the null-space
    // covariances.
    for (const bool basis : {true, false}) {
        kfix::KnotPass kp = kp0;
        kp.basis = basis;
        kp.setup();
        kp.fold(true);
        kp.reduce();
        Stats ks;
        auto ka = kp.criteria(ks.gcv, ks.msr, ks.trace, ks.cof, ks.gml, ks.vml);
        engine::opt1(iopt.data(), par.data(), kp.rho.data(), engine::onefun, kp.rho0, static_cast<double>(kp.q), ka);
        for (int s = 0; s < c.nsurf; ++s) kp.var[static_cast<size_t>(s)] = 0.2 + s;
        kp.fit(true);
        engine::Matrix kb;
        kp.null_covariances(kb);

        EXPECT_NEAR(kp.rho0, fp.rho0, 1e-10 * fp.rho0);
        for (int s = 1; s <= c.nsurf; ++s) {
            const size_t j = static_cast<size_t>(s - 1);
            const std::string at =
                std::string(c.name) + (basis ? " with" : " without") + " the basis, surface " + std::to_string(s);
            EXPECT_NEAR(kp.rho[j], fp.rho[j], 1e-9 * fp.rho[j]) << at;
            EXPECT_NEAR(kp.zqz[j], 0.0, 1e-20) << at;  // no data outside the knot span
            for (const auto& [k, f] : {std::pair{&ks.gcv, &fs.gcv}, std::pair{&ks.msr, &fs.msr},
                                       std::pair{&ks.trace, &fs.trace}, std::pair{&ks.cof, &fs.cof},
                                       std::pair{&ks.gml, &fs.gml}, std::pair{&ks.vml, &fs.vml}})
                EXPECT_NEAR((*k)[j], (*f)[j], 1e-9 * std::fabs((*f)[j])) << at;
            double amax = 0.0, vmax = 0.0, zmax = 0.0, bmax = 0.0;
            for (int k = 1; k <= kp.p; ++k) amax = std::max(amax, std::fabs(fp.a(k, s)));
            for (long k = 1; k <= c.n; ++k) {
                vmax = std::max(vmax, std::fabs(fp.v(k, s)));
                zmax = std::max(zmax, std::fabs(fp.zz(k, s)));
            }
            const long b0 = (s - 1) * static_cast<long>(fp.p);
            for (int col = 1; col <= fp.p; ++col)
                for (int k = 1; k <= col; ++k) bmax = std::max(bmax, std::fabs(fb(k, b0 + col)));
            ASSERT_GT(fp.rho[j], 0.0) << at;
            ASSERT_GT(vmax, 0.0) << at;
            ASSERT_GT(bmax, 0.0) << at;
            for (int k = 1; k <= kp.p; ++k) EXPECT_NEAR(kp.a(k, s), fp.a(k, s), 1e-8 * amax) << at << " term " << k;
            for (int col = 1; col <= fp.p; ++col)
                for (int k = 1; k <= col; ++k)
                    EXPECT_NEAR(kb(k, b0 + col), fb(k, b0 + col), 1e-8 * bmax) << at << " covariance " << k << "," << col;
            for (long i = 1; i <= c.n; ++i) {
                EXPECT_NEAR(kp.v(i, s), fp.v(i, s), 1e-8 * vmax) << at << " knot " << i;
                EXPECT_NEAR(kp.zz(i, s), fp.zz(i, s), 1e-9 * zmax) << at << " point " << i;
                if (basis) {
                    EXPECT_NEAR(kp.za(i, s), fp.za(i, s), 1e-8 * fp.za(i, s)) << at << " point " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllKnots, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AllKnotsCase>& i) { return std::string(i.param.name); });

}  // namespace
