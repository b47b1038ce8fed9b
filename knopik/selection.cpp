#include "knopik/selection.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "knopik/spatial_index.hpp"
#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace knopik {

namespace {

void write_record(std::ostream& out, std::span<const recio::Item> items) {
    std::string s;
    recio::write_free(s, items);
    out << s;
}

// The state of the thinning. Points are renumbered in the leaf order of a k-d tree, so that
// near points lie near in memory; `orig` keeps each one's point number (0-based), which
// alone decides ties of position, since active points keep data order.
struct Key {          // what the choice of the next point to remove reads
    double w;         // squared distance to the nearest neighbour
    double var;       // mean relative variance
    double wn;        // smallest w of a point that has this one as nearest neighbour,
                      // passing over its own nearest neighbour; 1.0E30 when none
    double dm;        // deviation from the centre (two definitions)
    int nbr;          // points that have this one as nearest neighbour
    int orig;         // point number
};
struct Links {        // nearest neighbour, and the list of points that have this one as theirs
    int nb, head, next, prev;
};

struct Thinning {
    long n = 0;
    long dim = 0;
    std::vector<double> coords;   // point p at [p*dim, (p+1)*dim): spline coordinates as d orders them
    std::vector<Key> key;
    std::vector<Links> link_;
    std::vector<int> orig;        // point number of each point, for the k-d tree's ties
    std::vector<char> active;
    std::vector<int> removed;     // in order of removal
    std::vector<double> removed_w;
    std::vector<int> removed_nb;
    long nactive = 0;

    int& nb(int i) { return link_[static_cast<size_t>(i)].nb; }
    double& w(int i) { return key[static_cast<size_t>(i)].w; }
    void link(int i, int m) {
        Links& li = link_[static_cast<size_t>(i)];
        Links& lm = link_[static_cast<size_t>(m)];
        li.nb = m;
        li.prev = -1;
        li.next = lm.head;
        if (lm.head >= 0) link_[static_cast<size_t>(lm.head)].prev = i;
        lm.head = i;
        ++key[static_cast<size_t>(m)].nbr;
    }
    void unlink(int i) {
        const Links& li = link_[static_cast<size_t>(i)];
        if (li.prev >= 0) link_[static_cast<size_t>(li.prev)].next = li.next;
        else link_[static_cast<size_t>(li.nb)].head = li.next;
        if (li.next >= 0) link_[static_cast<size_t>(li.next)].prev = li.prev;
        --key[static_cast<size_t>(li.nb)].nbr;
    }
    void update_wn(int m) {
        double v = kFar;
        const int own = link_[static_cast<size_t>(m)].nb;
        for (int i = link_[static_cast<size_t>(m)].head; i >= 0; i = link_[static_cast<size_t>(i)].next)
            if (own != i) v = std::min(v, key[static_cast<size_t>(i)].w);
        key[static_cast<size_t>(m)].wn = v;
    }
};

// True when the point with keys a is removed before the one with keys b: the five keys in
// turn, then the later point.
bool before(const Key& a, const Key& b) {
    if (a.w != b.w) return a.w < b.w;
    if (a.var != b.var) return a.var > b.var;
    if (a.nbr != b.nbr) return a.nbr > b.nbr;
    if (a.wn != b.wn) return a.wn < b.wn;
    if (a.dm != b.dm) return a.dm < b.dm;
    return a.orig > b.orig;
}

// An indexed four-ary heap of the active points, the next to remove on top. Each entry holds
// a copy of its point's keys, so that a comparison reads the heap alone; a point is taken
// out before its keys change and put back after.
class RemovalHeap {
public:
    explicit RemovalHeap(const Thinning& t) : t_(t), pos_(static_cast<size_t>(t.n), -1) {
        heap_.reserve(static_cast<size_t>(t.nactive));
    }
    void build() {
        heap_.clear();
        for (int p = 0; p < t_.n; ++p)
            if (t_.active[static_cast<size_t>(p)]) {
                pos_[static_cast<size_t>(p)] = static_cast<int>(heap_.size());
                heap_.push_back(Entry{t_.key[static_cast<size_t>(p)], p});
            }
        for (long k = (static_cast<long>(heap_.size()) - 2) / kArity; k >= 0; --k) down(static_cast<size_t>(k));
    }
    int top() const { return heap_.front().id; }
    void take_out(int p) {
        if (pos_[static_cast<size_t>(p)] >= 0) erase(p);
    }
    void put_back(int p) {
        if (pos_[static_cast<size_t>(p)] >= 0) return;
        heap_.push_back(Entry{t_.key[static_cast<size_t>(p)], p});
        pos_[static_cast<size_t>(p)] = static_cast<int>(heap_.size() - 1);
        up(heap_.size() - 1);
    }
    void erase(int p) {
        const size_t k = static_cast<size_t>(pos_[static_cast<size_t>(p)]);
        pos_[static_cast<size_t>(p)] = -1;
        const Entry last = heap_.back();
        heap_.pop_back();
        if (k == heap_.size()) return;
        put(k, last);
        if (k > 0 && before(heap_[k].key, heap_[(k - 1) / kArity].key)) up(k);
        else down(k);
    }

private:
    // Four children a node: half the depth of a binary heap, and the children of a node
    // lie side by side, so a removal touches fewer cache lines.
    static constexpr size_t kArity = 4;
    struct Entry {
        Key key;
        int id;
    };
    void put(size_t k, const Entry& e) {
        heap_[k] = e;
        pos_[static_cast<size_t>(e.id)] = static_cast<int>(k);
    }
    void up(size_t k) {
        const Entry e = heap_[k];
        while (k > 0 && before(e.key, heap_[(k - 1) / kArity].key)) {
            put(k, heap_[(k - 1) / kArity]);
            k = (k - 1) / kArity;
        }
        put(k, e);
    }
    void down(size_t k) {
        const Entry e = heap_[k];
        const size_t n = heap_.size();
        for (;;) {
            const size_t first = kArity * k + 1;
            if (first >= n) break;
            size_t c = first;
            for (size_t j = first + 1; j < std::min(first + kArity, n); ++j)
                if (before(heap_[j].key, heap_[c].key)) c = j;
            if (!before(heap_[c].key, e.key)) break;
            put(k, heap_[c]);
            k = c;
        }
        put(k, e);
    }
    const Thinning& t_;
    std::vector<Entry> heap_;
    std::vector<int> pos_;
};

// Removes point r: records it, takes it out of the tree and of its neighbour's list,
// and gives every point that had r as nearest neighbour a fresh search. `touched`
// receives r's neighbour, those points and their new neighbours: the points whose keys
// change. Each is taken out of the heap, when there is one, before its keys change, so
// that the heap stays ordered on the keys it holds; the caller puts them back.
void remove_point(Thinning& t, KdTree& tree, int r, std::vector<int>& touched, std::vector<int>& orphans,
                  RemovalHeap* heap) {
    touched.clear();
    auto take = [&](int p) {
        if (heap) heap->take_out(p);
        touched.push_back(p);
    };
    take(t.nb(r));
    orphans.clear();
    for (int k = t.link_[static_cast<size_t>(r)].head; k >= 0; k = t.link_[static_cast<size_t>(k)].next) {
        orphans.push_back(k);
        take(k);
    }
    t.removed.push_back(r);
    t.removed_w.push_back(t.w(r));
    t.removed_nb.push_back(t.nb(r));
    t.active[static_cast<size_t>(r)] = 0;
    --t.nactive;
    tree.remove(r);
    t.unlink(r);
    t.link_[static_cast<size_t>(r)].head = -1;
    t.key[static_cast<size_t>(r)].nbr = 0;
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
            t.nb(k) = -1;
            continue;
        }
        take(m);
        t.w(k) = dist;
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

// The number of spline coordinates of a point, formed in a type the product of the
// surface spline variables and the surfaces cannot overflow.
long coordinate_count(const SelectPoints& pts) {
    return pts.nhs + static_cast<long>(pts.nss) * static_cast<long>(pts.ns);
}

// The spline coordinates of all points in data order, in the order d sums them. Ends the
// run when a coordinate is not finite, or when the box around them allows a distance
// beyond the 1.0E30 where every search starts.
//   [in]  pts     the points; pts.n >= 1.
//   [in]  dim     coordinate_count(pts); dim >= 1.
//   returns       point p (0-based) at [p*dim, (p+1)*dim), dimension (pts.n * dim).
std::vector<double> spline_coordinates(const SelectPoints& pts, long dim) {
    const size_t un = static_cast<size_t>(pts.n), ud = static_cast<size_t>(dim);
    std::vector<double> coords(un * ud);
    for (long p = 1; p <= pts.n; ++p) gather(pts, p, &coords[static_cast<size_t>(p - 1) * ud]);
    std::vector<double> lo(coords.begin(), coords.begin() + dim), hi = lo;
    for (size_t i = 0; i < coords.size(); ++i) {
        const double v = coords[i];
        if (!std::isfinite(v)) throw recio::Fatal("SELECT - COORDINATES NOT FINITE OR TOO FAR APART");
        lo[i % ud] = std::min(lo[i % ud], v);
        hi[i % ud] = std::max(hi[i % ud], v);
    }
    const double reach = pair_distance(lo.data(), hi.data(), pts.nhs, dim, pts.ns);
    if (!(reach <= kFar)) throw recio::Fatal("SELECT - COORDINATES NOT FINITE OR TOO FAR APART");
    return coords;
}

// The means over all points of every head variable, and of every surface spline variable
// of every surface.
//   [in]  pts    the points; pts.n >= 1.
//   [out] hmean  dimension (pts.nhead): the mean of head column k at hmean[k-1].
//   [out] smean  dimension (pts.nss * pts.ns): the mean of surface spline variable k of
//                surface sf at smean[(k-1) + (sf-1)*pts.nss].
void variable_means(const SelectPoints& pts, std::vector<double>& hmean, std::vector<double>& smean) {
    const long n = pts.n;
    hmean.assign(static_cast<size_t>(pts.nhead), 0.0);
    for (int k = 1; k <= pts.nhead; ++k) {
        double s = 0.0;
        for (long p = 1; p <= n; ++p) s += pts.x(p, k);
        hmean[static_cast<size_t>(k - 1)] = s / static_cast<double>(n);
    }
    smean.assign(static_cast<size_t>(pts.nss) * static_cast<size_t>(pts.ns), 0.0);
    for (int sf = 1; sf <= pts.ns && pts.nss > 0; ++sf)
        for (int k = 1; k <= pts.nss; ++k) {
            const long c = k + static_cast<long>(sf - 1) * pts.nsurfv;
            double s = 0.0;
            for (long p = 1; p <= n; ++p) s += pts.xs(p, c);
            smean[static_cast<size_t>(k - 1) + static_cast<size_t>(sf - 1) * static_cast<size_t>(pts.nss)] =
                s / static_cast<double>(n);
        }
}

// Sets up the thinning of all n points, renumbered in the leaf order of a k-d tree on
// them: coordinates, first keys, no links yet, all active.
//   [in,out] t       on entry t.n and t.dim set; on exit ready for first_neighbours.
//   [in]     coords  data-order coordinates, dimension (t.n * t.dim), as
//                    spline_coordinates returns them.
//   [in]     pts     the points: pts.var, and pts.nhs and pts.ns for the tree.
void renumber(Thinning& t, const std::vector<double>& coords, const SelectPoints& pts) {
    const size_t un = static_cast<size_t>(t.n), ud = static_cast<size_t>(t.dim);
    t.orig.resize(un);
    {
        std::vector<int> ids(un);
        for (long p = 0; p < t.n; ++p) ids[static_cast<size_t>(p)] = static_cast<int>(p);
        KdTree sorter(coords.data(), ids.data(), t.n, t.dim, pts.nhs, pts.ns);
        sorter.build(ids);
        const std::span<const int> order = sorter.order();
        std::copy(order.begin(), order.end(), t.orig.begin());
    }
    t.coords.resize(un * ud);
    t.key.resize(un);
    t.link_.assign(un, Links{-1, -1, -1, -1});
    for (size_t i = 0; i < un; ++i) {
        const size_t o = static_cast<size_t>(t.orig[i]);
        std::copy_n(&coords[o * ud], t.dim, &t.coords[i * ud]);
        t.key[i] = Key{kFar, pts.var[o], kFar, 0.0, 0, t.orig[i]};
    }
    t.active.assign(un, 1);
    t.removed.reserve(un);
    t.removed_w.reserve(un);
    t.removed_nb.reserve(un);
    t.nactive = t.n;
}

// Builds the tree on all points and links each to its nearest neighbour; returns the
// smallest of their distances.
double first_neighbours(Thinning& t, KdTree& tree) {
    {
        std::vector<int> ids(static_cast<size_t>(t.n));
        for (long p = 0; p < t.n; ++p) ids[static_cast<size_t>(p)] = static_cast<int>(p);
        tree.build(ids);
    }
    double wmin = kFar;
    for (int p = 0; p < t.n; ++p) {
        double dist = 0.0;
        const int m = tree.nearest(p, kFar, dist);
        t.w(p) = dist;
        t.link(p, m);
        wmin = std::min(wmin, dist);
    }
    return wmin;
}

// Removes coincident points until no two active points lie at distance 0 (or one point is
// left). The deviation of the head covariates from their means decides which of a pair
// goes; the first point (in data order) at distance 0 is taken up each time, so a group
// loses one point per pass.
//   [in,out] t        the thinning after first_neighbours; on exit its keys' dm hold the
//                     covariate deviations.
//   [in]     pts      the points.
//   [in]     hmean    head variable means, dimension (pts.nhead), as variable_means.
//   [out]    touched, orphans  work lists for remove_point.
void remove_coincident(Thinning& t, KdTree& tree, const SelectPoints& pts, const std::vector<double>& hmean,
                       std::vector<int>& touched, std::vector<int>& orphans) {
    const size_t un = static_cast<size_t>(t.n);
    std::vector<int> inv(un);
    for (size_t i = 0; i < un; ++i) {
        const int o = t.orig[i];
        inv[static_cast<size_t>(o)] = static_cast<int>(i);
        double s = 0.0;
        for (int k = pts.nhs + 1; k <= pts.nhead; ++k) {
            const double v = pts.x(o + 1, k) - hmean[static_cast<size_t>(k - 1)];
            s += v * v;
        }
        t.key[i].dm = s;
    }
    std::set<int> zero;  // point numbers of the active points at distance 0
    for (size_t i = 0; i < un; ++i)
        if (t.key[i].w <= 0.0) zero.insert(t.orig[i]);
    // When all points coincide, the last one left has no neighbour and stays.
    while (!zero.empty() && t.nactive >= 2) {
        const int i = inv[static_cast<size_t>(*zero.begin())];
        const int j = t.nb(i);
        const int r = t.key[static_cast<size_t>(i)].dm > t.key[static_cast<size_t>(j)].dm ? i : j;
        zero.erase(t.orig[static_cast<size_t>(r)]);
        remove_point(t, tree, r, touched, orphans, nullptr);
        for (int p : touched) {
            if (t.w(p) <= 0.0) zero.insert(t.orig[static_cast<size_t>(p)]);
            else zero.erase(t.orig[static_cast<size_t>(p)]);
        }
    }
}

// Sets the key dm of every active point to its deviation from the centroid of all
// points, measured like d.
//   [in,out] t      the thinning.
//   [in]     pts    the points.
//   [in]     hmean  head variable means, dimension (pts.nhead), as variable_means.
//   [in]     smean  surface spline variable means, dimension (pts.nss * pts.ns), as
//                   variable_means.
void centroid_deviations(Thinning& t, const SelectPoints& pts, const std::vector<double>& hmean,
                         const std::vector<double>& smean) {
    auto sm = [&](int k, int sf) {
        return smean[static_cast<size_t>(k - 1) + static_cast<size_t>(sf - 1) * static_cast<size_t>(pts.nss)];
    };
    for (size_t i = 0; i < static_cast<size_t>(t.n); ++i) {
        if (!t.active[i]) continue;
        const long p = t.orig[i] + 1;
        double h = 0.0;
        for (int k = 1; k <= pts.nhs; ++k) {
            const double v = pts.x(p, k) - hmean[static_cast<size_t>(k - 1)];
            h += v * v;
        }
        if (pts.nss > 0) {
            double s = 0.0;
            for (int k = 1; k <= pts.nss; ++k)
                for (int sf = 1; sf <= pts.ns; ++sf) {
                    const double v = pts.xs(p, k + static_cast<long>(sf - 1) * pts.nsurfv) - sm(k, sf);
                    s += v * v;
                }
            h += s / pts.ns;
        }
        t.key[i].dm = h;
    }
}

// Removes `removals` points, each time the one on top of the heap; only the points it
// touched change keys.
//   [in,out] t         the thinning with every key set; on exit `removals` points fewer
//                      are active, each removed one recorded.
//   [in,out] tree      the tree on t's active points.
//   [in]     removals  0 < removals < t.nactive.
//   [out]    touched, orphans  work lists for remove_point.
void thin(Thinning& t, KdTree& tree, long removals, std::vector<int>& touched, std::vector<int>& orphans) {
    for (int p = 0; p < t.n; ++p)
        if (t.active[static_cast<size_t>(p)]) t.update_wn(p);
    RemovalHeap heap(t);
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

// The positions: the knots in data order, then the removed points, the last removed first.
Selection positions(const Thinning& t, int knots) {
    const size_t un = static_cast<size_t>(t.n);
    Selection sel;
    sel.knots = knots;
    sel.ip.assign(un, 0);
    sel.w.assign(un, 0.0);
    sel.iw.assign(un, 0);
    std::vector<char> knot(un, 0);
    for (size_t i = 0; i < un; ++i)
        if (t.active[i]) knot[static_cast<size_t>(t.orig[i])] = 1;
    size_t q = 0;
    for (size_t o = 0; o < un; ++o)
        if (knot[o]) sel.ip[q++] = static_cast<int>(o) + 1;
    for (size_t k = t.removed.size(); k-- > 0; ++q) {
        sel.ip[q] = t.orig[static_cast<size_t>(t.removed[k])] + 1;
        sel.w[q] = t.removed_w[k];
        sel.iw[q] = t.orig[static_cast<size_t>(t.removed_nb[k])] + 1;
    }
    return sel;
}

}  // namespace

double d(long p, long q, const SelectPoints& pts) {
    const long dim = coordinate_count(pts);
    std::vector<double> a(static_cast<size_t>(dim)), b(static_cast<size_t>(dim));
    gather(pts, p, a.data());
    gather(pts, q, b.data());
    return pair_distance(a.data(), b.data(), pts.nhs, dim, pts.ns);
}

// Arguments:
//   [out] out    the free-form records "num2" and "rmpair n1 n n2".
//   [in]  pts    the points, pts.n = n rows; n >= 2; pts.x.ld >= n, and pts.xs.ld >= n
//                when pts.nsurfv > 0; pts.var dimension (n).
//   [in]  knots  the knots wanted; 1 <= knots <= n.
Selection select(std::ostream& out, const SelectPoints& pts, int knots) {
    const long n = pts.n;
    if (pts.x.ld < n || (pts.nsurfv > 0 && pts.xs.ld < n)) throw recio::Fatal("SELECT - FIRST DIMENSION OF X EXCEEDED");
    if (n < 2) throw recio::Fatal("SELECT - N1 LESS THAN 2");
    if (knots > n) throw recio::Fatal("SELECT - N2 EXCEEDS N1");
    if (knots < 1) throw recio::Fatal("SELECT - N2 LESS THAN 1");

    Thinning t;
    t.n = n;
    t.dim = coordinate_count(pts);
    std::vector<double> hmean, smean;
    {
        const std::vector<double> coords = spline_coordinates(pts, t.dim);
        variable_means(pts, hmean, smean);
        renumber(t, coords, pts);
    }
    KdTree tree(t.coords.data(), t.orig.data(), n, t.dim, pts.nhs, pts.ns);
    const double wmin = first_neighbours(t, tree);

    std::vector<int> touched, orphans;
    touched.reserve(64);
    orphans.reserve(64);
    if (wmin <= 0.0) {
        remove_coincident(t, tree, pts, hmean, touched, orphans);
        if (knots > t.nactive) knots = static_cast<int>(t.nactive);
        const recio::Item items[] = {recio::Item(std::string_view("num2")),
                                     recio::Item(static_cast<std::int32_t>(t.nactive))};
        write_record(out, items);
    }
    centroid_deviations(t, pts, hmean, smean);
    {
        const recio::Item items[] = {recio::Item(std::string_view("rmpair n1 n n2")),
                                     recio::Item(static_cast<std::int32_t>(n)),
                                     recio::Item(static_cast<std::int32_t>(t.nactive)),
                                     recio::Item(static_cast<std::int32_t>(knots))};
        write_record(out, items);
    }
    const long removals = t.nactive - knots;
    if (removals > 0) thin(t, tree, removals, touched, orphans);
    return positions(t, knots);
}

}  // namespace knopik
