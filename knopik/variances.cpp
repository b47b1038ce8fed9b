/*
 * Raises sigma for flagged points, then averages each point's sigma columns into var.
 */
#include "knopik/variances.hpp"

#include <algorithm>

namespace knopik {

void addvar(engine::Mat sigma, engine::CFlagView flags, long n, int nrvcol, int nsurf) {
    for (int s = 1; s <= nsurf; ++s) {
        // Surfaces past column nrvcol share the last one: with nrvcol 2, surfaces 2, 3 and 4 all
        // add to column 2.
        const int c = std::min(nrvcol, s);
        for (long i = 1; i <= n; ++i)
            if (flags(i, s) != 0) sigma(i, c) += 1.0;
    }
}

void mean_variance(engine::CMat sigma, long n, int nrvcol, std::span<double> var) {
    for (long i = 1; i <= n; ++i) {
        double s = 0.0;
        for (int c = 1; c <= nrvcol; ++c) s += sigma(i, c);
        var[static_cast<size_t>(i - 1)] = s / nrvcol;
    }
}

}  // namespace knopik
