// Arc/Info grid headers: reading and testing them against the grid, opening input grids,
// creating output grids with their header.
//
// A text grid holds its header lines at the head of the grid file, followed by the rows;
// a binary float grid holds only rows, its header lines standing in a file named after
// the grid with the extension ".hdr". Header lines as written:
//   ('NCOLS ',I8,/,'NROWS ',I8)
//   (A9,1X,G22.14)  XLLCENTER or XLLCORNER, then YLLCENTER or YLLCORNER
//   ('CELLSIZE',2X,G22.14)
//   ('NODATA_VALUE',1X,G15.7)      only when the grid has a special value: the number
//                                  the masked cells hold, G15.7 where that writes it
//                                  (special_value_field)
//   ('BYTEORDER LSBFIRST')         header file only
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "evgrid/grid_file.hpp"
#include "evgrid/grid_geometry.hpp"
#include "recio/textin.hpp"

namespace evgrid {

// What a header is tested against: the numbers of columns and rows, the point at column
// 1 of the bottom row, and the spacings.
struct GridCells {
    int ncols = 0, nrows = 0;
    double x = 0.0, y = 0.0;
    std::array<double, 2> spacing{};
};

// The cells of an input grid: the first point coordinates of the grid specification.
GridCells input_cells(const GridGeometry& grid);
// The cells of an output grid: the lower limits, moved to the lower-left cell centre
// when the limits are cell edges (position option 1).
GridCells output_cells(const GridGeometry& grid);

// Reads a header from `file` (at its start) and tests it against the cells. Returns
// false when no header could be read (line 1 not keyed N/n, a count not positive, or a
// line among the first five missing). On return `file` is positioned after the header:
// a sixth line that is not a NODATA_VALUE line is left to be read again.
// off, special: 1 and the value of a NODATA_VALUE line, else 0.
// Fatal "CHKHED - INCOMPATIBLE ..." when a header read does not fit the cells.
bool chkhed(recio::TextIn& file, const GridCells& cells, int& off, float& special);

// Opens the Arc/Info input grid `name`: a text grid when its own head holds a header,
// else a binary grid with the header file namjon(name, ".hdr"). Sets format to "ascii"
// for a text grid and blank for a binary one, and file (text_in or rows) open at its
// first row. off, special: from the NODATA_VALUE line.
void redhed(GridFile& file, const std::string& name, std::string& format, const GridCells& cells, int& off,
            float& special);

// Creates the Arc/Info output grid `name`: with a blank format a binary grid (header file
// namjon(name, ".hdr") created new, or an existing one kept when it fits the grid, its
// special value setting and the byte order of the rows; grid file created new for rows of
// columns x 4 bytes); otherwise a
// text grid created new with the header lines at its head and the parsed format in
// file.format. mask: the masking switch; special: the grid's special value; cells: the
// number its masked cells hold in a text grid (special_cells), blank otherwise. The files are
// outputs of `outputs`; a header this run wrote for an earlier grid is read back from its
// output.
void wrthed(GridFile& file, const std::string& name, const std::string& format, const GridGeometry& grid, int mask,
            float special, std::string_view cells, recio::RunOutputs& outputs);

// One value read free-form from a header value text; -9999 or -9999.0 when none reads.
int redint(std::string_view text);
float redrel(std::string_view text);
double reddbl(std::string_view text);

}  // namespace evgrid
