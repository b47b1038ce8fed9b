// Fitted values of a knot-subset fit at the data points, and their standard errors.
#pragma once

#include "knofit/knot_subset.hpp"

namespace knofit {

// Standard errors of the fitted values at the pass's unflagged data points:
// za(r, j) = sqrt(max(0, var[j-1] w_i' (L L' + rho_j P)^-1 w_i)) for the r-th unflagged
// point i (P = Q2 K22^-1 Q2'), computed as |v|^2 - rho_j |L_j^-1 U' Qb2' v|^2 with
// v = L^-1 w_i and L_j L_j' = T + rho_j I. w: Qb2 U in columns nnull+1..n (as optpar leaves
// it); d: the tridiagonal matrix; wk: work of 3 * nsurf columns (at least four), leading
// dimension n. The rows are taken in blocks on the cores: one triangular solve with L and
// one product with W per block.
void diagb(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, CMat w, CMat d, const double* rho,
           const double* var, Mat za, Mat wk);

// Fitted values zz(i, j) = t_i' a(:, j) + e_i' v(:, j) at every data point i = 1..npts,
// flagged or not; t (leading dimension that of zz) receives the null-space matrix at the
// points. Blocks of points go to the cores: each point's kernel vector, then its product
// with V.
void calcb(const KnotModel& km, CMat x, long npts, Mat t, CMat a, int nsurf, CMat v, Mat zz);

}  // namespace knofit
