// The file-name dialogue of the full-knot fit (getfila).
#include "engine/dialogue.hpp"
#include "fulfit/file_dialogue.hpp"
#include "recio/binfile.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"

#include <algorithm>


namespace fulfit {

void getfila(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, engine::FitFiles& fn) {
    recio::Dialogue dlg(in, out, "GETFILA - PREMATURE END OF INPUT COMMAND FILE",
                        "GETFILA - ERROR READING USER DIRECTIVE");

    out << "\n DATA FILE NAME:\n --------------\n";
    fn.data = dlg.ask_name();
    if (fn.data.empty() || !recio::input_exists(fn.data)) throw recio::Fatal("GETFILA - INPUT DATA FILE DOES NOT EXIST");

    static const recio::Format p_max("(/,' MAXIMUM NUMBER OF DATA POINTS (AT LEAST',I3,'):')");
    static const recio::Format e_max("(1X,I8)");
    recio::put(out, p_max, nnull);
    std::int32_t maxpts = 0;
    dlg.read(maxpts);
    recio::put(out, e_max, maxpts);
    if (maxpts <= nnull) throw recio::Fatal("GETFILA - TOO FEW DATA POINTS");
    fn.maxpts = maxpts;

    static const recio::Format p_width("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')");
    recio::put(out, p_width, max_width);
    const int w = std::clamp(dlg.ask_int(), 0, std::max(max_width, 0));
    fn.width = w;

    static const recio::Format p_plain(
        "(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format p_surfv(
        "(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    static const recio::Format p_label(
        "(/,' DATA FORMAT (SITE LABEL,',I3,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format p_label_surfv(
        "(/,' DATA FORMAT (SITE LABEL,',I3,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    if (w == 0 && nsurfv == 0) recio::put(out, p_plain, nhead, nsurf, nrelvar);
    else if (w == 0) recio::put(out, p_surfv, nhead, nsurfv, nsurf, nsurf, nrelvar);
    else if (nsurfv == 0) recio::put(out, p_label, nhead, nsurf, nrelvar);
    else recio::put(out, p_label_surfv, nhead, nsurfv, nsurf, nsurf, nrelvar);
    fn.format = dlg.ask_name();

    struct Output {
        const char* prompt;
        std::string* name;
    };
    const Output outputs[] = {
        {"\n OUTPUT LARGE RESIDUAL FILE NAME (BLANK IF NOT REQUIRED):\n", &fn.resid},
        {"\n OUTPUT OPTIMIZATION PARAMETERS FILE NAME (BLANK IF NOT REQUIRED):\n", &fn.opt},
        {"\n OUTPUT SURFACE COEFFICIENTS FILE NAME (BLANK IF NOT REQUIRED):\n", &fn.cof},
        {"\n OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):\n", &fn.list},
        {"\n OUTPUT ERROR COVARIANCE FILE NAME (BLANK IF NOT REQUIRED):\n", &fn.cov},
    };
    for (size_t k = 0; k < std::size(outputs); ++k) {
        out << outputs[k].prompt;
        std::string name = dlg.ask_name();
        if (!name.empty()) {
            if (recio::file_exists(name)) throw recio::Fatal("GETFILA - OUTPUT FILE ALREADY EXISTS");
            // Two outputs of one name would both pass the existence test, and the second
            // could then not be created after the whole fit had run.
            for (size_t j = 0; j < k; ++j)
                if (!outputs[j].name->empty() && recio::same_file_name(*outputs[j].name, name))
                    throw recio::Fatal("GETFILA - OUTPUT FILE NAMED TWICE");
        }
        *outputs[k].name = std::move(name);
    }
}

}  // namespace fulfit
