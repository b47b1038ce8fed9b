// The older optimisation parameters layout, which critkn reads (no program writes it):
// per pass one column of eigenvalues of a system already diagonalised, and per surface
// its own residual sum of squares.
//
// Tagged: (A6,F6.1) "CRITKN" and the version; (6I6) surfaces, passes, surfaces per pass,
// data points, eigenvalues, parameters. Untagged (version 3.0, one pass): the first line
// (4I5) holds surfaces, data points, eigenvalues, parameters, and serves again as the
// block counts of the single pass. Per pass:
//   one record of counts, in the header's Iw fields or free-form (recio/count_record.hpp):
//   surfaces per pass, data points, eigenvalues m, parameters
//   (8E16.8) d(1..m); per surface: (8E16.8) its sum of squares; (8E16.8) V(1..m).
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "recio/textin.hpp"

namespace critkn {

struct OldHeader {
    float version = 0.0f;
    int nsurf = 0, npass = 0, nsp = 0, ndata = 0;
    int nk = 0;    // eigenvalue count
    int npcv = 0;  // parameter count: knots and covariates
    int count_width = 6;  // the Iw fields of the counts: I6, or I5 in an untagged file
};

// One pass block. d has the eigenvalue count m of entries; v holds m values a surface.
struct OldBlock {
    int nsp = 0, ndata = 0, nk = 0, npcv = 0;
    std::vector<double> d, v, zqz;
};

// Reads the header and prints its counts. Fatal: "RDOPB1 - EMPTY PARAMETER FILE" (no
// record, or an untagged first line that does not read as (4I5)), "RDOPB1 ERROR -
// INCOMPATIBLE KOVARTEX VERSION" (after printing the version), "RDOPB1 - ERROR READING
// SURFACE NUMBERS", "RDOPB1 - ILLEGAL SURFACE NUMBERS" (a count below 1, or passes times
// surfaces per pass other than the surface count).
void rdopb1(std::ostream& out, recio::TextIn& file, OldHeader& h);

// Reads the next pass block and checks it against the header. `file_bytes` bounds what it
// may allocate. Fatal: "RDOPB2 - ERROR READING SURFACE NUMBERS", "RDOPb2 - ILLEGAL NUMBER
// OF SURFACES", "rdopb2 - illegal num", "RDOPB2 - ILLEGAL NK", "RDOPB2 - ILLEGAL NPCV",
// "RDOPTB2- ARRAY D TOO SMALL" (more eigenvalues than parameters), "RDOPB2 - ERROR
// READING COEFFICIENTS".
void rdopb2(recio::TextIn& file, const OldHeader& h, std::uint64_t file_bytes, OldBlock& b);

}  // namespace critkn
