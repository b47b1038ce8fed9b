// The evaluation setup that evlist and evgrid share, in the order of their dialogue: the
// surface coefficients file and its head (getsur, rdsrf1, the limits widened by the
// margins), then the surfaces (read_surfaces), the selection (selsur), the type of surface
// calculation (getztp), the error covariance file (getcov) and the error choice (selcov,
// or none without a covariance file). Two steps, so that a program can test the head, or
// guard the allocations, between them.
#pragma once

#include <istream>
#include <ostream>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "evaluate/dialogue.hpp"
#include "evaluate/errors.hpp"
#include "evaluate/surface_reader.hpp"
#include "recio/textin.hpp"

namespace evaluate {

struct Evaluation {
    SurfaceFile sf;             // the surface coefficients file
    engine::SurfaceHead head;   // the head as the file holds it
    engine::Variables vars;     // vars.wlower, vars.wupper: the limits widened by the margins
    SurfaceArrays arrays;       // statistics, knots and coefficients
    Selection sel;              // the surfaces to evaluate and the back-transform code
    int ztype = 0;              // type of surface calculation: 0 statistics only, 1 values
    CovarianceFile cf;          // the error covariance file; not named: no errors
    ErrorChoice ec;             // type -1 and no maxima without a covariance file
    engine::Matrix cov;         // the selected surfaces' covariances as selcov gives them

    int nsel() const { return sel.count; }
    int nout() const { return ztype > 0 ? sel.count : 0; }    // output surface count
    int nerr() const { return ec.type > 0 ? sel.count : 0; }  // output error count
    // The error choice for the evaluation routines, over this setup's arrays.
    ErrorSpec error_spec() const;
};

// Asks for the surface coefficients file, reads its head (rdsrf1, printing the surface
// summary) with vars made for max_vars variables, and widens the limits by the margins.
void read_surface_head(recio::TextIn& in, std::ostream& out, int max_vars, Evaluation& ev);

// Reads the surfaces, then asks for the selection, the type of surface calculation and
// the error covariance file and, when one is named, the type of error calculation and the
// maximum standard errors. From here on the values are back-transformed by the chosen
// code, or not at all.
void choose_surfaces(recio::TextIn& in, std::ostream& out, Evaluation& ev);

}  // namespace evaluate
