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
    const int code = dlg.ask_int();
    if (!engine::known_transform(code)) throw recio::Fatal("SETUP0 - ILLEGAL TRANSFORMATION");
    return code;
}

SurfaceCounts setup1(recio::TextIn& in, std::ostream& out) {
    recio::Dialogue dlg(in, out, recio::Routine{"SETUP1"});
    SurfaceCounts sc;
    out << "\n NUMBER OF SURFACES (AT LEAST 1):\n";
    sc.nsurf = dlg.ask_int();
    if (sc.nsurf < 1) throw recio::Fatal("SETUP1 - TOO FEW SURFACES");
    static const recio::Format p_many("(/,' NUMBER OF ERROR VARIANCES (0, 1 OR',I4,'):')", recio::widen_ints);
    if (sc.nsurf == 1) out << "\n NUMBER OF ERROR VARIANCES (0 OR 1):\n";
    else recio::put(out, p_many, sc.nsurf);
    sc.nrelvar = dlg.ask_int();
    if (sc.nrelvar < 0) throw recio::Fatal("SETUP1 - TOO FEW ERROR VARIANCES");
    sc.nrvcol = std::max(sc.nrelvar, 1);
    if (sc.nrvcol > 1 && sc.nrvcol != sc.nsurf) throw recio::Fatal("SETUP1 - ILLEGAL NUMBER OF ERROR VARIANCES");
    return sc;
}

std::string cannot_create(const char* kind) { return std::string("KNOPIK - CANNOT CREATE ") + kind + " FILE"; }

FileNames getfils(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
                  int nrelvar) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETFILS"});
    FileNames fn;
    fn.data = engine::ask_input_file(dlg, "\n DATA FILE NAME:\n", "INPUT DATA FILE DOES NOT EXIST");
    fn.maxpts = engine::ask_maximum(dlg, "DATA POINTS");
    fn.width = engine::ask_label_width(dlg, max_width);
    fn.format = engine::ask_data_format(dlg, engine::FormatWording::knot_data, {fn.width, nhead, nsurfv, nsurf, nrelvar});

    // Each output is reserved as its name is answered (its hidden temporary made), so that
    // one that cannot be made ends the run before the selection; a blank knot file name is
    // refused, as is a name given to both outputs.
    out << "\n OUTPUT KNOT FILE:\n";
    fn.knots = dlg.ask_name();
    if (fn.knots.empty()) throw recio::Fatal("GETFILS - OUTPUT KNOT FILE NAME IS BLANK");
    recio::reserve_or_fail(fn.knots, "GETFILS - OUTPUT FILE ALREADY EXISTS", cannot_create("KNOT"));

    out << "\n OUTPUT REJECTED POINTS FILE (BLANK IF NOT REQUIRED):\n";
    fn.rejected = dlg.ask_name();
    if (!fn.rejected.empty()) {
        if (recio::same_file_name(fn.knots, fn.rejected)) throw recio::Fatal("GETFILS - OUTPUT FILE NAMED TWICE", fn.rejected);
        recio::reserve_or_fail(fn.rejected, "GETFILS - OUTPUT FILE ALREADY EXISTS", cannot_create("REJECTED POINTS"));
    }
    return fn;
}

KnotRange suggested_knots(long n) { return {10 * ((n + 15) / 30), 10 * ((n + 10) / 20)}; }

int getknots(recio::TextIn& in, std::ostream& out, long n) {
    static const recio::Format prompt("(/,' NUMBER OF KNOTS (APPROX.',I5,' TO',I5,'):')", recio::widen_ints);
    const KnotRange range = suggested_knots(n);
    recio::put(out, prompt, range.low, range.high);
    recio::Dialogue dlg(in, out, recio::Routine{"KNOPIK"});
    const int knots = dlg.ask_int();
    if (knots < 1) throw recio::Fatal("KNOPIK - NUMBER OF KNOTS LESS THAN 1");
    if (knots <= n) return knots;
    out << "\n KNOPIK - KNOTS REDUCED TO NUMBER OF DATA POINTS\n";
    return static_cast<int>(n);
}

}  // namespace knopik
