// knoput: adds knots to a knot index file. The dialogue is read from standard input.
#include "knotedit/knoput.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"

int main() {
    parallel::configure();
    return recio::program_main("KNOPUT", [](std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
        recio::TextIn in(is);
        knoput::run(in, out, start, outputs);
    });
}
