// What critab and critkn share: the dialogue of the two file names, the grid of 201
// smoothing parameters and the GCV file.
//
// Grid: L(1) = log10(mean diagonal) - 10, L(k+1) = L(k) + 0.1 (each formed by adding 0.1
// to the one before); the smoothing parameter of row k is 10**L(k).
// GCV file (text, created new, no header): 201 records (I4,F8.3,nE12.4): k, L(k), the
// criterion of every surface in surface order, then their mean when there are two or more.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "recio/dialogue.hpp"
#include "recio/file.hpp"
#include "recio/textin.hpp"

namespace criterion {

constexpr int kRows = 201;

// The table of one run: the logarithms of the smoothing parameters and, column after
// column, the criterion of each surface at them (kRows values a column).
struct Table {
    std::vector<double> logs;
    std::vector<double> y;
    int columns() const { return static_cast<int>(y.size() / kRows); }
    double at(int k, int col) const { return y[static_cast<size_t>(col - 1) * kRows + static_cast<size_t>(k - 1)]; }
};

// The logarithms of the grid around the mean diagonal `dbar`. Fatal "<program> - MEAN
// DIAGONAL NOT POSITIVE" when it is not a positive number: there is no grid then.
std::vector<double> log_grid(std::string_view program, double dbar);

// Makes room for the columns of the next pass of `nsp` surfaces and returns the first of
// them. The first pass also fixes the grid from the mean of its `diagonal` (Fatal as
// log_grid); every later pass reuses it.
double* add_pass(std::string_view program, Table& table, const double* diagonal, long order, int nsp);

// The parameter file named in the dialogue, opened, with its size in bytes.
struct ParameterFile {
    std::unique_ptr<recio::TextIn> file;
    std::uint64_t bytes = 0;
};

// Prompts for the optimisation parameters file and opens it. Fatal "<program> - ERROR
// OPENING OPTIMISATION PARAMETER FILE" and the name when it is not a file that can be read.
ParameterFile ask_parameter_file(recio::Dialogue& dlg, std::string_view program);

// Prompts for the GCV file name. Fatal "<program> - OUTPUT GCV FILE ALREADY EXISTS" and the
// name when a file of that name exists.
std::string ask_output_name(recio::Dialogue& dlg, std::string_view program);

// Reserves the GCV file among the run's outputs once the dialogue and the parameter file's
// head are in, before the table is computed. Fatal "<program> - OUTPUT GCV FILE ALREADY
// EXISTS" or, when it cannot be made, "<program> - ERROR OPENING OUTPUT GCV FILE", each
// followed by the name.
void reserve_gcv_file(recio::RunOutputs& outputs, std::string_view program, const std::string& name);

// Adds the mean column when there are two or more surfaces, then writes the reserved GCV
// file. Fatal: "<program> - CRITERION NOT FINITE" (nothing is written), "<program> - ERROR
// OPENING OUTPUT GCV FILE" (it cannot be opened), "<program> - ERROR WRITING GCV FILE", the
// last two followed by the name.
void write_gcv_file(recio::RunOutputs& outputs, std::string_view program, const std::string& path, Table& table);

// The blank line and the stamp line that end a run.
void print_end(std::ostream& out, std::string_view stamp);

}  // namespace criterion
