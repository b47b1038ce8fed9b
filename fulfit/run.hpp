// The road of one full-knot fit, from the directive stream to the last line of output.
#pragma once

#include <istream>
#include <ostream>

#include "engine/fit_road.hpp"
#include "recio/program.hpp"

namespace fulfit {

using RunOptions = engine::FitOptions;

// Runs the program: prints the banner, reads the dialogue from `in`, reads the data, fits
// every fitting pass, prints the tables, writes the named files and ends with the stamp
// line built from `start`. A fatal condition ends the run with recio::Fatal carrying its
// message, and no output file is left: the outputs are moved into place only when the
// run succeeds.
void run(std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs,
         const RunOptions& options = {});

}  // namespace fulfit
