// The blocked fold and the blocked standard errors against their literal row-by-row forms
// (one drotg/drot sweep per row) on awkward cases.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "engine/simd.hpp"
#include "knot_fixture.hpp"
#include "parallel/parallel.hpp"

namespace {

using kfix::KnotPass;

struct FoldCase {
    const char* name;
    long npts;
    int d, m, ncov, nsurf;
    bool weighted;
    std::function<std::vector<long>()> knots;
    std::function<void(KnotPass&)> adjust;  // duplicates, flags: before the set-up
    // Whether every rotation is decided by the data: with rows that are mathematically
    // dependent (equal rows, rows with exact zeros that come out as rounding noise) a
    // diagonal that is 0 in exact arithmetic is noise, whose sign then decides those of
    // later rotations in either fold. The factor is then unique only up to column signs.
    bool definite = true;
};
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

// Point j takes the coordinates of point i.
void copy_point(KnotPass& ps, long from, long to) {
    for (long c = 1; c <= ps.pts.x.cols; ++c) ps.pts.x(to, c) = ps.pts.x(from, c);
}

const FoldCase kCases[] = {
    // Panels of 64 columns and blocks of 128 rows: several of each, knots out of data order.
    {"scattered_many_blocks", 700, 2, 2, 0, 1, true, [] { return kfix::every(3, 5, 130, true); }, {}},
    // The first data points are knots numbered backwards: rows 1..40 write columns whose
    // diagonal is 0, which later rows take over (drotg with a = 0).
    {"zero_diagonal_taken_over",
     300,
     2,
     2,
     0,
     1,
     true,
     [] {
         auto k = kfix::every(41, 3, 50, false);
         for (long i = 40; i >= 1; --i) k.push_back(i);
         return k;
     },
     {}},
    // A row equal to an earlier one, and a data point at a knot's place that is not itself
    // named (its row is computed, and equals the knot's unit row to rounding).
    {"equal_rows", 260, 2, 2, 1, 2, true, [] { return kfix::every(2, 4, 60, false); },
     [](KnotPass& ps) {
         copy_point(ps, 7, 8);
         copy_point(ps, 7, 200);
         copy_point(ps, 10, 11);  // point 10 is knot 3
     },
     false},
    {"order_one", 200, 1, 1, 0, 1, true, [] { return kfix::every(1, 3, 40, true); }, {}, false},
    {"data_count_equal_knot_count", 90, 2, 2, 0, 2, true, [] { return kfix::every(1, 1, 90, true); }, {}},
    {"several_surfaces_three_dims", 400, 3, 2, 0, 3, false, [] { return kfix::every(5, 4, 80, false); }, {}},
    {"flagged_points_passed_over", 380, 2, 2, 0, 1, true, [] { return kfix::every(2, 5, 70, false); },
     [](KnotPass& ps) {
         for (long i = 1; i <= ps.npts; i += 7)
             if (ps.kndex[static_cast<size_t>(i - 1)] == 0) ps.flags[static_cast<size_t>(i - 1)] = 1;
     },
     false},  // its first n rows make a factor of condition about 1e8: entries agree to 1e-7
    {"order_three", 250, 2, 3, 0, 1, true, [] { return kfix::every(1, 3, 70, false); }, {}},
};

class Fold : public ::testing::TestWithParam<FoldCase> {
protected:
    KnotPass make() const {
        const FoldCase& c = GetParam();
        KnotPass ps = kfix::make_pass(c.npts, c.d, c.m, c.ncov, c.nsurf, c.weighted, c.knots(), 99 + c.npts);
        if (c.adjust) {
            c.adjust(ps);
            for (long k = 1; k <= ps.n; ++k)  // knots follow their points
                for (long j = 1; j <= ps.pts.x.cols; ++j)
                    ps.xx(k, j) = ps.pts.x(ps.knot_pts[static_cast<size_t>(k - 1)], j);
        }
        ps.setup();
        return ps;
    }
};

TEST_P(Fold, BlockedAgreesWithRowByRow) {
    KnotPass lit = make(), blk = make();
    lit.fold(false);
    blk.fold(true);
    const long n = lit.n;
    double lmax = 0.0;
    for (long j = 1; j <= n; ++j)
        for (long i = j; i <= n; ++i) lmax = std::max(lmax, std::fabs(lit.wa(i, j)));
    const double zmax = kfix::max_abs(lit.zz);
    if (GetParam().definite) {
        // The factor, its signs included, and the rotated data.
        for (long j = 1; j <= n; ++j)
            for (long i = j; i <= n; ++i) ASSERT_NEAR(blk.wa(i, j), lit.wa(i, j), 1e-9 * lmax) << i << "," << j;
        for (int s = 1; s <= lit.nsurf; ++s)
            for (long r = 1; r <= n; ++r) ASSERT_NEAR(blk.zz(r, s), lit.zz(r, s), 1e-9 * zmax) << r << "," << s;
    }
    // L L' whatever the signs.
    for (long j = 1; j <= n; ++j)
        for (long i = j; i <= n; ++i) {
            double sl = 0.0, sb = 0.0;
            for (long k = 1; k <= j; ++k) {
                sl += lit.wa(i, k) * lit.wa(j, k);
                sb += blk.wa(i, k) * blk.wa(j, k);
            }
            ASSERT_NEAR(sb, sl, 1e-11 * lmax * lmax) << i << "," << j;
        }
    // The knot kernel factor above is untouched.
    for (long j = lit.p + 1; j <= n; ++j)
        for (long i = 1; i <= j - lit.p; ++i) ASSERT_EQ(blk.wa(i, j), lit.wa(i, j));

    // The rest of the pass on both: residual sums, coefficients, fitted values.
    lit.reduce();
    blk.reduce();
    for (int s = 0; s < blk.nsurf; ++s) {
        EXPECT_NEAR(blk.zqz[s], lit.zqz[s], 1e-9 * lit.zqz[s] + 1e-13 * zmax * zmax);
        blk.rho[s] = lit.rho[s] = lit.rho0 * (0.01 + s);
        blk.var[s] = lit.var[s] = 0.5 + s;
    }
    KnotPass se = blk;
    blk.fit(true);
    lit.fit(false);
    se.fit(false);
    const double vmax = kfix::max_abs(lit.v), amax = kfix::max_abs(lit.a), fmax = kfix::max_abs(lit.zz);
    for (int s = 1; s <= blk.nsurf; ++s) {
        for (long k = 1; k <= n; ++k) EXPECT_NEAR(blk.v(k, s), lit.v(k, s), 1e-8 * vmax) << k;
        for (long k = 1; k <= blk.p; ++k) EXPECT_NEAR(blk.a(k, s), lit.a(k, s), 1e-8 * amax) << k;
        for (long i = 1; i <= blk.npts; ++i) EXPECT_NEAR(blk.zz(i, s), lit.zz(i, s), 1e-9 * fmax) << i;
        for (long r = 1; r <= blk.ndata; ++r) {
            // Blocked and literal standard errors on the same factors, and across the folds.
            ASSERT_NEAR(blk.za(r, s), se.za(r, s), 1e-9 * se.za(r, s) + 1e-12) << r;
            ASSERT_NEAR(blk.za(r, s), lit.za(r, s), 1e-7 * lit.za(r, s) + 1e-12) << r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fold, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FoldCase>& i) { return std::string(i.param.name); });

}  // namespace

// The fold's tasks wait for what the row-by-row order has done before them: the factor and
// the rotated data are the same bits on any number of cores and at every kernel level, and
// so is the rest of the pass (its large products split into blocks fixed by their
// dimensions).
TEST_P(Fold, SameFoldOnAnyCoreCountAndKernelLevel) {
    using engine::simd::Level;
    auto run = [&](int cores, Level level) {
        const engine::simd::ForcedLevel forced(level);
        KnotPass ps = make();
        parallel::set_cores(cores);
        ps.fold(true);
        const engine::Matrix wa = ps.wa, rotated = ps.zz;
        ps.reduce();
        for (int s = 0; s < ps.nsurf; ++s) {
            ps.rho[s] = ps.rho0 * (0.1 + s);
            ps.var[s] = 1.0 + s;
        }
        ps.fit(true);
        parallel::set_cores(0);
        return std::vector<engine::Matrix>{wa, rotated, ps.zz, ps.za};
    };
    const auto one = run(1, Level::portable);
    for (const Level level : engine::simd::levels())
        for (int cores : {1, 2, 7}) {
            if (cores == 1 && level == Level::portable) continue;
            const auto many = run(cores, level);
            const std::string how = std::string(" on ") + std::to_string(cores) + " cores, " + engine::simd::name(level);
            EXPECT_TRUE(one[0].data == many[0].data) << "factor" << how;
            EXPECT_TRUE(one[1].data == many[1].data) << "rotated data" << how;
            EXPECT_TRUE(one[2].data == many[2].data) << "fitted values" << how;
            EXPECT_TRUE(one[3].data == many[3].data) << "standard errors" << how;
        }
}

// The fold's rotations against c = a / r, s = b / r with r = sign(roe) hypot(a, b), roe the
// larger of a and b in magnitude (drotg's definition), including the inputs whose squares
// overflow or underflow: each within a few units of the last place, with drotg's signs.
// (This machine's drotg itself returns c = s = 0 for (1e200, 3e200).)
TEST(Rotg, FormsDrotgsRotation) {
    const struct {
        double a, b;
    } cases[] = {
        {3.0, 4.0},      {-3.0, 4.0},     {4.0, -3.0},       {-4.0, -3.0},     {0.0, 0.0},         {0.0, 5.0},
        {5.0, 0.0},      {0.0, -2.0},     {-7.0, 0.0},       {1.0, 1.0},       {-2.0, 2.0},        {2.0, -2.0},
        {1e200, 3e200},  {-3e200, 1e200}, {1e-200, -2e-200}, {1e-170, 1e-170}, {1.0, 1e-300},      {1e-300, -1.0},
        {1e150, 1e-150}, {0.1, 0.7},      {123.456, -0.001}, {-1e-3, 77.0},    {6.02e23, 1.6e-19}, {1e-160, 0.0},
    };
    for (const auto& k : cases) {
        double rc = 1.0, rs = 0.0;
        if (k.a != 0.0 || k.b != 0.0) {
            const double r = std::copysign(std::hypot(k.a, k.b), std::fabs(k.a) > std::fabs(k.b) ? k.a : k.b);
            rc = k.a / r;
            rs = k.b / r;
        }
        double c = 0.0, s = 0.0;
        knofit::rotg(k.a, k.b, c, s);
        EXPECT_NEAR(c, rc, 4e-16 * std::fabs(rc)) << k.a << ", " << k.b;
        EXPECT_NEAR(s, rs, 4e-16 * std::fabs(rs)) << k.a << ", " << k.b;
        EXPECT_EQ(std::signbit(c), std::signbit(rc)) << k.a << ", " << k.b;
        EXPECT_EQ(std::signbit(s), std::signbit(rs)) << k.a << ", " << k.b;
        if (std::fabs(k.a) + std::fabs(k.b) > 1e-100 && std::fabs(k.a) + std::fabs(k.b) < 1e100) {
            double ra = k.a, rb = k.b, dc = 0.0, ds = 0.0;
            drotg_(&ra, &rb, &dc, &ds);
            EXPECT_NEAR(c, dc, 4e-16 * std::fabs(dc)) << "drotg " << k.a << ", " << k.b;
            EXPECT_NEAR(s, ds, 4e-16 * std::fabs(ds)) << "drotg " << k.a << ", " << k.b;
        }
    }
}
