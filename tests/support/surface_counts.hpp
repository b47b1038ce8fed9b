// The surface coefficients counts that an error covariance file's header is tested against,
// set from the header's nine counts in its own order: surfaces, null-space size, knots,
// head spline variables, head variables, covariance type, dependent transformation,
// surface spline variables, surface variables.
#pragma once

#include <array>
#include <cstdint>

#include "engine/surface_file.hpp"
#include "engine/variables.hpp"

namespace testsupport {

struct SurfaceCounts {
    engine::SurfaceHead head;
    engine::Variables vars{10};
    explicit SurfaceCounts(const std::array<std::int32_t, 9>& c) {
        head.surfaces = c[0];
        head.nnull = c[1];
        head.knots = c[2];
        vars.nhs = c[3];
        vars.nhead = c[4];
        head.ctype = c[5];
        head.dtrans = c[6];
        vars.nss = c[7];
        vars.nsurfvar = c[8];
        head.order = 2;
    }
};

}  // namespace testsupport
