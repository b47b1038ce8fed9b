#include "engine/file_dialogue.hpp"

#include <algorithm>

#include "engine/fit_road.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"

namespace engine {

std::string ask_input_file(recio::Dialogue& dlg, std::string_view prompt, std::string_view missing, bool optional) {
    dlg.out() << prompt;
    std::string name = dlg.ask_name();
    if (name.empty() && optional) return name;
    if (name.empty()) dlg.fail(missing);
    if (!recio::input_exists(name)) dlg.fail(missing, name);
    return name;
}

std::string ask_output_file(recio::Dialogue& dlg, std::string_view prompt, std::span<const std::string> taken,
                            std::string_view exists) {
    dlg.out() << prompt;
    std::string name = dlg.ask_name();
    if (name.empty()) return name;
    if (recio::file_exists(name)) dlg.fail(exists, name);
    for (const std::string& t : taken)
        if (!t.empty() && recio::same_file_name(t, name)) dlg.fail("OUTPUT FILE NAMED TWICE", name);
    return name;
}

std::int32_t ask_maximum(recio::Dialogue& dlg, std::string_view what, int at_least) {
    const std::string head = "(/,' MAXIMUM NUMBER OF " + std::string(what);
    if (at_least >= 0) recio::put(dlg.out(), recio::Format(head + " (AT LEAST',I3,'):')"), at_least);
    else recio::put(dlg.out(), recio::Format(head + ":')"));
    std::int32_t maximum = 0;
    dlg.read(maximum);
    static const recio::Format echo("(1X,I8)");
    recio::put(dlg.out(), echo, maximum);
    return maximum;
}

int ask_label_width(recio::Dialogue& dlg, int max_width) {
    static const recio::Format prompt("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')");
    recio::put(dlg.out(), prompt, max_width);
    return std::clamp(dlg.ask_int(), 0, std::max(max_width, 0));
}

std::string ask_data_format(recio::Dialogue& dlg, FormatWording wording, const DataLayout& l) {
    std::ostream& out = dlg.out();
    const bool label = l.width > 0, surfvars = l.nsurfvar > 0;
    if (wording == FormatWording::validation_data) {
        static const recio::Format plain("(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES):')");
        static const recio::Format sv("(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SURFACE INDEP VARS,',I3,' SURFACES):')");
        static const recio::Format lab("(/,' DATA FORMAT (LABEL,',I3,' INDEP VARS,',I3,' SURFACES):')");
        static const recio::Format lab_sv(
            "(/,' DATA FORMAT (LABEL,',I3,' HEAD INDEP VARS,',I3,' SURFACE INDEP VARS,',I3,' SURFACES):')");
        if (!label && !surfvars) recio::put(out, plain, l.nhead, l.nsurf);
        else if (!label) recio::put(out, sv, l.nhead, l.nsurfvar, l.nsurf);
        else if (!surfvars) recio::put(out, lab, l.nhead, l.nsurf);
        else recio::put(out, lab_sv, l.nhead, l.nsurfvar, l.nsurf);
        return dlg.ask_name();
    }
    static const recio::Format plain("(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format sv(
        "(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    static const recio::Format site(
        "(/,' DATA FORMAT (SITE LABEL,',I3,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format site_sv(
        "(/,' DATA FORMAT (SITE LABEL,',I3,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    static const recio::Format lab("(/,' DATA FORMAT (LABEL,',I3,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format lab_sv(
        "(/,' DATA FORMAT (LABEL,',I3,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    const bool site_label = wording == FormatWording::fit_data;
    if (!label && !surfvars) recio::put(out, plain, l.nhead, l.nsurf, l.nrelvar);
    else if (!label) recio::put(out, sv, l.nhead, l.nsurfvar, l.nsurf, l.nsurf, l.nrelvar);
    else if (!surfvars) recio::put(out, site_label ? site : lab, l.nhead, l.nsurf, l.nrelvar);
    else recio::put(out, site_label ? site_sv : lab_sv, l.nhead, l.nsurfvar, l.nsurf, l.nsurf, l.nrelvar);
    return dlg.ask_name();
}

void ask_fit_data(recio::Dialogue& dlg, int nnull, int max_width, int nhead, int nsurfvar, int nsurf, int nrelvar,
                  FitFiles& fn) {
    fn.data = ask_input_file(dlg, "\n DATA FILE NAME:\n --------------\n", "INPUT DATA FILE DOES NOT EXIST");
    fn.maxpts = ask_maximum(dlg, "DATA POINTS", nnull);
    if (fn.maxpts <= nnull) dlg.fail("TOO FEW DATA POINTS");
    fn.width = ask_label_width(dlg, max_width);
    fn.format = ask_data_format(dlg, FormatWording::fit_data, {fn.width, nhead, nsurfvar, nsurf, nrelvar});
}

void ask_fit_outputs(recio::Dialogue& dlg, FitFiles& fn, std::vector<std::string> taken) {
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
    for (const Output& o : outputs) {
        *o.name = ask_output_file(dlg, o.prompt, taken);
        taken.push_back(*o.name);
    }
}

}  // namespace engine
