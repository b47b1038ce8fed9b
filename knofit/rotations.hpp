// The plane rotations of knofit's fold (knot_subset.cpp) in kernels for SSE2, AVX2 and
// AVX-512, at the level engine::simd chooses. Every element takes the same arithmetic in
// the same order in each kernel, so the fold gives the same bytes whichever runs.
#pragma once

#include "engine/simd.hpp"

namespace knofit {

// Factor rows that the rotations below a panel take at a time (apply keeps them in
// registers).
constexpr long kRotationRows = 16;

// The rotation that drot applies: (x, y) <- (c x + s y, c y - s x), on one pair of
// doubles or of vectors of them. Every rotation of the fold has this arithmetic, so every
// element takes the same wherever it is rotated.
template <typename T>
[[gnu::always_inline]] inline void rotate_pair(T& x, T& y, double c, double s) {
    const T t = c * x + s * y;
    y = c * y - s * x;
    x = t;
}

// The kernels of one level.
struct RotationKernels {
    // (x(i), y(i)) takes rotate_pair for i = 0..len-1; x and y do not overlap.
    void (*rotate)(double* x, double* y, long len, double c, double s);
    // The rotations 0..nr-1 of one folded row, rotation k's cosine in cs(2k) and sine in
    // cs(2k+1), applied to rows lo..hi-1 (0-based) of the columns x0 + k ld (with the
    // row's entries y as the other of each pair): each element takes the rotations in
    // order, as a row-by-row fold applies them. cs may lie in the memory written.
    void (*apply)(const double* cs, long nr, double* x0, long ld, double* y, long lo, long hi);
};

// The kernels of level l, one of engine::simd::levels().
RotationKernels rotation_kernels(engine::simd::Level l);

// The kernels of the chosen level, engine::simd::level().
inline RotationKernels rotation_kernels() { return rotation_kernels(engine::simd::level()); }

}  // namespace knofit
