// The main road of the knot selection: dialogue, data, flags and weights, knot count,
// transformations, selection, the two output files and the stamp line.
#include "knopik/run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/data_checks.hpp"
#include "engine/data_points.hpp"
#include "engine/data_reader.hpp"
#include "engine/dialogue.hpp"
#include "engine/file_dialogue.hpp"
#include "engine/knot_index.hpp"
#include "engine/memory.hpp"
#include "recio/file.hpp"
#include "engine/transform.hpp"
#include "knopik/dialogue.hpp"
#include "knopik/rejected_file.hpp"
#include "knopik/selection.hpp"
#include "knopik/variances.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace knopik {

namespace {

// The most variables the selection takes, and the widest site label.
constexpr int kMaxVars = 50;
constexpr int kMaxWidth = 20;

std::string cannot_create(const char* kind) { return engine::cannot_create("KNOPIK", kind); }

std::unique_ptr<recio::OutputFile> create(recio::RunOutputs& outputs, const std::string& name, const char* kind) {
    auto f = std::make_unique<recio::OutputFile>(outputs, name);
    if (!f->ok()) throw recio::Fatal(cannot_create(kind), name);
    return f;
}

// Writes a text buffer to the file once it has grown large, so that a million records
// need no million-record string.
void flush_if_large(std::string& buf, recio::OutputFile& f, bool always = false) {
    if (always || buf.size() > (1u << 20)) {
        f.stream().write(buf.data(), static_cast<std::streamsize>(buf.size()));
        buf.clear();
    }
}

void close_or_fail(recio::OutputFile& f, const std::string& name, const char* kind) {
    engine::close_or_fail("KNOPIK", f, name, kind);
}

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    // " VERSION " then the version in F5.2: a blank, then " 4.36" (a field of six).
    static constexpr recio::ProgramInfo kProgram{
        "KNOPIK", "17/07/06", "KNOT SELECTION FOR THIN PLATE SMOOTHING SPLINE SURFACES", {6, 2}, {6, 2}};
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    // The dialogue.
    recio::TextIn in(is);
    const engine::Variables vars = engine::getpos(in, out, kMaxVars);
    const int dtrans = selup0(in, out);
    engine::SurfaceDirectives sc;
    // Every size knopik forms from the surface count is a long or a saturating byte count,
    // so any count is taken and one too large for memory ends at the allocation below.
    engine::setup1(in, out, vars.nsurfvar, sc, "ERROR VARIANCES", std::numeric_limits<int>::max());
    const int ns = sc.nsurf, nrvcol = sc.nrvcol, nhead = vars.nhead, nsurfv = vars.nsurfvar;
    const FileNames fn = getfils(in, out, kMaxWidth, nhead, nsurfv, ns, sc.nrelvar);

    // The point arrays, and the work of the selection per point.
    const long maxpts = fn.maxpts;
    engine::DataPoints pts;
    std::vector<double> var;
    engine::Stage stage;
    pts.describe(stage, maxpts, fn.width, nhead, nsurfv, ns, nrvcol);
    stage.vector(var, std::max(maxpts, 0L))
        .work(8, maxpts, vars.nspl, ns)  // coordinates of the selection
        .work(3 * 8 + 8 * 6, maxpts);    // the selection's arrays per point
    stage.allocate(0, "KNOPIK - INSUFFICIENT MEMORY");

    // The data.
    {
        auto data = recio::TextIn::open(fn.data);
        if (!data) throw recio::Fatal("GETFILS - INPUT DATA FILE DOES NOT EXIST", fn.data);
        engine::rdata(out, *data, fn.data, fn.format, sc.nrelvar, vars.wlower, vars.wupper, pts);
    }
    const long n = pts.n;

    // A datum the transformation cannot take makes its point less precise.
    pts.flag.clear();
    engine::chkdat(dtrans, pts.z.view(), pts.flag.view(), n, ns, 0, -9999.0f);
    addvar(pts.sigma.view(), pts.flag.view(), n, nrvcol, ns);
    mean_variance(pts.sigma.view(), n, nrvcol, var);

    // The knot count.
    const int knots = getknots(in, out, n);

    // The variable transformations: a value outside a transformation's domain would place its
    // point nowhere, and the selection would rank it by NaN.
    long bad = engine::maktrn_head(pts.x.view(), n, vars);
    for (int s = 1; s <= ns && nsurfv > 0; ++s) bad += engine::maktrn_surface(pts.xs_of(s), n, vars);
    if (bad > 0) throw recio::Fatal("KNOPIK - VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION");

    // The dialogue and the data are in: the outputs are made now, so that one that cannot
    // be made ends the run before the selection.
    outputs.reserve_or_fail(fn.knots, "GETFILS - OUTPUT FILE ALREADY EXISTS", cannot_create("KNOT"));
    if (!fn.rejected.empty())
        outputs.reserve_or_fail(fn.rejected, "GETFILS - OUTPUT FILE ALREADY EXISTS", cannot_create("REJECTED POINTS"));

    // The selection.
    SelectPoints sp;
    sp.n = n;
    sp.x = pts.x.view();
    sp.xs = pts.xs.view();
    sp.nhs = vars.nhs;
    sp.nhead = nhead;
    sp.nss = vars.nss;
    sp.nsurfv = nsurfv;
    sp.ns = ns;
    sp.var = var;
    const Selection sel = select(out, sp, knots);

    // The knot index file and the rejected points file, reserved before the selection,
    // written now.
    auto knotf = create(outputs, fn.knots, "KNOT");
    std::unique_ptr<recio::OutputFile> rejf;
    if (!fn.rejected.empty()) rejf = create(outputs, fn.rejected, "REJECTED POINTS");
    const int w = pts.label_width;
    auto label = [&](int p) { return pts.site[static_cast<size_t>(p - 1)].text(w); };
    auto index = [&](int p) { return static_cast<std::int32_t>(pts.index[static_cast<size_t>(p - 1)]); };
    // Every index field of a file takes one width, that of the largest data point index.
    const std::int64_t largest = pts.widest_index();
    const engine::KnotRecordWriter knot_record(w, largest);
    std::string buf;
    for (int q = 1; q <= sel.knots; ++q) {
        const int p = sel.ip[static_cast<size_t>(q - 1)];
        knot_record.write(buf, index(p), label(p));
        flush_if_large(buf, *knotf);
    }
    flush_if_large(buf, *knotf, true);
    close_or_fail(*knotf, fn.knots, "KNOT");
    if (rejf) {
        const recio::Format layout = rejected_layout(largest);
        for (long q = sel.knots + 1; q <= n; ++q) {
            const size_t e = static_cast<size_t>(q - 1);
            const int p = sel.ip[e], r = sel.iw[e];
            write_rejected_record(buf, layout, index(p), index(r), label(p), label(r), w, static_cast<std::int32_t>(n - q + 1),
                                  std::sqrt(sel.w[e]));
            flush_if_large(buf, *rejf);
        }
        flush_if_large(buf, *rejf, true);
        close_or_fail(*rejf, fn.rejected, "REJECTED POINTS");
    }

    // The stamp line ends the output.
    outputs.commit();
    out << '\n';
    recio::print_stamp(out, stamp);
}

}  // namespace knopik
