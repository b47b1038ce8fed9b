#include "engine/search.hpp"

#include <cmath>

namespace engine {

namespace {

constexpr double kTol = 1e-6;
constexpr double kR = 1.0 / 1.618033989;  // reciprocal of the golden ratio

}  // namespace

double minfun(int iopt, const double* par, Objective f, int& js, double rho0, double taumax, PassCriteria& a) {
    double fa = 0.0, fb = 0.0, fc = 0.0, fd = 0.0, ta = 0.0, tc = 0.0, tdummy = 0.0;

    // Phase 1: halve from rho0 while the criterion does not rise to the left.
    double aa = rho0, bb = 2.0 * aa;
    f(iopt, par, js, bb, fb, tdummy, a);
    for (;;) {
        f(iopt, par, js, aa, fa, ta, a);
        if (fa > fb) break;
        if (ta <= kTol) return aa;
        // The stop is written as "not above 1" so that a start value of 0 (0/0) stops too.
        if (!(1.0 + aa / rho0 > 1.0)) return aa;
        bb = aa;
        fb = fa;
        aa = aa * 0.5;
    }

    // Phase 2: double upwards from b while the criterion does not rise to the right.
    double cc = 2.0 * bb;
    for (;;) {
        f(iopt, par, js, cc, fc, tc, a);
        if (fc > fb) break;
        if (tc >= taumax - kTol) return cc;
        if (!(cc / rho0 + 1.0 > cc / rho0)) return cc;
        fb = fc;
        cc = 2.0 * cc;
    }

    // Phase 3: golden-section shrinking of [a, b]; the step is scaled by R every time.
    bb = cc;
    double t = (bb - aa) * kR;
    double dd = aa + t;
    cc = bb - t;
    f(iopt, par, js, cc, fc, tdummy, a);
    f(iopt, par, js, dd, fd, tdummy, a);
    for (;;) {
        if (fc <= fd) {
            bb = dd;
            dd = cc;
            fd = fc;
            t = t * kR;
            cc = bb - t;
            f(iopt, par, js, cc, fc, tdummy, a);
        } else {
            aa = cc;
            cc = dd;
            fc = fd;
            t = t * kR;
            dd = aa + t;
            f(iopt, par, js, dd, fd, tdummy, a);
        }
        const double w = (bb - aa) / (aa + bb);
        if (!(w > kTol)) break;
    }
    return (aa + bb) * 0.5;
}

void opt0(const int* iopt, const double* par, double* rho, Objective f, double rho0, double taumax,
          PassCriteria& a) {
    double r;
    int js = 1;
    if (iopt[0] == 0)
        r = par[0];
    else if (iopt[0] == 2 && par[0] == 0.0)
        r = 0.0;
    else
        r = minfun(iopt[0], par, f, js, rho0, taumax, a);
    double crit = 0.0, tr = 0.0;
    f(iopt[0], par, js, r, crit, tr, a);
    for (int s = 0; s < a.nsurf; ++s) rho[s] = r;
}

void opt1(const int* iopt, const double* par, double* rho, Objective f, double rho0, double taumax,
          PassCriteria& a) {
    for (int j = 1; j <= a.nsurf; ++j) {
        const int dir = iopt[j - 1];
        const double* pj = &par[j - 1];
        double r;
        int js = j;
        if (dir == 0)
            r = *pj;
        else if (dir == 2 && *pj == 0.0)
            r = 0.0;
        else
            r = minfun(dir, pj, f, js, rho0, taumax, a);
        js = j;
        double crit = 0.0, tr = 0.0;
        f(dir, pj, js, r, crit, tr, a);
        rho[j - 1] = r;
    }
}

void calmse(long n, int nsurf, const double* trace, const double* msr, double* var, double* mse, double* sqb) {
    const double dn = static_cast<double>(n);
    for (int j = 0; j < nsurf; ++j) {
        if (var[j] < 0.0) var[j] = trace[j] > 0.0 ? msr[j] * dn / trace[j] : 0.0;
        const double e = msr[j] + var[j] - 2.0 * var[j] * trace[j] / dn;
        mse[j] = e > 0.0 ? e : 0.0;
        sqb[j] = (std::sqrt(mse[j]) + std::sqrt(var[j])) * 0.31332853432887503;
    }
}

}  // namespace engine
