// The column block of the reduction's symmetric product, and the small products of its
// column step (a few columns' dot products with a vector, rows less their products with two
// vectors): every kernel the processor runs gives the portable kernel's bytes, and each
// agrees with the same product formed here in long double, to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/symv.hpp"
#include "tests/support/solve_support.hpp"

namespace {

enum class Fill { random, spread, signed_zeros };

struct BlockCase {
    const char* name;
    long c0, cw, pad;  // block start and width, leading dimension beyond the order
    Fill fill;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// The upper triangle of a symmetric matrix of order c0 + cw (leading dimension order +
// pad), NaN below the diagonal and in the padding (never to be read), and a vector.
struct Problem {
    long n, lda;
    std::vector<double> a, v;

    explicit Problem(const BlockCase& c) : n(c.c0 + c.cw), lda(n + c.pad) {
        a.assign(static_cast<size_t>(lda * n), std::numeric_limits<double>::quiet_NaN());
        v.resize(static_cast<size_t>(n));
        support::Rng rng(static_cast<std::uint64_t>(1000 * c.c0 + c.cw));
        auto value = [&](long k) {
            const double u = 2.0 * rng.uniform() - 1.0;
            switch (c.fill) {
            case Fill::spread:  // magnitudes from 1e-100 to 1e100, so that the order of the sums shows
                return u * std::pow(10.0, static_cast<double>(k % 21 - 10) * 10.0);
            case Fill::signed_zeros:
                return k % 3 == 0 ? (k % 2 ? -0.0 : 0.0) : u;
            default:
                return u;
            }
        };
        long k = 0;
        for (long j = 0; j < n; ++j)
            for (long i = 0; i <= j; ++i) a[static_cast<size_t>(i + j * lda)] = value(k++);
        for (auto& x : v) x = value(k++);
    }
    double at(long i, long j) const {  // 0-based, either triangle
        return i <= j ? a[static_cast<size_t>(i + j * lda)] : a[static_cast<size_t>(j + i * lda)];
    }
};

// What a kernel writes: y (order entries, sentinels outside the block), part (the rows
// above the block and sentinels beyond them) and the share of v' A v.
struct Result {
    std::vector<double> y, part;
    double share = 0.0;
};

constexpr double kSentinel = -12345.5;

Result run(engine::SymvKernel k, const Problem& p, const BlockCase& c) {
    Result r;
    r.y.assign(static_cast<size_t>(p.n), kSentinel);
    r.part.assign(static_cast<size_t>(c.c0 + 8), kSentinel);
    r.share = engine::symv_block(k, p.a.data(), p.lda, c.c0, c.cw, p.v.data(), r.y.data(), r.part.data());
    return r;
}

bool same_bytes(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class SymvBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SymvBlockTest, EveryKernelGivesThePortableBytes) {
    const BlockCase c = GetParam();
    const Problem p(c);
    const Result base = run(engine::SymvKernel::portable, p, c);
    for (engine::SymvKernel k : engine::symv_kernels()) {
        const Result r = run(k, p, c);
        EXPECT_TRUE(same_bytes(r.y, base.y)) << engine::symv_name(k);
        EXPECT_TRUE(same_bytes(r.part, base.part)) << engine::symv_name(k);
        EXPECT_EQ(std::memcmp(&r.share, &base.share, sizeof(double)), 0) << engine::symv_name(k);
    }
}

TEST_P(SymvBlockTest, MatchesDenseProduct) {
    const BlockCase c = GetParam();
    const Problem p(c);
    const double eps = 0x1.0p-52, bound = 2.0 * static_cast<double>(p.n + 2) * eps;
    for (engine::SymvKernel k : engine::symv_kernels()) {
        SCOPED_TRACE(engine::symv_name(k));
        const Result r = run(k, p, c);
        for (long i = 0; i < c.c0; ++i) EXPECT_EQ(r.y[static_cast<size_t>(i)], kSentinel) << "y row " << i;
        for (long i = c.c0; i < c.c0 + 8; ++i) EXPECT_EQ(r.part[static_cast<size_t>(i)], kSentinel) << "part row " << i;
        // y(c0 + j): row c0 + j of A times v; part(i): row i of the columns above the block
        // times the block's part of v; the share xb' (D xb + 2 S' v_above).
        long double share = 0.0L, share_abs = 0.0L;
        for (long j = c.c0; j < p.n; ++j) {
            long double s = 0.0L, s_abs = 0.0L;
            for (long i = 0; i < p.n; ++i) {
                const long double t = static_cast<long double>(p.at(i, j)) * p.v[static_cast<size_t>(i)];
                s += t;
                s_abs += std::fabs(t);
                const long double w = (i < c.c0 ? 2.0L : 1.0L) * t * p.v[static_cast<size_t>(j)];
                share += w;
                share_abs += std::fabs(w);
            }
            EXPECT_NEAR(r.y[static_cast<size_t>(j)], static_cast<double>(s), bound * static_cast<double>(s_abs))
                << "y row " << j;
        }
        for (long i = 0; i < c.c0; ++i) {
            long double s = 0.0L, s_abs = 0.0L;
            for (long j = c.c0; j < p.n; ++j) {
                const long double t = static_cast<long double>(p.at(i, j)) * p.v[static_cast<size_t>(j)];
                s += t;
                s_abs += std::fabs(t);
            }
            EXPECT_NEAR(r.part[static_cast<size_t>(i)], static_cast<double>(s), bound * static_cast<double>(s_abs))
                << "part row " << i;
        }
        EXPECT_NEAR(r.share, static_cast<double>(share), 2.0 * bound * static_cast<double>(share_abs));
    }
}

// Block starts and widths on and off the eight lanes and the four-column groups; the
// reduction's own blocks are 64 wide and start at multiples of 64.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SymvBlockTest,
    ::testing::Values(BlockCase{"order1", 0, 1, 0, Fill::random}, BlockCase{"first_block_3", 0, 3, 1, Fill::random},
                      BlockCase{"first_block_64", 0, 64, 0, Fill::random},
                      BlockCase{"one_column_above_1", 1, 1, 0, Fill::random},
                      BlockCase{"start_5_width_2", 5, 2, 3, Fill::random},
                      BlockCase{"start_13_width_5", 13, 5, 0, Fill::random},
                      BlockCase{"start_8_width_9", 8, 9, 2, Fill::random},
                      BlockCase{"start_67_width_7", 67, 7, 1, Fill::random},
                      BlockCase{"start_64_width_64", 64, 64, 0, Fill::random},
                      BlockCase{"start_128_width_61", 128, 61, 5, Fill::random},
                      BlockCase{"start_448_width_64", 448, 64, 3, Fill::random},
                      BlockCase{"wider_than_production", 100, 131, 0, Fill::random},
                      BlockCase{"spread_magnitudes", 200, 45, 1, Fill::spread},
                      BlockCase{"signed_zeros", 37, 11, 0, Fill::signed_zeros}),
    [](const auto& info) { return info.param.name; });

// The column step's small products on shapes around the vector widths: k columns of n
// rows (leading dimension n + pad), and rows r0..r1-1 of a column.
struct SmallCase {
    const char* name;
    long n, pad;
    int k;
    long r0, r1;
};
void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

struct SmallProblem {
    long ld;
    std::vector<double> a, b, x, z, col;

    explicit SmallProblem(const SmallCase& c) : ld(c.n + c.pad) {
        support::Rng rng(static_cast<std::uint64_t>(7 * c.n + c.k));
        auto fill = [&](std::vector<double>& w, long size) {
            w.resize(static_cast<size_t>(size));
            for (auto& e : w) e = 2.0 * rng.uniform() - 1.0;
        };
        fill(a, ld * c.k);
        fill(b, ld * c.k);
        fill(x, std::max(c.n, static_cast<long>(c.k)));
        fill(z, c.k);
        fill(col, c.n);
    }
};

class SymvSmallTest : public ::testing::TestWithParam<SmallCase> {};

TEST_P(SymvSmallTest, ColumnDotsEveryKernelTheSameAndDense) {
    const SmallCase c = GetParam();
    const SmallProblem p(c);
    const auto run_dots = [&](engine::SymvKernel k) {
        std::vector<double> out(static_cast<size_t>(c.k) + 1, kSentinel);
        engine::column_dots(k, p.a.data(), p.ld, c.k, p.x.data(), c.n, out.data());
        return out;
    };
    const std::vector<double> base = run_dots(engine::SymvKernel::portable);
    const double eps = 0x1.0p-52, bound = 2.0 * static_cast<double>(c.n + 2) * eps;
    for (engine::SymvKernel k : engine::symv_kernels()) {
        SCOPED_TRACE(engine::symv_name(k));
        const std::vector<double> out = run_dots(k);
        EXPECT_TRUE(same_bytes(out, base));
        EXPECT_EQ(out[static_cast<size_t>(c.k)], kSentinel);
        for (int j = 0; j < c.k; ++j) {
            long double s = 0.0L, s_abs = 0.0L;
            for (long i = 0; i < c.n; ++i) {
                const long double t = static_cast<long double>(p.a[static_cast<size_t>(i + j * p.ld)]) * p.x[static_cast<size_t>(i)];
                s += t;
                s_abs += std::fabs(t);
            }
            EXPECT_NEAR(out[static_cast<size_t>(j)], static_cast<double>(s), bound * static_cast<double>(s_abs)) << j;
        }
    }
}

TEST_P(SymvSmallTest, RowProductsEveryKernelTheSameAndDense) {
    const SmallCase c = GetParam();
    const SmallProblem p(c);
    const engine::RowProducts rp{p.a.data(), p.x.data(), p.b.data(), p.z.data(), p.ld, p.ld, c.k};
    const auto run_rows = [&](engine::SymvKernel k) {
        std::vector<double> col = p.col;
        engine::subtract_row_products(k, rp, c.r0, c.r1, col.data());
        return col;
    };
    const std::vector<double> base = run_rows(engine::SymvKernel::portable);
    const double eps = 0x1.0p-52, bound = 2.0 * static_cast<double>(2 * c.k + 2) * eps;
    for (engine::SymvKernel k : engine::symv_kernels()) {
        SCOPED_TRACE(engine::symv_name(k));
        const std::vector<double> col = run_rows(k);
        EXPECT_TRUE(same_bytes(col, base));
        for (long r = 0; r < c.n; ++r) {
            const double was = p.col[static_cast<size_t>(r)];
            if (r < c.r0 || r >= c.r1) {
                EXPECT_EQ(col[static_cast<size_t>(r)], was) << "row " << r << " outside the range";
                continue;
            }
            long double s = was, s_abs = std::fabs(was);
            for (int j = 0; j < c.k; ++j) {
                const long double ta = static_cast<long double>(p.a[static_cast<size_t>(r + j * p.ld)]) * p.x[static_cast<size_t>(j)];
                const long double tb = static_cast<long double>(p.b[static_cast<size_t>(r + j * p.ld)]) * p.z[static_cast<size_t>(j)];
                s -= ta + tb;
                s_abs += std::fabs(ta) + std::fabs(tb);
            }
            EXPECT_NEAR(col[static_cast<size_t>(r)], static_cast<double>(s), bound * static_cast<double>(s_abs)) << r;
        }
    }
}

// The reduction's blocks are 64 rows; its panels give k = 0 to 32 earlier columns.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SymvSmallTest,
    ::testing::Values(SmallCase{"one_row", 1, 0, 1, 0, 1}, SmallCase{"no_columns", 13, 1, 0, 2, 11},
                      SmallCase{"rows_7_cols_3", 7, 2, 3, 0, 7}, SmallCase{"block_64_cols_32", 64, 0, 32, 0, 64},
                      SmallCase{"block_61_cols_33_padded", 61, 5, 33, 0, 61},
                      SmallCase{"inner_rows_off_the_lanes", 200, 3, 17, 67, 131},
                      SmallCase{"last_rows", 130, 0, 9, 128, 130}),
    [](const auto& info) { return info.param.name; });

}  // namespace
