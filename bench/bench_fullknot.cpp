// After the decomposition of a full-knot fitting pass: the coefficients, fitted values and
// standard errors of one surface (solve_coefficients, calfta, diaga), and its coefficient covariances
// (stderr) with and without the error covariance file, for n scattered points in two
// dimensions. Beside them, for comparison: the decomposition itself (dcalts, dcalks,
// pospar), the projected data and basis vectors (project_data), and the literal loop-by-loop
// covariances (n = 1000 only by default; BENCH_LITERAL_MAX raises the limit).
//
// Arguments: n. The file goes to the system's temporary directory and is removed after
// every run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/decompose.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_model.hpp"
#include "fulfit/full_knot.hpp"
#include "tests/support/solve_support.hpp"
#include "tests/support/literal.hpp"

namespace {

using engine::Mat;
using engine::Matrix;

// Holds the state of one fitting pass over n points. The steps must run in the order weigh,
// decompose, project, which prepare performs. Benchmarks that overwrite v, zz or w restore copies
// of them, untimed, before each timed call.
struct Pass {
    support::Points pts;
    long n = 0, q = 0;
    int p = 0;
    double c = 0.0, rho0 = 0.0;
    // wkbuf holds 4n doubles, which wk() views as an n by 4 matrix with leading dimension n.
    std::vector<double> sigma, aux, wkbuf;
    // There is one value each because one surface is fitted; prepare sets rho.
    std::vector<double> rho{0.0}, var{0.01};
    Matrix z, zz, t, w, d, v, a, za;
    Mat wk() { return Mat(wkbuf.data(), n, 4, n); }

    explicit Pass(long np) : n(np) {
        pts = support::make_points(n, 2, 0, 20240611);
        engine::const_(2, 0, 2, p, 0, c);
        // q is the order of the projected block, n minus the p null-space terms.
        q = n - p;
        support::Rng rng(7);
        sigma.resize(static_cast<size_t>(n));
        for (auto& s : sigma) s = 0.5 + rng.uniform();
        z = Matrix(n, 1);
        // z reads columns 2 and 3 of pts.x, plus a uniform term from the same generator that drew
        // sigma.
        for (long r = 1; r <= n; ++r)
            z(r, 1) = std::sin(0.3 * pts.x(r, 2)) + std::cos(0.2 * pts.x(r, 3)) + rng.uniform();
        zz = Matrix(n, 1);
        t = Matrix(n, p);
        aux.assign(static_cast<size_t>(p), 0.0);
        w = Matrix(n, n);
        d = Matrix(n, 2);
        v = Matrix(n, 1);
        a = Matrix(p, 1);
        za = Matrix(n, 1);
        wkbuf.assign(static_cast<size_t>(4 * n), 0.0);
    }

    // Divides each datum by its sigma, for example z = 1.2 with sigma = 0.6 gives 2.4. This must
    // come before project, which reads zz.
    void weigh() {
        for (long r = 1; r <= n; ++r) zz(r, 1) = z(r, 1) / sigma[static_cast<size_t>(r - 1)];
    }
    // dcalts writes t and aux, dcalks writes w, and pospar then reduces w using t and aux, writing
    // d and rho0. The calls must stay in this order.
    void decompose() {
        engine::dcalts(pts.x.view(), n, 2, 2, pts.varmap.data(), t.view(), 2, p, aux.data(), sigma.data(), 11);
        engine::dcalks(pts.x.view(), n, 2, pts.varmap.data(), 2, 0, c, sigma.data(), w.view(), 1);
        engine::pospar(n, t.view(), p, aux.data(), w.view(), q, d.view(), rho0);
    }
    void project() { engine::project_data(t.view(), n, p, q, aux.data(), zz.view(), 1, w.view(), v.view()); }
    // A pass ready for the coefficients, at a smoothing parameter a little below rho0.
    void prepare() {
        weigh();
        decompose();
        project();
        // For example, rho0 = 2.5 gives rho = 0.25.
        rho[0] = 0.1 * rho0;
    }
};

// Needs no restore, because dcalts and dcalks rebuild t, aux and w from the unchanged points on
// every iteration.
void BM_Decomposition(benchmark::State& state) {
    Pass ps(state.range(0));
    for (auto _ : state) {
        ps.decompose();
        benchmark::DoNotOptimize(ps.rho0);
    }
}

void BM_ProjectData(benchmark::State& state) {
    Pass ps(state.range(0));
    ps.weigh();
    ps.decompose();
    // Copies are taken after the decomposition so that each timed projection starts from the same
    // w and zz.
    const Matrix w0 = ps.w, zz0 = ps.zz;
    for (auto _ : state) {
        state.PauseTiming();
        ps.w.data = w0.data;
        ps.zz.data = zz0.data;
        state.ResumeTiming();
        ps.project();
        benchmark::DoNotOptimize(ps.w.data.data());
    }
}

void BM_CoefficientsFittedErrors(benchmark::State& state) {
    Pass ps(state.range(0));
    ps.prepare();
    // v and zz are restored untimed so that every iteration solves from the same projected data.
    const Matrix v0 = ps.v, zz0 = ps.zz;
    for (auto _ : state) {
        state.PauseTiming();
        ps.v.data = v0.data;
        ps.zz.data = zz0.data;
        state.ResumeTiming();
        engine::solve_coefficients(ps.t.view(), ps.n, ps.p, ps.w.view(), ps.q, ps.v.view(), 1, ps.d.view(), ps.rho.data(),
                       ps.zz.view(), ps.a.view(), ps.wk());
        fulfit::calfta(ps.z.view(), ps.n, 1, ps.v.view(), ps.zz.view(), ps.sigma.data(), ps.rho.data());
        fulfit::diaga(1, ps.n, ps.q, ps.p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.var.data(), ps.za.view(),
                      ps.sigma.data(), ps.wk());
        benchmark::DoNotOptimize(ps.za.data.data());
    }
}

// range(0) is n and range(1) selects writing the error covariance file. Without a file, stderr_
// gets a null writer.
void BM_Stderr(benchmark::State& state) {
    const bool with_file = state.range(1) != 0;
    Pass ps(state.range(0));
    ps.prepare();
    Matrix b(ps.p, ps.p), ww(ps.n, ps.n);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_fullknot_" + std::to_string(::getpid()) + ".cov")).string();
    // Removes any stale file first, so file_MB measures only this run's output.
    std::filesystem::remove(path);
    for (auto _ : state) {
        {
            std::unique_ptr<recio::SeqWriter> f;
            if (with_file) f = std::make_unique<recio::SeqWriter>(recio::outside_run(), path);
            engine::stderr_(f.get(), 1, ps.n, ps.q, ps.p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(),
                            b.view(), ww.view(), ps.var.data(), ps.sigma.data(), 0, ps.wk());
            if (f && !f->close()) state.SkipWithError("error covariance file not written");
        }
        state.PauseTiming();
        if (with_file) {
            // Reports bytes / 1e6, for example 8,000,000 bytes gives 8.
            state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
            std::filesystem::remove(path);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(b.data.data());
    }
}

void BM_StderrLiteral(benchmark::State& state) {
    // atol returns 0 for a value that is not a number, which skips every order. With
    // BENCH_LITERAL_MAX=2000, only the 4000 run is skipped.
    const long limit = std::getenv("BENCH_LITERAL_MAX") ? std::atol(std::getenv("BENCH_LITERAL_MAX")) : 1000;
    if (state.range(0) > limit) {
        state.SkipWithError("literal algorithm skipped above BENCH_LITERAL_MAX");
        for (auto _ : state) {
        }
        return;
    }
    Pass ps(state.range(0));
    ps.prepare();
    Matrix b(ps.p, ps.p), ww(ps.n, ps.n);
    for (auto _ : state) {
        // A fresh record list on each iteration keeps the work of every pass the same.
        std::vector<literal::Records> recs;
        literal::stderr_(1, ps.n, ps.q, ps.p, ps.w.view(), ps.d.view(), ps.rho.data(), ps.t.view(), b.view(),
                         ww.view(), ps.var.data(), ps.sigma.data(), 0, ps.wk(), recs);
        benchmark::DoNotOptimize(recs.data());
    }
}

// Each order runs once per repetition, and only the aggregates over the three repetitions are
// reported.
void sizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    b->Arg(1000)->Arg(2000)->Arg(4000);
}
// Six runs: each n with and without the file, named by n and file.
void sizes_file(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
    for (long n : {1000, 2000, 4000})
        for (long f : {0, 1}) b->Args({n, f});
    b->ArgNames({"n", "file"});
}
// One iteration for each order, with no repetitions or aggregates.
void once(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(1000)->Arg(2000)->Arg(4000);
}

}  // namespace

BENCHMARK(BM_Decomposition)->Apply(sizes);
BENCHMARK(BM_ProjectData)->Apply(sizes);
BENCHMARK(BM_CoefficientsFittedErrors)->Apply(sizes);
BENCHMARK(BM_Stderr)->Apply(sizes_file);
BENCHMARK(BM_StderrLiteral)->Apply(once);
