// Fixtures for the decomposition, criteria and search tests: reproducible scattered
// points, the thin-plate kernel and null-space terms written out from their closed forms,
// and an independent dense solution of the smoothing problem.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/matrix.hpp"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
}

namespace support {

using engine::Matrix;

// A small deterministic generator (splitmix64), uniform in [0, 1).
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    double uniform() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
};

// n points with d spline variables and ncov covariates. Column 1 of x is a decoy that the
// variable index map must skip: variable j is in column j + 1.
struct Points {
    long n = 0;
    int d = 0, ncov = 0;
    Matrix x;
    std::vector<int> varmap;
    int nvar() const { return d + ncov; }
};

inline Points make_points(long n, int d, int ncov, std::uint64_t seed) {
    Points p;
    p.n = n;
    p.d = d;
    p.ncov = ncov;
    p.x = Matrix(n, d + ncov + 1);
    Rng rng(seed);
    for (long i = 1; i <= n; ++i) {
        p.x(i, 1) = 1e30;
        for (int j = 1; j <= d + ncov; ++j) p.x(i, j + 1) = (j <= d ? 10.0 : 1.0) * rng.uniform();
    }
    for (int j = 1; j <= d + ncov; ++j) p.varmap.push_back(j + 1);
    return p;
}

// Thin-plate kernel of order m in d dimensions at distance r, from its closed form.
inline double tps_kernel(int d, int m, double r) {
    const double pi = 3.14159265358979323846;
    if (r == 0.0) return 0.0;
    if (d == 1 && m == 1) return -r / 2.0;
    if (d == 1 && m == 2) return r * r * r / 12.0;
    if (d == 2 && m == 2) return r * r * std::log(r) / (8.0 * pi);
    if (d == 2 && m == 3) return -r * r * r * r * std::log(r) / (128.0 * pi);
    if (d == 3 && m == 2) return -r / (8.0 * pi);
    throw std::logic_error("no closed form for this order");
}

// Null-space terms at point i: 1, the spline variables, for m = 3 their products, then
// the covariates. The order need not be the engine's: only the span matters to a fit.
inline std::vector<double> null_terms(const Points& p, long i, int m) {
    std::vector<double> t{1.0};
    if (m >= 2)
        for (int j = 1; j <= p.d; ++j) t.push_back(p.x(i, p.varmap[j - 1]));
    if (m >= 3)
        for (int j = 1; j <= p.d; ++j)
            for (int k = j; k <= p.d; ++k) t.push_back(p.x(i, p.varmap[j - 1]) * p.x(i, p.varmap[k - 1]));
    for (int j = p.d + 1; j <= p.nvar(); ++j) t.push_back(p.x(i, p.varmap[j - 1]));
    return t;
}

inline double dist(const Points& p, long i, long k) {
    double s = 0.0;
    for (int j = 1; j <= p.d; ++j) {
        const double u = p.x(i, p.varmap[j - 1]) - p.x(k, p.varmap[j - 1]);
        s += u * u;
    }
    return std::sqrt(s);
}

// The weighted smoothing problem solved directly: with S = diag(sigma), K~ = S^-1 K S^-1,
// z~ = S^-1 z, solve (K~ + rho I) c + S^-1 T a = z~, T' S^-1 c = 0 for the n unit vectors
// as right-hand sides; the c part, times rho, is I - A with A the influence matrix (the
// weighted fitted values are z~ - rho c).
struct DenseFit {
    long n = 0, nnull = 0;
    Matrix ima;  // I - A
    std::vector<double> c;  // kernel coefficients for z~
    double rss = 0.0, trace = 0.0, quad = 0.0, logdet_plus = 0.0;
};

// Sum of the logs of the eigenvalues of the symmetric part of e, its `skip` smallest left
// out.
inline double log_eigen_product(Matrix e, long skip) {
    const long n = e.rows;
    for (long j = 1; j <= n; ++j)
        for (long i = 1; i < j; ++i) e(i, j) = e(j, i) = 0.5 * (e(i, j) + e(j, i));
    std::vector<double> w(static_cast<size_t>(n));
    const int ni = static_cast<int>(n);
    int lwork = 64 * ni, info = 0;
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "L", &ni, e.data.data(), &ni, w.data(), work.data(), &lwork, &info, 1, 1);
    if (info != 0) throw std::runtime_error("eigenvalues failed");
    double s = 0.0;
    for (long i = skip + 1; i <= n; ++i) s += std::log(w[static_cast<size_t>(i - 1)]);
    return s;
}

inline DenseFit dense_fit(const Points& p, int m, const std::vector<double>& sigma, const std::vector<double>& z,
                          double rho) {
    const long n = p.n;
    const long k = static_cast<long>(null_terms(p, 1, m).size());
    const long N = n + k;
    Matrix a(N, N), b(N, n + 1);
    for (long i = 1; i <= n; ++i) {
        for (long j = 1; j <= n; ++j) a(i, j) = tps_kernel(p.d, m, dist(p, i, j)) / (sigma[i - 1] * sigma[j - 1]);
        a(i, i) += rho;
        const auto t = null_terms(p, i, m);
        for (long j = 1; j <= k; ++j) {
            a(i, n + j) = t[j - 1] / sigma[i - 1];
            a(n + j, i) = t[j - 1] / sigma[i - 1];
        }
        b(i, i) = 1.0;
        b(i, n + 1) = z[i - 1] / sigma[i - 1];
    }
    const int Ni = static_cast<int>(N), nrhs = static_cast<int>(n + 1);
    std::vector<int> ipiv(static_cast<size_t>(N));
    int info = 0;
    dgesv_(&Ni, &nrhs, a.data.data(), &Ni, ipiv.data(), b.data.data(), &Ni, &info);
    if (info != 0) throw std::runtime_error("dense solve failed");

    DenseFit f;
    f.n = n;
    f.nnull = k;
    f.ima = Matrix(n, n);
    for (long j = 1; j <= n; ++j)
        for (long i = 1; i <= n; ++i) f.ima(i, j) = rho * b(i, j);
    f.c.resize(static_cast<size_t>(n));
    for (long i = 1; i <= n; ++i) {
        f.c[i - 1] = b(i, n + 1);
        const double r = rho * f.c[i - 1];  // weighted residual
        f.rss += r * r;
        f.trace += f.ima(i, i);
        f.quad += (z[i - 1] / sigma[i - 1]) * r;  // z~' (I - A) z~
    }
    // Product of the nonzero eigenvalues of I - A: the n - k largest.
    f.logdet_plus = log_eigen_product(f.ima, k);
    return f;
}

}  // namespace support
