// Grid files of evgrid: an open grid (input or output) and the names of its companions.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "recio/binfile.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace evgrid {

// Modes of grids: output grids take all four; for input grids 0 is a constant instead.
enum GridMode : int { kXyz = 0, kGeneric = 1, kArcInfo = 2, kIdrisi = 3 };

// One open grid file. Every grid file of a run has a connection number of its own,
// given by the grid connection counter in the order in which the dialogue opens them;
// exactly one of the file members is open, by the kind of grid:
//   text_in   a text input grid, read free-form row by row;
//   rows      binary rows of (columns x 4) bytes, input or output;
//   records   sequential binary records (binary X,Y,Z output);
//   text_out  a text output grid, written with `format`.
struct GridFile {
    int unit = 0;
    std::string path;  // the file as opened
    std::unique_ptr<recio::TextIn> text_in;
    std::unique_ptr<recio::DirectFile> rows;
    std::unique_ptr<recio::SeqWriter> records;
    recio::OutputStream text_out;
    std::optional<recio::Format> format;  // parsed user format of a text output grid
    long next = 1;                        // next record of a generic binary grid

    bool is_open() const { return text_in || rows || records || text_out; }
    // Closes whichever file is open; false when rows still buffered could not be written.
    bool close();
};

// The name with a 4-character extension (".img", ".doc", ".hdr"): an extension of up to
// three characters after the first dot or blank of the last path component is replaced,
// a name without one gets it appended, and a longer one is kept whole with the extension
// appended. The name is left-adjusted and its trailing blanks dropped first.
// Fatal "NAMJON - NAME TOO LONG" when the result would exceed 255 characters.
std::string namjon(std::string_view name, std::string_view extension);

// The special value of a grid as its header writes it (Arc/Info NODATA_VALUE, IDRISI
// flag value), the same number that the masked cells hold, so that every reader, in single
// or double precision, finds them equal.
// A text grid (cells: the masked cells' number as the row format writes it): G15.7 where
// that is the same decimal number, else the cells' own digits, laid out as G15 lays out
// its numbers. A binary grid (cells blank; the cells hold the single precision value):
// the fewest significant digits from G15.7 to G15.9 that read back as that value and lie
// within the single precision range, else nine digits rounded toward zero (the largest
// single precision value, whose nearest nine digits lie beyond it: a reader would drop a
// special value out of range).
std::string special_value_field(float special, std::string_view cells);

}  // namespace evgrid
