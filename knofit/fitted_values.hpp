// Fitted values of a knot-subset fit at the data points, and their standard errors.
#pragma once

#include "knofit/knot_subset.hpp"

namespace knofit {

// Standard errors of the fitted values at the pass's unflagged data points:
// za(r, j) = sqrt(max(0, var[j-1] w_i' (L L' + rho_j P)^-1 w_i)) for the r-th unflagged
// point i (P = Q2 K22^-1 Q2'), computed as |v|^2 - rho_j |L_j^-1 U' Qb2' v|^2 with
// v = L^-1 w_i and L_j L_j' = T + rho_j I. The rows are taken in blocks on the cores: one
// triangular solve with L and one product with W per block.
//   km, f, pp [in]  the surface model at the n knots, the knot set-up with L in f.wa, the
//                   pass's data points
//   w         [in]  n by n, leading dimension w.ld: Qb2 U in columns nnull+1..n (as optpar
//                   leaves it)
//   d         [in]  q by 2: the tridiagonal matrix
//   rho, var  [in]  pp.nsurf smoothing parameters and error variances
//   za        [out] ndata by pp.nsurf, leading dimension za.ld: the standard errors, row r
//                   for the r-th unflagged point
//   wk        [out] work of 3 * pp.nsurf columns (at least four), leading dimension wk.ld >= n
void diagb(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, CMat w, CMat d, const double* rho,
           const double* var, Mat za, Mat wk);

// Fitted values zz(i, j) = t_i' a(:, j) + e_i' v(:, j) at every data point i = 1..npts,
// flagged or not. Blocks of points go to the cores: each point's kernel vector, then its
// product with V.
//   km     [in]  the surface model at the n knots
//   x      [in]  npts by nvar, leading dimension x.ld: the transformed data points
//   t      [out] npts by nnull, leading dimension that of zz: the null-space matrix at the
//                points
//   a      [in]  nnull by nsurf, leading dimension a.ld: the null-space coefficients
//   v      [in]  n by nsurf, leading dimension v.ld: the knot coefficients
//   zz     [out] npts by nsurf, leading dimension zz.ld: the fitted values
void calcb(const KnotModel& km, CMat x, long npts, Mat t, CMat a, int nsurf, CMat v, Mat zz);

}  // namespace knofit
