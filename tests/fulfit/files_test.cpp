// A small two-surface full-knot fit carried through to its tables and files in the order
// the fitting program uses: decomposition, pass block of the optimisation parameters file,
// search, coefficients, error estimates, fitted values, covariances (error covariance
// file), the statistics tables and the surface coefficients file. Every field is read back
// by its column positions and compared with the dense solution of the same problem; the
// written surface, evaluated at the data points from the model formula, gives the fitted
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/fit_road.hpp"
#include "engine/model_codes.hpp"
#include "engine/opt_file.hpp"
#include "engine/search.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "tests/support/fit_fixture.hpp"
#include "temp_dir.hpp"
#include "tests/engine/test_util.hpp"

using engine::Matrix;
using fixture::Dense;
using fixture::FullPass;

namespace {

// The number in columns first..first+width-1 (1-based) of a record.
double field(const std::string& rec, size_t first, size_t width) {
    EXPECT_GE(rec.size(), first + width - 1) << rec;
    return std::stod(rec.substr(first - 1, width));
}

// The values of a list written with (kE w.d), kE fields per record.
std::vector<double> list_values(const std::vector<std::string>& recs, size_t& at, long count, size_t per,
                                size_t width) {
    std::vector<double> x;
    while (static_cast<long>(x.size()) < count) {
        const std::string& r = recs.at(at++);
        const size_t here = std::min<size_t>(per, static_cast<size_t>(count) - x.size());
        EXPECT_EQ(r.size(), here * width) << "record " << at;
        for (size_t k = 0; k < here; ++k) x.push_back(field(r, 1 + k * width, width));
    }
    return x;
}

// A gently curved surface plus noise, which the criteria smooth rather than interpolate.
fixture::DataFn smooth_bowl() {
    auto rng = std::make_shared<support::Rng>(11);
    return [rng](const support::Points& pts, long r, int s) {
        const double u = pts.x(r, 2), v = pts.x(r, 3), cov = pts.x(r, 4);
        return 0.04 * s * (u - 5.0) * (u - 5.0) + 0.02 * (v - 4.0) * (v - 4.0) + cov + 0.5 * (rng->uniform() - 0.5);
    };
}

// The fit: 14 points, two spline variables and a covariate (null-space size 4, tridiagonal
// order 10), two surfaces in one pass: the first with a fixed smoothing parameter, the
// second with the one that minimises GCV.
struct TwoSurfaceFit {
    static constexpr int kSurf = 2;
    FullPass ps = fixture::make_full_pass(14, 2, 2, 1, true, kSurf, 2024, smooth_bowl());
    Matrix projected;  // the projected data as the pass block records them
    engine::SurfaceDirectives sd;
    engine::SurfaceResults res;
    Matrix b, ww;
    std::string opt_text, table, cof_text;
    std::vector<std::vector<unsigned char>> cov_records;
    std::vector<unsigned char> cov_bytes;

    explicit TwoSurfaceFit(const fixture::TempDir& tmp) {
        const long n = ps.n;
        fixture::two_surface_pass(n, ps.p, sd, res);
        for (int j = 1; j <= kSurf; ++j) {
            double s = 0.0, s2 = 0.0;
            for (long r = 1; r <= n; ++r) s += ps.z(r, j);
            const double m = s / static_cast<double>(n);
            for (long r = 1; r <= n; ++r) s2 += (ps.z(r, j) - m) * (ps.z(r, j) - m);
            res.zmean[j - 1] = m;
            res.zvar[j - 1] = s2 / static_cast<double>(n - 1);
        }

        const std::string cov_path = tmp.path("errcov.bin");
        recio::SeqWriter covf(recio::outside_run(), cov_path);
        engine::CovHeader h;
        h.surfaces = kSurf;
        h.nnull = ps.p;
        h.knots = static_cast<int>(n);
        h.nhs = 2;
        h.nhead = 3;
        engine::wrcovh(covf, engine::kCovFileVersion, h);
        std::ostringstream opt;
        engine::wrtoph(opt, engine::kOptFileVersion, kSurf, 1, kSurf, static_cast<int>(n), static_cast<int>(n),
                       static_cast<int>(ps.q));

        ps.decompose();
        projected = ps.v;
        fixture::fit_decomposed(ps, sd, res, &opt);
        opt_text = opt.str();

        b = Matrix(ps.p, ps.p * kSurf);
        ww = Matrix(n, n);
        engine::stderr_(&covf, kSurf, n, ps.q, ps.p, ps.w.view(), ps.d.view(), res.rho.data(), ps.t.view(), b.view(),
                        ww.view(), res.var.data(), ps.sigma.data(), engine::kScaleBySigma, ps.wk());
        EXPECT_TRUE(covf.close());

        std::ostringstream tab;
        engine::wrstat(tab, kSurf, stats(), static_cast<int>(n), ps.p, 1, ps.a.view(), b.view());
        table = tab.str();

        engine::SurfaceHead head;
        engine::Variables vars(10);
        fixture::two_surface_layout(ps, kSurf, "TWO SURFACES", head, vars);
        std::ostringstream cofs;
        const engine::CMat xk(&ps.pts.x(1, 2), n, 2, ps.pts.x.rows);
        const engine::CMat xks(nullptr, ps.maxpts, 0, ps.maxpts);
        engine::wrcof(cofs, engine::kSurfaceFileVersion, head, vars, xk, xks, stats(), ps.a.view(), ps.v.view());
        cof_text = cofs.str();

        cov_records = fixture::read_records(cov_path);
        std::ifstream in(cov_path, std::ios::binary);
        cov_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    engine::SurfaceStats stats() const { return res.stats(); }

    std::vector<double> data(int j) const {
        std::vector<double> z(static_cast<size_t>(ps.n));
        for (long r = 1; r <= ps.n; ++r) z[static_cast<size_t>(r - 1)] = ps.z(r, j);
        return z;
    }
};

class FitFiles : public ::testing::Test {
protected:
    fixture::TempDir tmp;
    TwoSurfaceFit fit{tmp};
    Dense dn{fit.ps};
};

// Pass block: (4I6) counts, then the diagonal, the off-diagonal and each surface's offsets
// and projected data in (8E16.8), ten values taking a full record of 8 and one of 2. The
// diagonal's mean is trace(Z' K~ Z) / q and each surface's projected data have the norm of
// Z' z~, for any orthonormal basis Z of the complement of the null space.
TEST_F(FitFiles, OptimisationParametersPassBlock) {
    const auto recs = testutil::records(fit.opt_text);
    const long q = fit.ps.q;
    ASSERT_EQ(recs.size(), 2u + 1u + 2u + 2u + 2u * (1u + 2u));
    EXPECT_EQ(recs[0], "OPTPR    4.4");
    EXPECT_EQ(recs[1], "     2     1     2    14    14    10");
    EXPECT_EQ(recs[2], "     2    14    14    10");
    size_t at = 3;
    const auto diag = list_values(recs, at, q, 8, 16);
    const auto off = list_values(recs, at, q, 8, 16);
    EXPECT_EQ(recs[3].size(), 128u);
    EXPECT_EQ(recs[4].size(), 32u);
    const Matrix bq = fixture::mul(fixture::mul(dn.zc, dn.kw, true), dn.zc);
    double tr = 0.0, sum = 0.0;
    for (long i = 1; i <= q; ++i) {
        tr += bq(i, i);
        sum += diag[static_cast<size_t>(i - 1)];
        // Eight significant digits.
        EXPECT_NEAR(diag[static_cast<size_t>(i - 1)], fit.ps.d(i, 1), 5e-8 * std::fabs(fit.ps.d(i, 1)));
        EXPECT_NEAR(off[static_cast<size_t>(i - 1)], fit.ps.d(i, 2), 5e-8 * std::fabs(fit.ps.d(i, 2)));
    }
    EXPECT_EQ(off[0], 0.0);
    EXPECT_NEAR(sum, tr, 1e-7 * tr);
    for (int j = 1; j <= 2; ++j) {
        const auto head = list_values(recs, at, 2, 8, 16);
        EXPECT_EQ(head, (std::vector<double>{0.0, 0.0}));
        const auto v = list_values(recs, at, q, 8, 16);
        Matrix zt(fit.ps.n, 1);
        for (long r = 1; r <= fit.ps.n; ++r) zt(r, 1) = fit.ps.z(r, j) / dn.sigma[r - 1];
        const Matrix zp = fixture::mul(dn.zc, zt, true);
        double want = 0.0, got = 0.0;
        for (double x : zp.data) want += x * x;
        for (double x : v) got += x * x;
        EXPECT_NEAR(got, want, 1e-7 * want);
    }
}

// SURFACE STATISTICS: row (I5,E10.3,I8,2F10.1,1X,A1,1X,I5,G13.5,G12.4), GCV row
// (I5,4X,3G10.3,I5,2X,3G10.3) and the covariate row (I5,2X,1G11.3,2X,1G11.3), against the
// dense solution at each surface's smoothing parameter: residual degrees of freedom the
// trace of I - A, GCV n RSS / trace^2, MSR RSS / n, the covariate coefficient and its
// standard error from the error variance times C_AA.
TEST_F(FitFiles, StatisticsTableFields) {
    const auto recs = testutil::records(fit.table);
    size_t row1 = 0, row2 = 0, row4 = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].rfind(" SURF       RHO", 0) == 0) row1 = i + 1;
        if (recs[i].rfind(" SURF       GCV", 0) == 0) row2 = i + 1;
        if (recs[i].rfind(" SURF   COVARIATES", 0) == 0) row4 = i + 1;
    }
    ASSERT_GT(row1, 0u);
    ASSERT_GT(row2, 0u);
    ASSERT_GT(row4, 0u);
    const double n = static_cast<double>(fit.ps.n);
    for (int j = 1; j <= 2; ++j) {
        SCOPED_TRACE(j);
        const double rho = fit.res.rho[static_cast<size_t>(j - 1)];
        const auto df = support::dense_fit(fit.ps.pts, fit.ps.order, dn.sigma, fit.data(j), rho);
        const std::string& r1 = recs.at(row1 + static_cast<size_t>(j - 1));
        EXPECT_EQ(r1.size(), 76u);
        EXPECT_EQ(std::stoi(r1.substr(0, 5)), j);
        EXPECT_NEAR(field(r1, 6, 10), rho, 5e-3 * rho);
        EXPECT_EQ(std::stoi(r1.substr(15, 8)), 14);
        EXPECT_NEAR(field(r1, 24, 10), df.trace, 0.051);
        EXPECT_NEAR(field(r1, 34, 10), n - df.trace, 0.051);
        EXPECT_EQ(std::stoi(r1.substr(46, 5)), j);

        const std::string& r2 = recs.at(row2 + static_cast<size_t>(j - 1));
        const double gcv = n * df.rss / (df.trace * df.trace), msr = df.rss / n, var = df.rss / df.trace;
        EXPECT_NEAR(field(r2, 10, 10), gcv, 5e-3 * gcv);
        EXPECT_NEAR(field(r2, 20, 10), msr, 5e-3 * msr);
        EXPECT_NEAR(field(r2, 30, 10), var, 5e-3 * var);
        EXPECT_NEAR(field(r2, 48, 10), std::sqrt(gcv), 5e-3 * std::sqrt(gcv));

        std::vector<double> ct, a;
        dn.solve_fit(fit.data(j), rho, ct, a);
        const Matrix c = dn.covariance(rho, dn.inverse_weights());
        const double se = std::sqrt(var * c(4, 4));
        const std::string& r4 = recs.at(row4 + static_cast<size_t>(j - 1));
        EXPECT_EQ(r4.size(), 31u);
        EXPECT_EQ(std::stoi(r4.substr(0, 5)), j);
        EXPECT_EQ(r4.substr(5, 2), "  ");
        EXPECT_NEAR(field(r4, 8, 11), a[3], 5e-3 * std::fabs(a[3]));
        EXPECT_EQ(r4.substr(18, 2), "  ");
        EXPECT_NEAR(field(r4, 21, 11), se, 5e-3 * se);
    }
}

// The surface coefficients file: record lengths from the layouts (five E24.16 values a
// record: 14 knots give 120, 120 and 96 characters), the coefficients equal to the dense
// ones, and the surface they describe, evaluated at the data points from the model formula
// with the coordinates read back from the file, equal to the fitted values.
TEST_F(FitFiles, SurfaceCoefficientsFile) {
    const auto recs = testutil::records(fit.cof_text);
    const long n = fit.ps.n;
    const int p = fit.ps.p;
    ASSERT_EQ(recs.size(), 2u + 3u + 2u * 3u + 2u * (1u + 1u + 3u));
    EXPECT_EQ(recs[0], "KOVARTEX   4.4  UNITS:  0  TITLE: TWO SURFACES");
    EXPECT_EQ(recs[1], "    2    2   14    2    3    0    0    0    0");
    for (size_t i = 2; i <= 4; ++i) EXPECT_EQ(recs[i].size(), 74u) << i;
    size_t at = 5;
    const auto x1 = list_values(recs, at, n, 5, 24);
    const auto x2 = list_values(recs, at, n, 5, 24);
    EXPECT_EQ(recs[5].size(), 120u);
    EXPECT_EQ(recs[7].size(), 96u);
    for (long r = 1; r <= n; ++r) {
        // Sixteen significant digits.
        EXPECT_NEAR(x1[static_cast<size_t>(r - 1)], fit.ps.pts.x(r, 2), 7e-16 * std::fabs(fit.ps.pts.x(r, 2)));
        EXPECT_NEAR(x2[static_cast<size_t>(r - 1)], fit.ps.pts.x(r, 3), 7e-16 * std::fabs(fit.ps.pts.x(r, 3)));
    }
    for (int j = 1; j <= 2; ++j) {
        SCOPED_TRACE(j);
        const auto st = list_values(recs, at, 6, 6, 16);
        const double rho = fit.res.rho[static_cast<size_t>(j - 1)];
        EXPECT_NEAR(st[0], rho, 5e-8 * rho);
        const auto a = list_values(recs, at, p, 5, 24);
        const auto c = list_values(recs, at, n, 5, 24);
        std::vector<double> ct, ad;
        dn.solve_fit(fit.data(j), rho, ct, ad);
        double amax = 0.0, cmax = 0.0, zmax = 0.0;
        for (double x : ad) amax = std::max(amax, std::fabs(x));
        for (long r = 1; r <= n; ++r)
            cmax = std::max(cmax, std::fabs(ct[static_cast<size_t>(r - 1)] / dn.sigma[r - 1]));
        for (long r = 1; r <= n; ++r) zmax = std::max(zmax, std::fabs(fit.ps.z(r, j)));
        for (int i = 0; i < p; ++i) EXPECT_NEAR(a[static_cast<size_t>(i)], ad[static_cast<size_t>(i)], 1e-9 * amax);
        for (long r = 1; r <= n; ++r)
            EXPECT_NEAR(c[static_cast<size_t>(r - 1)], ct[static_cast<size_t>(r - 1)] / dn.sigma[r - 1], 1e-9 * cmax);

        // value(x) = a1 + a2 x1 + a3 x2 + a4 cov + sum_k c_k r^2 log(r) / (8 pi).
        for (long r = 1; r <= n; ++r) {
            const double u = fit.ps.pts.x(r, 2), v = fit.ps.pts.x(r, 3), cov = fit.ps.pts.x(r, 4);
            double f = a[0] + a[1] * u + a[2] * v + a[3] * cov;
            for (long k = 0; k < n; ++k) {
                const double du = u - x1[static_cast<size_t>(k)], dv = v - x2[static_cast<size_t>(k)];
                const double dist = std::sqrt(du * du + dv * dv);
                if (dist > 0.0) f += c[static_cast<size_t>(k)] * dist * dist * std::log(dist) / (8.0 * M_PI);
            }
            EXPECT_NEAR(f, fit.ps.zz(r, j), 1e-9 * zmax) << r;
        }
    }
}

// The error covariance file: the framing of every record (length before and after), the
// header, then per surface p + n records of 1, 2, ..., p + n doubles; record 1 of each
// surface is C_AA(1, 1), which B holds times the error variance.
TEST_F(FitFiles, ErrorCovarianceRecords) {
    const long n = fit.ps.n;
    const int p = fit.ps.p;
    const auto& bytes = fit.cov_bytes;
    std::vector<std::uint32_t> lengths;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        std::uint32_t len = 0, tail = 0;
        std::memcpy(&len, &bytes[pos], 4);
        ASSERT_LE(pos + 8 + len, bytes.size());
        std::memcpy(&tail, &bytes[pos + 4 + len], 4);
        ASSERT_EQ(len, tail);
        lengths.push_back(len);
        pos += 8 + len;
    }
    EXPECT_EQ(pos, bytes.size());
    ASSERT_EQ(lengths.size(), static_cast<size_t>(1 + 2 * (p + n)));
    EXPECT_EQ(lengths[0], 40u);
    for (int j = 0; j < 2; ++j)
        for (long s = 1; s <= p + n; ++s)
            EXPECT_EQ(lengths[static_cast<size_t>(1 + j * (p + n) + s - 1)], static_cast<std::uint32_t>(8 * s)) << s;

    float version = 0.0f;
    std::int32_t counts[9];
    std::memcpy(&version, fit.cov_records[0].data(), 4);
    std::memcpy(counts, fit.cov_records[0].data() + 4, sizeof counts);
    EXPECT_EQ(version, 4.36f);
    const std::int32_t want[9] = {2, p, static_cast<std::int32_t>(n), 2, 3, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(counts[i], want[i]) << i;

    for (int j = 1; j <= 2; ++j) {
        const auto first = fixture::doubles(fit.cov_records[static_cast<size_t>(1 + (j - 1) * (p + n))]);
        const double var = fit.res.var[static_cast<size_t>(j - 1)];
        EXPECT_DOUBLE_EQ(fit.b(1, (j - 1) * p + 1), var * first[0]);
        const Matrix c = dn.covariance(fit.res.rho[static_cast<size_t>(j - 1)], dn.inverse_weights());
        EXPECT_NEAR(first[0], c(1, 1), 1e-9 * std::fabs(c(1, 1)));
    }
}

}  // namespace
