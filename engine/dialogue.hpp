// The fitting dialogues: what the user wants fitted.
//
// Each routine prints its prompts on `out`, reads one answer at a time from the directive
// stream `in`, echoes every answer at once and then tests it. A failure ends the run with
// recio::Fatal carrying the routine's own message. The fitting programs call them in the
// order gettle, getpos, setup0, setup1, setup2, then, after their own file-name dialogue,
// getval.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/variables.hpp"
#include "recio/textin.hpp"

namespace engine {

// The answers of gettle, setup0, setup1 and setup2. Each routine fills its own group and
// reads none of the others, except setup2, which reads the surface count and the fitting
// pass count that setup1 set.
struct SurfaceDirectives {
    // gettle
    std::string title;           // 60 characters, left-adjusted, padded with blanks
    int units = 0;               // surface value units code 0..8
    int missing_on = 0;          // missing-data switch: 1 when missing > -9999.0
    float missing = -9999.0f;    // missing data value

    // setup0
    int dep_transform = 0;       // dependent variable transformation 0, 1, 2 or 5
    int order = 0;               // order of spline m
    int nnull = 0;               // null-space size
    int ctype = 0;               // covariance type, always 0 (thin-plate kernel)
    double kconst = 0.0;         // kernel constant

    // setup1
    int nsurf = 0;               // surface count
    int nrelvar = 0;             // relative variances per data record: 0, 1 or nsurf
    int nrvcol = 0;              // relative variance columns: max(nrelvar, 1)
    int npass = 0;               // fitting passes: 1 or nsurf
    int surfs_per_pass = 0;      // nsurf / npass

    // setup2
    int optdir = 0;              // optimization directive 0, 1 or 2
    std::vector<int> iopt;       // smoothing directive per surface, 0..4
    std::vector<double> par;     // value typed per surface (0.0 for directives 1 and 4)
};

// Title, surface value units code and missing data value.
void gettle(recio::TextIn& in, std::ostream& out, SurfaceDirectives& sd);

// Dependent variable transformation and order of spline for `nspl` spline variables and
// `ncov` covariates; also sets the covariance type, null-space size and kernel constant.
// An order above kMaxNullTerms, or one whose null space would exceed that many terms, is
// refused as an unreadable answer.
void setup0(recio::TextIn& in, std::ostream& out, int nspl, int ncov, SurfaceDirectives& sd);

// The most surfaces a fit takes: far beyond any memory, and low enough that no sum or
// product the arrays are sized by overflows.
constexpr int kMaxSurfaces = 1 << 30;

// Surface count and relative variance count; derives the fitting passes. A count above
// `max_surfaces` is refused as an unreadable answer. `nsurfv` is the
// surface variable count: with surface variables every surface has a pass of its own.
// `variances` names the variances in the prompt and the messages: knopik asks for "ERROR
// VARIANCES", and takes any count up to its memory test (max_surfaces INT_MAX).
void setup1(recio::TextIn& in, std::ostream& out, int nsurfv, SurfaceDirectives& sd,
            std::string_view variances = "RELATIVE VARIANCES", int max_surfaces = kMaxSurfaces);

// Optimization directive and the smoothing directive and value of every surface, for the
// surface count and fitting pass count in `sd`; sizes iopt and par to the surface count.
void setup2(recio::TextIn& in, std::ostream& out, SurfaceDirectives& sd);

// The answers of getval. When no validation file is named only `file` and `maxpts` are
// set; the caller then validates nothing.
struct ValidationDirectives {
    std::string file;       // validation data file name, trimmed; empty: no validation
    int maxpts = 0;         // maximum validation points: 0 without a file, else at least 1
    int width = 0;          // validation site label width, clamped to 0..maximum
    std::string format;     // validation data format, trimmed; empty: free-form records
    int nrelvar = 0;        // relative variances of a validation record: always 0
    std::string list_file;  // validation data list file name, trimmed; empty: no list
};

// The validation data file and how to read it, and the validation data list file. An
// input must exist and an output must not; nothing is opened or created. `max_width` is
// the largest site label width; nhead, nsurfv and nsurf are the head variable, surface
// variable and surface counts shown in the format prompt. `taken` holds the output names
// the caller's own dialogue has accepted: the list file may not be one of them
// ("GETVAL - OUTPUT FILE NAMED TWICE"), since it could then not be created after the fit.
void getval(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
            ValidationDirectives& vd, std::span<const std::string> taken = {});

// The independent variables: counts of each kind (at most `max_vars` in all), then for
// every variable its limits, transformation, reference unit and margins.
Variables getpos(recio::TextIn& in, std::ostream& out, int max_vars);

}  // namespace engine
