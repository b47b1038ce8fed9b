// The full-knot algebra against an independent dense solution of the smoothing problem,
// against its literal loop-by-loop form, and on hand-made cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/decompose.hpp"
#include "tests/support/fit_fixture.hpp"
#include "fulfit/full_knot.hpp"
#include "tests/support/literal.hpp"

using engine::Mat;
using engine::Matrix;
using fixture::Dense;
using fixture::FullPass;

namespace {

struct PassCase {
    const char* name;
    long n;
    int d, m, ncov;
    bool weighted;
    std::vector<double> rho_factor;  // rho of each surface as a multiple of rho0
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class FullKnotDense : public ::testing::TestWithParam<PassCase> {
protected:
    FullPass make() const {
        const PassCase& c = GetParam();
        FullPass ps = fixture::make_full_pass(c.n, c.d, c.m, c.ncov, c.weighted,
                                              static_cast<int>(c.rho_factor.size()), 4242 + c.n);
        ps.decompose();
        for (int j = 0; j < ps.nsurf; ++j) {
            ps.rho[j] = c.rho_factor[j] * ps.rho0;
            ps.var[j] = 0.5 + j;
        }
        return ps;
    }
};

// After project_data the basis vectors are orthonormal, orthogonal to the weighted null space,
// and reduce K~ to the tridiagonal matrix in d; rho0 is the mean of its diagonal, which is
// trace(Z' K~ Z) / q for any orthonormal basis Z of the complement.
TEST_P(FullKnotDense, BasisReducesKernel) {
    FullPass ps = make();
    const Dense dn(ps);
    const long n = ps.n, q = ps.q, p = ps.p;
    Matrix w2(n, q);
    for (long l = 1; l <= q; ++l)
        for (long r = 1; r <= n; ++r) w2(r, l) = ps.w(r, p + l);
    const Matrix gram = fixture::mul(w2, w2, true);
    const Matrix side = fixture::mul(dn.tw, w2, true);
    const Matrix red = fixture::mul(fixture::mul(w2, dn.kw, true), w2);
    const double scale = fixture::max_abs(red);
    for (long i = 1; i <= q; ++i)
        for (long j = 1; j <= q; ++j) {
            EXPECT_NEAR(gram(i, j), i == j ? 1.0 : 0.0, 1e-12);
            double tq = 0.0;
            if (i == j) tq = ps.d(i, 1);
            if (i == j + 1) tq = ps.d(i, 2);
            if (j == i + 1) tq = ps.d(j, 2);
            EXPECT_NEAR(red(i, j), tq, 1e-11 * scale) << i << "," << j;
        }
    EXPECT_LE(fixture::max_abs(side), 1e-12 * fixture::max_abs(dn.tw));
    EXPECT_EQ(ps.d(1, 2), 0.0);

    const Matrix b = fixture::mul(fixture::mul(dn.zc, dn.kw, true), dn.zc);
    double tr = 0.0;
    for (long i = 1; i <= q; ++i) tr += b(i, i);
    EXPECT_NEAR(ps.rho0, tr / static_cast<double>(q), 1e-11 * std::fabs(ps.rho0));

    // Columns 1..p hold K~ Q1, with Q1 = S^-1 T R^-1 and R from the null-space factor.
    Matrix rinv(p, p);
    for (long j = 1; j <= p; ++j) {
        std::vector<double> e(static_cast<size_t>(p), 0.0);
        e[static_cast<size_t>(j - 1)] = 1.0;
        engine::dtrsla(ps.t.view(), p, e.data());
        for (long i = 1; i <= p; ++i) rinv(i, j) = e[static_cast<size_t>(i - 1)];
    }
    const Matrix kq1 = fixture::mul(fixture::mul(dn.kw, dn.tw), rinv);
    for (long j = 1; j <= p; ++j)
        for (long r = 1; r <= n; ++r) EXPECT_NEAR(ps.w(r, j), kq1(r, j), 1e-10 * fixture::max_abs(kq1));
}

// Coefficients, fitted values, the side condition and the standard errors of the fitted
// values, against the dense solution of each surface.
TEST_P(FullKnotDense, FitMatchesDenseSolution) {
    FullPass ps = make();
    // The projected data before solve_coefficients overwrites them: their squared norm is |Z' z~|^2.
    const Dense dn(ps);
    std::vector<double> proj_norm(static_cast<size_t>(ps.nsurf));
    for (int j = 1; j <= ps.nsurf; ++j) {
        double s = 0.0;
        for (long l = 1; l <= ps.q; ++l) s += ps.v(l, j) * ps.v(l, j);
        proj_norm[static_cast<size_t>(j - 1)] = s;
    }
    ps.fit();
    const long n = ps.n, p = ps.p;
    for (int j = 1; j <= ps.nsurf; ++j) {
        SCOPED_TRACE(j);
        const double rho = ps.rho[static_cast<size_t>(j - 1)];
        std::vector<double> z(static_cast<size_t>(n));
        for (long r = 1; r <= n; ++r) z[static_cast<size_t>(r - 1)] = ps.z(r, j);
        std::vector<double> ct, a;
        dn.solve_fit(z, rho, ct, a);

        Matrix zt(n, 1);
        for (long r = 1; r <= n; ++r) zt(r, 1) = z[static_cast<size_t>(r - 1)] / dn.sigma[r - 1];
        const Matrix zp = fixture::mul(dn.zc, zt, true);
        double s = 0.0;
        for (double x : zp.data) s += x * x;
        EXPECT_NEAR(proj_norm[static_cast<size_t>(j - 1)], s, 1e-11 * s);

        double amax = 0.0, cmax = 0.0, zmax = 0.0;
        for (double x : a) amax = std::max(amax, std::fabs(x));
        for (long r = 1; r <= n; ++r)
            cmax = std::max(cmax, std::fabs(ct[static_cast<size_t>(r - 1)] / dn.sigma[r - 1]));
        for (double x : z) zmax = std::max(zmax, std::fabs(x));
        for (long i = 1; i <= p; ++i) EXPECT_NEAR(ps.a(i, j), a[static_cast<size_t>(i - 1)], 1e-9 * amax) << i;
        std::vector<double> side(static_cast<size_t>(p), 0.0);
        for (long r = 1; r <= n; ++r) {
            const double c = ct[static_cast<size_t>(r - 1)];
            EXPECT_NEAR(ps.v(r, j), c / dn.sigma[r - 1], 1e-9 * cmax) << r;
            EXPECT_NEAR(ps.zz(r, j), z[static_cast<size_t>(r - 1)] - rho * dn.sigma[r - 1] * c, 1e-9 * zmax) << r;
            for (long i = 1; i <= p; ++i) side[static_cast<size_t>(i - 1)] += ps.v(r, j) * dn.tn(r, i);
        }
        // T' c = 0, relative to the size of the terms summed.
        for (long i = 1; i <= p; ++i) {
            double mag = 0.0;
            for (long r = 1; r <= n; ++r) mag += std::fabs(ps.v(r, j) * dn.tn(r, i));
            EXPECT_LE(std::fabs(side[static_cast<size_t>(i - 1)]), 1e-12 * mag) << i;
        }
        // The surface model at the data points: T a + K c equals the fitted values.
        for (long r = 1; r <= n; ++r) {
            double f = 0.0;
            for (long i = 1; i <= p; ++i) f += dn.tn(r, i) * ps.a(i, j);
            for (long c = 1; c <= n; ++c) f += dn.k(r, c) * ps.v(c, j);
            EXPECT_NEAR(f, ps.zz(r, j), 1e-9 * zmax) << r;
        }
        // Standard errors: var sigma^2 times the diagonal of the weighted influence matrix.
        const auto df = support::dense_fit(ps.pts, ps.order, dn.sigma, z, rho);
        for (long r = 1; r <= n; ++r) {
            const double sg = dn.sigma[r - 1];
            const double var = ps.var[static_cast<size_t>(j - 1)];
            const double expect = std::sqrt(std::max(0.0, var * sg * sg * (1.0 - df.ima(r, r))));
            EXPECT_NEAR(ps.za(r, j), expect, 1e-9 * std::max(expect, 1e-3)) << r;
        }
    }
}

// The pass of a case with its weighted data, null-space factor and weighted kernel matrix,
// before the projection.
FullPass weighted_kernel(const PassCase& c) {
    FullPass ps = fixture::make_full_pass(c.n, c.d, c.m, c.ncov, c.weighted, static_cast<int>(c.rho_factor.size()),
                                          4242 + c.n);
    for (int j = 1; j <= ps.nsurf; ++j)
        for (long r = 1; r <= ps.n; ++r) ps.zz(r, j) = ps.z(r, j) / ps.sigma[static_cast<size_t>(r - 1)];
    engine::dcalts(ps.pts.x.view(), ps.n, ps.pts.nvar(), ps.pts.d, ps.pts.varmap.data(), ps.t.view(), ps.order, ps.p,
                   ps.aux.data(), ps.sigma.data(), 11);
    engine::dcalks(ps.pts.x.view(), ps.n, ps.pts.d, ps.pts.varmap.data(), ps.order, 0, ps.kconst, ps.sigma.data(),
                   ps.w.view(), 1);
    return ps;
}

// The blocked products against the literal loops, on the same decomposition.
TEST_P(FullKnotDense, BlockedMatchesLiteral) {
    const PassCase& c = GetParam();
    FullPass ps = weighted_kernel(c);
    engine::pospar(ps.n, ps.t.view(), ps.p, ps.aux.data(), ps.w.view(), ps.q, ps.d.view(), ps.rho0);
    FullPass lit = ps;
    engine::project_data(ps.t.view(), ps.n, ps.p, ps.q, ps.aux.data(), ps.zz.view(), ps.nsurf, ps.w.view(), ps.v.view());
    literal::project_data(lit.t.view(), lit.n, lit.p, lit.q, lit.aux.data(), lit.zz.view(), lit.nsurf, lit.w.view(),
                   lit.v.view());
    const double wmax = fixture::max_abs(lit.w);
    for (size_t i = 0; i < ps.w.data.size(); ++i) ASSERT_NEAR(ps.w.data[i], lit.w.data[i], 1e-13 * wmax) << i;
    for (int j = 1; j <= ps.nsurf; ++j)
        for (long l = 1; l <= ps.q; ++l) ASSERT_NEAR(ps.v(l, j), lit.v(l, j), 1e-12 * (1.0 + std::fabs(lit.v(l, j))));
    EXPECT_EQ(ps.zz.data, lit.zz.data);

    for (int j = 0; j < ps.nsurf; ++j) {
        ps.rho[j] = lit.rho[j] = c.rho_factor[j] * ps.rho0;
        ps.var[j] = lit.var[j] = 2.0;
    }
    lit.w = ps.w;  // the same basis for both from here on
    lit.v = ps.v;
    engine::solve_coefficients(ps.t.view(), ps.n, ps.p, ps.w.view(), ps.q, ps.v.view(), ps.nsurf, ps.d.view(), ps.rho.data(),
                   ps.zz.view(), ps.a.view(), ps.wk());
    literal::solve_coefficients(lit.t.view(), lit.n, lit.p, lit.w.view(), lit.q, lit.v.view(), lit.nsurf, lit.d.view(),
                    lit.rho.data(), lit.zz.view(), lit.a.view(), lit.wk());
    for (int j = 1; j <= ps.nsurf; ++j) {
        double vmax = 0.0, amax = 0.0;
        for (long r = 1; r <= ps.n; ++r) vmax = std::max(vmax, std::fabs(lit.v(r, j)));
        for (long i = 1; i <= ps.p; ++i) amax = std::max(amax, std::fabs(lit.a(i, j)));
        for (long r = 1; r <= ps.n; ++r) EXPECT_NEAR(ps.v(r, j), lit.v(r, j), 1e-12 * vmax);
        for (long i = 1; i <= ps.p; ++i) EXPECT_NEAR(ps.a(i, j), lit.a(i, j), 1e-10 * amax);
    }
    // diaga makes the same operations in the same order: the same numbers.
    fulfit::diaga(ps.nsurf, ps.n, ps.q, ps.p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.var.data(), ps.za.view(),
                  ps.sigma.data(), ps.wk());
    literal::diaga(lit.nsurf, lit.n, lit.q, lit.p, lit.w.view(), lit.d.view(), lit.rho.data(), lit.var.data(),
                   lit.za.view(), lit.sigma.data(), lit.wk());
    EXPECT_EQ(ps.za.data, lit.za.data);
}

// Without the basis (the reduction kept as reflectors): the same projected data, the same
// coefficients and the same null-space covariances as with it, on the same pass.
TEST_P(FullKnotDense, WithoutBasisMatchesBasis) {
    FullPass ps = make();  // with the basis
    const PassCase& c = GetParam();
    FullPass nb = weighted_kernel(c);
    engine::TridiagFactor h;
    engine::pospar(nb.n, nb.t.view(), nb.p, nb.aux.data(), nb.w.view(), nb.q, nb.d.view(), nb.rho0, &h);
    engine::project_data(nb.t.view(), nb.n, nb.p, nb.q, nb.aux.data(), nb.zz.view(), nb.nsurf, nb.w.view(), nb.v.view(), &h);
    EXPECT_EQ(nb.d.data, ps.d.data);
    EXPECT_EQ(nb.rho0, ps.rho0);
    EXPECT_EQ(nb.zz.data, ps.zz.data);
    for (int j = 1; j <= ps.nsurf; ++j)
        for (long l = 1; l <= ps.q; ++l) EXPECT_NEAR(nb.v(l, j), ps.v(l, j), 1e-12 * (1.0 + std::fabs(ps.v(l, j))));

    nb.rho = ps.rho;
    nb.var = ps.var;
    const int p = ps.p, m = ps.nsurf;
    engine::solve_coefficients(ps.t.view(), ps.n, p, ps.w.view(), ps.q, ps.v.view(), m, ps.d.view(), ps.rho.data(), ps.zz.view(),
                   ps.a.view(), ps.wk());
    engine::solve_coefficients(nb.t.view(), nb.n, p, nb.w.view(), nb.q, nb.v.view(), m, nb.d.view(), nb.rho.data(), nb.zz.view(),
                   nb.a.view(), nb.wk(), &h, nb.aux.data());
    for (int j = 1; j <= m; ++j) {
        double vmax = 0.0, amax = 0.0;
        for (long r = 1; r <= ps.n; ++r) vmax = std::max(vmax, std::fabs(ps.v(r, j)));
        for (long i = 1; i <= p; ++i) amax = std::max(amax, std::fabs(ps.a(i, j)));
        for (long r = 1; r <= ps.n; ++r) EXPECT_NEAR(nb.v(r, j), ps.v(r, j), 1e-11 * vmax) << r;
        for (long i = 1; i <= p; ++i) EXPECT_NEAR(nb.a(i, j), ps.a(i, j), 1e-10 * amax) << i;
    }

    // B of every surface, its lower triangle left as it was.
    Matrix bb(p, static_cast<long>(p) * m, -7.0), bn = bb, ww(ps.n, ps.n);
    engine::stderr_(nullptr, m, ps.n, ps.q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), bb.view(),
                    ww.view(), ps.var.data(), ps.sigma.data(), 0, ps.wk());
    engine::nullcov(m, nb.n, nb.q, p, nb.t.view(), nb.aux.data(), nb.w.view(), nb.d.view(), h, nb.rho.data(),
                    nb.var.data(), bn.view(), nb.wk());
    for (long c = 1; c <= bb.cols; ++c)
        for (long k = 1; k <= p; ++k) {
            const long kc = (c - 1) % p + 1;
            if (k > kc)
                EXPECT_EQ(bn(k, c), -7.0);
            else
                EXPECT_NEAR(bn(k, c), bb(k, c), 1e-10 * std::sqrt(std::fabs(bb(kc, c) * bb(k, k + c - kc))))
                    << k << "," << c;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, FullKnotDense,
    ::testing::Values(PassCase{"plane_weighted", 40, 2, 2, 0, true, {1.0}},
                      PassCase{"two_surfaces_covariate", 30, 2, 2, 1, true, {0.05, 3.0}},
                      PassCase{"order3_unweighted", 30, 2, 3, 0, false, {0.5}},
                      PassCase{"line_cubic", 20, 1, 2, 0, true, {0.2, 0.002, 20.0}},
                      PassCase{"order_one_tridiagonal", 4, 2, 2, 0, true, {1.0, 0.1}},
                      PassCase{"order_two_tridiagonal", 5, 2, 2, 0, true, {0.7}},
                      PassCase{"interpolation", 25, 2, 2, 1, true, {0.0}}),
    [](const auto& info) { return info.param.name; });

// q = 1: one diagonal element, the single element of Q2' K~ Q2, which is the starting value.
TEST(Pospar, OrderOne) {
    FullPass ps = fixture::make_full_pass(4, 2, 2, 0, true, 1, 99);
    ps.decompose();
    const Dense dn(ps);
    const Matrix b = fixture::mul(fixture::mul(dn.zc, dn.kw, true), dn.zc);
    EXPECT_NEAR(ps.d(1, 1), b(1, 1), 1e-12 * std::fabs(b(1, 1)));
    EXPECT_EQ(ps.rho0, ps.d(1, 1));
    EXPECT_EQ(ps.d(1, 2), 0.0);
}

// Data lying in the null space (here a plane plus a covariate term) are fitted exactly:
// zero projected data, zero kernel coefficients, the plane's coefficients, fitted values
// equal to the data, whatever the smoothing parameter.
TEST(FullKnot, NullSpaceDataReproduced) {
    const double coef[4] = {1.5, 2.0, -3.0, 0.25};
    auto plane = [&](const support::Points& pts, long r, int s) {
        double f = coef[0] * s;
        for (int j = 1; j <= 3; ++j) f += coef[j] * pts.x(r, pts.varmap[j - 1]);
        return f;
    };
    FullPass ps = fixture::make_full_pass(30, 2, 2, 1, true, 2, 7, plane);
    ps.decompose();
    double zmax = 0.0;
    for (long r = 1; r <= ps.n; ++r) zmax = std::max(zmax, std::fabs(ps.z(r, 2)));
    for (int j = 1; j <= 2; ++j)
        for (long l = 1; l <= ps.q; ++l) EXPECT_NEAR(ps.v(l, j), 0.0, 1e-13 * zmax);
    ps.rho = {0.3 * ps.rho0, 10.0 * ps.rho0};
    ps.fit();
    for (int j = 1; j <= 2; ++j) {
        EXPECT_NEAR(ps.a(1, j), coef[0] * j, 1e-12);
        for (int i = 2; i <= 4; ++i) EXPECT_NEAR(ps.a(i, j), coef[i - 1], 1e-12);
        for (long r = 1; r <= ps.n; ++r) {
            EXPECT_NEAR(ps.v(r, j), 0.0, 1e-14 * zmax);
            EXPECT_NEAR(ps.zz(r, j), ps.z(r, j), 1e-13 * zmax);
        }
    }
}

// Hand-made inputs for diaga: n = 2, p = 1, q = 1, Tq = [0], basis column (2, 0.5) (not
// normalised, so that the variance term can go negative), sigma = 1. With rho = 1, L = 1:
// s = (4, 0.25), so 1 - 4 < 0 gives 0 and 1 - 0.25 = 0.75 gives sqrt(0.75 var). With rho = 3,
// L = sqrt(3): s = (4/3, 1/12), 1 - 4 < 0 and 1 - 0.25 again.
TEST(Diaga, NegativeVarianceTermGivesZero) {
    Matrix w(2, 2), d(2, 2), za(3, 2, -1.0), wk(2, 4);
    w(1, 2) = 2.0;
    w(2, 2) = 0.5;
    w(1, 1) = w(2, 1) = 1e6;  // columns 1..p are not read
    const double rho[2] = {1.0, 3.0}, var[2] = {4.0, 9.0}, sigma[2] = {1.0, 1.0};
    fulfit::diaga(2, 2, 1, 1, w.view(), d.view(), rho, var, za.view(), sigma, wk.view());
    EXPECT_EQ(za(1, 1), 0.0);
    EXPECT_DOUBLE_EQ(za(2, 1), std::sqrt(3.0));
    EXPECT_EQ(za(1, 2), 0.0);
    EXPECT_DOUBLE_EQ(za(2, 2), std::sqrt(0.75 * 9.0));
    EXPECT_EQ(za(3, 1), -1.0);  // rows beyond n untouched
}

// Hand-made inputs for calfta: fitted value z - rho sigma c~ and kernel coefficient c~ / sigma.
TEST(Calfta, ByHand) {
    Matrix z(3, 2), v(3, 2), zz(3, 2);
    const double sigma[2] = {2.0, 0.5}, rho[2] = {0.5, 4.0};
    z(1, 1) = 1.0;
    z(2, 1) = -2.0;
    z(1, 2) = 3.0;
    z(2, 2) = 0.0;
    v(1, 1) = 0.25;
    v(2, 1) = 1.0;
    v(1, 2) = -1.0;
    v(2, 2) = 2.0;
    v(3, 1) = v(3, 2) = 7.0;  // beyond n
    fulfit::calfta(z.view(), 2, 2, v.view(), zz.view(), sigma, rho);
    EXPECT_EQ(zz(1, 1), 1.0 - 0.5 * 2.0 * 0.25);
    EXPECT_EQ(zz(2, 1), -2.0 - 0.5 * 0.5 * 1.0);
    EXPECT_EQ(zz(1, 2), 3.0 + 4.0 * 2.0 * 1.0);
    EXPECT_EQ(zz(2, 2), 0.0 - 4.0 * 0.5 * 2.0);
    EXPECT_EQ(v(1, 1), 0.125);
    EXPECT_EQ(v(2, 1), 2.0);
    EXPECT_EQ(v(1, 2), -0.5);
    EXPECT_EQ(v(2, 2), 4.0);
    EXPECT_EQ(v(3, 1), 7.0);
}

}  // namespace
