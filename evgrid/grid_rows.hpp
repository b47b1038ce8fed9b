// Grid rows: one row of every input grid read, one row of every output grid written.
//
// Rows of every kind run from the top row down, columns from the lowest x. A binary row
// is a record of (columns x 4) bytes of single precision values, least significant byte
// first, with no framing: record r of a file holds row r. A text row starts on a new
// line and is read free-form across as many lines as it needs; the rest of its last line
// is passed over. An X,Y,Z file holds one record per written cell: with a format a text
// record of x (single precision), y (double precision) and the value (single precision);
// without, a sequential binary record of the same items (4 + 8 + 4 bytes).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/matrix.hpp"
#include "evgrid/grid_file.hpp"
#include "evgrid/grid_geometry.hpp"
#include "evgrid/input_grids.hpp"

namespace evgrid {

// Reads row r of the input grids of entries first .. first + modes.size() - 1 (first 0:
// the head variables, entry 0 being the mask grid; first 1: the surface variables of one
// selected surface). modes[k] and grids[k] belong to entry first + k.
// A constant fills column j of `vars` (entry j), a grid row is copied into it; grid
// variables (mode below 0) and the absent mask are left alone. A cell that holds the
// special value of a grid with a special value gets its spflag set (flags accumulate
// over the grids). zz: a buffer of one row.
// Fatal "GETROW - END OF INPUT GRID FILE IN ROW r: name" when the grid ends before the
// row is complete, "GETROW - ERROR READING INPUT GRID ROW r: name" for a value that does
// not read.
void getrow(int r, int first, std::span<const int> modes, std::span<InputGrid> grids, const GridGeometry& grid,
            engine::Mat vars, std::span<float> zz, std::span<int> spflag);

// Writes row r (at y) of one output grid of the mode. With mask 1, an X,Y,Z file leaves
// out the cells that hold the special value; the other modes write every cell.
// Fatal "WRTROW - ERROR WRITING OUTPUT GRID ROW r: name" when the row cannot be written;
// for a value that does not fit the format or touches the field before it, see format_row.
void wrtrow(int r, int mode, GridFile& file, const GridGeometry& grid, double y, std::span<const float> values, int mask,
            float special);

// The two halves of wrtrow for a text output grid (one with a format), so that rows can
// be formatted on several cores and written in order: format_row appends the text of a
// row to `text` (and touches nothing else: rows of one grid may be formatted at once),
// write_text_row writes it as row r, with wrtrow's message when it cannot.
// Fatal "WRTROW - VALUE v DOES NOT FIT OUTPUT FORMAT (...)" from format_row (and so from
// wrtrow) when a value (or x or y) does not fit its field of the user's format; "WRTROW -
// VALUE v IN ROW r, COLUMN c HAS NO BLANK OR COMMA BEFORE IT IN OUTPUT FORMAT (...): name"
// when the field of a value (of a row, or x, y or the value of an X,Y,Z record; c is the
// cell's column) begins with a character other than a blank right after one other than a
// blank or a comma, so that a reader splitting the records at blanks and commas would
// take the two for one value, "... IS WRITTEN OVER IN OUTPUT FORMAT (...): name" when
// a later descriptor of the format writes over part of the value's field, and "... HAS
// TEXT OTHER THAN BLANKS OR COMMAS AFTER IT (or BEFORE IT) IN OUTPUT FORMAT (...): name"
// when a literal leaves in the row a character other than a blank or a comma outside the
// values' fields, which readers would take for a value or part of one (see output_format
// and recio::FieldsTouch).
void format_row(int r, int mode, const GridFile& file, const GridGeometry& grid, double y, std::span<const float> values,
                int mask, float special, std::string& text);
void write_text_row(int r, GridFile& file, std::string_view text);

}  // namespace evgrid
