// critkn: tabulates the GCV criterion of every surface against the smoothing parameter,
// from an optimisation parameters file of the older layout. The dialogue is read from
// standard input.
#include "criterion/critkn_run.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

int main() {
    return recio::program_main("CRITKN", [](std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
        recio::TextIn in(is);
        critkn::run(in, out, start, outputs);
    });
}
