#include "engine/data_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/model_codes.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"
#include "recio/textin.hpp"

namespace engine {

namespace {

// The lines naming two coincident points: index and label of each; both index fields of
// every line take the width of the widest index of the points.
recio::Format coincide_line(const DataPoints& pts) {
    static const recio::Format f("(' POINTS',I6,1X,A,' AND',I6,1X,A,' COINCIDE')", recio::widen_ints);
    const std::int64_t widest = pts.widest_index();
    return f.widened({widest, widest});
}

void append_coincide(std::string& buf, const recio::Format& line, const DataPoints& pts, long i, long j) {
    const int w = pts.label_width;
    const recio::Item items[] = {pts.index[static_cast<size_t>(i - 1)], pts.site[static_cast<size_t>(i - 1)].text(w),
                                 pts.index[static_cast<size_t>(j - 1)], pts.site[static_cast<size_t>(j - 1)].text(w)};
    line.write(buf, items);
}

void flush_to(std::ostream& out, std::string& buf, size_t at_least) {
    if (buf.size() >= at_least) {
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        buf.clear();
    }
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

    // Sort the points by their compared values, column after column: all points by the
    // first column, then each run of points equal so far by the next column, so that
    // every comparison reads a value held in the sorted entries. The runs left after the
    // last column are the groups of coincident points, each then put in point order. A
    // comparison with < takes -0.0 and 0.0 as equal, as a largest difference of 0 does; a
    // point holding a NaN coincides with nothing and is left out, which keeps the order
    // strict.
    const Compared cv{pts};
    const long nc = cv.ncols();
    struct Entry {
        double v;  // the point's value in the column being sorted
        long i;    // the point, 1-based
    };
    std::vector<Entry> order;
    order.reserve(static_cast<size_t>(n));
    {
        std::vector<char> has_nan(static_cast<size_t>(n), 0);
        for (long c = 1; c <= nc; ++c) {
            const double* col = cv.col(c);
            for (long i = 0; i < n; ++i)
                if (std::isnan(col[i])) has_nan[static_cast<size_t>(i)] = 1;
        }
        for (long i = 0; i < n; ++i)
            if (!has_nan[static_cast<size_t>(i)]) order.push_back({0.0, i + 1});
    }
    // starts[k]: entry k begins a run of points equal in the columns sorted so far.
    std::vector<char> starts(order.size(), 0);
    if (!order.empty()) starts[0] = 1;
    // Calls f(a, b) for every run [a, b) of two entries or more.
    const auto each_run = [&](auto&& f) {
        for (size_t a = 0; a < order.size();) {
            size_t b = a + 1;
            while (b < order.size() && !starts[b]) ++b;
            if (b - a > 1) f(order.begin() + static_cast<long>(a), order.begin() + static_cast<long>(b));
            a = b;
        }
    };
    for (long c = 1; c <= nc; ++c) {
        const double* col = cv.col(c);
        bool runs = false;  // some run still holds two points
        each_run([&](auto a, auto b) {
            for (auto e = a; e != b; ++e) e->v = col[e->i - 1];
            std::sort(a, b, [](const Entry& x, const Entry& y) { return x.v < y.v; });
            for (auto e = a + 1; e != b; ++e) {
                const bool equal = e->v == (e - 1)->v;
                starts[static_cast<size_t>(e - order.begin())] = !equal;
                runs = runs || equal;
            }
        });
        if (!runs) break;
    }
    each_run([](auto a, auto b) { std::sort(a, b, [](const Entry& x, const Entry& y) { return x.i < y.i; }); });

    // Each group's first point heads it, and each point links to the next.
    for (size_t k = 1; k < order.size(); ++k) {
        if (starts[k]) continue;
        const long j = order[k].i;
        g.first[static_cast<size_t>(j)] = g.first[static_cast<size_t>(order[k - 1].i)];
        g.next[static_cast<size_t>(order[k - 1].i)] = j;
        g.any = true;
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
    if (!in) throw recio::Fatal("RDFLAG - ERROR OPENING BAD DATA FLAG FILE", std::string(name));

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
        if (st == recio::ReadStatus::error) throw recio::Fatal("RDFLAG - ERROR READING BAD DATA FLAG FILE", std::string(name));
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
    const recio::Format line = coincide_line(pts);
    std::string buf;
    for (long j = 2; j <= n; ++j) {
        const long f = g.first[static_cast<size_t>(j)];
        if (f == j) continue;
        for (long i = f; i != j; i = g.next[static_cast<size_t>(i)]) {
            append_coincide(buf, line, pts, i, j);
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
    const recio::Format line = coincide_line(pts);
    std::string buf;
    long k = 0;
    for (long j = 1; j <= m; ++j) {
        const long f = g.first[static_cast<size_t>(j)];
        if (f != j) {
            append_coincide(buf, line, pts, newpos[static_cast<size_t>(f)], j);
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
