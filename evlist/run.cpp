#include "evlist/run.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "recio/file.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "evaluate/dialogue.hpp"
#include "evaluate/errors.hpp"
#include "evaluate/surface_reader.hpp"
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

PointSummary run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start) {
    recio::RunOutputs outputs;  // the run's outputs, moved into place only when it succeeds
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    evaluate::SurfaceFile sf = evaluate::getsur(in, out);
    engine::SurfaceHead head;
    engine::Variables vars(kMaxVars);
    evaluate::rdsrf1(out, *sf.file, sf.bytes, 1, head, vars);
    PointSummary summary;
    // Points are accepted within the limits widened by the margins.
    for (int i = 1; i <= vars.nvar; ++i) {
        vars.wlower[static_cast<size_t>(i - 1)] = vars.lower[static_cast<size_t>(i - 1)] - vars.margin(1, i);
        vars.wupper[static_cast<size_t>(i - 1)] = vars.upper[static_cast<size_t>(i - 1)] + vars.margin(2, i);
    }

    // Every array is sized by counts that the readers have checked against the size of
    // their file, so that a damaged file cannot ask for an absurd allocation; a failure
    // that remains ends the run with the program's message.
    {
        evaluate::SurfaceArrays arrays;
        evaluate::read_surfaces(*sf.file, vars, head, arrays);

        evaluate::Selection sel;
        evaluate::selsur(in, out, head.surfaces, head.dtrans, sel);
        const int ztype = evaluate::getztp(in, out);
        evaluate::CovarianceFile cf = evaluate::getcov(in, out, recio::kSuiteVersion, head, vars);
        // From here on the values are back-transformed by the chosen code, or not at all.
        head.dtrans = sel.back;

        const int nsel = sel.count;
        evaluate::ErrorChoice ec;
        engine::Matrix cov;
        if (cf.named()) {
            const long cdim = static_cast<long>(head.nnull) + head.knots;
            evaluate::selcov(in, out, cf, head.surfaces, sel.ind, head.knots, head.nnull, cov, cdim, ec);
        } else {
            ec.type = -1;
            ec.maxswitch = 0;
            ec.errmax.assign(static_cast<size_t>(nsel), 0.0f);
        }

        EvalSpec ev;
        const std::vector<int> isel(sel.ind.begin(), sel.ind.end());
        ev.isel = isel;
        ev.back = sel.back;
        ev.nout = ztype == 1 ? nsel : 0;
        ev.nerr = ec.type >= 1 ? nsel : 0;
        ev.etype = ec.type;
        ev.es.etype = ec.type;
        ev.es.errsw = ec.maxswitch;
        ev.es.errmax = ec.errmax.data();
        ev.es.cov = cf.named() ? cov.data.data() : nullptr;
        ev.es.ldcov = static_cast<long>(head.nnull) + head.knots;
        ev.es.var = arrays.var.data();
        // One summed basis vector serves every surface when every point counts for every
        // surface with the same basis.
        ev.ncolw = vars.nsurfvar == 0 && (sel.back == engine::kNoTransform || sel.back == engine::kOccurrenceTransform) && ec.maxswitch == 0 ? 1 : nsel;
        ev.wlower = std::span<const double>(vars.wlower.data(), static_cast<size_t>(vars.nvar));
        ev.wupper = std::span<const double>(vars.wupper.data(), static_cast<size_t>(vars.nvar));

        engine::SurfaceSet set = arrays.set(head, vars);
        ev.set = &set;

        const PointFiles pf = getfmt(in, out, vars.nhead, vars.nsurfvar, nsel, kMaxLabel, ev.nout, ev.nerr);

        // A directory opens for reading but holds no records: it is no point file.
        std::error_code fec;
        std::unique_ptr<recio::TextIn> points;
        if (!pf.input.empty() && !std::filesystem::is_directory(pf.input, fec)) points = recio::TextIn::open(pf.input);
        if (!points) throw recio::Fatal("EVLIST - ERROR OPENING INPUT POINT FILE");
        std::unique_ptr<recio::OutputFile> outfile;
        if (ev.nout + ev.nerr > 0) {
            if (!pf.output.empty()) outfile = std::make_unique<recio::OutputFile>(pf.output);
            if (!outfile || !outfile->ok()) throw recio::Fatal("EVLIST - ERROR OPENING OUTPUT POINT FILE");
        }

        PointStreams ps;
        ps.in = points.get();
        ps.infmt = pf.infmt;
        ps.nchar = pf.nchar;
        ps.out = outfile ? &outfile->stream() : nullptr;
        ps.outfmt = pf.outfmt;
        ps.include = pf.include;
        summary = calept(out, ev, ps);
        if (outfile && !outfile->close()) throw recio::Fatal("WRTPNT - ERROR WRITING OUTPUT POINT FILE");
    }

    recio::print_stamp(out, stamp);
    return summary;
}

}  // namespace evlist
