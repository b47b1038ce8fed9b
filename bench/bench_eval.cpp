// Evaluation of a fitted surface at points, the inner loop of both evaluation programs:
// 100,000 points in batches of 1,000 (as the point evaluator reads them), one surface
// with 2,000 knots, d = 2, m = 2, uniform knots and points in the unit square (fixed seed).
//
//   BM_values            calrow: values only
//   BM_values_and_errors calerw: values and model standard errors (b'Cb per point)
//   BM_emvec_only        the same number of kernel vectors (emvec alone, one core)
//   BM_errors_pointwise  standard errors point by point (one dsymv per point), 1,000
//                        points: the cost the blocked product replaces
//
// items_per_second is points per second (wall time).
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"
#include "evaluate/errors.hpp"

namespace {

// The batch loop in run steps p0 by kBatch and reads rows p0 + 1 to p0 + kBatch of pts, so kPoints
// must be a multiple of kBatch: 100,000 / 1,000 gives 100 batches per iteration.
constexpr long kKnots = 2000;
constexpr long kPoints = 100000;
constexpr long kBatch = 1000;

// The surface and its inputs are shared by all four benchmarks. a, b and cov start empty and are
// sized in the constructor once const_ has given nnull; nb = nnull + kKnots is the order of the
// coefficient covariance.
struct Setup {
    int nnull = 0;
    double c = 0.0;
    long nb = 0;
    std::vector<int> map{1, 2}, tcode{0, 0};
    engine::Matrix tcoef{2, 2}, xk{kKnots, 2}, a, b, pts{kPoints, 2}, cov;
    std::vector<double> msr{0.1}, sqb{0.3}, var{0.2};
    Setup() {
        // const_ sets nnull and c, so everything sized by nnull must come after this call.
        engine::const_(2, 0, 2, nnull, 0, c);
        nb = nnull + kKnots;
        // The fixed seed is drawn in order: knots, points, a, b, then the covariance. Reordering
        // the draws changes every value but not the work.
        std::mt19937_64 rng(20240611);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (double& v : xk.data) v = u(rng);
        for (double& v : pts.data) v = u(rng);
        a = engine::Matrix(nnull, 1);
        b = engine::Matrix(kKnots, 1);
        for (double& v : a.data) v = u(rng) - 0.5;
        for (double& v : b.data) v = u(rng) - 0.5;
        // A symmetric covariance; its values do not change the work.
        cov = engine::Matrix(nb, nb);
        // Both triangles are filled, with a unit diagonal and off-diagonal values in [-5e-4,
        // 5e-4).
        for (long j = 1; j <= nb; ++j)
            for (long i = 1; i <= j; ++i) cov(i, j) = cov(j, i) = (i == j ? 1.0 : 1e-3 * (u(rng) - 0.5));
    }
    // The SurfaceSet only points into this Setup (map.data(), msr.data(), sqb.data() and the
    // matrix views). It is valid because setup() keeps the Setup alive for the whole program.
    engine::SurfaceSet set() {
        engine::SurfaceSet s;
        s.d = 2;
        s.nvar = 2;
        s.nhs = 2;
        s.nhead = 2;
        s.nknots = kKnots;
        s.surfaces = 1;
        s.m = 2;
        s.kconst = c;
        s.nnull = nnull;
        s.varmap = map.data();
        s.knotmap = map.data();
        s.tcode = tcode;
        s.tcoef = tcoef.view();
        s.a = a.view();
        s.b = b.view();
        s.xk = xk.view();
        s.msr = msr.data();
        s.sqb = sqb.data();
        return s;
    }
};

// The function-local static builds the Setup, including its nb by nb covariance, on the first call
// only. Every benchmark calls it before its timed loop, so that cost is never timed.
Setup& setup() {
    static Setup s;
    return s;
}

// Evaluates all kPoints in batches on each iteration, through calerw when errors is set and calrow
// otherwise. Buffers, statistics and the EvalWork are made once, outside the timed loop, and the
// running statistics keep accumulating across iterations.
void run(benchmark::State& state, bool errors) {
    Setup& su = setup();
    engine::SurfaceSet s = su.set();
    const std::vector<int> isel{1};
    engine::Matrix x(kBatch, 2), x0(kBatch, 2), t(kBatch, su.nnull), wt(su.nb, 1);
    std::vector<float> z(kBatch), e(kBatch);
    std::vector<int> mask(kBatch, 0);
    double zmin = 1e20, zmax = -1e20, zsum = 0, znum = 0, emin = 1e20, emax = -1e20, esum = 0, vsum = 0;
    const engine::RowStats st{&zmin, &zmax, &zsum, &znum};
    const float errmax = 0.0f;
    evaluate::ErrorSpec es;
    es.etype = 1;
    es.errmax = &errmax;
    es.cov = su.cov.data.data();
    es.ldcov = su.nb;
    es.var = su.var.data();
    const evaluate::ErrorStats est{&emin, &emax, &esum};
    const evaluate::ErrorSums sums{&vsum, wt.view(), engine::Mat()};
    engine::EvalWork work;
    for (auto _ : state) {
        for (long p0 = 0; p0 < kPoints; p0 += kBatch) {
            // Copies the batch into x0: row i of x0 is row p0 + i of pts. For example, p0 = 1000
            // takes rows 1001 to 2000.
            for (long j = 1; j <= 2; ++j)
                for (long i = 1; i <= kBatch; ++i) x0(i, j) = su.pts(p0 + i, j);
            engine::EvalPoints ep{kBatch, x.view(), x0.view(), engine::CMat(), mask.data()};
            const engine::FMat zv(z.data(), kBatch, 1, kBatch), ev(e.data(), kBatch, 1, kBatch);
            if (errors)
                evaluate::calerw(s, isel, 0, ep, 1, t.view(), zv, 1, ev, 1, -999.0f, -999.0f, st, est, es, sums, work);
            else
                engine::calrow(s, isel, 0, ep, 1, t.view(), zv, 1, -999.0f, st, wt.view(), work);
        }
        // zsum is accumulated through st by calrow or calerw, which keeps the evaluation from
        // being optimised away.
        benchmark::DoNotOptimize(zsum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_values(benchmark::State& state) { run(state, false); }
void BM_values_and_errors(benchmark::State& state) { run(state, true); }

// Computes one kernel vector per point against all kKnots knots, overwriting kv each time. This is
// the same count as run performs, with no batching and no coefficients.
void BM_emvec_only(benchmark::State& state) {
    Setup& su = setup();
    std::vector<double> kv(kKnots);
    for (auto _ : state) {
        for (long p = 1; p <= kPoints; ++p)
            engine::emvec(2, 2, 0, su.c, su.map.data(), su.pts.view(), p, su.map.data(), su.xk.view(), kKnots,
                          kv.data());
        benchmark::DoNotOptimize(kv.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// For each of the first 1,000 points, builds the full basis vector w, then forms C w with dsymv
// and w'Cw with ddot. The first three entries hold 1, x1 and x2, and emvec writes the kernel
// values from entry nnull on.
void BM_errors_pointwise(benchmark::State& state) {
    Setup& su = setup();
    std::vector<double> w(static_cast<size_t>(su.nb)), cw(static_cast<size_t>(su.nb));
    constexpr long n = 1000;
    for (auto _ : state) {
        double total = 0.0;
        for (long p = 1; p <= n; ++p) {
            w[0] = 1.0;
            w[1] = su.pts(p, 1);
            w[2] = su.pts(p, 2);
            engine::emvec(2, 2, 0, su.c, su.map.data(), su.pts.view(), p, su.map.data(), su.xk.view(), kKnots,
                          w.data() + su.nnull);
            // CblasUpper reads only the upper triangle of cov, column-major with leading dimension
            // nb.
            cblas_dsymv(CblasColMajor, CblasUpper, static_cast<int>(su.nb), 1.0, su.cov.data.data(),
                        static_cast<int>(su.nb), w.data(), 1, 0.0, cw.data(), 1);
            total += cblas_ddot(static_cast<int>(su.nb), w.data(), 1, cw.data(), 1);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_values)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_values_and_errors)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_emvec_only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_errors_pointwise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
