// The mean value of each selected surface over the evaluated points and the standard
// error of that mean, from the sums that calrow or calerw gathered.
#pragma once

#include <ostream>
#include <span>

#include "engine/matrix.hpp"
#include "evaluate/errors.hpp"

namespace evaluate {

// The mean mode: zsum(js) becomes the mean value of position js. Back-transform codes 1
// and 2 divide the sum of back-transformed values by the count (a zero count leaves the
// sum); codes 0 and 5 apply the surface's coefficients to its summed basis vector,
// column min(js, wt.cols), and divide by the count (0 for a zero count), so an
// occurrence surface's mean is that of its values before the threshold.
// a, v: null-space and knot coefficients, one column per surface number.
void calavg(int nknots, int nnull, std::span<const int> isel, int btcode, engine::CMat a, engine::CMat v,
            const double* znum, double* zsum, engine::CMat wt);

// stderr_(js): the standard error of the mean of position js, from its summed basis
// vectors (codes 0 and 5: column min(js, wt.cols); codes 1 and 2: column js of wt and
// wt2) and the unscaled covariance of es (upper triangle); the prediction terms enter for
// error types 2 and 4, the 95% factor never. For back-transform codes 1 and 2 each
// position with points prints its variance terms on `out`. A zero count gives 0; an
// unknown code leaves stderr_(js) as it is.
void calstd(std::ostream& out, int nknots, int nnull, std::span<const int> isel, int btcode, const ErrorSpec& es,
            const double* znum, const double* vsum, engine::CMat wt, engine::CMat wt2, double* stderr_);

}  // namespace evaluate
