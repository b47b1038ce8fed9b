// The blocked fold of the knot-subset fit (dqrcsz: representer rows and plane rotations)
// on N scattered points and n knots, beside the machine's dgemm rate measured here: the
// bound 2 N n^2 flops at that rate is reported as bound_s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/all_cores_blas.hpp"
#include "engine/blas.hpp"
#include "tests/knofit/knot_fixture.hpp"

namespace {

// The machine's dgemm rate, OpenBLAS on all the cores.
double dgemm_rate() {
    static double rate = [] {
        const AllCoresBlas all_cores;
        const int m = 2000;
        std::vector<double> a(static_cast<size_t>(m) * m, 1.0), b(a), c(a);
        const double one = 1.0, zero = 0.0;
        double best = 0.0;
        for (int rep = 0; rep < 3; ++rep) {
            const auto t0 = std::chrono::steady_clock::now();
            dgemm_("N", "N", &m, &m, &m, &one, a.data(), &m, b.data(), &m, &zero, c.data(), &m, 1, 1);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            best = std::max(best, 2.0 * m * m * m / s);
        }
        return best;
    }();
    return rate;
}

void BM_DgemmRate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(dgemm_rate());
    state.counters["gflops"] = dgemm_rate() * 1e-9;
}
BENCHMARK(BM_DgemmRate)->Iterations(1);

// Arguments: data points N, knots n.
void BM_Fold(benchmark::State& state) {
    const long npts = state.range(0), n = state.range(1);
    kfix::KnotPass ps = kfix::make_pass(npts, 2, 2, 0, 1, true, kfix::every(1, npts / n, n, false), 7);
    ps.setup();
    for (auto _ : state) ps.fold(true);
    const double bound = 2.0 * static_cast<double>(npts) * n * n / dgemm_rate();
    state.counters["bound_s"] = bound;
}
BENCHMARK(BM_Fold)
    ->ArgsProduct({{100000, 1000000}, {500, 1000, 2000}})
    ->ArgNames({"N", "n"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ReportAggregatesOnly(true);  // --benchmark_repetitions=3 for medians

}  // namespace
