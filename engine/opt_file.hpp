// The optimisation parameters file: per fitting pass, what the smoothing criteria need to
// be recomputed without refitting (the tridiagonal matrix, the projected data and the
// residual sum of squares outside the knot space of each surface).
//
// Header ("OPTPR ",F6.1,/,6I6): tag and version; surfaces, fitting passes, surfaces per
// pass, data points, knots, tridiagonal order. Then one block per pass:
//   (4I6)    surfaces per pass, data count of the pass, knots, tridiagonal order n
//   (8E16.8) the n diagonal entries; (8E16.8) the n off-diagonal entries (first is 0)
//   per surface: (8E16.8) log-determinant offset and ZQZ; (8E16.8) its n projected data.
// Counts are read back free-form, so each must keep a blank before it in its I6 field.
#pragma once

#include <ostream>
#include <span>

#include "engine/matrix.hpp"
#include "recio/program.hpp"

namespace engine {

// The version the fitting programs write.
constexpr float kOptFileVersion = recio::kSuiteVersion;

// Writes the two header records. Fatal "WRTOPT - COUNT TOO LARGE FOR OPTIMIZATION
// PARAMETERS FILE" when a count has more than five digits (nothing is written then).
void wrtoph(std::ostream& file, float version, int nsurf, int npass, int nsp, int ndata, int nknots, int ntri);

// Appends the block of one fitting pass of nsp surfaces: d holds the tridiagonal matrix
// (column 1 the diagonal, column 2 the off-diagonal), zqz and the columns of v belong to
// the pass's surfaces in order. Fatal as wrtoph for a count too large, and "WRTOPT - ERROR
// WRITING OPTIMIZATION PARAMETERS FILE" when the file cannot be written.
void wrtopt(std::ostream& file, int nsp, int ndata, int nknots, int n, CMat d, double logdet,
            std::span<const double> zqz, CMat v);

}  // namespace engine
