/*
 * Moves grid rows between files and the evaluation. getrow fills the columns of the variables
 * matrix from row r of each input grid, a binary record or a free-form text row, and flags cells
 * that hold a grid's special value. wrtrow writes one output row, either as text through
 * format_row then write_text_row, or as binary rows or X,Y,Z records. The text path is split
 * because format_row only builds a string, so rows can be formatted apart and then written in row
 * order.
 */
#include "evgrid/grid_rows.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "evgrid/output_grids.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace evgrid {

// Binary rows are written and read as the machine holds single precision values.
static_assert(std::endian::native == std::endian::little, "binary grid rows are least significant byte first");

using recio::Fatal;

namespace {

[[noreturn]] void row_failure(const char* what, int r, const std::string& path) {
    throw Fatal(std::string(what) + std::to_string(r) + ": " + path);
}

// One row read free-form. Every value must come from the file: a slash or null values
// would leave cells of the row unset.
void read_text_row(recio::TextIn& in, int r, const std::string& path, std::span<float> zz) {
    // Reused per thread across rows; each cell is preset to NaN so that a cell the free-form read
    // leaves unset is caught by the scan below.
    thread_local std::vector<recio::Target> targets;
    targets.clear();
    for (float& v : zz) {
        v = std::numeric_limits<float>::quiet_NaN();
        targets.emplace_back(v);
    }
    switch (recio::read_free(in, targets)) {
    case recio::ReadStatus::ok: break;
    // row_failure throws, so neither case falls through to the next.
    case recio::ReadStatus::end: row_failure("GETROW - END OF INPUT GRID FILE IN ROW ", r, path);
    case recio::ReadStatus::error: row_failure("GETROW - ERROR READING INPUT GRID ROW ", r, path);
    }
    for (float v : zz)
        if (std::isnan(v)) row_failure("GETROW - ERROR READING INPUT GRID ROW ", r, path);
}

}  // namespace

void getrow(int r, int first, std::span<const int> modes, std::span<InputGrid> grids, const GridGeometry& g,
            engine::Mat vars, std::span<float> zz, std::span<int> spflag) {
    const int ncols = g.n[0];
    const std::span<float> row = zz.first(static_cast<size_t>(ncols));
    for (size_t k = 0; k < modes.size(); ++k) {
        const int j = first + static_cast<int>(k);
        const int mode = modes[k];
        InputGrid& e = grids[k];
        if (mode < 0) continue;
        if (mode == 0) {
            if (j == 0) continue;
            for (int i = 1; i <= ncols; ++i) vars(i, j) = e.con;
            continue;
        }
        GridFile& f = e.file;
        if (f.rows) {
            // Generic grids are read record after record, the others by row number.
            const long record = mode == kGeneric ? f.next++ : r;
            if (!f.rows->read(record, row.data())) row_failure("GETROW - END OF INPUT GRID FILE IN ROW ", r, f.path);
            // A NaN or infinite cell is refused as the text reader refuses it: no input
            // grid of any format brings a non-finite value into the evaluation.
            for (float v : row)
                if (!std::isfinite(v)) row_failure("GETROW - ERROR READING INPUT GRID ROW ", r, f.path);
        } else {
            read_text_row(*f.text_in, r, f.path, row);
        }
        // For a grid, con is compared as its special value; a match sets the flag and nothing
        // clears it, so flags from the other grids of this row remain.
        if (e.off == 1)
            for (int i = 0; i < ncols; ++i)
                if (row[static_cast<size_t>(i)] == e.con) spflag[static_cast<size_t>(i)] = 1;
        // Entry 0, the mask grid, only contributes flags; it has no column in vars.
        if (j > 0)
            for (int i = 1; i <= ncols; ++i) vars(i, j) = row[static_cast<size_t>(i - 1)];
    }
}

namespace {

// A value whose field a reader splitting the records at blanks and commas would not find
// whole: the row, the column of the value's cell, the format and the grid named.
[[noreturn]] void fields_failure(const recio::FieldsTouch& e, int r, size_t column, const std::string& path) {
    throw Fatal("WRTROW - VALUE " + e.value + " IN ROW " + std::to_string(r) + ", COLUMN " + std::to_string(column) +
                    " " + recio::FieldsTouch::phrase(e.fault) + " IN OUTPUT FORMAT " + e.format,
                path);
}

}  // namespace

void format_row(int r, int mode, const GridFile& file, const GridGeometry& g, double y, std::span<const float> values,
                int mask, float special, std::string& text) try {
    const int ncols = g.n[0];
    // X,Y,Z mode writes one record per cell and leaves out masked cells; x is narrowed to single
    // precision while y stays double, as the record layout requires.
    if (mode == kXyz) {
        const double x0 = g.first[0], dx = g.spacing[0];
        for (int i = 1; i <= ncols; ++i) {
            const float z = values[static_cast<size_t>(i - 1)];
            if (mask == 1 && z == special) continue;
            const recio::Item cell[] = {recio::Item(static_cast<float>(x0 + (i - 1) * dx)), recio::Item(y),
                                        recio::Item(z)};
            try {
                file.format->write(text, cell);
            } catch (const recio::FieldsTouch& e) {
                // Each record holds one cell, so the reported column is that cell's i.
                fields_failure(e, r, static_cast<size_t>(i), file.path);
            }
        }
        return;
    }
    thread_local std::vector<recio::Item> items;
    items.clear();
    for (int i = 0; i < ncols; ++i) items.emplace_back(values[static_cast<size_t>(i)]);
    try {
        file.format->write(text, items);
    } catch (const recio::FieldsTouch& e) {
        // e.item counts from 0, so item 0 is column 1.
        fields_failure(e, r, e.item + 1, file.path);
    }
} catch (const recio::FieldOverflow& e) {
    // A value too wide for its field, on either path, ends the run as a WRTROW fatal.
    throw Fatal(std::string("WRTROW - ") + e.what());
}

void write_text_row(int r, GridFile& file, std::string_view text) {
    // An empty text, such as an X,Y,Z row whose cells are all masked, writes nothing; a short
    // fwrite count means the write failed.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file.text_out.get()) != text.size())
        row_failure("WRTROW - ERROR WRITING OUTPUT GRID ROW ", r, file.path);
}

void wrtrow(int r, int mode, GridFile& file, const GridGeometry& g, double y, std::span<const float> values, int mask,
            float special) {
    if (file.format) {
        thread_local std::string text;
        text.clear();
        format_row(r, mode, file, g, y, values, mask, special, text);
        write_text_row(r, file, text);
        return;
    }
    const int ncols = g.n[0];
    bool ok = true;
    if (mode == kXyz) {
        const double x0 = g.first[0], dx = g.spacing[0];
        // The loop stops at the first record that fails, and that failure is reported once below.
        for (int i = 1; i <= ncols && ok; ++i) {
            const float z = values[static_cast<size_t>(i - 1)];
            if (mask == 1 && z == special) continue;
            const float x = static_cast<float>(x0 + (i - 1) * dx);
            // 4 + 8 + 4 bytes: x as float, y as double, z as float.
            ok = file.records->write({{&x, 4}, {&y, 8}, {&z, 4}});
        }
    } else {
        // Numbered as getrow numbers them: a running counter for generic grids, row r otherwise.
        const long record = mode == kGeneric ? file.next++ : r;
        ok = file.rows->write(record, values.data());
    }
    if (!ok) row_failure("WRTROW - ERROR WRITING OUTPUT GRID ROW ", r, file.path);
}

}  // namespace evgrid
