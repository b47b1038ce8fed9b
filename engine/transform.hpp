// Independent variable transformations, applied in place to a point array.
#pragma once

#include <span>

#include "engine/matrix.hpp"
#include "engine/variables.hpp"

namespace engine {

// Transforms rows 1..n of columns 1..k of x in place, column j by codes[j-1] with the
// coefficients coef(1, j) (A) and coef(2, j) (B):
//   0 x; 1 x/A; 2 x*A; 3 A*log(x+B); 4 (x/B)**A; 5 A*exp(x/B); 6 A*tanh(x/B);
//   7 with 8 after it: the anisotropy pair (coef(1..2, j) the cosine and sine of the
//     angle, coef(1, j+1) the factor); 8 alone: no change.
// Divisions are multiplications by the reciprocal, formed once per column. Values outside
// a formula's domain take the floating-point result (NaN or an infinity); the return
// value counts the transformed values that are not finite, so that a caller transforming
// data can refuse them. n or k of 0 or less changes nothing.
// Ends the run with "MAKTRN - ILLEGAL TRANSFORMATION NUMBER" or
// "MAKTRN - INCONSISTENT GEOMETRIC ANISOTROPY INDICES" (columns before the bad one are
// already transformed).
long maktrn(Mat x, long n, int k, std::span<const int> codes, CMat coef);

// The head variables of the description: columns 1..nhead of x.
long maktrn_head(Mat x, long n, const Variables& vars);
// The surface variables of one surface: columns 1..nsurf of xs_s, with the codes and
// coefficients of the variables after the head variables.
long maktrn_surface(Mat xs_s, long n, const Variables& vars);

// The transformation coefficients a (and b) that a variable of transformation code 1 to 6
// or 8 may take: a is never 0, nor is b for codes 4 to 6 (they divide by it). Code 7 holds
// the cosine and sine of an angle and takes any pair. The variables dialogue and the
// surface coefficients file reader refuse the same coefficients.
bool tcoef_legal(int code, double a, double b);

}  // namespace engine
