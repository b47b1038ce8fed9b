// Reading and checking station data: a million free-form records of the rainfall shape
// (label, 3 variables, 2 surfaces, 2 relative variances), read with the plain record
// reader as the baseline, with rdata, and with rdata and the checks; coincidence detection
// (check, remdat) on point sets with many coincident points, and check on distinct ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/data_checks.hpp"
#include "engine/data_reader.hpp"
#include "recio/freeform.hpp"
#include "recio/textin.hpp"

namespace {

constexpr long kRecords = 1'000'000;

struct NullBuf : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The data file, made once from a fixed seed: stations scattered over the continent.
const std::string& data_file() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "bench_data_rainfall_1m.txt").string();
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> lon(-133, -52), lat(23, 57), elev(-30, 3000), prec(50, 9000),
            se(6, 8000), trend(-40, 40), tse(0.3, 340);
        std::string text;
        text.reserve(static_cast<size_t>(kRecords) * 72);
        char line[200];
        for (long i = 1; i <= kRecords; ++i) {
            const double s1 = se(rng), s2 = tse(rng);
            std::snprintf(line, sizeof line, "NA%07ld %.4f %.4f %.1f %.3f %.4f %.6f %.8f\n", i, lon(rng), lat(rng),
                          elev(rng), prec(rng), trend(rng), s1 * s1, s2 * s2);
            text += line;
        }
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }();
    return path;
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(data_file())));
}

const std::vector<double> kLower = {-180, -90, -1000}, kUpper = {180, 90, 9000};

// Baseline: the same bytes through the free-form record reader alone.
void BM_ReadFreeRecords(benchmark::State& state) {
    const std::string& path = data_file();
    std::string label;
    double v[7];
    std::vector<recio::Target> t;
    t.emplace_back(label, 8);
    for (double& d : v) t.emplace_back(d);
    for (auto _ : state) {
        auto in = recio::TextIn::open(path);
        long n = 0;
        while (recio::read_free(*in, t) == recio::ReadStatus::ok) ++n;
        benchmark::DoNotOptimize(n);
    }
    set_bytes(state);
}
BENCHMARK(BM_ReadFreeRecords)->Unit(benchmark::kMillisecond);

void BM_Rdata(benchmark::State& state) {
    NullBuf nb;
    std::ostream out(&nb);
    engine::DataPoints pts(kRecords, 9, 3, 0, 2, 2);
    for (auto _ : state) {
        auto in = recio::TextIn::open(data_file());
        engine::rdata(out, *in, data_file(), "", 2, kLower, kUpper, pts);
        benchmark::DoNotOptimize(pts.n);
    }
    set_bytes(state);
}
BENCHMARK(BM_Rdata)->Unit(benchmark::kMillisecond);

// Reading and checking as a fit prepares its data: rdata, chkdat, remdat.
void BM_RdataAndChecks(benchmark::State& state) {
    NullBuf nb;
    std::ostream out(&nb);
    engine::DataPoints pts(kRecords, 9, 3, 0, 2, 2);
    for (auto _ : state) {
        auto in = recio::TextIn::open(data_file());
        engine::rdata(out, *in, data_file(), "", 2, kLower, kUpper, pts);
        pts.flag.clear();
        engine::chkdat(2, pts.z.view(), pts.flag.view(), pts.n, pts.nsurf, 0, -9999.0f);
        benchmark::DoNotOptimize(engine::remdat(out, pts));
    }
    set_bytes(state);
}
BENCHMARK(BM_RdataAndChecks)->Unit(benchmark::kMillisecond);

// n points on a lattice (3 head variables, 1000 values of the first per value of the
// second). Coincident: n/2 locations drawn at random, about 1.2 points per location in use
// and many groups of 2 to 6 coincident points. Distinct: n locations in a random order,
// no two points alike.
engine::DataPoints lattice(long n, bool distinct = false) {
    engine::DataPoints p(n, 6, 3, 0, 1, 1);
    p.n = n;
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<long> loc(0, n / 2 - 1);
    std::vector<long> perm;
    if (distinct) {
        perm.resize(static_cast<size_t>(n));
        std::iota(perm.begin(), perm.end(), 0L);
        std::shuffle(perm.begin(), perm.end(), rng);
    }
    for (long i = 1; i <= n; ++i) {
        const long l = distinct ? perm[static_cast<size_t>(i - 1)] : loc(rng);
        p.index[static_cast<size_t>(i - 1)] = static_cast<int>(i);
        std::string label = "S";
        label += std::to_string(i % 100000);
        p.site[static_cast<size_t>(i - 1)].set(label);
        p.x(i, 1) = -130.0 + 0.01 * static_cast<double>(l % 1000);
        p.x(i, 2) = 25.0 + 0.01 * static_cast<double>((l / 1000) % 1000);
        p.x(i, 3) = static_cast<double>(l / 1000000);
        p.z(i, 1) = static_cast<double>(i);
        p.sigma(i, 1) = 1.0;
    }
    return p;
}

void BM_Check(benchmark::State& state) {
    const engine::DataPoints p = lattice(state.range(0));
    NullBuf nb;
    std::ostream out(&nb);
    for (auto _ : state) benchmark::DoNotOptimize(engine::check(out, p));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Check)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The common case: no two points alike, nothing to report.
void BM_CheckDistinct(benchmark::State& state) {
    const engine::DataPoints p = lattice(state.range(0), true);
    NullBuf nb;
    std::ostream out(&nb);
    for (auto _ : state) benchmark::DoNotOptimize(engine::check(out, p));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckDistinct)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_CoincidentGroups(benchmark::State& state) {
    const engine::DataPoints p = lattice(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(engine::coincident_groups(p, p.n).any);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CoincidentGroups)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_Remdat(benchmark::State& state) {
    const engine::DataPoints p = lattice(state.range(0));
    NullBuf nb;
    std::ostream out(&nb);
    for (auto _ : state) {
        state.PauseTiming();
        engine::DataPoints q = p;
        state.ResumeTiming();
        benchmark::DoNotOptimize(engine::remdat(out, q));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Remdat)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
