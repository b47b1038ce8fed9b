// The computation of evgrid: the grid walked from the top row down in batches of rows,
// every input grid read and every output grid written a row at a time, in order, each
// batch evaluated on the cores at once (and the rows of text grids formatted there), and
// the summary statistics of the selected surfaces at the end.
#pragma once

#include <ostream>
#include <span>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/variables.hpp"
#include "evaluate/errors.hpp"
#include "evaluate/run_statistics.hpp"
#include "evgrid/grid_geometry.hpp"
#include "evgrid/input_grids.hpp"
#include "evgrid/output_grids.hpp"

namespace evgrid {

// The input grid tables. Head variables: entries 0 (the mask grid) to the head variable
// count, index[i] the mode of entry i (-1, -2 grid variable, 0 constant or no mask,
// 1 to 3 a grid). Surface variables: one mode per variable, and the entries as a
// column-major table of surface variables by positions in the selection, entry (j, k) at
// surf[(k - 1) * nsurf + j - 1], so that one position's entries are contiguous.
struct InputTables {
    std::vector<int> index;
    std::vector<InputGrid> head;
    std::vector<int> indexs;
    std::vector<InputGrid> surf;

    InputTables(int nhead, int nsurf, int nsel)
        : index(static_cast<size_t>(nhead + 1), 0),
          head(static_cast<size_t>(nhead + 1)),
          indexs(static_cast<size_t>(nsurf), 0),
          surf(static_cast<size_t>(nsurf) * static_cast<size_t>(nsel)) {}
};

// With the masking switch 0 every cell inside the limits of a grid that is written must
// have a value: a grid variable whose coordinates reach outside the domain of its
// transformation (a logarithm of a value at or below -B, a power of a negative value)
// ends the run here, before any output grid is created, with "EVGRID - FIRST GRID
// VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION AT x - USE A MASK OR LIMITS INSIDE
// THE DOMAIN" (or SECOND). Called only for runs with output grids: the summary alone
// leaves such cells out of its counts and sums. A variable of an anisotropy pair takes
// its domain from the other variable of the pair too: its cells are tested by the row
// loop.
void check_grid_domain(const engine::Variables& vars, const GridGeometry& grid);

// Walks the rows, then prints the summary statistics. s: the surfaces; ind: the selected
// surface numbers; btcode: the back-transform code; es: the error choice, es.etype -1
// when no error covariance file is named (es.cov, es.var are then not read). zgrids,
// egrids: the output surface and error grids (no files: none of that kind). mask: the
// masking switch. st is sized and started here; after the call it holds the averages,
// counts and standard errors that the summary printed.
// Fatal messages of getrow and wrtrow when a row cannot be read or written. With the
// masking flag 0 and output grids, a cell outside the domain of a transformation ends
// the run before its row is written: "CALEGD - INDEPENDENT VARIABLE n OUTSIDE THE DOMAIN
// OF ITS TRANSFORMATION IN ROW r, COLUMN c - USE A MASK OR VALUES INSIDE THE DOMAIN" (a
// grid variable named as in check_grid_domain); without output grids the cell is left
// out of the counts and sums.
void calegd(std::ostream& out, const engine::SurfaceSet& s, std::span<const int> ind, int btcode,
            const evaluate::ErrorSpec& es, const GridGeometry& grid, InputTables& in, OutputGrids& zgrids,
            OutputGrids& egrids, int mask, evaluate::RunStatistics& st);

}  // namespace evgrid
