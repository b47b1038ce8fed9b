// Choice of the smoothing parameter of a fitting pass, and the error estimates at it.
#pragma once

#include "engine/criteria.hpp"

namespace engine {

// One rho common to the surfaces of the pass, directive iopt[0]: the fixed value par[0]
// for directive 0, 0 for directive 2 with a zero error variance, else the minimiser of
// the objective f (the fitting programs pass totfun). f is then evaluated once more at
// rho so that the statistics hold its values there; rho[s-1] = rho for every surface.
void opt0(const int* iopt, const double* par, double* rho, Objective f, double rho0, double taumax,
          PassCriteria& a);

// One rho per surface j of the pass, with its own directive iopt[j-1] and value
// par[j-1] (the fitting programs pass onefun), chosen as by opt0.
void opt1(const int* iopt, const double* par, double* rho, Objective f, double rho0, double taumax,
          PassCriteria& a);

// Minimises f over rho > 0: halving from rho0, then doubling, then golden-section
// shrinking to a relative width of 1e-6. taumax is the residual degrees of freedom that
// rho -> infinity approaches. The statistics are left as the last evaluation set them.
double minfun(int iopt, const double* par, Objective f, int& js, double rho0, double taumax, PassCriteria& a);

// Error variance (where var(j) < 0 marks it unknown), estimated true mean square error
// and the back-transform scale of each surface of the pass; n the data count of the pass.
void calmse(long n, int nsurf, const double* trace, const double* msr, double* var, double* mse, double* sqb);

}  // namespace engine
