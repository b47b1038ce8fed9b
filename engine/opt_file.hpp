// The optimisation parameters file: per fitting pass, what the smoothing criteria need to
// be recomputed without refitting (the tridiagonal matrix, the projected data and the
// residual sum of squares outside the knot space of each surface).
//
// Header ("OPTPR ",F6.1,/,6I6): tag and version; surfaces, fitting passes, surfaces per
// pass, data points, knots, tridiagonal order. Then one block per pass:
//   (4I6)    surfaces per pass, data count of the pass, knots, tridiagonal order n
//   (8E16.8) the n diagonal entries; (8E16.8) the n off-diagonal entries (first is 0)
//   per surface: (8E16.8) log-determinant offset and zqz; (8E16.8) its n projected data.
// A count too large for its I6 field is written whole after one blank (a widened field,
// recio/int_fields.hpp), and the reader takes it so. A value that the file does not hold
// whole (a file cut inside its last record) is a read error.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "engine/matrix.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace engine {

// The version the fitting programs write.
constexpr float kOptFileVersion = recio::kSuiteVersion;

// Writes the two header records.
void wrtoph(std::ostream& file, float version, int nsurf, int npass, int nsp, int ndata, int nknots, int ntri);

// Appends the block of one fitting pass of nsp surfaces: d holds the tridiagonal matrix
// (column 1 the diagonal, column 2 the off-diagonal), zqz and the columns of v belong to
// the pass's surfaces in order. largest: the run's data point count, which bounds the
// data count, knot count and order of every pass: when it outgrows six columns, those
// three fields take its widened width in every block. Fatal "WRTOPT - ERROR
// WRITING OPTIMIZATION PARAMETERS FILE" when the file cannot be written.
void wrtopt(std::ostream& file, int nsp, int ndata, int nknots, int n, CMat d, double logdet,
            std::span<const double> zqz, CMat v, std::int64_t largest);

// The two header records as read back.
struct OptHeader {
    float version = 0.0f;
    int nsurf = 0;   // surface count
    int npass = 0;   // fitting pass count
    int nsp = 0;     // surfaces per pass
    int ndata = 0;   // data point count
    int nknots = 0;  // knot count
    int ntri = 0;    // tridiagonal order
};

// One pass block as read back. d and v have the tridiagonal order as their row count
// (the rows the block fills); zqz and the columns of v belong to the pass's surfaces.
struct OptBlock {
    int nsp = 0, ndata = 0, nknots = 0, ntri = 0;
    Matrix d;  // ntri by 2: diagonal, off-diagonal
    Matrix v;  // ntri by nsp: projected data
    std::vector<double> zqz;
    double logdet = 0.0;  // the offset read for the pass's last surface
};

// Reads and checks the two header records and prints the counts on `out`. Fatal:
// "RDOPT1 - EMPTY PARAMETER FILE" (no record), "RDOPT1 ERROR - OLD KOVARTEX VERSION"
// (tag line unreadable or not tagged), "RDOPT1 ERROR - INCOMPATIBLE KOVARTEX VERSION"
// (integer part of the version above 4; the version is printed first), "RDOPT1 - ERROR
// READING SURFACE NUMBERS" (counts line unreadable or missing), "RDOPT1 - ILLEGAL SURFACE
// NUMBERS" (counts that no file can have: a count below 1, or passes times surfaces per
// pass other than the surface count).
void rdopt1(std::ostream& out, recio::TextIn& file, OptHeader& h);

// Reads the next pass block and checks it against the header. Its four counts are read
// from their (4I6) fields or free-form (recio/count_record.hpp). The block's data count
// may differ from the header's: a fit that leaves flagged data out writes the count of
// data its pass used. `file_bytes` is the size of the file: a block that would need more
// values than the file could hold is not allocated. Fatal: "RDOPT2 - ERROR READING
// SURFACE NUMBERS", "RDOPT2 - ILLEGAL NUMBER OF SURFACES", "RDOPT2 - ILLEGAL NN",
// "RDOPT2 - ILLEGAL NUMBER OF KNOTS", "RDOPT2 - D DIMENSION TOO SMALL" (order above the
// knot count, which sizes both d and v), "RDOPT2 - ILLEGAL NUMBER OF DATA POINTS" (a data
// count below 1), "RDOPT2 - ERROR READING COEFFICIENTS" (a record unreadable or missing).
void rdopt2(recio::TextIn& file, const OptHeader& h, std::uint64_t file_bytes, OptBlock& b);

}  // namespace engine
