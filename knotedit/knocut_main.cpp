// knocut: removes data points from a knot index file. The dialogue is read from standard input.
#include <iostream>

#include "knotedit/knocut.hpp"
#include "recio/banner.hpp"
#include "recio/error.hpp"
#include "recio/textin.hpp"

int main() {
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] {
        recio::TextIn in(std::cin);
        knocut::run(in, std::cout, start);
    });
}
