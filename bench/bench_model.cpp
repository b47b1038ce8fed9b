// The kernel vector of the surface model, the innermost loop of every fit and evaluation,
// against a plain loop computing s*log(s) over the same squared distances.
//
// 10,000 knots uniform in the unit square (fixed seed), one point, d = 2, m = 2.
// time_per_value is the time per kernel value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"

namespace {

constexpr long kKnots = 10000;

struct Knots {
    std::vector<double> xy;  // kKnots x 2, column-major
    double point[2] = {0.37, 0.61};
    std::vector<double> s;  // squared distances from the point to every knot
    Knots() : xy(2 * kKnots), s(kKnots) {
        std::mt19937_64 rng(20240611);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (double& v : xy) v = u(rng);
        for (long k = 0; k < kKnots; ++k) {
            const double dx = point[0] - xy[k], dy = point[1] - xy[kKnots + k];
            s[k] = dx * dx + dy * dy;
        }
    }
};

const Knots& knots() {
    static const Knots k;
    return k;
}

void per_value(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kKnots);
    state.counters["time_per_value"] = benchmark::Counter(static_cast<double>(state.iterations()) * kKnots,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_emvec_d2m2(benchmark::State& state) {
    const Knots& k = knots();
    int nnull = 0;
    double c = 0.0;
    engine::const_(2, 0, 2, nnull, 0, c);
    const int map[] = {1, 2};
    std::vector<double> e(kKnots);
    const engine::CMat x(k.point, 1, 2, 1);
    const engine::CMat xx(k.xy.data(), kKnots, 2, kKnots);
    for (auto _ : state) {
        engine::emvec(2, 2, 0, c, map, x, 1, map, xx, kKnots, e.data());
        benchmark::DoNotOptimize(e.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}
BENCHMARK(BM_emvec_d2m2);

// The reference: s*log(s) for the same squared distances, computed beforehand.
void BM_slogs_plain(benchmark::State& state) {
    const Knots& k = knots();
    std::vector<double> e(kKnots);
    for (auto _ : state) {
        const double* s = k.s.data();
        for (long i = 0; i < kKnots; ++i) e[i] = s[i] * std::log(s[i]);
        benchmark::DoNotOptimize(e.data());
        benchmark::ClobberMemory();
    }
    per_value(state);
}
BENCHMARK(BM_slogs_plain);

}  // namespace
