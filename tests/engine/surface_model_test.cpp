// The surface model: null-space size and kernel constant, null-space term order, kernel
// values of every covariance type, and the defining property of the thin-plate kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"
#include "recio/error.hpp"
#include "tests/support/fatal_of.hpp"

namespace {

using engine::CMat;
using engine::Mat;
using engine::Matrix;

const double kPi = std::numbers::pi;


// ---------------------------------------------------------------------------------------
// const_

struct ConstCase {
    int d, m, nnull;
    double c;
};

TEST(Const, KernelConstantsAndNullSpaceSizes) {
    // Constants as printed for the common orders; d = 3, m = 3 is 1/(96 pi).
    const ConstCase cases[] = {
        {1, 2, 2, 0.08333333333333333},   {2, 2, 3, 0.019894367886486918}, {3, 2, 4, -0.039788735772973836},
        {1, 1, 1, -0.5},                  {2, 3, 6, -0.0012433979929054324}, {3, 3, 10, 0.003315727981081153},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("d=" + std::to_string(k.d) + " m=" + std::to_string(k.m));
        for (int ncov : {0, 3}) {
            int nnull = -1;
            double c = 123.0;
            engine::const_(k.d, ncov, k.m, nnull, 0, c);
            EXPECT_EQ(nnull, k.nnull + ncov);
            EXPECT_DOUBLE_EQ(c, k.c);
        }
    }
}

// Number of monomials of degree below m in d variables, counted one by one.
int count_monomials(int d, int m) {
    std::function<int(int, int)> count = [&](int vars, int left) {
        if (vars == 0) return 1;
        int n = 0;
        for (int e = 0; e <= left; ++e) n += count(vars - 1, left - e);
        return n;
    };
    return count(d, m - 1);
}

TEST(Const, NullSpaceSizeMatchesMonomialCountAndOtherTypesKeepTheConstant) {
    for (int d = 1; d <= 6; ++d) {
        for (int m = 1; m <= 6; ++m) {
            for (int ctype : {1, 2, 6, 10}) {
                int nnull = -1;
                double c = 2.75;
                engine::const_(d, 2, m, nnull, ctype, c);
                EXPECT_EQ(nnull, count_monomials(d, m) + 2) << d << ' ' << m;
                EXPECT_EQ(c, 2.75);  // the covariance function constant is the surface's own
            }
        }
    }
}

TEST(Const, RefusesAnOrderTooLowForTheThinPlateKernel) {
    const int cases[][2] = {{2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}};
    for (const auto& k : cases) {
        int nnull = 0;
        double c = 0.0;
        EXPECT_EQ(testsupport::fatal_of([&] { engine::const_(k[0], 0, k[1], nnull, 0, c); }), "CONST - DERIVATIVE TOO SMALL")
            << k[0] << ' ' << k[1];
        // Another covariance type has no such condition.
        EXPECT_EQ(testsupport::fatal_of([&] { engine::const_(k[0], 0, k[1], nnull, 3, c); }), "");
    }
}

// ---------------------------------------------------------------------------------------
// dcalt

// A point array of n rows (leading dimension n + 2) whose column `col` holds the values
// given for it; the spare rows hold garbage that must not be read.
struct Points {
    long n, ld;
    int ncols;
    std::vector<double> a;
    Points(long rows, int cols) : n(rows), ld(rows + 2), ncols(cols), a(static_cast<size_t>(ld * cols), -777.0) {}
    double& at(long i, int j) { return a[static_cast<size_t>((i - 1) + (j - 1) * ld)]; }
    CMat view() const { return CMat(a.data(), n, ncols, ld); }
};

// The expected null-space row of one point: the constant, then for each degree 1..m-1 the
// monomials in lexicographic order of their exponents, highest power of x1 first, then the
// covariates.
std::vector<double> expected_terms(const std::vector<double>& x, const std::vector<double>& u, int m) {
    std::vector<double> row{1.0};
    const int d = static_cast<int>(x.size());
    std::vector<int> e(static_cast<size_t>(d));
    std::function<void(int, int)> gen = [&](int j, int left) {
        if (j == d - 1) {
            e[static_cast<size_t>(j)] = left;
            double v = 1.0;
            for (int q = 0; q < d; ++q) v *= std::pow(x[static_cast<size_t>(q)], e[static_cast<size_t>(q)]);
            row.push_back(v);
            return;
        }
        for (int p = left; p >= 0; --p) {
            e[static_cast<size_t>(j)] = p;
            gen(j + 1, left - p);
        }
    };
    for (int g = 1; g <= m - 1; ++g) gen(0, g);
    for (double v : u) row.push_back(v);
    return row;
}

// Builds T for points whose model variables sit in permuted columns of the point array.
std::vector<std::vector<double>> run_dcalt(const std::vector<std::vector<double>>& xs,
                                           const std::vector<std::vector<double>>& us, int m, int nnull) {
    const long n = static_cast<long>(xs.size());
    const int d = static_cast<int>(xs[0].size());
    const int ncov = static_cast<int>(us[0].size());
    const int nvar = d + ncov;
    // Model variable j lives in column nvar + 1 - j: the map is reversed on purpose.
    std::vector<int> varmap(static_cast<size_t>(nvar));
    for (int j = 1; j <= nvar; ++j) varmap[static_cast<size_t>(j - 1)] = nvar + 1 - j;
    Points p(n, nvar);
    for (long i = 1; i <= n; ++i) {
        for (int j = 1; j <= d; ++j) p.at(i, nvar + 1 - j) = xs[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
        for (int j = 1; j <= ncov; ++j)
            p.at(i, nvar + 1 - (d + j)) = us[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
    }
    const long ldt = n + 1;
    std::vector<double> t(static_cast<size_t>(ldt * nnull), -555.0);
    engine::dcalt(p.view(), n, nvar, d, varmap.data(), Mat(t.data(), n, nnull, ldt), m, nnull);
    std::vector<std::vector<double>> rows;
    for (long i = 1; i <= n; ++i) {
        std::vector<double> r;
        for (int j = 1; j <= nnull; ++j) r.push_back(t[static_cast<size_t>((i - 1) + (j - 1) * ldt)]);
        rows.push_back(r);
    }
    for (int j = 1; j <= nnull; ++j) EXPECT_EQ(t[static_cast<size_t>(n + (j - 1) * ldt)], -555.0) << "spare row";
    return rows;
}

TEST(Dcalt, TermOrderOfTheListedCases) {
    // x1 = 2, x2 = 3, x3 = 5 and covariates 7, 11 make every term a distinct product.
    struct Case {
        std::vector<double> x, u;
        int m;
        std::vector<double> terms;
    };
    const Case cases[] = {
        // 1, x1, x2, x1^2, x1 x2, x2^2
        {{2, 3}, {}, 3, {1, 2, 3, 4, 6, 9}},
        // 1, x1, x2, x3, x1^2, x1 x2, x1 x3, x2^2, x2 x3, x3^2
        {{2, 3, 5}, {}, 3, {1, 2, 3, 5, 4, 6, 10, 9, 15, 25}},
        // ... then x1^3, x1^2 x2, x1 x2^2, x2^3
        {{2, 3}, {}, 4, {1, 2, 3, 4, 6, 9, 8, 12, 18, 27}},
        // 1, x1, x2, u1, u2
        {{2, 3}, {7, 11}, 2, {1, 2, 3, 7, 11}},
    };
    for (const auto& k : cases) {
        auto rows = run_dcalt({k.x}, {k.u}, k.m, static_cast<int>(k.terms.size()));
        EXPECT_EQ(rows[0], k.terms);
    }
}

TEST(Dcalt, TermOrderForManyOrdersDimensionsAndCovariates) {
    struct Case {
        int d, m, ncov;
    };
    const Case cases[] = {{1, 1, 0}, {1, 3, 2}, {2, 2, 0}, {2, 5, 1}, {3, 2, 1}, {3, 4, 2}, {4, 3, 0}, {5, 3, 1}};
    const double primes[] = {2, 3, 5, 7, 11, 13, 17};
    for (const auto& k : cases) {
        SCOPED_TRACE("d=" + std::to_string(k.d) + " m=" + std::to_string(k.m) + " ncov=" + std::to_string(k.ncov));
        // Three points with different values in every variable.
        std::vector<std::vector<double>> xs, us;
        for (int i = 0; i < 3; ++i) {
            std::vector<double> x, u;
            for (int j = 0; j < k.d; ++j) x.push_back(primes[j] + 0.5 * i);
            for (int j = 0; j < k.ncov; ++j) u.push_back(-primes[k.d + j] - i);
            xs.push_back(x);
            us.push_back(u);
        }
        int nnull = 0;
        double c = 1.0;
        engine::const_(k.d, k.ncov, k.m, nnull, 1, c);
        auto rows = run_dcalt(xs, us, k.m, nnull);
        for (int i = 0; i < 3; ++i) {
            auto want = expected_terms(xs[static_cast<size_t>(i)], us[static_cast<size_t>(i)], k.m);
            ASSERT_EQ(want.size(), static_cast<size_t>(nnull));
            for (int j = 0; j < nnull; ++j)
                EXPECT_DOUBLE_EQ(rows[static_cast<size_t>(i)][static_cast<size_t>(j)], want[static_cast<size_t>(j)])
                    << "point " << i + 1 << " term " << j + 1;
        }
    }
}

TEST(Dcalt, Failures) {
    std::vector<double> x(20, 1.0), t(40, -1.0);
    const int varmap[] = {1, 2};
    struct Case {
        const char* what;
        long n, ldx, ldt;
        int nnull;
        const char* message;
    };
    const Case cases[] = {
        {"more points than the point array holds", 5, 4, 10, 3, "DCALT - X ARRAY DIMENSION EXCEEDED"},
        {"more points than T holds", 5, 10, 4, 3, "DCALT - T ARRAY DIMENSION EXCEEDED"},
        {"both: the point array is named first", 5, 4, 4, 3, "DCALT - X ARRAY DIMENSION EXCEEDED"},
        {"null-space size too small for d = 2, m = 2", 3, 10, 10, 2, "DCALT - INCOMPATIBLE M"},
        {"null-space size too large", 3, 10, 10, 4, "DCALT - INCOMPATIBLE M"},
    };
    for (const auto& k : cases) {
        std::fill(t.begin(), t.end(), -1.0);
        EXPECT_EQ(testsupport::fatal_of([&] {
                      engine::dcalt(CMat(x.data(), k.n, 2, k.ldx), k.n, 2, 2, varmap, Mat(t.data(), k.n, 4, k.ldt), 2,
                                    k.nnull);
                  }),
                  k.message)
            << k.what;
        for (double v : t) EXPECT_EQ(v, -1.0) << k.what << ": nothing is written before the failure";
    }
}

// ---------------------------------------------------------------------------------------
// emvec

// Kernel values from one point to knots on the first axis at the given distances, in d
// dimensions. The point sits in row 2 of a point array with a covariate column that must
// play no part; knots sit in permuted columns of a knot array.
std::vector<double> kernel_at(int d, int m, int ctype, double c, const std::vector<double>& r) {
    const int nvar = d + 1;
    const long np = 3;
    std::vector<double> x(static_cast<size_t>(np * nvar), 0.0);
    for (int j = 1; j <= nvar; ++j) x[static_cast<size_t>(1 + (j - 1) * np)] = 0.25 * j;  // row 2
    x[static_cast<size_t>(1 + d * np)] = 1.0e6;                                           // the covariate
    std::vector<int> varmap(static_cast<size_t>(nvar));
    for (int j = 1; j <= nvar; ++j) varmap[static_cast<size_t>(j - 1)] = j;

    const long nk = static_cast<long>(r.size());
    const long ldk = nk + 3;
    std::vector<double> xx(static_cast<size_t>(ldk * d), -1.0e9);
    std::vector<int> knotmap(static_cast<size_t>(d));
    for (int j = 1; j <= d; ++j) {
        const int col = d + 1 - j;  // knot variable j in column d + 1 - j
        knotmap[static_cast<size_t>(j - 1)] = col;
        for (long k = 0; k < nk; ++k)
            xx[static_cast<size_t>(k + (col - 1) * ldk)] = 0.25 * j + (j == 1 ? r[static_cast<size_t>(k)] : 0.0);
    }
    std::vector<double> e(static_cast<size_t>(nk) + 1, -3.0);
    engine::emvec(d, m, ctype, c, varmap.data(), CMat(x.data(), np, nvar, np), 2, knotmap.data(),
                  CMat(xx.data(), nk, d, ldk), nk, e.data());
    EXPECT_EQ(e.back(), -3.0);  // nothing past the last knot
    e.pop_back();
    return e;
}

TEST(Emvec, ThinPlateValues) {
    struct Case {
        const char* what;
        int d, m;
        double r, value;
    };
    const double e = std::numbers::e;
    const Case cases[] = {
        {"d=2 m=2 at distance sqrt(e): e/(16 pi)", 2, 2, std::sqrt(e), 0.05407849871451657},
        {"d=2 m=2 at distance 1", 2, 2, 1.0, 0.0},
        {"d=2 m=2 on the knot", 2, 2, 0.0, 0.0},
        {"d=1 m=2: r^3/12", 1, 2, 2.0, 8.0 / 12.0},
        {"d=1 m=2: r^3/12 at 0.5", 1, 2, 0.5, 0.125 / 12.0},
        {"d=1 m=2 on the knot", 1, 2, 0.0, 0.0},
        {"d=3 m=2: -r/(8 pi)", 3, 2, 3.0, -3.0 / (8.0 * kPi)},
        {"d=3 m=2 on the knot", 3, 2, 0.0, 0.0},
        {"d=1 m=1: -r/2", 1, 1, 1.5, -0.75},
        // d = 2, m = 3: C s^2 ln s with C = -1/(256 pi), at r = 2: -16 ln 4 / (256 pi).
        {"d=2 m=3", 2, 3, 2.0, -16.0 * std::log(4.0) / (256.0 * kPi)},
    };
    for (const auto& k : cases) {
        int nnull = 0;
        double c = 0.0;
        engine::const_(k.d, 0, k.m, nnull, 0, c);
        const double v = kernel_at(k.d, k.m, 0, c, {k.r})[0];
        EXPECT_NEAR(v, k.value, 4e-16 * std::max(1.0, std::abs(k.value))) << k.what;
    }
}

TEST(Emvec, CovarianceKernels) {
    struct Case {
        int ctype;
        double c, r, value;
    };
    const double inv_e = 0.36787944117144233;  // exp(-1)
    const Case cases[] = {
        {1, 2.0, 3.0, -9.0},  // -0.5 C s
        {1, 2.0, 0.0, 0.0},
        {7, 2.0, 3.0, -9.0},  // 7 to 10 are type 1
        {8, 2.0, 3.0, -9.0},
        {9, 2.0, 3.0, -9.0},
        {10, 2.0, 3.0, -9.0},
        {2, 1.0, 0.5, 0.3125},  // 1 - 0.5 (3 - u) sqrt(u), u = 0.25
        {2, 1.0, 2.0, 2.0},     // no cut-off beyond u = 1: u = 4
        {2, 2.0, 0.0, 1.0},
        {3, 2.0, 2.0, inv_e},  // exp(-r/C)
        {3, 2.0, 0.0, 1.0},
        {4, 2.0, 3.0, 1.5},  // r/C
        {4, 2.0, 0.0, 0.0},
        {5, 2.0, 2.0, inv_e},  // exp(-s/C^2)
        {5, 2.0, 0.0, 1.0},
        {6, 1.0, 1.0, 0.8414709848078965},  // sin(h)/h
        {6, 1.0, 0.0, 1.0},
    };
    for (const auto& k : cases) {
        for (int d : {1, 2}) {
            const double v = kernel_at(d, 2, k.ctype, k.c, {k.r})[0];
            EXPECT_NEAR(v, k.value, 4e-16 * std::max(1.0, std::abs(k.value)))
                << "type " << k.ctype << " C " << k.c << " r " << k.r << " d " << d;
        }
    }
}

TEST(Emvec, ManyKnotsAndNoKnots) {
    // Distances 0, 1, 2, 3, 4 in one call, d = 3, m = 2: -r/(8 pi).
    const auto v = kernel_at(3, 2, 0, -1.0 / (8.0 * kPi), {0, 1, 2, 3, 4});
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[static_cast<size_t>(k)], -k / (8.0 * kPi), 1e-16) << k;

    // No knots: the vector is left as it is.
    double x[2] = {1.0, 2.0}, e[2] = {42.0, 43.0};
    const int map[] = {1, 2};
    engine::emvec(2, 2, 0, 1.0, map, CMat(x, 1, 2, 1), 1, map, CMat(x, 0, 2, 1), 0, e);
    EXPECT_EQ(e[0], 42.0);
    EXPECT_EQ(e[1], 43.0);
}

TEST(Emvec, DistanceIsTakenOverTheSplineVariablesInTheirMappedColumns) {
    // Point (1, 2) in columns 3 and 1 of a three-column array; knot (4, 6) in columns 2 and 1.
    // Distance 5; d = 2, m = 2: C s ln s = 25 ln 25 / (16 pi).
    double x[3] = {2.0, -100.0, 1.0};
    double xx[2] = {6.0, 4.0};
    const int varmap[] = {3, 1, 2};
    const int knotmap[] = {2, 1};
    double e = 0.0;
    engine::emvec(2, 2, 0, 1.0 / (16.0 * kPi), varmap, CMat(x, 1, 3, 1), 1, knotmap, CMat(xx, 1, 2, 1), 1, &e);
    EXPECT_NEAR(e, 25.0 * std::log(25.0) / (16.0 * kPi), 1e-15);
}

// ---------------------------------------------------------------------------------------
// The thin-plate kernel E of order m in d variables is the fundamental solution of the
// penalty's operator: (-Laplacian)^m E = delta. Two independent checks of emvec and const_.

// E(r) for many radii at once, with the kernel constant from const_.
std::vector<double> thin_plate(int d, int m, const std::vector<double>& r) {
    int nnull = 0;
    double c = 0.0;
    engine::const_(d, 0, m, nnull, 0, c);
    return kernel_at(d, m, 0, c, r);
}

// The weak form: for phi(x) = exp(-|x|^2/2), the integral of E (-Laplacian)^m phi over R^d
// is phi(0) = 1. (-Laplacian)^m phi = Q(rho) exp(-rho/2), rho = |x|^2, is built here from
// the radial Laplacian in rho, 4 rho f'' + 2 d f', on the polynomial Q.
TEST(ThinPlateKernel, IsTheFundamentalSolutionOfThePolyharmonicOperator) {
    for (int d = 1; d <= 5; ++d) {
        for (int m = d / 2 + 1; m <= 4; ++m) {
            SCOPED_TRACE("d=" + std::to_string(d) + " m=" + std::to_string(m));
            std::vector<double> q{1.0};  // Q(rho) coefficients, lowest power first
            for (int step = 0; step < m; ++step) {
                // f = Q e^{-rho/2}: f' = (Q' - Q/2) e, f'' = (Q'' - Q' + Q/4) e.
                const size_t n = q.size();
                std::vector<double> q1(n + 1, 0.0), q2(n + 1, 0.0), res(n + 1, 0.0);
                for (size_t k = 0; k < n; ++k) {
                    q1[k] -= 0.5 * q[k];
                    q2[k] += 0.25 * q[k];
                    if (k >= 1) {
                        q1[k - 1] += k * q[k];
                        q2[k - 1] -= k * q[k];
                    }
                    if (k >= 2) q2[k - 2] += k * (k - 1.0) * q[k];
                }
                for (size_t k = 0; k <= n; ++k) {
                    res[k] -= 2.0 * d * q1[k];                // -(2 d f')
                    if (k >= 1) res[k] -= 4.0 * q2[k - 1];    // -(4 rho f'')
                }
                q = res;
            }
            // Composite Simpson over r in [0, 20] of E(r) g(r) r^(d-1), times the sphere area.
            const int nint = 20000;
            const double h = 20.0 / nint;
            std::vector<double> r(nint + 1);
            for (int i = 0; i <= nint; ++i) r[static_cast<size_t>(i)] = i * h;
            const auto e = thin_plate(d, m, r);
            double sum = 0.0;
            for (int i = 0; i <= nint; ++i) {
                const double ri = r[static_cast<size_t>(i)], rho = ri * ri;
                double g = 0.0;
                for (size_t k = q.size(); k-- > 0;) g = g * rho + q[k];
                const double f = e[static_cast<size_t>(i)] * g * std::exp(-rho / 2) * std::pow(ri, d - 1);
                sum += f * ((i == 0 || i == nint) ? 1.0 : (i % 2 ? 4.0 : 2.0));
            }
            const double area = 2.0 * std::pow(kPi, d / 2.0) / std::tgamma(d / 2.0);
            EXPECT_NEAR(area * sum * h / 3.0, 1.0, 1e-8);
        }
    }
}

// Away from the knot (-Laplacian)^m E vanishes: a finite-difference polyharmonic operator
// (the 2d+1 point Laplacian applied `times` times) of the kernel is zero up to its
// truncation error once `times` reaches m, and clearly not zero one step before.
double fd_laplacian_power(int d, int m, const std::vector<double>& x, double h, int times) {
    int nnull = 0;
    double c = 0.0;
    engine::const_(d, 0, m, nnull, 0, c);
    std::function<double(std::vector<double>, int)> lap = [&](std::vector<double> p, int n) -> double {
        if (n == 0) {
            double s = 0.0;
            for (double v : p) s += v * v;
            return kernel_at(d, m, 0, c, {std::sqrt(s)})[0];  // the knot at the origin
        }
        double acc = -2.0 * d * lap(p, n - 1);
        for (int j = 0; j < d; ++j) {
            auto q = p;
            q[static_cast<size_t>(j)] += h;
            acc += lap(q, n - 1);
            q[static_cast<size_t>(j)] -= 2 * h;
            acc += lap(q, n - 1);
        }
        return acc / (h * h);
    };
    return lap(x, times);
}

TEST(ThinPlateKernel, FiniteDifferencePolyharmonicVanishesAwayFromTheKnot) {
    struct Case {
        int d, m;
        std::vector<double> x;
        double h, tol;
    };
    const Case cases[] = {
        {2, 2, {0.8, 0.6}, 1e-2, 1e-4}, {2, 2, {-1.3, 2.1}, 1e-2, 1e-4},
        {3, 2, {0.7, -0.4, 0.9}, 1e-2, 1e-4}, {2, 3, {1.2, -0.9}, 2e-2, 1e-4},
        {3, 3, {0.9, 0.8, -0.7}, 2e-2, 1e-4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("d=" + std::to_string(k.d) + " m=" + std::to_string(k.m));
        EXPECT_NEAR(fd_laplacian_power(k.d, k.m, k.x, k.h, k.m), 0.0, k.tol);
        EXPECT_GT(std::abs(fd_laplacian_power(k.d, k.m, k.x, k.h, k.m - 1)), 100 * k.tol);
    }
}

TEST(ThinPlateKernel, OneDimensionalKernelHasAUnitJumpInItsDerivativeOfOrder2mMinus1) {
    // In d = 1, (-1)^m E^(2m) = delta: E is a polynomial of degree 2m-1 on each side of the
    // knot, so its differences of order 2m-1 are exact, and their jump across the knot is (-1)^m.
    for (int m = 1; m <= 4; ++m) {
        const int k = 2 * m - 1;
        const double h = 0.5;
        std::vector<double> right, left;
        for (int i = 0; i <= k; ++i) {
            right.push_back(1.0 + i * h);
            left.push_back(1.0 + i * h);  // |x| is even, so x = -(1 + i h) has the same r
        }
        const auto er = thin_plate(1, m, right);
        const auto el = thin_plate(1, m, left);
        // k-th forward difference at x = 1 and at x = -1 - k h (going right).
        double dr = 0.0, dl = 0.0, binom = 1.0;
        for (int i = 0; i <= k; ++i) {
            const double sign = ((k - i) % 2) ? -1.0 : 1.0;
            dr += sign * binom * er[static_cast<size_t>(i)];
            dl += sign * binom * el[static_cast<size_t>(k - i)];  // points -1-kh ... -1
            binom = binom * (k - i) / (i + 1);
        }
        const double jump = (dr - dl) / std::pow(h, k);
        EXPECT_NEAR(jump, (m % 2) ? -1.0 : 1.0, 1e-10) << "m=" << m;
    }
}

}  // namespace
