// A k-d tree over the active points of the knot selection, for nearest-neighbour searches
// that give exactly the pairwise rule's answer: the smallest squared distance, computed as
// the selection computes it, the later point on a tie, and only candidates at a distance
// of at most the search's starting value.
//
// Each node keeps the bounding box of its points, the largest tie rank in it and its
// count of active points. A subtree is passed over when it holds no active point, when
// the distance bound to its box exceeds the best distance so far, or when the bound equals
// it and no point in the subtree ranks above the best one. The bound sums the
// per-coordinate gaps to the box in the same order and grouping as the distance itself,
// and rounding is monotone, so it never exceeds the computed distance of a point inside:
// no candidate that could win, ties included, is ever skipped.
#pragma once

#include <span>
#include <vector>

namespace knopik {

// Squared distance between two points of `dim` coordinates: the first `nhs` are head
// spline variables; the rest, surface by surface, are surface spline variables whose sum
// counts divided by the surface count `ns`.
inline double pair_distance(const double* a, const double* b, int nhs, long dim, int ns) {
    double h = 0.0;
    for (int k = 0; k < nhs; ++k) {
        const double t = a[k] - b[k];
        h += t * t;
    }
    if (dim == nhs) return h;
    double s = 0.0;
    for (long k = nhs; k < dim; ++k) {
        const double t = a[k] - b[k];
        s += t * t;
    }
    return h + s / ns;
}

class KdTree {
public:
    // coords: point p (0-based) at coords[p*dim .. p*dim+dim-1]; tie[p]: the rank that
    // decides between equally near points (the larger wins), distinct per point. Both are
    // kept by the caller.
    KdTree(const double* coords, const int* tie, long n, long dim, int nhs, int ns);

    // Builds the tree on the points `ids`, all active.
    void build(std::span<const int> ids);
    // Marks point id inactive.
    void remove(int id);
    long built() const { return built_; }
    // The points of the last build in leaf order: near points lie near in it.
    std::span<const int> order() const { return perm_; }
    long active() const { return nodes_.empty() ? 0 : nodes_[0].count; }

    // The nearest active point to point q other than q itself, with its distance in
    // `dist`; -1 (and dist = start) when no active point lies within `start`.
    int nearest(int q, double start, double& dist) const;

private:
    struct Node {
        int begin = 0, end = 0;      // range of perm_
        int left = -1, right = -1;   // children; -1 at a leaf
        int parent = -1;
        int max_tie = -1;            // largest tie rank in the subtree
        int count = 0;               // active points in the subtree
    };
    int make(int begin, int end, int parent, std::vector<double>& glo, std::vector<double>& ghi);
    double bound(int node, const double* q) const;
    struct Best {
        double d;
        int id, tie;
    };
    void search(int node, double b, int q, const double* qc, Best& best) const;
    const double* at(int id) const { return coords_ + id * dim_; }

    const double* coords_;
    const int* tie_;
    long dim_;
    int nhs_, ns_;
    long built_ = 0;
    std::vector<Node> nodes_;
    std::vector<double> lo_, hi_;  // box of node k at [k*dim_, (k+1)*dim_)
    std::vector<int> perm_;
    std::vector<int> leaf_;        // leaf node of each point, -1 when not in the tree
    std::vector<char> alive_;
};

}  // namespace knopik
