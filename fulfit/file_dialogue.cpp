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

    engine::ask_fit_outputs(dlg, fn);
}

}  // namespace fulfit
