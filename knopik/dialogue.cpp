/*
 * Reads knopik's answers from the directive stream through recio::Dialogue: the dependent variable
 * transformation code, the data and output file names, and the knot count with its suggested
 * range. Each routine writes its prompt to out before it asks, and an answer it refuses ends the
 * run by throwing recio::Fatal.
 */
#include "knopik/dialogue.hpp"

#include <algorithm>

#include "engine/dialogue.hpp"
#include "engine/file_dialogue.hpp"
#include "engine/model_codes.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"

namespace knopik {

int selup0(recio::TextIn& in, std::ostream& out) {
    recio::Dialogue dlg(in, out, recio::Routine{"SELUP0"});
    out << "\n SURFACE DIRECTIVES\n ------------------\n"
           " DEPENDENT VARIABLE TRANSFORMATION:\n"
           "   0 - NO TRANSFORMATION\n"
           "   1 - NATURAL LOGARITHM\n"
           "   2 - SQUARE ROOT\n"
           "   5 - OCCURRENCE\n";
    // Only codes engine::known_transform accepts pass; any other integer ends the run here.
    const int code = dlg.ask_int();
    if (!engine::known_transform(code)) throw recio::Fatal("SETUP0 - ILLEGAL TRANSFORMATION");
    return code;
}

FileNames getfils(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
                  int nrelvar) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETFILS"});
    FileNames fn;
    fn.data = engine::ask_input_file(dlg, "\n DATA FILE NAME:\n", "INPUT DATA FILE DOES NOT EXIST");
    fn.maxpts = engine::ask_maximum(dlg, "DATA POINTS");
    fn.width = engine::ask_label_width(dlg, max_width);
    fn.format = engine::ask_data_format(dlg, engine::FormatWording::knot_data, {fn.width, nhead, nsurfv, nsurf, nrelvar});

    // Each output name is tested as it is answered; the files are made after the rest of
    // the dialogue, before the selection (knopik's run). A blank knot file name is refused,
    // as is a name given to both outputs.
    out << "\n OUTPUT KNOT FILE:\n";
    // The knot file name is tested for blank before existence, so a blank answer never reaches
    // recio::file_exists.
    fn.knots = dlg.ask_name();
    if (fn.knots.empty()) throw recio::Fatal("GETFILS - OUTPUT KNOT FILE NAME IS BLANK");
    if (recio::file_exists(fn.knots)) throw recio::Fatal("GETFILS - OUTPUT FILE ALREADY EXISTS", fn.knots);

    // A blank answer leaves fn.rejected empty, so that file is never written and its name needs no
    // tests.
    out << "\n OUTPUT REJECTED POINTS FILE (BLANK IF NOT REQUIRED):\n";
    fn.rejected = dlg.ask_name();
    if (!fn.rejected.empty()) {
        // The repeated-name test comes first, so a name given to both outputs is reported as named
        // twice.
        if (recio::same_file_name(fn.knots, fn.rejected)) throw recio::Fatal("GETFILS - OUTPUT FILE NAMED TWICE", fn.rejected);
        if (recio::file_exists(fn.rejected)) throw recio::Fatal("GETFILS - OUTPUT FILE ALREADY EXISTS", fn.rejected);
    }
    return fn;
}

// Adding 15 before dividing by 30, and 10 before dividing by 20, rounds halves up: n = 100 gives
// 10 x 3 = 30 to 10 x 5 = 50.
KnotRange suggested_knots(long n) { return {10 * ((n + 15) / 30), 10 * ((n + 10) / 20)}; }

int getknots(recio::TextIn& in, std::ostream& out, long n) {
    // Static, so the format is parsed once however often the knot count is asked.
    static const recio::Format prompt("(/,' NUMBER OF KNOTS (APPROX.',I5,' TO',I5,'):')", recio::widen_ints);
    const KnotRange range = suggested_knots(n);
    recio::put(out, prompt, range.low, range.high);
    recio::Dialogue dlg(in, out, recio::Routine{"KNOPIK"});
    const int knots = dlg.ask_int();
    if (knots < 1) throw recio::Fatal("KNOPIK - NUMBER OF KNOTS LESS THAN 1");
    // An answer above n is lowered to n, with a warning.
    if (knots <= n) return knots;
    out << "\n KNOPIK - KNOTS REDUCED TO NUMBER OF DATA POINTS\n";
    return static_cast<int>(n);
}

}  // namespace knopik
