// The surface selection dialogue: getsur, selsur, getztp.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/model_codes.hpp"
#include "evaluate/dialogue.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace evaluate {

SurfaceFile getsur(recio::TextIn& in, std::ostream& out) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETSUR"}, "GETSUR - ERROR READING SURFACE FILE NAME");
    static const recio::Format prompt("(/,' SURFACE FILE NAME:',/,' -----------------')");
    recio::put(out, prompt);
    SurfaceFile sf;
    sf.name = dlg.ask_name();

    // Only a regular file will do: the reader needs its size to bound what the counts in
    // it may allocate, and a directory or device is no surface file.
    std::error_code ec;
    if (sf.name.empty() || !std::filesystem::is_regular_file(sf.name, ec)) throw recio::Fatal("GETSUR - ERROR OPENING SURFACE FILE", sf.name);
    sf.bytes = std::filesystem::file_size(sf.name, ec);
    if (ec) throw recio::Fatal("GETSUR - ERROR OPENING SURFACE FILE", sf.name);
    sf.file = recio::TextIn::open(sf.name);
    if (!sf.file) throw recio::Fatal("GETSUR - ERROR OPENING SURFACE FILE", sf.name);
    return sf;
}

void selsur(recio::TextIn& in, std::ostream& out, int nsurf, int dtrans, Selection& sel) {
    // A file of no surfaces leaves nothing to evaluate; say so rather than ask.
    if (nsurf < 1) throw recio::Fatal("SELSUR - NO SURFACES TO SELECT");
    recio::Dialogue dlg(in, out, recio::Routine{"SELSUR"}, "SELSUR - ERROR READING SURFACE NUMBERS");
    static const recio::Format prompt("(/,' SURFACE NUMBERS (',I1,' T0',I3,'):')", recio::widen_ints);
    recio::put(out, prompt, 0, nsurf);
    const std::string line = dlg.line(255);
    out << ' ' << recio::trim_right(line) << '\n';

    // Entries the line does not give stay -1. The status is not tested: a value that is
    // not a number ends the list there, like the end of the line.
    std::vector<std::int32_t> ind(static_cast<size_t>(nsurf), -1);
    {
        std::vector<recio::Target> targets;
        targets.reserve(ind.size());
        for (std::int32_t& v : ind) targets.emplace_back(v);
        recio::read_free_line(line, targets);
    }
    if (ind[0] < 0) throw recio::Fatal("SELSUR - ILLEGAL SUFACE NUMBER");
    int count = 0;
    if (ind[0] == 0) {
        count = nsurf;
        for (int i = 0; i < nsurf; ++i) ind[static_cast<size_t>(i)] = i + 1;
    } else {
        // The first entry of 0 or less ends the list.
        count = 1;
        for (size_t i = 1; i < ind.size() && ind[i] > 0; ++i) {
            ++count;
            if (ind[i] <= ind[i - 1]) throw recio::Fatal("SELSUR - NON-INCREASING SURFACE NUMBERS");
        }
    }
    if (ind[static_cast<size_t>(count - 1)] > nsurf) throw recio::Fatal("SELSUR - ILLEGAL SURFACE NUMBER");
    ind.resize(static_cast<size_t>(count));

    int back = engine::kNoTransform;
    if (dtrans > engine::kNoTransform) {
        recio::Dialogue ask(in, out, recio::Routine{"SELSUR"}, "SELSUR - ERROR READING SURFACE TRANSFORMATION OPTION");
        static const recio::Format question("(/,' TRANSFORM SURFACE VALUES (0-NO, 1-YES):')");
        recio::put(out, question);
        const int answer = ask.ask_int();
        if (answer != 0 && answer != 1) throw recio::Fatal("SELSUR - ILLEGAL OPTION");
        // Only the logarithm, the square root and occurrence have a back-transformation;
        // codes 3 and 4, which no fit writes, would leave every value unset.
        if (answer == 1 && !engine::known_transform(dtrans))
            throw recio::Fatal("SELSUR - SURFACE VALUES CANNOT BE BACK-TRANSFORMED");
        back = answer == 1 ? dtrans : engine::kNoTransform;
    }

    sel.count = count;
    sel.ind = std::move(ind);
    sel.back = back;
}

int getztp(recio::TextIn& in, std::ostream& out) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETZTP"}, "GETZTP - ERROR READING TYPE OF SURFACE CALCULATION");
    static const recio::Format prompt(
        "(/,' TYPE OF SURFACE CALCULATION (0-1):',/,'   0 - SUMMARY STATISTICS ONLY',/,'   1 - ALL SURFACE VALUES')");
    recio::put(out, prompt);
    const int type = dlg.ask_int();
    if (type != 0 && type != 1) throw recio::Fatal("GETZTP - ILLEGAL TYPE");
    return type;
}

}  // namespace evaluate
