#include "knopik/selection.hpp"

#include <cmath>
#include <set>
#include <string>

#include "knopik/spatial_index.hpp"
#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace knopik {

namespace {

[[noreturn]] void fail(const char* message) { throw recio::Fatal(message); }

void write_record(std::ostream& out, std::span<const recio::Item> items) {
    std::string s;
    recio::write_free(s, items);
    out << s;
}

// The state of the thinning, by point (0-based). Active points keep data order, so the
// position order of the pairwise rule is point order here.
struct Thinning {
    long n = 0;
    int dim = 0, nhs = 0, ns = 1;
    std::vector<double> coords;   // point p at [p*dim, (p+1)*dim): spline coordinates as d orders them
    std::vector<double> w;        // squared distance to the nearest neighbour
    std::vector<int> nb;          // nearest neighbour
    std::vector<double> dm;       // deviation from the centre (two definitions)
    std::vector<char> active;
    // Points that have p as nearest neighbour: a doubly linked list per point.
    std::vector<int> head, next, prev, nbr;
    std::vector<double> wn;       // smallest w among them, passing over p's own neighbour
    std::vector<int> removed;     // in order of removal
    std::vector<double> removed_w;
    std::vector<int> removed_nb;
    long nactive = 0;

    void link(int i, int m) {
        nb[static_cast<size_t>(i)] = m;
        prev[static_cast<size_t>(i)] = -1;
        next[static_cast<size_t>(i)] = head[static_cast<size_t>(m)];
        if (head[static_cast<size_t>(m)] >= 0) prev[static_cast<size_t>(head[static_cast<size_t>(m)])] = i;
        head[static_cast<size_t>(m)] = i;
        ++nbr[static_cast<size_t>(m)];
    }
    void unlink(int i) {
        const int m = nb[static_cast<size_t>(i)];
        const int a = prev[static_cast<size_t>(i)], b = next[static_cast<size_t>(i)];
        if (a >= 0) next[static_cast<size_t>(a)] = b;
        else head[static_cast<size_t>(m)] = b;
        if (b >= 0) prev[static_cast<size_t>(b)] = a;
        --nbr[static_cast<size_t>(m)];
    }
    void update_wn(int m) {
        double v = kFar;
        for (int i = head[static_cast<size_t>(m)]; i >= 0; i = next[static_cast<size_t>(i)])
            if (nb[static_cast<size_t>(m)] != i) v = std::min(v, w[static_cast<size_t>(i)]);
        wn[static_cast<size_t>(m)] = v;
    }
};

// True when point a is removed before point b: the five keys in turn, then the later point.
bool before(const Thinning& t, std::span<const double> var, int a, int b) {
    const size_t i = static_cast<size_t>(a), j = static_cast<size_t>(b);
    if (t.w[i] != t.w[j]) return t.w[i] < t.w[j];
    if (var[i] != var[j]) return var[i] > var[j];
    if (t.nbr[i] != t.nbr[j]) return t.nbr[i] > t.nbr[j];
    if (t.wn[i] != t.wn[j]) return t.wn[i] < t.wn[j];
    if (t.dm[i] != t.dm[j]) return t.dm[i] < t.dm[j];
    return a > b;
}

// An indexed binary heap of the active points, the next to remove on top.
class RemovalHeap {
public:
    RemovalHeap(const Thinning& t, std::span<const double> var) : t_(t), var_(var), pos_(static_cast<size_t>(t.n), -1) {
        heap_.reserve(static_cast<size_t>(t.nactive));
    }
    void build() {
        heap_.clear();
        for (int p = 0; p < t_.n; ++p)
            if (t_.active[static_cast<size_t>(p)]) {
                pos_[static_cast<size_t>(p)] = static_cast<int>(heap_.size());
                heap_.push_back(p);
            }
        for (long k = static_cast<long>(heap_.size()) / 2 - 1; k >= 0; --k) down(static_cast<size_t>(k));
    }
    int top() const { return heap_.front(); }
    // Takes p out when it is in; puts it back (when out) on its current keys.
    void take_out(int p) {
        if (pos_[static_cast<size_t>(p)] >= 0) erase(p);
    }
    void put_back(int p) {
        if (pos_[static_cast<size_t>(p)] >= 0) return;
        heap_.push_back(p);
        pos_[static_cast<size_t>(p)] = static_cast<int>(heap_.size() - 1);
        up(heap_.size() - 1);
    }
    void erase(int p) {
        const size_t k = static_cast<size_t>(pos_[static_cast<size_t>(p)]);
        pos_[static_cast<size_t>(p)] = -1;
        const int last = heap_.back();
        heap_.pop_back();
        if (k == heap_.size()) return;
        put(k, last);
        update_at(k);
    }

private:
    bool better(int a, int b) const { return before(t_, var_, a, b); }
    void put(size_t k, int p) {
        heap_[k] = p;
        pos_[static_cast<size_t>(p)] = static_cast<int>(k);
    }
    void update_at(size_t k) {
        if (k > 0 && better(heap_[k], heap_[(k - 1) / 2])) up(k);
        else down(k);
    }
    void up(size_t k) {
        const int p = heap_[k];
        while (k > 0 && better(p, heap_[(k - 1) / 2])) {
            put(k, heap_[(k - 1) / 2]);
            k = (k - 1) / 2;
        }
        put(k, p);
    }
    void down(size_t k) {
        const int p = heap_[k];
        const size_t n = heap_.size();
        for (;;) {
            size_t c = 2 * k + 1;
            if (c >= n) break;
            if (c + 1 < n && better(heap_[c + 1], heap_[c])) ++c;
            if (!better(heap_[c], p)) break;
            put(k, heap_[c]);
            k = c;
        }
        put(k, p);
    }
    const Thinning& t_;
    std::span<const double> var_;
    std::vector<int> heap_;
    std::vector<int> pos_;
};

// Removes point r: records it, takes it out of the tree and of its neighbour's list,
// and gives every point that had r as nearest neighbour a fresh search. `touched`
// receives r's neighbour, those points and their new neighbours: the points whose keys
// change. Each is taken out of the heap, when there is one, before its keys change, so
// that the heap stays ordered on the keys it holds; the caller puts them back.
void remove_point(Thinning& t, KdTree& tree, int r, std::vector<int>& touched, std::vector<int>& orphans,
                  RemovalHeap* heap) {
    const size_t ri = static_cast<size_t>(r);
    touched.clear();
    auto take = [&](int p) {
        if (heap) heap->take_out(p);
        touched.push_back(p);
    };
    take(t.nb[ri]);
    orphans.clear();
    for (int k = t.head[ri]; k >= 0; k = t.next[static_cast<size_t>(k)]) {
        orphans.push_back(k);
        take(k);
    }
    t.removed.push_back(r);
    t.removed_w.push_back(t.w[ri]);
    t.removed_nb.push_back(t.nb[ri]);
    t.active[ri] = 0;
    --t.nactive;
    tree.remove(r);
    t.unlink(r);
    t.head[ri] = -1;
    t.nbr[ri] = 0;
    // Keep the tree close to the active points: rebuilt on them when they have halved.
    if (tree.active() < tree.built() / 2 && tree.built() > 64) {
        std::vector<int> ids;
        ids.reserve(static_cast<size_t>(t.nactive));
        for (int p = 0; p < t.n; ++p)
            if (t.active[static_cast<size_t>(p)]) ids.push_back(p);
        tree.build(ids);
    }
    for (int k : orphans) {
        double dist = 0.0;
        const int m = tree.nearest(k, kFar, dist);
        // The coordinates were checked to lie within the search's reach, so some active
        // point qualifies unless k is the last one; that one keeps no neighbour.
        if (m < 0) {
            t.nb[static_cast<size_t>(k)] = -1;
            continue;
        }
        take(m);
        t.w[static_cast<size_t>(k)] = dist;
        t.link(k, m);
    }
}

// The spline coordinates of point p in the order the distance sums them: head spline
// variables, then surface by surface its surface spline variables.
void gather(const SelectPoints& pts, long p, double* c) {
    for (int k = 1; k <= pts.nhs; ++k) *c++ = pts.x(p, k);
    for (int sf = 1; sf <= pts.ns && pts.nss > 0; ++sf)
        for (int k = 1; k <= pts.nss; ++k) *c++ = pts.xs(p, k + static_cast<long>(sf - 1) * pts.nsurfv);
}

}  // namespace

double d(long p, long q, const SelectPoints& pts) {
    const int dim = pts.nhs + pts.nss * pts.ns;
    std::vector<double> a(static_cast<size_t>(dim)), b(static_cast<size_t>(dim));
    gather(pts, p, a.data());
    gather(pts, q, b.data());
    return pair_distance(a.data(), b.data(), pts.nhs, dim, pts.ns);
}

Selection select(std::ostream& out, const SelectPoints& pts, int knots) {
    const long n = pts.n;
    if (pts.x.ld < n || (pts.nsurfv > 0 && pts.xs.ld < n)) fail("SELECT - FIRST DIMENSION OF X EXCEEDED");
    if (n < 2) fail("SELECT - N1 LESS THAN 2");
    if (knots > n) fail("SELECT - N2 EXCEEDS N1");
    if (knots < 1) fail("SELECT - N2 LESS THAN 1");

    Thinning t;
    t.n = n;
    t.nhs = pts.nhs;
    t.ns = pts.ns;
    t.dim = pts.nhs + pts.nss * pts.ns;
    const int dim = t.dim;
    const size_t un = static_cast<size_t>(n);

    // Coordinates in the order d sums them; the box around them bounds every distance.
    t.coords.resize(un * static_cast<size_t>(dim));
    std::vector<double> lo(static_cast<size_t>(dim)), hi(static_cast<size_t>(dim));
    for (long p = 1; p <= n; ++p) gather(pts, p, &t.coords[static_cast<size_t>(p - 1) * static_cast<size_t>(dim)]);
    for (int j = 0; j < dim; ++j) {
        lo[static_cast<size_t>(j)] = hi[static_cast<size_t>(j)] = t.coords[static_cast<size_t>(j)];
        for (long p = 0; p < n; ++p) {
            const double v = t.coords[static_cast<size_t>(p) * static_cast<size_t>(dim) + static_cast<size_t>(j)];
            if (!std::isfinite(v)) fail("SELECT - COORDINATES NOT FINITE OR TOO FAR APART");
            lo[static_cast<size_t>(j)] = std::min(lo[static_cast<size_t>(j)], v);
            hi[static_cast<size_t>(j)] = std::max(hi[static_cast<size_t>(j)], v);
        }
    }
    {
        const double reach = pair_distance(lo.data(), hi.data(), pts.nhs, dim, pts.ns);
        if (!(reach <= kFar)) fail("SELECT - COORDINATES NOT FINITE OR TOO FAR APART");
    }

    // Head means over all points (every head column) and surface spline variable means.
    std::vector<double> hmean(static_cast<size_t>(pts.nhead), 0.0);
    for (int k = 1; k <= pts.nhead; ++k) {
        double s = 0.0;
        for (long p = 1; p <= n; ++p) s += pts.x(p, k);
        hmean[static_cast<size_t>(k - 1)] = s / static_cast<double>(n);
    }
    std::vector<double> smean(static_cast<size_t>(pts.nss) * static_cast<size_t>(pts.ns), 0.0);
    for (int sf = 1; sf <= pts.ns && pts.nss > 0; ++sf)
        for (int k = 1; k <= pts.nss; ++k) {
            const long c = k + static_cast<long>(sf - 1) * pts.nsurfv;
            double s = 0.0;
            for (long p = 1; p <= n; ++p) s += pts.xs(p, c);
            smean[static_cast<size_t>(k - 1) + static_cast<size_t>(sf - 1) * static_cast<size_t>(pts.nss)] =
                s / static_cast<double>(n);
        }

    t.w.assign(un, kFar);
    t.nb.assign(un, -1);
    t.dm.assign(un, 0.0);
    t.active.assign(un, 1);
    t.head.assign(un, -1);
    t.next.assign(un, -1);
    t.prev.assign(un, -1);
    t.nbr.assign(un, 0);
    t.wn.assign(un, kFar);
    t.removed.reserve(un);
    t.removed_w.reserve(un);
    t.removed_nb.reserve(un);
    t.nactive = n;

    // Nearest neighbours of all points.
    KdTree tree(t.coords.data(), n, dim, pts.nhs, pts.ns);
    {
        std::vector<int> ids(un);
        for (long p = 0; p < n; ++p) ids[static_cast<size_t>(p)] = static_cast<int>(p);
        tree.build(ids);
    }
    double wmin = kFar;
    for (int p = 0; p < n; ++p) {
        double dist = 0.0;
        const int m = tree.nearest(p, kFar, dist);
        t.w[static_cast<size_t>(p)] = dist;
        t.link(p, m);
        wmin = std::min(wmin, dist);
    }

    std::vector<int> touched, orphans;
    touched.reserve(64);
    orphans.reserve(64);
    if (wmin <= 0.0) {
        // Coincident points: the deviation of the head covariates from their means decides
        // which of a pair goes; the first point (in data order) at distance 0 is taken up
        // each time, so a group loses one point per pass.
        for (long p = 1; p <= n; ++p) {
            double s = 0.0;
            for (int k = pts.nhs + 1; k <= pts.nhead; ++k) {
                const double v = pts.x(p, k) - hmean[static_cast<size_t>(k - 1)];
                s += v * v;
            }
            t.dm[static_cast<size_t>(p - 1)] = s;
        }
        std::set<int> zero;
        for (int p = 0; p < n; ++p)
            if (t.w[static_cast<size_t>(p)] <= 0.0) zero.insert(zero.end(), p);
        // When all points coincide, the last one left has no neighbour and stays.
        while (!zero.empty() && t.nactive >= 2) {
            const int i = *zero.begin();
            const int j = t.nb[static_cast<size_t>(i)];
            const int r = t.dm[static_cast<size_t>(i)] > t.dm[static_cast<size_t>(j)] ? i : j;
            zero.erase(r);
            remove_point(t, tree, r, touched, orphans, nullptr);
            for (int p : touched) {
                if (t.w[static_cast<size_t>(p)] <= 0.0) zero.insert(p);
                else zero.erase(p);
            }
        }
        if (knots > t.nactive) knots = static_cast<int>(t.nactive);
        const recio::Item items[] = {recio::Item(std::string_view("num2")),
                                     recio::Item(static_cast<std::int32_t>(t.nactive))};
        write_record(out, items);
    }

    // Deviation of every active point from the centroid of all points, measured like d.
    for (long p = 1; p <= n; ++p) {
        if (!t.active[static_cast<size_t>(p - 1)]) continue;
        double h = 0.0;
        for (int k = 1; k <= pts.nhs; ++k) {
            const double v = pts.x(p, k) - hmean[static_cast<size_t>(k - 1)];
            h += v * v;
        }
        if (pts.nss > 0) {
            double s = 0.0;
            for (int k = 1; k <= pts.nss; ++k)
                for (int sf = 1; sf <= pts.ns; ++sf) {
                    const double v = pts.xs(p, k + static_cast<long>(sf - 1) * pts.nsurfv) -
                                     smean[static_cast<size_t>(k - 1) + static_cast<size_t>(sf - 1) *
                                                                            static_cast<size_t>(pts.nss)];
                    s += v * v;
                }
            h += s / pts.ns;
        }
        t.dm[static_cast<size_t>(p - 1)] = h;
    }

    {
        const recio::Item items[] = {recio::Item(std::string_view("rmpair n1 n n2")),
                                     recio::Item(static_cast<std::int32_t>(n)),
                                     recio::Item(static_cast<std::int32_t>(t.nactive)),
                                     recio::Item(static_cast<std::int32_t>(knots))};
        write_record(out, items);
    }

    // Thinning: the point on top of the heap goes; only the points it touched change keys.
    const long removals = t.nactive - knots;
    if (removals > 0) {
        for (int p = 0; p < n; ++p)
            if (t.active[static_cast<size_t>(p)]) t.update_wn(p);
        RemovalHeap heap(t, pts.var);
        heap.build();
        for (long step = 0; step < removals; ++step) {
            const int r = heap.top();
            heap.erase(r);
            remove_point(t, tree, r, touched, orphans, &heap);
            for (int p : touched)
                if (t.active[static_cast<size_t>(p)]) t.update_wn(p);
            for (int p : touched)
                if (t.active[static_cast<size_t>(p)]) heap.put_back(p);
        }
    }

    // Positions: the knots in data order, then the removed points, the last removed first.
    Selection sel;
    sel.knots = knots;
    sel.ip.assign(un, 0);
    sel.w.assign(un, 0.0);
    sel.iw.assign(un, 0);
    size_t q = 0;
    for (int p = 0; p < n; ++p)
        if (t.active[static_cast<size_t>(p)]) sel.ip[q++] = p + 1;
    for (size_t k = t.removed.size(); k-- > 0; ++q) {
        sel.ip[q] = t.removed[k] + 1;
        sel.w[q] = t.removed_w[k];
        sel.iw[q] = t.removed_nb[k] + 1;
    }
    return sel;
}

}  // namespace knopik
