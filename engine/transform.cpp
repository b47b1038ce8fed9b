/*
 * Applies each column's transformation code to a point array in place and counts the non-finite
 * results; maktrn does the work, and maktrn_head and maktrn_surface pick the head columns or the
 * surface columns, with their codes and coefficients, for it. tcoef_legal says which coefficients
 * a code accepts.
 */
#include "engine/transform.hpp"

#include <cmath>

#include "recio/error.hpp"

namespace engine {

long maktrn(Mat x, long n, int k, std::span<const int> codes, CMat coef) {
    // Returns before any column or code is read, so an empty span is never indexed.
    if (n <= 0 || k <= 0) return 0;
    long bad = 0;
    auto count = [&](double v) {
        if (!std::isfinite(v)) ++bad;
    };
    for (int j = 1; j <= k; ++j) {
        const int code = codes[static_cast<size_t>(j - 1)];
        const double a = coef(1, j), b = coef(2, j);
        double* col = x.col(j);
        switch (code) {
        case 0:
        case 8:  // a factor column changes only together with the angle column before it
            break;
        case 1: {
            // The reciprocal is formed once per column; with a of 0 it is an infinity and every
            // value counts as non-finite.
            const double ra = 1.0 / a;
            for (long i = 0; i < n; ++i) count(col[i] *= ra);
            break;
        }
        case 2:
            for (long i = 0; i < n; ++i) count(col[i] *= a);
            break;
        case 3:
            for (long i = 0; i < n; ++i) count(col[i] = a * std::log(col[i] + b));
            break;
        case 4: {
            const double rb = 1.0 / b;
            for (long i = 0; i < n; ++i) count(col[i] = std::pow(col[i] * rb, a));
            break;
        }
        case 5: {
            const double rb = 1.0 / b;
            for (long i = 0; i < n; ++i) count(col[i] = a * std::exp(col[i] * rb));
            break;
        }
        case 6: {
            const double rb = 1.0 / b;
            for (long i = 0; i < n; ++i) count(col[i] = a * std::tanh(col[i] * rb));
            break;
        }
        case 7: {
            // The j == k test comes first so that codes[j], the next column's code, is read only
            // when that column exists.
            if (j == k || codes[static_cast<size_t>(j)] != 8)
                throw recio::Fatal("MAKTRN - INCONSISTENT GEOMETRIC ANISOTROPY INDICES");
            const double c = a, s = b, rf = 1.0 / coef(1, j + 1);
            double* col2 = x.col(j + 1);
            for (long i = 0; i < n; ++i) {
                const double u = col[i], v = col2[i];
                // Example: c = 1, s = 0, factor 2, (u, v) = (4, 3) gives (2, 3); only the first
                // column is divided by the factor.
                count(col[i] = (c * u + s * v) * rf);
                count(col2[i] = c * v - s * u);
            }
            ++j;  // the factor column is done
            break;
        }
        default:
            throw recio::Fatal("MAKTRN - ILLEGAL TRANSFORMATION NUMBER");
        }
    }
    return bad;
}

long maktrn_head(Mat x, long n, const Variables& vars) {
    return maktrn(x, n, vars.nhead, vars.tcode, vars.tcoef.view());
}

long maktrn_surface(Mat xs_s, long n, const Variables& vars) {
    const int h = vars.nhead;
    // The coefficient block starts at column h + 1, so its coef(1, j) belongs to surface variable
    // j, that is, to variable h + j.
    return maktrn(xs_s, n, vars.nsurfvar, std::span<const int>(vars.tcode).subspan(static_cast<size_t>(h)),
                  vars.tcoef.view().block(1, h + 1, 2, vars.nsurfvar));
}

bool tcoef_legal(int code, double a, double b) {
    // Codes 0 and below change nothing, and code 7 takes any cosine and sine pair, so every pair
    // passes.
    if (code <= 0 || code == 7) return true;
    return a != 0.0 && !(code >= 4 && code <= 6 && b == 0.0);
}

}  // namespace engine
