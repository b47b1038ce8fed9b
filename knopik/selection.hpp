// Knot selection by nearest-neighbour thinning.
//
// Out of n points, select keeps a requested number as knots. First coincident points
// (squared distance 0) are removed one per pass, then, one at a time, the point closest to
// its nearest neighbour, until the knot count remains. Ties fall, in this order, to the
// larger mean relative variance, to the point more points have as nearest neighbour, to
// the point with the smaller distance from a point that has it as nearest neighbour
// without being its nearest neighbour, to the point nearer the centroid, and last to the
// later point in data order.
//
// Nearest neighbour: the other active point at the smallest squared distance d; among
// equally near points the later one in data order; a candidate counts only at a distance
// of at most 1.0E30 (single precision).
//
// Distance: d(p, q) = sum over head spline variables k of (x(p,k) - x(q,k))**2
//                     + [sum over surfaces s, surface spline variables k of
//                        (xs(p,k,s) - xs(q,k,s))**2] / surface count.
//
// The production routine reaches the pairwise rule's result with a k-d tree over the
// active points (first neighbours and the fresh searches after a removal) and an indexed
// heap on the five keys, updated only for the points a removal touches: n log n work in
// place of n**2 for the first neighbours and n per removal.
#pragma once

#include <ostream>
#include <span>
#include <vector>

#include "engine/matrix.hpp"

namespace knopik {

// The single precision 1.0E30 where every nearest-neighbour search starts.
inline constexpr double kFar = static_cast<double>(1.0e30f);

// The points select works on (read only), 1-based rows 1..n.
struct SelectPoints {
    long n = 0;
    engine::CMat x;   // head variables: spline variables in columns 1..nhs, covariates to nhead
    engine::CMat xs;  // surface variables: variable k of surface s in column k + (s-1)*nsurfv
    int nhs = 0;      // head spline variables
    int nhead = 0;    // head variables
    int nss = 0;      // surface spline variables (the first nss of each surface's set)
    int nsurfv = 0;   // surface variables per surface
    int ns = 1;       // surfaces
    std::span<const double> var;  // mean relative variance of point p at var[p-1]
};

// The result of select, by position q = 1..n (element q-1):
//   ip:  the point at position q; positions 1..knots are the knots in data order,
//        positions knots+1..n the removed points, the last removed first.
//   w:   at a removed position, the squared distance to its nearest neighbour when removed.
//   iw:  at a removed position, the point number of that neighbour.
struct Selection {
    int knots = 0;
    std::vector<int> ip;
    std::vector<double> w;
    std::vector<int> iw;
};

// Squared distance between points p and q (1-based).
double d(long p, long q, const SelectPoints& pts);

// Selects `knots` knots (lowered to the number of distinct locations when that is
// smaller). Writes the free-form records "num2" (when points coincide) and
// "rmpair n1 n n2" on `out`. Ends the run with "SELECT - FIRST DIMENSION OF X EXCEEDED",
// "SELECT - N1 LESS THAN 2", "SELECT - N2 EXCEEDS N1", or, for a knot count below 1,
// "SELECT - N2 LESS THAN 1"; with "SELECT - COORDINATES NOT FINITE OR TOO FAR APART" when
// a coordinate is not finite or two points may lie farther apart than the 1.0E30 where
// every search starts (such a point could find no neighbour).
Selection select(std::ostream& out, const SelectPoints& pts, int knots);

}  // namespace knopik
