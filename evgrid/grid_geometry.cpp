/*
 * Runs the dialogue that fixes the evaluation grid: the position option, then for each of the two
 * grid variables a head variable index, limits and spacing. Each answer is checked against the
 * variables' widened limits and against the table of head variables already taken. The
 * GridGeometry is then filled with the first and last point coordinates and the point counts
 * derived from them. The answers are read in that fixed order, one Dialogue per answer.
 */
#include "evgrid/grid_geometry.hpp"

#include <cmath>
#include <limits>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"

namespace evgrid {

using recio::Fatal;
using recio::Format;

void getlim(recio::TextIn& in, std::ostream& out, int nhead, std::span<int> index, std::span<const double> wlower,
            std::span<const double> wupper, std::span<const int> units, GridGeometry& g) {
    static const Format option_prompt(
        "(/,' GRID SPECIFICATIONS',/,' -------------------',/,"
        "' POSITION OPTION (0 - AT CELL CORNERS,',' 1 - AT CELL CENTRES):')");
    static const Format index_prompt("(/,' INDEX OF ',A,' GRID VARIABLE (NORMALLY',I2,'):')", recio::widen_ints);
    static const Format limits_prompt("(/,' LOWER LIMIT, UPPER LIMIT AND SPACING OF ',A,' GRID VARIABLE:')");
    static const Format limits_echo("(1X,2G22.14,G15.7)");
    static const Format counts("(/,' NUMBER OF COLUMNS =',I6,/,' NUMBER OF  ROWS   =',I6)", recio::widen_ints);

    recio::put(out, option_prompt);
    {
        recio::Dialogue d(in, out, recio::Routine{"GETLIM"}, "GETLIM - ERROR READING GRID POSITION OPTION");
        g.option = d.ask_int();
    }
    if (g.option != 0 && g.option != 1) throw Fatal("GETLIM - ILLEGAL OPTION");

    std::array<int, 2> unit{};
    for (int k = 1; k <= 2; ++k) {
        const char* word = k == 1 ? "FIRST" : "SECOND";
        const size_t e = static_cast<size_t>(k - 1);
        recio::put(out, index_prompt, word, k);
        int iv;
        {
            recio::Dialogue d(in, out, recio::Routine{"GETLIM"}, "GETLIM - ERROR READING GRID VARIABLE INDEX");
            iv = d.ask_int();
        }
        if (iv < 0 || iv > nhead) throw Fatal("GETLIM - ILLEGAL INDEX");
        g.index[e] = iv;
        if (iv > 0) {
            // An entry already negative was taken by the first grid variable, so one head variable
            // cannot serve as both; chosen entries are marked -1 and -2.
            if (index[static_cast<size_t>(iv)] < 0) throw Fatal("GETLIM - INDEX ALREADY USED");
            index[static_cast<size_t>(iv)] = -k;
            unit[e] = units[static_cast<size_t>(iv)];
        } else {
            unit[e] = 0;
        }

        recio::put(out, limits_prompt, word);
        double lo = 0.0, hi = 0.0, dx = 0.0;
        {
            recio::Dialogue d(in, out, recio::Routine{"GETLIM"}, "GETLIM - ERROR READING GRID LIMITS AND SPACING");
            d.read(lo, hi, dx);
        }
        recio::put(out, limits_echo, lo, hi, dx);
        // Written as negations so that a NaN limit fails too, as with the spacing below.
        if (!(hi > lo)) throw Fatal("GETLIM - ILLEGAL VARIABLE LIMITS");
        if (iv > 0 && (lo < wlower[static_cast<size_t>(iv - 1)] || hi > wupper[static_cast<size_t>(iv - 1)]))
            throw Fatal("GETLIM - LIMITS EXCEED SURFACE COORDINATE LIMITS");
        if (!(dx > 0.0)) throw Fatal("GETLIM - ILLEGAL GRID SPACING");
        g.lower[e] = lo;
        g.upper[e] = hi;
        g.spacing[e] = dx;
        if (g.option == 0) {
            g.first[e] = lo;
            g.last[e] = hi;
        } else {
            g.first[e] = lo + dx / 2.0;
            g.last[e] = hi - dx / 2.0;
        }
        // Example: limits 0 and 100, spacing 10. Option 0 gives first 0, last 100, r 10 and 11
        // points; option 1 gives first 5, last 95, r 9 and 10 points.
        const double r = (g.last[e] - g.first[e]) / dx;
        // The count must fit a 32-bit integer (the row length and the row records are
        // sized by it); a larger one would overflow the conversion below.
        if (!(r + 0.01 < static_cast<double>(std::numeric_limits<int>::max()) - 1.0))
            throw Fatal("GETLIM - TOO MANY GRID POINTS");
        const int n = static_cast<int>(r + 0.01);
        // The 0.01 absorbs rounding (r 9.9999999 gives n 10), while a spacing that does not divide
        // the range fails: spacing 30 over 0 to 100 gives r 3.33 and n 3.
        if (std::fabs(n - r) > 0.01) throw Fatal("GETLIM - INCOMPATIBLE GRID SPACING");
        g.n[e] = n + 1;
    }
    recio::put(out, counts, g.n[0], g.n[1]);
    // Variables in different units leave no common reference unit, coded 0.
    g.ref_unit = unit[0] == unit[1] ? unit[0] : 0;
}

}  // namespace evgrid
