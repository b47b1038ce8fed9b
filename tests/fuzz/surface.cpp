// The surface coefficients file reader: the header and variables (rdsrf1), then the arrays
// sized by its counts and read (rdsrf2), as the evaluation programs read the file.
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "evaluate/surface_reader.hpp"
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
    return 0;
}
