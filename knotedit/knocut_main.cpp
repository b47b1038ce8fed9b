// knocut: adapts a knot index file to a data file with records removed. The dialogue is read from standard input.
#include "knotedit/knocut.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"

int main() {
    parallel::configure();
    return recio::program_main("KNOCUT", [](std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
        recio::TextIn in(is);
        knocut::run(in, out, start, outputs);
    });
}
