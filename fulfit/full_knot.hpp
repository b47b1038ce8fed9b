// The linear algebra of a full-knot fit, where every data point is a knot.
//
// For one fitting pass of n data points, null-space size nnull and tridiagonal order
// q = n - nnull, with S = diag(sigma) the relative standard deviations:
//   S^-1 T = Q R, Q = [Q1 Q2]   the weighted null-space matrix, QR-factorised by dcalts
//                               (Householder form in t and aux)
//   K~ = S^-1 K S^-1            the weighted kernel matrix, built by dcalks in w
//   Q2' K~ Q2 = U Tq U'         the tridiagonal reduction
// and a surface with weighted data z~ = S^-1 z and smoothing parameter rho has weighted
// kernel coefficients c~ = Q2 U (Tq + rho I)^-1 U' Q2' z~ and null-space coefficients
// a = R^-1 Q1' (z~ - K~ c~).
//
// A pass works in place on its arrays, in the order engine::pospar, engine::project_data
// (before the search), engine::solve_coefficients, calfta, diaga (after it). The work
// matrix w goes through:
//   after dcalks:       K~;
//   after pospar:       columns 1..nnull K~ Q1; rows 1..nnull of columns nnull+1..n zero;
//                       the trailing q by q block U;
//   after project_data: columns nnull+1..n Q2 U, the data-space basis vectors.
// The program's passes do without that basis until the error covariance file or the
// standard errors of the fitted values need it: pospar keeps U as the reflectors of the
// reduction (in the upper triangle of the trailing block and in the factor h),
// project_data and solve_coefficients apply them to the vectors, engine::nullcov gives the
// null-space block of the coefficient covariances from them, and only then, for those
// files, engine::form_basis turns the reflectors into Q2 U. So the search, the
// coefficients and their covariances are the same numbers whether or not the basis is
// formed. Columns 1..nnull of w keep K~ Q1 either way. Without the factor, pospar forms U
// and project_data Q2 U at once. The knot-subset fit shares those three engine routines.
// Column j of each per-pass array (zz, v, za; element j of rho and var) belongs to
// surface j of the pass.
#pragma once

#include "engine/decompose.hpp"
#include "engine/matrix.hpp"

namespace fulfit {

using engine::CMat;
using engine::Mat;

// Fitted values zz(r, j) = z(r, j) - rho sigma(r) c~(r) (transformed scale), then the kernel
// coefficients v(r, j) = c~(r) / sigma(r).
//   z      [in]     n by nsurf, leading dimension z.ld: the data of the pass's surfaces
//   n      [in]     data points, n >= 1
//   nsurf  [in]     surfaces of the pass
//   v      [in,out] n by nsurf, leading dimension v.ld: c~ on entry (solve_coefficients),
//                   the kernel coefficients c~ / sigma on return
//   zz     [out]    n by nsurf, leading dimension zz.ld: the fitted values
//   sigma  [in]     n relative standard deviations, all positive
//   rho    [in]     nsurf smoothing parameters
void calfta(CMat z, long n, int nsurf, Mat v, Mat zz, const double* sigma, const double* rho);

// Standard errors of the fitted values: za(r, j) = sqrt(var(j) (sigma(r)^2 - rho s(r))),
// s(r) = |L^-1 sigma(r) W2(r, :)'|^2 with L L' = Tq + rho I; a difference that is not above
// 0 gives 0.
//   nsurf  [in]  surfaces of the pass; nothing is done below 1
//   n      [in]  data points
//   q      [in]  tridiagonal order, q = n - nnull >= 1
//   nnull  [in]  null-space size
//   w      [in]  n by n, leading dimension w.ld: columns nnull+1..n the basis W2 = Q2 U
//                (engine::form_basis or project_data without the factor)
//   d      [in]  q by 2: the tridiagonal matrix Tq
//   rho    [in]  nsurf smoothing parameters
//   var    [in]  nsurf error variances
//   za     [out] n by nsurf, leading dimension za.ld: the standard errors
//   sigma  [in]  n relative standard deviations
//   wk     [out] work, q by 4, leading dimension wk.ld >= q
void diaga(int nsurf, long n, long q, int nnull, CMat w, CMat d, const double* rho, const double* var, Mat za,
           const double* sigma, Mat wk);

}  // namespace fulfit
