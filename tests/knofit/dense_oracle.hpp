// The penalised least-squares problem of a knot-subset pass solved densely: the bordered
// normal equations with the side condition S0' V = 0, written from the kernel's closed
// form, and the influence matrix formed column by column.
#pragma once

#include <cmath>
#include <stdexcept>
#include <vector>

#include "knot_fixture.hpp"

extern "C" void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
                        const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len);

namespace kfix {

// The dense solution of one surface at one rho: coefficients, fitted values at the data
// points, the influence matrix A of the weighted data, and from it the criteria.
struct Dense {
    std::vector<double> v, fitted, aii;
    double rss = 0.0, trace = 0.0, quad = 0.0, logdet_plus = 0.0;
};

// With B(i, k) = E(x_i, x_k) / sigma_i, T(i, j) = phi_j(x_i) / sigma_i, S0 and K at the
// knots, the minimiser of |z/sigma - B V - T A|^2 + rho V' K V subject to S0' V = 0
// solves
//   [B'B + rho K  B'T  S0] [V]   [B' z~]
//   [T'B          T'T  0 ] [A] = [T' z~]
//   [S0'          0    0 ] [l]   [0    ]
// and the weighted fitted values are [B T] [V; A]; the same system with the unit vectors
// e_i for z~ gives the columns of A.
inline Dense dense_solution(const KnotPass& ps, int surf, double rho) {
    const support::Points& pts = ps.pts;
    const long N = ps.npts, nk = ps.n;
    const long kp = static_cast<long>(support::null_terms(pts, 1, ps.m).size());
    const long nb = nk + kp, M = nb + kp;
    auto at_knot = [&](long k) { return ps.knot_pts[static_cast<size_t>(k - 1)]; };
    Matrix x(N, nb);  // [B T]
    for (long i = 1; i <= N; ++i) {
        const double sg = ps.sigma[static_cast<size_t>(i - 1)];
        for (long k = 1; k <= nk; ++k) x(i, k) = support::tps_kernel(pts.d, ps.m, support::dist(pts, i, at_knot(k))) / sg;
        const auto t = support::null_terms(pts, i, ps.m);
        for (long j = 1; j <= kp; ++j) x(i, nk + j) = t[static_cast<size_t>(j - 1)] / sg;
    }
    Matrix a(M, M), b(M, N + 1);
    for (long c = 1; c <= nb; ++c)
        for (long r = 1; r <= nb; ++r) {
            double s = 0.0;
            for (long i = 1; i <= N; ++i) s += x(i, r) * x(i, c);
            a(r, c) = s;
        }
    for (long k = 1; k <= nk; ++k) {
        for (long l = 1; l <= nk; ++l)
            a(k, l) += rho * support::tps_kernel(pts.d, ps.m, support::dist(pts, at_knot(k), at_knot(l)));
        const auto t = support::null_terms(pts, at_knot(k), ps.m);
        for (long j = 1; j <= kp; ++j) a(k, nb + j) = a(nb + j, k) = t[static_cast<size_t>(j - 1)];
    }
    for (long i = 1; i <= N; ++i) {
        const double zt = ps.z(i, surf) / ps.sigma[static_cast<size_t>(i - 1)];
        for (long r = 1; r <= nb; ++r) {
            b(r, i) = x(i, r);
            b(r, N + 1) += x(i, r) * zt;
        }
    }
    const int Mi = static_cast<int>(M), nrhs = static_cast<int>(N + 1);
    std::vector<int> ipiv(static_cast<size_t>(M));
    int info = 0;
    const Matrix a0 = a, b0 = b;
    dgesv_(&Mi, &nrhs, a.data.data(), &Mi, ipiv.data(), b.data.data(), &Mi, &info);
    if (info != 0) throw std::runtime_error("dense solve failed");
    // The normal equations square the condition of the problem: two steps of refinement
    // with residuals in extended precision bring the solution back to full accuracy.
    for (int step = 0; step < 2; ++step) {
        Matrix res(M, N + 1);
        for (long j = 1; j <= N + 1; ++j)
            for (long i = 1; i <= M; ++i) {
                long double r = b0(i, j);
                for (long k = 1; k <= M; ++k) r -= static_cast<long double>(a0(i, k)) * b(k, j);
                res(i, j) = static_cast<double>(r);
            }
        dgetrs_("N", &Mi, &nrhs, a.data.data(), &Mi, ipiv.data(), res.data.data(), &Mi, &info, 1);
        for (size_t k = 0; k < b.data.size(); ++k) b.data[k] += res.data[k];
    }

    Dense d;
    for (long k = 1; k <= nk; ++k) d.v.push_back(b(k, N + 1));
    Matrix ima(N, N);  // I - A
    for (long i = 1; i <= N; ++i) {
        double f = 0.0;
        for (long r = 1; r <= nb; ++r) f += x(i, r) * b(r, N + 1);
        const double sg = ps.sigma[static_cast<size_t>(i - 1)], zt = ps.z(i, surf) / sg;
        d.fitted.push_back(sg * f);
        d.rss += (zt - f) * (zt - f);
        for (long j = 1; j <= N; ++j) {
            double s = 0.0;
            for (long r = 1; r <= nb; ++r) s += x(i, r) * b(r, j);
            ima(i, j) = (i == j ? 1.0 : 0.0) - s;
        }
        d.aii.push_back(1.0 - ima(i, i));
        d.trace += ima(i, i);
    }
    for (long i = 1; i <= N; ++i)
        for (long j = 1; j <= N; ++j)
            d.quad += ps.z(i, surf) / ps.sigma[static_cast<size_t>(i - 1)] * ima(i, j) * ps.z(j, surf) /
                      ps.sigma[static_cast<size_t>(j - 1)];
    // I - A has kp zero eigenvalues, N - nk equal to 1 and q = nk - kp between: the log of
    // the product of the nonzero ones.
    d.logdet_plus = support::log_eigen_product(ima, kp);
    return d;
}


// GCV of a dense solution of nd weighted data: nd |r|^2 / trace(I - A)^2.
inline double dense_gcv(const Dense& d, double nd) { return nd * d.rss / (d.trace * d.trace); }

// The problem of one surface as a pass sees it, for the dense solution only: the points, the
// data positions of the knots, the relative standard deviations and the data, order m.
inline KnotPass dense_problem(const support::Points& pts, int m, const std::vector<long>& knots,
                              const std::vector<double>& sigma, const std::vector<double>& z) {
    KnotPass ps;
    ps.pts = pts;
    ps.m = m;
    ps.npts = pts.n;
    ps.n = static_cast<long>(knots.size());
    ps.knot_pts = knots;
    ps.sigma = sigma;
    ps.z = Matrix(pts.n, 1);
    for (long i = 1; i <= pts.n; ++i) ps.z(i, 1) = z[static_cast<size_t>(i - 1)];
    return ps;
}

}  // namespace kfix
