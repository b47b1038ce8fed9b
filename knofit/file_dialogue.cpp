// The file-name dialogue of the knot-subset fit (getfilb).
#include "knofit/file_dialogue.hpp"

#include <string>
#include <vector>

#include "engine/file_dialogue.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"

namespace knofit {

void getfilb(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, engine::FitFiles& fn, KnotFile& knots) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETFILB"});
    engine::ask_fit_data(dlg, nnull, max_width, nhead, nsurfv, nsurf, nrelvar, fn);

    knots.name = engine::ask_input_file(dlg, "\n KNOT INDEX FILE NAME:\n", "INPUT KNOT FILE DOES NOT EXIST");
    knots.maxknots = engine::ask_maximum(dlg, "DATA KNOTS", 1);
    if (knots.maxknots <= 0) dlg.fail("TOO FEW KNOT POINTS");

    // The two flag file messages are in lower case, so they do not go through the
    // dialogue's own failure.
    out << "\n INPUT BAD DATA FLAG FILE NAME (BLANK IF NOT REQUIRED):\n";
    fn.flags_in = dlg.ask_name();
    if (!fn.flags_in.empty() && !recio::input_exists(fn.flags_in))
        throw recio::Fatal("getfilb - input data flag file does not exist", fn.flags_in);
    out << "\n OUTPUT BAD DATA FLAG FILE NAME (BLANK IF NOT REQUIRED):\n";
    fn.flags_out = dlg.ask_name();
    if (!fn.flags_out.empty() && recio::file_exists(fn.flags_out))
        throw recio::Fatal("getfilb - output data flag file already exists", fn.flags_out);

    engine::ask_fit_outputs(dlg, fn, {fn.flags_out});
}

}  // namespace knofit
