// Coefficient covariances of full-knot passes: the error covariance file record by record
// against the covariance formed densely from its block formulas, against the literal
// algorithm, and against the influence matrix of the fit (the variance of a fitted value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/covariance.hpp"
#include "tests/support/fit_fixture.hpp"
#include "tests/support/literal.hpp"
#include "recio/error.hpp"
#include "temp_dir.hpp"

using engine::Matrix;
using fixture::Dense;
using fixture::FullPass;

namespace {

struct CovCase {
    const char* name;
    long n;
    int d, m, ncov;
    bool weighted;
    std::vector<double> rho_factor;
};
void PrintTo(const CovCase& c, std::ostream* os) { *os << c.name; }

FullPass fitted_pass(const CovCase& c) {
    FullPass ps = fixture::make_full_pass(c.n, c.d, c.m, c.ncov, c.weighted, static_cast<int>(c.rho_factor.size()),
                                          31 + c.n);
    ps.decompose();
    for (int j = 0; j < ps.nsurf; ++j) {
        ps.rho[j] = c.rho_factor[j] * ps.rho0;
        ps.var[j] = 0.25 + j;
    }
    ps.fit();
    return ps;
}

engine::CovHeader header_of(const FullPass& ps) {
    engine::CovHeader h;
    h.surfaces = ps.nsurf;
    h.nnull = ps.p;
    h.knots = static_cast<int>(ps.n);
    h.nhs = ps.pts.d;
    h.nhead = ps.pts.nvar();
    return h;
}

constexpr double kSentinel = -7.0;

class StderrPass : public ::testing::TestWithParam<CovCase> {};

TEST_P(StderrPass, FileMatchesDenseCovariance) {
    FullPass ps = fitted_pass(GetParam());
    const long n = ps.n, q = ps.q;
    const int p = ps.p, nsp = ps.nsurf;
    fixture::TempDir tmp;
    const std::string path = tmp.path("errcov.bin");
    Matrix b(p, p * nsp, kSentinel), ww(n, n);
    {
        recio::SeqWriter f(recio::outside_run(), path);
        ASSERT_TRUE(f.ok());
        engine::wrcovh(f, engine::kCovFileVersion, header_of(ps));
        engine::stderr_(&f, nsp, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(), ww.view(),
                        ps.var.data(), ps.sigma.data(), 0, ps.wk());
        ASSERT_TRUE(f.close());
    }
    const auto recs = fixture::read_records(path);
    ASSERT_EQ(recs.size(), static_cast<size_t>(1 + nsp * (p + n)));
    ASSERT_EQ(recs[0].size(), 40u);
    std::int32_t counts[9];
    std::memcpy(counts, recs[0].data() + 4, sizeof counts);
    EXPECT_EQ(counts[1], p);
    EXPECT_EQ(counts[2], n);

    const Dense dn(ps);
    size_t at = 1;
    for (int j = 1; j <= nsp; ++j) {
        SCOPED_TRACE(j);
        const double rho = ps.rho[static_cast<size_t>(j - 1)], var = ps.var[static_cast<size_t>(j - 1)];
        const Matrix c = dn.covariance(rho, dn.inverse_weights());
        const double scale = fixture::max_abs(c);
        // 1e-9 relative, unless the conditioning of B (B + rho I) allows no better.
        const double tol = std::max(1e-9, 8 * 2.2e-16 * dn.cond_m(rho)) * scale;
        Matrix got(p + n, p + n);
        for (long s = 1; s <= p + n; ++s, ++at) {
            ASSERT_EQ(recs[at].size(), static_cast<size_t>(s) * sizeof(double)) << s;
            const auto x = fixture::doubles(recs[at]);
            for (long k = 1; k <= s; ++k) {
                got(k, s) = got(s, k) = x[static_cast<size_t>(k - 1)];
                EXPECT_NEAR(x[static_cast<size_t>(k - 1)], c(k, s), tol) << k << "," << s;
            }
        }
        // B: the error variance times C_AA in the upper triangle; the lower one untouched.
        for (long col = 1; col <= p; ++col)
            for (long k = 1; k <= p; ++k) {
                const double bk = b(k, (j - 1) * p + col);
                if (k <= col) EXPECT_DOUBLE_EQ(bk, var * got(k, col));
                else EXPECT_EQ(bk, kSentinel);
            }
        // The variance of the fitted value at data point r, from its basis vector (null-space
        // terms, kernel values to the knots), is sigma(r)^2 times the r-th diagonal element of
        // the weighted influence matrix.
        std::vector<double> z(static_cast<size_t>(n));
        for (long r = 1; r <= n; ++r) z[static_cast<size_t>(r - 1)] = ps.z(r, j);
        const auto df = support::dense_fit(ps.pts, ps.order, dn.sigma, z, rho);
        for (long r = 1; r <= n; ++r) {
            std::vector<double> bv(static_cast<size_t>(p + n));
            for (long i = 1; i <= p; ++i) bv[static_cast<size_t>(i - 1)] = dn.tn(r, i);
            for (long k = 1; k <= n; ++k) bv[static_cast<size_t>(p + k - 1)] = dn.k(r, k);
            double v = 0.0, mag = 0.0;
            for (long i = 1; i <= p + n; ++i)
                for (long k = 1; k <= p + n; ++k) {
                    const double t = bv[static_cast<size_t>(i - 1)] * got(i, k) * bv[static_cast<size_t>(k - 1)];
                    v += t;
                    mag += std::fabs(t);
                }
            const double sg = dn.sigma[r - 1];
            EXPECT_NEAR(v, sg * sg * (1.0 - df.ima(r, r)), 1e-9 * mag) << r;
        }
    }
}

TEST_P(StderrPass, MatchesLiteralAlgorithm) {
    FullPass ps = fitted_pass(GetParam());
    const long n = ps.n, q = ps.q;
    const int p = ps.p, nsp = ps.nsurf;
    fixture::TempDir tmp;
    const std::string path = tmp.path("errcov.bin");
    Matrix b(p, p * nsp, kSentinel), ww(n, n), b2(p, p * nsp, kSentinel), ww2(n, n);
    {
        recio::SeqWriter f(recio::outside_run(), path);
        engine::stderr_(&f, nsp, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(), ww.view(),
                        ps.var.data(), ps.sigma.data(), 0, ps.wk());
    }
    std::vector<literal::Records> lit;
    literal::stderr_(nsp, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b2.view(), ww2.view(),
                     ps.var.data(), ps.sigma.data(), 0, ps.wk(), lit);
    const auto recs = fixture::read_records(path);
    ASSERT_EQ(recs.size(), static_cast<size_t>(nsp * (p + n)));
    size_t at = 0;
    for (const auto& surface : lit) {
        double scale = 0.0;
        for (const auto& r : surface)
            for (double x : r) scale = std::max(scale, std::fabs(x));
        for (const auto& r : surface) {
            const auto x = fixture::doubles(recs[at++]);
            ASSERT_EQ(x.size(), r.size());
            for (size_t k = 0; k < r.size(); ++k) EXPECT_NEAR(x[k], r[k], 1e-12 * scale) << at << "," << k;
        }
    }
    // B to rounding relative to its largest entry, as the records: an entry formed with
    // cancellation carries the rounding of the larger terms it came from.
    double bscale = 0.0;
    for (double x : b2.data)
        if (x != kSentinel) bscale = std::max(bscale, std::fabs(x));
    for (size_t i = 0; i < b.data.size(); ++i) EXPECT_NEAR(b.data[i], b2.data[i], 1e-12 * bscale + 1e-300);
}

// With no file, B is formed all the same.
TEST_P(StderrPass, NoFileStillFormsB) {
    FullPass ps = fitted_pass(GetParam());
    const long n = ps.n, q = ps.q;
    const int p = ps.p, nsp = ps.nsurf;
    fixture::TempDir tmp;
    Matrix b(p, p * nsp, kSentinel), ww(n, n), b0(p, p * nsp, kSentinel);
    {
        recio::SeqWriter f(recio::outside_run(), tmp.path("errcov.bin"));
        engine::stderr_(&f, nsp, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(), ww.view(),
                        ps.var.data(), ps.sigma.data(), 0, ps.wk());
    }
    engine::stderr_(nullptr, nsp, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b0.view(), ww.view(),
                    ps.var.data(), ps.sigma.data(), 0, ps.wk());
    EXPECT_EQ(b0.data, b.data);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, StderrPass,
    ::testing::Values(CovCase{"weighted_plane", 30, 2, 2, 0, true, {1.0}},
                      // Two surfaces, each its own smoothing parameter and records.
                      CovCase{"two_surfaces_covariate", 24, 2, 2, 1, true, {0.05, 4.0}},
                      CovCase{"order3", 20, 2, 3, 0, false, {0.3}},
                      CovCase{"cubic_line", 15, 1, 2, 0, true, {0.01}},
                      CovCase{"order_one_tridiagonal", 4, 2, 2, 0, true, {1.0}},
                      CovCase{"order_two_tridiagonal", 5, 2, 2, 1, false, {0.5}},
                      // rho = 0: M = Tq^2.
                      CovCase{"interpolation", 12, 2, 2, 0, true, {0.0}},
                      // More columns than one block of the streamed C_VV.
                      CovCase{"several_blocks", 300, 2, 2, 0, true, {0.2}}),
    [](const auto& info) { return info.param.name; });

// Job 2: the knot coefficients are L W2 x, L the lower triangle of the scaling array (whose
// upper triangle must not be read), so C_AV = -E K~ Zh L' and C_VV = L Zh L'.
TEST(Stderr, LowerTriangularScaling) {
    FullPass ps = fitted_pass(CovCase{"", 18, 2, 2, 1, true, {0.4}});
    const long n = ps.n, q = ps.q;
    const int p = ps.p;
    Matrix l(n, n), lf(n, n);
    support::Rng rng(3);
    for (long j = 1; j <= n; ++j)
        for (long i = 1; i <= n; ++i) {
            if (i >= j) lf(i, j) = l(i, j) = (i == j ? 1.0 : 0.0) + rng.uniform() - 0.5;
            else l(i, j) = 1e30;
        }
    fixture::TempDir tmp;
    const std::string path = tmp.path("errcov.bin");
    Matrix b(p, p), ww(n, n);
    {
        recio::SeqWriter f(recio::outside_run(), path);
        engine::stderr_(&f, 1, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(), ww.view(),
                        ps.var.data(), l.data.data(), 2, ps.wk());
    }
    const Dense dn(ps);
    const Matrix c = dn.covariance(ps.rho[0], lf);
    const double tol = std::max(1e-9, 8 * 2.2e-16 * dn.cond_m(ps.rho[0])) * fixture::max_abs(c);
    const auto recs = fixture::read_records(path);
    ASSERT_EQ(recs.size(), static_cast<size_t>(p + n));
    for (long s = 1; s <= p + n; ++s) {
        const auto x = fixture::doubles(recs[static_cast<size_t>(s - 1)]);
        ASSERT_EQ(x.size(), static_cast<size_t>(s));
        for (long k = 1; k <= s; ++k) EXPECT_NEAR(x[static_cast<size_t>(k - 1)], c(k, s), tol) << k << "," << s;
    }
}

// 800 knots: G's product runs in two blocks of rows (512 and a ragged 285), and the rows
// of C_VV above its diagonal blocks in blocks of 512 rows (columns 513 to 768 take one,
// columns 769 to 800 one of 512 and a ragged one of 256). Every record against the dense
// covariance, at a smoothing parameter that keeps the dense computation's inverse of
// B (B + rho I) well conditioned (about 2e9).
TEST(Stderr, RowBlocksMatchDenseCovariance) {
    FullPass ps = fitted_pass(CovCase{"", 800, 2, 2, 0, true, {10.0}});
    const long n = ps.n, q = ps.q;
    const int p = ps.p;
    fixture::TempDir tmp;
    const std::string path = tmp.path("errcov.bin");
    Matrix b(p, p), ww(n, n);
    {
        recio::SeqWriter f(recio::outside_run(), path);
        engine::stderr_(&f, 1, n, q, p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(), ww.view(),
                        ps.var.data(), ps.sigma.data(), 0, ps.wk());
        ASSERT_TRUE(f.close());
    }
    const Dense dn(ps);
    const Matrix c = dn.covariance(ps.rho[0], dn.inverse_weights());
    const double tol = std::max(1e-9, 8 * 2.2e-16 * dn.cond_m(ps.rho[0])) * fixture::max_abs(c);
    const auto recs = fixture::read_records(path);
    ASSERT_EQ(recs.size(), static_cast<size_t>(p + n));
    long bad = 0;
    for (long s = 1; s <= p + n; ++s) {
        const auto x = fixture::doubles(recs[static_cast<size_t>(s - 1)]);
        ASSERT_EQ(x.size(), static_cast<size_t>(s));
        for (long k = 1; k <= s; ++k)
            if (!(std::fabs(x[static_cast<size_t>(k - 1)] - c(k, s)) <= tol) && ++bad <= 5)
                ADD_FAILURE() << "C(" << k << ", " << s << ") = " << x[static_cast<size_t>(k - 1)] << " against "
                              << c(k, s);
    }
    EXPECT_EQ(bad, 0) << "entries off by more than " << tol;
}

// A record that cannot be written ends the run instead of leaving a short file behind.
TEST(Stderr, FailedWriteIsFatal) {
    FullPass ps = fitted_pass(CovCase{"", 8, 2, 2, 0, true, {1.0}});
    fixture::TempDir tmp;
    recio::SeqWriter f(recio::outside_run(), tmp.path("errcov.bin"));
    ASSERT_TRUE(f.close());
    Matrix b(ps.p, ps.p), ww(ps.n, ps.n);
    try {
        engine::stderr_(&f, 1, ps.n, ps.q, ps.p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(),
                        ww.view(), ps.var.data(), ps.sigma.data(), 0, ps.wk(), "out/errcov.bin");
        FAIL() << "no fatal condition";
    } catch (const recio::Fatal& e) {
        // The file is named: under a full disk this may be the only line the user sees.
        EXPECT_STREQ(e.what(), "STDERR - ERROR WRITING ERROR COVARIANCE FILE: out/errcov.bin");
    }
}

}  // namespace
