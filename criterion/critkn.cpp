// critkn: tabulates the GCV criterion of every surface against the smoothing parameter,
// from an optimisation parameters file of the older layout. The dialogue is read from
// standard input.
#include <iostream>

#include "criterion/critkn_run.hpp"
#include "recio/program.hpp"
#include "recio/error.hpp"
#include "recio/textin.hpp"

int main() {
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] {
        recio::TextIn in(std::cin);
        critkn::run(in, std::cout, start);
    });
}
