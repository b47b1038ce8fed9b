// The kernels of the fold's plane rotations: one rotation over a stretch of a factor column
// and a folded row, and a folded row's rotations applied to the factor rows below a panel.
// Each at every level gives the portable kernel's bytes and agrees with the same rotations
// applied here in long double, to rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "knofit/rotations.hpp"
#include "tests/support/kernel_table.hpp"

namespace {

using ktab::kEps;
using ktab::Level;
using ktab::Shape;
using ktab::Want;

// A rotation by an angle drawn from the shape's values: c and s as doubles, c^2 + s^2 = 1
// to rounding, as drotg forms them.
void angle(ktab::Values& val, double& c, double& s) {
    const double t = 3.14159 * val.plain();
    c = std::cos(t);
    s = std::sin(t);
}

// x and y of n entries; the kernel rotates entries r0..r1-1.
struct RotateInput {
    double c = 0.0, s = 0.0;
    std::vector<double> x, y;
    explicit RotateInput(const Shape& sh) {
        ktab::Values val(sh, 5);
        angle(val, c, s);
        x = val.take(sh.n);
        y = val.take(sh.n);
    }
};

// x then y.
std::vector<double> rotate_run(Level l, const Shape& sh) {
    RotateInput in(sh);
    knofit::rotation_kernels(l).rotate(in.x.data() + sh.r0, in.y.data() + sh.r0, sh.r1 - sh.r0, in.c, in.s);
    in.x.insert(in.x.end(), in.y.begin(), in.y.end());
    return in.x;
}

std::vector<Want> rotate_dense(const Shape& sh) {
    const RotateInput in(sh);
    const size_t n = static_cast<size_t>(sh.n);
    std::vector<Want> w;
    for (double e : in.x) w.push_back(Want::keeps(e));
    for (double e : in.y) w.push_back(Want::keeps(e));
    for (long i = sh.r0; i < sh.r1; ++i) {
        const long double x = in.x[static_cast<size_t>(i)], y = in.y[static_cast<size_t>(i)];
        const long double bound = 4.0L * kEps * (std::fabs(x) + std::fabs(y));
        w[static_cast<size_t>(i)] = Want::near(in.c * x + in.s * y, bound);
        w[n + static_cast<size_t>(i)] = Want::near(in.c * y - in.s * x, bound);
    }
    return w;
}

// k rotations (cosine and sine in turn), k factor columns of n rows (leading dimension
// n + pad) and the folded row y of n entries; the kernel applies them to rows r0..r1-1.
struct ApplyInput {
    long ld;
    std::vector<double> cs, x, y;
    explicit ApplyInput(const Shape& sh) : ld(sh.n + sh.pad) {
        ktab::Values val(sh, 6);
        cs.resize(2 * static_cast<size_t>(sh.k));
        for (int k = 0; k < sh.k; ++k) angle(val, cs[2 * static_cast<size_t>(k)], cs[2 * static_cast<size_t>(k) + 1]);
        x = val.take(ld * sh.k);
        y = val.take(sh.n);
    }
};

// The columns then y.
std::vector<double> apply_run(Level l, const Shape& sh) {
    ApplyInput in(sh);
    knofit::rotation_kernels(l).apply(in.cs.data(), sh.k, in.x.data(), in.ld, in.y.data(), sh.r0, sh.r1);
    in.x.insert(in.x.end(), in.y.begin(), in.y.end());
    return in.x;
}

// Each row's entries (its y and its entry in each column) keep their norm under the
// rotations, so each rotation's rounding is bounded by the row's norm.
std::vector<Want> apply_dense(const Shape& sh) {
    const ApplyInput in(sh);
    std::vector<Want> w;
    for (double e : in.x) w.push_back(Want::keeps(e));
    for (double e : in.y) w.push_back(Want::keeps(e));
    const size_t ny = in.x.size();
    for (long i = sh.r0; i < sh.r1; ++i) {
        long double y = in.y[static_cast<size_t>(i)], norm2 = y * y;
        std::vector<long double> x(static_cast<size_t>(sh.k));
        for (int k = 0; k < sh.k; ++k) {
            x[static_cast<size_t>(k)] = in.x[static_cast<size_t>(i + k * in.ld)];
            norm2 += x[static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
        }
        for (int k = 0; k < sh.k; ++k) {
            const long double c = in.cs[2 * static_cast<size_t>(k)], s = in.cs[2 * static_cast<size_t>(k) + 1];
            long double& xk = x[static_cast<size_t>(k)];
            const long double t = c * xk + s * y;
            y = c * y - s * xk;
            xk = t;
        }
        const long double bound = 4.0L * static_cast<long double>(sh.k + 1) * kEps * std::sqrt(norm2);
        for (int k = 0; k < sh.k; ++k)
            w[static_cast<size_t>(i + k * in.ld)] = Want::near(x[static_cast<size_t>(k)], bound);
        w[ny + static_cast<size_t>(i)] = Want::near(y, bound);
    }
    return w;
}

class RotationKernels : public ::testing::TestWithParam<ktab::Param> {};

TEST_P(RotationKernels, PortableBytesAndLongDouble) { ktab::check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, RotationKernels,
                         ktab::table({{"rotate", rotate_run, rotate_dense}, {"apply", apply_run, apply_dense}}),
                         ktab::param_name);

}  // namespace
