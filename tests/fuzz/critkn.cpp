// critkn's reader of the older optimisation parameters layout (rdopb1, rdopb2), driven
// through the program so that every block it accepts is tabulated as well.
#include <cstdint>
#include <string>

#include "criterion/critkn_run.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& dir = fuzz::Scratch::get();
    const std::string path = dir.put("params.opt", fuzz::text(data, size));
    fuzz::run_program(critkn::run, path + "\n" + dir.path("table.gcv") + "\n");
    dir.remove("table.gcv");
    return 0;
}
