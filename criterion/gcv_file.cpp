/*
 * Asks for the parameter and output file names, builds the table's grid and columns, and writes
 * the table as text. add_pass fixes the grid from the first pass's mean diagonal and grows y by
 * kRows values per surface. write_gcv_file appends a mean column and refuses any non-finite value.
 * It then formats every row into one string and writes it with a single fwrite.
 */
#include "criterion/gcv_file.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "recio/program.hpp"
#include "recio/file.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace criterion {

namespace {

// The message "PROGRAM - TEXT" of a condition that ends the run.
std::string message(std::string_view program, const char* text) { return std::string(program) + " - " + text; }

}  // namespace

std::vector<double> log_grid(std::string_view program, double dbar) {
    if (!(dbar > 0.0) || !std::isfinite(dbar)) throw recio::Fatal(message(program, "MEAN DIAGONAL NOT POSITIVE"));
    std::vector<double> logs(kRows);
    // With a mean diagonal of 100, L(1) = 2 - 10 = -8 and row 201 is about -8 + 200*0.1 = 12, so
    // rho runs from roughly 1e-8 to 1e12.
    double l = std::log10(dbar) - 10.0;
    for (double& x : logs) {
        x = l;
        l = l + 0.1;
    }
    return logs;
}

double* add_pass(std::string_view program, Table& table, const double* diagonal, long order, int nsp) {
    if (table.logs.empty()) {
        double sum = 0.0;
        for (long i = 0; i < order; ++i) sum += diagonal[i];
        table.logs = log_grid(program, sum / static_cast<double>(order));
    }
    // Columns are appended in pass order, so the returned pointer is the first of this pass's nsp
    // columns. It stays valid only until y is resized again.
    const size_t first = table.y.size();
    table.y.resize(first + static_cast<size_t>(nsp) * kRows);
    return table.y.data() + first;
}

ParameterFile ask_parameter_file(recio::Dialogue& dlg, std::string_view program) {
    static const recio::Format prompt("(/,' OPTIMISATION PARAMETERS FILE:')");
    recio::put(dlg.out(), prompt);
    const std::string name = dlg.ask_name();
    ParameterFile pf;
    std::error_code ec;
    // A missing or non-regular name, or a failed size query, leaves pf.file null, and the check
    // below turns that into the Fatal.
    if (!name.empty() && std::filesystem::is_regular_file(name, ec)) {
        pf.bytes = std::filesystem::file_size(name, ec);
        if (!ec) pf.file = recio::TextIn::open(name);
    }
    if (!pf.file) throw recio::Fatal(message(program, "ERROR OPENING OPTIMISATION PARAMETER FILE"), name);
    return pf;
}

std::string ask_output_name(recio::Dialogue& dlg, std::string_view program) {
    static const recio::Format prompt("(/,' OUTPUT FILE NAME:')");
    recio::put(dlg.out(), prompt);
    std::string name = dlg.ask_name();
    if (recio::file_exists(name)) throw recio::Fatal(message(program, "OUTPUT GCV FILE ALREADY EXISTS"), name);
    return name;
}

void reserve_gcv_file(recio::RunOutputs& outputs, std::string_view program, const std::string& name) {
    outputs.reserve_or_fail(name, message(program, "OUTPUT GCV FILE ALREADY EXISTS"),
                            message(program, "ERROR OPENING OUTPUT GCV FILE"));
}

void write_gcv_file(recio::RunOutputs& outputs, std::string_view program, const std::string& path, Table& table) {
    const int nsurf = table.columns();
    if (nsurf >= 2) {
        table.y.resize(static_cast<size_t>(nsurf + 1) * kRows);
        for (int k = 1; k <= kRows; ++k) {
            double sum = 0.0;
            for (int j = 1; j <= nsurf; ++j) sum += table.at(k, j);
            // With three surfaces, row k's mean goes to index 3*201 + k-1, the fourth column,
            // after which columns() reports 4.
            table.y[static_cast<size_t>(nsurf) * kRows + static_cast<size_t>(k - 1)] = sum / nsurf;
        }
    }
    for (double v : table.y)
        if (!std::isfinite(v)) throw recio::Fatal(message(program, "CRITERION NOT FINITE"));
    const int n = table.columns();
    // A record: I4, F8.3, then the n values in E12.4, each field written on its own so
    // that any number of surfaces makes a record (a repeat count has its bound).
    static const recio::Format row_head("(I4,F8.3)", recio::widen_ints);

    recio::OutputStream f = outputs.create(path);
    if (!f) throw recio::Fatal(message(program, "ERROR OPENING OUTPUT GCV FILE"), path);
    std::string text;
    for (int k = 1; k <= kRows; ++k) {
        text += row_head(k, table.logs[static_cast<size_t>(k - 1)]);
        text.pop_back();  // the record goes on
        for (int j = 1; j <= n; ++j) text += recio::format_real('E', table.at(k, j), 12, 4);
        text += '\n';
    }
    // The whole table goes out in one fwrite; a short count or a failed close both raise the write
    // error.
    const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    if (!f.close() || !written) throw recio::Fatal(message(program, "ERROR WRITING GCV FILE"), path);
}

void print_end(std::ostream& out, std::string_view stamp) {
    out << '\n';
    recio::print_stamp(out, stamp);
}

}  // namespace criterion
