// The validation dialogue (getval).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "engine/dialogue.hpp"
#include "recio/binfile.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"

namespace engine {

void getval(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
            ValidationDirectives& vd, std::span<const std::string> taken) {
    recio::Dialogue dlg(in, out, "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
                        "GETVAL - ERROR READING USER DIRECTIVE");
    out << "\n VALIDATION DATA FILE NAME (BLANK IF NOT REQUIRED):\n"
           " -------------------------------------------------\n";
    vd.file = dlg.ask_name();
    if (vd.file.empty()) {
        vd.maxpts = 0;
        return;
    }
    if (!recio::input_exists(vd.file)) throw recio::Fatal("GETVAL - INPUT VALIDATION FILE DOES NOT EXIST");

    out << "\n MAXIMUM NUMBER OF VALIDATION DATA POINTS:\n";
    std::int32_t maxpts = 0;
    dlg.read(maxpts);
    static const recio::Format e_max("(1X,I8)");
    recio::put(out, e_max, maxpts);
    if (maxpts <= 0) throw recio::Fatal("GETVAL - TOO FEW VALIDATION POINTS");
    vd.maxpts = maxpts;
    vd.nrelvar = 0;

    static const recio::Format p_width("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')");
    recio::put(out, p_width, max_width);
    const int w = std::clamp(dlg.ask_int(), 0, std::max(max_width, 0));
    vd.width = w;

    static const recio::Format p_plain("(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES):')");
    static const recio::Format p_surfv(
        "(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SURFACE INDEP VARS,',I3,' SURFACES):')");
    static const recio::Format p_label("(/,' DATA FORMAT (LABEL,',I3,' INDEP VARS,',I3,' SURFACES):')");
    static const recio::Format p_label_surfv(
        "(/,' DATA FORMAT (LABEL,',I3,' HEAD INDEP VARS,',I3,' SURFACE INDEP VARS,',I3,' SURFACES):')");
    if (w == 0 && nsurfv == 0) recio::put(out, p_plain, nhead, nsurf);
    else if (w == 0) recio::put(out, p_surfv, nhead, nsurfv, nsurf);
    else if (nsurfv == 0) recio::put(out, p_label, nhead, nsurf);
    else recio::put(out, p_label_surfv, nhead, nsurfv, nsurf);
    vd.format = dlg.ask_name();

    out << "\n OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):\n";
    vd.list_file = dlg.ask_name();
    if (vd.list_file.empty()) return;
    if (recio::file_exists(vd.list_file)) throw recio::Fatal("GETVAL - OUTPUT FILE ALREADY EXISTS");
    for (const std::string& name : taken)
        if (!name.empty() && recio::same_file_name(name, vd.list_file)) throw recio::Fatal("GETVAL - OUTPUT FILE NAMED TWICE");
}

}  // namespace engine
