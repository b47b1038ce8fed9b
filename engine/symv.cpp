#include "engine/symv.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace engine {

namespace {

constexpr int kLanes = 8;      // partial sums of each column's dot product
constexpr long kAhead = 128;  // rows ahead of the loads at which each column is prefetched

using simd::load;
using simd::store;
using simd::V2;
using simd::V4;
using simd::V8;

// Keeps a loaded vector in its register: the compiler otherwise folds the load into both
// multiplications that use it and reads the column twice. A hint only, with no effect on
// the arithmetic: clang checks the constraint against the template's own (SSE2) target
// and refuses wider vectors there, so its builds go without it.
template <typename V>
[[gnu::always_inline]] inline void in_register(V& v) {
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__)
    asm("" : "+v"(v));
#else
    (void)v;
#endif
}

// A row's products with the block's part of v added to t, for P columns: the same
// expressions in every lane, in vectors or in scalars. Eight columns add as two fours, in
// order, so that a pass over eight columns and two passes over four give the same sums.
template <int P, typename T>
[[gnu::always_inline]] inline void add_combined(T& t, const T* p) {
    if constexpr (P == 8) {
        t += (p[0] + p[1]) + (p[2] + p[3]);
        t += (p[4] + p[5]) + (p[6] + p[7]);
    } else if constexpr (P == 4) {
        t += (p[0] + p[1]) + (p[2] + p[3]);
    } else {
        static_assert(P == 1);
        t += p[0];
    }
}

// The eight partial sums of a dot product added up.
[[gnu::always_inline]] inline double lanes_total(const double* l) {
    const double h0 = l[0] + l[4], h1 = l[1] + l[5], h2 = l[2] + l[6], h3 = l[3] + l[7];
    return (h0 + h2) + (h1 + h3);
}

// The eight partial sums of G columns: R registers of W lanes each, lane l of the sums in
// register l / W.
template <typename V, int G>
struct Sums {
    static constexpr int W = simd::width<V>;
    static constexpr int R = kLanes / W;
    V r[G][R];

    [[gnu::always_inline]] void clear() {
#pragma GCC unroll 8
        for (int i = 0; i < G; ++i)
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) r[i][q] = V{};
    }
    [[gnu::always_inline]] void to_lanes(double (&l)[G][kLanes]) const {
        for (int i = 0; i < G; ++i) std::memcpy(l[i], r[i], sizeof l[i]);
    }
    [[gnu::always_inline]] void from_lanes(const double (&l)[G][kLanes]) {
        for (int i = 0; i < G; ++i) std::memcpy(r[i], l[i], sizeof l[i]);
    }
    // Column i's dot product so far.
    [[gnu::always_inline]] double total(int i) const {
        double l[kLanes];
        std::memcpy(l, r[i], sizeof l);
        return lanes_total(l);
    }
};

// Rows r0..r1-1 of the G columns s[i] (from row 0): each column's partial sums take
// s[i](r) v(r), and t(r) takes the row's products with x (the block's part of v for these
// columns). Rows outside whole groups of eight, at either end, go one at a time into
// their lanes, with the same arithmetic.
// With Fresh, t(r) starts from zero instead of its value in memory (the first columns of a
// block onto its part), the same sums as on a cleared array.
template <typename V, int G, bool Fresh = false>
[[gnu::always_inline]] inline void rows(Sums<V, G>& acc, const double* const* s, const double* v, const double* x,
                                        long r0, long r1, double* t) {
    constexpr int W = Sums<V, G>::W, R = Sums<V, G>::R;
    if (r0 >= r1) return;
    auto one_by_one = [&](long b, long e) {
        if (b >= e) return;
        double l[G][kLanes];
        acc.to_lanes(l);
        for (long r = b; r < e; ++r) {
            double p[G];
            for (int i = 0; i < G; ++i) {
                l[i][r % kLanes] += s[i][r] * v[r];
                p[i] = s[i][r] * x[i];
            }
            double tr = Fresh ? 0.0 : t[r];
            add_combined<G>(tr, p);
            t[r] = tr;
        }
        acc.from_lanes(l);
    };
    const long a0 = std::min(r1, (r0 + kLanes - 1) / kLanes * kLanes), a1 = std::max(a0, r1 / kLanes * kLanes);
    one_by_one(r0, a0);
    V xb[G];
#pragma GCC unroll 8
    for (int i = 0; i < G; ++i) simd::splat(xb[i], x[i]);
    for (long r = a0; r < a1; r += kLanes) {
#pragma GCC unroll 8
        for (int i = 0; i < G; ++i) __builtin_prefetch(s[i] + r + kAhead);
#pragma GCC unroll 8
        for (int q = 0; q < R; ++q) {
            const long o = r + q * W;
            V vv, tv, p[G];
            load(vv, v + o);
#pragma GCC unroll 8
            for (int i = 0; i < G; ++i) {
                V sv;
                load(sv, s[i] + o);
                in_register(sv);
                acc.r[i][q] += sv * vv;
                p[i] = sv * xb[i];
            }
            if constexpr (Fresh)
                tv = V{};
            else
                load(tv, t + o);
            add_combined<G>(tv, p);
            store(t + o, tv);
        }
    }
    one_by_one(a1, r1);
}

// The columns c..c+G-1 (0-based; c = c0 + j), P of them at a time: rows above c0 into
// part, rows c0..c-1 into y; then the group's own triangle, and y(c..c+G-1) set.
template <typename V, int G, int P>
[[gnu::always_inline]] inline void group(const double* a, long lda, long c0, long j, const double* v, double* y,
                                         double* part) {
    static_assert(G % P == 0);
    const long c = c0 + j;
    const double* s[G];
    for (int i = 0; i < G; ++i) s[i] = a + (c + i) * lda;
    const double* x = v + c;
    double d[G];
    for (int g = 0; g < G; g += P) {
        Sums<V, P> acc;
        acc.clear();
        if (j == 0 && g == 0)
            rows<V, P, true>(acc, s + g, v, x + g, 0, c0, part);
        else
            rows<V, P>(acc, s + g, v, x + g, 0, c0, part);
        rows<V, P>(acc, s + g, v, x + g, c0, c, y);
        for (int i = 0; i < P; ++i) d[g + i] = acc.total(i);
    }
    // The triangle: column i takes rows c..c+i-1 and the diagonal, and gives columns
    // c..c+i-1 their mirror images.
    for (int i = 0; i < G; ++i) {
        double u = d[i];
        for (int k = 0; k < i; ++k) {
            u += s[i][c + k] * x[k];
            d[k] += s[i][c + k] * x[i];
        }
        d[i] = u + s[i][c + i] * x[i];
    }
    for (int i = 0; i < G; ++i) y[c + i] = d[i];
}

// The dot product of p and q (n entries) in eight lanes, as the columns' dot products.
template <typename V>
[[gnu::always_inline]] inline double dot(const double* p, const double* q, long n) {
    constexpr int W = simd::width<V>, R = kLanes / W;
    V acc[R];
#pragma GCC unroll 8
    for (int k = 0; k < R; ++k) acc[k] = V{};
    const long whole = n / kLanes * kLanes;
    for (long r = 0; r < whole; r += kLanes) {
#pragma GCC unroll 8
        for (int k = 0; k < R; ++k) {
            V pv, qv;
            load(pv, p + r + k * W);
            load(qv, q + r + k * W);
            acc[k] += pv * qv;
        }
    }
    double l[kLanes];
    std::memcpy(l, acc, sizeof l);
    for (long r = whole; r < n; ++r) l[r % kLanes] += p[r] * q[r];
    return lanes_total(l);
}

// Groups of eight columns, then of four and of one; P columns of a group in each pass
// over the rows, as many as the kernel's registers hold.
template <typename V, int P>
[[gnu::always_inline]] inline double block_body(const double* a, long lda, long c0, long cw, const double* v,
                                                double* y, double* part) {
    long j = 0;  // the first group writes part(0:c0-1), the others add to it
    for (; j + 8 <= cw; j += 8) group<V, 8, P>(a, lda, c0, j, v, y, part);
    for (; j + 4 <= cw; j += 4) group<V, 4, 4>(a, lda, c0, j, v, y, part);
    for (; j < cw; ++j) group<V, 1, 1>(a, lda, c0, j, v, y, part);
    // The block's share of v' A v: xb' (D xb + S' v(0:c0-1)) + v(0:c0-1)' S xb.
    return dot<V>(v + c0, y + c0, cw) + dot<V>(v, part, c0);
}

// Rows r0..r1-1 in vectors of W rows, then the rows left one at a time: each(r, one) with
// `one` a vector of ones or the scalar 1, so that every row takes the same operations.
template <typename V, typename F>
[[gnu::always_inline]] inline void each_row(long r0, long r1, F&& each) {
    constexpr int W = simd::width<V>;
    V ones;
    simd::splat(ones, 1.0);
    long r = r0;
    for (; r + W <= r1; r += W) each(r, ones);
    for (; r < r1; ++r) each(r, 1.0);
}

// t -= m(r, j) x(j) for j = 0..k-1 in order, on the rows that t holds from row r.
template <typename T>
[[gnu::always_inline]] inline void minus_products(T& t, const T& one, const double* m, long ld, int k,
                                                  const double* x, long r) {
    for (int j = 0; j < k; ++j) {
        T xj = one * x[j], w;
        load(w, m + j * ld + r);
        t -= w * xj;
    }
}

// The row kernel of column_rows.
template <typename V>
[[gnu::always_inline]] inline void rows_body(const ColumnRows& c, long r0, long r1, double* y, double* out) {
    each_row<V>(r0, r1, [&](long r, const auto& one) {
        using T = std::remove_cvref_t<decltype(one)>;
        T t, w;
        load(t, y + r);
        for (long b = 0; b < c.nparts; ++b) {
            load(w, c.parts + b * c.ldp + r);
            t += w;
        }
        store(y + r, t);
        minus_products(t, one, c.u, c.ldu, c.k, c.p, r);
        minus_products(t, one, c.wp, c.ldw, c.k, c.q, r);
        load(w, c.v + r);
        t = c.tau * t + c.alpha * w;
        store(out + (r - r0), t);
    });
}

// Four columns at a time, each with its own sums (as dot gives them), so that their
// additions overlap; the columns left one at a time.
template <typename V>
[[gnu::always_inline]] inline void dots_body(const double* m, long ld, int k, const double* x, long n, double* out) {
    constexpr int W = simd::width<V>, R = kLanes / W, C = 4;
    const long whole = n / kLanes * kLanes;
    int j = 0;
    for (; j + C <= k; j += C) {
        V acc[C][R];
#pragma GCC unroll 8
        for (int i = 0; i < C; ++i)
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) acc[i][q] = V{};
        for (long r = 0; r < whole; r += kLanes) {
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) {
                V xv;
                load(xv, x + r + q * W);
#pragma GCC unroll 8
                for (int i = 0; i < C; ++i) {
                    V mv;
                    load(mv, m + (j + i) * ld + r + q * W);
                    acc[i][q] += mv * xv;
                }
            }
        }
        for (int i = 0; i < C; ++i) {
            double l[kLanes];
            std::memcpy(l, acc[i], sizeof l);
            const double* c = m + (j + i) * ld;
            for (long r = whole; r < n; ++r) l[r % kLanes] += c[r] * x[r];
            out[j + i] = lanes_total(l);
        }
    }
    for (; j < k; ++j) out[j] = dot<V>(m + j * ld, x, n);
}

// The row kernel of subtract_row_products.
template <typename V>
[[gnu::always_inline]] inline void minus_body(const RowProducts& p, long r0, long r1, double* col) {
    each_row<V>(r0, r1, [&](long r, const auto& one) {
        using T = std::remove_cvref_t<decltype(one)>;
        T t;
        load(t, col + r);
        minus_products(t, one, p.a, p.lda, p.k, p.x, r);
        minus_products(t, one, p.b, p.ldb, p.k, p.z, r);
        store(col + r, t);
    });
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] void dots_avx512(const double* m, long ld, int k, const double* x, long n, double* out) {
    dots_body<V8>(m, ld, k, x, n, out);
}
[[gnu::target("avx2")]] void dots_avx2(const double* m, long ld, int k, const double* x, long n, double* out) {
    dots_body<V4>(m, ld, k, x, n, out);
}
[[gnu::target("avx512f")]] void minus_avx512(const RowProducts& p, long r0, long r1, double* col) {
    minus_body<V8>(p, r0, r1, col);
}
[[gnu::target("avx2")]] void minus_avx2(const RowProducts& p, long r0, long r1, double* col) {
    minus_body<V4>(p, r0, r1, col);
}
[[gnu::target("avx512f")]] double block_avx512(const double* a, long lda, long c0, long cw, const double* v,
                                               double* y, double* part) {
    return block_body<V8, 8>(a, lda, c0, cw, v, y, part);
}
[[gnu::target("avx512f")]] void rows_avx512(const ColumnRows& c, long r0, long r1, double* y, double* out) {
    rows_body<V8>(c, r0, r1, y, out);
}
[[gnu::target("avx2")]] void rows_avx2(const ColumnRows& c, long r0, long r1, double* y, double* out) {
    rows_body<V4>(c, r0, r1, y, out);
}
[[gnu::target("avx2")]] double block_avx2(const double* a, long lda, long c0, long cw, const double* v, double* y,
                                          double* part) {
    return block_body<V4, 4>(a, lda, c0, cw, v, y, part);
}
#endif
double block_portable(const double* a, long lda, long c0, long cw, const double* v, double* y, double* part) {
    return block_body<V2, 4>(a, lda, c0, cw, v, y, part);
}
void rows_portable(const ColumnRows& c, long r0, long r1, double* y, double* out) { rows_body<V2>(c, r0, r1, y, out); }
void dots_portable(const double* m, long ld, int k, const double* x, long n, double* out) {
    dots_body<V2>(m, ld, k, x, n, out);
}
void minus_portable(const RowProducts& p, long r0, long r1, double* col) { minus_body<V2>(p, r0, r1, col); }

using BlockFn = double (*)(const double*, long, long, long, const double*, double*, double*);
using RowsFn = void (*)(const ColumnRows&, long, long, double*, double*);
using DotsFn = void (*)(const double*, long, int, const double*, long, double*);
using MinusFn = void (*)(const RowProducts&, long, long, double*);

BlockFn kernel(simd::Level k) { return simd::pick<BlockFn>(k, SIMD_KERNELS(block)); }
RowsFn rows_kernel(simd::Level k) { return simd::pick<RowsFn>(k, SIMD_KERNELS(rows)); }
DotsFn dots_kernel(simd::Level k) { return simd::pick<DotsFn>(k, SIMD_KERNELS(dots)); }
MinusFn minus_kernel(simd::Level k) { return simd::pick<MinusFn>(k, SIMD_KERNELS(minus)); }

}  // namespace

double symv_block(simd::Level k, const double* a, long lda, long c0, long cw, const double* v, double* y,
                  double* part) {
    return kernel(k)(a, lda, c0, cw, v, y, part);
}

double symv_block(const double* a, long lda, long c0, long cw, const double* v, double* y, double* part) {
    return kernel(simd::level())(a, lda, c0, cw, v, y, part);
}

void column_rows(simd::Level k, const ColumnRows& c, long r0, long r1, double* y, double* out) {
    rows_kernel(k)(c, r0, r1, y, out);
}

void column_rows(const ColumnRows& c, long r0, long r1, double* y, double* out) {
    rows_kernel(simd::level())(c, r0, r1, y, out);
}

void column_dots(simd::Level kern, const double* m, long ld, int k, const double* x, long n, double* out) {
    dots_kernel(kern)(m, ld, k, x, n, out);
}

void column_dots(const double* m, long ld, int k, const double* x, long n, double* out) {
    dots_kernel(simd::level())(m, ld, k, x, n, out);
}

void subtract_row_products(simd::Level kern, const RowProducts& p, long r0, long r1, double* col) {
    minus_kernel(kern)(p, r0, r1, col);
}

void subtract_row_products(const RowProducts& p, long r0, long r1, double* col) {
    minus_kernel(simd::level())(p, r0, r1, col);
}

}  // namespace engine
