// The kernels of the reduction's column step: the column block of its symmetric product,
// the rows of its second half, a few columns' dot products with a vector, and rows less
// their products with two vectors. Each at every level gives the portable kernel's bytes
// and agrees with the same computation formed here in long double, to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/symv.hpp"
#include "tests/support/kernel_table.hpp"

namespace {

using ktab::kEps;
using ktab::kNaN;
using ktab::Level;
using ktab::Shape;
using ktab::Want;

constexpr double kSentinel = -12345.5;

std::vector<Want> kept(const std::vector<double>& v) {
    std::vector<Want> w;
    for (double x : v) w.push_back(Want::keeps(x));
    return w;
}

// The columns r0..r1-1 of a symmetric matrix of order r1 held in its upper triangle
// (leading dimension n + pad, n >= r1), and v: NaN wherever the block must not read (the
// lower triangle, the columns and rows from r1, the padding).
struct BlockInput {
    long c0, cw, lda;
    std::vector<double> a, v;
    explicit BlockInput(const Shape& s) : c0(s.r0), cw(s.r1 - s.r0), lda(s.n + s.pad) {
        a.assign(static_cast<size_t>(lda * s.n), kNaN);
        v.assign(static_cast<size_t>(s.n), kNaN);
        ktab::Values val(s, 1);
        for (long j = 0; j < s.r1; ++j)
            for (long i = 0; i <= j; ++i) a[static_cast<size_t>(i + j * lda)] = val.next();
        for (long i = 0; i < s.r1; ++i) v[static_cast<size_t>(i)] = val.next();
    }
    double at(long i, long j) const {  // 0-based, either triangle
        return i <= j ? a[static_cast<size_t>(i + j * lda)] : a[static_cast<size_t>(j + i * lda)];
    }
};

// y (n entries), part (c0 + 8) and the block's share of v' A v, in that order.
std::vector<double> block_run(Level l, const Shape& s) {
    const BlockInput in(s);
    std::vector<double> y(static_cast<size_t>(s.n), kSentinel), part(static_cast<size_t>(in.c0 + 8), kSentinel);
    const double share = engine::symv_block(l, in.a.data(), in.lda, in.c0, in.cw, in.v.data(), y.data(), part.data());
    y.insert(y.end(), part.begin(), part.end());
    y.push_back(share);
    return y;
}

std::vector<Want> block_dense(const Shape& s) {
    const BlockInput in(s);
    const long c1 = s.r1;
    std::vector<Want> y(static_cast<size_t>(s.n), Want::keeps(kSentinel)),
        part(static_cast<size_t>(in.c0 + 8), Want::keeps(kSentinel));
    const long double bound = 2.0L * static_cast<long double>(c1 + 2) * kEps;
    // y(j): row j of A times v; part(i): row i of the columns above the block times the
    // block's part of v; the share xb' (D xb + 2 S' v_above).
    long double share = 0.0L, share_abs = 0.0L;
    for (long j = in.c0; j < c1; ++j) {
        long double t = 0.0L, t_abs = 0.0L;
        for (long i = 0; i < c1; ++i) {
            const long double p = static_cast<long double>(in.at(i, j)) * in.v[static_cast<size_t>(i)];
            t += p;
            t_abs += std::fabs(p);
            const long double w = (i < in.c0 ? 2.0L : 1.0L) * p * in.v[static_cast<size_t>(j)];
            share += w;
            share_abs += std::fabs(w);
        }
        y[static_cast<size_t>(j)] = Want::near(t, bound * t_abs);
    }
    for (long i = 0; i < in.c0; ++i) {
        long double t = 0.0L, t_abs = 0.0L;
        for (long j = in.c0; j < c1; ++j) {
            const long double p = static_cast<long double>(in.at(i, j)) * in.v[static_cast<size_t>(j)];
            t += p;
            t_abs += std::fabs(p);
        }
        part[static_cast<size_t>(i)] = Want::near(t, bound * t_abs);
    }
    y.insert(y.end(), part.begin(), part.end());
    y.push_back(Want::near(share, 2.0L * bound * share_abs));
    return y;
}

// The second half of a column step on rows r0..r1-1: 1 + k mod 3 parts, U and Wp of k
// columns with leading dimensions of their own.
struct RowsInput {
    engine::ColumnRows c;
    long nparts, ldp, ldu, ldw;
    std::vector<double> parts, u, wp, p, q, v, y;
    explicit RowsInput(const Shape& s)
        : nparts(1 + s.k % 3), ldp(s.n + s.pad), ldu(s.n + s.pad + 1), ldw(s.n + s.pad + 2) {
        ktab::Values val(s, 2);
        parts = val.take(ldp * nparts);
        u = val.take(ldu * s.k);
        wp = val.take(ldw * s.k);
        p = val.take(s.k);
        q = val.take(s.k);
        v = val.take(s.n);
        y = val.take(s.n);
        c = {parts.data(), nparts, ldp, u.data(), wp.data(), p.data(), q.data(), v.data(), ldu, ldw, s.k,
             val.plain(), val.plain()};
    }
};

// y then out (r1 - r0 entries and 3 beyond); in place, out is y + r0 and y alone is returned.
template <bool InPlace>
std::vector<double> rows_run(Level l, const Shape& s) {
    RowsInput in(s);
    const long len = s.r1 - s.r0;
    std::vector<double> out(static_cast<size_t>(len + 3), kSentinel);
    engine::column_rows(l, in.c, s.r0, s.r1, in.y.data(), InPlace ? in.y.data() + s.r0 : out.data());
    if (InPlace) return in.y;
    in.y.insert(in.y.end(), out.begin(), out.end());
    return in.y;
}

template <bool InPlace>
std::vector<Want> rows_dense(const Shape& s) {
    const RowsInput in(s);
    const long len = s.r1 - s.r0;
    std::vector<Want> y = kept(in.y), out(static_cast<size_t>(len + 3), Want::keeps(kSentinel));
    const auto& c = in.c;
    for (long r = s.r0; r < s.r1; ++r) {
        long double t = in.y[static_cast<size_t>(r)], t_abs = std::fabs(t);
        for (long b = 0; b < c.nparts; ++b) {
            const double w = c.parts[b * c.ldp + r];
            t += w;
            t_abs += std::fabs(w);
        }
        const long double sum = t, sum_abs = t_abs;
        for (int j = 0; j < c.k; ++j) {
            const long double pu = static_cast<long double>(c.u[j * c.ldu + r]) * c.p[j],
                              pw = static_cast<long double>(c.wp[j * c.ldw + r]) * c.q[j];
            t -= pu + pw;
            t_abs += std::fabs(pu) + std::fabs(pw);
        }
        const long double av = static_cast<long double>(c.alpha) * c.v[r];
        const long double o = c.tau * t + av;
        const long double bound = 2.0L * static_cast<long double>(c.nparts + 2 * c.k + 4) * kEps *
                                  (std::fabs(static_cast<long double>(c.tau)) * t_abs + std::fabs(av));
        const Want wo = Want::near(o, bound);
        if (InPlace) {
            y[static_cast<size_t>(r)] = wo;
        } else {
            y[static_cast<size_t>(r)] = Want::near(sum, 2.0L * static_cast<long double>(c.nparts + 1) * kEps * sum_abs);
            out[static_cast<size_t>(r - s.r0)] = wo;
        }
    }
    if (!InPlace) y.insert(y.end(), out.begin(), out.end());
    return y;
}

// k columns of n rows, NaN outside rows r0..r1-1, and x, whose dot products over those
// rows the kernel forms from m + r0 and x + r0, as the column step hands it its blocks.
struct DotsInput {
    long ld;
    std::vector<double> m, x;
    explicit DotsInput(const Shape& s) : ld(s.n + s.pad) {
        ktab::Values val(s, 3);
        m = val.take(ld * s.k);
        x = val.take(s.n);
        for (long j = 0; j < s.k; ++j)
            for (long r = 0; r < ld; ++r)
                if (r < s.r0 || r >= s.r1) m[static_cast<size_t>(r + j * ld)] = kNaN;
        for (long r = 0; r < s.n; ++r)
            if (r < s.r0 || r >= s.r1) x[static_cast<size_t>(r)] = kNaN;
    }
};

std::vector<double> dots_run(Level l, const Shape& s) {
    const DotsInput in(s);
    std::vector<double> out(static_cast<size_t>(s.k + 1), kSentinel);
    engine::column_dots(l, in.m.data() + s.r0, in.ld, s.k, in.x.data() + s.r0, s.r1 - s.r0, out.data());
    return out;
}

std::vector<Want> dots_dense(const Shape& s) {
    const DotsInput in(s);
    std::vector<Want> out(static_cast<size_t>(s.k + 1), Want::keeps(kSentinel));
    const long double bound = 2.0L * static_cast<long double>(s.r1 - s.r0 + 2) * kEps;
    for (int j = 0; j < s.k; ++j) {
        long double t = 0.0L, t_abs = 0.0L;
        for (long r = s.r0; r < s.r1; ++r) {
            const long double p = static_cast<long double>(in.m[static_cast<size_t>(r + j * in.ld)]) *
                                  in.x[static_cast<size_t>(r)];
            t += p;
            t_abs += std::fabs(p);
        }
        out[static_cast<size_t>(j)] = Want::near(t, bound * t_abs);
    }
    return out;
}

// Rows r0..r1-1 of col less the products of a's rows with x and of b's with z (k columns
// each, leading dimensions of their own).
struct MinusInput {
    engine::RowProducts p;
    std::vector<double> a, b, x, z, col;
    explicit MinusInput(const Shape& s) {
        ktab::Values val(s, 4);
        const long lda = s.n + s.pad, ldb = s.n + s.pad + 1;
        a = val.take(lda * s.k);
        b = val.take(ldb * s.k);
        x = val.take(s.k);
        z = val.take(s.k);
        col = val.take(s.n);
        p = {a.data(), x.data(), b.data(), z.data(), lda, ldb, s.k};
    }
};

std::vector<double> minus_run(Level l, const Shape& s) {
    MinusInput in(s);
    engine::subtract_row_products(l, in.p, s.r0, s.r1, in.col.data());
    return in.col;
}

std::vector<Want> minus_dense(const Shape& s) {
    const MinusInput in(s);
    std::vector<Want> col = kept(in.col);
    const auto& p = in.p;
    for (long r = s.r0; r < s.r1; ++r) {
        long double t = in.col[static_cast<size_t>(r)], t_abs = std::fabs(t);
        for (int j = 0; j < p.k; ++j) {
            const long double ta = static_cast<long double>(p.a[r + j * p.lda]) * p.x[j],
                              tb = static_cast<long double>(p.b[r + j * p.ldb]) * p.z[j];
            t -= ta + tb;
            t_abs += std::fabs(ta) + std::fabs(tb);
        }
        col[static_cast<size_t>(r)] = Want::near(t, 2.0L * static_cast<long double>(2 * p.k + 2) * kEps * t_abs);
    }
    return col;
}

class SymvKernels : public ::testing::TestWithParam<ktab::Param> {};

TEST_P(SymvKernels, PortableBytesAndLongDouble) { ktab::check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, SymvKernels,
                         ktab::table({{"symv_block", block_run, block_dense},
                                      {"column_rows", rows_run<false>, rows_dense<false>},
                                      {"column_rows_in_place", rows_run<true>, rows_dense<true>},
                                      {"column_dots", dots_run, dots_dense},
                                      {"subtract_row_products", minus_run, minus_dense}}),
                         ktab::param_name);

}  // namespace
