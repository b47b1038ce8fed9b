// Named codes of the fitting engine: the dependent variable transformations and the modes
// of the null-space, kernel and covariance routines.
#pragma once

namespace engine {

// Dependent variable transformation codes, also the back-transform codes of evaluation.
constexpr int kNoTransform = 0;          // the data as they are
constexpr int kLogTransform = 1;         // natural logarithm
constexpr int kSqrtTransform = 2;        // square root
constexpr int kOccurrenceTransform = 5;  // occurrence: fitted as given, validated as a probability

// True for a code above: one a fit takes and evaluation back-transforms by.
constexpr bool known_transform(int code) {
    return code == kNoTransform || code == kLogTransform || code == kSqrtTransform || code == kOccurrenceTransform;
}

// dcalts modes: the units digit 1 QR-factorises the null-space matrix, the tens digit
// weights it (1: rows divided by the relative standard deviations; 3: by a factor L').
constexpr int kNullQr = 1;
constexpr int kNullSigmaWeightedQr = 11;
constexpr int kNullFactorWeightedQr = 31;

// dcalks modes: the kernel matrix unweighted, divided by the relative standard deviations
// on both sides, or transformed by a factor (L' K L).
constexpr int kKernelUnweighted = 0;
constexpr int kKernelSigmaWeighted = 1;
constexpr int kKernelFactorWeighted = 3;

// stderr_ back-scaling: by the relative standard deviations, or by a lower-triangular factor.
constexpr int kScaleBySigma = 0;
constexpr int kScaleByFactor = 2;

}  // namespace engine
