// Input grids of evgrid: per independent variable, the mode (constant or one of three
// grid formats) and the constant or the input grid, opened and tested against the grid.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "engine/matrix.hpp"
#include "evgrid/arcinfo.hpp"
#include "evgrid/grid_file.hpp"
#include "evgrid/grid_geometry.hpp"
#include "recio/textin.hpp"

namespace evgrid {

// One entry of an input grid table: a head variable (entry 0 the mask grid), or a
// surface variable for one selected surface. The mode is held apart, one per variable
// (InputTables::index / indexs): -1, -2 grid variable, 0 constant (mask: none), 1 generic grid,
// 2 Arc/Info grid, 3 IDRISI image.
struct InputGrid {
    GridFile file;         // the input grid (modes 1 to 3), with its connection number
    std::string name;      // the file name as typed
    std::string format;    // blank: binary rows; else text rows
    int off = 0;           // 1 when the grid has a special value
    float con = 0.0f;      // mode 0: the constant; modes 1 to 3: the special value
};

// The dialogue of one variable: `var` 0 is the mask grid, a head variable is numbered
// 1..nhead and a surface variable 1..nsurf among the surface variables. sets: 1 x sets
// view of the variable's entries, one per set (one for a head variable, one per selected
// surface for a surface variable); surfaces: the surface number of each set (0 for a
// head variable). mode: the variable's mode, asked once. mask: the masking switch,
// raised by any grid with a special value. ref_unit: the variable's reference unit code.
void getind(int& counter, recio::TextIn& in, std::ostream& out, int& mask, int var,
            std::span<const int> surfaces, int& mode, const GridGeometry& grid, engine::MatView<InputGrid> sets,
            int ref_unit);

// One set: the mode (set 1 only), then the constant or the grid file name, and the grid
// opened. grid_ref_unit, grid_value_unit: the unit codes of the grid (IDRISI images only;
// else 0).
void getvar(int& counter, recio::TextIn& in, std::ostream& out, int var, int set, int surface, int& mode,
            InputGrid& entry, const GridGeometry& grid, int& grid_ref_unit, int& grid_value_unit);

// Opens the input grid entry.name of the mode and tests it against the grid: a generic
// grid after its row format and special value dialogue, an Arc/Info grid by its header,
// an IDRISI image by its documentation file.
void opnigd(recio::TextIn& in, std::ostream& out, InputGrid& entry, const GridGeometry& grid, int mode,
            int& ref_unit, int& value_unit);

}  // namespace evgrid
