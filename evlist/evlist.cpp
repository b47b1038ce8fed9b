// evlist: evaluates fitted surfaces, and optionally their standard errors, at the points
// listed in a file. The dialogue is read from standard input.
#include "evlist/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

int main() {
    parallel::configure();
    return recio::program_main("EVLIST", [](std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
        recio::TextIn in(is);
        evlist::run(in, out, start, outputs);
    });
}
