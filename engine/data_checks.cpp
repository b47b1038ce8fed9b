#include "engine/data_checks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/model_codes.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"
#include "recio/textin.hpp"

namespace engine {

namespace {

// The line naming two coincident points: index and label of each.
const recio::Format& coincide_line() {
    static const recio::Format f("(' POINTS',I6,1X,A,' AND',I6,1X,A,' COINCIDE')", recio::widen_ints);
    return f;
}

void append_coincide(std::string& buf, const DataPoints& pts, long i, long j) {
    const int w = pts.label_width;
    const recio::Item items[] = {pts.index[static_cast<size_t>(i - 1)], pts.site[static_cast<size_t>(i - 1)].text(w),
                                 pts.index[static_cast<size_t>(j - 1)], pts.site[static_cast<size_t>(j - 1)].text(w)};
    coincide_line().write(buf, items);
}

void flush_to(std::ostream& out, std::string& buf, size_t at_least) {
    if (buf.size() >= at_least) {
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        buf.clear();
    }
}

inline std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// The values two points are compared on: the head variables and every surface variable
// of every surface.
struct Compared {
    const DataPoints& p;
    long ncols() const { return p.nhead + static_cast<long>(p.nsurfvar) * p.nsurf; }
    const double* col(long c) const {  // c 1-based over the compared columns
        return c <= p.nhead ? p.x.data.data() + (c - 1) * p.ld : p.xs.data.data() + (c - 1 - p.nhead) * p.ld;
    }
};

// Exact equality of all compared values; -0.0 equals 0.0 and a NaN equals nothing, as a
// largest absolute difference of 0 requires.
bool coincide(const Compared& cv, long i, long j) {
    const long nc = cv.ncols();
    for (long c = 1; c <= nc; ++c) {
        const double* col = cv.col(c);
        if (!(col[i - 1] == col[j - 1])) return false;
    }
    return true;
}

// Moves point `from` to position `to` (to < from) in every point array that removal
// compacts.
void move_point(DataPoints& p, long from, long to) {
    p.index[static_cast<size_t>(to - 1)] = p.index[static_cast<size_t>(from - 1)];
    p.site[static_cast<size_t>(to - 1)] = p.site[static_cast<size_t>(from - 1)];
    for (int j = 1; j <= p.nhead; ++j) p.x(to, j) = p.x(from, j);
    for (long j = 1; j <= p.xs.cols; ++j) p.xs(to, j) = p.xs(from, j);
    for (int s = 1; s <= p.nsurf; ++s) {
        p.z(to, s) = p.z(from, s);
        p.flag(to, s) = p.flag(from, s);
    }
    for (int c = 1; c <= p.nrvcol; ++c) p.sigma(to, c) = p.sigma(from, c);
}

}  // namespace

CoincidentGroups coincident_groups(const DataPoints& pts, long n) {
    CoincidentGroups g;
    g.first.assign(static_cast<size_t>(n + 1), 0);
    g.next.assign(static_cast<size_t>(n + 1), 0);
    for (long j = 1; j <= n; ++j) g.first[static_cast<size_t>(j)] = j;
    if (n < 2) return g;

    // Hash every point's compared values (-0.0 made +0.0 so that equal values hash
    // alike), column by column so that the arrays are read in storage order. A point
    // holding a NaN coincides with nothing and is left out.
    const Compared cv{pts};
    const long nc = cv.ncols();
    std::vector<std::uint64_t> hash(static_cast<size_t>(n), 0x243f6a8885a308d3ULL);
    std::vector<char> has_nan(static_cast<size_t>(n), 0);
    for (long c = 1; c <= nc; ++c) {
        const double* col = cv.col(c);
        for (long i = 0; i < n; ++i) {
            const double x = col[i] + 0.0;
            if (std::isnan(x)) has_nan[static_cast<size_t>(i)] = 1;
            hash[static_cast<size_t>(i)] = mix64(hash[static_cast<size_t>(i)] + std::bit_cast<std::uint64_t>(x));
        }
    }
    std::vector<std::pair<std::uint64_t, long>> keys;
    keys.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        if (!has_nan[static_cast<size_t>(i)]) keys.emplace_back(hash[static_cast<size_t>(i)], i + 1);
    std::sort(keys.begin(), keys.end());

    // Within a run of equal hashes (in ascending point order) split the points into groups
    // of exactly equal values; a group's first point is its smallest.
    std::vector<long> reps, lasts;
    for (size_t a = 0; a < keys.size();) {
        size_t b = a + 1;
        while (b < keys.size() && keys[b].first == keys[a].first) ++b;
        if (b - a > 1) {
            reps.clear();
            lasts.clear();
            for (size_t e = a; e < b; ++e) {
                const long j = keys[e].second;
                size_t k = 0;
                while (k < reps.size() && !coincide(cv, reps[k], j)) ++k;
                if (k == reps.size()) {
                    reps.push_back(j);
                    lasts.push_back(j);
                } else {
                    g.first[static_cast<size_t>(j)] = reps[k];
                    g.next[static_cast<size_t>(lasts[k])] = j;
                    lasts[k] = j;
                    g.any = true;
                }
            }
        }
        a = b;
    }
    return g;
}

void rdflag(std::ostream& out, std::string_view filename, std::span<const SiteLabel> site, int w, long n,
            FlagView flags, int nsurf) {
    for (int s = 1; s <= nsurf; ++s)
        for (long i = 1; i <= flags.rows; ++i) flags(i, s) = 0;
    const std::string_view name = recio::trim(filename);
    if (name.empty()) return;
    if (w <= 0) {
        // Without site labels no record can name a point: the file is not used.
        out << " RDFLAG - NO SITE LABELS: BAD DATA FLAG FILE NOT USED\n";
        return;
    }
    auto in = recio::TextIn::open(std::string(name));
    if (!in) throw recio::Fatal("RDFLAG - ERROR OPENING BAD DATA FLAG FILE");

    // The flag record: the label, then the flags in groups of three, two blanks before each
    // group. Written with the count in a field of 3 (any count that does not fit is
    // written whole rather than as asterisks).
    std::string groups = std::to_string((nsurf + 2) / 3);
    if (groups.size() < 3) groups.insert(0, 3 - groups.size(), ' ');
    const recio::Format layout("(a," + groups + "(2x,3i2))");

    // The first point of each label.
    std::unordered_map<std::string_view, long> first;
    first.reserve(static_cast<size_t>(n));
    for (long i = 1; i <= n; ++i) first.emplace(site[static_cast<size_t>(i - 1)].text(w), i);

    std::string label;
    std::vector<std::int32_t> vals(static_cast<size_t>(nsurf));
    std::vector<recio::Target> targets;
    targets.emplace_back(label, w);
    for (auto& v : vals) targets.emplace_back(v);
    std::vector<recio::Item> items;
    std::string echo;
    for (;;) {
        std::fill(vals.begin(), vals.end(), 0);
        const recio::ReadStatus st = layout.read(*in, targets);
        if (st == recio::ReadStatus::end) break;
        if (st == recio::ReadStatus::error) throw recio::Fatal("RDFLAG - ERROR READING BAD DATA FLAG FILE");
        auto it = first.find(std::string_view(label).substr(0, static_cast<size_t>(w)));
        if (it == first.end()) continue;
        const long i = it->second;
        items.clear();
        items.emplace_back(label);
        for (int s = 1; s <= nsurf; ++s) {
            // Only a positive flag leaves a datum out; a negative one is taken as 0.
            const std::int32_t v = std::clamp<std::int32_t>(vals[static_cast<size_t>(s - 1)], 0, 127);
            flags(i, s) = static_cast<Flag>(v);
            items.emplace_back(static_cast<int>(vals[static_cast<size_t>(s - 1)]));
        }
        echo.clear();
        layout.write(echo, items);
        out << echo;
    }
}

void chkdat(int dtrans, CMat z, FlagView flags, long n, int nsurf, int missing_switch, float missing) {
    const double miss = static_cast<double>(missing);
    for (int s = 1; s <= nsurf; ++s) {
        for (long i = 1; i <= n; ++i) {
            const double v = z(i, s);
            if (missing_switch == 1 && v <= miss) flags(i, s) = 1;
            if (dtrans == kLogTransform && v <= 0.0) flags(i, s) = 1;
            if ((dtrans == kSqrtTransform || dtrans == kOccurrenceTransform) && v < 0.0) flags(i, s) = 1;
        }
    }
}

int check(std::ostream& out, const DataPoints& pts) {
    const long n = pts.n;
    const CoincidentGroups g = coincident_groups(pts, n);
    if (!g.any) return 0;
    // The pairs of each later point j with every earlier point of its group, ascending.
    std::string buf;
    for (long j = 2; j <= n; ++j) {
        const long f = g.first[static_cast<size_t>(j)];
        if (f == j) continue;
        for (long i = f; i != j; i = g.next[static_cast<size_t>(i)]) {
            append_coincide(buf, pts, i, j);
            flush_to(out, buf, 1 << 16);
        }
    }
    flush_to(out, buf, 0);
    return 1;
}

int remdat(std::ostream& out, DataPoints& pts) {
    const int ns = pts.nsurf;
    // First pass: points flagged in every surface go without a message.
    long m = 0;
    for (long i = 1; i <= pts.n; ++i) {
        bool all = true;
        for (int s = 1; s <= ns && all; ++s) all = pts.flag(i, s) != 0;
        if (all) continue;
        ++m;
        if (m != i) move_point(pts, i, m);
    }
    pts.n = m;

    // Second pass: a point that coincides with an earlier one goes; the group's first
    // point stays. Every removal is reported, so that no datum disappears unnoticed.
    const CoincidentGroups g = coincident_groups(pts, m);
    int partial = 0;
    std::vector<long> newpos(static_cast<size_t>(m + 1), 0);
    std::string buf;
    long k = 0;
    for (long j = 1; j <= m; ++j) {
        const long f = g.first[static_cast<size_t>(j)];
        if (f != j) {
            append_coincide(buf, pts, newpos[static_cast<size_t>(f)], j);
            flush_to(out, buf, 1 << 16);
            continue;
        }
        ++k;
        for (int s = 1; s <= ns; ++s)
            if (pts.flag(j, s) != 0) partial = 1;
        if (k != j) move_point(pts, j, k);
        newpos[static_cast<size_t>(j)] = k;
    }
    flush_to(out, buf, 0);
    pts.n = k;
    return partial;
}

void deptrn(int dtrans, Mat z, CFlagView flags, long n, int nsurf) {
    if (dtrans != kLogTransform && dtrans != kSqrtTransform && dtrans != kOccurrenceTransform) return;
    for (int s = 1; s <= nsurf; ++s) {
        for (long i = 1; i <= n; ++i) {
            if (flags(i, s) != 0) continue;
            double& v = z(i, s);
            if (dtrans == kLogTransform) v = std::log(v);
            else if (dtrans == kSqrtTransform) v = std::sqrt(v);
            else if (v > 0.0) v = 1.0;
        }
    }
}

}  // namespace engine
