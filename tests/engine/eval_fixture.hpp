// Fixtures of the evaluation tests: small fitted-surface sets with random coefficients
// (fixed seeds), a dense evaluation written from the model formula (d = 2, m = 2), and
// the point-by-point evaluation that the blocked routines must reproduce to rounding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"
#include "engine/transform.hpp"

namespace evaltest {

using engine::CMat;
using engine::FMat;
using engine::Mat;
using engine::Matrix;

struct FMatrix {
    long rows = 0, cols = 0;
    std::vector<float> data;
    FMatrix() = default;
    FMatrix(long r, long c, float fill = 0.0f) : rows(r), cols(c), data(static_cast<size_t>(r * c), fill) {}
    float& operator()(long i, long j) { return data[static_cast<size_t>((i - 1) + (j - 1) * rows)]; }
    float operator()(long i, long j) const { return data[static_cast<size_t>((i - 1) + (j - 1) * rows)]; }
    FMat view() { return FMat(data.data(), rows, cols, rows); }
};

// Two layouts, both with d = 2 and m = 2:
//  head:    x1 (X/A, A = 2), x2 (none), covariate u (X*A, A = 0.5); null space 1, x1, x2, u.
//  surface: head x1 (X/A, A = 2), surface spline variable x2 (none); null space 1, x1, x2.
struct Fixture {
    bool surface_vars = false;
    int nknots = 0, surfaces = 0, nnull = 0, nvar = 0;
    std::vector<int> varmap, knotmap, tcode;
    Matrix tcoef;
    Matrix a, b, xk, xk1;
    std::vector<double> msr, sqb, var;
    double kconst = 0.0;
    Matrix cov;  // one full symmetric matrix per surface number, stacked by columns
    long nb() const { return nnull + nknots; }

    Fixture(bool surf, int knots, int nsurfaces, unsigned seed) : surface_vars(surf), nknots(knots), surfaces(nsurfaces) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        std::normal_distribution<double> nrm(0.0, 1.0);
        nvar = surf ? 2 : 3;
        nnull = surf ? 3 : 4;
        varmap = {1, 2, 3};
        knotmap = {1, 2};
        tcode = surf ? std::vector<int>{1, 0} : std::vector<int>{1, 0, 2};
        tcoef = Matrix(2, 3);
        tcoef(1, 1) = 2.0;
        tcoef(1, 3) = 0.5;
        int np = 0;
        engine::const_(2, surf ? 0 : 1, 2, np, 0, kconst);
        // Knot coordinates are transformed coordinates in the unit square. The head array
        // has a spare column for the surface spline variable.
        xk = Matrix(std::max(knots, 1), 3);
        xk1 = Matrix(std::max(knots, 1), nsurfaces);
        for (int k = 1; k <= knots; ++k) {
            xk(k, 1) = u01(rng);
            xk(k, 2) = surf ? -7.0 : u01(rng);  // with surface variables column 2 is not read
            for (int s = 1; s <= nsurfaces; ++s) xk1(k, s) = u01(rng);
        }
        a = Matrix(nnull, nsurfaces);
        b = Matrix(std::max(knots, 1), nsurfaces);
        for (double& v : a.data) v = nrm(rng);
        for (double& v : b.data) v = 0.5 * nrm(rng);
        for (int s = 1; s <= nsurfaces; ++s) {
            msr.push_back(0.1 + 0.2 * u01(rng));
            sqb.push_back(0.2 + 0.3 * u01(rng));
            var.push_back(0.05 + 0.3 * u01(rng));
        }
        // Covariances L*L' (positive semidefinite), scaled so that standard errors are O(1).
        const long n = nb();
        cov = Matrix(n, n * nsurfaces);
        Matrix l(n, n);
        for (int s = 1; s <= nsurfaces; ++s) {
            for (double& v : l.data) v = nrm(rng) / std::sqrt(static_cast<double>(n));
            for (long j = 1; j <= n; ++j)
                for (long i = 1; i <= n; ++i) {
                    double sum = 0.0;
                    for (long k = 1; k <= n; ++k) sum += l(i, k) * l(j, k);
                    cov(i, (s - 1) * n + j) = sum;
                }
        }
    }

    engine::SurfaceSet set() {
        engine::SurfaceSet s;
        s.d = 2;
        s.nvar = nvar;
        s.nhs = surface_vars ? 1 : 2;
        s.nhead = surface_vars ? 1 : 3;
        s.nss = surface_vars ? 1 : 0;
        s.nsurfvar = surface_vars ? 1 : 0;
        s.nknots = nknots;
        s.surfaces = surfaces;
        s.m = 2;
        s.ctype = 0;
        s.kconst = kconst;
        s.nnull = nnull;
        s.varmap = varmap.data();
        s.knotmap = knotmap.data();
        s.tcode = tcode;
        s.tcoef = tcoef.view();
        s.a = a.view();
        s.b = b.view();
        s.xk = xk.view();
        s.xk1 = xk1.view();
        s.xk1_cols = 1;
        s.msr = msr.data();
        s.sqb = sqb.data();
        return s;
    }

    // The covariances of the selected surfaces, slot by slot (leading dimension nb()).
    std::vector<double> cov_slots(const std::vector<int>& isel) const {
        const long n = nb();
        std::vector<double> c(static_cast<size_t>(n * n * isel.size()));
        for (size_t j = 0; j < isel.size(); ++j)
            for (long col = 1; col <= n; ++col)
                for (long i = 1; i <= n; ++i) c[j * n * n + (col - 1) * n + (i - 1)] = cov(i, (isel[j] - 1) * n + col);
        return c;
    }
};

// Points as read: head variables x0 (nhead columns) and, with surface variables, one x2
// per selected position (x1, column ir).
struct Points {
    long n = 0, ld = 0;
    Matrix x0, x1, x;
    std::vector<int> mask;
    Points(const Fixture& fx, long npts, long lead, int npos, unsigned seed, int mask_every = 0)
        : n(npts), ld(lead), x0(lead, 3), x1(lead, std::max(npos, 1)), x(lead, 3), mask(static_cast<size_t>(lead), 0) {
        std::mt19937_64 rng(seed);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        for (long p = 1; p <= npts; ++p) {
            x0(p, 1) = 2.0 * u01(rng);
            x0(p, 2) = fx.surface_vars ? 0.0 : u01(rng);
            x0(p, 3) = fx.surface_vars ? 0.0 : 4.0 * u01(rng) - 2.0;
            for (int j = 1; j <= npos; ++j) x1(p, j) = u01(rng);
            if (mask_every > 0 && p % mask_every == 3) mask[static_cast<size_t>(p - 1)] = 1;
        }
    }
    engine::EvalPoints view() {
        engine::EvalPoints e;
        e.n = n;
        e.x = x.view();
        e.x0 = x0.view();
        e.x1 = x1.view();
        e.mask = mask.data();
        return e;
    }
};

// ---------------------------------------------------------------------------------------
// Dense evaluation from the model formula, without the library's model routines.

// The basis vector of point p evaluated for surface k at position ir: 1, x1/2, x2 (and
// u*0.5), then s*ln(s)/(16 pi) to every knot (0 on a knot).
inline std::vector<double> dense_basis(const Fixture& fx, const Points& pts, long p, int k, int ir) {
    const double x1 = pts.x0(p, 1) / 2.0;
    const double x2 = fx.surface_vars ? pts.x1(p, ir) : pts.x0(p, 2);
    std::vector<double> w{1.0, x1, x2};
    if (!fx.surface_vars) w.push_back(pts.x0(p, 3) * 0.5);
    for (int j = 1; j <= fx.nknots; ++j) {
        const double k2 = fx.surface_vars ? fx.xk1(j, k) : fx.xk(j, 2);
        const double s = (x1 - fx.xk(j, 1)) * (x1 - fx.xk(j, 1)) + (x2 - k2) * (x2 - k2);
        w.push_back(s > 0.0 ? s * std::log(s) / (16.0 * std::numbers::pi) : 0.0);
    }
    return w;
}

// f and the sum of the absolute values of its terms.
inline double dense_value(const Fixture& fx, const std::vector<double>& w, int k, double* scale = nullptr) {
    double f = 0.0, sc = 0.0;
    for (int i = 1; i <= fx.nnull; ++i) {
        f += fx.a(i, k) * w[i - 1];
        sc += std::abs(fx.a(i, k) * w[i - 1]);
    }
    for (int i = 1; i <= fx.nknots; ++i) {
        f += fx.b(i, k) * w[fx.nnull + i - 1];
        sc += std::abs(fx.b(i, k) * w[fx.nnull + i - 1]);
    }
    if (scale) *scale = sc;
    return f;
}

// w'Cw of surface k, and sum |w_i C_ij w_j|.
inline double dense_quad(const Fixture& fx, const std::vector<double>& w, int k, double* scale = nullptr) {
    const long n = fx.nb();
    double q = 0.0, sc = 0.0;
    for (long i = 1; i <= n; ++i)
        for (long j = 1; j <= n; ++j) {
            const double t = w[i - 1] * fx.cov(i, (k - 1) * n + j) * w[j - 1];
            q += t;
            sc += std::abs(t);
        }
    if (scale) *scale = sc;
    return q;
}

// One float ulp of v.
inline double fulp(double v) {
    const float f = static_cast<float>(std::abs(v));
    return static_cast<double>(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
}

}  // namespace evaltest
