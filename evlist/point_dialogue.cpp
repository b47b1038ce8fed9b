#include "evlist/point_dialogue.hpp"

#include <string>
#include <vector>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"

namespace evlist {

namespace {

constexpr const char* kEnd = "GETFMT - PREMATURE END OF INPUT COMMAND FILE";

// True when `text` parses as a format.
bool parses(const std::string& text) {
    try {
        recio::Format f(text);
        return true;
    } catch (const recio::FormatError&) {
        return false;
    }
}

// True when `text` parses and writes one output record of the kinds it will be given: the
// label (when there is one), then `nreal` reals.
bool writes_record(const std::string& text, int nchar, int nreal) {
    try {
        const recio::Format f(text);
        const std::string label(static_cast<size_t>(nchar), 'X');
        std::vector<recio::Item> items;
        if (nchar > 0) items.emplace_back(std::string_view(label));
        for (int i = 0; i < nreal; ++i) items.emplace_back(0.0);
        (void)f.write(items);
        return true;
    } catch (const recio::FormatError&) {
        return false;
    }
}

}  // namespace

PointFiles getfmt(recio::TextIn& in, std::ostream& out, int nhead, int nsurf, int nsel, int maxchar, int nout,
                  int nerr) {
    PointFiles pf;
    // Names and formats have no message of their own for an unreadable line: a line can
    // always be read, and the end of the stream has the end message.
    // A name or format line is read whole; it fails only when longer than 255 characters.
    recio::Dialogue names(in, out, kEnd, "GETFMT - ERROR READING FILE NAME OR FORMAT");

    static const recio::Format file_prompt(
        "(/,' INPUT INDEPENDENT VARIABLE FILE NAME:',/,' ------------------------------------')");
    recio::put(out, file_prompt);
    pf.input = names.ask_name();

    static const recio::Format nchar_prompt("(/,' NUMBER OF CHARACTERS IN SITE LABEL (0 TO',I3,'):')", recio::widen_ints);
    recio::put(out, nchar_prompt, maxchar);
    // An unreadable width is as illegal as one out of range.
    recio::Dialogue ask_nchar(in, out, kEnd, "GETFMT - ILLEGAL NCHAR");
    pf.nchar = ask_nchar.ask_int();
    if (pf.nchar < 0 || pf.nchar > maxchar) throw recio::Fatal("GETFMT - ILLEGAL NCHAR");

    static const recio::Format in_plain("(/,' INPUT POINT FORMAT (',I2,' INDEP VARS,',' BLANK FOR FREE FORMAT):')", recio::widen_ints);
    static const recio::Format in_surface(
        "(/,' INPUT POINT FORMAT (',I2,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS',"
        "' BLANK FOR FREE FORMAT):')");
    static const recio::Format in_label("(/,' DATA FORMAT (LABEL,',I2,' INDEP VARS,',' BLANK FOR FREE FORMAT):')", recio::widen_ints);
    static const recio::Format in_label_surface(
        "(/,' DATA FORMAT (LABEL,',I2,' HEAD INDEP VARS,',I3,' SETS OF',I3,' SURFACE INDEP VARS',"
        "' BLANK FOR FREE FORMAT):')");
    if (nsurf <= 0)
        recio::put(out, pf.nchar > 0 ? in_label : in_plain, nhead);
    else
        recio::put(out, pf.nchar > 0 ? in_label_surface : in_surface, nhead, nsurf, nsel);
    pf.infmt = names.ask_name();
    // A format that cannot be parsed could read no point: say so before anything is read.
    if (!pf.infmt.empty() && !parses(pf.infmt)) throw recio::Fatal("GETFMT - ILLEGAL INPUT POINT FORMAT");

    if (nout + nerr <= 0) return pf;

    static const recio::Format out_prompt("(/,' OUTPUT POINT FILE NAME:',/,' ----------------------')");
    recio::put(out, out_prompt);
    pf.output = names.ask_name();
    // Made after the input point file is opened (evlist's run), before any point is read.
    if (!pf.output.empty() && recio::file_exists(pf.output))
        throw recio::Fatal("GETFMT - OUTPUT POINT FILE ALREADY EXISTS", pf.output);

    static const recio::Format include_prompt("(/,' INCLUDE INDEPENDENT VARIABLE VALUES (0-NO, 1-YES):')");
    recio::put(out, include_prompt);
    recio::Dialogue ask_include(in, out, kEnd, "GETFMT - ILLEGAL USER DIRECTIVE");
    pf.include = ask_include.ask_int();
    if (pf.include != 0 && pf.include != 1) throw recio::Fatal("GETFMT - ILLEGAL USER DIRECTIVE");

    const int nreal = pf.include * (nhead + nsurf * nsel) + nout + nerr;
    static const recio::Format out_plain("(/,' OUTPUT POINT FORMAT (',I4,' REALS,',' BLANK FOR FREE FORMAT):')", recio::widen_ints);
    static const recio::Format out_label(
        "(/,' OUTPUT POINT FORMAT (ALPHA,',I4,' REALS,',' BLANK FOR FREE FORMAT):')");
    recio::put(out, pf.nchar > 0 ? out_label : out_plain, nreal);
    pf.outfmt = names.ask_name();
    // A format that cannot write the record (unparsable, no data descriptor, or a
    // descriptor of the wrong kind for an item) would fail at the first point written.
    if (!pf.outfmt.empty() && !writes_record(pf.outfmt, pf.nchar, nreal)) throw recio::Fatal("GETFMT - ILLEGAL OUTPUT POINT FORMAT");
    return pf;
}

}  // namespace evlist
