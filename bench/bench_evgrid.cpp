// The grid evaluation program over a 1000 x 1000 grid: one surface with 2,000 knots
// (d = 2, m = 2, knots uniform in the unit square, fixed seed), its surface coefficients and
// error covariance files written first, then the whole run of evgrid in-process from its
// directive stream, the rows written as generic binary grids.
//
//   BM_grid_values       values only
//   BM_grid_errors       values and model standard errors
//   BM_kernel_bound      the kernel vectors of the same 1,000,000 cells alone (basis_block
//                        over the cores in the same shares): the bound for values only
//
// Each runs on the cores the process may use, as the program does; run it under
// `taskset -c 0` for one core. items_per_second is cells per second (wall time). The
// coefficients and covariances are random: the work of an evaluation does not depend on
// their values.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "engine/covariance.hpp"
#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/surface_model.hpp"
#include "engine/variables.hpp"
#include "evgrid/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/binfile.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kKnots = 2000;
constexpr int kSide = 1000;

struct Files {
    fs::path dir;
    int nnull = 0;
    engine::Matrix xk{kKnots, 2};
    Files() {
        dir = fs::temp_directory_path() / ("bench_evgrid_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        double c = 0.0;
        engine::const_(2, 0, 2, nnull, 0, c);
        std::mt19937_64 rng(20240611);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (double& v : xk.data) v = u(rng);
        engine::Matrix a(nnull, 1), b(kKnots, 1), xks(kKnots, 1);
        for (double& v : a.data) v = u(rng) - 0.5;
        for (double& v : b.data) v = u(rng) - 0.5;

        engine::SurfaceHead head;
        head.title = "Benchmark surface";
        head.surfaces = 1;
        head.order = 2;
        head.knots = kKnots;
        head.nnull = nnull;
        engine::Variables vars(10);
        vars.nhs = vars.nspl = vars.nhead = vars.nvar = 2;
        for (int i = 0; i < 2; ++i) {
            vars.lower[i] = 0.0;
            vars.upper[i] = 1.0;
            vars.varmap[i] = vars.knotmap[i] = i + 1;
        }
        const double one[] = {1.0};
        engine::SurfaceStats st;
        st.rho = st.gcv = st.msr = st.var = st.mse = st.avvar = one;
        std::ofstream f(dir / "s.cof");
        engine::wrcof(f, engine::kSurfaceFileVersion, head, vars, xk.view(), xks.view(), st, a.view(), b.view());

        // A symmetric covariance, written as its upper triangle column by column.
        recio::SeqWriter w(recio::outside_run(), (dir / "s.cov").string());
        engine::CovHeader h;
        h.surfaces = 1;
        h.nnull = nnull;
        h.knots = kKnots;
        h.nhs = h.nhead = 2;
        engine::wrcovh(w, engine::kCovFileVersion, h);
        const long n = nnull + kKnots;
        std::vector<double> col;
        for (long r = 1; r <= n; ++r) {
            col.assign(size_t(r), 0.0);
            for (long i = 1; i < r; ++i) col[size_t(i - 1)] = 1e-3 * (u(rng) - 0.5);
            col[size_t(r - 1)] = 1.0;
            w.write(col.data(), col.size() * 8);
        }
        w.close();
    }
    ~Files() { fs::remove_all(dir); }
};

Files& files() {
    static Files f;
    return f;
}

void run_grid(benchmark::State& state, bool errors) {
    Files& f = files();
    const fs::path old = fs::current_path();
    fs::current_path(f.dir);
    // 1,000 points from 0 to 0.999 along each variable; values (and errors) as binary rows.
    std::string directives = "s.cof\n1\n1\n";
    directives += errors ? "s.cov\n1\n\n" : "\n";
    directives += "0\n1\n0 0.999 0.001\n2\n0 0.999 0.001\n0\n1\nz.grd\n\n";
    if (errors) directives += "1\ne.grd\n\n";
    for (auto _ : state) {
        std::istringstream in(directives);
        std::ostringstream out;
        recio::RunOutputs outputs;
        evgrid::run(in, out, recio::DateTime{}, outputs);
        state.PauseTiming();
        fs::remove("z.grd");
        fs::remove("e.grd");
        state.ResumeTiming();
    }
    fs::current_path(old);
    state.SetItemsProcessed(state.iterations() * long(kSide) * kSide);
}

void BM_grid_values(benchmark::State& state) { run_grid(state, false); }
void BM_grid_errors(benchmark::State& state) { run_grid(state, true); }

void BM_kernel_bound(benchmark::State& state) {
    Files& f = files();
    std::vector<int> map{1, 2}, tcode{0, 0};
    engine::Matrix tcoef(2, 2), x(kSide, 2), t(kSide, f.nnull), basis(f.nnull + kKnots, kSide);
    std::vector<long> live(kSide);
    for (long p = 0; p < kSide; ++p) live[size_t(p)] = p + 1;
    engine::SurfaceSet s;
    s.d = 2;
    s.m = 2;
    s.nnull = f.nnull;
    s.nknots = kKnots;
    double c = 0.0;
    int np = 0;
    engine::const_(2, 0, 2, np, 0, c);
    s.kconst = c;
    s.varmap = map.data();
    s.knotmap = map.data();
    const long chunk = engine::eval_chunk(kSide, 10 * (kKnots + 1));
    for (auto _ : state) {
        for (int r = 0; r < kSide; ++r) {
            for (long p = 1; p <= kSide; ++p) {
                x(p, 1) = 0.001 * double(p - 1);
                x(p, 2) = 0.001 * double(r);
            }
            engine::dcalt(x.view(), kSide, 2, 2, map.data(), t.view(), 2, f.nnull);
            parallel::for_chunks(kSide, chunk, [&](int, long q0, long q1) {
                engine::basis_block(s, 2, x.view(), t.view(), f.xk.view(), live.data() + q0, q1 - q0,
                                    basis.data.data() + q0 * (f.nnull + kKnots));
            });
            benchmark::DoNotOptimize(basis.data.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * long(kSide) * kSide);
}

BENCHMARK(BM_kernel_bound)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_grid_values)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_grid_errors)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
