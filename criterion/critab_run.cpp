/*
 * Runs critab in order: the banner, the parameter file, the criterion asked for (1 GCV, 4 GML),
 * the file header, and the output name. Then each pass block is read in turn, adds its columns to
 * the shared table, and is filled by calgcv over the table's log grid. The GCV file is reserved
 * and written only after every block has been read, and the outputs are committed before the end
 * is printed.
 */
#include "criterion/critab_run.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "engine/criteria.hpp"
#include "engine/matrix.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace critab {

// a points into the local vectors, so totfun leaves each surface's GCV and GML in them. For each
// log10 smoothing parameter, totfun is called with 10^logs[k]; logs[k] = -2 gives 0.01. The chosen
// criterion per surface is then stored column by column at y[j * rows + k]. With rows = 3, surface
// j = 1 at k = 2 lands in y[5]. par starts at zero, and js, crit and tr are not used afterwards.
void calgcv(int option, const engine::OptBlock& b, std::span<const double> logs, std::span<double> y) {
    const size_t nsp = static_cast<size_t>(b.nsp);
    std::vector<double> par(nsp, 0.0), gcv(nsp), msr(nsp), trace(nsp), cof(nsp), gml(nsp), vml(nsp);
    engine::Matrix wk(b.ntri, 4);
    engine::PassCriteria a;
    a.nsurf = b.nsp;
    a.data = b.ndata;
    a.knots = b.nknots;
    a.q = b.ntri;
    a.gcv = gcv.data();
    a.msr = msr.data();
    a.trace = trace.data();
    a.cof = cof.data();
    a.c = b.logdet;
    a.gml = gml.data();
    a.vml = vml.data();
    a.d = b.d.view();
    a.v = b.v.view();
    a.zqz = b.zqz.data();
    a.wk = wk.view();
    const std::vector<double>& chosen = option == 4 ? gml : gcv;
    const size_t rows = logs.size();
    for (size_t k = 0; k < rows; ++k) {
        int js = 0;
        double crit = 0.0, tr = 0.0;
        engine::totfun(option, par.data(), js, std::pow(10.0, logs[k]), crit, tr, a);
        for (size_t j = 0; j < nsp; ++j) y[j * rows + k] = chosen[j];
    }
}

criterion::Table run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    static constexpr recio::ProgramInfo kProgram{
        "CRITAB", "12/02/04", "THE SMOOTHING CRITERION AGAINST THE SMOOTHING PARAMETER", {4, 1}, {4, 1}, kVersion};
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    recio::Dialogue dlg(in, out, recio::Routine{"CRITAB"});
    criterion::ParameterFile pf = criterion::ask_parameter_file(dlg, "CRITAB");
    static const recio::Format ask_option("(/,' GCV(1) OR GML(4):')");
    recio::put(out, ask_option);
    const int option = dlg.ask_int();
    // Any answer other than 1 or 4 stops the run.
    if (option != 1 && option != 4) throw recio::Fatal("CRITAB - ILLEGAL OPTION");

    engine::OptHeader h;
    engine::rdopt1(out, *pf.file, h);
    const std::string name = criterion::ask_output_name(dlg, "CRITAB");

    criterion::Table table;
    engine::OptBlock b;
    for (int pass = 1; pass <= h.npass; ++pass) {
        // b is reused, so each pass overwrites the block read before it.
        engine::rdopt2(*pf.file, h, pf.bytes, b);
        // The grid is fixed by the first pass and serves every pass.
        double* y = criterion::add_pass("CRITAB", table, b.d.view().col(1), b.ntri, b.nsp);
        // The span given is nsp * kRows long, while calgcv writes table.logs.size() values per
        // surface.
        calgcv(option, b, table.logs, std::span<double>(y, static_cast<size_t>(b.nsp) * criterion::kRows));
    }

    // The file is made once every pass block has been read, so a faulty block is reported
    // before a faulty output name.
    criterion::reserve_gcv_file(outputs, "CRITAB", name);

    criterion::write_gcv_file(outputs, "CRITAB", name, table);
    // The outputs are committed only after the file has been written.
    outputs.commit();
    criterion::print_end(out, stamp);
    return table;
}

}  // namespace critab
