#include "knofit/rotations.hpp"

namespace knofit {

namespace {

using engine::simd::load;
using engine::simd::store;
using engine::simd::V2;
using engine::simd::V4;
using engine::simd::V8;

// The rotation over len elements.
[[gnu::always_inline]] inline void rotate_body(double* __restrict__ x, double* __restrict__ y, long len, double c,
                                               double s) {
    for (long i = 0; i < len; ++i) rotate_pair(x[i], y[i], c, s);
}

// kRotationRows rows at a time keep the row's entries in registers, in vectors of type V;
// the rows left one at a time.
template <typename V>
[[gnu::always_inline]] inline void apply_body(const double* cs, long nr, double* x0, long ld, double* y, long lo,
                                              long hi) {
    constexpr int w = engine::simd::width<V>;
    constexpr int nv = static_cast<int>(kRotationRows / w);
    long i = lo;
    for (; i + kRotationRows <= hi; i += kRotationRows) {
        V yv[nv];
        for (int u = 0; u < nv; ++u) load(yv[u], y + i + w * u);
        double* x = x0 + i;
        for (long k = 0; k < nr; ++k, x += ld) {
            const double c = cs[2 * k], s = cs[2 * k + 1];  // read once: the stores may alias cs
            for (int u = 0; u < nv; ++u) {
                // rotate_pair's arithmetic, the new x stored first: the compiler then loads
                // x once, where through rotate_pair it loads it twice.
                V xv;
                load(xv, x + w * u);
                store(x + w * u, c * xv + s * yv[u]);
                yv[u] = c * yv[u] - s * xv;
            }
        }
        for (int u = 0; u < nv; ++u) store(y + i + w * u, yv[u]);
    }
    for (; i < hi; ++i) {
        double yi = y[i];
        double* x = x0 + i;
        for (long k = 0; k < nr; ++k, x += ld) {
            const double c = cs[2 * k], s = cs[2 * k + 1];
            rotate_pair(*x, yi, c, s);
        }
        y[i] = yi;
    }
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] void rotate_avx512(double* x, double* y, long len, double c, double s) {
    rotate_body(x, y, len, c, s);
}
[[gnu::target("avx2")]] void rotate_avx2(double* x, double* y, long len, double c, double s) {
    rotate_body(x, y, len, c, s);
}
[[gnu::target("avx512f")]] void apply_avx512(const double* cs, long nr, double* x0, long ld, double* y, long lo,
                                             long hi) {
    apply_body<V8>(cs, nr, x0, ld, y, lo, hi);
}
[[gnu::target("avx2")]] void apply_avx2(const double* cs, long nr, double* x0, long ld, double* y, long lo, long hi) {
    apply_body<V4>(cs, nr, x0, ld, y, lo, hi);
}
#endif
void rotate_portable(double* x, double* y, long len, double c, double s) { rotate_body(x, y, len, c, s); }
void apply_portable(const double* cs, long nr, double* x0, long ld, double* y, long lo, long hi) {
    apply_body<V2>(cs, nr, x0, ld, y, lo, hi);
}

using RotateFn = decltype(RotationKernels::rotate);
using ApplyFn = decltype(RotationKernels::apply);

}  // namespace

RotationKernels rotation_kernels(engine::simd::Level l) {
    return {engine::simd::pick<RotateFn>(l, SIMD_KERNELS(rotate)), engine::simd::pick<ApplyFn>(l, SIMD_KERNELS(apply))};
}

}  // namespace knofit
