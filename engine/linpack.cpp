/*
 * Factors a matrix in place by Householder reflections and applies the stored factor to vectors
 * and to a symmetric matrix. dqrdc leaves R and the reflection vectors in x, and their leading
 * components in qraux. dqrsla, dqrslb and dqrsl2 all read that same pair and skip any step whose
 * qraux is zero. dqrsl2 turns the pair into a BlockReflector so that all reflections act through
 * matrix products instead of one at a time. dtrsla solves with an upper triangle such as R by back
 * substitution.
 */
#include "engine/linpack.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/blas.hpp"

namespace engine {

void dqrdc(Mat x, long n, long k, double* qraux) {
    const long lup = std::min(n, k);
    for (long l = 1; l <= lup; ++l) {
        // A step on the last row, or on a column that is zero from row l down, makes no
        // transformation: qraux(l) stays 0.
        qraux[l - 1] = 0.0;
        if (l == n) break;
        const int len = static_cast<int>(n - l + 1), one = 1;
        double nrmxl = dnrm2_(&len, &x(l, l), &one);
        if (nrmxl == 0.0) continue;
        // Taking the sign of x(l, l) makes the diagonal add to its own magnitude in 1 + xl[0], so
        // that component never cancels. For a column (3, 4), nrmxl is 5.
        if (x(l, l) != 0.0) nrmxl = std::copysign(nrmxl, x(l, l));
        const double scale = 1.0 / nrmxl;
        double* xl = &x(l, l);
        for (long i = 0; i < len; ++i) xl[i] *= scale;
        // For (3, 4), the scaled column is (0.6, 0.8) and u becomes (1.6, 0.8). Since u'u = 2
        // u(l), t times u reflects each later column.
        xl[0] = 1.0 + xl[0];
        for (long j = l + 1; j <= k; ++j) {
            double* xj = &x(l, j);
            double dot = 0.0;
            for (long i = 0; i < len; ++i) dot += xl[i] * xj[i];
            const double t = -dot / xl[0];
            for (long i = 0; i < len; ++i) xj[i] += t * xl[i];
        }
        // For (3, 4), qraux is 1.6 and R(l, l) is -5, the value H maps the column's head to.
        qraux[l - 1] = xl[0];
        xl[0] = -nrmxl;
    }
}

namespace {

// y <- H_j y, with qraux(j) standing in for x(j, j) (which holds R(j, j)).
inline void apply_householder(CMat x, long n, long j, double uj, double* y) {
    const double* xj = &x(1, j);
    double dot = uj * y[j - 1];
    // Rows above j are untouched because u_j is zero there.
    for (long i = j + 1; i <= n; ++i) dot += xj[i - 1] * y[i - 1];
    const double t = -dot / uj;
    y[j - 1] += t * uj;
    for (long i = j + 1; i <= n; ++i) y[i - 1] += t * xj[i - 1];
}

}  // namespace

void dqrsla(CMat x, long n, long k, const double* qraux, double* y) {
    // Applying H_K first and H_1 last gives Q y. dqrslb's opposite order gives Q' y, because each
    // H_j is symmetric.
    for (long j = std::min(n - 1, k); j >= 1; --j)
        if (qraux[j - 1] != 0.0) apply_householder(x, n, j, qraux[j - 1], y);
}

void dqrslb(CMat x, long n, long k, const double* qraux, double* y) {
    const long ju = std::min(n - 1, k);
    for (long j = 1; j <= ju; ++j)
        if (qraux[j - 1] != 0.0) apply_householder(x, n, j, qraux[j - 1], y);
}

BlockReflector::BlockReflector(CMat t, long n, int nnull, const double* aux) : kk(std::min<long>(n - 1, nnull)) {
    if (kk < 1) return;
    vbuf.assign(static_cast<size_t>(n * kk), 0.0);
    fbuf.assign(static_cast<size_t>(kk * kk), 0.0);
    v = Mat(vbuf.data(), n, kk);
    f = Mat(fbuf.data(), kk, kk);
    std::vector<double> s(static_cast<size_t>(kk));
    for (long j = 1; j <= kk; ++j) {
        const double uj = aux[j - 1];
        // A skipped transformation leaves its column of V and of F zero, so it adds nothing to V F
        // V'.
        if (uj == 0.0) continue;
        v(j, j) = uj;
        for (long i = j + 1; i <= n; ++i) v(i, j) = t(i, j);
        const double tau = 1.0 / uj;
        // s holds V(:, 1..j-1)' u_j. The sum starts at row j because u_j is zero above it.
        for (long i = 1; i < j; ++i) {
            double acc = 0.0;
            for (long r = j; r <= n; ++r) acc += v(r, i) * v(r, j);
            s[i - 1] = acc;
        }
        // This column of F keeps I - V F V' equal to H_1 ... H_j as each reflection is added.
        for (long i = 1; i < j; ++i) {
            double acc = 0.0;
            for (long l = i; l < j; ++l) acc += f(i, l) * s[l - 1];
            f(i, j) = -tau * acc;
        }
        f(j, j) = tau;
    }
}

void dqrsl2(CMat x, long n, long k, const double* qraux, Mat a) {
    const long kk = std::min(n - 1, k);  // transformations that exist
    if (kk >= 1) {
        const int ni = static_cast<int>(n), kki = static_cast<int>(kk), lda = static_cast<int>(a.ld);
        const BlockReflector q(x, n, static_cast<int>(k), qraux);
        const Mat v = q.v, f = q.f;
        const double one = 1.0;
        // a <- a Q = a - (a V) F V'. Because a is symmetric, columns 1..k are then a Q1.
        std::vector<double> w1(static_cast<size_t>(n * kk));
        gemm_blocks("N", "N", ni, kki, ni, 1.0, a.p, lda, v.p, ni, 0.0, w1.data(), ni);
        dtrmm_("R", "U", "N", "N", &ni, &kki, &one, f.p, &kki, w1.data(), &ni, 1, 1, 1, 1);
        gemm_blocks("N", "T", ni, ni, kki, -1.0, w1.data(), ni, v.p, ni, 1.0, a.p, lda);
        // Columns k+1..n <- Q' times them = (I - V F' V') times them; rows 1..k are cleared
        // afterwards, so only rows k+1..n are updated.
        const long nt = n - k;
        if (nt >= 1) {
            const int nti = static_cast<int>(nt), nk = static_cast<int>(n - k);
            double* b = &a(1, k + 1);
            std::vector<double> w2(static_cast<size_t>(kk * nt));
            gemm_blocks("T", "N", kki, nti, ni, 1.0, v.p, ni, b, lda, 0.0, w2.data(), kki);
            dtrmm_("L", "U", "T", "N", &kki, &nti, &one, f.p, &kki, w2.data(), &kki, 1, 1, 1, 1);
            gemm_blocks("N", "N", nk, nti, kki, -1.0, &v(k + 1, 1), ni, w2.data(), kki, 1.0, &a(k + 1, k + 1), lda);
        }
    }
    // Rows 1..k of columns k+1..n would hold Q1' a Q2. They are cleared even when no
    // transformation exists.
    for (long j = k + 1; j <= n; ++j)
        for (long i = 1; i <= k; ++i) a(i, j) = 0.0;
}

void dtrsla(CMat t, long n, double* x) {
    if (n < 1) return;
    x[n - 1] = x[n - 1] / t(n, n);
    // Column-wise back substitution: for t rows (2, 1), (0, 4) and x = (5, 8), x2 = 2, then x1 =
    // (5 - 1*2)/2 = 1.5.
    for (long j = n - 1; j >= 1; --j) {
        const double xj1 = x[j];
        for (long i = 1; i <= j; ++i) x[i - 1] -= xj1 * t(i, j + 1);
        x[j - 1] = x[j - 1] / t(j, j);
    }
}

}  // namespace engine
