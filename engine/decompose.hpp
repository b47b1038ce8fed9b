// The matrices of a fitting pass: the null-space matrix and its QR factor, the kernel
// matrix, its projection off the null space, and the reduction of the projected block to a
// symmetric tridiagonal matrix.
#pragma once

#include <vector>

#include "engine/matrix.hpp"

namespace engine {

// Weights of dcalts and dcalks, by the tens digit of the dcalts mode (the dcalks mode):
//   1: w[0..n-1], the relative standard deviations of the points;
//   3: an n by n array, leading dimension n, whose lower triangle is a factor L;
//   0: not read.

// Null-space matrix of points 1..n of x in t (see dcalt), weighted by the tens digit of
// mode (1: row i divided by w(i); 3: each column t replaced by L' t), and, when the units
// digit is 1, QR-factorised in place (dqrdc) with qraux of nnull entries.
//   x       [in]  n by nvar, leading dimension x.ld: the points (varmap names their columns)
//   nspl    [in]  spline variables; order [in] order of the spline
//   t       [out] n by nnull, leading dimension t.ld: the (weighted, factorised) matrix
//   qraux   [out] nnull entries, written when the units digit of mode is 1
//   w       [in]  the weights of the tens digit (see above)
void dcalts(CMat x, long n, int nvar, int nspl, const int* varmap, Mat t, int order, int nnull, double* qraux,
            const double* w, int mode);

// Relative tolerance of the null-space rank test: a column whose distance from the span of
// the columns before it is at most this fraction of its own norm counts as dependent.
constexpr double kNullRankTol = 1e-10;

// The rank test of the null-space matrix at points 1..n of x (the knots of a fit): builds
// it unweighted (dcalt), QR-factorises a copy without pivoting and returns the first
// column j whose |R(j,j)| is at most kNullRankTol times the column's norm (the column lies
// in the span of the columns before it), or 0 when the matrix has full column rank. Row
// weights do not change the rank, so one test at the knots serves every weighting.
int nulrnk(CMat x, long n, int nvar, int nspl, const int* varmap, int order, int nnull);

// Symmetric kernel matrix k (both triangles) between points 1..n of x, covariance type
// ctype with constant c; mode 0 unweighted, 1 entry (i, j) divided by w(i) w(j), 3 replaced
// by L' K L. Nothing is done for a negative covariance type. The kernel values are
// computed in parallel.
//   x      [in]  n by nvar, leading dimension x.ld: the points (varmap names their columns)
//   nspl   [in]  spline variables; order [in] order of the spline
//   w      [in]  mode 1: n relative standard deviations; mode 3: n by n, leading dimension
//                n, L in its lower triangle; mode 0: not read
//   k      [out] n by n, leading dimension k.ld >= n
void dcalks(CMat x, long n, int nspl, const int* varmap, int order, int ctype, double c, const double* w, Mat k,
            int mode);

struct TridiagFactor;

// Projects the kernel matrix k (n by n) off the null space with the QR factor (t, qraux)
// of nnull columns (dqrsl2), reduces the trailing block of order q = n - nnull to
// tridiagonal form (tridag), leaving its orthogonal matrix U in the block, and returns the
// mean diagonal of the tridiagonal matrix. With keep, U is not formed: the block keeps the
// reflectors and *keep the factor (tridag_factor). Nothing is done when k has no leading
// dimension.
//   n          [in]     knots, the order of k
//   t          [in]     n by nnull, leading dimension t.ld: the null-space QR factor (dcalts)
//   nnull      [in]     null-space size, 0 <= nnull < n
//   qraux      [in]     nnull entries: the factor's auxiliary vector
//   k          [in,out] n by n, leading dimension k.ld >= n: the kernel matrix on entry; on
//                       return columns 1..nnull hold K Q1, rows 1..nnull of columns
//                       nnull+1..n are zero and the trailing q by q block holds U (or the
//                       reflectors, with keep)
//   q          [in]     tridiagonal order, q = n - nnull >= 1
//   d          [out]    q by 2, leading dimension d.ld >= q: the tridiagonal matrix
//   mean_diag  [out]    the mean of d(1..q, 1), the search's starting smoothing parameter
//   keep       [out]    optional: the factor of U, which refers to k's trailing block
void pospar(long n, CMat t, int nnull, const double* qraux, Mat k, long q, Mat d, double& mean_diag,
            TridiagFactor* keep = nullptr);

// After pospar, for the nsurf surfaces of the pass: column j of zz becomes Q' zz(:, j) and
// v(1..q, j) the projected data U' Q2' zz(:, j). Then columns nnull+1..n of w become the
// basis Q2 U, unless U is given as the factor h (w is then not changed).
//   t, aux  [in]     the null-space QR factor (n by nnull, leading dimension t.ld; nnull)
//   n       [in]     knots; q [in] tridiagonal order, q = n - nnull
//   zz      [in,out] n by nsurf, leading dimension zz.ld: the weighted data on entry, Q'
//                    times them on return
//   w       [in,out] n by n, leading dimension w.ld: as pospar leaves it
//   v       [out]    q by nsurf, leading dimension v.ld >= q: the projected data
//   h       [in]     optional: U as pospar kept it
void project_data(CMat t, long n, int nnull, long q, const double* aux, Mat zz, int nsurf, Mat w, Mat v,
                  const TridiagFactor* h = nullptr);

// After pospar with its factor kept (and whatever else needs the reflectors): columns
// nnull+1..n of w become the basis Q2 U, as project_data without the factor leaves them. U
// is formed from the reflectors in place, so h can no longer be applied afterwards.
void form_basis(CMat t, long n, int nnull, long q, const double* aux, Mat w, TridiagFactor& h);

// Coefficients at each surface's smoothing parameter rho[j-1], after project_data:
// v(1..n, j) becomes c = Q2 U (Tq + rho I)^-1 v(1..q, j) and
// a(1..nnull, j) = R^-1 (zz(1..nnull, j) - (K Q1)' c).
//   t      [in]     n by nnull, leading dimension t.ld: the null-space QR factor (R in its
//                   upper triangle)
//   n      [in]     knots; q [in] tridiagonal order, q = n - nnull
//   w      [in]     n by n, leading dimension w.ld: K Q1 in columns 1..nnull and, without
//                   h, the basis Q2 U in columns nnull+1..n
//   v      [in,out] n by nsurf, leading dimension v.ld >= n: the projected data in rows
//                   1..q on entry, c on return
//   nsurf  [in]     surfaces of the pass; nothing is done below 1
//   d      [in]     q by 2: the tridiagonal matrix
//   rho    [in]     nsurf smoothing parameters
//   zz     [in]     n by nsurf, leading dimension zz.ld: Q' z (project_data)
//   a      [out]    nnull by nsurf, leading dimension a.ld: the null-space coefficients
//   wk     [out]    work, q by 4, leading dimension wk.ld >= q
//   h, aux [in]     optional: U as pospar kept it, and the factor's auxiliary vector; Q2 U x
//                   is then formed by applying U and Q to x
void solve_coefficients(CMat t, long n, int nnull, CMat w, long q, Mat v, int nsurf, CMat d, const double* rho,
                        CMat zz, Mat a, Mat wk, const TridiagFactor* h = nullptr, const double* aux = nullptr);

// Householder reduction of the symmetric matrix a (order n, lower triangle read) to
// tridiagonal form: z' a z = T with d(i, 1) the diagonal, d(i, 2) the entry between rows
// i-1 and i, d(1, 2) = 0, z orthogonal. a and z may be the same array. The rows are
// reduced from the last upwards; a row whose entries left of the subdiagonal have squares
// summing to at most 2^-126 is passed over.
void tridag(Mat a, long n, Mat d, Mat z);

// The same reduction with its orthogonal matrix Z kept as reflectors, for runs that need Z
// only applied to a few vectors: forming Z costs about as much as the reduction itself.
//   a      order n, the matrix: its lower triangle is read, its upper triangle receives the
//          reflectors (kept as long as the factor is used)
//   tau    the n - 1 reflector scalars
//   flip   flip[i] = 1 where step i is passed over: Z = H F, H the product of the
//          reflectors, F the diagonal of signs flip gives (see tridag_factor)
struct TridiagFactor {
    Mat a;
    long n = 0;
    std::vector<double> tau;
    std::vector<char> flip;
    bool any_flip = false;
};

// Reduces a (order n, lower triangle read) to the tridiagonal matrix d exactly as tridag
// does, leaving Z in factored form in h (h.a = a).
void tridag_factor(Mat a, long n, Mat d, TridiagFactor& h);

// Forms Z in h.a from its reflectors: afterwards h.a holds what tridag leaves in z.
void tridag_basis(TridiagFactor& h);

// x <- Z x (trans false) or Z' x (trans true) for the ncols columns of x (rows 1..h.n,
// leading dimension x.ld), all columns in one blocked application of the reflectors.
void tridag_apply(const TridiagFactor& h, bool trans, Mat x, long ncols);

}  // namespace engine
