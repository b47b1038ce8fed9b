// A full-knot fitting pass run through the engine and the full-knot algebra with the
// arrays and leading dimensions the fitting program gives them, and an independent dense
// solution of the same smoothing problem (its own kernel and null-space matrices from
// closed forms, LAPACK's QR for the complement of the null space, plain products).
#pragma once

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/decompose.hpp"
#include "engine/fit_road.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/surface_model.hpp"
#include "engine/variables.hpp"
#include "fulfit/full_knot.hpp"
#include "tests/support/solve_support.hpp"

extern "C" void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau,
                        double* work, const int* lwork, int* info);

namespace fixture {

using engine::Mat;
using engine::Matrix;

// The arrays of one pass. Per-point arrays have more rows than points (the maximum data
// points of the program); w is n by n; wk is addressed with leading dimension n.
struct FullPass {
    support::Points pts;
    int order = 2, p = 0, nsurf = 0;
    long n = 0, q = 0, maxpts = 0;
    double kconst = 0.0, rho0 = 0.0;
    std::vector<double> sigma, aux, rho, var;
    Matrix z, zz, t, w, d, v, a, za;
    std::vector<double> wkbuf;

    Mat wk() { return Mat(wkbuf.data(), n, 4, n); }

    // dcalts, dcalks, pospar, project_data.
    void decompose() {
        for (int j = 1; j <= nsurf; ++j)
            for (long r = 1; r <= n; ++r) zz(r, j) = z(r, j) / sigma[static_cast<size_t>(r - 1)];
        engine::dcalts(pts.x.view(), n, pts.nvar(), pts.d, pts.varmap.data(), t.view(), order, p, aux.data(),
                       sigma.data(), 11);
        engine::dcalks(pts.x.view(), n, pts.d, pts.varmap.data(), order, 0, kconst, sigma.data(), w.view(), 1);
        engine::pospar(n, t.view(), p, aux.data(), w.view(), q, d.view(), rho0);
        engine::project_data(t.view(), n, p, q, aux.data(), zz.view(), nsurf, w.view(), v.view());
    }

    // solve_coefficients, calfta, diaga at the smoothing parameters and error variances set in rho, var.
    void fit() {
        engine::solve_coefficients(t.view(), n, p, w.view(), q, v.view(), nsurf, d.view(), rho.data(), zz.view(), a.view(),
                       wk());
        fulfit::calfta(z.view(), n, nsurf, v.view(), zz.view(), sigma.data(), rho.data());
        fulfit::diaga(nsurf, n, q, p, w.view(), d.view(), rho.data(), var.data(), za.view(), sigma.data(), wk());
    }
};

using DataFn = std::function<double(const support::Points&, long r, int s)>;

// Smooth data plus noise scaled by the relative standard deviation.
inline DataFn smooth_data(std::uint64_t seed) {
    auto rng = std::make_shared<support::Rng>(seed);
    return [rng](const support::Points& pts, long r, int s) {
        double f = 0.0;
        for (int j = 1; j <= pts.nvar(); ++j) f += std::sin(0.3 * (j + s) * pts.x(r, pts.varmap[j - 1]));
        return f + (rng->uniform() - 0.5);
    };
}

// n points, d spline variables, ncov covariates, order m, nsurf surfaces; relative standard
// deviations in [0.5, 1.5) when weighted, else 1. Not yet decomposed.
inline FullPass make_full_pass(long n, int d, int m, int ncov, bool weighted, int nsurf, std::uint64_t seed,
                               DataFn data = {}) {
    FullPass ps;
    ps.pts = support::make_points(n, d, ncov, seed);
    ps.order = m;
    ps.n = n;
    ps.nsurf = nsurf;
    ps.maxpts = n + 3;
    engine::const_(d, ncov, m, ps.p, 0, ps.kconst);
    ps.q = n - ps.p;
    support::Rng rng(seed + 77);
    ps.sigma.assign(static_cast<size_t>(ps.maxpts), 1.0);
    if (weighted)
        for (auto& s : ps.sigma) s = 0.5 + rng.uniform();
    if (!data) data = smooth_data(seed + 5);
    ps.z = Matrix(ps.maxpts, nsurf);
    for (int s = 1; s <= nsurf; ++s)
        for (long r = 1; r <= n; ++r) ps.z(r, s) = data(ps.pts, r, s);
    ps.zz = Matrix(ps.maxpts, nsurf);
    ps.t = Matrix(ps.maxpts, ps.p);
    ps.aux.assign(static_cast<size_t>(ps.p), 0.0);
    ps.w = Matrix(n, n);
    ps.d = Matrix(ps.maxpts, 2);
    ps.v = Matrix(ps.maxpts, nsurf);
    ps.a = Matrix(ps.p, nsurf);
    ps.za = Matrix(ps.maxpts, nsurf);
    ps.wkbuf.assign(static_cast<size_t>(ps.maxpts * 4), 0.0);
    ps.rho.assign(static_cast<size_t>(nsurf), 0.0);
    ps.var.assign(static_cast<size_t>(nsurf), 1.0);
    return ps;
}

// ---------------------------------------------------------------------------------------
// Dense products and solves.

inline Matrix mul(const Matrix& x, const Matrix& y, bool tx = false, bool ty = false) {
    const long r = tx ? x.cols : x.rows, k = tx ? x.rows : x.cols, c = ty ? y.rows : y.cols;
    if ((ty ? y.cols : y.rows) != k) throw std::logic_error("mul: shapes");
    Matrix out(r, c);
    for (long j = 1; j <= c; ++j)
        for (long l = 1; l <= k; ++l) {
            const double ylj = ty ? y(j, l) : y(l, j);
            for (long i = 1; i <= r; ++i) out(i, j) += (tx ? x(l, i) : x(i, l)) * ylj;
        }
    return out;
}

inline Matrix transpose(const Matrix& x) {
    Matrix out(x.cols, x.rows);
    for (long j = 1; j <= x.cols; ++j)
        for (long i = 1; i <= x.rows; ++i) out(j, i) = x(i, j);
    return out;
}

// x^-1 b.
inline Matrix solve(Matrix x, Matrix b) {
    const int n = static_cast<int>(x.rows), nrhs = static_cast<int>(b.cols);
    std::vector<int> ipiv(static_cast<size_t>(n));
    int info = 0;
    dgesv_(&n, &nrhs, x.data.data(), &n, ipiv.data(), b.data.data(), &n, &info);
    if (info != 0) throw std::runtime_error("dense solve failed");
    return b;
}

inline Matrix identity(long n) {
    Matrix e(n, n);
    for (long i = 1; i <= n; ++i) e(i, i) = 1.0;
    return e;
}

// ---------------------------------------------------------------------------------------
// The smoothing problem written out densely.
struct Dense {
    long n = 0, p = 0, q = 0;
    std::vector<double> sigma;
    Matrix k;    // kernel between the points, unweighted
    Matrix tn;   // null-space matrix, unweighted
    Matrix kw;   // S^-1 K S^-1
    Matrix tw;   // S^-1 T
    Matrix zc;   // n by q, orthonormal basis of the complement of the columns of S^-1 T
    Matrix gram_inv;  // (T' S^-2 T)^-1
    Matrix e;    // (T' S^-2 T)^-1 T' S^-1  (p by n)

    explicit Dense(const FullPass& ps) : n(ps.n), p(ps.p), q(ps.q) {
        sigma.assign(ps.sigma.begin(), ps.sigma.begin() + n);
        k = Matrix(n, n);
        kw = Matrix(n, n);
        for (long i = 1; i <= n; ++i)
            for (long j = 1; j <= n; ++j) {
                k(i, j) = support::tps_kernel(ps.pts.d, ps.order, support::dist(ps.pts, i, j));
                kw(i, j) = k(i, j) / (sigma[i - 1] * sigma[j - 1]);
            }
        tn = Matrix(n, p);
        tw = Matrix(n, p);
        for (long i = 1; i <= n; ++i) {
            const auto row = support::null_terms(ps.pts, i, ps.order);
            if (static_cast<long>(row.size()) != p) throw std::logic_error("null-space size");
            for (long j = 1; j <= p; ++j) {
                tn(i, j) = row[static_cast<size_t>(j - 1)];
                tw(i, j) = tn(i, j) / sigma[i - 1];
            }
        }
        // Full Q of S^-1 T by LAPACK; its last q columns span the complement.
        Matrix qf(n, n);
        for (long j = 1; j <= p; ++j)
            for (long i = 1; i <= n; ++i) qf(i, j) = tw(i, j);
        const int ni = static_cast<int>(n), pi = static_cast<int>(p), lwork = 64 * ni;
        std::vector<double> tau(static_cast<size_t>(n)), work(static_cast<size_t>(lwork));
        int info = 0;
        dgeqrf_(&ni, &pi, qf.data.data(), &ni, tau.data(), work.data(), &lwork, &info);
        for (long j = p + 1; j <= n; ++j)
            for (long i = 1; i <= n; ++i) qf(i, j) = 0.0;
        dorgqr_(&ni, &ni, &pi, qf.data.data(), &ni, tau.data(), work.data(), &lwork, &info);
        if (info != 0) throw std::runtime_error("dorgqr failed");
        zc = Matrix(n, q);
        for (long j = 1; j <= q; ++j)
            for (long i = 1; i <= n; ++i) zc(i, j) = qf(i, p + j);
        gram_inv = solve(mul(tw, tw, true), identity(p));
        e = mul(gram_inv, tw, false, true);
    }

    // Bordered system [K~ + rho I, S^-1 T; T' S^-1, 0] [c~; a] = [z~; 0].
    void solve_fit(const std::vector<double>& z, double rho, std::vector<double>& ct, std::vector<double>& a) const {
        const long nn = n + p;
        Matrix big(nn, nn), rhs(nn, 1);
        for (long i = 1; i <= n; ++i) {
            for (long j = 1; j <= n; ++j) big(i, j) = kw(i, j);
            big(i, i) += rho;
            for (long j = 1; j <= p; ++j) big(i, n + j) = big(n + j, i) = tw(i, j);
            rhs(i, 1) = z[static_cast<size_t>(i - 1)] / sigma[i - 1];
        }
        const Matrix x = solve(big, rhs);
        ct.assign(static_cast<size_t>(n), 0.0);
        a.assign(static_cast<size_t>(p), 0.0);
        for (long i = 1; i <= n; ++i) ct[static_cast<size_t>(i - 1)] = x(i, 1);
        for (long j = 1; j <= p; ++j) a[static_cast<size_t>(j - 1)] = x(n + j, 1);
    }

    // Z (B (B + rho I))^-1 Z', B = Z' K~ Z: the kernel part's covariance in the weighted
    // coordinates, the same whatever orthonormal basis Z of the complement is taken.
    Matrix kernel_cov(double rho) const {
        const Matrix b = mul(mul(zc, kw, true), zc);
        Matrix bp = b;
        for (long i = 1; i <= q; ++i) bp(i, i) += rho;
        const Matrix minv = solve(mul(b, bp), identity(q));
        return mul(mul(zc, minv), zc, false, true);
    }

    // Condition number of B (B + rho I): the covariance inverts it, so rounding errors of
    // relative size eps in the inputs reach the result multiplied by it.
    double cond_m(double rho) const {
        Matrix b = mul(mul(zc, kw, true), zc);
        const int qi = static_cast<int>(q), lwork = 64 * qi + 64;
        std::vector<double> ev(static_cast<size_t>(q)), work(static_cast<size_t>(lwork));
        int info = 0;
        dsyev_("N", "L", &qi, b.data.data(), &qi, ev.data(), work.data(), &lwork, &info, 1, 1);
        if (info != 0) throw std::runtime_error("eigenvalues failed");
        const double lo = ev.front(), hi = ev.back();
        return hi * (hi + rho) / (lo * (lo + rho));
    }

    // The coefficient covariance C (order p + n) for back-scaling f (n by n):
    //   C_AA = (T'S^-2T)^-1 + E K~ Zh K~ E', C_AV = -E K~ Zh f', C_VV = f Zh f'.
    Matrix covariance(double rho, const Matrix& f) const {
        const Matrix zh = kernel_cov(rho);
        const Matrix ek = mul(e, kw);
        const Matrix caa = mul(mul(ek, zh), ek, false, true);
        const Matrix cav = mul(mul(ek, zh), f, false, true);
        const Matrix cvv = mul(mul(f, zh), f, false, true);
        Matrix c(n + p, n + p);
        for (long i = 1; i <= p; ++i)
            for (long j = 1; j <= p; ++j) c(i, j) = gram_inv(i, j) + caa(i, j);
        for (long i = 1; i <= p; ++i)
            for (long j = 1; j <= n; ++j) c(i, p + j) = c(p + j, i) = -cav(i, j);
        for (long i = 1; i <= n; ++i)
            for (long j = 1; j <= n; ++j) c(p + i, p + j) = cvv(i, j);
        return c;
    }

    Matrix inverse_weights() const {
        Matrix f(n, n);
        for (long i = 1; i <= n; ++i) f(i, i) = 1.0 / sigma[i - 1];
        return f;
    }
};

// Largest absolute entry, for error bounds relative to a matrix's scale.
inline double max_abs(const Matrix& x) {
    double m = 0.0;
    for (double v : x.data) m = std::max(m, std::fabs(v));
    return m;
}

// The directives of one fitting pass of two surfaces, the first with the fixed smoothing
// parameter 0.2, the second with the one that minimises GCV, and their results: unit mean
// relative variance, n data each, the error variances to be estimated.
inline void two_surface_pass(long n, int p, engine::SurfaceDirectives& sd, engine::SurfaceResults& res) {
    sd.nsurf = 2;
    sd.nnull = p;
    sd.nrvcol = 1;
    sd.npass = 1;
    sd.surfs_per_pass = 2;
    sd.optdir = 1;
    sd.iopt = {0, 1};
    sd.par = {0.2, 0.0};
    res = engine::SurfaceResults(2, 1, p);
    res.avvar[0] = 1.0;
    res.nums.assign(2, static_cast<int>(n));
    res.var.assign(2, -1.0);
}

// The fitting pass after ps.decompose(), as the fitting program makes it: the pass block
// to `opt` when given, the road's smoothing search and error estimates, then the
// coefficients, the fitted values and their standard errors.
inline void fit_decomposed(FullPass& ps, const engine::SurfaceDirectives& sd, engine::SurfaceResults& res,
                           std::ostream* opt) {
    const long n = ps.n;
    const int m = ps.nsurf;
    engine::FitPass pass = engine::begin_pass(sd, {sd.npass, sd.surfs_per_pass}, 1);
    pass.data = n;
    pass.knots = n;
    pass.q = ps.q;
    pass.rho0 = ps.rho0;
    pass.d = ps.d.view();
    pass.v = ps.v.view();
    engine::choose_smoothing(sd, res, pass, ps.wk(), opt);
    engine::estimate_errors(res, pass);
    engine::solve_coefficients(ps.t.view(), n, ps.p, ps.w.view(), ps.q, ps.v.view(), m, ps.d.view(), res.rho.data(),
                   ps.zz.view(), ps.a.view(), ps.wk());
    fulfit::calfta(ps.z.view(), n, m, ps.v.view(), ps.zz.view(), ps.sigma.data(), res.rho.data());
    fulfit::diaga(m, n, ps.q, ps.p, ps.w.view(), ps.d.view(), res.rho.data(), res.var.data(), ps.za.view(),
                  ps.sigma.data(), ps.wk());
}

// The surface file description of the two-surface fixture: longitude-like and latitude-like
// spline variables and one covariate, all in [-1, 11], n knots at the data points.
inline void two_surface_layout(const FullPass& ps, int nsurf, const char* title, engine::SurfaceHead& head,
                               engine::Variables& vars) {
    head.title = title;
    head.units = 0;
    head.surfaces = nsurf;
    head.order = 2;
    head.knots = static_cast<int>(ps.n);
    head.nnull = ps.p;
    head.kconst = ps.kconst;
    vars.nhs = 2;
    vars.nhc = 1;
    vars.nspl = 2;
    vars.ncov = 1;
    vars.nhead = 3;
    vars.nvar = 3;
    for (int i = 0; i < 3; ++i) {
        vars.lower[i] = -1.0;
        vars.upper[i] = 11.0;
        vars.varmap[i] = i + 1;
    }
    vars.knotmap[0] = 1;
    vars.knotmap[1] = 2;
}

}  // namespace fixture
