// knofit: fits thin-plate smoothing spline surfaces to the data points of one data file,
// with the data points that a knot index file names as knots. The dialogue is read from
// standard input; see knofit/run.hpp.
#include "knofit/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"

int main() {
    parallel::configure();
    return recio::program_main(
        "KNOFIT", [](std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) { knofit::run(in, out, start, outputs); });
}
