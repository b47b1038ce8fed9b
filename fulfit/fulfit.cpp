// fulfit: fits thin-plate smoothing spline surfaces to the data points of one data file,
// every data point a knot. The dialogue is read from standard input; see fulfit/run.hpp.
#include "fulfit/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"

int main() {
    parallel::configure();
    return recio::program_main(
        "FULFIT", [](std::istream& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) { fulfit::run(in, out, start, outputs); });
}
