// Residual ranking: resid1, resid2 and their sort, vsrtr and rsplit.
#include "engine/residuals.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/model_codes.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace engine {

namespace {

// Standardised residual of point i in surface s, 0 for a flagged datum.
double stdres(const FittedPoints& fp, long i, int s) {
    if (fp.bflag1(i, s) != 0) return 0.0;
    return (fp.zz(i, s) - fp.z(i, s)) / fp.sigma(i, std::min(s, fp.nrvcol));
}

void exchange(std::span<double> keys, std::span<int> perm, int a, int b) {
    std::swap(keys[static_cast<size_t>(a - 1)], keys[static_cast<size_t>(b - 1)]);
    std::swap(perm[static_cast<size_t>(a - 1)], perm[static_cast<size_t>(b - 1)]);
}

// The data value shown in a residual list, on the data's own scale.
double untransform(int dtrans, double x) {
    if (dtrans == kLogTransform) return std::exp(x);
    if (dtrans == kSqrtTransform) {
        const double y = std::max(x, 0.0);
        return y * y;
    }
    return x;
}

// A count written as I3 into a run-time record layout; a count too wide for I3 is written
// in full so that the layout still reads.
std::string count3(long n) { return n <= 999 ? recio::format_int(n, 3) : std::to_string(n); }

}  // namespace

int resid1_count(long n) { return static_cast<int>(std::min(5 * ((n + 25) / 25), 100L)); }

int resid2_count(int nsurf) { return nsurf > 0 ? 100 / nsurf : 0; }

int rsplit(int mid, int r, int l, std::span<double> keys, std::span<int> perm) {
    exchange(keys, perm, l, mid);
    const double pivot = keys[static_cast<size_t>(l - 1)];
    int i = l + 1, j = r;
    while (i <= j) {
        if (keys[static_cast<size_t>(i - 1)] <= pivot) {
            ++i;
        } else if (keys[static_cast<size_t>(j - 1)] > pivot) {
            --j;
        } else {
            exchange(keys, perm, i, j);
            ++i;
            --j;
        }
    }
    exchange(keys, perm, l, j);
    return j;
}

void vsrtr(std::span<double> keys, int n, std::span<int> perm) {
    // When the middle key equals the largest key of the whole list (and no key is NaN),
    // every key of the interval is at or below the pivot: the partition would only scan
    // them, move the pivot to the right end and leave the rest pending as the next
    // interval. Doing just those two exchanges gives the same order without the scan, so
    // many equal largest keys (flagged data with residual 0) no longer cost n^2.
    double top_key = -std::numeric_limits<double>::infinity();
    bool fast = true;
    for (int i = 0; i < n; ++i) {
        const double k = keys[static_cast<size_t>(i)];
        if (std::isnan(k)) fast = false;
        else top_key = std::max(top_key, k);
    }

    // The larger part is pushed and the smaller one sorted at once, so no more than
    // log2(n) intervals are ever pending: 64 entries cover any count.
    std::array<std::pair<int, int>, 64> stack;
    int top = 0;
    stack[top++] = {1, n};
    while (top > 0) {
        auto [l, r] = stack[--top];
        while (r > l) {
            const int mid = l + (r - l) / 2;  // (l + r) / 2 without overflow
            if (fast && keys[static_cast<size_t>(mid - 1)] == top_key) {
                exchange(keys, perm, l, mid);
                exchange(keys, perm, l, r);
                --r;
                continue;
            }
            const int k = rsplit(mid, r, l, keys, perm);
            if (r - k > k - l) {
                stack[top++] = {k + 1, r};
                r = k - 1;
            } else {
                stack[top++] = {l, k - 1};
                l = k + 1;
            }
        }
    }
}

void resid1(std::ostream& out, std::ostream* file, const FittedPoints& fp, int nlist, std::span<int> iwork,
            std::span<double> dwork) {
    const int n = static_cast<int>(fp.n);
    for (int i = 1; i <= n; ++i) {
        double sum = 0.0;
        int count = 0;
        for (int s = 1; s <= fp.nsurf; ++s) {
            if (fp.bflag1(i, s) != 0) continue;
            const double r = stdres(fp, i, s);
            sum += r * r;
            ++count;
        }
        dwork[static_cast<size_t>(i - 1)] = -std::sqrt(sum / std::max(count, 1));
        iwork[static_cast<size_t>(i - 1)] = i;
    }
    vsrtr(dwork, n, iwork);

    // The index field of every row and record takes the width of the widest index.
    static const recio::Format row_layout("(1X,I6,I7,2X,A,2X,G10.3)", recio::widen_ints);
    static const recio::Format record_layout("(I7,2X,A,2X,G10.3)", recio::widen_ints);
    const std::int64_t widest = widest_index(fp.index.first(static_cast<size_t>(fp.n)));
    const recio::Format row = row_layout.widened({0, widest}), record = record_layout.widened({widest});
    out << "\n RANKED ROOT MEAN SQUARE RESIDUALS\n ---------------------------------\n";
    const int nrank = std::min(nlist, n);
    for (int k = 1; k <= nrank; ++k) {
        const int i = iwork[static_cast<size_t>(k - 1)];
        const double rms = -dwork[static_cast<size_t>(k - 1)];
        const int index = fp.index[static_cast<size_t>(i - 1)];
        const std::string_view label = fp.site[static_cast<size_t>(i - 1)].text(fp.width);
        recio::put(out, row, k, index, label, rms);
        if (file) recio::put(*file, record, index, label, rms);
    }
    if (file && !*file) throw recio::Fatal("RESID1 - ERROR WRITING LARGE RESIDUAL FILE");
}

void resid2(std::ostream& out, std::ostream* file, const FittedPoints& fp, int dtrans, FlagView bflag2,
            std::span<const double> var, int nlist, std::span<int> iwork, std::span<double> dwork) {
    const int n = static_cast<int>(fp.n);
    const int ns = fp.nsurf;
    const recio::Format flag_record("(a," + count3((ns + 2) / 3) + "(2x,3i2))");
    static const recio::Format row_layout("(1X,I6,I7,2X,A,2X,G10.3,3X,A1,2F9.1)", recio::widen_ints);
    const recio::Format row = row_layout.widened({0, widest_index(fp.index.first(static_cast<size_t>(fp.n)))});
    static const recio::Format surface_heading("(/,' RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE',I3)", recio::widen_ints);

    const int nrank = std::min(nlist, n);
    for (int s = 1; s <= ns; ++s) {
        // The threshold is 3.6 in single precision, as the flags of earlier runs were set.
        const double t = static_cast<double>(3.6f) * std::sqrt(var[static_cast<size_t>(s - 1)]);
        for (int i = 1; i <= n; ++i) {
            dwork[static_cast<size_t>(i - 1)] = -std::fabs(stdres(fp, i, s));
            iwork[static_cast<size_t>(i - 1)] = i;
        }
        vsrtr(dwork, n, iwork);

        recio::put(out, surface_heading, s);
        for (int k = 1; k <= nrank; ++k) {
            const int i = iwork[static_cast<size_t>(k - 1)];
            if (-dwork[static_cast<size_t>(k - 1)] > t) bflag2(i, s) = 1;
            // Any positive flag leaves the datum out of a later fit: it is marked.
            const char* marker = bflag2(i, s) > 0 ? "*" : " ";
            // A flagged datum takes no part in any residual and was never transformed: its
            // residual shows as 0 and the datum as it was read, not as a difference or a
            // back-transform of a value on another scale.
            const bool out_of_fit = fp.bflag1(i, s) != 0;
            const double residual = out_of_fit ? 0.0 : fp.zz(i, s) - fp.z(i, s);
            const double datum = out_of_fit ? fp.z(i, s) : untransform(dtrans, fp.z(i, s));
            recio::put(out, row, k, fp.index[static_cast<size_t>(i - 1)],
                       fp.site[static_cast<size_t>(i - 1)].text(fp.width), residual, marker, datum,
                       untransform(dtrans, fp.zz(i, s)));
        }
    }

    if (!file || ns < 1) return;
    std::vector<recio::Item> items;
    items.reserve(static_cast<size_t>(ns) + 1);
    for (int i = 1; i <= n; ++i) {
        Flag largest = bflag2(i, 1);
        for (int s = 2; s <= ns; ++s) largest = std::max(largest, bflag2(i, s));
        if (largest <= 0) continue;
        items.clear();
        items.emplace_back(fp.site[static_cast<size_t>(i - 1)].text(fp.width));
        for (int s = 1; s <= ns; ++s) items.emplace_back(static_cast<int>(bflag2(i, s)));
        recio::put(*file, flag_record, std::span<const recio::Item>(items));
    }
    if (!*file) throw recio::Fatal("RESID2 - ERROR WRITING BAD DATA FLAG FILE");
}

}  // namespace engine
