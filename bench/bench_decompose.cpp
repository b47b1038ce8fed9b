// Decomposition of a full-knot fitting pass: the weighted null-space factor, the weighted
// kernel matrix, its projection and its tridiagonal reduction with the orthogonal matrix,
// for n scattered points in two dimensions. Beside it: LAPACK's tridiagonal reduction and
// orthogonal-matrix formation alone on a matrix of the same order (the bound to approach),
// the reduction alone (the bound of a run that needs no orthogonal matrix), and the literal
// column-by-column projection and row-wise reduction (for the record).
//
// Arguments: n. The literal algorithm is run up to n = 2000 by default; set
// BENCH_LITERAL_MAX=4000 in the environment to run it further, and BENCH_DECOMPOSE_EXTRA
// to a list of orders above 4000 to add them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/all_cores_blas.hpp"
#include "engine/blas.hpp"
#include "engine/decompose.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"
#include "tests/support/oracle.hpp"
#include "tests/support/solve_support.hpp"

namespace {

using engine::Matrix;

struct Problem {
    support::Points pts;
    std::vector<double> sigma;
    int k = 0;
    double c = 0.0;
    long n = 0;
};

Problem make_problem(long n) {
    Problem p;
    p.n = n;
    p.pts = support::make_points(n, 2, 0, 20240611);
    engine::const_(2, 0, 2, p.k, 0, p.c);
    support::Rng rng(7);
    p.sigma.resize(static_cast<size_t>(n));
    for (auto& s : p.sigma) s = 0.5 + rng.uniform();
    return p;
}

void BM_Decompose(benchmark::State& state) {
    const Problem p = make_problem(state.range(0));
    const long n = p.n, q = n - p.k;
    Matrix t(n, p.k), w(n, n), d(n, 2);
    std::vector<double> qraux(static_cast<size_t>(p.k));
    double rho0 = 0.0;
    for (auto _ : state) {
        engine::dcalts(p.pts.x.view(), n, 2, 2, p.pts.varmap.data(), t.view(), 2, p.k, qraux.data(), p.sigma.data(),
                       11);
        engine::dcalks(p.pts.x.view(), n, 2, p.pts.varmap.data(), 2, 0, p.c, p.sigma.data(), w.view(), 1);
        engine::pospar(n, t.view(), p.k, qraux.data(), w.view(), q, d.view(), rho0);
        benchmark::DoNotOptimize(rho0);
    }
}

// LAPACK's reduction of the kernel matrix of order n, with its orthogonal matrix formed
// (basis) or not, OpenBLAS on all the cores (the programs keep it on one).
void lapack(benchmark::State& state, bool basis) {
    const AllCoresBlas all_cores;
    const Problem p = make_problem(state.range(0));
    const long n = p.n;
    Matrix w0(n, n), w(n, n);
    engine::dcalks(p.pts.x.view(), n, 2, p.pts.varmap.data(), 2, 0, p.c, p.sigma.data(), w0.view(), 1);
    const int ni = static_cast<int>(n);
    std::vector<double> d(static_cast<size_t>(n)), e(static_cast<size_t>(n)), tau(static_cast<size_t>(n));
    int info = 0, lwork = -1;
    double q1 = 0.0, q2 = 0.0;
    dsytrd_("U", &ni, w.data.data(), &ni, d.data(), e.data(), tau.data(), &q1, &lwork, &info, 1);
    dorgtr_("U", &ni, w.data.data(), &ni, tau.data(), &q2, &lwork, &info, 1);
    lwork = static_cast<int>(std::max(q1, q2));
    std::vector<double> work(static_cast<size_t>(lwork));
    for (auto _ : state) {
        state.PauseTiming();
        w.data = w0.data;
        state.ResumeTiming();
        dsytrd_("U", &ni, w.data.data(), &ni, d.data(), e.data(), tau.data(), work.data(), &lwork, &info, 1);
        if (basis) dorgtr_("U", &ni, w.data.data(), &ni, tau.data(), work.data(), &lwork, &info, 1);
        benchmark::DoNotOptimize(w.data.data());
    }
}

// The reduction and its orthogonal matrix: the bound of a run that forms the basis.
void BM_LapackBound(benchmark::State& state) { lapack(state, true); }

// The reduction alone: the bound of a run that only applies the reflectors.
void BM_LapackReduction(benchmark::State& state) { lapack(state, false); }

void BM_Literal(benchmark::State& state) {
    const long limit = std::getenv("BENCH_LITERAL_MAX") ? std::atol(std::getenv("BENCH_LITERAL_MAX")) : 2000;
    if (state.range(0) > limit) {
        state.SkipWithError("literal algorithm skipped above BENCH_LITERAL_MAX");
        for (auto _ : state) {
        }
        return;
    }
    const Problem p = make_problem(state.range(0));
    const long n = p.n, q = n - p.k;
    Matrix t(n, p.k), w(n, n), d(n, 2);
    std::vector<double> qraux(static_cast<size_t>(p.k));
    for (auto _ : state) {
        engine::dcalts(p.pts.x.view(), n, 2, 2, p.pts.varmap.data(), t.view(), 2, p.k, qraux.data(), p.sigma.data(),
                       11);
        engine::dcalks(p.pts.x.view(), n, 2, p.pts.varmap.data(), 2, 0, p.c, p.sigma.data(), w.view(), 1);
        oracle::dqrsl2(t.view(), n, p.k, qraux.data(), w.view());
        engine::Mat blk = w.view().block(p.k + 1, p.k + 1, q, q);
        oracle::tridag(blk, q, d.view(), blk);
        benchmark::DoNotOptimize(d.data.data());
    }
}

}  // namespace

// The small orders are repeated and summarised (median), n = 4000 runs once.
void small(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
    b->Arg(1000)->Arg(2000);
}
void large(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(4000);
    // Larger orders on request, BENCH_DECOMPOSE_EXTRA="8000 16000": bench/fulfit_runs.sh
    // takes the bound of its largest runs from here.
    if (const char* extra = std::getenv("BENCH_DECOMPOSE_EXTRA")) {
        for (const char* p = extra; *p;) {
            char* end = nullptr;
            const long n = std::strtol(p, &end, 10);
            if (end == p) {
                ++p;
                continue;
            }
            if (n > 4000) b->Arg(n);
            p = end;
        }
    }
}
void once(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(1000)->Arg(2000)->Arg(4000);
}
BENCHMARK(BM_Decompose)->Apply(small);
BENCHMARK(BM_LapackBound)->Apply(small);
BENCHMARK(BM_LapackReduction)->Apply(small);
BENCHMARK(BM_Decompose)->Apply(large);
BENCHMARK(BM_LapackBound)->Apply(large);
BENCHMARK(BM_LapackReduction)->Apply(large);
BENCHMARK(BM_Literal)->Apply(once);
