#include "evgrid/run.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "evaluate/dialogue.hpp"
#include "evaluate/errors.hpp"
#include "evaluate/surface_reader.hpp"
#include "evgrid/grid_geometry.hpp"
#include "evgrid/idrisi.hpp"
#include "evgrid/input_grids.hpp"
#include "evgrid/output_grids.hpp"
#include "evgrid/row_loop.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace evgrid {

namespace {

const recio::ProgramInfo kProgram{"EVGRID", "17/07/06",
                                  "THIN PLATE SMOOTHING SPLINE SURFACES AND STANDARD ERRORS OVER A GRID", {5, 2}, {4, 1}};

constexpr int kMaxVars = 10;

// Closes every grid of one kind in turn and, for IDRISI images, writes the documentation
// file of each once it is complete. Statistics per position: minimum, maximum, average
// and count. The comment line names the file the grids came from; it is written whole,
// however long the name, so that the documentation always says where its image came from.
void finish_grids(OutputGrids& grids, const std::vector<double>& vmin, const std::vector<double>& vmax,
                  const std::vector<double>& vavg, const std::vector<double>& count, const GridGeometry& grid,
                  int value_units, int mask, const std::string& comment, const std::string& stamp) {
    for (size_t k = 0; k < grids.files.size(); ++k) {
        GridFile& file = grids.files[k];
        if (!file.close()) throw recio::Fatal("EVGRID - ERROR CLOSING OUTPUT GRID FILE: " + file.path);
        if (grids.mode == kIdrisi) {
            const std::array<float, 6> stats = {static_cast<float>(vmin[k]), static_cast<float>(vmax[k]),
                                                static_cast<float>(vavg[k]), static_cast<float>(count[k]), -1.0f,
                                                -1.0f};
            wrtdoc(grids.names[k], grids.format, grid, value_units, mask, grids.special, stats, comment, stamp);
        }
    }
}

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start) {
    recio::RunOutputs outputs;  // the run's outputs, moved into place only when it succeeds
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);
    recio::TextIn in(is);

    // The surface coefficients file and its head.
    evaluate::SurfaceFile sf = evaluate::getsur(in, out);
    engine::SurfaceHead head;
    engine::Variables vars(kMaxVars);
    evaluate::rdsrf1(out, *sf.file, sf.bytes, 1, head, vars);

    // Two head variables at least span a grid; the limits are widened by the margins.
    if (vars.nvar < 2) throw recio::Fatal("EVGRID - TOO FEW INDEPENDENT VARIABLES");
    std::vector<double> wlower(static_cast<size_t>(vars.nvar)), wupper(static_cast<size_t>(vars.nvar));
    for (int v = 1; v <= vars.nvar; ++v) {
        wlower[static_cast<size_t>(v - 1)] = vars.lower[static_cast<size_t>(v - 1)] - vars.margin(1, v);
        wupper[static_cast<size_t>(v - 1)] = vars.upper[static_cast<size_t>(v - 1)] + vars.margin(2, v);
    }
    // Reference unit codes from entry 0, the mask grid's.
    std::vector<int> units(static_cast<size_t>(vars.nvar + 1), 0);
    for (int v = 1; v <= vars.nvar; ++v) units[static_cast<size_t>(v)] = vars.unit[static_cast<size_t>(v - 1)];

    // The per-surface arrays, knots and coefficients.
    const int ns = head.surfaces, knots = head.knots, nnull = head.nnull;
    evaluate::SurfaceArrays arrays;
    evaluate::read_surfaces(*sf.file, vars, head, arrays);

    // The surfaces to evaluate and the type of surface calculation.
    evaluate::Selection sel;
    evaluate::selsur(in, out, ns, head.dtrans, sel);
    const int ztype = evaluate::getztp(in, out);
    const int nsel = sel.count;
    const std::span<const int> ind(sel.ind.data(), static_cast<size_t>(nsel));

    // The error covariance file; from here on the back-transform code stands for the
    // dependent variable transformation.
    evaluate::CovarianceFile cf = evaluate::getcov(in, out, recio::kSuiteVersion, head, vars);
    const int btcode = sel.back;
    const long cdim = nnull + knots;
    engine::Matrix cov;
    evaluate::ErrorChoice ec;
    if (cf.named()) {
        evaluate::selcov(in, out, cf, ns, sel.ind, knots, nnull, cov, cdim, ec);
    } else {
        ec.type = -1;
        ec.maxswitch = 0;
        ec.errmax.assign(static_cast<size_t>(nsel), 0.0f);
    }

    // The grid.
    InputTables tabs(vars.nhead, vars.nsurfvar, nsel);
    GridGeometry grid;
    getlim(in, out, vars.nhead, tabs.index, wlower, wupper, units, grid);

    // Output counts; the masking switch starts with the maximum standard errors.
    const int nout = ztype > 0 ? nsel : 0;
    const int nerr = ec.type > 0 ? nsel : 0;
    int mask = ec.maxswitch != 0 ? 1 : 0;
    int counter = 0;

    // The mask grid and the head variables.
    static const recio::Format input_heading(
        "(/,' INPUT INDEPENDENT VARIABLE GRIDS',/,' --------------------------------')");
    static const recio::Format surface_heading(
        "(/,' INPUT GRIDS FOR SURFACE INDEPENDENT VARIABLE',I4,':',/,"
        "' ------------------------------------------------')");
    recio::put(out, input_heading);
    const int no_surface[] = {0};
    for (int i = 0; i <= vars.nhead; ++i) {
        const auto e = static_cast<size_t>(i);
        getind(counter, in, out, mask, i, no_surface, tabs.index[e], grid,
               engine::MatView<InputGrid>(&tabs.head[e], 1, 1, 1), units[e]);
    }
    // The surface variables, one grid or constant per selected surface.
    for (int j = 1; j <= vars.nsurfvar; ++j) {
        recio::put(out, surface_heading, vars.nhead + j);
        tabs.indexs[static_cast<size_t>(j - 1)] = 0;
        getind(counter, in, out, mask, j, ind, tabs.indexs[static_cast<size_t>(j - 1)], grid,
               engine::MatView<InputGrid>(&tabs.surf[static_cast<size_t>(j - 1)], 1, nsel, vars.nsurfvar),
               units[static_cast<size_t>(vars.nhead + j)]);
    }

    // The output grids, every file created before the first row.
    OutputGrids zgrids, egrids;
    static const recio::Format surface_grids("(/,' OUTPUT SURFACE GRIDS',/,' --------------------')");
    static const recio::Format error_grids("(/,' OUTPUT ERROR GRIDS',/,' ------------------')");
    if (nout > 0) {
        recio::put(out, surface_grids);
        outgrd(in, out, zgrids, mask, ind, counter, grid);
    }
    if (nerr > 0) {
        recio::put(out, error_grids);
        outgrd(in, out, egrids, mask, ind, counter, grid);
    }

    // The rows and the summary statistics.
    const engine::SurfaceSet s = arrays.set(head, vars);

    evaluate::ErrorSpec es;
    es.etype = ec.type;
    es.errsw = ec.maxswitch;
    es.errmax = ec.errmax.data();
    es.cov = cov.data.empty() ? nullptr : cov.data.data();
    es.ldcov = cdim;
    es.var = arrays.var.data();
    GridStats st;
    calegd(out, s, ind, btcode, es, grid, tabs, zgrids, egrids, mask, st);

    // Output grids closed; documentation files of IDRISI images.
    finish_grids(zgrids, st.zmin, st.zmax, st.zsum, st.znum, grid, head.units, mask,
                 "SURFACE COEFFICIENT FILE = " + sf.name, stamp);
    finish_grids(egrids, st.emin, st.emax, st.esum, st.znum, grid, head.units, mask,
                 "ERROR COVARIANCE FILE = " + cf.name, stamp);

    // The stamp line of the start of the run, last.
    recio::print_stamp(out, stamp);
}

}  // namespace evgrid
