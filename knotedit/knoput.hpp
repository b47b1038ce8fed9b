// knoput: adds knots to a knot index file, typed in the directive stream or taken from the
// head of a large residual file, and writes the merged list as a new knot index file.
#pragma once

#include <ostream>

#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace knoput {

// Runs knoput on the directive stream `in`, printing on `out`; `start` is the date and time
// of the start, for the stamp line. A fatal condition throws recio::Fatal (recio::Reported
// when its message went to `out`).
void run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace knoput
