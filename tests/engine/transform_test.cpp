#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "data_fixtures.hpp"
#include "engine/data_points.hpp"
#include "engine/transform.hpp"

using datatest::fatal_of;
using engine::Matrix;

namespace {

// One column of one code: x before and after.
TEST(Maktrn, EachCodeOnOneColumn) {
    struct Case {
        int code;
        double a, b, x, expected;
    } cases[] = {
        {0, 5, 6, 10, 10},
        {8, 5, 6, 10, 10},             // a factor with no angle before it
        {1, 4, 0, 10, 2.5},            // X/A
        {2, 3, 0, -2, -6},             // X*A
        {3, 2, 1, 0, 0},               // A*LOG(X + B)
        {3, 2, 0, std::numbers::e, 2},
        {4, 2, 2, 6, 9},               // (X/B)**A
        {4, 0.5, 4, 1, 0.5},
        {5, 2, 4, 4, 5.43656365691809018},  // A*EXP(X/B): 2e (gfortran)
        {6, 3, 2, 2, 2.28478246786729455},  // A*TANH(X/B): 3 tanh 1 (gfortran)
        {6, 3, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " x " << c.x);
        Matrix x(3, 1, c.x), coef(2, 1);
        coef(1, 1) = c.a;
        coef(2, 1) = c.b;
        const std::vector<int> codes = {c.code};
        EXPECT_EQ(engine::maktrn(x.view(), 2, 1, codes, coef.view()), 0);
        EXPECT_NEAR(x(1, 1), c.expected, 4e-16 * std::fabs(c.expected));
        EXPECT_EQ(x(2, 1), x(1, 1));
        EXPECT_EQ(x(3, 1), c.x);  // beyond the point count
    }
}

TEST(Maktrn, DivisionsAreByTheReciprocalOfTheColumn) {
    // x times (1/A), not x/A: the two differ in the last bit for these values.
    const double a = 3.0, xs[] = {0.3, 1.1, 7.0, 49.0};
    Matrix x(4, 1), coef(2, 1);
    coef(1, 1) = a;
    for (long i = 1; i <= 4; ++i) x(i, 1) = xs[i - 1];
    engine::maktrn(x.view(), 4, 1, std::vector<int>{1}, coef.view());
    int differ = 0;
    for (long i = 1; i <= 4; ++i) {
        EXPECT_EQ(x(i, 1), xs[i - 1] * (1.0 / a));
        differ += x(i, 1) != xs[i - 1] / a;
    }
    EXPECT_GT(differ, 0);  // the case tells the two apart
}

Matrix angle_factor(double degrees, double factor) {
    Matrix coef(2, 2);
    const double r = degrees * std::numbers::pi / 180.0;
    coef(1, 1) = std::cos(r);
    coef(2, 1) = std::sin(r);
    coef(1, 2) = factor;
    return coef;
}

TEST(Maktrn, AnisotropyPair) {
    struct Case {
        double degrees, factor, u, v, u_out, v_out, tol;
    } cases[] = {
        {0, 1, 3.5, -2, 3.5, -2, 0},
        {30, 2, 1, 0, 0.4330127, -0.5, 5e-8},   // the printed pair
        {0, 4, 3, -2, 0.75, -2, 0},
        {90, 2, 1, 2, 1, -1, 1e-15},            // (v/f, -u): both from the values before
        {90, 1, 5, 0, 0, -5, 1e-15},
        {180, 0.5, 1, 1, -2, -1, 1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, factor " << c.factor);
        Matrix x(1, 3), coef(2, 3);
        x(1, 1) = c.u;
        x(1, 2) = c.v;
        x(1, 3) = 10;
        Matrix pair = angle_factor(c.degrees, c.factor);
        for (long i = 1; i <= 2; ++i)
            for (long j = 1; j <= 2; ++j) coef(i, j) = pair(i, j);
        coef(1, 3) = 4;
        EXPECT_EQ(engine::maktrn(x.view(), 1, 3, std::vector<int>{7, 8, 1}, coef.view()), 0);
        EXPECT_NEAR(x(1, 1), c.u_out, c.tol);
        EXPECT_NEAR(x(1, 2), c.v_out, c.tol);
        EXPECT_EQ(x(1, 3), 2.5);  // the column after the pair is transformed by its own code
    }
}

TEST(Maktrn, Failures) {
    const std::string kIllegal = "MAKTRN - ILLEGAL TRANSFORMATION NUMBER";
    const std::string kPair = "MAKTRN - INCONSISTENT GEOMETRIC ANISOTROPY INDICES";
    struct Case {
        std::vector<int> codes;
        std::string fatal;
        double first_after;  // column 1 after the failure
    } cases[] = {
        {{2, 9}, kIllegal, 4},  // columns before the bad one are transformed
        {{2, -1}, kIllegal, 4},
        {{2, 7}, kPair, 4},     // an angle in the last column
        {{7, 1}, kPair, 2},     // an angle not followed by a factor
        {{7, 7}, kPair, 2},
    };
    for (const Case& c : cases) {
        Matrix x(1, 2, 2.0), coef(2, 2, 2.0);
        EXPECT_EQ(fatal_of([&] { engine::maktrn(x.view(), 1, 2, c.codes, coef.view()); }), c.fatal);
        EXPECT_EQ(x(1, 1), c.first_after);
    }
}

TEST(Maktrn, NothingToDoAndValuesOutsideTheDomain) {
    Matrix x(2, 2, -3.0), coef(2, 2, 2.0);
    const std::vector<int> codes = {1, 1};
    EXPECT_EQ(engine::maktrn(x.view(), 0, 2, codes, coef.view()), 0);
    EXPECT_EQ(engine::maktrn(x.view(), 2, 0, codes, coef.view()), 0);
    EXPECT_EQ(engine::maktrn(x.view(), -1, 2, codes, coef.view()), 0);
    EXPECT_EQ(x(1, 1), -3.0);

    // The floating-point result, and a count of the values that are not finite.
    coef(1, 1) = 1;
    coef(2, 1) = 3;   // log(-3 + 3) = -inf
    coef(1, 2) = 0.5;
    coef(2, 2) = 1;   // (-3)**0.5 = NaN
    x(2, 1) = 1;      // log 4
    EXPECT_EQ(engine::maktrn(x.view(), 2, 2, std::vector<int>{3, 4}, coef.view()), 3);
    EXPECT_EQ(x(1, 1), -HUGE_VAL);
    EXPECT_DOUBLE_EQ(x(2, 1), std::log(4.0));
    EXPECT_TRUE(std::isnan(x(1, 2)));
}

TEST(Maktrn, HeadAndSurfaceVariablesOfADescription) {
    // Two head variables (X/A with A = 2; none), two surface variables forming an
    // anisotropy pair at 90 degrees with factor 2, two surfaces.
    engine::Variables vars(10);
    vars.nhs = 2;
    vars.nss = 2;
    vars.nhead = 2;
    vars.nsurfvar = 2;
    vars.nspl = 4;
    vars.nvar = 4;
    vars.tcode = {1, 0, 7, 8, 0, 0, 0, 0, 0, 0};
    vars.tcoef(1, 1) = 2;
    vars.tcoef(1, 3) = 0.0;  // cos 90
    vars.tcoef(2, 3) = 1.0;  // sin 90
    vars.tcoef(1, 4) = 2.0;
    engine::DataPoints p(3, 0, 2, 2, 2, 1, 4);
    p.n = 2;
    for (long i = 1; i <= 2; ++i) {
        p.x(i, 1) = 8;
        p.x(i, 2) = 8;
        p.xsv(i, 1, 1) = 1;
        p.xsv(i, 2, 1) = 2;
        p.xsv(i, 1, 2) = 3;
        p.xsv(i, 2, 2) = 4;
    }
    EXPECT_EQ(engine::maktrn_head(p.x.view(), p.n, vars), 0);
    for (int s = 1; s <= 2; ++s) EXPECT_EQ(engine::maktrn_surface(p.xs_of(s), p.n, vars), 0);
    for (long i = 1; i <= 2; ++i) {
        EXPECT_EQ(p.x(i, 1), 4);
        EXPECT_EQ(p.x(i, 2), 8);
        EXPECT_EQ(p.xsv(i, 1, 1), 1);   // (v / f, -u) = (2/2, -1)
        EXPECT_EQ(p.xsv(i, 2, 1), -1);
        EXPECT_EQ(p.xsv(i, 1, 2), 2);   // (4/2, -3)
        EXPECT_EQ(p.xsv(i, 2, 2), -3);
    }
    EXPECT_EQ(p.x(3, 1), 0);  // beyond the point count
}

}  // namespace
