// The road of one full-knot fit, from the directive stream to the last line of output.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "recio/program.hpp"

namespace fulfit {

struct RunOptions {
    // Bytes that the allocation stages may take; 0 means the memory the machine has
    // available at each stage. Tests set it to reach the insufficient-memory stops.
    std::uint64_t memory_limit = 0;
};

// Runs the program: prints the banner, reads the dialogue from `in`, reads the data, fits
// every fitting pass, prints the tables, writes the named files and ends with the stamp
// line built from `start`. A fatal condition ends the run with recio::Fatal carrying its
// message; files created before it stay as they are.
void run(std::istream& in, std::ostream& out, const recio::DateTime& start, const RunOptions& options = {});

}  // namespace fulfit
