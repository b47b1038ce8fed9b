// The data file reader: the input as a data file of two head variables and two surfaces,
// read free-form without and with site labels and relative variances, and by a format.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data_points.hpp"
#include "engine/data_reader.hpp"
#include "fuzz_support.hpp"
#include "recio/textin.hpp"

namespace {

struct Layout {
    int label_width, nsurfvar, nrelvar;
    const char* format;
};

// Free-form; labelled with one surface variable and a variance per surface; by a format.
constexpr Layout kLayouts[] = {
    {0, 0, 0, ""},
    {10, 1, 2, ""},
    {8, 0, 1, "(A8,2F8.2,2F8.2,F6.2)"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::text(data, size));
    for (const Layout& l : kLayouts)
        fuzz::run([&] {
            constexpr int nhead = 2, nsurf = 2;
            engine::DataPoints pts(50, l.label_width, nhead, l.nsurfvar, nsurf, std::max(l.nrelvar, 1));
            const int nvar = nhead + l.nsurfvar * nsurf;
            const std::vector<double> lower(static_cast<size_t>(nvar), -1e6), upper(static_cast<size_t>(nvar), 1e6);
            std::istringstream stream(input);
            recio::TextIn in(stream);
            std::ostringstream out;
            engine::rdata(out, in, "data", l.format, l.nrelvar, lower, upper, pts);
        });
    return 0;
}
