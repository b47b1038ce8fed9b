// evgrid: evaluates fitted surfaces, and their standard errors, over a regular grid and
// writes the results as grids. The dialogue is read from standard input; see evgrid/run.hpp.
#include <iostream>

#include "evgrid/run.hpp"
#include "recio/banner.hpp"
#include "recio/error.hpp"

int main() {
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] { evgrid::run(std::cin, std::cout, start); });
}
