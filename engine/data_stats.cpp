#include "engine/data_stats.hpp"

#include <algorithm>
#include <cmath>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace engine {

void getdat1(long n, std::span<int> nums, CMat z, CFlagView flags, int nsurf, std::span<double> zmean,
             std::span<double> zvar) {
    if (n < 1) throw recio::Fatal("GETDAT1 - NO DATA POINTS");
    if (n > z.ld) throw recio::Fatal("GETDAT1 - TOO MANY DATA POINTS");
    for (int s = 1; s <= nsurf; ++s) {
        long count = 0;
        double sum = 0.0;
        for (long i = 1; i <= n; ++i) {
            if (flags(i, s) != 0) continue;
            ++count;
            sum += z(i, s);
        }
        const size_t k = static_cast<size_t>(s - 1);
        nums[k] = static_cast<int>(count);
        if (count < 3) throw recio::Fatal("getdat1 - too few data points");
        const double mean = sum / static_cast<double>(count);
        // (sum of squares - sum^2 / count) / (count - 1), taken about the mean: the same
        // quantity without the cancellation that a large mean would cause (constant data
        // give exactly 0, never a negative variance).
        double dsum = 0.0, dsq = 0.0;
        for (long i = 1; i <= n; ++i) {
            if (flags(i, s) != 0) continue;
            const double d = z(i, s) - mean;
            dsum += d;
            dsq += d * d;
        }
        zmean[k] = mean;
        zvar[k] = (dsq - dsum * dsum / static_cast<double>(count)) / static_cast<double>(count - 1);
    }
}

void getdat2(std::ostream& out, long n, CMat z, Mat zz, CFlagView flags, int nsurf, Mat sigma, int nrvcol,
             std::span<double> avvar) {
    static const recio::Format heading("(/,'  SURF  MEAN RELATIVE VARIANCE  ROOT MEAN REL VAR')");
    static const recio::Format row("(1X,I5,G24.3,G19.3)", recio::widen_ints);
    recio::put(out, heading);
    for (int c = 1; c <= nrvcol; ++c) {
        // Column c serves surface c (one column per surface) or all surfaces (one column,
        // counted over the points that surface 1 uses).
        float sum = 0.0f;  // the running sum is kept in single precision
        long count = 0;
        for (long i = 1; i <= n; ++i) {
            if (flags(i, c) != 0) continue;
            const double v = sigma(i, c);
            if (v <= 0.0) throw recio::Fatal("GETDAT2 - NON-POSITIVE VARIANCE");
            sum = static_cast<float>(static_cast<double>(sum) + v);
            ++count;
        }
        if (count == 0) throw recio::Fatal("GETDAT2 - NO DATA POINTS");
        // The mean of a single-precision sum is formed in single precision too.
        const double av = static_cast<double>(sum / static_cast<float>(count));
        avvar[static_cast<size_t>(c - 1)] = av;
        // Normalise every point that a surface served by this column uses. A single column
        // serving several surfaces also weights the points flagged in surface 1 alone,
        // which must not be left as raw variances; a point no surface uses keeps its value.
        for (long i = 1; i <= n; ++i) {
            bool used = flags(i, c) == 0;
            if (nrvcol == 1)
                for (int s = 2; s <= nsurf && !used; ++s) used = flags(i, s) == 0;
            if (!used) continue;
            if (sigma(i, c) <= 0.0) throw recio::Fatal("GETDAT2 - NON-POSITIVE VARIANCE");
            sigma(i, c) = std::sqrt(sigma(i, c) / av);
        }
        recio::put(out, row, c, av, std::sqrt(av));
    }
    for (int s = 1; s <= nsurf; ++s) {
        const int c = std::min(s, nrvcol);
        long k = 0;
        for (long i = 1; i <= n; ++i) {
            if (flags(i, s) != 0) continue;
            zz(++k, s) = z(i, s) / sigma(i, c);
        }
    }
}

void intpar(std::span<const int> counts, int nsurf, int nullsize, std::span<const double> avvar, int nrvcol,
            std::span<const int> iopt, std::span<double> par, std::span<double> var) {
    for (int s = 1; s <= nsurf; ++s) {
        const size_t k = static_cast<size_t>(s - 1);
        const size_t c = static_cast<size_t>(std::min(s, nrvcol) - 1);
        var[k] = -1.0;
        switch (iopt[k]) {
        case 0:
            if (par[k] < 0.0) throw recio::Fatal("INTPAR - SMOOTHING PARAMETER NEGATIVE");
            break;
        case 2:
            if (par[k] < 0.0) throw recio::Fatal("INTPAR - SMOOTHING PARAMETER NEGATIVE");
            par[k] = par[k] * par[k] * avvar[c];
            var[k] = par[k];
            break;
        case 3: {
            const double count = counts[k];
            if (par[k] < static_cast<double>(nullsize) || par[k] > count) throw recio::Fatal("INTPAR - SIGNAL TOO LARGE");
            par[k] = count - par[k];
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace engine
