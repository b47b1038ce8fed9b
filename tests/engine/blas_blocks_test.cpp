// The large products cut into blocks on the pool against one plain BLAS call on the whole
// matrices: shapes just below, at and above the block sizes (128 columns, 512 rows), with
// ragged last blocks, in the transposes and sides the engine uses. The arrays have leading
// dimensions larger than their rows, and the rows past the result's must keep what they held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/blas.hpp"
#include "tests/support/solve_support.hpp"

namespace {

constexpr int kPad = 3;             // extra rows of every array
constexpr double kSentinel = -7.5;  // in the rows past the result and in the unused triangle

std::vector<double> random_array(long ld, long cols, std::uint64_t seed) {
    std::vector<double> a(static_cast<size_t>(ld * cols));
    support::Rng rng(seed);
    for (double& v : a) v = 2.0 * rng.uniform() - 1.0;
    return a;
}

// Entry by entry, to rounding of sums of at most a few hundred products of numbers below
// 1.5 (a block that starts a row or a column off gives errors of the size of the entries);
// the padding rows untouched.
void expect_same(const std::vector<double>& got, const std::vector<double>& want, int rows, int ld, int cols) {
    const double tol = 1e-12;
    long bad = 0;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < ld; ++i) {
            const size_t at = static_cast<size_t>(j) * ld + i;
            const bool ok = i < rows ? std::fabs(got[at] - want[at]) <= tol : got[at] == kSentinel;
            if (!ok && ++bad <= 5)
                ADD_FAILURE() << "row " << i + 1 << " column " << j + 1 << ": " << got[at] << " against " << want[at];
        }
    EXPECT_EQ(bad, 0);
}

struct GemmCase {
    const char *ta, *tb;
    int m, n, k;
    double alpha, beta;
};
void PrintTo(const GemmCase& c, std::ostream* os) {
    *os << c.ta << c.tb << " m=" << c.m << " n=" << c.n << " k=" << c.k << " alpha=" << c.alpha << " beta=" << c.beta;
}

class GemmBlocks : public ::testing::TestWithParam<GemmCase> {};

TEST_P(GemmBlocks, MatchOnePlainCall) {
    const GemmCase& c = GetParam();
    const bool na = *c.ta == 'N', nb = *c.tb == 'N';
    const int lda = (na ? c.m : c.k) + kPad, ldb = (nb ? c.k : c.n) + kPad, ldc = c.m + kPad;
    const auto a = random_array(lda, na ? c.k : c.m, 1);
    const auto b = random_array(ldb, nb ? c.n : c.k, 2);
    auto want = random_array(ldc, c.n, 3);
    for (int j = 0; j < c.n; ++j)
        for (int i = c.m; i < ldc; ++i) want[static_cast<size_t>(j) * ldc + i] = kSentinel;
    auto got = want;
    dgemm_(c.ta, c.tb, &c.m, &c.n, &c.k, &c.alpha, a.data(), &lda, b.data(), &ldb, &c.beta, want.data(), &ldc, 1, 1);
    engine::gemm_blocks(c.ta, c.tb, c.m, c.n, c.k, c.alpha, a.data(), lda, b.data(), ldb, c.beta, got.data(), ldc);
    expect_same(got, want, c.m, ldc, c.n);
}

// Fewer than 256 columns: blocks of 512 rows (one block up to 1024 rows); else blocks of
// 128 columns.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GemmBlocks,
    ::testing::Values(
        // Rows, as the covariance's G = H0' W1 and the projection's few columns.
        GemmCase{"T", "N", 511, 3, 40, 1.0, 0.0}, GemmCase{"T", "N", 512, 3, 40, 1.0, 0.0},
        GemmCase{"T", "N", 513, 3, 40, 1.0, 0.0}, GemmCase{"T", "N", 1023, 6, 40, 1.0, 0.0},
        GemmCase{"T", "N", 1024, 6, 40, 1.0, 0.0}, GemmCase{"T", "N", 1025, 6, 40, 1.0, 0.0},
        GemmCase{"T", "N", 1600, 10, 33, 1.0, 0.0}, GemmCase{"N", "N", 1030, 255, 20, -1.0, 1.0},
        GemmCase{"N", "T", 1537, 7, 25, -1.0, 1.0},
        // Columns.
        GemmCase{"N", "N", 40, 256, 30, 1.0, 0.0}, GemmCase{"N", "N", 40, 257, 30, -1.0, 1.0},
        GemmCase{"N", "N", 600, 383, 30, 1.0, 0.0}, GemmCase{"N", "N", 41, 384, 30, 1.0, 0.0},
        GemmCase{"N", "T", 45, 385, 30, -1.0, 1.0}, GemmCase{"N", "T", 300, 300, 17, -1.0, 1.0},
        GemmCase{"T", "N", 35, 300, 50, 1.0, 0.0}, GemmCase{"T", "N", 530, 513, 12, -1.0, 1.0}));

struct TrmmCase {
    const char *side, *uplo, *trans;
    int m, n;
};
void PrintTo(const TrmmCase& c, std::ostream* os) {
    *os << c.side << c.uplo << c.trans << " m=" << c.m << " n=" << c.n;
}

class TrmmBlocks : public ::testing::TestWithParam<TrmmCase> {};

TEST_P(TrmmBlocks, MatchOnePlainCall) {
    const TrmmCase& c = GetParam();
    const bool left = *c.side == 'L', lower = *c.uplo == 'L';
    const int order = left ? c.m : c.n, lda = order + kPad, ldb = c.m + kPad;
    // A triangular, its diagonal kept from 0 (the engine's factors have none there); the
    // other triangle and the padding hold the sentinel, which neither call may read.
    auto a = random_array(lda, order, 4);
    for (int j = 0; j < order; ++j)
        for (int i = 0; i < lda; ++i) {
            double& x = a[static_cast<size_t>(j) * lda + i];
            if (i >= order || (lower ? i < j : i > j)) x = kSentinel;
            else if (i == j) x = 1.0 + 0.5 * x;
        }
    auto want = random_array(ldb, c.n, 5);
    for (int j = 0; j < c.n; ++j)
        for (int i = c.m; i < ldb; ++i) want[static_cast<size_t>(j) * ldb + i] = kSentinel;
    auto got = want;
    const double one = 1.0;
    dtrmm_(c.side, c.uplo, c.trans, "N", &c.m, &c.n, &one, a.data(), &lda, want.data(), &ldb, 1, 1, 1, 1);
    engine::trmm_blocks(c.side, c.uplo, c.trans, c.m, c.n, a.data(), lda, got.data(), ldb);
    expect_same(got, want, c.m, ldb, c.n);
}

// Side L: blocks of 128 columns of B; side R: blocks of 512 rows.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TrmmBlocks,
    ::testing::Values(
        // The back-scaling by a lower triangle, the basis's triangular factor, the weighting
        // of the kernel matrix from the left.
        TrmmCase{"L", "L", "N", 30, 127}, TrmmCase{"L", "L", "N", 30, 128}, TrmmCase{"L", "L", "N", 30, 129},
        TrmmCase{"L", "L", "N", 200, 300}, TrmmCase{"L", "U", "N", 24, 257}, TrmmCase{"L", "U", "N", 130, 385},
        TrmmCase{"L", "L", "T", 40, 256}, TrmmCase{"L", "L", "T", 257, 257},
        // The weighting of the kernel matrix from the right.
        TrmmCase{"R", "L", "N", 511, 20}, TrmmCase{"R", "L", "N", 512, 20}, TrmmCase{"R", "L", "N", 513, 20},
        TrmmCase{"R", "L", "N", 1024, 9}, TrmmCase{"R", "L", "N", 1100, 37}, TrmmCase{"R", "U", "T", 1030, 15}));

}  // namespace
