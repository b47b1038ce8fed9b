// The surface coefficients file reader: the header and variables (rdsrf1), then the arrays
// sized by its counts and read (rdsrf2), as the evaluation programs read the file; then
// evlist on the file, which evaluates every surface it holds at two points (six values a
// point, as many as a surface may use), so that what the reader accepts is used too.
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "evaluate/surface_reader.hpp"
#include "evlist/run.hpp"
#include "fuzz_support.hpp"
#include "recio/textin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::text(data, size));
    fuzz::run([&] {
        std::istringstream stream(input);
        recio::TextIn file(stream);
        std::ostringstream out;
        engine::SurfaceHead head;
        engine::Variables vars(10);  // the evaluation programs' maximum
        evaluate::rdsrf1(out, file, input.size(), 1, head, vars);
        evaluate::SurfaceArrays arrays;
        evaluate::read_surfaces(file, vars, head, arrays);
        (void)arrays.set(head, vars);
    });

    const fuzz::Scratch& dir = fuzz::Scratch::get();
    const std::string surface = dir.put("surface.cof", input);
    const std::string points = dir.put("points.txt",
                                       "DENVER -104.99 39.74 1609 0.5 0.5 0.5\n"
                                       "ASPEN  -106.82 39.19 2405 0.5 0.5 0.5\n");
    // all surfaces, all values, no errors, the points (label of 6, free form), the output
    // file with the variables, free form
    fuzz::run_program(evlist::run, surface + "\n0\n1\n\n" + points + "\n6\n\n" + dir.path("points.out") + "\n1\n\n");
    dir.remove("points.out");
    return 0;
}
