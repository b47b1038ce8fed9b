// The road of one evlist run: banner, surface and error dialogues, the point-file
// dialogue, the point loop and the stamp line.
#pragma once

#include <ostream>

#include "evlist/point_batches.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace evlist {


// Runs evlist on the directive stream `in`, printing on `out`; `start` is the date and
// time of the start, for the stamp line. A fatal condition throws recio::Fatal (or
// recio::Reported, when its message went to `out`). Returns the counts and the running
// statistics of the point loop. The output point file is made through `outputs`, after the
// input point file is opened and before any point is read, and committed at the end.
PointSummary run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace evlist
