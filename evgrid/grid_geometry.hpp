// The grid over which evgrid evaluates: its geometry and the dialogue that fixes it.
#pragma once

#include <array>
#include <ostream>
#include <span>

#include "recio/textin.hpp"

namespace evgrid {

// The geometry of the grid. Two-entry arrays hold the first grid variable (along which
// the columns run) at [0] and the second (along which the rows run) at [1].
// Column i (1-based) lies at x = first[0] + (i - 1) * spacing[0]; row r (1-based, row 1
// at the top) at y = first[1] + (n[1] - r) * spacing[1].
struct GridGeometry {
    int option = 0;                    // 0 points at cell corners, 1 at cell centres
    std::array<int, 2> index{};        // head variable of each grid variable; 0 none
    std::array<double, 2> lower{};     // limits as typed
    std::array<double, 2> upper{};
    std::array<double, 2> first{};     // coordinates of the first and last points
    std::array<double, 2> last{};
    std::array<double, 2> spacing{};
    std::array<int, 2> n{};            // numbers of points: columns, rows
    int ref_unit = 0;                  // common reference unit code of the two, else 0

    int columns() const { return n[0]; }
    int rows() const { return n[1]; }
};

// The grid specification dialogue: position option, then for each grid variable its
// head variable index, limits and spacing.
// index: the input grid table, entries 0 (mask grid) to nhead; all 0 on entry; the
//   first grid variable's entry becomes -1 and the second's -2.
// wlower, wupper: limits of the variables widened by their margins, variable v at [v-1].
// units: reference unit codes, variable v at [v], with units[0] = 0.
// Fatal "GETLIM - ..." messages for unreadable or illegal answers.
void getlim(recio::TextIn& in, std::ostream& out, int nhead, std::span<int> index, std::span<const double> wlower,
            std::span<const double> wupper, std::span<const int> units, GridGeometry& grid);

}  // namespace evgrid
