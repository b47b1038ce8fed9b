// A full-knot fit made with the fitting engine and the full-knot algebra, in the order
// the fitting program uses, written to a surface coefficients file and an error
// covariance file; its fitted values and their standard errors are what the fitting
// program lists in its data list.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/fit_road.hpp"
#include "engine/model_codes.hpp"
#include "engine/search.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "tests/support/fit_fixture.hpp"

namespace evtest {

using engine::Matrix;

// A gently curved surface plus noise in two spline variables (columns 2 and 3 of the
// points) and a covariate (column 4).
inline fixture::DataFn bowl(std::uint64_t seed) {
    auto rng = std::make_shared<support::Rng>(seed);
    return [rng](const support::Points& pts, long r, int s) {
        const double u = pts.x(r, 2), v = pts.x(r, 3), c = pts.x(r, 4);
        return 0.04 * s * (u - 5.0) * (u - 5.0) + 0.02 * (v - 4.0) * (v - 4.0) + c + 0.5 * (rng->uniform() - 0.5);
    };
}

// n points, two spline variables and a covariate (null-space size 4), two surfaces in one
// pass, weighted data: the first surface with a fixed smoothing parameter, the second with
// the one that minimises GCV. Limits of every variable: -1 to 11, no margins.
struct Fit {
    static constexpr int kSurf = 2;
    fixture::FullPass ps;
    engine::SurfaceDirectives sd;
    engine::SurfaceResults res;
    std::string cof_path, cov_path;

    // Writes fit.cof and fit.cov in the folder `dir` (a path ending in a separator).
    Fit(const std::string& dir, long n, std::uint64_t seed)
        : ps(fixture::make_full_pass(n, 2, 2, 1, true, kSurf, seed, bowl(seed + 1))) {
        fixture::two_surface_pass(n, ps.p, sd, res);

        cov_path = dir + "fit.cov";
        cof_path = dir + "fit.cof";
        recio::SeqWriter covf(recio::outside_run(), cov_path);
        engine::CovHeader h;
        h.surfaces = kSurf;
        h.nnull = ps.p;
        h.knots = static_cast<int>(n);
        h.nhs = 2;
        h.nhead = 3;
        engine::wrcovh(covf, engine::kCovFileVersion, h);

        ps.decompose();
        fixture::fit_decomposed(ps, sd, res, nullptr);
        Matrix b(ps.p, ps.p * kSurf), ww(n, n);
        engine::stderr_(&covf, kSurf, n, ps.q, ps.p, ps.w.view(), ps.d.view(), res.rho.data(), ps.t.view(), b.view(),
                        ww.view(), res.var.data(), ps.sigma.data(), engine::kScaleBySigma, ps.wk());
        if (!covf.close()) throw std::runtime_error("error covariance file not written");

        engine::SurfaceHead head;
        engine::Variables vars(10);
        fixture::two_surface_layout(ps, kSurf, "EVLIST ROUND TRIP", head, vars);
        std::ofstream cofs(cof_path);
        const engine::CMat xk(&ps.pts.x(1, 2), n, 2, ps.pts.x.rows);
        const engine::CMat xks(nullptr, ps.maxpts, 0, ps.maxpts);
        engine::wrcof(cofs, engine::kSurfaceFileVersion, head, vars, xk, xks, stats(), ps.a.view(), ps.v.view());
        if (!cofs) throw std::runtime_error("surface coefficients file not written");
    }

    engine::SurfaceStats stats() const { return res.stats(); }

    long n() const { return ps.n; }
    // Variable j (1..3) of data point r.
    double x(long r, int j) const { return ps.pts.x(r, j + 1); }
    // The fitted value of surface s at data point r and its standard error.
    double fitted(long r, int s) const { return ps.zz(r, s); }
    double fitted_se(long r, int s) const { return ps.za(r, s); }
    double var(int s) const { return res.var[static_cast<size_t>(s - 1)]; }

    // The data points as a point file: "label x1 x2 x3" with every digit of the values.
    std::string points(bool labels) const {
        std::string text;
        char buf[128];
        for (long r = 1; r <= n(); ++r) {
            if (labels) {
                std::snprintf(buf, sizeof buf, "P%05ld ", r);
                text += buf;
            }
            std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g\n", x(r, 1), x(r, 2), x(r, 3));
            text += buf;
        }
        return text;
    }
};

}  // namespace evtest
