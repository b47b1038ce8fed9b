// critab: tabulates the GCV or GML criterion of every surface of a fit against the
// smoothing parameter, from the fit's optimisation parameters file. The dialogue is read
// from standard input.
#include "criterion/critab_run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

int main() {
    parallel::configure();
    return recio::program_main("CRITAB", [](std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
        recio::TextIn in(is);
        critab::run(in, out, start, outputs);
    });
}
