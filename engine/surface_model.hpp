// The surface model: null-space terms and the kernel between points and knots.
//
// value(x) = sum_j A(j) T_j(x) + sum_k V(k) E_k(x), with T_j the constant, the monomials of
// degree 1..m-1 in the spline variables (degree by degree, lexicographic within a degree),
// then the covariates; E_k the kernel value between x and knot k.
#pragma once

#include "engine/matrix.hpp"

namespace engine {

// Null-space size for d spline variables, ncov covariates and order m; for covariance
// type 0 also the thin-plate kernel constant c (other types leave c as it is).
// Fatal "CONST - DERIVATIVE TOO SMALL" for type 0 with 2m - d < 1.
void const_(int d, int ncov, int m, int& nnull, int ctype, double& c);

// The bound on the order of spline and on the null-space size: far beyond any fit that
// fits in memory, and low enough that no count derived from them overflows.
constexpr int kMaxNullTerms = 1 << 20;
// True when order m with d spline variables and ncov covariates stays within
// kMaxNullTerms: the order itself and the null-space size, (m+d-1 choose d) + ncov, formed
// in double precision so that the test cannot overflow.
bool null_space_fits(int d, int m, int ncov);

// Null-space matrix of points 1..n of x: t(i, j) = term j at point i. varmap(1..nvar)
// (1-based entries of a 0-based array) names the column of x of each model variable:
// spline variables first (d of them), covariates after.
void dcalt(CMat x, long n, int nvar, int d, const int* varmap, Mat t, int m, int nnull);

// Kernel values e[0..nknots-1] between point `row` of x and the knots (rows of xx).
// varmap names the point's columns, knotmap the knots' columns, for the d spline variables.
void emvec(int d, int m, int ctype, double c, const int* varmap, CMat x, long row, const int* knotmap, CMat xx,
           long nknots, double* e);

}  // namespace engine
