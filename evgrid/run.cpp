#include "evgrid/run.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/variables.hpp"
#include "evaluate/run_statistics.hpp"
#include "evaluate/setup.hpp"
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
                  int value_units, int mask, const std::string& comment, const std::string& stamp,
                  recio::RunOutputs& outputs) {
    for (size_t k = 0; k < grids.files.size(); ++k) {
        GridFile& file = grids.files[k];
        if (!file.close()) throw recio::Fatal("EVGRID - ERROR CLOSING OUTPUT GRID FILE: " + file.path);
        if (grids.mode == kIdrisi) {
            const std::array<float, 6> stats = {static_cast<float>(vmin[k]), static_cast<float>(vmax[k]),
                                                static_cast<float>(vavg[k]), static_cast<float>(count[k]), -1.0f,
                                                -1.0f};
            wrtdoc(grids.names[k], grids.format, grid, value_units, mask, grids.special, grids.cells, stats, comment, stamp,
                   outputs);
        }
    }
}

// The mask grid and the head variables, then the surface variables, one grid or constant
// per selected surface, each with its input grid dialogue; the masking switch and the
// grid counter go on from grid to grid.
void input_grids(recio::TextIn& in, std::ostream& out, const engine::Variables& vars, std::span<const int> ind,
                 std::span<const int> units, const GridGeometry& grid, InputTables& tabs, int& mask, int& counter) {
    static const recio::Format input_heading(
        "(/,' INPUT INDEPENDENT VARIABLE GRIDS',/,' --------------------------------')");
    static const recio::Format surface_heading(
        "(/,' INPUT GRIDS FOR SURFACE INDEPENDENT VARIABLE',I4,':',/,"
        "' ------------------------------------------------')");
    const int nsel = static_cast<int>(ind.size());
    recio::put(out, input_heading);
    const int no_surface[] = {0};
    for (int i = 0; i <= vars.nhead; ++i) {
        const auto e = static_cast<size_t>(i);
        getind(counter, in, out, mask, i, no_surface, tabs.index[e], grid,
               engine::MatView<InputGrid>(&tabs.head[e], 1, 1, 1), units[e]);
    }
    for (int j = 1; j <= vars.nsurfvar; ++j) {
        recio::put(out, surface_heading, vars.nhead + j);
        tabs.indexs[static_cast<size_t>(j - 1)] = 0;
        getind(counter, in, out, mask, j, ind, tabs.indexs[static_cast<size_t>(j - 1)], grid,
               engine::MatView<InputGrid>(&tabs.surf[static_cast<size_t>(j - 1)], 1, nsel, vars.nsurfvar),
               units[static_cast<size_t>(vars.nhead + j)]);
    }
}

// The output grids, surface grids before error grids, each kind's files created after its
// format answer; at the end of the dialogue the documentation files of IDRISI images are
// reserved: every output exists before the first row.
void output_grids(recio::TextIn& in, std::ostream& out, int nout, int nerr, int mask, std::span<const int> ind,
                  int& counter, const GridGeometry& grid, OutputGrids& zgrids, OutputGrids& egrids,
                  recio::RunOutputs& outputs) {
    static const recio::Format surface_grids("(/,' OUTPUT SURFACE GRIDS',/,' --------------------')");
    static const recio::Format error_grids("(/,' OUTPUT ERROR GRIDS',/,' ------------------')");
    if (nout > 0) {
        recio::put(out, surface_grids);
        outgrd(in, out, zgrids, mask, ind, counter, grid, outputs);
    }
    if (nerr > 0) {
        recio::put(out, error_grids);
        outgrd(in, out, egrids, mask, ind, counter, grid, outputs);
    }
    reserve_docs(zgrids, outputs);
    reserve_docs(egrids, outputs);
}

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);
    recio::TextIn in(is);

    // The surface coefficients file and its head; two head variables at least span a
    // grid.
    evaluate::Evaluation setup;
    evaluate::read_surface_head(in, out, kMaxVars, setup);
    const engine::Variables& vars = setup.vars;
    if (vars.nvar < 2) throw recio::Fatal("EVGRID - TOO FEW INDEPENDENT VARIABLES");
    // Reference unit codes from entry 0, the mask grid's.
    std::vector<int> units(static_cast<size_t>(vars.nvar + 1), 0);
    for (int v = 1; v <= vars.nvar; ++v) units[static_cast<size_t>(v)] = vars.unit[static_cast<size_t>(v - 1)];

    // The surfaces, the selection, the type of surface calculation and the errors.
    evaluate::choose_surfaces(in, out, setup);
    const int nsel = setup.nsel();
    const std::span<const int> ind(setup.sel.ind.data(), static_cast<size_t>(nsel));

    // The grid, limited by the widened limits.
    InputTables tabs(vars.nhead, vars.nsurfvar, nsel);
    GridGeometry grid;
    const auto nvar = static_cast<size_t>(vars.nvar);
    getlim(in, out, vars.nhead, tabs.index, std::span<const double>(vars.wlower.data(), nvar),
           std::span<const double>(vars.wupper.data(), nvar), units, grid);

    // The input and output grids; the masking switch starts with the maximum standard
    // errors.
    int mask = setup.ec.maxswitch != 0 ? 1 : 0;
    int counter = 0;
    input_grids(in, out, vars, ind, units, grid, tabs, mask, counter);
    if (mask == 0 && setup.nout() + setup.nerr() > 0) check_grid_domain(vars, grid);
    OutputGrids zgrids, egrids;
    output_grids(in, out, setup.nout(), setup.nerr(), mask, ind, counter, grid, zgrids, egrids, outputs);

    // The rows and the summary statistics.
    const engine::SurfaceSet s = setup.arrays.set(setup.head, vars);
    evaluate::RunStatistics st;
    calegd(out, s, ind, setup.sel.back, setup.error_spec(), grid, tabs, zgrids, egrids, mask, st);

    // Output grids closed; documentation files of IDRISI images.
    finish_grids(zgrids, st.zmin, st.zmax, st.zsum, st.znum, grid, setup.head.units, mask,
                 "SURFACE COEFFICIENT FILE = " + setup.sf.name, stamp, outputs);
    finish_grids(egrids, st.emin, st.emax, st.esum, st.znum, grid, setup.head.units, mask,
                 "ERROR COVARIANCE FILE = " + setup.cf.name, stamp, outputs);

    // The stamp line of the start of the run, last.
    outputs.commit();
    recio::print_stamp(out, stamp);
}

}  // namespace evgrid
