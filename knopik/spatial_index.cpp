#include "knopik/spatial_index.hpp"

#include <algorithm>

namespace knopik {

namespace {
constexpr int kLeafSize = 8;
}

KdTree::KdTree(const double* coords, long n, int dim, int nhs, int ns)
    : coords_(coords), dim_(dim), nhs_(nhs), ns_(ns),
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
    for (int id : perm_) {
        leaf_[static_cast<size_t>(id)] = -1;
        alive_[static_cast<size_t>(id)] = 0;
    }
    perm_.assign(ids.begin(), ids.end());
    nodes_.clear();
    lo_.clear();
    hi_.clear();
    built_ = static_cast<long>(ids.size());
    if (!ids.empty()) make(0, static_cast<int>(ids.size()), -1);
}

int KdTree::make(int begin, int end, int parent) {
    const int k = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{begin, end, -1, -1, parent, -1, end - begin});
    const size_t b0 = static_cast<size_t>(k) * static_cast<size_t>(dim_);
    lo_.insert(lo_.end(), at(perm_[static_cast<size_t>(begin)]), at(perm_[static_cast<size_t>(begin)]) + dim_);
    hi_.insert(hi_.end(), at(perm_[static_cast<size_t>(begin)]), at(perm_[static_cast<size_t>(begin)]) + dim_);
    int max_id = -1;
    for (int i = begin; i < end; ++i) {
        const int id = perm_[static_cast<size_t>(i)];
        max_id = std::max(max_id, id);
        const double* c = at(id);
        for (int j = 0; j < dim_; ++j) {
            lo_[b0 + static_cast<size_t>(j)] = std::min(lo_[b0 + static_cast<size_t>(j)], c[j]);
            hi_[b0 + static_cast<size_t>(j)] = std::max(hi_[b0 + static_cast<size_t>(j)], c[j]);
        }
    }
    nodes_[static_cast<size_t>(k)].max_id = max_id;

    int split = 0;
    double extent = 0.0;
    for (int j = 0; j < dim_; ++j) {
        const double e = hi_[b0 + static_cast<size_t>(j)] - lo_[b0 + static_cast<size_t>(j)];
        if (e > extent) {
            extent = e;
            split = j;
        }
    }
    // A leaf when small, or when all its points coincide and no split can part them.
    if (end - begin <= kLeafSize || extent == 0.0) {
        for (int i = begin; i < end; ++i) {
            const size_t id = static_cast<size_t>(perm_[static_cast<size_t>(i)]);
            leaf_[id] = k;
            alive_[id] = 1;
        }
        return k;
    }
    const int mid = begin + (end - begin) / 2;
    std::nth_element(perm_.begin() + begin, perm_.begin() + mid, perm_.begin() + end,
                     [&](int a, int b) { return at(a)[split] < at(b)[split]; });
    const int left = make(begin, mid, k);
    const int right = make(mid, end, k);
    nodes_[static_cast<size_t>(k)].left = left;
    nodes_[static_cast<size_t>(k)].right = right;
    return k;
}

void KdTree::remove(int id) {
    if (!alive_[static_cast<size_t>(id)]) return;
    alive_[static_cast<size_t>(id)] = 0;
    for (int k = leaf_[static_cast<size_t>(id)]; k >= 0; k = nodes_[static_cast<size_t>(k)].parent)
        --nodes_[static_cast<size_t>(k)].count;
}

double KdTree::bound(int node, const double* q) const {
    const double* lo = lo_.data() + static_cast<size_t>(node) * static_cast<size_t>(dim_);
    const double* hi = hi_.data() + static_cast<size_t>(node) * static_cast<size_t>(dim_);
    auto gap = [&](int j) {
        const double t = q[j] < lo[j] ? lo[j] - q[j] : (q[j] > hi[j] ? q[j] - hi[j] : 0.0);
        return t * t;
    };
    double h = 0.0;
    for (int j = 0; j < nhs_; ++j) h += gap(j);
    if (dim_ == nhs_) return h;
    double s = 0.0;
    for (int j = nhs_; j < dim_; ++j) s += gap(j);
    return h + s / ns_;
}

void KdTree::search(int node, double b, int q, const double* qc, double& bd, int& bid) const {
    const Node& nd = nodes_[static_cast<size_t>(node)];
    if (nd.count == 0 || b > bd || (b == bd && nd.max_id <= bid)) return;
    if (nd.left < 0) {
        for (int i = nd.begin; i < nd.end; ++i) {
            const int id = perm_[static_cast<size_t>(i)];
            if (id == q || !alive_[static_cast<size_t>(id)]) continue;
            const double dd = pair_distance(qc, at(id), nhs_, dim_, ns_);
            if (dd < bd || (dd == bd && id > bid)) {
                bd = dd;
                bid = id;
            }
        }
        return;
    }
    const double bl = bound(nd.left, qc), br = bound(nd.right, qc);
    if (bl <= br) {
        search(nd.left, bl, q, qc, bd, bid);
        search(nd.right, br, q, qc, bd, bid);
    } else {
        search(nd.right, br, q, qc, bd, bid);
        search(nd.left, bl, q, qc, bd, bid);
    }
}

int KdTree::nearest(int q, double start, double& dist) const {
    double bd = start;
    int bid = -1;
    if (!nodes_.empty()) search(0, bound(0, at(q)), q, at(q), bd, bid);
    dist = bd;
    return bid;
}

}  // namespace knopik
