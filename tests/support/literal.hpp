// The full-knot algebra and the coefficient covariances written literally, vector by
// vector and loop by loop, for comparison with the blocked library paths. Used by the tests
// and the benchmark; never by the programs.
#pragma once

#include <cmath>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/criteria.hpp"
#include "engine/linpack.hpp"
#include "engine/matrix.hpp"
#include "tests/support/triangular.hpp"

namespace literal {

using engine::CMat;
using engine::Mat;

// project_data: Q' z~ per surface, the projected data by sums, then Q times each basis column.
inline void project_data(CMat t, long n, int p, long q, const double* aux, Mat zz, int m, Mat w, Mat v) {
    // Each surface's data column is changed in place by dqrslb before its sums. v gets q entries
    // per surface, one per basis column p+1..p+q of w, summed over rows p+1..n only.
    for (int j = 1; j <= m; ++j) {
        engine::dqrslb(t, n, p, aux, zz.col(j));
        for (long l = 1; l <= q; ++l) {
            double s = 0.0;
            for (long r = p + 1; r <= n; ++r) s += w(r, p + l) * zz(r, j);
            v(l, j) = s;
        }
    }
    // This runs after every surface's sums, because those sums read w's basis columns before
    // dqrsla changes them. Columns p+1..n are transformed, not only p+1..p+q.
    for (long c = p + 1; c <= n; ++c) engine::dqrsla(t, n, p, aux, w.col(c));
}

// solve_coefficients by sums.
inline void solve_coefficients(CMat t, long n, int p, CMat w, long q, Mat v, int m, CMat d, const double* rho, CMat zz, Mat a,
                   Mat wk) {
    for (int j = 1; j <= m; ++j) {
        // The sums below read trisol's solution from column 3 of wk.
        engine::trisol(q, rho[j - 1], d, v.col(j), 1, wk);
        // Column j of v is overwritten with n entries, so v needs at least n rows although it came
        // in holding q.
        for (long r = 1; r <= n; ++r) {
            double s = 0.0;
            for (long l = 1; l <= q; ++l) s += w(r, p + l) * wk(l, 3);
            v(r, j) = s;
        }
        for (long i = 1; i <= p; ++i) {
            double s = 0.0;
            for (long r = 1; r <= n; ++r) s += w(r, i) * v(r, j);
            // Rows 1..p of zz, less w's columns 1..p times the new v column, form a's right-hand
            // side before the triangular solve with t.
            a(i, j) = zz(i, j) - s;
        }
        engine::dtrsla(t, p, a.col(j));
    }
}

// diaga row by row.
inline void diaga(int m, long n, long q, int p, CMat w, CMat d, const double* rho, const double* var, Mat za,
                  const double* sigma, Mat wk) {
    for (int j = 1; j <= m; ++j) {
        // With a null pointer and job 0, only the factors are wanted: columns 1 and 2 of wk, read
        // below as diagonal and subdiagonal.
        engine::trisol(q, rho[j - 1], d, nullptr, 0, wk);
        std::vector<double> s(static_cast<size_t>(n));
        for (long r = 1; r <= n; ++r) {
            // Column 3 of wk holds the weighted basis row, and the next lines solve a lower
            // bidiagonal system by forward substitution. q must be at least 1, since y[0] is
            // always written.
            for (long l = 1; l <= q; ++l) wk(l, 3) = sigma[r - 1] * w(r, p + l);
            std::vector<double> y(static_cast<size_t>(q));
            y[0] = wk(1, 3) / wk(1, 1);
            for (long l = 2; l <= q; ++l) y[l - 1] = (wk(l, 3) - wk(l, 2) * y[l - 2]) / wk(l, 1);
            double acc = 0.0;
            for (long l = 1; l <= q; ++l) acc += y[l - 1] * y[l - 1];
            s[r - 1] = acc;
        }
        for (long r = 1; r <= n; ++r) {
            // Example: sigma 1, rho 0.5 and a sum of squares of 1.2 give 0.4; with var 2.5 the
            // error is sqrt(1.0) = 1.
            double diff = sigma[r - 1] * sigma[r - 1] - rho[j - 1] * s[r - 1];
            // Negative rounding and NaN both become zero, so the square root never gets a negative
            // argument.
            if (!(diff > 0.0)) diff = 0.0;
            za(r, j) = std::sqrt(diff * var[j - 1]);
        }
    }
}

// The records of one surface's covariance: record s holds C(1..s, s).
using Records = std::vector<std::vector<double>>;

// stderr step by step for nsp surfaces; the records of each surface in turn are appended
// to `records` (B as the library routine fills it).
inline void stderr_(int nsp, long n, long q, int p, CMat w, CMat d, const double* rho, CMat r, Mat b, Mat ww,
                    const double* var, const double* scale, int job, Mat wk, std::vector<Records>& records) {
    std::vector<double> g(static_cast<size_t>(p));
    for (int j = 1; j <= nsp; ++j) {
        // Columns 1 to 3 of wk are read below as the diagonal and two subdiagonals of a lower band
        // factor.
        engine::quisol(q, rho[j - 1], d, wk);
        for (long row = 1; row <= n; ++row) {
            std::vector<double> h(static_cast<size_t>(q) + 1);
            for (long k = 1; k <= q; ++k) {
                double x = w(row, p + k);
                // h is shifted by one, so h[k-1] and h[k-2] are the two previous entries; h[0] is
                // never read.
                if (k >= 2) x -= wk(k, 2) * h[k - 1];
                if (k >= 3) x -= wk(k, 3) * h[k - 2];
                h[k] = x / wk(k, 1);
                ww(row, p + k) = h[k];
            }
        }
        // The upper triangle of r's leading p block goes into ww with zeros beneath it, and it
        // must be in place before the solves with ww below.
        for (long c = 1; c <= p; ++c)
            for (long k = 1; k <= p; ++k) ww(k, c) = k <= c ? r(k, c) : 0.0;
        for (long m = 1; m <= q; ++m) {
            for (long k = 1; k <= p; ++k) {
                double s = 0.0;
                // These sums read ww's basis columns before the scaling further down changes them.
                for (long row = 1; row <= n; ++row) s += ww(row, p + m) * w(row, k);
                g[k - 1] = s;
            }
            // The solved row goes into row p+m, columns 1..p, beneath the triangle and clear of
            // the columns p+1.. filled earlier.
            engine::dtrsla(ww, p, g.data());
            for (long k = 1; k <= p; ++k) ww(p + m, k) = g[k - 1];
        }
        // Job 2 treats scale as an n by n triangular factor with w's leading dimension; any other
        // job divides row by row by n scale values.
        for (long k = 1; k <= q; ++k) {
            if (job == 2) {
                support::dtrmlc(CMat(scale, n, n, w.ld), n, ww.col(p + k));
            } else {
                for (long row = 1; row <= n; ++row) ww(row, p + k) = ww(row, p + k) / scale[row - 1];
            }
        }
        // dtrinv changes the leading p block in place, so the copy of r made above is replaced
        // here.
        engine::dtrinv(ww, p);
        for (long c = 1; c <= p; ++c)
            for (long k = 1; k <= c; ++k) {
                double s = 0.0;
                for (long m = 1; m <= q; ++m) s += ww(p + m, c) * ww(p + m, k);
                // Only the upper triangle k <= c is filled, in a column block offset by (j - 1)
                // times b's leading dimension and scaled by var.
                b(k, (j - 1) * b.ld + c) = var[j - 1] * (s + ww(k, c));
            }
        Records rec;
        // These records repeat b's sums without the var factor; record c holds c values.
        for (long c = 1; c <= p; ++c) {
            std::vector<double> x;
            for (long k = 1; k <= c; ++k) {
                double s = 0.0;
                for (long m = 1; m <= q; ++m) s += ww(p + m, c) * ww(p + m, k);
                x.push_back(s + ww(k, c));
            }
            rec.push_back(x);
        }
        // Record p + rr holds p negated cross terms, then rr terms for l = 1..rr, so each surface
        // gets p + n records.
        for (long rr = 1; rr <= n; ++rr) {
            std::vector<double> x;
            for (long k = 1; k <= p; ++k) {
                double s = 0.0;
                for (long m = 1; m <= q; ++m) s += ww(rr, p + m) * ww(p + m, k);
                x.push_back(-s);
            }
            for (long l = 1; l <= rr; ++l) {
                double s = 0.0;
                for (long m = 1; m <= q; ++m) s += ww(rr, p + m) * ww(l, p + m);
                x.push_back(s);
            }
            rec.push_back(x);
        }
        records.push_back(rec);
    }
}

}  // namespace literal
