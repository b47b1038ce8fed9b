// The knot-subset fold and the standard errors at the data points written literally: one
// representer row at a time with vector solves, one drotg/drot sweep per row. The oracle
// of the blocked library routines; never used by the programs.
#pragma once

#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/linpack.hpp"
#include "engine/surface_model.hpp"
#include "knofit/knot_subset.hpp"
#include "tests/support/triangular.hpp"

namespace literal {

using engine::CMat;
using engine::Mat;

// The representer row of data point i into e (n entries), not divided by sigma; returns
// the column at which a fold starts.
inline long representer(const knofit::KnotModel& km, const knofit::KnotFactors& f, const knofit::PassPoints& pp,
                        long i, double* e) {
    // The knot number of point i comes from pp.kndex; without that array every point is treated as
    // having no knot.
    const long n = km.n, q = km.q();
    const int p = km.nnull;
    const int k = pp.kndex ? pp.kndex[i - 1] : 0;
    // A point with knot number k > 0 gets the unit vector at entry k, and the fold starts at
    // column k; for example, k = 2 gives e = (0, 1, 0, …) and returns 2.
    if (k > 0) {
        for (long r = 0; r < n; ++r) e[r] = 0.0;
        e[k - 1] = 1.0;
        return k;
    }
    // a holds the point's p values of pp.t after dtrslb with f.s; further down they replace the
    // first p entries of e.
    std::vector<double> a(static_cast<size_t>(p));
    for (int j = 1; j <= p; ++j) a[j - 1] = pp.t(i, j);
    support::dtrslb(f.s, p, a.data());
    engine::emvec(km.nspl, km.order, km.ctype, km.kconst, km.varmap, pp.x, i, km.knotmap, km.xx, n, e);
    // Each of the n entries of e loses its row of f.sa dotted with a.
    for (long r = 1; r <= n; ++r) {
        double s = 0.0;
        for (int j = 1; j <= p; ++j) s += f.sa(r, j) * a[j - 1];
        e[r - 1] -= s;
    }
    engine::dqrslb(f.s, n, p, f.saux, e);
    // r2 is the q by q block of wa from row 1, column p + 1, with wa's leading dimension; both
    // triangular steps act only on the last q entries of e.
    const CMat r2(&f.wa(1, p + 1), q, q, f.wa.ld);
    support::dtrslb(r2, q, e + p);
    engine::dtrsla(r2, q, e + p);
    for (int j = 1; j <= p; ++j) e[j - 1] = a[j - 1];
    engine::dqrsla(f.s, n, p, f.saux, e);
    // A point without a knot folds from column 1.
    return 1;
}

inline void dqrcsz(const knofit::KnotModel& km, const knofit::KnotFactors& f, const knofit::PassPoints& pp, Mat zz) {
    const long n = km.n;
    std::vector<double> e(static_cast<size_t>(n));
    long r = 0;
    // r counts only the used points, so row r of zz and column r of wa belong to the r-th used
    // point.
    for (long i = 1; i <= pp.npts; ++i) {
        if (!pp.used(i)) continue;
        ++r;
        const long first = representer(km, f, pp, i, e.data());
        for (long c = 0; c < n; ++c) e[c] /= pp.sigma[i - 1];
        // Row r meets only the r - 1 columns already filled; for example, the third used point
        // with first = 1 rotates against j = 1 and 2, and each rotation is also applied to rows j
        // and r of zz across all surfaces.
        for (long j = first; j <= std::min(n, r - 1); ++j) {
            double a = f.wa(j, j), b = e[j - 1], c = 0.0, s = 0.0;
            drotg_(&a, &b, &c, &s);
            const int len = static_cast<int>(n - j + 1), one = 1, ns = pp.nsurf, ldz = static_cast<int>(zz.ld);
            drot_(&len, &f.wa(j, j), &one, &e[j - 1], &one, &c, &s);
            drot_(&ns, &zz(j, 1), &ldz, &zz(r, 1), &ldz, &c, &s);
        }
        // While r ≤ n, what remains of e becomes column r of wa from row r down; later points are
        // only rotated in.
        if (r <= n)
            for (long c = r; c <= n; ++c) f.wa(c, r) = e[c - 1];
    }
}

inline void diagb(const knofit::KnotModel& km, const knofit::KnotFactors& f, const knofit::PassPoints& pp, CMat w,
                  CMat d, const double* rho, const double* var, Mat za, Mat wk) {
    const long n = km.n, q = km.q();
    const int p = km.nnull;
    for (int j = 1; j <= pp.nsurf; ++j) {
        // Surface j owns columns 3j - 2 to 3j of wk: trisol fills the first two for rho_j, and the
        // third holds g.
        Mat blk(wk.col(3 * (j - 1) + 1), n, 3, wk.ld);
        engine::trisol(q, rho[j - 1], d, nullptr, 0, blk);
    }
    std::vector<double> v(static_cast<size_t>(n));
    long r = 0;
    for (long i = 1; i <= pp.npts; ++i) {
        if (!pp.used(i)) continue;
        ++r;
        // Here the row is not divided by sigma, and its starting column is not needed.
        representer(km, f, pp, i, v.data());
        support::dtrslc(f.wa, n, v.data());
        double s = 0.0;
        for (double x : v) s += x * x;
        for (int j = 1; j <= pp.nsurf; ++j) {
            double* g = wk.col(3 * (j - 1) + 3);
            const double* c1 = wk.col(3 * (j - 1) + 1);
            const double* c2 = wk.col(3 * (j - 1) + 2);
            for (long k = 1; k <= q; ++k) {
                double t = 0.0;
                for (long m = 1; m <= n; ++m) t += w(m, p + k) * v[m - 1];
                g[k - 1] = t;
            }
            // Forward substitution with c1 on the diagonal and c2 below it; sh sums the squares of
            // the h values.
            double h = g[0] / c1[0], sh = h * h;
            for (long k = 2; k <= q; ++k) {
                h = (g[k - 1] - h * c2[k - 1]) / c1[k - 1];
                sh += h * h;
            }
            // A product that is zero or negative gives a standard error of 0 instead of a root.
            const double prod = (s - rho[j - 1] * sh) * var[j - 1];
            za(r, j) = prod > 0.0 ? std::sqrt(prod) : 0.0;
        }
    }
}

}  // namespace literal
