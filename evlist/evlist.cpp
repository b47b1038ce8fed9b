// evlist: evaluates fitted surfaces, and optionally their standard errors, at the points
// listed in a file. The dialogue is read from standard input.
#include <iostream>

#include "evlist/run.hpp"
#include "recio/banner.hpp"
#include "recio/error.hpp"
#include "recio/textin.hpp"

int main() {
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] {
        recio::TextIn in(std::cin);
        evlist::run(in, std::cout, start);
    });
}
