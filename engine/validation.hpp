// Validation tables: fitted surfaces against independent validation data.
#pragma once

#include <ostream>
#include <span>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"

namespace engine {

// What both tables compare. Point i is row i, surface s column s, of views sharing the
// maximum validation points as leading dimension; a point takes part in a surface's row
// only when its flag for that surface is not positive.
struct ValidationValues {
    long n = 0;                        // validation point count
    int nsurf = 0;                     // surface count
    CMat zt;                           // observed values
    MatView<const float> zzt;          // fitted values
    CFlagView bflagt;                  // exclusion flags
};

// Errors (fitted minus observed) per surface: count, mean, mean absolute and root mean
// square error, the largest error and where it lies; an AVG row when nsurf > 1. The SITE
// column shows the first `width` characters of the point's label, or with width 0 its
// ordinal among the validation points.
void valid(std::ostream& out, const ValidationValues& v, std::span<const SiteLabel> sitt, int width);

// Presence (above 0.5) against absence per surface, for occurrence surfaces: counts of
// true and false positives and negatives, the percentages wrong and right; an AVG row
// when nsurf > 1 with the percentages pooled over all surfaces.
void valido(std::ostream& out, const ValidationValues& v);

}  // namespace engine
