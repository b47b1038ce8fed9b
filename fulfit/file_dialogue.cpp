// The file-name dialogue of the full-knot fit (getfila).
#include "fulfit/file_dialogue.hpp"

#include <string>
#include <vector>

#include "engine/file_dialogue.hpp"
#include "recio/dialogue.hpp"

namespace fulfit {

void getfila(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, engine::FitFiles& fn) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETFILA"});
    fn.data = engine::ask_input_file(dlg, "\n DATA FILE NAME:\n --------------\n", "INPUT DATA FILE DOES NOT EXIST");
    fn.maxpts = engine::ask_maximum(dlg, "DATA POINTS", nnull);
    if (fn.maxpts <= nnull) dlg.fail("TOO FEW DATA POINTS");
    fn.width = engine::ask_label_width(dlg, max_width);
    fn.format = engine::ask_data_format(dlg, engine::FormatWording::fit_data, {fn.width, nhead, nsurfv, nsurf, nrelvar});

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
    std::vector<std::string> taken;
    for (const Output& o : outputs) {
        *o.name = engine::ask_output_file(dlg, o.prompt, taken);
        taken.push_back(*o.name);
    }
}

}  // namespace fulfit
