#include "knopik/dialogue.hpp"

#include <algorithm>

#include "engine/dialogue.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"

namespace knopik {

int selup0(recio::TextIn& in, std::ostream& out) {
    recio::Dialogue dlg(in, out, "SELUP0 - PREMATURE END OF INPUT COMMAND FILE", "SELUP0 - ERROR READING USER DIRECTIVE");
    out << "\n SURFACE DIRECTIVES\n ------------------\n"
           " DEPENDENT VARIABLE TRANSFORMATION:\n"
           "   0 - NO TRANSFORMATION\n"
           "   1 - NATURAL LOGARITHM\n"
           "   2 - SQUARE ROOT\n"
           "   5 - OCCURRENCE\n";
    const int code = dlg.ask_int();
    if (code < 0 || code > 5 || code == 3 || code == 4) throw recio::Fatal("SETUP0 - ILLEGAL TRANSFORMATION");
    return code;
}

SurfaceCounts setup1(recio::TextIn& in, std::ostream& out) {
    recio::Dialogue dlg(in, out, "SETUP1 - PREMATURE END OF INPUT COMMAND FILE", "SETUP1 - ERROR READING USER DIRECTIVE");
    SurfaceCounts sc;
    out << "\n NUMBER OF SURFACES (AT LEAST 1):\n";
    sc.nsurf = dlg.ask_int();
    if (sc.nsurf < 1) throw recio::Fatal("SETUP1 - TOO FEW SURFACES");
    static const recio::Format p_many("(/,' NUMBER OF ERROR VARIANCES (0, 1 OR',I4,'):')");
    if (sc.nsurf == 1) out << "\n NUMBER OF ERROR VARIANCES (0 OR 1):\n";
    else recio::put(out, p_many, sc.nsurf);
    sc.nrelvar = dlg.ask_int();
    if (sc.nrelvar < 0) throw recio::Fatal("SETUP1 - TOO FEW ERROR VARIANCES");
    sc.nrvcol = std::max(sc.nrelvar, 1);
    if (sc.nrvcol > 1 && sc.nrvcol != sc.nsurf) throw recio::Fatal("SETUP1 - ILLEGAL NUMBER OF ERROR VARIANCES");
    return sc;
}

FileNames getfils(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
                  int nrelvar) {
    recio::Dialogue dlg(in, out, "GETFILS - PREMATURE END OF INPUT COMMAND FILE",
                        "GETFILS - ERROR READING USER DIRECTIVE");
    FileNames fn;
    out << "\n DATA FILE NAME:\n";
    fn.data = dlg.ask_name();
    if (fn.data.empty() || !recio::input_exists(fn.data)) throw recio::Fatal("GETFILS - INPUT DATA FILE DOES NOT EXIST");

    out << "\n MAXIMUM NUMBER OF DATA POINTS:\n";
    std::int32_t maxpts = 0;
    dlg.read(maxpts);
    static const recio::Format e_max("(1X,I8)");
    recio::put(out, e_max, maxpts);
    fn.maxpts = maxpts;

    static const recio::Format p_width("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')");
    recio::put(out, p_width, max_width);
    fn.width = std::clamp(dlg.ask_int(), 0, max_width);

    static const recio::Format p_plain("(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format p_surfv(
        "(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    static const recio::Format p_label(
        "(/,' DATA FORMAT (LABEL,',I3,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format p_label_surfv(
        "(/,' DATA FORMAT (LABEL,',I3,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    if (fn.width == 0 && nsurfv == 0) recio::put(out, p_plain, nhead, nsurf, nrelvar);
    else if (fn.width == 0) recio::put(out, p_surfv, nhead, nsurfv, nsurf, nsurf, nrelvar);
    else if (nsurfv == 0) recio::put(out, p_label, nhead, nsurf, nrelvar);
    else recio::put(out, p_label_surfv, nhead, nsurfv, nsurf, nsurf, nrelvar);
    fn.format = dlg.ask_name();

    // The knot index file is created after the whole selection: a blank name, which could
    // not be created then, is refused now, as is a name given to both outputs.
    out << "\n OUTPUT KNOT FILE:\n";
    fn.knots = dlg.ask_name();
    if (fn.knots.empty()) throw recio::Fatal("GETFILS - OUTPUT KNOT FILE NAME IS BLANK");
    if (recio::file_exists(fn.knots)) throw recio::Fatal("GETFILS - OUTPUT FILE ALREADY EXISTS");

    out << "\n OUTPUT REJECTED POINTS FILE (BLANK IF NOT REQUIRED):\n";
    fn.rejected = dlg.ask_name();
    if (!fn.rejected.empty()) {
        if (recio::file_exists(fn.rejected)) throw recio::Fatal("GETFILS - OUTPUT FILE ALREADY EXISTS");
        if (recio::same_file_name(fn.knots, fn.rejected)) throw recio::Fatal("GETFILS - OUTPUT FILE NAMED TWICE");
    }
    return fn;
}

KnotRange suggested_knots(long n) { return {10 * ((n + 15) / 30), 10 * ((n + 10) / 20)}; }

int getknots(recio::TextIn& in, std::ostream& out, long n) {
    static const recio::Format prompt("(/,' NUMBER OF KNOTS (APPROX.',I5,' TO',I5,'):')");
    const KnotRange range = suggested_knots(n);
    recio::put(out, prompt, range.low, range.high);
    recio::Dialogue dlg(in, out, "KNOPIK - PREMATURE END OF INPUT COMMAND FILE", "KNOPIK - ERROR READING USER DIRECTIVE");
    const int knots = dlg.ask_int();
    if (knots < 1) throw recio::Fatal("KNOPIK - NUMBER OF KNOTS LESS THAN 1");
    if (knots <= n) return knots;
    out << "\n KNOPIK - KNOTS REDUCED TO NUMBER OF DATA POINTS\n";
    return static_cast<int>(n);
}

}  // namespace knopik
