// The data list files: confit, lisfit, lisval.
#include "engine/data_list.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/model_codes.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace engine {

namespace {

// A count written as I3 (or I2) into a run-time record layout; a count too wide for its
// field is written in full so that the layout still reads.
std::string count_text(long n, int w) {
    const std::string s = recio::format_int(n, w);
    // format_int marks a count too wide for its field with '*', so that result is swapped for the
    // plain decimal; for example, 1000 surfaces then give "1000F8.2" instead of a starred repeat
    // count.
    return s.find('*') == std::string::npos ? s : std::to_string(n);
}

// Surface s only. za(1..nums, s) holds one packed standard error per unflagged datum, in data
// order. Walking i down from n while k counts down from nums keeps k <= i, so each packed entry is
// read before anything overwrites it. Example: n=4, nums=3, point 2 flagged gives za(3)→za(4),
// za(2)→za(3), -99.0 at 2, za(1) stays at 1.
void spread(int dtrans, long n, int nums, int s, Mat z, Mat zz, Mat za, CFlagView bflag1, double msr, double sqb) {
    long k = nums + 1;  // packed position, walked back with i so entries move only upward
    for (long i = n; i >= 1; --i) {
        const double f = zz(i, s);
        // The logistic term of the square root back-transform.
        const double logistic = (dtrans == kSqrtTransform && sqb > 0.0) ? msr / (1.0 + std::exp(-f / sqb)) : 0.0;
        // A flagged datum has no standard error of its own. Only its fitted value is taken back,
        // using msr, and z is left as it is.
        if (bflag1(i, s) != 0) {
            za(i, s) = -99.0;
            if (dtrans == kLogTransform) zz(i, s) = std::exp(f + 0.5 * msr);
            else if (dtrans == kSqrtTransform) zz(i, s) = std::max(f, 0.0) * std::max(f, 0.0) + logistic;
            continue;
        }
        // More unflagged data than nums(s) would read before the packed entries.
        if (--k < 1) throw recio::Fatal("CONFIT - FLAGS DO NOT MATCH THE DATA COUNT");
        const double e = za(k, s);
        if (dtrans == kLogTransform) {
            // The lognormal standard deviation for log-scale fit f and error e: exp(f +
            // e²/2)·sqrt(exp(e²) − 1).
            za(i, s) = std::exp(f + 0.5 * e * e) * std::sqrt(std::exp(e * e) - 1.0);
            z(i, s) = std::exp(z(i, s));
            // The lognormal mean, with msr as the log-scale variance.
            zz(i, s) = std::exp(f + 0.5 * msr);
        } else if (dtrans == kSqrtTransform) {
            // Negative values are clipped to 0 before squaring, so the results are never negative.
            const double zp = std::max(z(i, s), 0.0), fp = std::max(f, 0.0);
            z(i, s) = zp * zp;
            // The standard deviation of X² for X normal with mean fp and deviation e: sqrt(4fp²e²
            // + 2e⁴).
            za(i, s) = 2.0 * e * std::sqrt(fp * fp + e * e / 2.0);
            zz(i, s) = fp * fp + logistic;
        } else {
            // Under no transformation only the errors are spread; z and zz keep their values.
            za(i, s) = e;
        }
    }
}

}  // namespace

void confit(int dtrans, long n, std::span<const int> nums, int nsurf, Mat z, Mat zz, Mat za, CFlagView bflag1,
            std::span<const double> msr, std::span<const double> sqb) {
    // nums, msr and sqb must each hold nsurf entries, indexed by s-1.
    for (int s = 1; s <= nsurf; ++s) {
        const size_t k = static_cast<size_t>(s - 1);
        spread(dtrans, n, nums[k], s, z, zz, za, bflag1, msr[k], sqb[k]);
    }
}

void lisfit(std::ostream& file, const ListPoints& lp) {
    const int ns = lp.nsurf;
    const std::string sf = count_text(ns, 3) + "F8.2";
    // The index field width is based on the first n indices only.
    const std::int64_t widest = widest_index(lp.index.first(static_cast<size_t>(lp.n)));
    std::vector<recio::Item> items;
    items.reserve(static_cast<size_t>(std::max(ns, 0) + 8));
    auto add_row = [&](CMat m, long i) {
        for (int s = 1; s <= ns; ++s) items.emplace_back(m(i, s));
    };

    // Layout A is used only when there are no site labels and no surface variables.
    if (lp.width == 0 && lp.nsurfvar == 0) {
        // Head variables 2k-1 and 2k go with record k.
        auto part = [&](int k) -> std::string {
            // Example: with nhead=3, record 1 takes 2F10.3, record 2 takes F10.3,10X and record 3
            // takes 20X. Every record's head part is therefore 20 columns, which keeps the surface
            // columns aligned.
            if (lp.nhead >= 2 * k) return "2F10.3";
            if (lp.nhead == 2 * k - 1) return "F10.3,10X";
            return "20X";
        };
        // The index field takes the width of the widest index in every block, and the
        // second and third records keep their values under those of the first.
        const int iw = recio::widened_width(6, widest);
        const recio::Format r1("(I" + std::to_string(iw) + "," + part(1) + "," + sf + ")", recio::widen_ints);
        const recio::Format r2("(" + std::to_string(iw) + "X," + part(2) + "," + sf + ")");
        const recio::Format r3("(" + std::to_string(iw) + "X," + part(3) + "," + sf + ")");
        auto add_head = [&](int k, long i) {
            // When nhead <= 2k−2 this loop is empty, matching the blank 20X part.
            for (int j = 2 * k - 1; j <= std::min(2 * k, lp.nhead); ++j) items.emplace_back(lp.x(i, j));
        };
        for (long i = 1; i <= lp.n; ++i) {
            items.clear();
            items.emplace_back(lp.index[static_cast<size_t>(i - 1)]);
            add_head(1, i);
            add_row(lp.z, i);
            recio::put(file, r1, std::span<const recio::Item>(items));
            items.clear();
            add_head(2, i);
            add_row(lp.zz, i);
            recio::put(file, r2, std::span<const recio::Item>(items));
            items.clear();
            add_head(3, i);
            add_row(lp.za, i);
            recio::put(file, r3, std::span<const recio::Item>(items));
            // The blank record ends the point's block.
            file << " \n";
        }
    } else {
        const recio::Format r1 =
            recio::Format(lp.nhead > 0 ? "(I6,1X,A," + count_text(lp.nhead, 2) + "F10.3)" : "(I6,1X,A)", recio::widen_ints)
                .widened({widest});
        const recio::Format values("(" + sf + ")");
        for (long i = 1; i <= lp.n; ++i) {
            items.clear();
            items.emplace_back(lp.index[static_cast<size_t>(i - 1)]);
            // The label field is at least one character wide.
            const std::string_view label =
                lp.width > 0 ? lp.site[static_cast<size_t>(i - 1)].text(lp.width) : std::string_view(" ");
            items.emplace_back(label);
            for (int j = 1; j <= lp.nhead; ++j) items.emplace_back(lp.x(i, j));
            recio::put(file, r1, std::span<const recio::Item>(items));
            for (int j = 1; j <= lp.nsurfvar; ++j) {
                items.clear();
                // These are the same columns that DataPoints::xsv reads for surface variable j of
                // surface s.
                for (int s = 1; s <= ns; ++s) items.emplace_back(lp.xs(i, j + (s - 1) * lp.nsurfvar));
                recio::put(file, values, std::span<const recio::Item>(items));
            }
            // The order is data values, fitted values, then standard errors, one record each.
            for (CMat m : {lp.z, lp.zz, lp.za}) {
                items.clear();
                add_row(m, i);
                recio::put(file, values, std::span<const recio::Item>(items));
            }
            file << " \n";
        }
    }
    // The stream is checked once, after all records are written, so any earlier write failure is
    // caught here.
    if (!file) throw recio::Fatal("LISFIT - ERROR WRITING OUTPUT DATA LIST FILE");
}

void lisval(std::ostream& file, CMat zt, MatView<const float> zzt, long n, int nsurf, std::span<const int> indtx,
            std::span<const SiteLabel> sitt, int width) {
    // Each record holds nsurf observed values followed by nsurf fitted values, hence 2·nsurf F8.2
    // fields.
    const recio::Format record = recio::Format("(I6,2X,A," + count_text(2L * nsurf, 3) + "F8.2)", recio::widen_ints)
                                     .widened({widest_index(indtx.first(static_cast<size_t>(n)))});
    std::vector<recio::Item> items;
    items.reserve(2 * static_cast<size_t>(std::max(nsurf, 0)) + 2);
    for (long i = 1; i <= n; ++i) {
        items.clear();
        items.emplace_back(indtx[static_cast<size_t>(i - 1)]);
        // text() clamps width to 0..20, so a width outside that range cannot read past the label.
        items.emplace_back(sitt[static_cast<size_t>(i - 1)].text(width));
        for (int s = 1; s <= nsurf; ++s) items.emplace_back(zt(i, s));
        for (int s = 1; s <= nsurf; ++s) items.emplace_back(zzt(i, s));
        recio::put(file, record, std::span<const recio::Item>(items));
    }
    if (!file) throw recio::Fatal("LISVAL - ERROR WRITING VALIDATION DATA LIST FILE");
}

}  // namespace engine
