// The opening dialogue of the evaluation programs: the surface coefficients file, the
// surfaces to evaluate, the type of surface calculation, the error covariance file and the
// type of error calculation.
//
// Each routine prints its prompts on `out`, reads one answer at a time from the directive
// stream `in`, echoes every answer at once and then tests it. A failure ends the run with
// recio::Fatal carrying the routine's own message; the end of the directive stream ends it
// with "<ROUTINE> - PREMATURE END OF INPUT COMMAND FILE". Both programs call them in the
// order getsur, (rdsrf1, rdsrf2), selsur, getztp, getcov, selcov, through evaluate/setup.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "recio/binfile.hpp"
#include "recio/textin.hpp"

namespace evaluate {

// The surface coefficients file as getsur opened it.
struct SurfaceFile {
    std::string name;                     // left-adjusted, trailing blanks removed
    std::unique_ptr<recio::TextIn> file;  // open for reading at its start
    std::uintmax_t bytes = 0;             // size of the file, for rdsrf1
};

// Asks for the surface coefficients file and opens it for reading.
SurfaceFile getsur(recio::TextIn& in, std::ostream& out);

// The surfaces to evaluate.
struct Selection {
    int count = 0;                  // selected surface count, 1..surface count
    std::vector<std::int32_t> ind;  // the selected surface numbers, strictly increasing (count entries)
    int back = 0;                   // back-transform code: 0, or the dependent transformation 1, 2 or 5
};

// Asks which of the `nsurf` surfaces to evaluate and, when the fit transformed its data
// (`dtrans` above 0, as the surface file holds it), whether to back-transform the values.
void selsur(recio::TextIn& in, std::ostream& out, int nsurf, int dtrans, Selection& sel);

// Asks for the type of surface calculation: 0 summary statistics only, 1 all surface values.
int getztp(recio::TextIn& in, std::ostream& out);

// The error covariance file as getcov left it for selcov.
struct CovarianceFile {
    std::string name;                          // as typed, trailing blanks removed; empty: no errors
    std::unique_ptr<recio::SeqReader> file;    // null when no file was named
    std::uintmax_t bytes = 0;                  // size of the file
    std::uintmax_t start = 0;                  // bytes before the first covariance record (the header)
    bool named() const { return file != nullptr; }
};

// Asks for the error covariance file; a blank answer names none (no errors computed).
// A named file is opened and its header tested against the counts of the surface
// coefficients file as rdsrf1 returned them (dependent transformation as read, before it
// is replaced by the back-transform code). `version` is the program's version.
CovarianceFile getcov(recio::TextIn& in, std::ostream& out, float version, const engine::SurfaceHead& head,
                      const engine::Variables& vars);

// What the user chose for the errors.
struct ErrorChoice {
    int type = -1;              // type of error calculation: -1 no file, 0..4
    int maxswitch = 0;          // 1 when maximum standard errors were given
    std::vector<float> errmax;  // maximum standard error per selected surface; 0 when none
};

// Reads the covariances of the selected surfaces `ind` (of `nsurf`) from the file getcov
// opened, then asks for the type of error calculation and the maximum standard errors.
// `cov` receives cdim x (cdim * ind.size()): slot j (columns (j-1)*cdim + 1 .. j*cdim) holds
// the full symmetric covariance matrix, of order nnull + knots, of surface ind[j-1], null-space
// coefficients first. It is sized here, once the file has been found long enough to hold
// those surfaces, so that a wrong or damaged file never leads to a large allocation.
void selcov(recio::TextIn& in, std::ostream& out, CovarianceFile& cf, int nsurf, std::span<const std::int32_t> ind,
            int knots, int nnull, engine::Matrix& cov, long cdim, ErrorChoice& ec);

}  // namespace evaluate
