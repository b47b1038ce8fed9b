// The surface directives dialogue: gettle, setup0, setup1, setup2.
#include <algorithm>
#include <string>
#include <string_view>

#include "engine/dialogue.hpp"
#include "engine/model_codes.hpp"
#include "engine/surface_model.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace engine {

void gettle(recio::TextIn& in, std::ostream& out, SurfaceDirectives& sd) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETTLE"}, "GETTLE - ERROR READING INPUT DIRECTIVE");
    static const recio::Format e_title("(1X,A)");
    static const recio::Format e_code("(1X,I5)", recio::widen_ints);
    static const recio::Format e_code_missing("(1X,I5,G11.4)", recio::widen_ints);

    out << "\n TITLE OF FITTED SURFACES (60 CHARS):\n -----------------------------------\n";
    // The title is read as a 60-character field. It is stored through fixed_field at width 60,
    // while the echo shows the trimmed text.
    const std::string field = dlg.line(60);
    const std::string_view title = recio::trim(field);
    sd.title = recio::fixed_field(title, 60);
    recio::put(out, e_title, title);

    out << "\n SURFACE VALUE UNITS CODE AND MISSING DATA VALUE:\n"
           " -----------------------------------------------\n"
           "   0 - UNDEFINED\n"
           "   1 - METRES\n"
           "   2 - FEET\n"
           "   3 - KILOMETRES\n"
           "   4 - MILES\n"
           "   5 - DEGREES\n"
           "   6 - RADIANS\n"
           "   7 - MILLIMETRES\n"
           "   8 - MEGAJOULES\n";
    const std::string line = dlg.line(80);
    std::int32_t units = 0;
    // -9999 stands for no missing data value: only a value above it turns missing data on. So "1"
    // alone leaves missing_on 0 and echoes only the code, while "1 -999" sets it to 1.
    float missing = -9999.0f;
    // The units line is read whole. A value that cannot be read ends the reading there:
    // the values before it are taken and it and the rest keep their defaults, exactly as
    // if the line ended before it. The echo shows the user what was taken.
    const recio::Target targets[] = {units, missing};
    recio::read_free_line(line, targets);
    sd.units = units;
    sd.missing = missing;
    if (missing > -9999.0f) {
        sd.missing_on = 1;
        recio::put(out, e_code_missing, units, missing);
    } else {
        sd.missing_on = 0;
        recio::put(out, e_code, units);
    }
    // The code is checked after its echo, so an illegal code is shown to the user before the fatal
    // error.
    if (units < 0 || units > 8) throw recio::Fatal("GETTLE - ILLEGAL VALUE UNIT CODE");
}

void setup0(recio::TextIn& in, std::ostream& out, int nspl, int ncov, SurfaceDirectives& sd) {
    recio::Dialogue dlg(in, out, recio::Routine{"SETUP0"});
    recio::heading(out, "SURFACE DIRECTIVES");
    out << " DEPENDENT VARIABLE TRANSFORMATION:\n"
           "   0 - NO TRANSFORMATION\n"
           "   1 - NATURAL LOGARITHM\n"
           "   2 - SQUARE ROOT\n"
           "   5 - OCCURRENCE\n";
    const int idep = dlg.ask_int();
    if (!known_transform(idep)) throw recio::Fatal("SETUP0 - ILLEGAL TRANSFORMATION");
    sd.dep_transform = idep;
    sd.ctype = 0;

    // The smallest order is nspl / 2 + 1, e.g. 2 for both 2 and 3 spline variables. This keeps 2m
    // - d at least 1, which const_ requires for covariance type 0.
    const int min_order = nspl / 2 + 1;
    static const recio::Format p_order("(/,' ORDER OF SPLINE (AT LEAST',I2,'):')", recio::widen_ints);
    recio::put(out, p_order, min_order);
    const int m = dlg.ask_int();
    if (m < min_order) throw recio::Fatal("SETUP0 - ORDER TOO SMALL");
    // An order whose null space no fit could hold is refused before any count is formed
    // from it.
    if (!null_space_fits(nspl, m, ncov)) dlg.fail_read();
    sd.order = m;
    // ctype was set to 0 above, so const_ always computes the kernel constant here as well as
    // nnull.
    const_(nspl, ncov, m, sd.nnull, sd.ctype, sd.kconst);
}

void setup1(recio::TextIn& in, std::ostream& out, int nsurfv, SurfaceDirectives& sd, std::string_view variances,
            int max_surfaces) {
    recio::Dialogue dlg(in, out, recio::Routine{"SETUP1"});
    out << "\n NUMBER OF SURFACES (AT LEAST 1):\n";
    const int nsurf = dlg.ask_int();
    if (nsurf < 1) throw recio::Fatal("SETUP1 - TOO FEW SURFACES");
    // The arrays are sized by sums and products of the surface count: it is bounded
    // before any of them is formed.
    if (nsurf > max_surfaces) dlg.fail_read();

    const std::string noun(variances);
    // One surface allows 0 or 1 relative variance columns; more surfaces allow 0, 1 or the surface
    // count, and the prompt shows that count.
    if (nsurf == 1) {
        out << "\n NUMBER OF " << noun << " (0 OR 1):\n";
    } else {
        static const recio::Format p_count("(' (0, 1 OR',I4,'):')", recio::widen_ints);
        out << "\n NUMBER OF " << noun;
        recio::put(out, p_count, nsurf);
    }
    const int nrelvar = dlg.ask_int();
    if (nrelvar < 0) throw recio::Fatal("SETUP1 - TOO FEW " + noun);
    // Zero relative variances still uses one column. Any column count above 1 must equal nsurf:
    // e.g. 4 surfaces with 2 columns is fatal.
    const int nrvcol = std::max(nrelvar, 1);
    if (nrvcol > 1 && nrvcol != nsurf) throw recio::Fatal("SETUP1 - ILLEGAL NUMBER OF " + noun);

    sd.nsurf = nsurf;
    sd.nrelvar = nrelvar;
    sd.nrvcol = nrvcol;
    // With surface variables there is one pass per surface; otherwise one per relative variance
    // column. Since npass is 1 or nsurf the division is exact: 4 surfaces in 1 pass gives 4 per
    // pass, and in 4 passes gives 1.
    sd.npass = nsurfv > 0 ? nsurf : nrvcol;
    sd.surfs_per_pass = nsurf / sd.npass;
}

namespace {

// Directives 0, 2 and 3 carry a value (smoothing parameter, error standard deviation, signal); 1
// and 4 do not, and their par stays 0.
bool has_value(int directive) { return directive == 0 || directive == 2 || directive == 3; }

// The value prompt of smoothing directive 0, 2 or 3, and its answer.
double ask_value(recio::Dialogue& dlg, int directive) {
    // The label of directive 0 is cut at 14 characters: the prompt ends in "PARA".
    const char* label = directive == 0 ? "SMOOTHING PARA" : directive == 2 ? "ERROR STD DEV:" : "SIGNAL:";
    dlg.out() << "\n INPUT " << label << '\n';
    return dlg.ask_real();
}

}  // namespace

void setup2(recio::TextIn& in, std::ostream& out, SurfaceDirectives& sd) {
    recio::Dialogue dlg(in, out, recio::Routine{"SETUP2"});
    const int nsurf = sd.nsurf;
    // One directive and one value per surface, reset to 0 before any answer is read.
    sd.iopt.assign(static_cast<size_t>(std::max(nsurf, 0)), 0);
    sd.par.assign(static_cast<size_t>(std::max(nsurf, 0)), 0.0);

    // A common smoothing parameter needs one decomposition for all surfaces.
    const int lowest = sd.npass > 1 ? 1 : 0;
    static const recio::Format option("(1X,I3,' - ',A)", recio::widen_ints);
    static const char* const labels[] = {"COMMON SMOOTHING PARAMETER FOR ALL SURFACES",
                                         "COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
                                         "DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE"};
    out << "\n OPTIMIZATION DIRECTIVE (NORMALLY 1):\n";
    // Only the options from lowest up are listed and accepted, so with more than one pass option 0
    // is refused.
    for (int k = lowest; k <= 2; ++k) recio::put(out, option, k, labels[k]);
    const int optdir = dlg.ask_int();
    if (optdir < lowest || optdir > 2) throw recio::Fatal("ILLEGAL DIRECTIVE");
    sd.optdir = optdir;

    if (optdir == 0) {
        out << "\n SMOOTHING DIRECTIVE (NORMALLY 1):\n"
               "   0 - FIXED SMOOTHING PARAMETER\n"
               "   1 - MINIMIZE AVERAGE GCV\n"
               "   2 - MINIMIZE AVERAGE TRUE MEAN SQUARE ERROR\n"
               "   3 - FIXED COMMON SIGNAL\n"
               "   4 - MINIMIZE AVERAGE GML\n";
        const int iopt = dlg.ask_int();
        if (iopt < 0 || iopt > 4) throw recio::Fatal("ILLEGAL DIRECTIVE");
        std::fill(sd.iopt.begin(), sd.iopt.end(), iopt);
        if (iopt == 0 || iopt == 3) {
            // For a common directive, 0 and 3 take one value shared by every surface, while 2 asks
            // for an error standard deviation per surface.
            std::fill(sd.par.begin(), sd.par.end(), ask_value(dlg, iopt));
        } else if (iopt == 2) {
            for (int s = 0; s < nsurf; ++s) sd.par[s] = ask_value(dlg, iopt);
        }
    } else if (optdir == 1) {
        out << "\n SMOOTHING DIRECTIVE (NORMALLY 1):\n"
               "   0 - FIXED SMOOTHING PARAMETER FOR EACH SURFACE\n"
               "   1 - MINIMIZE GCV FOR EACH SURFACE\n"
               "   2 - MINIMIZE TRUE MEAN SQUARE ERROR FOR EACH SURFACE\n"
               "   3 - FIXED SIGNAL FOR EACH SURFACE\n"
               "   4 - MINIMIZE GML FOR EACH SURFACE\n";
        const int iopt = dlg.ask_int();
        if (iopt < 0 || iopt > 4) throw recio::Fatal("ILLEGAL DIRECTIVE");
        std::fill(sd.iopt.begin(), sd.iopt.end(), iopt);
        // Option 1 applies the one directive to every surface but asks a separate value for each
        // when the directive has one.
        if (has_value(iopt))
            for (int s = 0; s < nsurf; ++s) sd.par[s] = ask_value(dlg, iopt);
    } else {
        out << "\n SMOOTHING DIRECTIVE FOR EACH SURFACE:\n"
               "   0 - FIXED SMOOTHING PARAMETER\n"
               "   1 - MINIMIZE GCV\n"
               "   2 - MINIMIZE TRUE MEAN SQUARE ERROR\n"
               "   3 - FIXED SIGNAL\n"
               "   4 - MINIMIZE GML\n";
        static const recio::Format p_surface("(/,' INPUT SMOOTHING DIRECTIVE FOR SURFACE ',I2,':')", recio::widen_ints);
        // Option 2 asks a directive, and its value when it has one, for each surface in turn.
        for (int s = 0; s < nsurf; ++s) {
            recio::put(out, p_surface, s + 1);
            const int iopt = dlg.ask_int();
            if (iopt < 0 || iopt > 4) throw recio::Fatal("ILLEGAL OPTION");
            sd.iopt[s] = iopt;
            if (has_value(iopt)) sd.par[s] = ask_value(dlg, iopt);
        }
    }
}

}  // namespace engine
