// Residual ranking after a fit: the ranked residual lists on standard output, the large
// residual file (points that a later run may take as knots) and the bad data flag file.
//
// Large residual file, one record per listed point in rank order, no header:
//   (I7,2X,A,2X,G10.3)  data point index (negative for a knot), site label (w
//                       characters), root mean square standardised residual.
//   A record starts like a knot index record, index then label: knoput reads the head of
//   each record with read_knot_record of the knot index module (engine/knot_index.hpp).
// Bad data flag file, one record per point holding a positive flag, in data order:
//   (a,nnn(2x,3i2)) with nnn = (S + 2) / 3 in I3: the label (w characters), then for each
//   group of up to three surfaces two blanks and the flags in I2.
#pragma once

#include <ostream>
#include <span>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"

namespace engine {

// The values at the data points that the residual lists read. Point arrays share the
// leading dimension of their views; point i is row i, surface s column s.
struct FittedPoints {
    long n = 0;                       // data point count
    int nsurf = 0;                    // surface count S
    CMat z;                           // data values on the fitting scale where unflagged
    CMat zz;                          // fitted values on the fitting scale
    CMat sigma;                       // relative standard deviations, one column per relative variance column
    int nrvcol = 1;                   // relative variance columns; surface s uses min(s, nrvcol)
    CFlagView bflag1;                 // the fit's flags: a nonzero flag leaves the datum out
    std::span<const int> index;       // data point index as stored (negative for knots)
    std::span<const SiteLabel> site;  // site labels
    int width = 0;                    // site label width w
};

// Number of points that resid1 lists: min(5 * ((n + 25) / 25), 100).
int resid1_count(long n);
// Number of points that resid2 lists per surface: 100 / S; resid2 is called only when it
// is 2 or more.
int resid2_count(int nsurf);

// Ranks the points by their root mean square standardised residual over the surfaces,
// prints the first `nlist` (at most n) and, when `file` is given, writes them to the
// large residual file. iwork and dwork hold at least n entries.
void resid1(std::ostream& out, std::ostream* file, const FittedPoints& fp, int nlist, std::span<int> iwork,
            std::span<double> dwork);

// For each surface, ranks the points by the absolute residual, prints the first `nlist`
// with data and fitted values back-transformed by `dtrans`, and sets bflag2 = 1 for a
// listed point whose standardised residual exceeds 3.6 error standard deviations
// (sqrt(var(s))). When `file` is given, then writes the bad data flag file from bflag2.
void resid2(std::ostream& out, std::ostream* file, const FittedPoints& fp, int dtrans, FlagView bflag2,
            std::span<const double> var, int nlist, std::span<int> iwork, std::span<double> dwork);

// Sorts keys[0..n-1] ascending (quicksort without recursion), applying every exchange to
// perm too. The order of equal keys is the one this exact procedure gives: partition about
// the middle key, push the larger part, go on with the smaller. Many keys equal to the
// largest key cost no more than distinct keys.
void vsrtr(std::span<double> keys, int n, std::span<int> perm);

// Partitions keys(l..r) (1-based) about keys(mid) and returns the pivot's final position.
int rsplit(int mid, int r, int l, std::span<double> keys, std::span<int> perm);

}  // namespace engine
