// The column block of the reduction's symmetric product: every kernel the processor runs
// gives the portable kernel's bytes, and the block agrees with a dense product formed
// here in long double, to rounding.
#include <gtest/gtest.h>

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

}  // namespace
