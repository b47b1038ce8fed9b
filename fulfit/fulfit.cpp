// fulfit: fits thin-plate smoothing spline surfaces to the data points of one data file,
// every data point a knot. The dialogue is read from standard input; see fulfit/run.hpp.
#include <iostream>

#include "fulfit/run.hpp"
#include "recio/banner.hpp"
#include "recio/error.hpp"

int main() {
    const recio::DateTime start = recio::clock_now();
    return recio::run_program(std::cout, std::cerr, [&] { fulfit::run(std::cin, std::cout, start); });
}
