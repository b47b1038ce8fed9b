// The file-name dialogue of the full-knot fit (getfila).
#include "fulfit/file_dialogue.hpp"

#include <string>
#include <vector>

#include "engine/file_dialogue.hpp"
#include "recio/dialogue.hpp"

namespace fulfit {

void getfila(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, engine::FitFiles& fn) {
    // One dialogue, tagged with the routine name GETFILA, serves both halves, so every prompt
    // reads from the same stream in turn.
    recio::Dialogue dlg(in, out, recio::Routine{"GETFILA"});
    // The data file and its format come before the output names; the counts passed here appear
    // only in the data format prompt.
    engine::ask_fit_data(dlg, nnull, max_width, nhead, nsurfv, nsurf, nrelvar, fn);

    engine::ask_fit_outputs(dlg, fn);
}

}  // namespace fulfit
