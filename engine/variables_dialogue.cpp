// The independent variables dialogue (getpos).
#include <cmath>

#include "engine/transform.hpp"
#include "engine/dialogue.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace engine {

namespace {

const char* const kCodeTables =
    "\n"
    " TRANSFORMATION CODES            REFERENCE UNIT CODES\n"
    " --------------------            --------------------\n"
    "   0 - NO TRANSFORMATION           0 - UNDEFINED\n"
    "   1 - X/A                         1 - METRES\n"
    "   2 - X*A                         2 - FEET\n"
    "   3 - A*LOG(X + B)                3 - KILOMETRES\n"
    "   4 - (X/B)**A                    4 - MILES\n"
    "   5 - A*EXP(X/B)                  5 - DEGREES\n"
    "   6 - A*TANH(X/B)                 6 - RADIANS\n"
    "   7 - ANISOTROPY ANGLE            7 - MILLIMETRES\n"
    "   8 - ANISOTROPY FACTOR           8 - MEGAJOULES\n";

// Reads one count after its prompt (the bound in I3) and echoes it.
int ask_count(recio::Dialogue& dlg, const recio::Format& prompt, int bound) {
    recio::put(dlg.out(), prompt, bound);
    return dlg.ask_int();
}

}  // namespace

Variables getpos(recio::TextIn& in, std::ostream& out, int max_vars) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETPOS"});
    // Every coefficient slot, up to the maximum, starts at 0.0; so do the limits.
    Variables v(max_vars);

    recio::heading(out, "INDEPENDENT VARIABLES");
    static const recio::Format p_spline("(' NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO',I3,'):')", recio::widen_ints);
    static const recio::Format p_cov("(/,' NUMBER OF INDEPENDENT COVARIATES (0 TO',I3,'):')", recio::widen_ints);
    static const recio::Format p_sspline("(/,' NUMBER OF SURFACE SPLINE VARIABLES (0 TO',I3,'):')", recio::widen_ints);
    static const recio::Format p_scov("(/,' NUMBER OF SURFACE COVARIATES (0 TO',I3,'):')", recio::widen_ints);

    // Each count is tested against the room the counts before it leave, so that no sum
    // of answers is formed before it is known to lie within the maximum.
    v.nhs = ask_count(dlg, p_spline, max_vars);
    if (v.nhs < 0 || v.nhs > max_vars) throw recio::Fatal("GETPOS - ILLEGAL NUMBER OF SPLINE VARIABLES");
    int total = v.nhs;
    v.nhc = ask_count(dlg, p_cov, max_vars - total);
    if (v.nhc < 0 || v.nhc > max_vars - total) throw recio::Fatal("GETPOS  - ILEGAL NUMBER OF COVARIATES");
    total += v.nhc;
    v.nss = ask_count(dlg, p_sspline, max_vars - total);
    if (v.nss < 0 || v.nss > max_vars - total) throw recio::Fatal("GETPOS  - ILEGAL NUMBER OF SURFACE SPLINE VARIABLES");
    total += v.nss;
    v.nsc = ask_count(dlg, p_scov, max_vars - total);
    if (v.nsc < 0 || v.nsc > max_vars - total) throw recio::Fatal("GETPOS  - ILEGAL NUMBER OF SURFACE COVARIATES");

    v.set_counts(v.nhs, v.nhc, v.nss, v.nsc);
    if (v.nspl < 1) throw recio::Fatal("GETCOV - MUST BE AT LEAST ONE SPLINE VARIABLE");

    out << kCodeTables;

    static const recio::Format p_limits(
        "(/,' LOWER & UPPER LIMITS, TRANSF CODE, REF UNIT,',' MARGIN(S) FOR VARIABLE',I3,':')");
    static const recio::Format e_limits("(1X,2G14.6,I5,5X,I5,2G12.4)", recio::widen_ints);
    static const recio::Format p_coef("(' ENTER',I3,' TRANSFORMATION COEFFICIENT(S):')", recio::widen_ints);
    static const recio::Format e_coef("(1X,2G14.6)");
    const double pi = 4.0 * std::atan(1.0);

    bool need_factor = false;  // the previous variable was an anisotropy angle
    for (int i = 1; i <= v.nvar; ++i) {
        double lo = v.lower[i - 1], hi = v.upper[i - 1];
        std::int32_t code = 0, unit = 0;
        double lm = -9.0, um = -9.0;  // -9: margin not given

        recio::put(out, p_limits, i);
        const std::string line = dlg.line(255);
        // The limits line is read whole. A value that cannot be read ends the reading there:
        // the values before it are taken and it and the rest keep their defaults, exactly as
        // if the line ended before it. The echo shows the user what was taken.
        const recio::Target targets[] = {lo, hi, code, unit, lm, um};
        recio::read_free_line(line, targets);

        if (um > 0.0 && um > lm) recio::put(out, e_limits, lo, hi, code, unit, lm, um);
        else if (lm > 0.0) recio::put(out, e_limits, lo, hi, code, unit, lm);
        else recio::put(out, e_limits, lo, hi, code, unit);

        // One margin typed serves on both sides; none gives 0 on both sides.
        if (lm < 0.0) lm = 0.0;
        if (um < 0.0) um = lm;

        if (!(hi > lo)) throw recio::Fatal("GETPOS - ILLEGAL LIMITS");
        if (unit < 0 || unit > 8) throw recio::Fatal("GETPOS - ILLEGAL REF UNITS CODE");
        if (code < 0 || code > 8) throw recio::Fatal("GETPOS - ILLEGAL TRANSFORMATION CODE");

        v.lower[i - 1] = lo;
        v.upper[i - 1] = hi;
        v.tcode[i - 1] = code;
        v.unit[i - 1] = unit;
        v.margin(1, i) = lm;
        v.margin(2, i) = um;
        v.wlower[i - 1] = lo - lm;
        v.wupper[i - 1] = hi + um;

        // An angle must be followed by its factor. The pair must also lie within the head
        // variables or within the surface variables: the two arrays are transformed apart,
        // and a pair split between them would give a wrong surface.
        if (need_factor && code != 8) throw recio::Fatal("GETPOS - INCONSISTENT GEOMETRIC ANISOTROPY INDICES");
        need_factor = false;
        if (code == 7) {
            if (i == v.nvar || i == v.nhead) throw recio::Fatal("GETPOS - INCONSISTENT GEOMETRIC ANISOTROPY INDICES");
            need_factor = true;
        }

        if (code == 0) continue;
        const int ncoef = (code >= 3 && code <= 6) ? 2 : 1;
        recio::put(out, p_coef, ncoef);
        double a = 0.0, b = 0.0;
        if (ncoef == 2) {
            dlg.read(a, b);
            recio::put(out, e_coef, a, b);
        } else {
            dlg.read(a);
            recio::put(out, e_coef, a);
        }
        if (code == 7) {
            const double rad = a * (pi / 180.0);
            v.tcoef(1, i) = std::cos(rad);
            v.tcoef(2, i) = std::sin(rad);
            continue;
        }
        if (!tcoef_legal(code, a, b))
            throw recio::Fatal("GETPOS - ILLEGAL ZERO TRANSFORMATION COEFFICIENT");
        v.tcoef(1, i) = a;
        v.tcoef(2, i) = b;
    }
    return v;
}

}  // namespace engine
