// evgrid: evaluates fitted surfaces, and their standard errors, over a regular grid and
// writes the results as grids. The dialogue is read from standard input; see evgrid/run.hpp.
#include "evgrid/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"

int main() {
    parallel::configure();
    return recio::program_main(
        "EVGRID", [](std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) { evgrid::run(in, out, start, outputs); });
}
