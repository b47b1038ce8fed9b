// Reference algorithms written literally, line for line, for comparison with the blocked
// library paths of the engine: the row-wise Householder tridiagonal reduction with
// accumulated transformations, the column-by-column projection with an explicit
// transposition, and the kernel weighting L' K L by columns. Used by the tests and the
// benchmarks; never by the programs.
#pragma once

#include <cmath>
#include <vector>

#include "engine/linpack.hpp"
#include "engine/matrix.hpp"
#include "tests/support/triangular.hpp"

namespace oracle {

using engine::CMat;
using engine::Mat;

// Transposes the n by n block of a in place through a work copy.
inline void transpose(Mat a, long n) {
    std::vector<double> w(static_cast<size_t>(n * n));
    for (long j = 1; j <= n; ++j)
        for (long i = 1; i <= n; ++i) w[static_cast<size_t>((j - 1) + (i - 1) * n)] = a(i, j);
    for (long j = 1; j <= n; ++j)
        for (long i = 1; i <= n; ++i) a(i, j) = w[static_cast<size_t>((i - 1) + (j - 1) * n)];
}

// Q' a Q in the trailing block: Q' times every column, transpose, Q' times columns k+1..n,
// whose rows 1..k are then cleared.
inline void dqrsl2(CMat x, long n, long k, const double* qraux, Mat a) {
    for (long j = 1; j <= n; ++j) engine::dqrslb(x, n, k, qraux, &a(1, j));
    transpose(a, n);
    for (long j = k + 1; j <= n; ++j) {
        engine::dqrslb(x, n, k, qraux, &a(1, j));
        for (long i = 1; i <= k; ++i) a(i, j) = 0.0;
    }
}

// The row-wise Householder reduction of the lower triangle of a, from the last row up,
// with tolerance 2^-126 and the transformations accumulated into z.
inline void tridag(Mat a, long n, Mat d, Mat z) {
    const double tol = 1.1754943508222875e-38;
    if (a.p != z.p)
        for (long j = 1; j <= n; ++j)
            for (long i = j; i <= n; ++i) z(i, j) = a(i, j);
    for (long i = n; i >= 2; --i) {
        const long l = i - 1;
        double f = z(i, l);
        double g = 0.0;
        for (long k = 1; k <= i - 2; ++k) g += z(i, k) * z(i, k);
        double h = g + f * f;
        if (g <= tol) {
            d(i, 2) = f;
            h = 0.0;
        } else {
            g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
            d(i, 2) = g;
            h = h - f * g;
            z(i, l) = f - g;
            f = 0.0;
            for (long j = 1; j <= l; ++j) {
                z(j, i) = z(i, j) / h;
                g = 0.0;
                for (long k = 1; k <= j; ++k) g += z(j, k) * z(i, k);
                for (long k = j + 1; k <= l; ++k) g += z(k, j) * z(i, k);
                d(j, 2) = g / h;
                f += g * z(j, i);
            }
            const double hh = f / (h + h);
            for (long j = 1; j <= l; ++j) {
                f = z(i, j);
                g = d(j, 2) - hh * f;
                d(j, 2) = g;
                for (long k = 1; k <= j; ++k) z(j, k) = z(j, k) - f * d(k, 2) - g * z(i, k);
            }
        }
        d(i, 1) = h;
    }
    d(1, 1) = 0.0;
    d(1, 2) = 0.0;
    for (long i = 1; i <= n; ++i) {
        const long l = i - 1;
        if (d(i, 1) != 0.0) {
            for (long j = 1; j <= l; ++j) {
                double g = 0.0;
                for (long k = 1; k <= l; ++k) g += z(i, k) * z(k, j);
                for (long k = 1; k <= l; ++k) z(k, j) = z(k, j) - g * z(k, i);
            }
        }
        d(i, 1) = z(i, i);
        z(i, i) = 1.0;
        for (long j = 1; j <= l; ++j) {
            z(i, j) = 0.0;
            z(j, i) = 0.0;
        }
    }
}

// K <- L' K L by columns: L' times each column, transpose, L' times each column.
inline void weight_lkl(CMat l, long n, Mat k) {
    for (long j = 1; j <= n; ++j) support::dtrmla(l, n, &k(1, j));
    transpose(k, n);
    for (long j = 1; j <= n; ++j) support::dtrmla(l, n, &k(1, j));
}

}  // namespace oracle
