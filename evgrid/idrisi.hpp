// IDRISI image documentation files: a text file named after the image with the
// extension ".doc", one line per key; every key is 14 characters and its value starts at
// column 15. Lines written:
//    1 file title    2 data type     3 file type     4 columns       5 rows
//    6 ref. system   7 ref. units    8 unit dist.    9 min. X       10 max. X
//   11 min. Y       12 max. Y       13 pos'n error  14 resolution   15 min. value
//   16 max. value   17 value units  18 value error  19 flag value   20 flag def'n
//   21 legend cats  22 comment (average, optional)  23 comment (number of values)
//   24 comment (optional)  25 lineage (optional)
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "evgrid/arcinfo.hpp"
#include "evgrid/grid_file.hpp"
#include "evgrid/grid_geometry.hpp"

namespace evgrid {

// Unit name of a unit code 0..8 as written in a documentation file ("" for 0).
const char* doc_unit_name(int code);

// The message of a documentation file that cannot be made (followed by its name).
constexpr const char* kCannotOpenDoc = "WRTREF - ERROR OPENING IDRISI IMAGE DOCUMENTATION FILE";

// Creates the documentation file of the image `name` (namjon(name, ".doc")) new and
// writes lines 1 to 14 for a real image, binary for a blank format, else text.
// The grid reference unit code is grid.ref_unit, which must lie in 0..6.
// Fatal "WRTREF - ILLEGAL REFERENCE COORDS", "WRTREF - ERROR OPENING IDRISI IMAGE
// DOCUMENTATION FILE".
recio::OutputStream wrtref(recio::RunOutputs& outputs, const std::string& name, const std::string& format,
                                                    const GridGeometry& grid);

// Writes the whole documentation file of an output image after the image is complete.
// stats: minimum, maximum, average, count of evaluated cells, and two values always -1
// (value error unknown). mask, special: the masking switch and the images' special value;
// cells: the number the masked cells of a text image hold (special_cells), blank otherwise.
// comment, stamp: written as comment and lineage lines when not blank.
// Fatal "WRTDOC - ERROR WRITING IDRISI IMAGE DOCUMENTATION FILE" when it cannot be written.
void wrtdoc(const std::string& name, const std::string& format, const GridGeometry& grid, int value_units, int mask,
            float special, std::string_view cells, const std::array<float, 6>& stats, const std::string& comment,
            const std::string& stamp, recio::RunOutputs& outputs);

// Reads the documentation file of the input image `name`, tests it against the cells and
// opens the image: a binary image under `name` as typed (format blank), a text image
// under namjon(name, ".img") (format "ascii"). Returns the special value option and value
// (flag value line) and the reference and value unit codes of the image.
void reddoc(GridFile& file, const std::string& name, std::string& format, const GridCells& cells, int& off,
            float& special, int& ref_unit, int& value_unit);

}  // namespace evgrid
