// A fitting pass built with the engine: weighted null-space factor, weighted kernel
// matrix, projection and reduction, and the projected data of each surface, ready for
// the criteria and the search.
#pragma once

#include <vector>

#include "engine/criteria.hpp"
#include "engine/decompose.hpp"
#include "engine/linpack.hpp"
#include "engine/surface_model.hpp"
#include "tests/support/solve_support.hpp"

namespace support {

struct Pass {
    Points pts;
    int m = 2, k = 0;
    long n = 0, q = 0;
    std::vector<double> sigma;
    std::vector<std::vector<double>> z;  // data of each surface
    Matrix t, w, d, v, wk;
    std::vector<double> qraux, zqz;
    double rho0 = 0.0;
    // statistics
    std::vector<double> gcv, msr, trace, cof, gml, vml;

    engine::PassCriteria criteria(double c = 0.0) {
        engine::PassCriteria a;
        a.nsurf = static_cast<int>(z.size());
        a.data = n;
        a.knots = n;
        a.q = q;
        a.gcv = gcv.data();
        a.msr = msr.data();
        a.trace = trace.data();
        a.cof = cof.data();
        a.c = c;
        a.gml = gml.data();
        a.vml = vml.data();
        a.d = d.view();
        a.v = v.view();
        a.zqz = zqz.data();
        a.wk = wk.view();
        return a;
    }
};

// n points, d spline variables, ncov covariates, order m; relative standard deviations
// between 0.5 and 1.5 when weighted, else 1; nsurf surfaces of smooth data plus noise.
inline Pass make_pass(long n, int d, int m, int ncov, bool weighted, int nsurf, std::uint64_t seed) {
    Pass ps;
    ps.pts = make_points(n, d, ncov, seed);
    ps.m = m;
    ps.n = n;
    double cst = 0.0;
    engine::const_(d, ncov, m, ps.k, 0, cst);
    ps.q = n - ps.k;
    Rng rng(seed + 1000);
    ps.sigma.assign(static_cast<size_t>(n), 1.0);
    if (weighted)
        for (auto& s : ps.sigma) s = 0.5 + rng.uniform();
    for (int s = 0; s < nsurf; ++s) {
        std::vector<double> zs(static_cast<size_t>(n));
        for (long i = 1; i <= n; ++i) {
            double f = 0.0;
            for (int j = 1; j <= ps.pts.nvar(); ++j) f += std::sin(0.3 * (j + s) * ps.pts.x(i, ps.pts.varmap[j - 1]));
            zs[static_cast<size_t>(i - 1)] = f + 1.0 * (rng.uniform() - 0.5) * ps.sigma[static_cast<size_t>(i - 1)];
        }
        ps.z.push_back(zs);
    }
    ps.t = Matrix(n, ps.k);
    ps.qraux.assign(static_cast<size_t>(ps.k), 0.0);
    engine::dcalts(ps.pts.x.view(), n, ps.pts.nvar(), d, ps.pts.varmap.data(), ps.t.view(), m, ps.k,
                   ps.qraux.data(), ps.sigma.data(), 11);
    ps.w = Matrix(n, n);
    engine::dcalks(ps.pts.x.view(), n, d, ps.pts.varmap.data(), m, 0, cst, ps.sigma.data(), ps.w.view(), 1);
    ps.d = Matrix(ps.q, 2);
    engine::pospar(n, ps.t.view(), ps.k, ps.qraux.data(), ps.w.view(), ps.q, ps.d.view(), ps.rho0);
    // Projected data: U' Q2' z~.
    ps.v = Matrix(ps.q, nsurf);
    for (int s = 0; s < nsurf; ++s) {
        std::vector<double> y(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i) y[static_cast<size_t>(i)] = ps.z[s][static_cast<size_t>(i)] / ps.sigma[static_cast<size_t>(i)];
        engine::dqrslb(ps.t.view(), n, ps.k, ps.qraux.data(), y.data());
        for (long l = 1; l <= ps.q; ++l) {
            double acc = 0.0;
            for (long r = 1; r <= ps.q; ++r) acc += ps.w(ps.k + r, ps.k + l) * y[static_cast<size_t>(ps.k + r - 1)];
            ps.v(l, s + 1) = acc;
        }
    }
    ps.wk = Matrix(ps.q, 4);
    ps.zqz.assign(static_cast<size_t>(nsurf), 0.0);
    for (auto* a : {&ps.gcv, &ps.msr, &ps.trace, &ps.cof, &ps.gml, &ps.vml}) a->assign(static_cast<size_t>(nsurf), -1.0);
    return ps;
}

}  // namespace support
