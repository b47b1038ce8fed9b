// Smoothing criteria of a fitting pass reduced to a symmetric tridiagonal matrix T of
// order q: for a smoothing parameter rho, every statistic the search needs costs a
// factorisation of T + rho I and two bidiagonal solves.
#pragma once

#include "engine/matrix.hpp"

namespace engine {

// Factorises T + rho I = L L' (L lower bidiagonal: diagonal into wk(:, 1), subdiagonal into
// wk(:, 2), wk(1, 2) = 0). With job nonzero also solves: y = L^-1 b into wk(:, 4) and
// x = (T + rho I)^-1 b into wk(:, 3). d(i, 1) is the diagonal of T, d(i, 2) the entry
// between rows i-1 and i. b is not changed.
void trisol(long q, double rho, CMat d, const double* b, int job, Mat wk);

// What an objective function works on: one fitting pass. Per-surface arrays are indexed
// by the surface of the pass (element s-1 is surface s); the statistics arrays are
// outputs, holding the values of the latest evaluation of each surface.
struct PassCriteria {
    int nsurf = 0;   // surface count of the pass
    long data = 0;   // data count of the pass
    long knots = 0;  // knot count (knots - q is the null-space size)
    long q = 0;      // tridiagonal order
    double* gcv = nullptr;
    double* msr = nullptr;    // mean square residual
    double* trace = nullptr;  // residual degrees of freedom, trace(I - A)
    double* cof = nullptr;
    double c = 0.0;  // log-determinant offset
    double* gml = nullptr;
    double* vml = nullptr;         // GML estimate of the error variance
    CMat d;                        // tridiagonal matrix, q by 2
    CMat v;                        // projected data, column s for surface s
    const double* zqz = nullptr;   // residual sum of squares outside the knot span
    Mat wk;                        // work, q by 4
};

// An objective function of the search. iopt is the smoothing directive; par the directive
// value(s); js the surface index (onefun) or a loop variable (totfun); crit and tr return
// the criterion and the residual degrees of freedom at rho.
using Objective = void (*)(int iopt, const double* par, int& js, double rho, double& crit, double& tr,
                           PassCriteria& a);

// Statistics and criterion of surface js at rho, directive iopt with value par[0]:
// 2 true mean square error, 3 signal, 4 GML, anything else GCV. A criterion that is not a
// positive number is returned as 0.
void onefun(int iopt, const double* par, int& js, double rho, double& crit, double& tr, PassCriteria& a);

// Sum over the surfaces of the pass of the onefun criterion at rho, surface s with value
// par[s-1]; tr is that of the last surface. js is the loop variable (nsurf + 1 on return).
// With no surfaces the criterion is 0 and tr is left as it was.
void totfun(int iopt, const double* par, int& js, double rho, double& crit, double& tr, PassCriteria& a);

}  // namespace engine
