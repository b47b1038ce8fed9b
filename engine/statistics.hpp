// Surface statistics tables printed after the fit, and the approximate statistics of
// the untransformed data for the logarithm and square root transformations.
#pragma once

#include <ostream>
#include <span>

#include "engine/matrix.hpp"

namespace engine {

// The per-surface results of a fit that the tables and the surface coefficients file
// report. Every per-surface span holds at least the surface count entries (surface s is
// element s - 1); a routine reads only the spans it names.
struct SurfaceStats {
    std::span<const int> nums;       // unflagged data of the surface
    std::span<const double> rho;     // smoothing parameter
    std::span<const double> trace;   // residual degrees of freedom, trace of I - A
    std::span<const double> zmean;   // mean of the data before the dependent transformation
    std::span<const double> zvar;    // sample variance of the same data
    std::span<const double> gcv;     // generalised cross validation
    std::span<const double> msr;     // mean square residual
    std::span<const double> var;     // error variance, given or estimated
    std::span<const double> mse;     // estimated true mean square error
    std::span<const double> gml;     // generalised maximum likelihood criterion
    std::span<const double> vml;     // error variance of the likelihood criterion
    std::span<const double> avvar;   // mean relative variance of each relative variance column
    int ncol = 1;                    // relative variance column count; surface s uses min(s, ncol)
};

// Prints the SURFACE STATISTICS tables for surfaces 1..nsurf. nknots is the knot count
// (the data point count for a full-knot fit); the covariate coefficients are the last ncov
// of the nnull rows of a (one column per surface), their variances the diagonal of the
// null-space covariance b, held as an ld x ld x nsurf array (b.ld is ld, b has
// ld * nsurf columns).
void wrstat(std::ostream& out, int nsurf, const SurfaceStats& st, int nknots, int nnull, int ncov, CMat a,
            CMat b);

// Approximate GCV, MSR and MSE on the scale of the untransformed data: dtrans 1 (natural
// logarithm) or 2 (square root); any other transformation sets nothing.
void trstat(int dtrans, int nsurf, const SurfaceStats& st, std::span<double> gcvt, std::span<double> msrt,
            std::span<double> mset);

// Prints the APPROXIMATE UNTRANSFORMED STATISTICS tables from what trstat filled.
void wrstat2(std::ostream& out, int nsurf, const SurfaceStats& st, std::span<const double> gcvt,
             std::span<const double> msrt, std::span<const double> mset);

}  // namespace engine
