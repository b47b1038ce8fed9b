// Output grids of evgrid: the dialogue that fixes their mode, special value, names and
// format, and the creation of every grid file before the row loop.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "evgrid/grid_file.hpp"
#include "evgrid/grid_geometry.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace evgrid {

// One kind of output grids (the surface grids or the error grids): one grid per
// selected surface, all with the same mode, special value and format.
struct OutputGrids {
    int mode = 0;                     // 0 X,Y,Z file, 1 generic grid, 2 Arc/Info grid, 3 IDRISI image
    float special = -9999.0f;         // asked only when the masking switch is 1
    std::string format;               // blank: binary output
    std::string cells;                // the masked cells' number in text row grids (special_cells)
    std::vector<std::string> names;   // per selected surface; IDRISI images with ".img"
    std::vector<GridFile> files;      // per selected surface, open for the row loop
};

// The whole dialogue of one kind and the creation of its files, as the outputs of
// `outputs`. ind: the selected surface numbers; counter: the grid
// connection counter, one more per grid created.
void outgrd(recio::TextIn& in, std::ostream& out, OutputGrids& grids, int mask, std::span<const int> ind,
            int& counter, const GridGeometry& grid, recio::RunOutputs& outputs);

// The mode of the output grids; modes 2 and 3 need square cells.
int setmod(recio::TextIn& in, std::ostream& out, const GridGeometry& grid);

// One file name per selected surface, tested for existence (on disk and among the run's
// outputs), then the format. An IDRISI image's documentation file name is tested too; the
// file is reserved at the end of the dialogue (reserve_docs).
void getout(recio::TextIn& in, std::ostream& out, std::span<const int> ind, std::vector<std::string>& names,
            std::string& format, int mode, recio::RunOutputs& outputs);

// Reserves the documentation files of the IDRISI images of `grids`, so that one that
// cannot be made ends the run before the rows: "WRTREF - ERROR OPENING IDRISI IMAGE
// DOCUMENTATION FILE" and its name.
void reserve_docs(const OutputGrids& grids, recio::RunOutputs& outputs);

// Creates the grid file `name` new for the mode and format (Arc/Info grids through
// wrthed, with their header; cells as wrthed takes it).
void opngrd(GridFile& file, const std::string& name, const std::string& format, const GridGeometry& grid, int mask,
            float special, std::string_view cells, int mode, recio::RunOutputs& outputs);

// The parsed user format of a text output grid. Fatal "OPNGRD - ILLEGAL OUTPUT GRID
// FORMAT" when it is no edit-descriptor list (or one outside the format's bounds), or
// when it cannot write the records of the mode: x, y and the value of a cell (mode 0), or
// a row of `columns` values. The format throws recio::FieldOverflow for a value that does
// not fit its field and recio::FieldsTouch for a value's field that is written over or
// begins right after a character other than a blank or a comma (Format::Fields::apart).
recio::Format output_format(const std::string& format, int mode, int columns);

// The special value's number in the masked cells of a text row grid written with
// `format`, as a header carries it: a row of `columns` special values must come out as
// separate fields, each one number within a thousandth of the special value (0 exactly
// for 0), and in an Arc/Info or IDRISI grid all the same number. Trailing zeros of a
// fraction are dropped from a number longer than kHeaderNumber characters.
// Fatal "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: grid" when
// the value does not fit its field, is written too far from itself or as different
// numbers in a grid with a header; "OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO
// SEPARATOR: grid" when the fields run together (or otherwise do not read back). `grid`:
// the first grid written with the format, which says whether the surface or the error
// grids' answer is at fault.
std::string special_cells(const std::string& format, int mode, int columns, float special, const std::string& grid);

// The longest number a header line's value holds: readers take 60 characters after the
// key, the first a blank.
inline constexpr size_t kHeaderNumber = 59;

}  // namespace evgrid
