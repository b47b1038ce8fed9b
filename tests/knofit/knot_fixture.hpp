// A knot-subset fitting pass with the arrays and leading dimensions the fitting program
// gives them: scattered points (tests/support/solve_support.hpp), a chosen list of knots,
// relative standard deviations, data and flags; the knot set-up, the fold (blocked or
// literal) and the rest of the pass.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/decompose.hpp"
#include "engine/model_codes.hpp"
#include "engine/surface_model.hpp"
#include "knofit/fitted_values.hpp"
#include "knofit/knot_subset.hpp"
#include "literal.hpp"
#include "tests/support/solve_support.hpp"

namespace kfix {

using engine::Mat;
using engine::Matrix;

struct KnotPass {
    support::Points pts;
    int m = 2, p = 0, nsurf = 1;
    long npts = 0, n = 0, q = 0, maxpts = 0, maxk = 0, ndata = 0;
    double kconst = 0.0, rho0 = 0.0;
    std::vector<long> knot_pts;  // data position of knot k (k = 1..n)
    std::vector<int> kndex;
    std::vector<double> sigma, saux, baux, zqz, rho, var;
    std::vector<engine::Flag> flags;
    Matrix z, xx, s, sa, w, wa, sb, d, v, a, zz, t, za, wkm;
    // Without the basis, the reduction's reflectors stay in w and its factor in h.
    bool basis = true;
    engine::TridiagFactor h;

    knofit::KnotModel model() const {
        knofit::KnotModel km;
        km.nspl = pts.d;
        km.nvar = pts.nvar();
        km.order = m;
        km.ctype = 0;
        km.kconst = kconst;
        km.varmap = pts.varmap.data();
        km.knotmap = pts.varmap.data();
        km.xx = xx.view();
        km.n = n;
        km.nnull = p;
        return km;
    }
    knofit::KnotFactors factors() {
        knofit::KnotFactors f;
        f.s = s.view();
        f.saux = saux.data();
        f.sa = sa.view();
        f.wa = wa.view();
        return f;
    }
    knofit::PassPoints points() const {
        knofit::PassPoints pp;
        pp.x = pts.x.view();
        pp.npts = npts;
        pp.t = t.view();
        pp.sigma = sigma.data();
        pp.kndex = kndex.data();
        pp.flags = flags.data();
        pp.nsurf = nsurf;
        return pp;
    }
    Mat wk() { return wkm.view(); }

    // The null-space block of the coefficient covariances at rho and var into b (p by p by
    // nsurf): stderr_ with the basis, nullcov without it.
    void null_covariances(Matrix& b) {
        b = Matrix(p, static_cast<long>(p) * nsurf, 0.0);
        Mat wk3(wkm.data.data(), n, 3, n);
        if (basis) {
            Matrix ww(n, n);
            engine::stderr_(nullptr, nsurf, n, q, p, w.view(), d.view(), rho.data(), sb.view(), b.view(), ww.view(),
                            var.data(), wa.data.data(), engine::kScaleByFactor, wk3);
        } else {
            engine::nullcov(nsurf, n, q, p, sb.view(), baux.data(), w.view(), d.view(), *factor(), rho.data(),
                            var.data(), b.view(), wk3);
        }
    }

    // Knot set-up: dcalts mode 1, dcalks mode 0, nparb.
    void setup() {
        engine::dcalts(xx.view(), n, pts.nvar(), pts.d, pts.varmap.data(), s.view(), m, p, saux.data(), nullptr, 1);
        engine::dcalks(xx.view(), n, pts.d, pts.varmap.data(), m, 0, kconst, nullptr, w.view(), 0);
        knofit::nparb(n, s.view(), p, saux.data(), w.view(), wa.view(), sa.view());
    }

    // The weighted data packed over the used points, dcalt at the data points, the fold.
    void fold(bool blocked) {
        const auto pp0 = points();
        long r = 0;
        for (long i = 1; i <= npts; ++i) {
            if (!pp0.used(i)) continue;
            ++r;
            for (int j = 1; j <= nsurf; ++j) zz(r, j) = z(i, j) / sigma[static_cast<size_t>(i - 1)];
        }
        ndata = r;
        engine::dcalt(pts.x.view(), npts, pts.nvar(), pts.d, pts.varmap.data(), t.view(), m, p);
        if (blocked)
            knofit::dqrcsz(model(), factors(), points(), zz.view(), w.view());
        else
            literal::dqrcsz(model(), factors(), points(), zz.view());
    }

    // The factor of the reduction when the basis is not formed (the view into this pass's w).
    const engine::TridiagFactor* factor() {
        if (basis) return nullptr;
        h.a = w.view().block(p + 1, p + 1, q, q);
        return &h;
    }

    // dcalts mode 31, dcalks mode 3, pospar, optpar.
    void reduce() {
        engine::dcalts(xx.view(), n, pts.nvar(), pts.d, pts.varmap.data(), sb.view(), m, p, baux.data(), wa.data.data(), 31);
        engine::dcalks(xx.view(), n, pts.d, pts.varmap.data(), m, 0, kconst, wa.data.data(), w.view(), 3);
        engine::pospar(n, sb.view(), p, baux.data(), w.view(), q, d.view(), rho0, basis ? nullptr : &h);
        knofit::optpar(sb.view(), n, p, q, baux.data(), zz.view(), zqz.data(), ndata, nsurf, w.view(), v.view(),
                       factor());
    }

    // Criteria of surface j (1-based) at rho, as the search evaluates them.
    engine::PassCriteria criteria(std::vector<double>& gcv, std::vector<double>& msr, std::vector<double>& tr,
                                  std::vector<double>& cof, std::vector<double>& gml, std::vector<double>& vml) {
        for (auto* x : {&gcv, &msr, &tr, &cof, &gml, &vml}) x->assign(static_cast<size_t>(nsurf), 0.0);
        engine::PassCriteria c;
        c.nsurf = nsurf;
        c.data = ndata;
        c.knots = n;
        c.q = q;
        c.gcv = gcv.data();
        c.msr = msr.data();
        c.trace = tr.data();
        c.cof = cof.data();
        c.gml = gml.data();
        c.vml = vml.data();
        c.d = d.view();
        c.v = v.view();
        c.zqz = zqz.data();
        c.wk = Mat(wkm.data.data(), q, 4, n);
        return c;
    }

    // coeffb, diagb (blocked or literal; only with the basis), calcb at rho and var.
    void fit(bool blocked_se = true) {
        knofit::coeffb(sb.view(), n, p, w.view(), wa.view(), q, v.view(), nsurf, d.view(), rho.data(), zz.view(),
                       a.view(), Mat(wkm.data.data(), n, 4, n), factor(), baux.data());
        if (basis && blocked_se)
            knofit::diagb(model(), factors(), points(), w.view(), d.view(), rho.data(), var.data(), za.view(), wk());
        else if (basis)
            literal::diagb(model(), factors(), points(), w.view(), d.view(), rho.data(), var.data(), za.view(), wk());
        knofit::calcb(model(), pts.x.view(), npts, t.view(), a.view(), nsurf, v.view(), zz.view());
    }
};

// Smooth data plus noise.
inline double datum(const support::Points& pts, long r, int s, support::Rng& rng) {
    double f = 0.0;
    for (int j = 1; j <= pts.nvar(); ++j) f += std::sin(0.3 * (j + s) * pts.x(r, pts.varmap[j - 1]));
    return f + 0.3 * (rng.uniform() - 0.5);
}

// npts points, the given knots (data positions, in knot order), nsurf surfaces; relative
// standard deviations in [0.5, 1.5) when weighted. Arrays sized as the program does, with
// more rows than points and knots. Not yet set up.
inline KnotPass make_pass(long npts, int d, int m, int ncov, int nsurf, bool weighted, const std::vector<long>& knots,
                          std::uint64_t seed) {
    KnotPass ps;
    ps.pts = support::make_points(npts, d, ncov, seed);
    ps.m = m;
    ps.nsurf = nsurf;
    ps.npts = npts;
    ps.n = static_cast<long>(knots.size());
    ps.maxpts = npts + 5;
    ps.maxk = ps.n + 3;
    engine::const_(d, ncov, m, ps.p, 0, ps.kconst);
    ps.q = ps.n - ps.p;
    ps.knot_pts = knots;
    // The points keep their rows; the arrays get the program's leading dimensions.
    Matrix x(ps.maxpts, ps.pts.x.cols);
    for (long j = 1; j <= x.cols; ++j)
        for (long i = 1; i <= npts; ++i) x(i, j) = ps.pts.x(i, j);
    ps.pts.x = x;
    ps.kndex.assign(static_cast<size_t>(ps.maxpts), 0);
    ps.xx = Matrix(ps.maxk, x.cols);
    for (long k = 1; k <= ps.n; ++k) {
        const long i = knots[static_cast<size_t>(k - 1)];
        if (i < 1 || i > npts) throw std::logic_error("knot beyond the data points");
        ps.kndex[static_cast<size_t>(i - 1)] = static_cast<int>(k);
        for (long j = 1; j <= x.cols; ++j) ps.xx(k, j) = x(i, j);
    }
    support::Rng rng(seed + 11);
    ps.sigma.assign(static_cast<size_t>(ps.maxpts), 1.0);
    if (weighted)
        for (auto& sg : ps.sigma) sg = 0.5 + rng.uniform();
    ps.z = Matrix(ps.maxpts, nsurf);
    for (int s = 1; s <= nsurf; ++s)
        for (long r = 1; r <= npts; ++r) ps.z(r, s) = datum(ps.pts, r, s, rng);
    ps.flags.assign(static_cast<size_t>(ps.maxpts), 0);
    ps.saux.assign(static_cast<size_t>(ps.p), 0.0);
    ps.baux.assign(static_cast<size_t>(ps.p), 0.0);
    ps.s = Matrix(ps.maxk, ps.p);
    ps.sa = Matrix(ps.maxk, ps.p);
    ps.sb = Matrix(ps.maxk, ps.p);
    ps.w = Matrix(ps.n, ps.n);
    ps.wa = Matrix(ps.n, ps.n);
    ps.d = Matrix(ps.maxk, 2);
    ps.v = Matrix(ps.maxk, nsurf);
    ps.a = Matrix(ps.p, nsurf);
    ps.zz = Matrix(ps.maxpts, nsurf);
    ps.t = Matrix(ps.maxpts, ps.p);
    ps.za = Matrix(ps.maxpts, nsurf);
    ps.wkm = Matrix(ps.n, std::max(4, 3 * nsurf));
    ps.zqz.assign(static_cast<size_t>(nsurf), 0.0);
    ps.rho.assign(static_cast<size_t>(nsurf), 0.0);
    ps.var.assign(static_cast<size_t>(nsurf), 1.0);
    return ps;
}

// Every `step`-th point from `start` as a knot, count of them, in the order given by
// `reverse`.
inline std::vector<long> every(long start, long step, long count, bool reverse) {
    std::vector<long> k;
    for (long c = 0; c < count; ++c) k.push_back(start + c * step);
    if (reverse) std::reverse(k.begin(), k.end());
    return k;
}

inline double max_abs(const Matrix& x) {
    double r = 0.0;
    for (double v : x.data)
        if (!std::isnan(v)) r = std::max(r, std::fabs(v));
    return r;
}

}  // namespace kfix
