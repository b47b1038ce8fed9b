// Record I/O against the C library doing the same work:
//  (a) free-form reading of 1,000,000 records of five numbers: recio::TextIn::open +
//      recio::read_free with five double targets, against fgets + strtod;
//  (b) writing 1,000,000 doubles with (5E24.16) into a string: recio::Format against
//      snprintf("%24.16E") (C's layout is d.dddE+xx, not 0.ddddE+xx: the same amount of
//      work, not the same characters).
// The data file is made in /tmp with a fixed seed: numbers like -123.456789 and
// 1.2345e-05 mixed. Run: build/release/bench/bench_recio
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "recio/freeform.hpp"
#include "recio/textin.hpp"

namespace {

constexpr long kRecords = 1000000;
constexpr long kValues = 1000000;

// The name depends only on kRecords, so a file left by an earlier run is reused. It is written
// under a name with the process id and renamed when done. A run that stops part way therefore
// never leaves a short file under the final name.
const std::string& data_file() {
    static const std::string path = [] {
        std::string p = "/tmp/recio_bench_free_" + std::to_string(kRecords) + ".txt";
        if (std::filesystem::exists(p)) return p;
        std::string tmp = p + ".part" + std::to_string(::getpid());
        std::FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f) std::abort();
        std::mt19937_64 rng(20240611);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::uniform_int_distribution<int> e(-8, 6);
        for (long r = 0; r < kRecords; ++r) {
            for (int k = 0; k < 5; ++k) {
                // v is uniform in (-1, 1) times 10^e, with e from -8 to 6. Fields whose r + k is
                // even are written fixed, times 1000 with six decimals; the others are written
                // %.4e. Record 0 thus goes fixed, exponent, fixed, ... and record 1 starts with an
                // exponent. Every field but the first has a space before it.
                double v = u(rng) * std::pow(10.0, e(rng));
                if ((r + k) % 2 == 0) std::fprintf(f, k ? " %.6f" : "%.6f", v * 1000.0);
                else std::fprintf(f, k ? " %.4e" : "%.4e", v);
            }
            std::fputc('\n', f);
        }
        std::fclose(f);
        std::filesystem::rename(tmp, p);
        return p;
    }();
    return path;
}

// Inverting the rate of `items` per iteration gives the time per item.
void per_item(benchmark::State& state, long items) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
    // Time per record (a) or per value (b), printed with its unit, e.g. "225ns".
    state.counters["per_item"] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// records is reset on each pass. A count other than kRecords fails the benchmark, and sum keeps
// the parsed values from being optimised away.
void BM_FreeRead_recio(benchmark::State& state) {
    const std::string& path = data_file();
    double sum = 0;
    long records = 0;
    for (auto _ : state) {
        auto in = recio::TextIn::open(path);
        double v[5];
        // The targets refer to v, so each successful read_free leaves the five numbers of the
        // record in v.
        const recio::Target t[] = {v[0], v[1], v[2], v[3], v[4]};
        records = 0;
        while (recio::read_free(*in, t) == recio::ReadStatus::ok) {
            sum += v[0] + v[4];
            ++records;
        }
        if (records != kRecords) state.SkipWithError("wrong record count");
    }
    benchmark::DoNotOptimize(sum);
    per_item(state, records);
}

// Parses exactly five numbers from each line, without checking that strtod consumed anything.
void BM_FreeRead_fgets_strtod(benchmark::State& state) {
    const std::string& path = data_file();
    double sum = 0;
    long records = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "r");
        char line[4096];
        double v[5];
        records = 0;
        while (std::fgets(line, sizeof line, f)) {
            char* p = line;
            for (double& x : v) {
                char* end;
                x = std::strtod(p, &end);
                p = end;
            }
            sum += v[0] + v[4];
            ++records;
        }
        std::fclose(f);
        if (records != kRecords) state.SkipWithError("wrong record count");
    }
    benchmark::DoNotOptimize(sum);
    per_item(state, records);
}

// Rebuilt on each call with its own fixed seed. Exponents run from -30 to 30, so the E format
// meets two-digit exponents of either sign.
std::vector<double> values() {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-30, 30);
    std::vector<double> v(kValues);
    for (double& x : v) x = u(rng) * std::pow(10.0, e(rng));
    return v;
}

void BM_Write5E24_16_recio(benchmark::State& state) {
    const auto v = values();
    const std::vector<recio::Item> items(v.begin(), v.end());
    const recio::Format f("(5E24.16)");
    std::string out;
    for (auto _ : state) {
        out.clear();
        f.write(out, items);
        benchmark::DoNotOptimize(out.data());
    }
    // 24 characters per value plus one newline per five values: 24,000,000 + 200,000 = 24,200,000.
    // Only the recio output is checked.
    if (out.size() != static_cast<size_t>(kValues) * 24 + kValues / 5) state.SkipWithError("wrong size");
    per_item(state, kValues);
}

void BM_Write5E24_16_snprintf(benchmark::State& state) {
    const auto v = values();
    std::string out;
    for (auto _ : state) {
        out.clear();
        char buf[64];
        for (long i = 0; i < kValues; ++i) {
            // snprintf returns the length it wrote, so only the formatted characters are appended.
            int n = std::snprintf(buf, sizeof buf, "%24.16E", v[static_cast<size_t>(i)]);
            out.append(buf, static_cast<size_t>(n));
            // A newline after every fifth value matches a (5E24.16) record.
            if (i % 5 == 4) out += '\n';
        }
        benchmark::DoNotOptimize(out.data());
    }
    per_item(state, kValues);
}

}  // namespace

BENCHMARK(BM_FreeRead_recio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FreeRead_fgets_strtod)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Write5E24_16_recio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Write5E24_16_snprintf)->Unit(benchmark::kMillisecond)->MinTime(2.0);
