#include "engine/file_dialogue.hpp"

#include <algorithm>
#include <istream>
#include <streambuf>
#include <vector>

#include "engine/fit_road.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"

namespace engine {

std::string cannot_create(std::string_view program, std::string_view kind) {
    return std::string(program) + " - CANNOT CREATE " + std::string(kind) + " FILE";
}

void close_or_fail(std::string_view program, recio::OutputFile& f, const std::string& name, std::string_view kind) {
    if (!f.close()) throw recio::Fatal(std::string(program) + " - ERROR WRITING " + std::string(kind) + " FILE", name);
}

namespace {

// A run of empty lines, each a blank record.
class BlankLines : public std::streambuf {
public:
    explicit BlankLines(long lines) : left_(lines) {}

private:
    int_type underflow() override {
        if (left_-- <= 0) return traits_type::eof();
        setg(&newline_, &newline_, &newline_ + 1);
        return traits_type::to_int_type(newline_);
    }
    char newline_ = '\n';
    long left_;
};

// False when `format` can read no data record of the layout (a site label when there is
// one, then numbers): it does not parse, has no data edit descriptor, gives the label an
// F, E, D or I descriptor or a number an A or I descriptor, or reads a literal. Which
// descriptor meets which item does not depend on the record's characters, so blank
// records try it. A list shorter than the record reverts and reads on from the next line,
// as a record may; when it reverts to its A descriptor for a number, it fails as any file
// would. Records of more than kItems items are tried on their first kItems, and lists that
// take more than kLines lines for them are let through: the data reader still reports
// such a record.
bool reads_record(const std::string& format, const DataLayout& l) {
    constexpr long kItems = 1L << 16, kLines = 1L << 16;
    const long numbers = l.nhead + static_cast<long>(l.nsurfvar) * l.nsurf + l.nsurf + l.nrelvar;
    const long items = std::min(numbers + (l.width > 0 ? 1 : 0), kItems);
    std::string label;
    double number = 0.0;  // every number is read into it
    std::vector<recio::Target> targets;
    targets.reserve(static_cast<size_t>(items));
    if (l.width > 0) targets.emplace_back(label, l.width);
    while (static_cast<long>(targets.size()) < items) targets.emplace_back(number);
    try {
        const recio::Format f(format);
        BlankLines blank(kLines);
        std::istream is(&blank);
        recio::TextIn in(is);
        return f.read(in, targets) != recio::ReadStatus::error;
    } catch (const recio::FormatError&) {
        return false;
    }
}

}  // namespace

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
    if (at_least >= 0) recio::put(dlg.out(), recio::Format(head + " (AT LEAST',I3,'):')", recio::widen_ints), at_least);
    else recio::put(dlg.out(), recio::Format(head + ":')"));
    std::int32_t maximum = 0;
    dlg.read(maximum);
    static const recio::Format echo("(1X,I8)", recio::widen_ints);
    recio::put(dlg.out(), echo, maximum);
    return maximum;
}

int ask_label_width(recio::Dialogue& dlg, int max_width) {
    static const recio::Format prompt("(/,' NO. OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')", recio::widen_ints);
    recio::put(dlg.out(), prompt, max_width);
    return std::clamp(dlg.ask_int(), 0, std::max(max_width, 0));
}

std::string ask_data_format(recio::Dialogue& dlg, FormatWording wording, const DataLayout& l) {
    std::ostream& out = dlg.out();
    // A format that could read no record is an answer that cannot be read: refused after
    // its echo, before any file is opened, rather than blamed on the first record.
    auto read_format = [&] {
        std::string format = dlg.ask_name();
        if (!format.empty() && !reads_record(format, l)) dlg.fail_read();
        return format;
    };
    const bool label = l.width > 0, surfvars = l.nsurfvar > 0;
    if (wording == FormatWording::validation_data) {
        static const recio::Format plain("(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES):')", recio::widen_ints);
        static const recio::Format sv("(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SURFACE INDEP VARS,',I3,' SURFACES):')", recio::widen_ints);
        static const recio::Format lab("(/,' DATA FORMAT (LABEL,',I3,' INDEP VARS,',I3,' SURFACES):')", recio::widen_ints);
        static const recio::Format lab_sv(
            "(/,' DATA FORMAT (LABEL,',I3,' HEAD INDEP VARS,',I3,' SURFACE INDEP VARS,',I3,' SURFACES):')");
        if (!label && !surfvars) recio::put(out, plain, l.nhead, l.nsurf);
        else if (!label) recio::put(out, sv, l.nhead, l.nsurfvar, l.nsurf);
        else if (!surfvars) recio::put(out, lab, l.nhead, l.nsurf);
        else recio::put(out, lab_sv, l.nhead, l.nsurfvar, l.nsurf);
        return read_format();
    }
    static const recio::Format plain("(/,' DATA FORMAT (',I2,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')", recio::widen_ints);
    static const recio::Format sv(
        "(/,' DATA FORMAT (',I2,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    static const recio::Format site(
        "(/,' DATA FORMAT (SITE LABEL,',I3,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')");
    static const recio::Format site_sv(
        "(/,' DATA FORMAT (SITE LABEL,',I3,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    static const recio::Format lab("(/,' DATA FORMAT (LABEL,',I3,' INDEP VARS,',I3,' SURFACES,',I3,' REL VARIANCES):')", recio::widen_ints);
    static const recio::Format lab_sv(
        "(/,' DATA FORMAT (LABEL,',I3,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS,',/,"
        "12X,I3,' SURFACES,',I3,' RELATIVE VARIANCES):')");
    const bool site_label = wording == FormatWording::fit_data;
    if (!label && !surfvars) recio::put(out, plain, l.nhead, l.nsurf, l.nrelvar);
    else if (!label) recio::put(out, sv, l.nhead, l.nsurfvar, l.nsurf, l.nsurf, l.nrelvar);
    else if (!surfvars) recio::put(out, site_label ? site : lab, l.nhead, l.nsurf, l.nrelvar);
    else recio::put(out, site_label ? site_sv : lab_sv, l.nhead, l.nsurfvar, l.nsurf, l.nsurf, l.nrelvar);
    return read_format();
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
