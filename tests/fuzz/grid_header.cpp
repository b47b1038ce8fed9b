// The headers of evgrid's input grids, as opnigd opens them against a grid of 4 columns
// and 3 rows from (-109.5, 36.5) by 0.5: the input as an Arc/Info text grid, as the .hdr
// file of a binary grid, and as the .doc file of an IDRISI image (binary and text).
#include <cstdint>
#include <sstream>
#include <string>

#include "evgrid/grid_file.hpp"
#include "evgrid/grid_geometry.hpp"
#include "evgrid/input_grids.hpp"
#include "fuzz_support.hpp"
#include "recio/textin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& dir = fuzz::Scratch::get();
    const std::string_view input = fuzz::text(data, size);
    evgrid::GridGeometry grid;
    grid.option = 1;
    grid.n = {4, 3};
    grid.spacing = {0.5, 0.5};
    grid.first = {-109.5, 36.5};
    grid.last = {-108.0, 37.5};
    grid.lower = {-109.75, 36.25};
    grid.upper = {-107.75, 37.75};
    const std::string rows(4 * 4 * 3, '\0');

    auto open = [&](const std::string& name, int mode) {
        fuzz::run([&] {
            std::istringstream none;
            recio::TextIn in(none);
            std::ostringstream out;
            evgrid::InputGrid entry;
            entry.name = name;
            int ref_unit = 0, value_unit = 0;
            evgrid::opnigd(in, out, entry, grid, mode, ref_unit, value_unit);
        });
    };
    // Arc/Info: a text grid whose head is the input; a binary grid whose header is.
    dir.remove("binary.hdr");
    open(dir.put("text.asc", input), evgrid::kArcInfo);
    dir.put("binary.hdr", input);
    open(dir.put("binary", rows), evgrid::kArcInfo);
    // IDRISI: the documentation file of an image, binary (under its own name) or text (.img).
    dir.put("image.doc", input);
    dir.put("image.img", "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
    open(dir.put("image", rows), evgrid::kIdrisi);
    return 0;
}
