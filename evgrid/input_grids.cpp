/*
 * Sets up the input grids of the variables through a dialogue with the user. getind walks a
 * variable's sets, and for each one getvar asks for the mode (first set only), then either a
 * constant or a file name. opnigd then opens the file by its mode: a generic grid after a format
 * and special value dialogue, an Arc/Info grid through its header (redhed), an IDRISI image
 * through its documentation file (reddoc). Each opened grid takes the next value of the shared
 * connection counter, and any grid with a special value raises the masking switch.
 */
#include "evgrid/input_grids.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "evgrid/idrisi.hpp"
#include "evgrid/output_grids.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace evgrid {

using recio::Fatal;
using recio::Format;

namespace {


// "1ST", "2ND", "3RD", "4TH", ..., "11TH" to "19TH", "21ST", ...
std::string ordinal(int n) {
    // The number is trimmed from a five-wide field; for 12, n % 100 lies in 11..19 and keeps "TH",
    // giving "12TH", while 22 has n % 10 = 2 and gives "22ND".
    const std::string number(recio::trim(recio::format_int(n, 5)));
    const char* suffix = "TH";
    if (n % 100 < 11 || n % 100 > 19) {
        switch (n % 10) {
        case 1: suffix = "ST"; break;
        case 2: suffix = "ND"; break;
        case 3: suffix = "RD"; break;
        default: break;
        }
    }
    return number + suffix;
}

// A binary input grid must hold every row of the grid. Tested when it is opened, so that
// a short grid stops the run before the computation, not in its middle.
void check_binary_length(const GridFile& file, const GridGeometry& g) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file.path, ec);
    // Four bytes per cell, computed in double so a large grid cannot overflow an int; a 100 by 50
    // grid needs 20000 bytes. A size that cannot be read counts as short.
    const double need = double(g.n[0]) * double(g.n[1]) * 4.0;
    if (ec || double(bytes) < need) throw Fatal("OPNIGD - INPUT GRID FILE SHORTER THAN THE GRID");
}

}  // namespace

void opnigd(recio::TextIn& in, std::ostream& out, InputGrid& e, const GridGeometry& g, int mode, int& ref_unit,
            int& value_unit) {
    static const Format format_prompt("(/,' INPUT GRID ROW FORMAT (BLANK FOR UNFORMATTED):')");
    static const Format option_prompt("(/,' SPECIAL VALUE OPTION (0-NO, 1-YES):')");
    static const Format special_prompt("(/,' SPECIAL VALUE OF INPUT GRID:')");
    static const Format special_echo("(1X,G15.7)");
    // Every output and the entry's state are reset first, so a mode 2 or 0 answer, or a previous
    // open file, leaves nothing behind; -9999 is the special value kept when none is given.
    ref_unit = 0;
    value_unit = 0;
    e.file.close();
    e.off = 0;
    e.con = -9999.0f;
    if (mode == kGeneric) {
        recio::put(out, format_prompt);
        {
            recio::Dialogue d(in, out, recio::Routine{"OPNIGD"}, "OPNIGD - ERROR READING INPUT GRID ROW FORMAT");
            e.format = d.ask_name();
        }
        recio::put(out, option_prompt);
        {
            recio::Dialogue d(in, out, recio::Routine{"OPNIGD"}, "OPNIGD - ERROR READING SPECIAL VALUE OPTION");
            e.off = d.ask_int();
        }
        if (e.off != 0 && e.off != 1) throw Fatal("OPNIGD - ILLEGAL OPTION");
        if (e.off == 1) {
            recio::put(out, special_prompt);
            recio::Dialogue d(in, out, recio::Routine{"OPNIGD"}, "OPNIGD - ERROR READING GRID SPECIAL VALUE");
            d.read(e.con);
            recio::put(out, special_echo, e.con);
        }
        e.file.path = e.name;
        if (recio::trim(e.format).empty()) {
            // One record per grid row: ncols values of four bytes each.
            e.file.rows = std::make_unique<recio::DirectFile>(e.name, static_cast<std::size_t>(g.n[0]) * 4);
            if (!e.file.rows->ok()) throw Fatal("OPNIGD - ERROR OPENING INPUT GRID FILE", e.name);
        } else {
            e.file.text_in = recio::TextIn::open(e.name);
            if (!e.file.text_in) throw Fatal("OPNIGD - ERROR OPENING INPUT GRID FILE", e.name);
        }
    } else if (mode == kArcInfo) {
        redhed(e.file, e.name, e.format, input_cells(g), e.off, e.con);
    } else {
        reddoc(e.file, e.name, e.format, input_cells(g), e.off, e.con, ref_unit, value_unit);
    }
    // Tested for all three modes after opening, since the header and documentation readers also
    // set the format, blank for a binary grid.
    if (recio::trim(e.format).empty()) check_binary_length(e.file, g);
}

void getvar(int& counter, recio::TextIn& in, std::ostream& out, int var, int set, int surface, int& mode,
            InputGrid& e, const GridGeometry& g, int& grid_ref_unit, int& grid_value_unit) {
    static const Format mask_prompt(
        "(' MODE OF MASK GRID (0-3):',/,'   0 - MASK GRID NOT SUPPLIED',/,'   1 - GENERIC MASK GRID',/,"
        "'   2 - ARC/INFO MASK GRID',/,'   3 - IDRISI MASK IMAGE')");
    static const Format variable_prompt(
        "(/,' MODE OF ',A,1X,'INDEPENDENT VARIABLE (0-3):',/,'   0 - USER SUPPLIED CONSTANT',/,"
        "'   1 - GENERIC INDEPENDENT VARIABLE GRID',/,'   2 - ARC/INFO INDEPENDENT VARIABLE GRID',/,"
        "'   3 - IDRISI INDEPENDENT VARIABLE IMAGE')");
    static const Format constant_prompt("(' USER SUPPLIED CONSTANT:')");
    static const Format constant_echo("(1X,G15.7)");
    static const Format name_prompt("(' INPUT GRID FILE NAME',A,':')");
    static const Format surface_suffix("(' FOR SURFACE',I3)", recio::widen_ints);
    grid_ref_unit = 0;
    grid_value_unit = 0;
    // Only the first set asks the mode; later sets of the variable reuse the value held in `mode`.
    if (set == 1) {
        if (var == 0) recio::put(out, mask_prompt);
        else recio::put(out, variable_prompt, ordinal(var));
        recio::Dialogue d(in, out, recio::Routine{"GETVAR"}, "GETVAR - ERROR READING MASK GRID MODE");
        mode = d.ask_int();
        if (mode < 0 || mode > 3) throw Fatal("GETVAR - ILLEGAL MODE");
    }
    // For the mask grid (var 0) mode 0 means no mask, so no constant is asked and the switch stays
    // off.
    if (mode == 0) {
        e.off = 0;
        if (var == 0) return;  // no mask grid
        recio::put(out, constant_prompt);
        recio::Dialogue d(in, out, recio::Routine{"GETVAR"}, "GETVAR - ERROR READING CONSTANT");
        d.read(e.con);
        recio::put(out, constant_echo, e.con);
        return;
    }
    // The counter moves only for a grid that is opened, never for a constant or an absent mask.
    ++counter;
    e.file.unit = counter;
    std::string suffix;
    if (surface > 0) {
        suffix = surface_suffix(surface);
        // The formatted suffix ends with a newline, which would otherwise break the prompt line.
        suffix.pop_back();  // the record's newline
    }
    recio::put(out, name_prompt, recio::trim_right(suffix));
    {
        recio::Dialogue d(in, out, recio::Routine{"GETVAR"}, "GETVAR - ERROR READING GRID FILE NAME");
        e.name = d.ask_name();
    }
    opnigd(in, out, e, g, mode, grid_ref_unit, grid_value_unit);
    // The spacing ratio must lie within 0.01 of 1: spacings 30 and 30.2 give 1.0067 and pass, 30
    // and 31 give 1.033 and end the run.
    if ((mode == kArcInfo || mode == kIdrisi) && std::fabs(g.spacing[1] / g.spacing[0] - 1.0) > double(0.01f))
        throw Fatal("GETVAR  - NON-SQUARE ARC/INFO OR IDRISI GRID CELL");
}

void getind(int& counter, recio::TextIn& in, std::ostream& out, int& mask, int var, std::span<const int> surfaces,
            int& mode, const GridGeometry& g, engine::MatView<InputGrid> sets, int ref_unit) {
    static const Format warning("(/,' ****WARNING - INCOMPATIBLE INDEPENDENT',' VARIABLE UNITS****')");
    for (long k = 1; k <= sets.cols; ++k) {
        // A negative mode marks a grid variable, so every set is skipped and nothing is asked or
        // opened.
        if (mode < 0) continue;  // a grid variable takes the cell coordinates
        InputGrid& e = sets(1, k);
        int grid_ref = 0, grid_value = 0;
        getvar(counter, in, out, var, static_cast<int>(k), surfaces[static_cast<size_t>(k - 1)], mode, e, g, grid_ref,
               grid_value);
        // The switch only ever rises; one grid with a special value turns masking on for the run.
        mask = std::max(mask, e.off);
        // The warning only fires when both unit codes are known (nonzero) and differ; the run goes
        // on.
        if (var > 0 && ref_unit != 0 && grid_value != 0 && ref_unit != grid_value) recio::put(out, warning);
    }
}

}  // namespace evgrid
