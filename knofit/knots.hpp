// Knots of a knot-subset fit: the data points that a knot index file names, and the
// removal of knots that coincide with an earlier knot.
//
// The knot index file holds one record per knot whose first value is a data point index
// (engine/knot_index.hpp). A knot is a data point the reader accepted and that is not
// flagged in every surface; its head variables go to xx and every surface's surface
// variables to xxs, as read (before the variable transformations).
#pragma once

#include <ostream>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"
#include "recio/textin.hpp"

namespace knofit {

using engine::CMat;
using engine::Mat;

// The knot arrays, rows 1..n in use of arrays of maxknots rows.
//   xx:     maxknots by at least nhead columns; head variable j of knot k in xx(k, j)
//   xxs:    maxknots by nsurfvar * nsurf; surface variable v of surface s in column
//           v + (s-1) * nsurfvar (the layout of DataPoints::xs)
//   notind: maxknots entries; the data point position (1-based row of the point arrays)
//           of each knot
//   kndex:  one entry per data point position (pts.ld entries); the knot of the point,
//           0 when it is not a knot point. After coincident knots are removed, the point
//           of a dropped knot has the number of the kept knot at its location.
struct KnotSet {
    long maxknots = 0;
    long n = 0;  // knot count
    Mat xx, xxs;
    int* notind = nullptr;
    int* kndex = nullptr;
};

// Reads the knot index file (open; left open) and fills the knot set from the data points
// pts (pts.index of every knot point is negated). bflag1: the fit's flags (pts.ld rows, a
// column per surface). Reads at most pts.n + 1 records (blank ones passed over); the end
// of the file ends the reading. Removes coincident knots (remnot) and prints the knot
// count. Fatal "GETNOT - TOO MANY KNOTS" beyond maxknots, and "KNOFIT - ERROR READING KNOT
// INDEX FILE RECORD n" (n the record's ordinal in the file) for a record whose first value
// is not an integer or that was cut inside its index field: its knot is never dropped.
void getnot(std::ostream& out, recio::TextIn& file, engine::DataPoints& pts, engine::CFlagView bflag1,
            KnotSet& knots);

// Drops every knot whose head variables, and surface variables of every surface, equal
// those of an earlier kept knot exactly, printing the pair; compacts xx, xxs and notind
// and renumbers kndex. Fewer than two knots: nothing changes.
void remnot(std::ostream& out, const engine::DataPoints& pts, KnotSet& knots);

}  // namespace knofit
