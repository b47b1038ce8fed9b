// knopik: selects the knots of a knot-subset fit from the data points of one data file and
// writes the knot index file. The dialogue is read from standard input; see knopik/run.hpp.
#include <iostream>

#include "knopik/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"
#include "recio/error.hpp"

int main() {
    parallel::configure();
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] { knopik::run(std::cin, std::cout, start); });
}
