// The data file reader: data and validation records, the acceptance test on the limits.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

#include "engine/data_points.hpp"
#include "recio/textin.hpp"

namespace engine {

// Reads every record of `in` into the point arrays, keeping those whose head and surface
// variables all lie within [lower, upper] (per variable, column order, ends included).
//
// A record holds: a site label (when pts.label_width > 0), pts.nhead head variables,
// nsurfvar x nsurf surface variable values (surface index fastest), nsurf data values and
// nrelvar relative variances (0, 1 or nsurf). A blank `format` reads it free-form; any
// other is an edit-descriptor list. pts.ld is the maximum number of points; pts.n becomes
// the point count. With nrelvar 0 every relative variance column holds 1.0.
//
// Prints the two count lines; ends the run with "RDATA - TOO MANY DATA POINTS",
// "RDATA - NO DATA POINTS WITHIN SPECIFIED LIMITS" or, after naming the record on `out`,
// "RDATA - INPUT DATA FILE ERROR: name" (`name`: the file `in` reads, the data file or
// the validation data file).
void rdata(std::ostream& out, recio::TextIn& in, std::string_view name, std::string_view format, int nrelvar,
           std::span<const double> lower, std::span<const double> upper, DataPoints& pts);

}  // namespace engine
