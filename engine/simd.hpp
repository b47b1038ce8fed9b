// The vector helpers of the kernels that come in SSE2 (every x86-64; portable vectors
// elsewhere), AVX2 and AVX-512 forms: the reduction's column step (engine/symv.hpp) and
// knofit's fold (knofit/rotations.hpp). Vectors of 2, 4 and 8 doubles with their unaligned
// load and store, and the one choice of the kernel level by what the processor runs.
//
// No kernel uses fused multiply-add (the build compiles with -ffp-contract=off), so a
// level needs nothing beyond its vector unit, and every level gives the same bytes.
#pragma once

#include <cstring>
#include <vector>

namespace engine::simd {

typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));
typedef double V8 __attribute__((vector_size(64)));

// Doubles in a vector of type V.
template <typename V>
constexpr int width = static_cast<int>(sizeof(V) / sizeof(double));

// A vector from, or to, memory at any 8-byte boundary; on a double, the one value.
template <typename V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
    static_assert(sizeof(V) % sizeof(double) == 0);
    std::memcpy(&v, p, sizeof v);
}
template <typename V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Every lane of v set to x (an argument, not a return value: a vector wider than the
// caller's target would change the call's ABI).
template <typename V>
[[gnu::always_inline]] inline void splat(V& v, double x) {
    double b[width<V>];
    for (double& e : b) e = x;
    load(v, b);
}

enum class Level { portable, avx2, avx512 };

// The levels this processor runs, the portable one first.
std::vector<Level> levels();

// The level every kernel chooser takes: the last of levels(), unless a test forced one.
Level level();

const char* name(Level l);

// For tests only: the kernel choosers take l (one of levels()) while this lives, so that a
// whole run can be made at each level. Not for use while kernels run on other threads.
class ForcedLevel {
public:
    explicit ForcedLevel(Level l);
    ~ForcedLevel();
    ForcedLevel(const ForcedLevel&) = delete;
    ForcedLevel& operator=(const ForcedLevel&) = delete;

private:
    Level before_;
};

// The kernel of level l among a family's three (the AVX ones null off x86).
template <typename Fn>
Fn pick(Level l, [[maybe_unused]] Fn avx512, [[maybe_unused]] Fn avx2, Fn portable) {
#if defined(__x86_64__) || defined(__i386__)
    if (l == Level::avx512) return avx512;
    if (l == Level::avx2) return avx2;
#endif
    return portable;
}

}  // namespace engine::simd

// The three kernels of a family named name_avx512, name_avx2 and name_portable, as pick
// takes them; the AVX ones exist on x86 only.
#if defined(__x86_64__) || defined(__i386__)
#define SIMD_KERNELS(name) name##_avx512, name##_avx2, name##_portable
#else
#define SIMD_KERNELS(name) nullptr, nullptr, name##_portable
#endif
