// Numbers of whole fulfit runs against the dense solution of the same smoothing problem,
// minimised over the smoothing parameter by a plain one-dimensional search: the chosen
// smoothing parameter, the statistics, the coefficients (through the fitted values they
// give), the data list and the standard errors of the error covariance file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "recio/binfile.hpp"
#include "recio/format.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using e2e::Directives;
using e2e::Job;
using e2e::Problem;
using e2e::Value;

// n scattered points in [0, 10] x [0, 10] with a smooth surface plus noise, in hundreds.
struct Scatter {
    std::vector<Value> x, y;
    std::vector<std::vector<Value>> z;   // per surface
    std::vector<std::vector<Value>> rv;  // relative variances, per column

    std::string text() const {
        std::string s;
        for (size_t i = 0; i < x.size(); ++i) {
            s += x[i].text + " " + y[i].text;
            for (const auto& zs : z) s += " " + zs[i].text;
            for (const auto& r : rv) s += " " + r[i].text;
            s += "\n";
        }
        return s;
    }
    Problem problem(int surface, int rvcol = -1) const {
        Problem p;
        std::vector<std::vector<double>> rows;
        for (size_t i = 0; i < x.size(); ++i) rows.push_back({x[i].v, y[i].v});
        p.pts = e2e::make_points(rows, 2, 0);
        for (const auto& v : z[static_cast<size_t>(surface)]) p.z.push_back(v.v);
        if (rvcol < 0) {
            p.sigma.assign(x.size(), 1.0);
        } else {
            std::vector<double> r;
            for (const auto& v : rv[static_cast<size_t>(rvcol)]) r.push_back(v.v);
            p.sigma = e2e::relative_sd(r);
        }
        return p;
    }
};

Scatter scatter(long n, int nsurf, int nrv, std::uint64_t seed) {
    support::Rng rng(seed);
    Scatter s;
    s.z.resize(static_cast<size_t>(nsurf));
    s.rv.resize(static_cast<size_t>(nrv));
    for (long i = 0; i < n; ++i) {
        const double x = 10.0 * rng.uniform(), y = 10.0 * rng.uniform();
        s.x.push_back(e2e::value(x, "%.4f"));
        s.y.push_back(e2e::value(y, "%.4f"));
        for (int k = 0; k < nsurf; ++k) {
            const double f = 100.0 * std::sin(0.5 * x + k) * std::cos(0.4 * y) + 5.0 * x * (k + 1);
            s.z[static_cast<size_t>(k)].push_back(e2e::value(f + 40.0 * (rng.uniform() - 0.5), "%.3f"));
        }
        for (int k = 0; k < nrv; ++k)
            s.rv[static_cast<size_t>(k)].push_back(e2e::value(0.5 + 2.0 * rng.uniform(), "%.4f"));
    }
    return s;
}

// The dense solution's kernel coefficients c~ are those of the weighted data: the fitted
// values on the data's scale are z - rho sigma c~.
std::vector<double> dense_fitted(const Problem& p, const e2e::Stats& s, double rho) {
    std::vector<double> f;
    for (long i = 0; i < p.pts.n; ++i)
        f.push_back(p.z[static_cast<size_t>(i)] -
                    rho * p.sigma[static_cast<size_t>(i)] * s.fit.c[static_cast<size_t>(i)]);
    return f;
}

// The full covariance matrix of one surface's coefficients from the error covariance
// file: the header, then per surface p + n records, record s holding C(1..s, s).
std::vector<engine::Matrix> read_covariances(const std::string& path, int& p, int& n) {
    const auto recs = [&] {
        recio::SeqReader in(path);
        std::vector<std::vector<unsigned char>> r;
        std::vector<unsigned char> rec;
        while (in.read(rec) == recio::SeqReader::Status::ok) r.push_back(rec);
        return r;
    }();
    std::int32_t counts[9];
    std::memcpy(counts, recs.at(0).data() + 4, sizeof counts);
    const int ns = counts[0];
    p = counts[1];
    n = counts[2];
    std::vector<engine::Matrix> c;
    size_t r = 1;
    for (int s = 0; s < ns; ++s) {
        engine::Matrix m(p + n, p + n);
        for (long col = 1; col <= p + n; ++col) {
            const auto& rec = recs.at(r++);
            EXPECT_EQ(rec.size(), static_cast<size_t>(col) * sizeof(double));
            for (long row = 1; row <= col; ++row) {
                double v;
                std::memcpy(&v, rec.data() + (row - 1) * sizeof(double), sizeof v);
                m(row, col) = m(col, row) = v;
            }
        }
        c.push_back(m);
    }
    EXPECT_EQ(r, recs.size());
    return c;
}

// Variance factor b' C b of the fitted value at data point i (0-based): b is the basis
// vector, null-space terms 1, x, y, then the kernel values to the knots.
double basis_quadratic(const engine::Matrix& c, const Problem& p, long i) {
    const long n = p.pts.n;
    std::vector<double> b = support::null_terms(p.pts, i + 1, p.m);
    for (long k = 1; k <= n; ++k) b.push_back(support::tps_kernel(2, p.m, support::dist(p.pts, i + 1, k)));
    double q = 0.0;
    for (size_t r = 0; r < b.size(); ++r)
        for (size_t s = 0; s < b.size(); ++s) q += b[r] * c(static_cast<long>(r + 1), static_cast<long>(s + 1)) * b[s];
    return q;
}

// About 50 scattered points, one surface, GCV: the program's smoothing parameter, its
// statistics, fitted values and standard errors against the dense problem minimised over
// rho by a plain search.
TEST(FulfitNumbers, GcvAgainstTheDenseSolution) {
    Job job;
    const Scatter sc = scatter(50, 1, 0, 4708);
    job.write("data.txt", sc.text());
    Directives d;
    d.cof = "fit.cof";
    d.list = "fit.lis";
    d.cov = "fit.cov";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");

    const Problem p = sc.problem(0);
    const double n = 50.0;
    const double rho = e2e::minimise([&](double x) { return e2e::stats(p, x).gcv; });
    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    ASSERT_EQ(cof.surf.size(), 1u);
    const auto& sf = cof.surf[0];
    // The search stops at a relative bracket of 1e-6; the criterion is flat near its
    // minimum, so both minimisers agree to about that.
    EXPECT_NEAR(sf.rho, rho, 1e-5 * rho);

    // Statistics at the program's smoothing parameter (written to 8 digits).
    const e2e::Stats st = e2e::stats(p, sf.rho);
    EXPECT_NEAR(sf.gcv, st.gcv, 1e-7 * st.gcv);
    EXPECT_NEAR(sf.msr, st.msr, 1e-7 * st.msr);
    const double var = st.msr * n / st.trace;
    EXPECT_NEAR(sf.var, var, 1e-7 * var);
    const double mse = st.msr + var - 2.0 * var * st.trace / n;
    EXPECT_NEAR(sf.mse, mse, 1e-6 * mse);
    EXPECT_DOUBLE_EQ(sf.avvar, 1.0);

    // Fitted values: the surface of the file at the data points.
    const auto fitted = dense_fitted(p, st, sf.rho);
    for (long i = 0; i < 50; ++i) {
        const double f = e2e::surface_value(cof, 0, {sc.x[static_cast<size_t>(i)].v, sc.y[static_cast<size_t>(i)].v});
        EXPECT_NEAR(f, fitted[static_cast<size_t>(i)], 1e-7 * 100.0) << i;
    }

    // Standard errors of the fitted values: var * sigma^2 * A(i, i), A the influence
    // matrix, from the error covariance file (b' C b times the error variance).
    int np = 0, nk = 0;
    const auto c = read_covariances(job.path("fit.cov"), np, nk);
    ASSERT_EQ(np, 3);
    ASSERT_EQ(nk, 50);
    std::vector<double> se;
    for (long i = 0; i < 50; ++i) {
        const double a_ii = 1.0 - st.fit.ima(i + 1, i + 1);
        se.push_back(std::sqrt(var * a_ii));
        EXPECT_NEAR(std::sqrt(var * basis_quadratic(c[0], p, i)), se.back(), 1e-6 * se.back()) << i;
    }

    // The data list (layout A, two head variables, one surface): data, fitted values and
    // standard errors in F8.2.
    const auto lis = e2e::records(job.read("fit.lis"));
    ASSERT_EQ(lis.size(), 200u);
    for (size_t i = 0; i < 50; ++i) {
        const std::string& r1 = lis[4 * i];
        EXPECT_EQ(e2e::field(r1, 0, 6), recio::format_int(static_cast<long>(i + 1), 6));
        EXPECT_EQ(e2e::field(r1, 6, 10), recio::format_real('F', sc.x[i].v, 10, 3));
        EXPECT_EQ(e2e::field(r1, 16, 10), recio::format_real('F', sc.y[i].v, 10, 3));
        EXPECT_NEAR(e2e::num(e2e::field(r1, 26, 8)), sc.z[0][i].v, 0.0051);
        EXPECT_NEAR(e2e::num(e2e::field(lis[4 * i + 1], 26, 8)), fitted[i], 0.0051);
        EXPECT_NEAR(e2e::num(e2e::field(lis[4 * i + 2], 26, 8)), se[i], 0.0051);
        EXPECT_EQ(lis[4 * i + 3], " ");
    }

    // The first statistics table row, from the dense values.
    static const recio::Format row1("(I5,E10.3,I8,2F10.1,1X,A1,1X,I5,G13.5,G12.4)");
    double mean = 0.0, ss = 0.0;
    for (const auto& v : sc.z[0]) mean += v.v;
    mean /= n;
    for (const auto& v : sc.z[0]) ss += (v.v - mean) * (v.v - mean);
    const std::string expected = row1(1, rho, 50, st.trace, n - st.trace, " ", 1, mean, std::sqrt(ss / (n - 1)));
    EXPECT_NE(r.out.find("\n" + expected), std::string::npos) << expected;
}

}  // namespace
