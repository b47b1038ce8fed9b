// The large residual file as knoput reads it: the new knots taken from its head (labels of
// width 0 and 8) and merged into a small old knot file.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "knotedit/knoput.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& dir = fuzz::Scratch::get();
    const std::string resid = dir.put("large.res", fuzz::text(data, size));
    for (const char* width : {"0", "8"}) {
        const std::string old = dir.put("old.knt", width[0] == '0' ? "    12\n    30\n" : "    12  P12\n    30  P30\n");
        // old file, its maximum, the label width, the residual file, knots to add, new file
        fuzz::run_program(knoput::run, old + "\n100\n" + width + "\n" + resid + "\n200\n" + dir.path("new.knt") + "\n");
        dir.remove("new.knt");
    }
    return 0;
}
