#include "engine/criteria.hpp"

#include <cmath>

namespace engine {

void trisol(long q, double rho, CMat d, const double* b, int job, Mat wk) {
    wk(1, 2) = 0.0;
    wk(1, 1) = std::sqrt(rho + d(1, 1));
    for (long i = 2; i <= q; ++i) {
        wk(i, 2) = d(i, 2) / wk(i - 1, 1);
        // If a pivot here is not positive, the square root is NaN and the NaN reaches crit, where
        // it becomes 0.
        wk(i, 1) = std::sqrt(rho + d(i, 1) - wk(i, 2) * wk(i, 2));
    }
    if (job == 0) return;
    wk(1, 3) = b[0] / wk(1, 1);
    for (long i = 2; i <= q; ++i) wk(i, 3) = (b[i - 1] - wk(i, 2) * wk(i - 1, 3)) / wk(i, 1);
    // Column 4 keeps y = L^-1 b before the back solve overwrites column 3 with x.
    for (long i = 1; i <= q; ++i) wk(i, 4) = wk(i, 3);
    wk(q, 3) = wk(q, 3) / wk(q, 1);
    for (long i = q - 1; i >= 1; --i) wk(i, 3) = (wk(i, 3) - wk(i + 1, 2) * wk(i + 1, 3)) / wk(i, 1);
}

void onefun(int iopt, const double* par, int& js, double rho, double& crit, double& tr, PassCriteria& a) {
    const long q = a.q;
    const long s = js;
    Mat wk = a.wk;
    trisol(q, rho, a.d, a.v.col(s), 1, wk);
    double s1 = 0.0, s3 = 0.0, s4 = 0.0;
    // s1 = |x|^2, where x = (T + rho I)^-1 v(:, s).
    for (long i = 1; i <= q; ++i) s1 += wk(i, 3) * wk(i, 3);
    // trace of (T + rho I)^-1 from the diagonal of (L L')^-1, last row first
    double g = 1.0 / (wk(q, 1) * wk(q, 1));
    double s2 = g;
    for (long i = q - 1; i >= 1; --i) {
        g = (1.0 + wk(i + 1, 2) * wk(i + 1, 2) * g) / (wk(i, 1) * wk(i, 1));
        s2 += g;
    }
    // s3 is log det L, half the log-determinant of T + rho I; s4 = |y|^2 = v'(T + rho I)^-1 v.
    for (long i = 1; i <= q; ++i) s3 += std::log(wk(i, 1));
    for (long i = 1; i <= q; ++i) s4 += wk(i, 4) * wk(i, 4);

    const double dn = static_cast<double>(a.data), dp = static_cast<double>(a.knots), dq = static_cast<double>(q);
    const long k = s - 1;
    a.gml[k] = (s4 / dq) * std::exp(2.0 * (s3 + a.c) / dq);
    a.vml[k] = rho * s4 / dq;
    a.cof[k] = s1 / s2;
    // This is rho times the trace of (T + rho I)^-1, plus the data points beyond the knots.
    a.trace[k] = rho * s2 + dn - dp;
    a.msr[k] = (rho * rho * s1 + a.zqz[k]) / dn;
    if (a.data == a.knots) {
        // When zqz is 0, msr / (trace / n)^2 = (rho^2 s1 / n) / (rho s2 / n)^2 cancels to n s1 /
        // s2^2, and n equals knots here.
        a.gcv[k] = dp * s1 / (s2 * s2);
    } else {
        const double r = a.trace[k] / dn;
        a.gcv[k] = a.msr[k] / (r * r);
    }
    double f;
    switch (iopt) {
    case 2: {
        const double t = par[0];
        f = a.msr[k] - 2.0 * t * a.trace[k] / dn + t;
        break;
    }
    case 3: {
        // For example, with par[0] = 10 and trace 12, f = 4.
        const double u = par[0] - a.trace[k];
        f = u * u;
        break;
    }
    case 4:
        f = a.gml[k];
        break;
    default:
        f = a.gcv[k];
        break;
    }
    crit = (f > 0.0) ? f : 0.0;  // also 0 for a value that is not a number
    tr = a.trace[k];
}

void totfun(int iopt, const double* par, int& js, double rho, double& crit, double& tr, PassCriteria& a) {
    double total = 0.0;
    for (js = 1; js <= a.nsurf; ++js) {
        double f = 0.0;
        onefun(iopt, &par[js - 1], js, rho, f, tr, a);
        total += f;
    }
    crit = total;
}

}  // namespace engine
