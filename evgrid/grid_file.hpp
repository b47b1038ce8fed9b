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
// flag value): G15.7 when that reads back as the same single precision value, the
// common case (-9999, -99999, 0), else G15.9, which always does, so that the header
// holds the value of the masked cells.
std::string special_value_field(float special);

}  // namespace evgrid
