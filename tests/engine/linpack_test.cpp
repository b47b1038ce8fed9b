// QR factor, the engine's in-place orthogonal products and triangular solve, and the tests' own
// Cholesky factor and triangular routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <type_traits>
#include <vector>

#include "engine/blas.hpp"
#include "engine/linpack.hpp"
#include "tests/support/oracle.hpp"
#include "tests/support/solve_support.hpp"
#include "tests/support/triangular.hpp"

using engine::CMat;
using engine::Mat;
using engine::Matrix;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Matrix random_matrix(long r, long c, std::uint64_t seed) {
    Matrix a(r, c);
    support::Rng rng(seed);
    for (auto& v : a.data) v = 2.0 * rng.uniform() - 1.0;
    return a;
}

// Q of a QR factor built from the definition H_j = I - u_j u_j' / u_j(j), Q = H_1 ... H_k.
Matrix q_from_definition(const Matrix& x, long n, long k, const std::vector<double>& qraux) {
    Matrix q(n, n);
    for (long i = 1; i <= n; ++i) q(i, i) = 1.0;
    for (long j = 1; j <= std::min(n - 1, k); ++j) {
        if (qraux[j - 1] == 0.0) continue;
        std::vector<double> u(static_cast<size_t>(n), 0.0);
        u[j - 1] = qraux[j - 1];
        for (long i = j + 1; i <= n; ++i) u[i - 1] = x(i, j);
        // q <- q H_j
        for (long r = 1; r <= n; ++r) {
            double s = 0.0;
            for (long i = 1; i <= n; ++i) s += q(r, i) * u[i - 1];
            for (long i = 1; i <= n; ++i) q(r, i) -= s * u[i - 1] / qraux[j - 1];
        }
    }
    return q;
}

struct QrCase {
    const char* name;
    long n, k;
    int zero_col;        // a column made zero (0: none)
    int zero_rows_from;  // rows from this one down made zero (0: none)
    bool zero_lead;      // first element of column 1 set to zero
};

void PrintTo(const QrCase& c, std::ostream* os) { *os << c.name; }

class QrTest : public ::testing::TestWithParam<QrCase> {};

TEST_P(QrTest, FactorMatchesDefinitionAndLapack) {
    const QrCase c = GetParam();
    Matrix x0 = random_matrix(c.n, c.k, 17 + c.n * 7 + c.k);
    if (c.zero_col)
        for (long i = 1; i <= c.n; ++i) x0(i, c.zero_col) = 0.0;
    if (c.zero_rows_from)
        for (long j = 1; j <= c.k; ++j)
            for (long i = c.zero_rows_from; i <= c.n; ++i) x0(i, j) = 0.0;
    if (c.zero_lead) x0(1, 1) = 0.0;
    Matrix x = x0;
    std::vector<double> qraux(static_cast<size_t>(c.k), -7.0);
    engine::dqrdc(x.view(), c.n, c.k, qraux.data());

    // R against LAPACK's Householder QR, which chooses the same signs, R(j,j) = -sign(x_j) |x|,
    // except where nothing lies below the diagonal: LAPACK then makes no reflection while
    // this QR still reflects, changing the sign of row j of R.
    Matrix xl = x0;
    const int m = static_cast<int>(c.n), nn = static_cast<int>(c.k);
    std::vector<double> tau(static_cast<size_t>(std::max<long>(c.k, 1))), work(256);
    int lwork = 256, info = 0;
    if (c.k > 0) dgeqrf_(&m, &nn, xl.data.data(), &m, tau.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    for (long j = 1; j <= c.k; ++j)
        for (long i = 1; i <= std::min(j, c.n); ++i) {
            const bool flipped = i < c.n && tau[i - 1] == 0.0 && xl(i, i) != 0.0;
            EXPECT_NEAR(x(i, j), flipped ? -xl(i, j) : xl(i, j), 1e-13) << "R(" << i << "," << j << ")";
        }

    // Steps that make no transformation leave qraux at zero: the last row, a zero column.
    for (long j = 1; j <= std::min(c.n, c.k); ++j) {
        const bool zero = j == c.n || j == c.zero_col || (c.zero_rows_from && j >= c.zero_rows_from);
        if (zero) EXPECT_EQ(qraux[j - 1], 0.0) << "qraux(" << j << ")";
        else {
            // u_j(j) = 1 + |x_j| / |x|
            EXPECT_GE(qraux[j - 1], 1.0) << "qraux(" << j << ")";
            EXPECT_LE(qraux[j - 1], 2.0) << "qraux(" << j << ")";
        }
    }

    // Q [R; 0] = X with Q applied by dqrsla; Q' X = [R; 0] by dqrslb.
    const Matrix q = q_from_definition(x, c.n, c.k, qraux);
    for (long j = 1; j <= c.k; ++j) {
        std::vector<double> r(static_cast<size_t>(c.n), 0.0), y(static_cast<size_t>(c.n));
        for (long i = 1; i <= std::min(j, c.n); ++i) r[i - 1] = x(i, j);
        std::vector<double> qr = r;
        engine::dqrsla(x.view(), c.n, c.k, qraux.data(), qr.data());
        for (long i = 1; i <= c.n; ++i) {
            EXPECT_NEAR(qr[i - 1], x0(i, j), 1e-14) << i << "," << j;
            y[i - 1] = x0(i, j);
        }
        engine::dqrslb(x.view(), c.n, c.k, qraux.data(), y.data());
        for (long i = 1; i <= c.n; ++i) EXPECT_NEAR(y[i - 1], r[i - 1], 1e-14) << i << "," << j;
    }
    // dqrsla on the unit vectors gives the columns of Q from the definition; Q is orthogonal.
    for (long j = 1; j <= c.n; ++j) {
        std::vector<double> e(static_cast<size_t>(c.n), 0.0);
        e[j - 1] = 1.0;
        engine::dqrsla(x.view(), c.n, c.k, qraux.data(), e.data());
        for (long i = 1; i <= c.n; ++i) EXPECT_NEAR(e[i - 1], q(i, j), 1e-14);
        for (long l = 1; l <= c.n; ++l) {
            double s = 0.0;
            for (long i = 1; i <= c.n; ++i) s += q(i, j) * q(i, l);
            EXPECT_NEAR(s, j == l ? 1.0 : 0.0, 1e-14);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, QrTest,
                         ::testing::Values(QrCase{"tall", 7, 3, 0, 0, false}, QrCase{"square", 4, 4, 0, 0, false},
                                           QrCase{"wide", 3, 5, 0, 0, false}, QrCase{"zero_column", 6, 3, 2, 0, false},
                                           QrCase{"zero_below_diagonal", 6, 4, 0, 3, false},
                                           QrCase{"zero_leading_element", 5, 2, 0, 0, true},
                                           QrCase{"one_row", 1, 2, 0, 0, false}, QrCase{"one_column", 5, 1, 0, 0, false}),
                         [](const auto& info) { return info.param.name; });

TEST(Qr, NoTransformationsLeaveTheVectorUnchanged) {
    Matrix x = random_matrix(1, 1, 3);
    std::vector<double> qraux(1);
    engine::dqrdc(x.view(), 1, 1, qraux.data());
    EXPECT_EQ(qraux[0], 0.0);
    EXPECT_EQ(x(1, 1), random_matrix(1, 1, 3)(1, 1));  // one row: R is the row itself
    double y1[1] = {2.5};
    engine::dqrsla(x.view(), 1, 1, qraux.data(), y1);
    engine::dqrslb(x.view(), 1, 1, qraux.data(), y1);
    EXPECT_EQ(y1[0], 2.5);
    double y3[3] = {1.0, -2.0, 3.0};
    Matrix x3(3, 1);
    engine::dqrsla(x3.view(), 3, 0, nullptr, y3);
    engine::dqrslb(x3.view(), 3, 0, nullptr, y3);
    EXPECT_EQ(y3[0], 1.0);
    EXPECT_EQ(y3[1], -2.0);
    EXPECT_EQ(y3[2], 3.0);
}

TEST(Qr, HandExample) {
    // x = (3, 4)': |x| = 5, R = -5, u = (1 + 3/5, 4/5) = (1.6, 0.8).
    Matrix x(2, 1);
    x(1, 1) = 3.0;
    x(2, 1) = 4.0;
    std::vector<double> qraux(1);
    engine::dqrdc(x.view(), 2, 1, qraux.data());
    EXPECT_DOUBLE_EQ(x(1, 1), -5.0);
    EXPECT_DOUBLE_EQ(qraux[0], 1.6);
    EXPECT_DOUBLE_EQ(x(2, 1), 0.8);
}

TEST(Cholesky, HandExampleAndFailures) {
    // A = R'R with R = [2 1 -1; 0 3 2; 0 0 1]; the lower triangle is never read.
    const double r[3][3] = {{2, 1, -1}, {0, 3, 2}, {0, 0, 1}};
    Matrix a(3, 3, kNaN);
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += r[k][i] * r[k][j];
            a(i + 1, j + 1) = s;
        }
    int info = -1;
    support::dpofa(a.view(), 3, info);
    EXPECT_EQ(info, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) EXPECT_NEAR(a(i + 1, j + 1), r[i][j], 1e-15);

    struct Bad {
        double a11, a12, a22;
        int info;
    };
    for (const Bad& b : {Bad{1, 2, 1, 2}, Bad{0, 1, 1, 1}, Bad{-1, 0, 1, 1}, Bad{4, 2, 1, 2}}) {
        Matrix m(2, 2, kNaN);
        m(1, 1) = b.a11;
        m(1, 2) = b.a12;
        m(2, 2) = b.a22;
        support::dpofa(m.view(), 2, info);
        EXPECT_EQ(info, b.info) << b.a11 << " " << b.a12 << " " << b.a22;
    }
}

// The triangular routines against plain dense products with the full triangular matrix;
// the other triangle holds NaN, so reading it would show.
enum class Tri { solve_upper, solve_upper_t, solve_lower, mul_lower_t, mul_upper_t, mul_lower };

struct TriCase {
    const char* name;
    Tri op;
    void (*fn)(CMat, long, double*);
};

void PrintTo(const TriCase& c, std::ostream* os) { *os << c.name; }

class TriangularTest : public ::testing::TestWithParam<TriCase> {};

TEST_P(TriangularTest, MatchesDenseProduct) {
    const TriCase c = GetParam();
    const bool upper = c.op == Tri::solve_upper || c.op == Tri::solve_upper_t || c.op == Tri::mul_upper_t;
    for (long n : {1L, 2L, 5L}) {
        Matrix full(n, n), stored(n + 2, n, kNaN);  // leading dimension n + 2
        support::Rng rng(static_cast<std::uint64_t>(n) * 31 + static_cast<int>(c.op));
        for (long j = 1; j <= n; ++j)
            for (long i = 1; i <= n; ++i)
                if (upper ? i <= j : i >= j) {
                    full(i, j) = (i == j ? 2.0 : 0.0) + rng.uniform() - 0.5;
                    stored(i, j) = full(i, j);
                }
        std::vector<double> x(static_cast<size_t>(n));
        for (auto& v : x) v = rng.uniform() - 0.5;
        std::vector<double> y = x;
        c.fn(CMat(stored.data.data(), n, n, n + 2), n, y.data());
        // M is the matrix the routine applies or inverts.
        auto m = [&](long i, long j) {
            const bool t = c.op == Tri::solve_upper_t || c.op == Tri::mul_lower_t || c.op == Tri::mul_upper_t;
            return t ? full(j, i) : full(i, j);
        };
        const bool solve = c.op == Tri::solve_upper || c.op == Tri::solve_upper_t || c.op == Tri::solve_lower;
        for (long i = 1; i <= n; ++i) {
            double s = 0.0;
            if (solve) {
                for (long j = 1; j <= n; ++j) s += m(i, j) * y[j - 1];  // M y should give x
                EXPECT_NEAR(s, x[i - 1], 1e-14) << c.name << " n=" << n << " i=" << i;
            } else {
                for (long j = 1; j <= n; ++j) s += m(i, j) * x[j - 1];
                EXPECT_NEAR(y[i - 1], s, 1e-14) << c.name << " n=" << n << " i=" << i;
            }
        }
        if (n == 1 && solve) {
            EXPECT_EQ(y[0], x[0] / full(1, 1));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, TriangularTest,
                         ::testing::Values(TriCase{"dtrsla", Tri::solve_upper, engine::dtrsla},
                                           TriCase{"dtrslb", Tri::solve_upper_t, support::dtrslb},
                                           TriCase{"dtrslc", Tri::solve_lower, support::dtrslc},
                                           TriCase{"dtrmla", Tri::mul_lower_t, support::dtrmla},
                                           TriCase{"dtrmlb", Tri::mul_upper_t, support::dtrmlb},
                                           TriCase{"dtrmlc", Tri::mul_lower, support::dtrmlc}),
                         [](const auto& info) { return info.param.name; });

// dqrsl2 (blocked) against the literal column-by-column projection and against Q' A Q
// formed densely from the definition of Q.
struct ProjCase {
    const char* name;
    long n, k;
    int zero_col;
};

void PrintTo(const ProjCase& c, std::ostream* os) { *os << c.name; }

class ProjectionTest : public ::testing::TestWithParam<ProjCase> {};

TEST_P(ProjectionTest, MatchesLiteralAndDense) {
    const ProjCase c = GetParam();
    Matrix x = random_matrix(c.n, c.k, 101 + c.n);
    if (c.zero_col)
        for (long i = 1; i <= c.n; ++i) x(i, c.zero_col) = 0.0;
    std::vector<double> qraux(static_cast<size_t>(std::max<long>(c.k, 1)));
    if (c.k > 0) engine::dqrdc(x.view(), c.n, c.k, qraux.data());
    Matrix a = random_matrix(c.n, c.n, 7 + c.n);
    for (long j = 1; j <= c.n; ++j)
        for (long i = 1; i < j; ++i) a(i, j) = a(j, i);
    const Matrix a0 = a;
    // Leading dimension larger than n, with a border that must stay untouched.
    const long ld = c.n + 3;
    Matrix big(ld, c.n, 99.0), lit(ld, c.n, 99.0);
    for (long j = 1; j <= c.n; ++j)
        for (long i = 1; i <= c.n; ++i) big(i, j) = lit(i, j) = a(i, j);
    engine::dqrsl2(x.view(), c.n, c.k, qraux.data(), Mat(big.data.data(), c.n, c.n, ld));
    oracle::dqrsl2(x.view(), c.n, c.k, qraux.data(), Mat(lit.data.data(), c.n, c.n, ld));

    const Matrix q = q_from_definition(x, c.n, c.k, qraux);
    Matrix aq(c.n, c.n), qaq(c.n, c.n);
    for (long i = 1; i <= c.n; ++i)
        for (long j = 1; j <= c.n; ++j) {
            double s = 0.0;
            for (long l = 1; l <= c.n; ++l) s += a0(i, l) * q(l, j);
            aq(i, j) = s;
        }
    for (long i = 1; i <= c.n; ++i)
        for (long j = 1; j <= c.n; ++j) {
            double s = 0.0;
            for (long l = 1; l <= c.n; ++l) s += q(l, i) * aq(l, j);
            qaq(i, j) = s;
        }
    for (long j = 1; j <= c.n; ++j) {
        for (long i = 1; i <= c.n; ++i) {
            EXPECT_NEAR(big(i, j), lit(i, j), 1e-14) << i << "," << j;
            double expect;
            if (j <= c.k) expect = aq(i, j);
            else if (i <= c.k) expect = 0.0;
            else expect = qaq(i, j);
            EXPECT_NEAR(big(i, j), expect, 1e-13) << i << "," << j;
            if (j > c.k && i <= c.k) {
                EXPECT_EQ(big(i, j), 0.0);
            }
            if (i > c.k && j > c.k) {
                EXPECT_NEAR(big(i, j), big(j, i), 1e-14);
            }
        }
        for (long i = c.n + 1; i <= ld; ++i) EXPECT_EQ(big(i, j), 99.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProjectionTest,
                         ::testing::Values(ProjCase{"no_null_space", 5, 0, 0}, ProjCase{"one_term", 6, 1, 0},
                                           ProjCase{"three_terms", 9, 3, 0}, ProjCase{"zero_column", 8, 3, 2},
                                           ProjCase{"order_one_block", 4, 3, 0}, ProjCase{"one_point", 1, 1, 0},
                                           ProjCase{"larger", 70, 6, 0}),
                         [](const auto& info) { return info.param.name; });

// A block reflector's v and f view its own storage: a copy or a move would leave them
// pointing into the source, so neither compiles.
static_assert(!std::is_copy_constructible_v<engine::BlockReflector>);
static_assert(!std::is_copy_assignable_v<engine::BlockReflector>);
static_assert(!std::is_move_constructible_v<engine::BlockReflector>);
static_assert(!std::is_move_assignable_v<engine::BlockReflector>);

TEST(Blas, PlaneRotationsAndNorm) {
    // A zero diagonal value gives c = 0, s = 1: the new row moves into the column.
    double a = 0.0, b = 2.0, c = -1, s = -1;
    drotg_(&a, &b, &c, &s);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(a, 2.0);
    a = 3.0;
    b = 4.0;
    drotg_(&a, &b, &c, &s);
    EXPECT_DOUBLE_EQ(a, 5.0);
    EXPECT_DOUBLE_EQ(c, 0.6);
    EXPECT_DOUBLE_EQ(s, 0.8);
    double x[2] = {3.0, 1.0}, y[2] = {4.0, 2.0};
    const int n = 2, inc = 1;
    drot_(&n, x, &inc, y, &inc, &c, &s);  // x <- c x + s y, y <- c y - s x
    EXPECT_DOUBLE_EQ(x[0], 5.0);
    EXPECT_NEAR(y[0], 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(x[1], 0.6 + 1.6);
    EXPECT_DOUBLE_EQ(y[1], 1.2 - 0.8);
    const double v[3] = {3e300, 4e300, 0.0}, w[2] = {3e-300, 4e-300};
    const int three = 3, two = 2;
    EXPECT_DOUBLE_EQ(dnrm2_(&three, v, &inc), 5e300);
    EXPECT_DOUBLE_EQ(dnrm2_(&two, w, &inc), 5e-300);
}

}  // namespace
