#include "criterion/critkn_run.hpp"

#include <string>

#include "criterion/eigen_criteria.hpp"
#include "criterion/old_opt_file.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace critkn {

criterion::Table run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    static constexpr recio::ProgramInfo kProgram{
        "CRITKN", "07/11/00", "THE GCV CRITERION AGAINST THE SMOOTHING PARAMETER, OLDER PARAMETER FILES",
        {4, 1}, {4, 1}, kVersion};
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    recio::Dialogue dlg(in, out, recio::Routine{"CRITKN"});
    criterion::ParameterFile pf = criterion::ask_parameter_file(dlg, "CRITKN");
    const std::string name = criterion::ask_output_name(dlg, "CRITKN");

    OldHeader h;
    rdopb1(out, *pf.file, h);

    criterion::Table table;
    OldBlock b;
    for (int pass = 1; pass <= h.npass; ++pass) {
        rdopb2(*pf.file, h, pf.bytes, b);
        // The grid is fixed by the first pass and serves every pass.
        double* y = criterion::add_pass("CRITKN", table, b.d.data(), b.nk, b.nsp);
        calgcvb(b, table.logs, y);
    }

    // The file is made once every pass block has been read, so a faulty block is reported
    // before a faulty output name.
    criterion::reserve_gcv_file(outputs, "CRITKN", name);

    criterion::write_gcv_file(outputs, "CRITKN", name, table);
    outputs.commit();
    criterion::print_end(out, stamp);
    return table;
}

}  // namespace critkn
