// The table that tests the kernels made at each vector level (engine/simd.hpp): every
// family of kernels at every level on every shape, against the portable kernel byte for
// byte and against the same computation in long double. A family runs its kernel on a
// shape and returns every double the kernel may write, those it must leave alone
// included; its dense form gives each of them as long double arithmetic makes it, with a
// bound on the kernel's rounding, or the bytes it must keep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/simd.hpp"
#include "tests/support/solve_support.hpp"

namespace ktab {

using engine::simd::Level;

enum class Fill { random, spread, signed_zeros };

// Arrays of n rows (leading dimension n + pad, more in some) and k columns; the kernel
// works on rows r0..r1-1, or on the columns r0..r1-1 of a symmetric matrix of order r1.
struct Shape {
    const char* name;
    long n;
    int k;
    long r0, r1, pad;
    Fill fill;
};

// Starts, ends and lengths on and off the vector widths (2, 4 and 8 doubles, 16 rows) and
// the product's groups of 4 and 8 columns; the reduction's blocks are 64 rows, its panels
// give k = 0 to 32 earlier columns.
inline const Shape kShapes[] = {
    {"one_row", 1, 1, 0, 1, 0, Fill::random},
    {"first_three_rows", 3, 2, 0, 3, 1, Fill::random},
    {"seven_rows_three_columns", 7, 3, 0, 7, 2, Fill::random},
    {"no_columns_rows_2_to_10", 13, 0, 2, 11, 1, Fill::random},
    {"rows_5_and_6_of_9", 9, 5, 5, 7, 3, Fill::random},
    {"rows_13_to_17", 18, 1, 13, 18, 0, Fill::random},
    {"rows_8_to_16_of_20", 20, 4, 8, 17, 2, Fill::random},
    {"block_64_columns_32", 64, 32, 0, 64, 0, Fill::random},
    {"block_61_columns_33_padded", 61, 33, 0, 61, 5, Fill::random},
    {"rows_67_to_73", 74, 7, 67, 74, 1, Fill::random},
    {"second_block_of_64", 128, 16, 64, 128, 0, Fill::random},
    {"rows_67_to_130_of_200", 200, 17, 67, 131, 3, Fill::random},
    {"last_two_rows", 130, 9, 128, 130, 0, Fill::random},
    {"rows_128_to_188", 189, 9, 128, 189, 5, Fill::random},
    {"rows_100_to_230", 231, 20, 100, 231, 0, Fill::random},
    {"rows_448_to_511", 512, 32, 448, 512, 3, Fill::random},
    {"spread_magnitudes", 245, 12, 200, 245, 1, Fill::spread},
    {"signed_zeros", 48, 6, 37, 48, 0, Fill::signed_zeros},
};

// The values of a shape, the same on every call with the same salt: uniform in (-1, 1);
// with magnitudes from 1e-100 to 1e100, so that the order of the sums shows; or with
// every third value a zero of either sign.
class Values {
public:
    Values(const Shape& s, std::uint64_t salt)
        : rng_(1000003 * static_cast<std::uint64_t>(s.n) + 1009 * static_cast<std::uint64_t>(s.r0) +
               static_cast<std::uint64_t>(s.k) + 7919 * salt),
          fill_(s.fill) {}
    double next() {
        const double u = 2.0 * rng_.uniform() - 1.0;
        const long k = count_++;
        switch (fill_) {
        case Fill::spread:
            return u * std::pow(10.0, static_cast<double>(k % 21 - 10) * 10.0);
        case Fill::signed_zeros:
            return k % 3 == 0 ? (k % 2 ? -0.0 : 0.0) : u;
        default:
            return u;
        }
    }
    // In (-1, 1) whatever the fill.
    double plain() { return 2.0 * rng_.uniform() - 1.0; }
    std::vector<double> take(long count) {
        std::vector<double> v(static_cast<size_t>(count));
        for (double& e : v) e = next();
        return v;
    }

private:
    support::Rng rng_;
    Fill fill_;
    long count_ = 0;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr long double kEps = 0x1.0p-52L;

// One entry of a kernel's result as the dense form gives it.
struct Want {
    bool keep;           // the entry keeps the bytes of `kept`
    double kept;
    long double value;   // else: the exact value to the precision of long double
    long double bound;   // and how far the kernel may round from it
    static Want keeps(double v) { return {true, v, 0.0L, 0.0L}; }
    static Want near(long double v, long double bound) { return {false, 0.0, v, bound}; }
};

struct Family {
    const char* name;
    std::function<std::vector<double>(Level, const Shape&)> run;
    std::function<std::vector<Want>(const Shape&)> dense;
};

inline void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }
inline void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

using Param = std::tuple<Family, Level, Shape>;

inline bool same_bytes(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The test of one family at one level on one shape; skipped where the processor does not
// run the level.
inline void check(const Param& param) {
    const auto& [family, level, shape] = param;
    const std::vector<Level> here = engine::simd::levels();
    if (std::find(here.begin(), here.end(), level) == here.end())
        GTEST_SKIP() << "this processor does not run " << engine::simd::name(level);
    const std::vector<double> base = family.run(Level::portable, shape), got = family.run(level, shape);
    ASSERT_EQ(got.size(), base.size());
    long differ = 0, first = -1;
    for (size_t i = 0; i < got.size(); ++i)
        if (!same_bytes(got[i], base[i]) && differ++ == 0) first = static_cast<long>(i);
    EXPECT_EQ(differ, 0) << "entries that differ from the portable kernel's, the first at " << first << ": "
                         << (first >= 0 ? got[static_cast<size_t>(first)] : 0.0) << " against "
                         << (first >= 0 ? base[static_cast<size_t>(first)] : 0.0);
    const std::vector<Want> want = family.dense(shape);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const Want& w = want[i];
        if (w.keep) {
            EXPECT_TRUE(same_bytes(got[i], w.kept)) << "entry " << i << " was " << w.kept << ", now " << got[i];
        } else {
            ASSERT_TRUE(std::isfinite(got[i])) << "entry " << i;
            EXPECT_LE(std::fabs(static_cast<long double>(got[i]) - w.value), w.bound)
                << "entry " << i << ": " << got[i] << " against " << static_cast<double>(w.value);
        }
    }
}

inline std::string param_name(const ::testing::TestParamInfo<Param>& info) {
    const auto& [family, level, shape] = info.param;
    return std::string(family.name) + "_" + engine::simd::name(level) + "_" + shape.name;
}

// Every family at every level on every shape.
inline auto table(std::initializer_list<Family> families) {
    return ::testing::Combine(::testing::ValuesIn(std::vector<Family>(families)),
                              ::testing::Values(Level::portable, Level::avx2, Level::avx512),
                              ::testing::ValuesIn(kShapes));
}

}  // namespace ktab
