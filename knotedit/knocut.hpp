// knocut: adapts a knot index file to a data file from which records were deleted: drops
// the knots on deleted records and lowers every other index by the deleted records before it.
#pragma once

#include <ostream>

#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace knocut {

// Runs knocut on the directive stream `in`, printing on `out`; `start` is the date and time
// of the start, for the stamp line. A fatal condition throws recio::Fatal (recio::Reported
// when its message went to `out`).
void run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace knocut
