// Validation tables: valid and valido.
#include "engine/validation.hpp"

#include <cmath>
#include <string>

#include "recio/dialogue.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace engine {

namespace {

// The SITE column of point i: its label, or its ordinal in I4 without a label. An ordinal
// too wide for I4 is written in full rather than as asterisks.
std::string site_text(std::span<const SiteLabel> sitt, int width, long i) {
    if (width > 0) return std::string(recio::trim_right(sitt[static_cast<size_t>(i - 1)].text(width)));
    return i <= 9999 ? recio::format_int(i, 4) : std::to_string(i);
}

}  // namespace

void valid(std::ostream& out, const ValidationValues& v, std::span<const SiteLabel> sitt, int width) {
    static const recio::Format row_layout("(I5,I6,3X,4G11.3,2X,A)", recio::widen_ints);
    static const recio::Format avg_layout("('  AVG',I6,3X,4G11.3,2X,A)", recio::widen_ints);
    const recio::Format row = row_layout.widened({0, v.n}), avg_row = avg_layout.widened({v.n});
    out << recio::widened_heading(" SURF  NPTS        ME        MAE        RMS        MAX      SITE\n", 5, 6, v.n);

    long total = 0;
    double me_sum = 0.0, mae_sum = 0.0, ms_sum = 0.0;
    // The largest error of all surfaces and its site. Until a point is named the site is
    // blank; the first surface with points names its own, so that with every error 0 the
    // SITE column still shows a point whose error is the largest.
    double all_max = 0.0;
    std::string all_site;
    bool all_named = false;

    for (int k = 1; k <= v.nsurf; ++k) {
        long npts = 0;
        double sum = 0.0, asum = 0.0, ssum = 0.0, dmax = 0.0;
        long imax = 0;
        for (long i = 1; i <= v.n; ++i) {
            if (v.bflagt(i, k) > 0) continue;
            ++npts;
            const double d = static_cast<double>(v.zzt(i, k)) - v.zt(i, k);
            sum += d;
            asum += std::fabs(d);
            ssum += d * d;
            // The first point that takes part names the site until a larger error
            // appears; on equal absolute errors the earlier point keeps it.
            if (imax == 0 || std::fabs(d) > std::fabs(dmax)) {
                dmax = d;
                imax = i;
            }
        }
        if (npts == 0) {
            recio::put(out, row, k, 0, 0.0, 0.0, 0.0);
            continue;
        }
        const double me = sum / static_cast<double>(npts);
        const double mae = asum / static_cast<double>(npts);
        const double rms = std::sqrt(ssum / static_cast<double>(npts));
        const std::string site = site_text(sitt, width, imax);
        recio::put(out, row, k, npts, me, mae, rms, dmax, site);
        total += npts;
        me_sum += me;
        mae_sum += mae;
        ms_sum += rms * rms;
        if (!all_named || std::fabs(dmax) > std::fabs(all_max)) {
            all_max = dmax;
            all_site = site;
            all_named = true;
        }
    }
    if (v.nsurf > 1) {
        const double ns = v.nsurf;
        recio::put(out, avg_row, total / v.nsurf, me_sum / ns, mae_sum / ns, std::sqrt(ms_sum / ns), all_max, all_site);
    }
}

void valido(std::ostream& out, const ValidationValues& v) {
    static const recio::Format row_layout("(I5,I6,4I10,2F10.1)", recio::widen_ints);
    static const recio::Format avg_layout("('  AVG',I6,4F10.1,2F10.1)", recio::widen_ints);
    const recio::Format row = row_layout.widened({0, v.n}), avg_row = avg_layout.widened({v.n});
    out << recio::widened_heading(" SURF  NPTS  TRUE POS  TRUE NEG FALSE POS FALSE NEG      DIFF      TRUE\n", 5, 6, v.n);

    long total = 0, tp_all = 0, tn_all = 0, fp_all = 0, fn_all = 0, wrong_all = 0, right_all = 0;
    for (int k = 1; k <= v.nsurf; ++k) {
        long npts = 0, tp = 0, tn = 0, fp = 0, fn = 0;
        for (long i = 1; i <= v.n; ++i) {
            if (v.bflagt(i, k) > 0) continue;
            ++npts;
            const bool predicted = v.zzt(i, k) > 0.5f;
            const bool observed = v.zt(i, k) > 0.5;
            if (predicted && observed) ++tp;
            else if (!predicted && !observed) ++tn;
            else if (predicted) ++fp;
            else ++fn;
        }
        if (npts == 0) {
            recio::put(out, row, k, 0, 0, 0, 0, 0);
            continue;
        }
        // Percentages in single precision: 100 times the count, then divided by the point count.
        const float diff = 100.0f * static_cast<float>(fp + fn) / static_cast<float>(npts);
        const float right = 100.0f * static_cast<float>(tp + tn) / static_cast<float>(npts);
        recio::put(out, row, k, npts, tp, tn, fp, fn, diff, right);
        total += npts;
        tp_all += tp;
        tn_all += tn;
        fp_all += fp;
        fn_all += fn;
        wrong_all += fp + fn;
        right_all += tp + tn;
    }
    if (v.nsurf > 1) {
        const float ns = static_cast<float>(v.nsurf);
        const float tp_avg = static_cast<float>(tp_all) / ns, tn_avg = static_cast<float>(tn_all) / ns;
        const float fp_avg = static_cast<float>(fp_all) / ns, fn_avg = static_cast<float>(fn_all) / ns;
        if (total == 0) {
            // No point took part anywhere: like a surface without points, the row ends
            // before the percentages.
            recio::put(out, avg_row, 0L, tp_avg, tn_avg, fp_avg, fn_avg);
        } else {
            const float diff = 100.0f * static_cast<float>(wrong_all) / static_cast<float>(total);
            const float right = 100.0f * static_cast<float>(right_all) / static_cast<float>(total);
            recio::put(out, avg_row, total / v.nsurf, tp_avg, tn_avg, fp_avg, fn_avg, diff, right);
        }
    }
}

}  // namespace engine
