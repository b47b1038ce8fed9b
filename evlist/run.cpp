#include "evlist/run.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/variables.hpp"
#include "evaluate/setup.hpp"
#include "recio/file.hpp"
#include "evlist/point_batches.hpp"
#include "evlist/point_dialogue.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace evlist {

namespace {

// The banner shows the version one column further right than the other programs', the
// stamp line in F5.1.
const recio::ProgramInfo kProgram{"EVLIST", "17/07/06", "EVALUATION OF FITTED SURFACES AT THE POINTS OF A FILE",
                                  {6, 2}, {5, 1}};

// The maximum variable count of a surface coefficients file that evlist reads.
constexpr int kMaxVars = 10;

}  // namespace

PointSummary run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    evaluate::Evaluation setup;
    evaluate::read_surface_head(in, out, kMaxVars, setup);
    const engine::Variables& vars = setup.vars;
    PointSummary summary;

    // Every array is sized by counts that the readers have checked against the size of
    // their file, so that a damaged file cannot ask for an absurd allocation; a failure
    // that remains ends the run with the program's message.
    evaluate::choose_surfaces(in, out, setup);
    const int nsel = setup.nsel();

    EvalSpec ev;
    const std::vector<int> isel(setup.sel.ind.begin(), setup.sel.ind.end());
    ev.isel = isel;
    ev.back = setup.sel.back;
    ev.nout = setup.nout();
    ev.nerr = setup.nerr();
    ev.es = setup.error_spec();
    ev.wlower = std::span<const double>(vars.wlower.data(), static_cast<size_t>(vars.nvar));
    ev.wupper = std::span<const double>(vars.wupper.data(), static_cast<size_t>(vars.nvar));

    engine::SurfaceSet set = setup.arrays.set(setup.head, vars);
    ev.set = &set;

    const PointFiles pf = getfmt(in, out, vars.nhead, vars.nsurfvar, nsel, kMaxLabel, ev.nout, ev.nerr);

    // A directory opens for reading but holds no records: it is no point file.
    std::error_code fec;
    std::unique_ptr<recio::TextIn> points;
    if (!pf.input.empty() && !std::filesystem::is_directory(pf.input, fec)) points = recio::TextIn::open(pf.input);
    if (!points) throw recio::Fatal("EVLIST - ERROR OPENING INPUT POINT FILE", pf.input);
    std::unique_ptr<recio::OutputFile> outfile;
    if (ev.nout + ev.nerr > 0) {
        if (!pf.output.empty()) outfile = std::make_unique<recio::OutputFile>(outputs, pf.output);
        if (!outfile || !outfile->ok()) throw recio::Fatal(kCannotOpenOutput, pf.output);
    }

    PointStreams ps;
    ps.in = points.get();
    ps.infmt = pf.infmt;
    ps.nchar = pf.nchar;
    ps.out = outfile ? &outfile->stream() : nullptr;
    ps.outfmt = pf.outfmt;
    ps.include = pf.include;
    summary = calept(out, ev, ps);
    if (outfile && !outfile->close()) throw recio::Fatal("WRTPNT - ERROR WRITING OUTPUT POINT FILE", pf.output);

    outputs.commit();
    recio::print_stamp(out, stamp);
    return summary;
}

}  // namespace evlist
