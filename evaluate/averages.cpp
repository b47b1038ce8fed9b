/*
 * Turns the sums gathered for each selected position into the mean of its surface (calavg) and the
 * standard error of that mean (calstd). Both walk isel by position js and divide by the count
 * znum(js). Coefficients, variances and covariance blocks are looked up by surface number or
 * position as each needs. The error terms are quadratic forms of summed basis vectors with a
 * covariance block, computed by quad.
 */
#include "evaluate/averages.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/model_codes.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"

namespace evaluate {

namespace {

// w'Cw with C the upper triangle of a symmetric matrix (order n, leading dimension ldc).
double quad(long n, const double* c, long ldc, const double* w, std::vector<double>& cw) {
    if (n <= 0) return 0.0;
    // dsymv reads only the upper triangle and writes C*w into cw. For C = [[2,1],[1,3]] and w =
    // (1,1), cw = (3,4) and q = 7.
    cblas_dsymv(CblasColMajor, CblasUpper, static_cast<int>(n), 1.0, c, static_cast<int>(ldc), w, 1, 0.0, cw.data(),
                1);
    double q = 0.0;
    for (long i = 0; i < n; ++i) q += w[i] * cw[i];
    return q;
}

}  // namespace

void calavg(int nknots, int nnull, std::span<const int> isel, int btcode, engine::CMat a, engine::CMat v,
            const double* znum, double* zsum, engine::CMat wt) {
    const long nsel = static_cast<long>(isel.size());
    for (long js = 1; js <= nsel; ++js) {
        const int s = isel[static_cast<size_t>(js - 1)];
        const double n = znum[js - 1];
        if (btcode == engine::kLogTransform || btcode == engine::kSqrtTransform) {
            if (n > 0.0) zsum[js - 1] /= n;
        } else if (btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform) {
            if (n > 0.0) {
                // With wt.cols 1, every position shares column 1; otherwise position js uses
                // column js.
                const double* w = wt.col(std::min<long>(js, wt.cols));
                double sa = 0.0, sv = 0.0;
                // Sums run by position js but coefficients by surface number: with isel {2,5}, js
                // 2 uses column 5 of a and v.
                for (int i = 1; i <= nnull; ++i) sa += a(i, s) * w[i - 1];
                for (int i = 1; i <= nknots; ++i) sv += v(i, s) * w[nnull + i - 1];
                // For example, nnull 1, nknots 1, a 2, v 3, w (10,4) and n 4 give (20+12)/4 = 8.
                zsum[js - 1] = (sa + sv) / n;
            } else {
                zsum[js - 1] = 0.0;
            }
        }
    }
}

void calstd(std::ostream& out, int nknots, int nnull, std::span<const int> isel, int btcode, const ErrorSpec& es,
            const double* znum, const double* vsum, engine::CMat wt, engine::CMat wt2, double* stderr_) {
    const long nb = nnull + nknots;
    const long nsel = static_cast<long>(isel.size());
    const bool predict = es.etype == 2 || es.etype == 4;
    // At least one entry, so cw.data() stays usable when nb is 0.
    std::vector<double> cw(static_cast<size_t>(std::max<long>(nb, 1)));
    const recio::Format exp_line("(/,' EXPONENTIAL V1, V2, V3, SD =',4G12.4)");
    const recio::Format sqrt_line("(/,' SQUARE ROOT V1, V2, V3, SD =',4G12.4)");
    for (long js = 1; js <= nsel; ++js) {
        if (!engine::known_transform(btcode)) continue;
        const int s = isel[static_cast<size_t>(js - 1)];
        const double n = znum[js - 1];
        if (!(n > 0.0)) {
            stderr_[js - 1] = 0.0;
            continue;
        }
        // Covariance blocks of ldcov x ldcov lie one after another by position, while var is
        // indexed by surface number.
        const double* c = es.cov + (js - 1) * es.ldcov * es.ldcov;
        const double var = es.var[s - 1];
        // Terms made slightly negative by rounding are taken as zero.
        auto q = [&](const double* w) { return std::max(quad(nb, c, es.ldcov, w, cw), 0.0); };
        if (btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform) {
            const double q1 = var * q(wt.col(std::min<long>(js, wt.cols)));
            // Each of the n new observations adds var: with var 0.5 and n 4, q3 is 2.
            const double q3 = predict ? var * n : 0.0;
            stderr_[js - 1] = std::sqrt(q1 + q3) / n;
            continue;
        }
        double q1, q2, q3;
        if (btcode == engine::kLogTransform) {
            q1 = var * q(wt.col(js));
            q2 = 0.5 * var * q(wt2.col(js));
            q3 = predict ? (std::exp(var) - 1.0) * vsum[js - 1] : 0.0;
        } else {
            q1 = 4.0 * var * q(wt.col(js));
            q2 = 2.0 * var * q(wt2.col(js));
            // Every point's new observation adds 4*VAR*(p^2 + mv) + 2*VAR^2.
            q3 = predict ? 2.0 * var * (2.0 * vsum[js - 1] + n * var) : 0.0;
        }
        q3 = std::max(q3, 0.0);
        stderr_[js - 1] = std::sqrt(q1 + q2 + q3) / n;
        // Each term is printed as its square root over n, so the printed SD is the root-sum-square
        // of the three: 0.3, 0.4 and 0 give 0.5.
        recio::put(out, btcode == engine::kLogTransform ? exp_line : sqrt_line, std::sqrt(q1) / n, std::sqrt(q2) / n,
                   std::sqrt(q3) / n, stderr_[js - 1]);
    }
}

}  // namespace evaluate
