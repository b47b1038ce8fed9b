// Null-space factor, kernel matrix, projection and tridiagonal reduction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/decompose.hpp"
#include "engine/linpack.hpp"
#include "engine/surface_model.hpp"
#include "tests/support/oracle.hpp"
#include "tests/support/solve_support.hpp"

using engine::CMat;
using engine::Mat;
using engine::Matrix;

namespace {

double max_abs(const Matrix& a) {
    double m = 0.0;
    for (double v : a.data) m = std::max(m, std::fabs(v));
    return m;
}

std::vector<double> weights(long n, std::uint64_t seed) {
    support::Rng rng(seed);
    std::vector<double> w(static_cast<size_t>(n));
    for (auto& v : w) v = 0.5 + rng.uniform();
    return w;
}

// A lower triangular factor with positive diagonal; its upper triangle holds NaN, which
// must never be read.
Matrix lower_factor(long n, std::uint64_t seed) {
    Matrix l(n, n, std::numeric_limits<double>::quiet_NaN());
    support::Rng rng(seed);
    for (long j = 1; j <= n; ++j)
        for (long i = j; i <= n; ++i) l(i, j) = (i == j ? 1.0 : 0.0) + 0.5 * (rng.uniform() - 0.5);
    return l;
}

int nnull_of(int d, int m, int ncov) {
    int k = 0;
    double c = 0.0;
    engine::const_(d, ncov, m, k, 0, c);
    return k;
}

TEST(Dcalts, WeightingModes) {
    const auto p = support::make_points(9, 2, 1, 5);
    const int m = 2, k = nnull_of(2, m, 1);
    const auto w = weights(p.n, 3);
    const Matrix l = lower_factor(p.n, 4);
    std::vector<double> qraux(static_cast<size_t>(k)), q2 = qraux;
    // The null-space matrix written out from its terms.
    Matrix t0(p.n, k);
    for (long i = 1; i <= p.n; ++i) {
        const auto t = support::null_terms(p, i, m);
        for (int j = 1; j <= k; ++j) t0(i, j) = t[static_cast<size_t>(j - 1)];
    }
    std::vector<double> ones(static_cast<size_t>(p.n), 1.0);

    struct Case {
        int mode;
        const double* w;
    };
    for (const Case c : {Case{10, w.data()}, Case{30, l.data.data()}, Case{0, nullptr}}) {
        Matrix t(p.n + 2, k, -1.0);
        engine::dcalts(p.x.view(), p.n, p.nvar(), p.d, p.varmap.data(), Mat(t.data.data(), p.n, k, p.n + 2), m, k,
                       qraux.data(), c.w, c.mode);
        for (int j = 1; j <= k; ++j) {
            for (long i = 1; i <= p.n; ++i) {
                double expect = t0(i, j);
                if (c.mode == 10) expect = t0(i, j) / w[i - 1];
                if (c.mode == 30) {
                    expect = 0.0;
                    for (long r = i; r <= p.n; ++r) expect += l(r, i) * t0(r, j);
                }
                EXPECT_NEAR(t(i, j), expect, 1e-13) << "mode " << c.mode << " (" << i << "," << j << ")";
            }
            EXPECT_EQ(t(p.n + 1, j), -1.0);
        }
    }

    // Units digit 1 factorises what the tens digit made; weights of 1 change nothing.
    Matrix a(p.n, k), b(p.n, k), r(p.n, k);
    engine::dcalts(p.x.view(), p.n, p.nvar(), p.d, p.varmap.data(), a.view(), m, k, qraux.data(), nullptr, 1);
    engine::dcalts(p.x.view(), p.n, p.nvar(), p.d, p.varmap.data(), b.view(), m, k, q2.data(), ones.data(), 11);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(qraux, q2);
    engine::dcalts(p.x.view(), p.n, p.nvar(), p.d, p.varmap.data(), b.view(), m, k, q2.data(), l.data.data(), 31);
    engine::dcalts(p.x.view(), p.n, p.nvar(), p.d, p.varmap.data(), r.view(), m, k, qraux.data(), l.data.data(), 30);
    engine::dqrdc(r.view(), p.n, k, qraux.data());
    EXPECT_EQ(r.data, b.data);
    EXPECT_EQ(qraux, q2);
}

struct KernelCase {
    const char* name;
    int d, m, ncov, mode;
    long n = 150;           // enough points for the parallel path
    bool diagonal = false;  // mode 3 with a diagonal factor
};
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class DcalksTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(DcalksTest, MatchesClosedForm) {
    const KernelCase c = GetParam();
    const auto p = support::make_points(c.n, c.d, c.ncov, 11 + c.d);
    const auto w = weights(p.n, 12);
    Matrix l = lower_factor(p.n, 13);
    if (c.diagonal)
        for (long j = 1; j <= p.n; ++j)
            for (long i = j + 1; i <= p.n; ++i) l(i, j) = 0.0;
    double cst = 0.0;
    int k = 0;
    engine::const_(c.d, c.ncov, c.m, k, 0, cst);
    const long ld = p.n + 1;
    Matrix km(ld, p.n, 7.0);
    const double* wt = c.mode == 1 ? w.data() : c.mode == 3 ? l.data.data() : nullptr;
    engine::dcalks(p.x.view(), p.n, p.d, p.varmap.data(), c.m, 0, cst, wt, Mat(km.data.data(), p.n, p.n, ld), c.mode);

    Matrix e(p.n, p.n);
    for (long j = 1; j <= p.n; ++j)
        for (long i = 1; i <= p.n; ++i) e(i, j) = support::tps_kernel(c.d, c.m, support::dist(p, i, j));
    if (c.mode == 1)
        for (long j = 1; j <= p.n; ++j)
            for (long i = 1; i <= p.n; ++i) e(i, j) /= w[i - 1] * w[j - 1];
    if (c.mode == 3) {
        Matrix lt(p.n, p.n);
        for (long j = 1; j <= p.n; ++j)
            for (long i = 1; i <= p.n; ++i) {
                double s = 0.0;  // (L' E)(i, j)
                for (long r = i; r <= p.n; ++r) s += l(r, i) * e(r, j);
                lt(i, j) = s;
            }
        for (long j = 1; j <= p.n; ++j)
            for (long i = 1; i <= p.n; ++i) {
                double s = 0.0;  // (L' E L)(i, j)
                for (long r = j; r <= p.n; ++r) s += lt(i, r) * l(r, j);
                e(i, j) = s;
            }
    }
    const double scale = max_abs(e);
    for (long j = 1; j <= p.n; ++j) {
        for (long i = 1; i <= p.n; ++i) {
            ASSERT_NEAR(km(i, j), e(i, j), 1e-13 * scale) << i << "," << j;
            if (c.mode != 3) {
                ASSERT_EQ(km(i, j), km(j, i));  // built symmetric
            }
        }
        ASSERT_EQ(km(ld, j), 7.0);
    }
    if (c.mode == 3) {
        // The same as the literal column-by-column weighting with a transposition.
        Matrix lit(p.n, p.n);
        engine::dcalks(p.x.view(), p.n, p.d, p.varmap.data(), c.m, 0, cst, nullptr, lit.view(), 0);
        oracle::weight_lkl(l.view(), p.n, lit.view());
        for (long j = 1; j <= p.n; ++j)
            for (long i = 1; i <= p.n; ++i) ASSERT_NEAR(km(i, j), lit(i, j), 1e-14 * scale);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DcalksTest,
                         ::testing::Values(KernelCase{"d1m2", 1, 2, 0, 0}, KernelCase{"d2m2", 2, 2, 0, 0},
                                           KernelCase{"d3m2", 3, 2, 0, 0}, KernelCase{"d2m3", 2, 3, 0, 0},
                                           KernelCase{"d1m1", 1, 1, 0, 0}, KernelCase{"d2m2_covariate", 2, 2, 1, 0},
                                           KernelCase{"d2m2_weighted", 2, 2, 0, 1}, KernelCase{"d3m2_weighted", 3, 2, 1, 1},
                                           KernelCase{"d2m2_factor", 2, 2, 0, 3},
                                           KernelCase{"d2m2_diagonal_factor", 2, 2, 0, 3, 150, true},
                                           KernelCase{"d2m2_weighted_large", 2, 2, 0, 1, 600}),
                         [](const auto& info) { return info.param.name; });

TEST(Dcalks, NegativeCovarianceTypeDoesNothing) {
    const auto p = support::make_points(5, 2, 0, 1);
    Matrix km(5, 5, 3.0);
    engine::dcalks(p.x.view(), 5, 2, p.varmap.data(), 2, -1, 1.0, nullptr, km.view(), 0);
    for (double v : km.data) EXPECT_EQ(v, 3.0);
}

TEST(Dcalks, UnitWeightsChangeNothing) {
    const auto p = support::make_points(20, 2, 0, 2);
    double c = 0.0;
    int k = 0;
    engine::const_(2, 0, 2, k, 0, c);
    std::vector<double> ones(20, 1.0);
    Matrix a(20, 20), b(20, 20);
    engine::dcalks(p.x.view(), 20, 2, p.varmap.data(), 2, 0, c, nullptr, a.view(), 0);
    engine::dcalks(p.x.view(), 20, 2, p.varmap.data(), 2, 0, c, ones.data(), b.view(), 1);
    EXPECT_EQ(a.data, b.data);
}

// The LAPACK-based reduction against the literal row-wise reduction.
enum class Shape { random, zero_row, ties, tridiagonal, tiny_row, constant, diagonal };

struct TriCase {
    const char* name;
    long n;
    Shape shape;
};
void PrintTo(const TriCase& c, std::ostream* os) { *os << c.name; }

Matrix symmetric(const TriCase& c) {
    Matrix a(c.n, c.n);
    support::Rng rng(static_cast<std::uint64_t>(c.n) * 13 + static_cast<int>(c.shape));
    for (long j = 1; j <= c.n; ++j)
        for (long i = j; i <= c.n; ++i) {
            double v = 2.0 * rng.uniform() - 1.0;
            switch (c.shape) {
            case Shape::tridiagonal:
                if (i > j + 1) v = 0.0;
                break;
            case Shape::ties:
                v = (i == j) ? 2.0 : (i + j) % 3 == 0 ? 1.0 : -1.0;
                break;
            case Shape::constant:
                v = 1.0;
                break;
            case Shape::diagonal:
                if (i != j) v = 0.0;
                break;
            default:
                break;
            }
            a(i, j) = a(j, i) = v;
        }
    if (c.shape == Shape::zero_row)
        for (long l = 1; l <= c.n; ++l) {
            a(3, l) = a(l, 3) = 0.0;
            a(c.n, l) = a(l, c.n) = 0.0;
        }
    if (c.shape == Shape::tiny_row) {
        // Rows whose entries left of the subdiagonal are far below the tolerance: passed
        // over by the reduction, which keeps the subdiagonal element with its sign.
        for (long r : {c.n, c.n - 2})
            for (long l = 1; l <= r - 2; ++l) a(r, l) = a(l, r) = 1e-25 * (l % 2 ? 1.0 : -1.0);
    }
    return a;
}

// The reduced matrix and basis of the literal reduction are only as well determined as
// rounding allows: where the reduction nearly terminates (close eigenvalues, a nearly
// split matrix) a change of one unit in the last place of the input moves them far more
// than that. The engine is held to the literal result within ten times the change that
// such a perturbation makes to the literal result itself, plus a few units of rounding.
Matrix perturbed(const Matrix& a, std::uint64_t seed) {
    Matrix b = a;
    support::Rng rng(seed);
    for (long j = 1; j <= a.cols; ++j)
        for (long i = j; i <= a.rows; ++i) b(i, j) = b(j, i) = a(i, j) * (1.0 + 0x1.0p-52 * (rng.uniform() - 0.5));
    return b;
}

double max_diff(const Matrix& a, const Matrix& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.data.size(); ++i) m = std::max(m, std::fabs(a.data[i] - b.data[i]));
    return m;
}

// Eigenvalues of the tridiagonal matrix d, and of the symmetric matrix a, ascending.
std::vector<double> eig_tridiagonal(const Matrix& d, long n) {
    Matrix t(n, n);
    for (long i = 1; i <= n; ++i) {
        t(i, i) = d(i, 1);
        if (i > 1) t(i, i - 1) = t(i - 1, i) = d(i, 2);
    }
    std::vector<double> w(static_cast<size_t>(n)), work(static_cast<size_t>(64 * n));
    const int ni = static_cast<int>(n), lw = static_cast<int>(64 * n);
    int info = 0;
    dsyev_("N", "L", &ni, t.data.data(), &ni, w.data(), work.data(), &lw, &info, 1, 1);
    return w;
}

std::vector<double> eig_symmetric(Matrix a) {
    const long n = a.rows;
    std::vector<double> w(static_cast<size_t>(n)), work(static_cast<size_t>(64 * n));
    const int ni = static_cast<int>(n), lw = static_cast<int>(64 * n);
    int info = 0;
    dsyev_("N", "L", &ni, a.data.data(), &ni, w.data(), work.data(), &lw, &info, 1, 1);
    return w;
}

class TridagTest : public ::testing::TestWithParam<TriCase> {};

TEST_P(TridagTest, MatchesLiteralReduction) {
    const TriCase c = GetParam();
    const Matrix a0 = symmetric(c);
    const double scale = std::max(max_abs(a0), 1e-300);
    const long n = c.n, ld = n + 2;
    // The engine's reduction in place (a and z the same array), lower triangle only: the
    // upper triangle holds values that must not matter.
    Matrix z(ld, n, 77.0);
    for (long j = 1; j <= n; ++j)
        for (long i = 1; i <= n; ++i) z(i, j) = i >= j ? a0(i, j) : 1e3;
    Matrix d(ld, 2, -5.0);
    Mat zv(z.data.data(), n, n, ld);
    engine::tridag(zv, n, Mat(d.data.data(), n, 2, ld), zv);
    Matrix zz(n, n), dd(n, 2);
    for (long j = 1; j <= n; ++j) {
        for (long i = 1; i <= n; ++i) zz(i, j) = z(i, j);
        EXPECT_EQ(z(n + 1, j), 77.0);
    }
    for (long i = 1; i <= n; ++i) {
        dd(i, 1) = d(i, 1);
        dd(i, 2) = d(i, 2);
    }
    EXPECT_EQ(d(n + 1, 1), -5.0);
    EXPECT_EQ(d(1, 2), 0.0);

    Matrix zl = a0, dl(n, 2), zp = perturbed(a0, 99), dp(n, 2);
    oracle::tridag(zl.view(), n, dl.view(), zl.view());
    oracle::tridag(zp.view(), n, dp.view(), zp.view());
    const double eps = 0x1.0p-52;
    EXPECT_LE(max_diff(dd, dl), 10.0 * max_diff(dp, dl) + 8.0 * n * eps * scale) << "tridiagonal matrix";
    EXPECT_LE(max_diff(zz, zl), 10.0 * max_diff(zp, zl) + 8.0 * n * eps) << "basis";

    // Whatever the conditioning: z is orthogonal, z' a z is the tridiagonal matrix, and
    // that matrix has the eigenvalues of a.
    Matrix az(n, n);
    for (long j = 1; j <= n; ++j)
        for (long l = 1; l <= n; ++l)
            for (long r = 1; r <= n; ++r) az(r, j) += a0(r, l) * zz(l, j);
    for (long i = 1; i <= n; ++i)
        for (long j = 1; j <= n; ++j) {
            double s = 0.0, o = 0.0;
            for (long r = 1; r <= n; ++r) {
                o += zz(r, i) * zz(r, j);
                s += zz(r, i) * az(r, j);
            }
            double t = 0.0;
            if (i == j) t = d(i, 1);
            if (i == j + 1) t = d(i, 2);
            if (j == i + 1) t = d(j, 2);
            EXPECT_NEAR(s, t, 4.0 * n * eps * scale) << i << "," << j;
            EXPECT_NEAR(o, i == j ? 1.0 : 0.0, 4.0 * n * eps) << i << "," << j;
        }
    const auto ev = eig_tridiagonal(dd, n), ea = eig_symmetric(a0);
    for (long i = 0; i < n; ++i) EXPECT_NEAR(ev[static_cast<size_t>(i)], ea[static_cast<size_t>(i)], 4.0 * n * eps * scale);

    // a and z distinct: a is left as it was, the result is the same.
    Matrix a = a0, z2(n, n), d2(n, 2);
    engine::tridag(a.view(), n, d2.view(), z2.view());
    EXPECT_EQ(a.data, a0.data);
    EXPECT_EQ(d2.data, dd.data);
    EXPECT_EQ(z2.data, zz.data);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TridagTest,
                         ::testing::Values(TriCase{"order1", 1, Shape::random}, TriCase{"order2", 2, Shape::random},
                                           TriCase{"order3", 3, Shape::random}, TriCase{"order9", 9, Shape::random},
                                           TriCase{"order100_blocked", 100, Shape::random},
                                           TriCase{"order300_parallel_copy", 300, Shape::random},
                                           TriCase{"order601_pool_products", 601, Shape::random},
                                           TriCase{"zero_rows", 8, Shape::zero_row}, TriCase{"ties", 10, Shape::ties},
                                           TriCase{"constant", 7, Shape::constant},
                                           TriCase{"already_tridiagonal", 8, Shape::tridiagonal},
                                           TriCase{"diagonal", 6, Shape::diagonal},
                                           TriCase{"rows_below_tolerance", 9, Shape::tiny_row}),
                         [](const auto& info) { return info.param.name; });

TEST(Tridag, OrderOne) {
    Matrix a(1, 1, 4.25), d(1, 2, 9.0);
    engine::tridag(a.view(), 1, d.view(), a.view());
    EXPECT_EQ(d(1, 1), 4.25);
    EXPECT_EQ(d(1, 2), 0.0);
    EXPECT_EQ(a(1, 1), 1.0);
}

TEST(Tridag, OrderTwoMakesNoTransformation) {
    Matrix a(2, 2), d(2, 2);
    a(1, 1) = 1.0;
    a(2, 1) = -3.0;
    a(1, 2) = 99.0;  // upper triangle not read
    a(2, 2) = 2.0;
    engine::tridag(a.view(), 2, d.view(), a.view());
    EXPECT_EQ(d(1, 1), 1.0);
    EXPECT_EQ(d(2, 1), 2.0);
    EXPECT_EQ(d(2, 2), -3.0);
    EXPECT_EQ(a(1, 1), 1.0);
    EXPECT_EQ(a(2, 2), 1.0);
    EXPECT_EQ(a(1, 2), 0.0);
    EXPECT_EQ(a(2, 1), 0.0);
}

// A thin-plate pass: dcalts mode 11, dcalks mode 1, then pospar, against the literal
// projection and reduction.
struct PassCase {
    const char* name;
    long n;
    int d, m, ncov;
    bool coincident;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PosparTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PosparTest, MatchesLiteralPath) {
    const PassCase c = GetParam();
    auto p = support::make_points(c.n, c.d, c.ncov, 21 + c.n);
    if (c.coincident)
        for (int j = 1; j <= p.nvar(); ++j) p.x(4, p.varmap[j - 1]) = p.x(2, p.varmap[j - 1]);
    const auto w = weights(c.n, 22);
    double cst = 0.0;
    int k = 0;
    engine::const_(c.d, c.ncov, c.m, k, 0, cst);
    const long q = c.n - k, ld = c.n + 1;
    Matrix t(ld, k);
    std::vector<double> qraux(static_cast<size_t>(k));
    engine::dcalts(p.x.view(), c.n, p.nvar(), c.d, p.varmap.data(), Mat(t.data.data(), c.n, k, ld), c.m, k,
                   qraux.data(), w.data(), 11);
    Matrix km(c.n, c.n);
    engine::dcalks(p.x.view(), c.n, c.d, p.varmap.data(), c.m, 0, cst, w.data(), km.view(), 1);
    Matrix lit = km;
    double trace = 0.0;
    {
        Matrix proj = km;
        engine::dqrsl2(CMat(t.data.data(), c.n, k, ld), c.n, k, qraux.data(), proj.view());
        for (long i = k + 1; i <= c.n; ++i) trace += proj(i, i);
    }
    Matrix d(ld, 2);
    double mean = -1.0;
    engine::pospar(c.n, CMat(t.data.data(), c.n, k, ld), k, qraux.data(), km.view(), q, Mat(d.data.data(), q, 2, ld),
                   mean);

    // The literal projection and reduction, on the kernel matrix and on a perturbation of
    // it by one unit in the last place (see the tridiagonal reduction tests).
    auto literal = [&](Matrix& w, Matrix& dl) {
        oracle::dqrsl2(CMat(t.data.data(), c.n, k, ld), c.n, k, qraux.data(), w.view());
        Mat blk = w.view().block(k + 1, k + 1, q, q);
        oracle::tridag(blk, q, dl.view(), blk);
    };
    Matrix litp = perturbed(lit, 5), dl(q, 2), dp(q, 2);
    literal(lit, dl);
    literal(litp, dp);

    const double scale = max_abs(lit), eps = 0x1.0p-52;
    Matrix dd(q, 2);
    double sum = 0.0;
    for (long i = 1; i <= q; ++i) {
        dd(i, 1) = d(i, 1);
        dd(i, 2) = d(i, 2);
        sum += d(i, 1);
    }
    EXPECT_LE(max_diff(dd, dl), 10.0 * max_diff(dp, dl) + 8.0 * c.n * eps * scale) << "tridiagonal matrix";
    double diff_a = 0.0, diff_u = 0.0, sens_a = 0.0, sens_u = 0.0;
    for (long j = 1; j <= c.n; ++j)
        for (long i = 1; i <= c.n; ++i) {
            const bool basis = j > k && i > k;
            double& diff = basis ? diff_u : diff_a;
            double& sens = basis ? sens_u : sens_a;
            diff = std::max(diff, std::fabs(km(i, j) - lit(i, j)));
            sens = std::max(sens, std::fabs(litp(i, j) - lit(i, j)));
            if (j > k && i <= k) {
                EXPECT_EQ(km(i, j), 0.0);
            }
        }
    EXPECT_LE(diff_a, 10.0 * sens_a + 8.0 * c.n * eps * scale) << "columns of K Q1";
    EXPECT_LE(diff_u, 10.0 * sens_u + 8.0 * c.n * eps) << "basis";
    EXPECT_NEAR(sum, trace, 1e-12 * std::fabs(trace) + 1e-14 * scale);
    EXPECT_DOUBLE_EQ(mean, sum / static_cast<double>(q));
    if (q == 1) {
        EXPECT_EQ(mean, d(1, 1));
        EXPECT_EQ(km(c.n, c.n), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, PosparTest,
                         ::testing::Values(PassCase{"d2m2", 30, 2, 2, 0, false}, PassCase{"d1m2", 12, 1, 2, 0, false},
                                           PassCase{"d3m2_covariates", 25, 3, 2, 2, false},
                                           PassCase{"d2m3", 20, 2, 3, 0, false},
                                           PassCase{"order_one", 4, 2, 2, 0, false},
                                           PassCase{"coincident_points", 15, 2, 2, 0, true},
                                           PassCase{"blocked", 150, 2, 2, 1, false}),
                         [](const auto& info) { return info.param.name; });

TEST(Pospar, NoLeadingDimensionDoesNothing) {
    Matrix d(2, 2, 5.0);
    double mean = -3.0;
    engine::pospar(3, CMat(), 1, nullptr, Mat(nullptr, 0, 0, 0), 2, d.view(), mean);
    EXPECT_EQ(mean, -3.0);
    for (double v : d.data) EXPECT_EQ(v, 5.0);
}

}  // namespace

// The reduction kept as reflectors: the same tridiagonal matrix as tridag, the same basis
// once formed, and applying Z or Z' to a block of vectors equal to multiplying by the
// formed basis. Order 1 and 2 (no reflector at all) and a passed-over step (its sign
// change undone in the application) are the awkward cases.
TEST(TridagFactor, ApplicationMatchesFormedBasis) {
    const TriCase cases[] = {{"order1", 1, Shape::random},       {"order2", 2, Shape::random},
                             {"order3", 3, Shape::random},       {"zero_rows", 8, Shape::zero_row},
                             {"rows_below_tolerance", 9, Shape::tiny_row}, {"order100_blocked", 100, Shape::random}};
    const double eps = 0x1.0p-52;
    for (const TriCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long n = c.n, m = 3, ld = n + 2;
        const Matrix a0 = symmetric(c);
        Matrix z = a0, dz(n, 2);
        engine::tridag(z.view(), n, dz.view(), z.view());

        Matrix f(ld, n, 0.0), df(n, 2);
        for (long j = 1; j <= n; ++j)
            for (long i = j; i <= n; ++i) f(i, j) = a0(i, j);
        engine::TridiagFactor h;
        engine::tridag_factor(Mat(f.data.data(), n, n, ld), n, df.view(), h);
        EXPECT_EQ(df.data, dz.data) << "tridiagonal matrix";
        if (c.shape == Shape::tiny_row) {
            EXPECT_TRUE(h.any_flip) << "a step passed over";
        }

        // Vectors in a block with a larger leading dimension; rows below n must stay.
        Matrix x(ld, m);
        support::Rng rng(5);
        for (auto& v : x.data) v = rng.uniform() - 0.5;
        for (bool trans : {false, true}) {
            SCOPED_TRACE(trans ? "Z'x" : "Zx");
            Matrix y = x;
            engine::tridag_apply(h, trans, Mat(y.data.data(), n, m, ld), m);
            for (long j = 1; j <= m; ++j) {
                for (long i = 1; i <= n; ++i) {
                    double s = 0.0;
                    for (long l = 1; l <= n; ++l) s += (trans ? z(l, i) : z(i, l)) * x(l, j);
                    EXPECT_NEAR(y(i, j), s, 8.0 * n * eps) << i << "," << j;
                }
                for (long i = n + 1; i <= ld; ++i) EXPECT_EQ(y(i, j), x(i, j));
            }
        }

        // The basis formed from the reflectors is tridag's.
        engine::tridag_basis(h);
        for (long j = 1; j <= n; ++j)
            for (long i = 1; i <= n; ++i) EXPECT_EQ(f(i, j), z(i, j)) << i << "," << j;
    }
}

// The rank test of the null space: the first dependent column, or 0. Points on a line or a
// plane, a constant covariate and too few points are deficient; points just off a line and
// coordinates far from the origin (a small spread against a large mean) are not.
TEST(Nulrnk, FirstDependentColumn) {
    struct Case {
        const char* what;
        int d, ncov;
        std::vector<std::vector<double>> points;  // spline variables, then covariates
        int expected;
    };
    const Case cases[] = {
        {"2-D points on a line", 2, 0, {{0, 1}, {1, 3}, {2, 5}, {3, 7}, {5, 11}}, 3},
        {"2-D points, one 1e-3 off the line", 2, 0, {{0, 1}, {1, 3}, {2, 5}, {3, 7.001}, {5, 11}}, 0},
        {"3-D points on a plane", 3, 0, {{1, 2, 4}, {4, 1, 9}, {7, 5, 19}, {2, 8, 12}, {5, 6, 16}, {9, 9, 27}}, 4},
        {"a constant covariate", 2, 1, {{0, 0, 4}, {1, 0, 4}, {0, 1, 4}, {1, 1, 4}, {2, 3, 4}}, 4},
        {"fewer points than terms", 2, 0, {{0, 0}, {1, 2}}, 3},
        {"coordinates far from the origin", 2, 0, {{1e6, 0}, {1e6 + 1, 0}, {1e6, 1}, {1e6 + 2, 3}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long n = static_cast<long>(c.points.size());
        const int nvar = c.d + c.ncov;
        Matrix x(n, nvar);
        for (long i = 1; i <= n; ++i)
            for (int j = 1; j <= nvar; ++j) x(i, j) = c.points[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
        std::vector<int> varmap(static_cast<size_t>(nvar));
        for (int j = 0; j < nvar; ++j) varmap[static_cast<size_t>(j)] = j + 1;
        EXPECT_EQ(engine::nulrnk(x.view(), n, nvar, c.d, varmap.data(), 2, nnull_of(c.d, 2, c.ncov)), c.expected);
    }
}
