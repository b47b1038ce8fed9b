// Surface values with standard errors at the points of one grid row or point batch.
//
// calerw prepares and transforms the points as calrow does and calls errsur, which forms
// each point's basis vector b once and, for every selected surface, the value f, the
// model variance VAR*b'Cb, the standard error or 95% half-width, the decision against the
// maximum standard error, the back-transformed value and error, and the sums that the mean
// value and its standard error need. The products C*b of a block of points are formed
// with one triangular matrix product per block of points and surface.
#pragma once

#include <span>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"

namespace evaluate {

// The single precision 1.96 of the 95% intervals, widened to double.
constexpr double k196 = static_cast<double>(1.96f);

// What the error dialogue gives: the type of error calculation, the maximum standard
// errors and the unscaled coefficient covariances of the selected surfaces.
struct ErrorSpec {
    int etype = 0;                 // 0 average only, 1 model, 2 prediction, 3 and 4 their 95% intervals
    int errsw = 0;                 // 1 when maximum standard errors are set
    const float* errmax = nullptr; // per position in the selection
    // Covariance of position j: the symmetric matrix at cov + (j-1)*ldcov*ldcov, leading
    // dimension ldcov (at least nnull + nknots). Only its upper triangle is read.
    const double* cov = nullptr;
    long ldcov = 0;
    const double* var = nullptr;   // error variance per surface number
};

// Running statistics of the output errors, per output error column.
struct ErrorStats {
    double* emin = nullptr;
    double* emax = nullptr;
    double* esum = nullptr;
};

// Sums for the standard error of the mean, kept by the caller across calls.
struct ErrorSums {
    double* vsum = nullptr;  // prediction sums of back-transformed surfaces, per position
    // Summed basis vectors, nnull + nknots rows: for back-transform codes 0 and 5 column 1
    // serves every surface when there are no surface variables and no maximum standard
    // errors, otherwise one column per position; codes 1 and 2 one weighted column per
    // position.
    engine::Mat wt;
    engine::Mat wt2;  // second weighted sums of codes 1 and 2, one column per position
};

// errsur for the positions of isel (surface numbers), points 1..n of x (transformed, nv
// columns), d spline variables. The outputs, the per-position sums, es.errmax and es.cov
// are given from the first position the call concerns. A masked point gets the special
// values; an unmasked point whose standard error exceeds the position's maximum (switch
// on) gets them in that position and is left out of its count and sums. row: points per
// row (EvalPoints::row).
void errsur(const engine::SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode, engine::CMat x, long n,
            const int* mask, engine::Mat t, engine::FMat z, int nout, engine::FMat e, int nerr, float zspecial,
            float especial, const ErrorSpec& es, double* znum, double* zsum, double* vsum, engine::Mat wt,
            engine::Mat wt2, engine::EvalWork& work, long row = 0);

// Evaluates the selected surfaces and their errors at the points, and keeps the running
// statistics of the values (st: zmin, zmax, zsum over nout columns; znum and, in the
// mean mode, zsum per position) and of the errors (est, over nerr columns). The caller
// starts the statistics and sums once, before the first row or batch.
// Ends the run with "CALERW - ILLEGAL BACK-TRANSFORMATION CODE" for a code other than
// 0, 1, 2 or 5.
void calerw(const engine::SurfaceSet& s, std::span<const int> isel, int btcode, engine::EvalPoints& pts, int statflag,
            engine::Mat t, engine::FMat z, int nout, engine::FMat e, int nerr, float zspecial, float especial,
            const engine::RowStats& st, const ErrorStats& est, const ErrorSpec& es, const ErrorSums& sums,
            engine::EvalWork& work);

}  // namespace evaluate
