// Data statistics, weights and smoothing values: what the fit works with once the data
// are read, flagged and pruned.
#pragma once

#include <ostream>
#include <span>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"

namespace engine {

// Per surface s: nums[s-1] the number of unflagged data among points 1..n, zmean and zvar
// their mean and sample variance. z.ld is the leading dimension.
// Ends the run with "GETDAT1 - NO DATA POINTS" (n < 1), "GETDAT1 - TOO MANY DATA POINTS"
// (n > z.ld) or "getdat1 - too few data points" (a surface with fewer than 3 data).
void getdat1(long n, std::span<int> nums, CMat z, CFlagView flags, int nsurf, std::span<double> zmean,
             std::span<double> zvar);

// Sets avvar(c) to the mean relative variance of the points unflagged for surface c and
// prints it; turns the relative variance of every point that a surface served by column c
// uses into a relative standard deviation, sqrt(variance / avvar(c)); packs the weighted
// data of each surface into zz (its unflagged data over their relative standard
// deviations). A point that no surface of the column uses keeps the value read.
// Ends the run with "GETDAT2 - NON-POSITIVE VARIANCE".
void getdat2(std::ostream& out, long n, CMat z, Mat zz, CFlagView flags, int nsurf, Mat sigma, int nrvcol,
             std::span<double> avvar);

// Checks the smoothing directive values and converts them for the search: directive 0
// keeps the smoothing parameter, 2 turns the error standard deviation into the error
// variance on the scale of the weighted data (into par and var), 3 turns the signal into
// the target residual degrees of freedom. var is -1.0 where no error variance is given.
// Ends the run with "INTPAR - SMOOTHING PARAMETER NEGATIVE" or "INTPAR - SIGNAL TOO LARGE".
void intpar(std::span<const int> counts, int nsurf, int nullsize, std::span<const double> avvar, int nrvcol,
            std::span<const int> iopt, std::span<double> par, std::span<double> var);

}  // namespace engine
