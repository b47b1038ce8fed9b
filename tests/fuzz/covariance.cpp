// The error covariance file reader: getcov opens the file and tests its header, selcov
// reads the covariances of the selected surfaces and asks for the type of errors. The
// surface coefficients counts the header is tested against are taken from the input's own
// header record where it has one, so that the reading goes past the test.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "evaluate/dialogue.hpp"
#include "fuzz_support.hpp"
#include "recio/textin.hpp"
#include "tests/support/surface_counts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // surfaces, null-space size, knots, head spline vars, head vars, covariance type,
    // dependent transformation, surface spline vars, surface vars
    std::array<std::int32_t, 9> c = {2, 3, 4, 2, 2, 0, 0, 0, 0};
    std::array<std::int32_t, 9> h{};
    if (size >= 8 + 36) std::memcpy(h.data(), data + 8, 36);  // length word, version, counts
    // Counts that rdsrf1 accepts from a surface file: at least one surface and one knot.
    if (h[0] >= 1 && h[1] >= 0 && h[2] >= 1) c = h;
    testsupport::SurfaceCounts sc(c);
    engine::SurfaceHead& head = sc.head;
    const engine::Variables& vars = sc.vars;

    const std::string path = fuzz::Scratch::get().put("errors.cov", fuzz::text(data, size));
    // The first surface, and the last as well when there are more.
    std::vector<std::int32_t> ind = {1};
    if (head.surfaces > 1) ind.push_back(head.surfaces);
    for (const char* answers : {"\n1\n\n", "\n4\n0.5 2.5\n"})
        fuzz::run([&] {
            std::istringstream directives(path + answers);
            recio::TextIn in(directives);
            std::ostringstream out;
            evaluate::CovarianceFile cf = evaluate::getcov(in, out, 4.36f, head, vars);
            if (!cf.named()) return;
            engine::Matrix cov;
            evaluate::ErrorChoice ec;
            const long cdim = static_cast<long>(head.nnull) + head.knots;
            evaluate::selcov(in, out, cf, head.surfaces, ind, head.knots, head.nnull, cov, cdim, ec);
        });
    return 0;
}
