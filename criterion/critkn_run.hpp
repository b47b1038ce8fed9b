// The road of one critkn run: banner, the parameter file and the GCV file names, the
// header of the older layout, one table column per surface pass by pass, the GCV file.
#pragma once

#include <ostream>

#include "criterion/gcv_file.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace critkn {

constexpr float kVersion = 4.2f;

// Runs critkn on the directive stream `in`, printing on `out`; `start` is the date and
// time of the start. Returns the table written. A fatal condition throws recio::Fatal.
criterion::Table run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs);

}  // namespace critkn
