// critab's reader of the optimisation parameters file (rdopt1, rdopt2), driven through the
// program so that every block it accepts is tabulated as well, for both criteria.
#include <cstdint>
#include <string>

#include "criterion/critab_run.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& dir = fuzz::Scratch::get();
    const std::string path = dir.put("params.opt", fuzz::text(data, size));
    for (const char* option : {"1", "4"}) {
        fuzz::run_program(critab::run, path + "\n" + option + "\n" + dir.path("table.gcv") + "\n");
        dir.remove("table.gcv");
    }
    return 0;
}
