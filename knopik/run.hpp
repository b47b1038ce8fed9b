// The road of one knot selection, from the directive stream to the last line of output.
#pragma once

#include <istream>
#include <ostream>

#include "recio/program.hpp"

namespace knopik {

// Runs the program: banner, dialogue from `in`, the data file, the knot count, the
// selection, the knot index file and the rejected points file, and the stamp line built
// from `start`. A fatal condition ends the run with recio::Fatal carrying its message;
// the output files, made among `outputs` after the dialogue and the data and written after
// the selection, are then removed, so such a run leaves none.
void run(std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace knopik
