// Reading a surface coefficients file, in two steps so that the caller can size its
// arrays in between: rdsrf1 reads the header and the variable description and prints the
// surface summary; rdsrf2 reads the knots, the statistics and the coefficients.
//
// Both the tagged layout that the fitting programs write and the earlier untagged layout
// (no tag line: the file starts with its counts line) are read.
// The record layouts are the writer's, engine::surface_records() (engine/surface_file.hpp).
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "recio/textin.hpp"

namespace evaluate {

// The per-surface values of the statistics records, and the back-transform scale derived
// from them. Each span holds at least the surface count entries.
struct SurfaceStatistics {
    std::span<double> rho, gcv, msr, var, mse, sqb, avr;
};

// Three-character units name of a units code 0..8 ("   ", "m  ", "ft ", ...).
const char* units_name(int code);

// Reads the tag line (or, in an untagged file, takes the first record as the counts
// line), the counts line and the variable records from `file`, positioned at its start;
// `file_bytes` is the file's size in bytes, against which the counts are checked before
// the caller allocates by them. With print > 0 the surface summary goes to `out`.
// Fills head (all but kconst for a covariance type above 0, which it leaves as it is)
// and vars: its counts, limits, margins, codes, coefficients and index maps. vars must
// have been made with the maximum variable count the caller allows.
void rdsrf1(std::ostream& out, recio::TextIn& file, std::uintmax_t file_bytes, int print, engine::SurfaceHead& head,
            engine::Variables& vars);

// Reads the rest of the file after rdsrf1: the head knot coordinates into columns
// 1..vars.nhs of x; for each surface s, the covariance function constant into
// head.kconst (covariance type above 0; the last surface's value stays), the statistics
// record into st (with sqb), the surface knot coordinates into columns
// (s-1)*vars.nss + 1 .. s*vars.nss of xs, the null-space coefficients into column s of a
// and the knot coefficients into column s of v.
void rdsrf2(recio::TextIn& file, const engine::Variables& vars, engine::SurfaceHead& head,
            const SurfaceStatistics& st, engine::Mat x, engine::Mat xs, engine::Mat a, engine::Mat v);

// The arrays of a surface coefficients file beyond its header, as the evaluation programs
// hold them: per-surface statistics, knots and coefficients.
struct SurfaceArrays {
    std::vector<double> rho, gcv, msr, var, mse, sqb, avr;
    engine::Matrix x, xs, a, v;

    // The surface set of the evaluation routines over these arrays.
    engine::SurfaceSet set(const engine::SurfaceHead& head, const engine::Variables& vars);
};

// Sizes the arrays by what rdsrf1 read into head and vars, then reads them with rdsrf2.
void read_surfaces(recio::TextIn& file, const engine::Variables& vars, engine::SurfaceHead& head,
                   SurfaceArrays& s);

}  // namespace evaluate
