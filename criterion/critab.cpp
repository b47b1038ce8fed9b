// critab: tabulates the GCV or GML criterion of every surface of a fit against the
// smoothing parameter, from the fit's optimisation parameters file. The dialogue is read
// from standard input.
#include <iostream>

#include "criterion/critab_run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"
#include "recio/error.hpp"
#include "recio/textin.hpp"

int main() {
    parallel::configure();
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] {
        recio::TextIn in(std::cin);
        critab::run(in, std::cout, start);
    });
}
