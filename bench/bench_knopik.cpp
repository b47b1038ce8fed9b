// The knot selection alone, on n scattered points in the unit square (fixed seed): the
// production selection (k-d tree and removal heap) beside the pairwise rule done
// literally, which costs n^2.
//
//   build/release/bench/bench_knopik --benchmark_filter=Fast
//   build/release/bench/bench_knopik --benchmark_filter=Literal/10000
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <vector>

#include "engine/matrix.hpp"
#include "knopik/selection.hpp"
#include "tests/knopik/literal_select.hpp"

namespace {

struct Points {
    engine::Matrix x;
    std::vector<double> var;
    knopik::SelectPoints sp;
    explicit Points(long n) : x(n, 2), var(static_cast<size_t>(n), 1.0) {
        std::mt19937_64 rng(20261212 + static_cast<unsigned long>(n));
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (long p = 1; p <= n; ++p) {
            x(p, 1) = u(rng);
            x(p, 2) = u(rng);
            if (u(rng) < 0.1) var[static_cast<size_t>(p - 1)] = 2.0;
        }
        sp.n = n;
        sp.x = x.view();
        sp.nhs = 2;
        sp.nhead = 2;
        sp.var = var;
    }
};

template <class Select>
void run(benchmark::State& state, Select select) {
    const Points pts(state.range(0));
    const int knots = static_cast<int>(state.range(1));
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(select(out, pts.sp, knots));
    }
    state.SetComplexityN(state.range(0));
}

void Fast(benchmark::State& state) { run(state, knopik::select); }
void Literal(benchmark::State& state) { run(state, knopik::literal::select); }

BENCHMARK(Fast)->ArgsProduct({{10000, 100000, 1000000}, {1000, 2000}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Literal)->ArgsProduct({{10000, 100000}, {1000}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
