// knopik: selects the knots of a knot-subset fit from the data points of one data file and
// writes the knot index file. The dialogue is read from standard input; see knopik/run.hpp.
#include "knopik/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"

int main() {
    parallel::configure();
    return recio::program_main(
        "KNOPIK", [](std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) { knopik::run(in, out, start, outputs); });
}
