// The surface coefficients file: everything needed to evaluate the fitted surfaces.
//
// A sequential text file, record by record:
//   ("KOVARTEX",F6.1,2X,"UNITS:",I3,2X,"TITLE: ",A)   tag, version, units code, title
//   (9I5)  surfaces, order, knots, head spline vars, head vars, covariance type,
//          dependent transformation, surface spline vars, surface vars
//   per variable (2E16.8,I5,2E16.8,I5): limits, transformation code, margins, unit code,
//          then (2E16.8) its 1 or 2 transformation coefficients when the code is above 0
//   per head spline variable (5E24.16): the knot coordinates
//   per surface: (6E16.8) the covariance constant (covariance type above 0 only);
//          (6E16.8) RHO, GCV, MSR, VAR, MSE, mean relative variance;
//          (5E24.16) knot coordinates of each surface spline variable;
//          (5E24.16) null-space coefficients; (5E24.16) knot coefficients.
// A list longer than its record layout goes on in further records of the same layout.
// The layouts are spelled once, in SurfaceRecords: wrcof writes with them and the
// evaluation programs' reader (evaluate/surface_reader.*) reads with them.
#pragma once

#include <ostream>
#include <string>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/statistics.hpp"
#include "engine/variables.hpp"
#include "recio/format.hpp"
#include "recio/program.hpp"

namespace engine {

// The scalars of a surface coefficients file besides the variable description.
struct SurfaceHead {
    std::string title;     // up to 60 characters
    int units = 0;         // surface value units code
    int surfaces = 0;      // surface count
    int order = 0;         // order of spline m
    int knots = 0;         // knot count
    int ctype = 0;         // covariance type
    int dtrans = 0;        // dependent variable transformation
    int nnull = 0;         // null-space size (derived from the counts, not written)
    double kconst = 0.0;   // kernel constant (written only for covariance type above 0)
};

// The record layouts of the file.
struct SurfaceRecords {
    // The tag line as written, and the same record as read back: the tag as A8, the
    // fixed texts "  UNITS:" and "  TITLE: " passed over as 8X and 9X.
    recio::Format tag{"(\"KOVARTEX\",F6.1,2X,\"UNITS:\",I3,2X,\"TITLE: \",A)"};
    recio::Format tag_read{"(A8,F6.1,8X,I3,9X,A)"};
    recio::Format counts{"(9I5)"};                    // the nine counts
    recio::Format variable{"(2E16.8,I5,2E16.8,I5)"};  // limits, code, margins, unit code
    recio::Format transform{"(2E16.8)"};              // transformation coefficients
    recio::Format statistics{"(6E16.8)"};             // covariance constant; statistics
    recio::Format coefficients{"(5E24.16)"};          // knot coordinates, coefficients
};

// The layouts, parsed once.
const SurfaceRecords& surface_records();

// Number of transformation coefficients a variable with transformation code `code`
// carries in the file: 1 for X/A, X*A and the anisotropy factor, 2 otherwise.
int tcoef_count(int code);

// The version the fitting programs write.
constexpr float kSurfaceFileVersion = recio::kSuiteVersion;

// Writes the surface coefficients file to `file` (opened by the caller, left open).
// xk: head knot coordinates, knots x head spline variables (leading dimension LK).
// xks: surface knot coordinates held as LK x vars.nsurfvar x surfaces (column
//   (s-1)*vars.nsurfvar + j is surface spline variable j of surface s); only the first
//   vars.nss columns of each surface are written.
// a: null-space coefficients (head.nnull rows, one column per surface).
// v: knot coefficients (head.knots rows, one column per surface).
// Uses rho, gcv, msr, var, mse, avvar and ncol of `st`.
// Fatal "WRCOF - COUNT TOO LARGE FOR SURFACE COEFFICIENTS FILE" when a count or code does
// not fit its field (nothing is written then), "WRCOF - ERROR WRITING SURFACE COEFFICIENTS
// FILE" when the file cannot be written.
void wrcof(std::ostream& file, float version, const SurfaceHead& head, const Variables& vars, CMat xk, CMat xks,
           const SurfaceStats& st, CMat a, CMat v);

// The fitted surfaces as evaluation sees them: the model from head and vars (the first
// vars.nvar transformation codes), and the arrays, which the set views and does not copy.
//   knotmap  spline variable -> column of xk (1-based)
//   a, b     null-space and knot coefficients, one column per surface
//   xk       knot coordinates of the head spline variables
//   xk1      surface spline knot coordinates, variable j of surface s in column
//            (s-1)*xk1_cols + j
//   msr, sqb  mean square residual and back-transform scale per surface
SurfaceSet surface_set(const SurfaceHead& head, const Variables& vars, const int* knotmap, CMat a, CMat b, CMat xk,
                       CMat xk1, long xk1_cols, const double* msr, const double* sqb);

}  // namespace engine
