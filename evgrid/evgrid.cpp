// evgrid: evaluates fitted surfaces, and their standard errors, over a regular grid and
// writes the results as grids. The dialogue is read from standard input; see evgrid/run.hpp.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "evgrid/run.hpp"
#include "recio/banner.hpp"
#include "recio/error.hpp"

int main(int, char** argv) {
    // Every block of cells is shared over the cores, which then wait for each other.
    // Threads that wait by spinning take the cores that the work between blocks and other
    // programs need, and make a loaded machine several times slower; waiting threads must
    // sleep. The OpenMP runtime reads its wait policy only when it starts, so the program
    // starts itself once more with the policy set, unless it was set already. Standard
    // input is untouched until then. If the restart fails, the run goes on as it is.
    if (std::getenv("OMP_WAIT_POLICY") == nullptr && ::setenv("OMP_WAIT_POLICY", "PASSIVE", 1) == 0)
        ::execv("/proc/self/exe", argv);
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] { evgrid::run(std::cin, std::cout, start); });
}
