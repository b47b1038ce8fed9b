// The road of one grid evaluation, from the directive stream to the last line of output.
#pragma once

#include <istream>
#include <ostream>

#include "recio/program.hpp"

namespace evgrid {


// Runs the program: prints the banner, reads the dialogue from `in` (surface file and
// selection, error covariance file and error choices, grid, input grids, output grids),
// evaluates the grid row by row, prints the summary statistics, writes the IDRISI
// documentation files and ends with the stamp line built from `start`. A fatal condition
// ends the run with recio::Fatal carrying its message; every check of the dialogue comes
// before the first row is evaluated.
void run(std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace evgrid
