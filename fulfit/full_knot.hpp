// The linear algebra of a full-knot fit, where every data point is a knot.
//
// For one fitting pass of n data points, null-space size p and tridiagonal order
// q = n - p, with S = diag(sigma) the relative standard deviations:
//   S^-1 T = Q R, Q = [Q1 Q2]   the weighted null-space matrix, QR-factorised by dcalts
//                               (Householder form in t and aux)
//   K~ = S^-1 K S^-1            the weighted kernel matrix, built by dcalks in w
//   Q2' K~ Q2 = U Tq U'         the tridiagonal reduction
// and a surface with weighted data z~ = S^-1 z and smoothing parameter rho has weighted
// kernel coefficients c~ = Q2 U (Tq + rho I)^-1 U' Q2' z~ and null-space coefficients
// a = R^-1 Q1' (z~ - K~ c~).
//
// The routines work in place on the pass's arrays, in the order ppara, opara (before the
// search), coeffa, calfta, diaga (after it). The work matrix w goes through:
//   after dcalks: K~;
//   after ppara:  columns 1..p K~ Q1; rows 1..p of columns p+1..n zero; the trailing q by q
//                 block U;
//   after opara:  columns p+1..n Q2 U, the data-space basis vectors.
// The program's passes do without that basis until the error covariance file or the
// standard errors of the fitted values need it: ppara keeps U as the reflectors of the
// reduction (in the upper triangle of the trailing block and in the factor h), opara and
// coeffa apply them to the vectors, engine::nullcov gives the null-space block of the
// coefficient covariances from them, and only then, for those files, engine::form_basis
// turns the reflectors into Q2 U. So the search, the coefficients and their covariances
// are the same numbers whether or not the basis is formed. Columns 1..p of w keep K~ Q1
// either way. Without the factor, ppara forms U and opara Q2 U at once.
// ppara, opara and coeffa are the engine's pospar, project_data and solve_coefficients,
// which the knot-subset fit shares.
// Column j of each per-pass array (zz, v, a, za; element j of rho and var) belongs to
// surface j of the pass.
#pragma once

#include "engine/decompose.hpp"
#include "engine/matrix.hpp"

namespace fulfit {

using engine::CMat;
using engine::Mat;

// Projects w (K~, n by n) off the null space with the QR factor (t, aux) and reduces the
// trailing block to tridiagonal form: d(:, 1) the diagonal of Tq, d(l, 2) the entry between
// rows l-1 and l (d(1, 2) = 0), the block replaced by U. rho0, the starting smoothing
// parameter of the search, is the mean diagonal element of Tq. With keep, U is not formed:
// the block keeps the reflectors and *keep the factor.
void ppara(long n, CMat t, int p, const double* aux, Mat w, long q, Mat d, double& rho0,
           engine::TridiagFactor* keep = nullptr);

// For the m surfaces of the pass: column j of zz (z~) becomes Q' z~, and v(1..q, j) the
// projected data U' Q2' z~. Then columns p+1..n of w become Q2 U, unless U is given as the
// factor h (w is then not changed).
void opara(CMat t, long n, int p, long q, const double* aux, Mat zz, int m, Mat w, Mat v,
           const engine::TridiagFactor* h = nullptr);

// Coefficients at each surface's smoothing parameter rho[j-1]: v(1..n, j) becomes c~ and
// a(1..p, j) the null-space coefficients. Reads the projected data from v(1..q, j), Q' z~
// from zz, Q2 U and K~ Q1 from w, R from t. wk: work of four columns (leading dimension at
// least q). With the factor h, Q2 U x is formed by applying U (h) and Q (t, aux) to x.
void coeffa(CMat t, long n, int p, CMat w, long q, Mat v, int m, CMat d, const double* rho, CMat zz, Mat a,
            Mat wk, const engine::TridiagFactor* h = nullptr, const double* aux = nullptr);

// Fitted values zz(r, j) = z(r, j) - rho sigma(r) c~(r) (transformed scale), then the kernel
// coefficients v(r, j) = c~(r) / sigma(r).
void calfta(CMat z, long n, int m, Mat v, Mat zz, const double* sigma, const double* rho);

// Standard errors of the fitted values: za(r, j) = sqrt(var(j) (sigma(r)^2 - rho s(r))),
// s(r) = |L^-1 sigma(r) W2(r, :)'|^2 with L L' = Tq + rho I; a difference that is not above
// 0 gives 0. wk: work of four columns (leading dimension at least q).
void diaga(int m, long n, long q, int p, CMat w, CMat d, const double* rho, const double* var, Mat za,
           const double* sigma, Mat wk);

}  // namespace fulfit
