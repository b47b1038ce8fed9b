// The point evaluation program on a real fit: 100,000 points of a surface fitted to 2,000
// data (two spline variables and a covariate, fitted with the engine and the full-knot
// algebra as the fitting program does, fixed seed), the whole run in-process from its
// directive stream: reading the surface and covariance files, the points in batches of
// 1,000, evaluation and the output point file.
//
//   BM_evlist_values       type of surface calculation 1, no covariance file
//   BM_evlist_errors       values and model standard errors (b'Cb per point)
//   BM_evlist_mean_error   no values, the standard error of the mean only
//   BM_kernel_values       the same number of kernel values (100,000 x 2,000), one core,
//                          through emvec: the floor of any evaluation
//
// items_per_second is points per second (wall time). The fit and the files are made once.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "recio/file.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"
#include "evlist/run.hpp"
#include "recio/textin.hpp"
#include "tests/support/full_knot_fit.hpp"

namespace {

constexpr long kData = 2000;
constexpr long kPoints = 100000;

struct Files {
    std::filesystem::path dir;
    std::unique_ptr<evtest::Fit> fit;
    std::string points;
    Files() {
        dir = std::filesystem::temp_directory_path() / ("bench_evlist_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        fit = std::make_unique<evtest::Fit>(dir.string() + "/", kData, 2024);
        // Points spread over the data's square, the covariate in its range.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::string text;
        char buf[96];
        for (long i = 0; i < kPoints; ++i) {
            std::snprintf(buf, sizeof buf, "%.6f %.6f %.6f\n", 10.0 * u(rng), 10.0 * u(rng), u(rng));
            text += buf;
        }
        points = (dir / "points.txt").string();
        std::FILE* f = std::fopen(points.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    ~Files() { std::filesystem::remove_all(dir); }
};

Files& files() {
    static Files f;
    return f;
}

void run_evlist(benchmark::State& state, int ztype, int etype) {
    Files& f = files();
    const std::string out = (f.dir / "out.txt").string();
    for (auto _ : state) {
        std::filesystem::remove(out);
        std::string d = f.fit->cof_path + "\n1\n" + std::to_string(ztype) + "\n";
        d += etype < 0 ? "\n" : f.fit->cov_path + "\n" + std::to_string(etype) + "\n\n";
        d += f.points + "\n0\n\n";
        if (ztype == 1 || etype >= 1) d += out + "\n0\n\n";
        std::istringstream in(d);
        recio::TextIn text(in);
        std::ostringstream log;
        recio::RunOutputs outputs;
        const evlist::PointSummary sm = evlist::run(text, log, recio::DateTime{}, outputs);
        if (sm.read != kPoints) state.SkipWithError("not every point was read");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_evlist_values(benchmark::State& state) { run_evlist(state, 1, -1); }
void BM_evlist_errors(benchmark::State& state) { run_evlist(state, 1, 1); }
void BM_evlist_mean_error(benchmark::State& state) { run_evlist(state, 0, 0); }

void BM_kernel_values(benchmark::State& state) {
    Files& f = files();
    const long n = kData;
    int nnull = 0;
    double c = 0.0;
    engine::const_(2, 1, 2, nnull, 0, c);
    const int map[] = {1, 2, 3};
    const engine::CMat xk(&f.fit->ps.pts.x(1, 2), n, 2, f.fit->ps.pts.x.rows);
    engine::Matrix x(1000, 3);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    for (double& v : x.data) v = u(rng);
    std::vector<double> k(static_cast<size_t>(n));
    for (auto _ : state) {
        for (long p = 0; p < kPoints; ++p)
            engine::emvec(2, 2, 0, c, map, x.view(), p % 1000 + 1, map, xk, n, k.data());
        benchmark::DoNotOptimize(k.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(BM_evlist_values)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_evlist_errors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_evlist_mean_error)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_kernel_values)->Unit(benchmark::kMillisecond)->UseRealTime();
