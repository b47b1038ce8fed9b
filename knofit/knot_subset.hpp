// The algebra of a knot-subset fit: every datum enters the fit, the surface lies in the
// span of the null-space terms and the kernel centred on n knots (knots a subset of the
// data points), with the side condition S0' V = 0 (S0 the null-space matrix at the knots).
//
// Notation (engine/fit_road.hpp): n knots, nnull null-space size, q = n - nnull, N the
// pass's unflagged data count (ndata).
//   S0 = Q [R; 0], Q = [Q1 Q2]       null-space QR at the knots (s, saux; engine::dcalts 1)
//   K                                 kernel matrix between the knots
//   SA = K Q1                         n by nnull
//   R2' R2 = K22 = Q2' K Q2           the knot kernel factor (q by q, upper)
//   w_i = Q [a; K22^-1 Q2'(e_i - K Q1 a)], a = R^-T t_i
//                                     the representer row of data point i: w_i' g is the value
//                                     at x_i of the model function taking the values g at
//                                     the knots; the unit vector of its knot for a knot point
//   L L' = sum_i w_i w_i' / sigma_i^2 the data factor (lower triangular)
//
// The packed factor array wa (n by n, leading dimension n) holds both triangular factors:
// R2(i, k) in wa(i, nnull+k) (strictly above the diagonal), L in the lower triangle.
//
// Order in a pass: [knot set-up: dcalts mode 1, dcalks mode 0, nparb], dcalt at the data
// points, dqrcsz, dcalts mode 31 (sb, baux), dcalks mode 3 (w = L' K L), pospar, optpar,
// the search, coeffb; then diagb (only for a data list) and calcb (fitted_values.hpp).
#pragma once

#include <cmath>
#include <vector>

#include "engine/data_points.hpp"
#include "engine/decompose.hpp"
#include "engine/matrix.hpp"

namespace knofit {

// Data rows folded together: the representer rows of a block of points are formed at once.
constexpr long kFoldRows = 128;
// Blocks of rows the fold keeps in hand at least (each n by kFoldRows, with its rotations).
constexpr long kFoldRing = 4;

using engine::CMat;
using engine::Mat;

// The plane rotation that zeroes b against a, as drotg forms it: r = sign(roe) |(a, b)|,
// c = a / r, s = b / r, where roe is the larger of a and b in magnitude; c = 1, s = 0
// when both are 0. The norm is formed directly when the squares can neither overflow nor
// underflow, and scaled by |a| + |b| otherwise. Inline: the fold forms N n of them, each
// waiting for the one before it in its row.
[[gnu::always_inline]] inline void rotg(double a, double b, double& c, double& s) {
    const double aa = std::fabs(a), ab = std::fabs(b);
    const double scale = aa + ab;
    if (scale == 0.0) {
        c = 1.0;
        s = 0.0;
        return;
    }
    double r;
    if (scale > 1e-150 && scale < 1e150) {
        r = std::sqrt(a * a + b * b);
    } else {
        const double sa = a / scale, sb = b / scale;
        r = scale * std::sqrt(sa * sa + sb * sb);
    }
    r = std::copysign(r, aa > ab ? a : b);
    c = a / r;
    s = b / r;
}

// The surface model at the knots. The knots are in xx in the column layout of the data
// points, so one variable index map serves both.
struct KnotModel {
    int nspl = 0;    // spline variable count
    int nvar = 0;    // variable count (spline variables and covariates)
    int order = 0;   // order of spline
    int ctype = 0;   // covariance type
    double kconst = 0.0;
    const int* varmap = nullptr;   // variable index map of the data points
    const int* knotmap = nullptr;  // the same map for the knots
    CMat xx;                       // knot coordinates, transformed
    long n = 0;                    // knot count
    int nnull = 0;                 // null-space size
    long q() const { return n - nnull; }
};

// What the knot set-up leaves (read by dqrcsz and diagb).
//   s:    maxknots by nnull, leading dimension of the knot arrays; the null-space QR at the
//         knots
//   saux: nnull entries
//   sa:   n by nnull in an array with the leading dimension of s; K Q1
//   wa:   n by n, leading dimension n; R2 above the diagonal of columns nnull+1..n, and the
//         data factor L in the lower triangle (written by dqrcsz)
struct KnotFactors {
    CMat s;
    const double* saux = nullptr;
    CMat sa;
    Mat wa;
};

// The data points of one pass.
//   x:      transformed coordinates (leading dimension the maximum data points); the
//           pass's surface variables after the head variables
//   npts:   data point count
//   t:      null-space matrix at the data points (engine::dcalt), rows 1..npts
//   sigma:  the pass's column of relative standard deviations, npts entries
//   kndex:  knot number of each data point, 0 for other points
//   flags:  the pass's first surface's bad data flags (npts entries); read only when the
//           pass has one surface
//   nsurf:  surfaces of the pass
struct PassPoints {
    CMat x;
    long npts = 0;
    CMat t;
    const double* sigma = nullptr;
    const int* kndex = nullptr;
    const engine::Flag* flags = nullptr;
    int nsurf = 1;
    // Whether data point i takes part in the pass.
    bool used(long i) const { return nsurf != 1 || flags == nullptr || flags[i - 1] == 0; }
    // The points that take part, in data order: the rows of the pass.
    std::vector<long> rows() const {
        std::vector<long> r;
        for (long i = 1; i <= npts; ++i)
            if (used(i)) r.push_back(i);
        return r;
    }
    // The factor column at which data point i's row starts to fold: its knot's for a knot.
    long first_column(long i) const {
        const int k = kndex ? kndex[i - 1] : 0;
        return k > 0 ? k : 1;
    }
};

// Knot set-up from the null-space QR (s, saux) and the kernel matrix between the knots.
// Fatal "NPARB - CHOLESKY DECOMPOSITION FAILED" when K22 is not positive definite.
//   n      [in]     knots
//   s      [in]     n by nnull, leading dimension s.ld: the null-space QR at the knots
//   nnull  [in]     null-space size, nnull < n
//   saux   [in]     nnull entries: the QR's auxiliary vector
//   w      [in,out] n by n, leading dimension w.ld: K on entry, its projection Q' K Q on
//                   return
//   wa     [out]    n by n, leading dimension wa.ld: cleared, R2 (K22 = R2' R2) above the
//                   diagonal of columns nnull+1..n
//   sa     [out]    n by nnull, leading dimension sa.ld: K Q1
void nparb(long n, CMat s, int nnull, const double* saux, Mat w, Mat wa, Mat sa);

// Folds the representer row w_i / sigma_i of every data point of the pass (in data order)
// into the data factor L in the lower triangle of f.wa, and rotates the weighted data of
// the pass's surfaces alongside: zz (columns 1..nsurf, rows 1..N) holds on entry z / sigma
// of the unflagged points packed in data order; on return rows 1..n the rotated data y and
// rows n+1..N the components outside the knot span. Requires N >= n.
//
// The rows are folded in blocks: the representer rows of a block are formed together on
// the cores (triangular solves with many right-hand sides and matrix products), and within
// a panel of factor columns the plane rotations are computed exactly as a row-by-row fold
// computes them (as drotg forms them, from the same values, in an order that respects
// every dependency of the row-by-row order); the factor rows below the panel then take
// the panel's rotations, each element in the row-by-row order. After the first n rows the blocks go through the
// panels as a graph of tasks on the cores: block t+1 folds into a panel while block t folds
// into the next. The result does not depend on the number of cores.
//   km     [in]     the surface model at the n knots
//   f      [in,out] the knot set-up (s, saux, sa, and R2 in wa) is read; L is written to
//                   the lower triangle of f.wa (n by n, leading dimension n)
//   pp     [in]     the pass's data points: N = the points pp.used() takes, N >= n
//   zz     [in,out] N by nsurf, leading dimension zz.ld: z / sigma of the unflagged points
//                   packed in data order on entry; rows 1..n the rotated data y and rows
//                   n+1..N the components outside the knot span on return
//   spare  [out]    optional: an array the fold may use for its blocks of rows (w, which
//                   the pass writes only after the fold); it uses one of its own when
//                   spare is empty or holds too few (fold_own_doubles)
void dqrcsz(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, Mat zz, Mat spare = {});

// Doubles of the blocks of rows that dqrcsz allocates itself when it folds nrows rows into
// n knots with a spare array of `room` doubles (0: none given); 0 when the spare holds them.
long fold_own_doubles(long n, long nrows, long room);

// Per surface j of the pass: zqz[j-1] = sum of zz(n+1..ndata, j)^2; zz(1..n, j) = Qb' y;
// v(1..q, j) the projected data (U' Qb2' y). Then columns nnull+1..n of w (U in its
// trailing block, as pospar leaves it) become Qb2 U, unless pospar kept U as the factor h
// (w is then not changed).
//   sb, baux [in]    the QR of L' S0 (dcalts mode 31): n by nnull, leading dimension
//                    sb.ld; nnull entries
//   n, q     [in]    knots and tridiagonal order, q = n - nnull
//   zz       [in,out] ndata by nsurf, leading dimension zz.ld: dqrcsz's rotated data on
//                    entry; rows 1..n Qb' y on return
//   zqz      [out]   nsurf residual sums of squares outside the knot span
//   ndata    [in]    the pass's data count, ndata >= n
//   w        [in,out] n by n, leading dimension w.ld: as pospar leaves it
//   v        [out]   q by nsurf, leading dimension v.ld >= q: the projected data
//   h        [in]    optional: U as pospar kept it
void optpar(CMat sb, long n, int nnull, long q, const double* baux, Mat zz, double* zqz, long ndata, int nsurf, Mat w,
            Mat v, const engine::TridiagFactor* h = nullptr);

// Coefficients at each surface's smoothing parameter rho[j-1]: a(1..nnull, j) the
// null-space coefficients, v(1..n, j) the knot coefficients.
//   sb       [in]    n by nnull, leading dimension sb.ld: the QR of L' S0
//   n, q     [in]    knots and tridiagonal order, q = n - nnull
//   w        [in]    n by n, leading dimension w.ld: K~ Qb1 in columns 1..nnull and,
//                    without h, Qb2 U in columns nnull+1..n
//   wa       [in]    n by n, leading dimension n: L in the lower triangle
//   v        [in,out] n by nsurf, leading dimension v.ld >= n: the projected data in rows
//                    1..q on entry, the knot coefficients on return
//   nsurf    [in]    surfaces of the pass
//   d        [in]    q by 2: the tridiagonal matrix
//   rho      [in]    nsurf smoothing parameters
//   zz       [in]    n by nsurf, leading dimension zz.ld: Qb' y (optpar)
//   a        [out]   nnull by nsurf, leading dimension a.ld: the null-space coefficients
//   wk       [out]   work of four columns, leading dimension wk.ld >= q
//   h, baux  [in]    optional: U as pospar kept it and the QR's auxiliary vector; Qb2 U x
//                    is then formed by applying U and Qb to x instead of reading w
void coeffb(CMat sb, long n, int nnull, CMat w, CMat wa, long q, Mat v, int nsurf, CMat d, const double* rho, CMat zz,
            Mat a, Mat wk, const engine::TridiagFactor* h = nullptr, const double* baux = nullptr);

}  // namespace knofit
