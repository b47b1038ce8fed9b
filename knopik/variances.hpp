// The precision of each point for the knot selection: flagged data raise its relative
// variance, and the mean over the relative variance columns ranks it.
#pragma once

#include <span>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"

namespace knopik {

// For every surface s and every point i (1..n) flagged in surface s, adds 1.0 to
// sigma(i, min(nrvcol, s)).
void addvar(engine::Mat sigma, engine::CFlagView flags, long n, int nrvcol, int nsurf);

// var[i-1] = mean of sigma(i, 1..nrvcol), for i = 1..n.
void mean_variance(engine::CMat sigma, long n, int nrvcol, std::span<double> var);

}  // namespace knopik
