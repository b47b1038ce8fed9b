// Residual ranking: resid1 and resid2 on synthetic residuals (fixed seed), and the sort on
// keys that are all equal, where each partition removes a single element.
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <vector>

#include "engine/residuals.hpp"

namespace {

// The views in fp refer to the matrices and vectors of this struct, so fp is usable only while the
// struct lives.
struct Synthetic {
    engine::Matrix z, zz, sigma;
    engine::FlagMatrix bflag1, bflag2;
    std::vector<int> index, iwork;
    std::vector<double> dwork, var;
    std::vector<engine::SiteLabel> site;
    engine::FittedPoints fp;

    // n points of one surface; a share `flagged` (in percent) of the data is flagged and
    // so has residual 0.
    Synthetic(long n, int flagged)
        : z(n, 1), zz(n, 1), sigma(n, 1, 1.0), bflag1(n, 1), bflag2(n, 1), index(n), iwork(n), dwork(n), var{1.0},
          site(n) {
        // zz is z plus unit normal noise, so zz - z is N(0, 1). Each point is flagged with a
        // probability of `flagged` percent, and index is the identity from 1 to n.
        std::mt19937_64 gen(20240611);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_int_distribution<int> pct(0, 99);
        for (long i = 1; i <= n; ++i) {
            z(i, 1) = noise(gen);
            zz(i, 1) = z(i, 1) + noise(gen);
            if (pct(gen) < flagged) bflag1(i, 1) = 1;
            index[static_cast<size_t>(i - 1)] = static_cast<int>(i);
        }
        fp.n = n;
        fp.nsurf = 1;
        fp.z = z.view();
        fp.zz = zz.view();
        fp.sigma = sigma.view();
        fp.bflag1 = bflag1.view();
        fp.index = index;
        fp.site = site;
    }
};

// The stream is emptied each iteration, so the text from one run does not pile up into the next.
void BM_Resid1(benchmark::State& state) {
    Synthetic s(state.range(0), 0);
    std::ostringstream out;
    for (auto _ : state) {
        out.str("");
        engine::resid1(out, nullptr, s.fp, 100, s.iwork, s.dwork);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Resid1)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The second argument is the percentage flagged in bflag1; bflag2 starts all zero.
void BM_Resid2Flagged(benchmark::State& state) {
    Synthetic s(state.range(0), static_cast<int>(state.range(1)));
    std::ostringstream out;
    for (auto _ : state) {
        out.str("");
        engine::resid2(out, nullptr, s.fp, 0, s.bflag2.view(), s.var, 100, s.iwork, s.dwork);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Resid2Flagged)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 10})
    ->Args({100000, 50})
    ->Unit(benchmark::kMillisecond);

// Keys and perm are reset each iteration, so every run sorts n equal keys starting from perm =
// 1..n.
void BM_VsrtrAllEqual(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> keys(static_cast<size_t>(n));
    std::vector<int> perm(static_cast<size_t>(n));
    for (auto _ : state) {
        std::fill(keys.begin(), keys.end(), 0.0);
        for (int i = 0; i < n; ++i) perm[static_cast<size_t>(i)] = i + 1;
        engine::vsrtr(keys, n, perm);
        benchmark::DoNotOptimize(perm.data());
    }
}
BENCHMARK(BM_VsrtrAllEqual)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
