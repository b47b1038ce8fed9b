// Data checks before any statistic: bad data flags from a file, missing and
// untransformable data, coincident points, point removal and the dependent variable
// transformation.
#pragma once

#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"

namespace engine {

// Clears flags (every row up to its leading dimension, surfaces 1..nsurf), then, when
// `filename` is not blank, reads the bad data flag file: each record's flags go to the
// first of points 1..n whose label (first w characters) equals the record's label, and
// the record is echoed on `out`. Records that match no point are passed over.
void rdflag(std::ostream& out, std::string_view filename, std::span<const SiteLabel> site, int w, long n,
            FlagView flags, int nsurf);
inline void rdflag(std::ostream& out, std::string_view filename, DataPoints& pts) {
    rdflag(out, filename, pts.site, pts.label_width, pts.n, pts.flag.view(), pts.nsurf);
}

// Flags (sets 1) data values at or below the missing data value when missing_switch is 1,
// and values the dependent variable transformation cannot take (1: <= 0; 2, 5: < 0).
// Never clears a flag.
void chkdat(int dtrans, CMat z, FlagView flags, long n, int nsurf, int missing_switch, float missing);

// Reports every pair of points 1..n whose head variables and surface variables (of every
// surface) are all equal, in the order of the later point, then of the earlier one.
// Returns 1 when there is such a pair, else 0. Nothing is changed.
int check(std::ostream& out, const DataPoints& pts);

// Removes the points flagged in every surface, then every point that coincides with an
// earlier kept one (one line per removed point names both), compacting all point arrays
// in data order. Returns 1 when a kept point is still flagged in some surface, else 0.
int remdat(std::ostream& out, DataPoints& pts);

// Applies the dependent variable transformation to the unflagged data values in place:
// 1 natural logarithm, 2 square root, 5 occurrence (values above 0 become 1); others none.
void deptrn(int dtrans, Mat z, CFlagView flags, long n, int nsurf);

// Groups of coincident points among points 1..n. For point j (1-based), first[j] is the
// first point of its group (j itself when no earlier point coincides with it) and next[j]
// the next point of its group after j (0 at the last). Found by sorting the points by
// their compared values, so the work grows as n log n, not n^2.
struct CoincidentGroups {
    std::vector<long> first, next;  // index 0 unused
    bool any = false;               // some point coincides with an earlier one
};
CoincidentGroups coincident_groups(const DataPoints& pts, long n);

}  // namespace engine
