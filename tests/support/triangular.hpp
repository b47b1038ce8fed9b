// The literal Cholesky factorisation and triangular solves and products that only the
// tests use, in their oracles and checks. A triangular matrix is read from one triangle of
// a square array, diagonal included; the other triangle is never read. Indices are
// 1-based; x is overwritten.
#pragma once

#include <cmath>

#include "engine/matrix.hpp"

namespace support {

using engine::CMat;
using engine::Mat;

// Cholesky factorisation A = R'R of the n by n upper triangle of a, in place. info = 0 on
// success, else the order of the first leading minor that is not positive definite.
inline void dpofa(Mat a, long n, int& info) {
    for (long j = 1; j <= n; ++j) {
        info = static_cast<int>(j);
        double s = 0.0;
        for (long k = 1; k <= j - 1; ++k) {
            double dot = 0.0;
            for (long i = 1; i <= k - 1; ++i) dot += a(i, k) * a(i, j);
            double t = a(k, j) - dot;
            t = t / a(k, k);
            a(k, j) = t;
            s += t * t;
        }
        s = a(j, j) - s;
        if (s <= 0.0) return;
        a(j, j) = std::sqrt(s);
    }
    info = 0;
}

// Forward substitution: solves M z = x for the lower triangular M whose element (j, i)
// is m(j, i).
template <class Element>
void forward_solve(Element m, long n, double* x) {
    if (n < 1) return;
    x[0] = x[0] / m(1, 1);
    for (long j = 2; j <= n; ++j) {
        double s = 0.0;
        for (long i = 1; i < j; ++i) s += m(j, i) * x[i - 1];
        x[j - 1] = (x[j - 1] - s) / m(j, j);
    }
}

// Solves T' z = x, t upper triangular.
inline void dtrslb(CMat t, long n, double* x) {
    forward_solve([&](long j, long i) { return t(i, j); }, n, x);
}

// Solves L z = x, l lower triangular.
inline void dtrslc(CMat l, long n, double* x) {
    forward_solve([&](long j, long i) { return l(j, i); }, n, x);
}

// x <- L' x, l lower triangular.
inline void dtrmla(CMat l, long n, double* x) {
    for (long i = 1; i <= n; ++i) {
        double s = 0.0;
        for (long k = i; k <= n; ++k) s += l(k, i) * x[k - 1];
        x[i - 1] = s;
    }
}

// x <- T' x, t upper triangular.
inline void dtrmlb(CMat t, long n, double* x) {
    for (long j = n; j >= 1; --j) {
        double s = 0.0;
        for (long i = 1; i <= j; ++i) s += t(i, j) * x[i - 1];
        x[j - 1] = s;
    }
}

// x <- L x, l lower triangular.
inline void dtrmlc(CMat l, long n, double* x) {
    for (long i = n; i >= 1; --i) {
        double s = 0.0;
        for (long k = 1; k <= i; ++k) s += l(i, k) * x[k - 1];
        x[i - 1] = s;
    }
}

}  // namespace support
