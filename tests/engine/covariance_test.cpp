// The matrix routines of the coefficient covariances against hand calculations, and the
// header record of the error covariance file byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/matrix.hpp"
#include "recio/error.hpp"

using engine::Matrix;

namespace {

// Tq = [2 1 0; 1 3 -1; 0 -1 4], rho = 1: M = Tq (Tq + I) = [7 6 -1; 6 14 -8; -1 -8 21], whose
// Cholesky factor is P11 = sqrt 7, P21 = 6 / sqrt 7, P22 = sqrt(62/7), P31 = -1 / sqrt 7,
// P32 = (-50/7) / sqrt(62/7), P33 = sqrt(3276/217).
TEST(Quisol, OrderThreeByHand) {
    Matrix d(4, 2, 0.0), wk(5, 3, -9.0);
    d(1, 1) = 2.0;
    d(2, 1) = 3.0;
    d(3, 1) = 4.0;
    d(2, 2) = 1.0;
    d(3, 2) = -1.0;
    d(1, 2) = 99.0;  // e(1) is taken as 0
    d(4, 2) = 99.0;  // beyond the order: e(q+1) is taken as 0
    engine::quisol(3, 1.0, d.view(), wk.view());
    const double s7 = std::sqrt(7.0), s627 = std::sqrt(62.0 / 7.0);
    EXPECT_DOUBLE_EQ(wk(1, 1), s7);
    EXPECT_DOUBLE_EQ(wk(2, 2), 6.0 / s7);
    EXPECT_DOUBLE_EQ(wk(2, 1), s627);
    EXPECT_DOUBLE_EQ(wk(3, 3), -1.0 / s7);
    EXPECT_DOUBLE_EQ(wk(3, 2), (-50.0 / 7.0) / s627);
    EXPECT_DOUBLE_EQ(wk(3, 1), std::sqrt(3276.0 / 217.0));
    EXPECT_EQ(wk(1, 2), 0.0);
    EXPECT_EQ(wk(1, 3), 0.0);
    EXPECT_EQ(wk(2, 3), 0.0);
    EXPECT_EQ(wk(4, 1), -9.0);  // rows beyond q untouched
}

struct SmallOrderCase {
    const char* name;
    long q;
    double d1, d2, e2, rho;
    double p11, p21, p22;
};
void PrintTo(const SmallOrderCase& c, std::ostream* os) { *os << c.name; }

class QuisolSmall : public ::testing::TestWithParam<SmallOrderCase> {};

TEST_P(QuisolSmall, Factor) {
    const auto& c = GetParam();
    Matrix d(3, 2, 0.0), wk(3, 3, -9.0);
    d(1, 1) = c.d1;
    d(2, 1) = c.d2;
    d(2, 2) = c.e2;
    d(3, 2) = 55.0;
    engine::quisol(c.q, c.rho, d.view(), wk.view());
    EXPECT_DOUBLE_EQ(wk(1, 1), c.p11);
    EXPECT_EQ(wk(1, 2), 0.0);
    EXPECT_EQ(wk(1, 3), 0.0);
    if (c.q >= 2) {
        EXPECT_DOUBLE_EQ(wk(2, 2), c.p21);
        EXPECT_DOUBLE_EQ(wk(2, 1), c.p22);
        EXPECT_EQ(wk(2, 3), 0.0);
    } else {
        EXPECT_EQ(wk(2, 1), -9.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, QuisolSmall,
    ::testing::Values(
        // q = 1: P = sqrt(d (d + rho)); the off-diagonal beyond the order is not read.
        SmallOrderCase{"order_one", 1, 2.0, 7.0, 3.0, 0.5, std::sqrt(5.0), 0, 0},
        // q = 2, rho = 0: M = Tq^2 = [5 5; 5 10], P = [sqrt 5 0; sqrt 5 sqrt 5].
        SmallOrderCase{"order_two_rho_zero", 2, 2.0, 3.0, 1.0, 0.0, std::sqrt(5.0), std::sqrt(5.0), std::sqrt(5.0)},
        // q = 2, diagonal Tq = diag(1, 4), rho = 2: M = diag(3, 24).
        SmallOrderCase{"order_two_diagonal", 2, 1.0, 4.0, 0.0, 2.0, std::sqrt(3.0), 0.0, std::sqrt(24.0)}),
    [](const auto& info) { return info.param.name; });

struct DtrinvCase {
    const char* name;
    long n;
    std::vector<double> r;     // upper triangle, by columns
    std::vector<double> want;  // upper triangle of (R'R)^-1, by columns
};
void PrintTo(const DtrinvCase& c, std::ostream* os) { *os << c.name; }

class Dtrinv : public ::testing::TestWithParam<DtrinvCase> {};

TEST_P(Dtrinv, InverseOfNormalMatrix) {
    const auto& c = GetParam();
    Matrix a(c.n + 1, c.n, -5.0);  // leading dimension larger than the order
    size_t at = 0;
    for (long j = 1; j <= c.n; ++j)
        for (long i = 1; i <= j; ++i) a(i, j) = c.r[at++];
    engine::Mat v(a.data.data(), c.n, c.n, c.n + 1);
    engine::dtrinv(v, c.n);
    at = 0;
    for (long j = 1; j <= c.n; ++j)
        for (long i = 1; i <= c.n + 1; ++i) {
            if (i <= j) EXPECT_NEAR(a(i, j), c.want[at++], 1e-15) << i << "," << j;
            else EXPECT_EQ(a(i, j), -5.0) << i << "," << j;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Dtrinv,
    ::testing::Values(DtrinvCase{"order_one", 1, {4.0}, {1.0 / 16.0}},
                      // R = [2 1; 0 4]: R'R = [4 2; 2 17], inverse [17 -2; -2 4] / 64.
                      DtrinvCase{"order_two", 2, {2.0, 1.0, 4.0}, {17.0 / 64.0, -2.0 / 64.0, 4.0 / 64.0}},
                      // R = [1 2 3; 0 4 5; 0 0 6]: R^-1 = [1 -1/2 -1/12; 0 1/4 -5/24; 0 0 1/6].
                      DtrinvCase{"order_three",
                                 3,
                                 {1.0, 2.0, 4.0, 3.0, 5.0, 6.0},
                                 {181.0 / 144.0, -31.0 / 288.0, 61.0 / 576.0, -1.0 / 72.0, -5.0 / 144.0, 1.0 / 36.0}}),
    [](const auto& info) { return info.param.name; });

class CovHeaderFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::path(::testing::TempDir()) /
                 ("engine_covh_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                    .string();
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
};

// Length 40, the version 4.36 as a 4-byte float (0x408B851F), the nine counts, length 40;
// all little-endian.
TEST_F(CovHeaderFile, Bytes) {
    engine::CovHeader h;
    h.surfaces = 2;
    h.nnull = 5;
    h.knots = 70000;
    h.nhs = 2;
    h.nhead = 3;
    h.ctype = 0;
    h.dtrans = 1;
    h.nss = 1;
    h.nsurfvar = -1;
    {
        recio::SeqWriter f(recio::outside_run(), path_);
        ASSERT_TRUE(f.ok());
        engine::wrcovh(f, engine::kCovFileVersion, h);
        ASSERT_TRUE(f.close());
    }
    std::ifstream in(path_, std::ios::binary);
    const std::vector<unsigned char> got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<unsigned char> want{40, 0, 0, 0, 0x1f, 0x85, 0x8b, 0x40, 2, 0, 0,    0,    5,    0,   0, 0,
                                          0x70, 0x11, 0x01, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                          1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 40, 0, 0, 0};
    EXPECT_EQ(got, want);
}

TEST_F(CovHeaderFile, FailedWriteIsFatal) {
    recio::SeqWriter f(recio::outside_run(), path_);
    ASSERT_TRUE(f.close());
    try {
        engine::wrcovh(f, engine::kCovFileVersion, engine::CovHeader{});
        FAIL() << "no fatal condition";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "WRCOVH - ERROR WRITING ERROR COVARIANCE FILE");
    }
}

}  // namespace
