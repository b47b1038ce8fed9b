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

// Where one call writes its outputs: the values of the nout output surfaces in columns
// 1..nout of z and the errors of the nerr output error columns in columns 1..nerr of e
// (nout, nerr: 0 or the positions the call concerns), and the special values that a
// point not evaluated receives.
struct OutputColumns {
    engine::FMat z;
    int nout = 0;
    float zspecial = 0.0f;
    engine::FMat e;
    int nerr = 0;
    float especial = 0.0f;
};

// errsur: the values and standard errors of the selected surfaces at the points of one
// pass (calerw makes one pass per call without surface variables, one per position with
// them), in blocks of points that never straddle a row. A masked point gets the special
// values; an unmasked point whose standard error exceeds its position's maximum (switch
// on) gets them in that position and is left out of its count and sums.
//
//  s      [in]     the surfaces; the knots of the pass are pass_knots(s, d, work) (with
//                  surface spline variables, those of the one surface of isel).
//                  nnull + nknots = nb.
//  d      [in]     number of spline variables of the pass: s.nhs or s.d.
//  nv     [in]     number of variables of the pass: s.nhead or s.nvar.
//  isel   [in]     dimension nsel: the surface numbers (1..s.surfaces) of the positions
//                  the call concerns.
//  btcode [in]     back-transform code: 0, 1 (logarithm), 2 (square root) or 5; calerw
//                  has refused any other.
//  pts    [in]     pts.x: the transformed variables, dimension (ld, nv) with ld >= pts.n,
//                  read; pts.n points; pts.mask dimension pts.n, nonzero = not evaluated;
//                  pts.row points per row (0: one row).
//  t      [out]    dimension (ld, nnull), ld >= pts.n: the null-space rows from dcalt.
//  o      [out]    o.z dimension (ld, nout), o.e dimension (ld, nerr), ld >= pts.n; column
//                  js is position js. Not touched when nout (nerr) is 0.
//  es     [in]     the error choice from position 1 of the call: es.errmax dimension
//                  nsel (read when es.errsw is 1); es.cov nsel symmetric matrices of
//                  order nb, leading dimension es.ldcov >= nb, matrix js at
//                  es.cov + (js-1)*ldcov*ldcov, upper triangle read; es.var indexed by
//                  surface number (dimension s.surfaces).
//  st     [in,out] from position 1 of the call, dimension nsel: st.znum counts the
//                  points that count for each position; st.zsum adds the
//                  back-transformed values of codes 1 and 2 in the mean mode (nout 0).
//                  st.zmin, st.zmax are not used (calerw keeps them).
//  sums   [in,out] from position 1 of the call: sums.vsum dimension nsel (prediction sums
//                  of codes 1 and 2, error types 2 and 4); sums.wt dimension (nb, 1) for
//                  codes 0 and 5 without maxima, else (nb, nsel); sums.wt2 dimension
//                  (nb, nsel), written for codes 1 and 2 only. Leading dimension nb.
//  work   [in,out] work storage, grown as needed.
void errsur(const engine::SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode,
            const engine::EvalPoints& pts, engine::Mat t, const OutputColumns& o, const ErrorSpec& es,
            const engine::RowStats& st, const ErrorSums& sums, engine::EvalWork& work);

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
