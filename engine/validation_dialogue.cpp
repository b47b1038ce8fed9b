// The validation dialogue (getval).
#include "engine/dialogue.hpp"
#include "engine/file_dialogue.hpp"
#include "recio/dialogue.hpp"

namespace engine {

void getval(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
            ValidationDirectives& vd, std::span<const std::string> taken) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETVAL"});
    vd.file = ask_input_file(dlg,
                             "\n VALIDATION DATA FILE NAME (BLANK IF NOT REQUIRED):\n"
                             " -------------------------------------------------\n",
                             "INPUT VALIDATION FILE DOES NOT EXIST", true);
    // A blank name means no validation data; maxpts 0 records that, and returning here leaves
    // nrelvar, width, format and list_file exactly as the caller passed them.
    if (vd.file.empty()) {
        vd.maxpts = 0;
        return;
    }
    vd.maxpts = ask_maximum(dlg, "VALIDATION DATA POINTS");
    // Only a positive maximum is accepted; zero or a negative count is refused through dlg.fail.
    if (vd.maxpts <= 0) dlg.fail("TOO FEW VALIDATION POINTS");
    vd.nrelvar = 0;
    vd.width = ask_label_width(dlg, max_width);
    // The label width just asked for is passed straight on to the format question.
    vd.format = ask_data_format(dlg, FormatWording::validation_data, {vd.width, nhead, nsurfv, nsurf, 0});
    vd.list_file = ask_output_file(dlg, "\n OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):\n", taken);
}

}  // namespace engine
