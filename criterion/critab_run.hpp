// The road of one critab run: banner, the parameter file and the criterion asked for, the
// header, the GCV file name, one table column per surface pass by pass, the GCV file.
#pragma once

#include <ostream>
#include <span>

#include "criterion/gcv_file.hpp"
#include "engine/opt_file.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace critab {

constexpr float kVersion = 4.3f;

// Tabulates criterion `option` (1 GCV, 4 GML) of the surfaces of one pass block over the
// grid `logs`: for each smoothing parameter the engine's criterion sum of the pass, then
// the GCV or GML of each surface into its column of `y` (kRows values a column, one column
// per surface of the pass). The criterion uses the block's own data count: the count its
// fit used.
void calgcv(int option, const engine::OptBlock& b, std::span<const double> logs, std::span<double> y);

// Runs critab on the directive stream `in`, printing on `out`; `start` is the date and
// time of the start. Returns the table written. A fatal condition throws recio::Fatal.
criterion::Table run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace critab
