/*
 * Builds the pieces of a spline fit in d spline variables of order m: the polynomial null space,
 * the kernel constant and the kernel values. null_space_fits and const_ count the null space as
 * the binomial (m+d-1 choose d) polynomial terms plus the covariates, and const_ also sets the
 * constant c for covariance type 0. dcalt fills T with every monomial of degree below m followed
 * by the covariate columns. emvec fills one data row's kernel values against each knot for the
 * chosen covariance type. const_ supplies the nnull and c that dcalt and emvec take.
 */
#include "engine/surface_model.hpp"

#include <cmath>
#include <vector>

#include "recio/error.hpp"

namespace engine {

bool null_space_fits(int d, int m, int ncov) {
    // The count is first formed in doubles, so it cannot overflow; since the binomial is at least
    // m, a large m alone is enough to refuse.
    if (m > kMaxNullTerms) return false;
    double nb = m;
    // E.g. d 2, m 2: nb = 2 * 3 / 2 = 3 terms (1, x, y).
    for (int i = 1; i <= d - 1; ++i) nb = nb * (static_cast<double>(m) + i) / (i + 1);
    return nb + ncov <= kMaxNullTerms;
}

void const_(int d, int ncov, int m, int& nnull, int ctype, double& c) {
    // Binomial (m+d-1 choose d) as a running product; each division is exact. A file's
    // order may be anything: the size is bounded before it is formed in integers.
    if (!null_space_fits(d, m, ncov)) throw recio::Fatal("CONST - NULL SPACE TOO LARGE");
    // After step i, nb equals (m+i choose i+1), which is why each integer division is exact.
    long nb = m;
    for (int i = 1; i <= d - 1; ++i) nb = nb * (m + i) / (i + 1);
    nnull = static_cast<int>(nb) + ncov;
    // For covariance types 1 and above, c is left as the caller set it.
    if (ctype >= 1) return;
    // The kernel needs 2m - d of at least 1.
    if (2L * m - d < 1) throw recio::Fatal("CONST - DERIVATIVE TOO SMALL");
    const double pi = 4.0 * std::atan(1.0);
    double fac_m1 = 1.0;  // (m-1)!
    for (int i = 2; i <= m - 1; ++i) fac_m1 *= i;
    double denom;
    if (d % 2 == 0) {
        double fac2 = 1.0;  // (m - d/2)!
        for (int i = 2; i <= m - d / 2; ++i) fac2 *= i;
        double sign = ((m - d / 2 + 1) % 2 == 0) ? 1.0 : -1.0;
        // E.g. d 2, m 2: both factorials are 1 and the sign is +1, so denom = 2^4 pi and c = 1 /
        // (16 pi).
        denom = sign * std::pow(2.0, 2 * m) * std::pow(pi, d / 2) * fac_m1 * fac2;
    } else {
        // 1 / ((m-1)! (-1)^k (2*6*10*...*(4k-2)) (4 pi)^((d-1)/2)), k = (2m-d+1)/2.
        int k = (2 * m - d + 1) / 2;
        double prod = 1.0;
        // E.g. d 3, m 2: k = 1, prod = 2 and the sign is -1, so denom = -2 * 4 pi and c = -1 / (8
        // pi).
        for (int i = 1; i <= k; ++i) prod *= 4 * i - 2;
        double sign = (k % 2 == 0) ? 1.0 : -1.0;
        denom = fac_m1 * sign * prod * std::pow(4.0 * pi, (d - 1) / 2);
    }
    c = 1.0 / denom;
}

void dcalt(CMat x, long n, int nvar, int d, const int* varmap, Mat t, int m, int nnull) {
    if (n > x.ld) throw recio::Fatal("DCALT - X ARRAY DIMENSION EXCEEDED");
    if (n > t.ld) throw recio::Fatal("DCALT - T ARRAY DIMENSION EXCEEDED");
    // Count the columns first so that a wrong size is refused before anything is written.
    {
        long nb = m;
        for (int i = 1; i <= d - 1; ++i) nb = nb * (m + i) / (i + 1);
        // nnull must be the polynomial count plus the nvar - d covariates, as const_ formed it.
        if (nb + (nvar - d) != nnull) throw recio::Fatal("DCALT - INCOMPATIBLE M");
    }
    for (long i = 1; i <= n; ++i) t(i, 1) = 1.0;
    std::vector<int> w(static_cast<size_t>(d), 0);  // last column made with each variable
    int c = 1;
    // Each degree multiplies, for each variable j, the columns from just after the last one made
    // with j up to the end of the previous degree. Each monomial is thus made once: d 2, m 3 gives
    // 1, x1, x2, x1^2, x1 x2, x2^2.
    for (int g = 1; g <= m - 1; ++g) {
        int c0 = c;
        for (int j = 1; j <= d; ++j) {
            int k0 = w[j - 1] + 1;
            w[j - 1] = c;
            const double* xj = x.col(varmap[j - 1]);
            for (int k = k0; k <= c0; ++k) {
                ++c;
                const double* tk = t.col(k);
                double* tc = t.col(c);
                for (long i = 0; i < n; ++i) tc[i] = tk[i] * xj[i];
            }
        }
    }
    // The covariates, variables d + 1 to nvar, follow the polynomial columns unchanged.
    for (int j = d + 1; j <= nvar; ++j) {
        ++c;
        const double* xj = x.col(varmap[j - 1]);
        double* tc = t.col(c);
        for (long i = 0; i < n; ++i) tc[i] = xj[i];
    }
}

void emvec(int d, int m, int ctype, double c, const int* varmap, CMat x, long row, const int* knotmap, CMat xx,
           long nknots, double* e) {
    if (nknots <= 0) return;
    // e first accumulates the squared distance s from the data point to each knot, over the d
    // spline variables.
    for (long k = 0; k < nknots; ++k) e[k] = 0.0;
    for (int j = 1; j <= d; ++j) {
        const double xj = x(row, varmap[j - 1]);
        const double* yj = xx.col(knotmap[j - 1]);
        for (long k = 0; k < nknots; ++k) {
            double diff = xj - yj[k];
            e[k] += diff * diff;
        }
    }
    switch (ctype) {
    case 0: {
        const int p = 2 * m - d;
        if (p % 2 == 0) {
            // C * s^(p/2) * ln s; no square root needed.
            const int h = p / 2;
            for (long k = 0; k < nknots; ++k) {
                double s = e[k];
                if (s > 0.0) {
                    double v = c * std::log(s);
                    double pw = 1.0;
                    for (int i = 0; i < h; ++i) pw *= s;
                    e[k] = v * pw;
                }
            }
        } else {
            const int h = (p - 1) / 2;
            for (long k = 0; k < nknots; ++k) {
                double s = e[k];
                if (s > 0.0) {
                    double v = c * std::sqrt(s);
                    double pw = 1.0;
                    for (int i = 0; i < h; ++i) pw *= s;
                    e[k] = v * pw;
                }
            }
        }
        break;
    }
    case 2: {
        const double r2 = 1.0 / (c * c);
        for (long k = 0; k < nknots; ++k) {
            double u = e[k] * r2;
            // With u = s / c^2 this is 1 - 1.5 (r/c) + 0.5 (r/c)^3, where r is the distance.
            e[k] = 1.0 - 0.5 * (3.0 - u) * std::sqrt(u);
        }
        break;
    }
    case 3:
        for (long k = 0; k < nknots; ++k) e[k] = std::exp(-std::sqrt(e[k]) / c);
        break;
    case 4:
        for (long k = 0; k < nknots; ++k) e[k] = std::sqrt(e[k]) / c;
        break;
    case 5: {
        const double r2 = 1.0 / (c * c);
        for (long k = 0; k < nknots; ++k) e[k] = std::exp(-e[k] * r2);
        break;
    }
    case 6:
        for (long k = 0; k < nknots; ++k) {
            double s = e[k];
            if (s == 0.0) {
                // At zero distance the value is 1, the limit of sin h / h, which avoids 0 / 0.
                e[k] = 1.0;
            } else {
                double h = std::sqrt(s) / c;
                e[k] = std::sin(h) / h;
            }
        }
        break;
    default:  // 1, and 7 to 10 evaluated as 1
        // Covariance type 1, and any type with no case of its own, gives -c s / 2, with 0 at a
        // knot.
        for (long k = 0; k < nknots; ++k) {
            double s = e[k];
            e[k] = s > 0.0 ? -0.5 * c * s : 0.0;
        }
        break;
    }
}

}  // namespace engine
