/*
 * Builds a k-d tree over chosen point ids, keeps per-node active counts as points are removed, and
 * answers nearest-neighbour queries by a depth-first search that prunes on box distance and tie
 * rank. The build splits each range at its median along the widest side of a guide box, then makes
 * the tight boxes bottom-up. Removal only lowers counts on the path from a point's leaf to the
 * root, so boxes and tie maxima stay valid upper bounds until the next build. Build must come
 * before any remove or nearest.
 */
#include "knopik/spatial_index.hpp"

#include <algorithm>

namespace knopik {

namespace {
// Ranges of at most this many points become leaves without further splitting.
constexpr int kLeafSize = 8;
}

KdTree::KdTree(const double* coords, const int* tie, long n, long dim, int nhs, int ns)
    : coords_(coords), tie_(tie), dim_(dim), nhs_(nhs), ns_(ns),
      leaf_(static_cast<size_t>(n), -1), alive_(static_cast<size_t>(n), 0) {
    // A tree on n points with leaves of at least half the leaf size has fewer than
    // 4n/kLeafSize + 1 nodes; reserving once spares the rebuilds any reallocation.
    const size_t nodes = static_cast<size_t>(4 * n / kLeafSize + 2);
    nodes_.reserve(nodes);
    lo_.reserve(nodes * static_cast<size_t>(dim));
    hi_.reserve(nodes * static_cast<size_t>(dim));
    perm_.reserve(static_cast<size_t>(n));
}

void KdTree::build(std::span<const int> ids) {
    // Clears the marks of the previous build's points before perm_ is replaced, so a point left
    // out of ids reads as absent and is never searched or removed.
    for (int id : perm_) {
        leaf_[static_cast<size_t>(id)] = -1;
        alive_[static_cast<size_t>(id)] = 0;
    }
    perm_.assign(ids.begin(), ids.end());
    nodes_.clear();
    lo_.clear();
    hi_.clear();
    built_ = static_cast<long>(ids.size());
    if (ids.empty()) return;
    // The box of all points guides the first split; each child's guide is its parent's
    // cut at the split value. The boxes kept for the searches are the tight ones, made
    // bottom-up.
    std::vector<double> lo(at(perm_[0]), at(perm_[0]) + dim_), hi = lo;
    // Starts from the first point's coordinates and widens to the box of all ids.
    for (int id : perm_)
        for (long j = 0; j < dim_; ++j) {
            lo[static_cast<size_t>(j)] = std::min(lo[static_cast<size_t>(j)], at(id)[j]);
            hi[static_cast<size_t>(j)] = std::max(hi[static_cast<size_t>(j)], at(id)[j]);
        }
    make(0, static_cast<int>(ids.size()), -1, lo, hi);
}

int KdTree::make(int begin, int end, int parent, std::vector<double>& glo, std::vector<double>& ghi) {
    const int k = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{begin, end, -1, -1, parent, -1, end - begin});
    lo_.resize(lo_.size() + static_cast<size_t>(dim_));
    hi_.resize(hi_.size() + static_cast<size_t>(dim_));
    const size_t b0 = static_cast<size_t>(k) * static_cast<size_t>(dim_);

    // The widest side of the guide box is split; the strict comparison keeps the lowest such
    // coordinate on equal extents.
    long split = 0;
    double extent = 0.0;
    for (long j = 0; j < dim_; ++j) {
        const double e = ghi[static_cast<size_t>(j)] - glo[static_cast<size_t>(j)];
        if (e > extent) {
            extent = e;
            split = j;
        }
    }
    int max_tie = -1;
    // A zero extent means every point in the range shares one location in the guide box, so no
    // median could separate them and the range becomes a leaf.
    if (end - begin <= kLeafSize || extent == 0.0) {
        // Seeds the tight box with the first point so the min/max loop never starts from an
        // arbitrary value.
        std::copy_n(at(perm_[static_cast<size_t>(begin)]), dim_, &lo_[b0]);
        std::copy_n(at(perm_[static_cast<size_t>(begin)]), dim_, &hi_[b0]);
        for (int i = begin; i < end; ++i) {
            const int id = perm_[static_cast<size_t>(i)];
            max_tie = std::max(max_tie, tie_[id]);
            leaf_[static_cast<size_t>(id)] = k;
            alive_[static_cast<size_t>(id)] = 1;
            const double* c = at(id);
            for (long j = 0; j < dim_; ++j) {
                lo_[b0 + static_cast<size_t>(j)] = std::min(lo_[b0 + static_cast<size_t>(j)], c[j]);
                hi_[b0 + static_cast<size_t>(j)] = std::max(hi_[b0 + static_cast<size_t>(j)], c[j]);
            }
        }
        nodes_[static_cast<size_t>(k)].max_tie = max_tie;
        return k;
    }
    // Points equal to the cut may land on either side; only the guide boxes assume otherwise, and
    // the tight boxes used in searches come from the points themselves.
    const int mid = begin + (end - begin) / 2;
    std::nth_element(perm_.begin() + begin, perm_.begin() + mid, perm_.begin() + end,
                     [&](int a, int b) { return at(a)[split] < at(b)[split]; });
    const double cut = at(perm_[static_cast<size_t>(mid)])[split];
    const size_t js = static_cast<size_t>(split);
    const double keep_hi = ghi[js], keep_lo = glo[js];
    // The shared guide vectors are narrowed for each child and restored afterwards, so the
    // recursion needs no copies.
    ghi[js] = cut;
    const int left = make(begin, mid, k, glo, ghi);
    ghi[js] = keep_hi;
    glo[js] = cut;
    const int right = make(mid, end, k, glo, ghi);
    glo[js] = keep_lo;
    // The reference is taken only after both children exist, since their push_back could move the
    // storage of nodes_.
    Node& nd = nodes_[static_cast<size_t>(k)];
    nd.left = left;
    nd.right = right;
    nd.max_tie = std::max(nodes_[static_cast<size_t>(left)].max_tie, nodes_[static_cast<size_t>(right)].max_tie);
    const size_t l0 = static_cast<size_t>(left) * static_cast<size_t>(dim_);
    const size_t r0 = static_cast<size_t>(right) * static_cast<size_t>(dim_);
    for (size_t j = 0; j < static_cast<size_t>(dim_); ++j) {
        lo_[b0 + j] = std::min(lo_[l0 + j], lo_[r0 + j]);
        hi_[b0 + j] = std::max(hi_[l0 + j], hi_[r0 + j]);
    }
    return k;
}

void KdTree::remove(int id) {
    // A second removal of the same id changes nothing, so counts are never lowered twice.
    if (!alive_[static_cast<size_t>(id)]) return;
    alive_[static_cast<size_t>(id)] = 0;
    for (int k = leaf_[static_cast<size_t>(id)]; k >= 0; k = nodes_[static_cast<size_t>(k)].parent)
        --nodes_[static_cast<size_t>(k)].count;
}

// Squared distance from q to the nearest point of the node's box, with zero gap on any coordinate
// inside the box.
double KdTree::bound(int node, const double* q) const {
    const double* lo = lo_.data() + static_cast<size_t>(node) * static_cast<size_t>(dim_);
    const double* hi = hi_.data() + static_cast<size_t>(node) * static_cast<size_t>(dim_);
    auto gap = [&](long j) {
        const double t = q[j] < lo[j] ? lo[j] - q[j] : (q[j] > hi[j] ? q[j] - hi[j] : 0.0);
        return t * t;
    };
    double h = 0.0;
    for (int j = 0; j < nhs_; ++j) h += gap(j);
    if (dim_ == nhs_) return h;
    double s = 0.0;
    for (long j = nhs_; j < dim_; ++j) s += gap(j);
    return h + s / ns_;
}

void KdTree::search(int node, double b, int q, const double* qc, Best& best) const {
    const Node& nd = nodes_[static_cast<size_t>(node)];
    // Example: with best at distance 4 and tie 7, a subtree bounded by 4 whose max_tie is 5 is
    // skipped, since none of its points can win the tie.
    if (nd.count == 0 || b > best.d || (b == best.d && nd.max_tie <= best.tie)) return;
    if (nd.left < 0) {
        for (int i = nd.begin; i < nd.end; ++i) {
            const int id = perm_[static_cast<size_t>(i)];
            if (id == q || !alive_[static_cast<size_t>(id)]) continue;
            const double dd = pair_distance(qc, at(id), nhs_, dim_, ns_);
            if (dd < best.d || (dd == best.d && tie_[id] > best.tie)) best = {dd, id, tie_[id]};
        }
        return;
    }
    // The nearer child goes first so best.d shrinks early and the farther child is pruned more
    // often.
    const double bl = bound(nd.left, qc), br = bound(nd.right, qc);
    if (bl <= br) {
        search(nd.left, bl, q, qc, best);
        search(nd.right, br, q, qc, best);
    } else {
        search(nd.right, br, q, qc, best);
        search(nd.left, bl, q, qc, best);
    }
}

int KdTree::nearest(int q, double start, double& dist) const {
    // Starting at start with tie -1 admits a candidate at exactly start, since any real rank
    // exceeds -1.
    Best best{start, -1, -1};
    if (!nodes_.empty()) search(0, bound(0, at(q)), q, at(q), best);
    dist = best.d;
    return best.id;
}

}  // namespace knopik
