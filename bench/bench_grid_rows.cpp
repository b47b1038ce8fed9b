// Grid rows of evgrid: one grid of 2000 columns x 500 rows (a million cells) read and
// written row by row, as the row loop does it:
//  (a) reading a text grid free-form (getrow) against fgets + strtod on the same file;
//  (b) reading binary rows (getrow);
//  (c) writing text rows with (10F10.3) (wrtrow), the format as evgrid makes it (each
//      field checked for a blank before it as it is written), against the same format
//      without that check and against fprintf("%10.3f");
//  (d) writing binary rows (wrtrow).
// Text output goes to /dev/null, so that (c) measures formatting, not the disk. The grid
// files are made in /tmp with a fixed seed. Run: build/release/bench/bench_grid_rows
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "evgrid/grid_rows.hpp"
#include "evgrid/output_grids.hpp"
#include "parallel/parallel.hpp"
#include "recio/format.hpp"

namespace {

constexpr int kCols = 2000, kRows = 500;

// Unit spacing from the origin, with lower and first the same point, gives cell (i, j) the
// coordinates (i-1, j-1) if the grid counts from 1.
evgrid::GridGeometry grid() {
    evgrid::GridGeometry g;
    g.lower = g.first = {0.0, 0.0};
    g.spacing = {1.0, 1.0};
    g.n = {kCols, kRows};
    return g;
}

// The grid values are built once, on first call, and shared by every benchmark. Each is drawn from
// [-500, 4500) and rounded to a multiple of 0.001 (to float precision): 1234.56789 becomes
// lround(1234567.89) / 1000 = 1234.568. The three decimals that %10.3f writes then carry the
// value, and every value fits in ten characters.
const std::vector<float>& values() {
    static const std::vector<float> v = [] {
        std::mt19937_64 rng(20261212);
        std::uniform_real_distribution<float> u(-500.0f, 4500.0f);
        std::vector<float> x(size_t(kCols) * kRows);
        for (float& f : x) f = float(std::lround(u(rng) * 1000.0f)) / 1000.0f;
        return x;
    }();
    return v;
}

// The process id in the name keeps two runs at once from writing the same file.
std::string temp(const char* what) { return "/tmp/evgrid_bench_" + std::to_string(::getpid()) + "_" + what; }

// Written once, on first call. The values go in row order with a newline after every tenth, so
// each line is exactly 10 fields of 10 characters. Because 2000 is a multiple of 10, each grid row
// is 200 whole lines and no line spans two rows.
const std::string& text_file() {
    static const std::string path = [] {
        const std::string p = temp("rows.txt");
        std::FILE* f = std::fopen(p.c_str(), "w");
        if (!f) std::abort();
        const auto& v = values();
        for (int r = 0; r < kRows; ++r) {
            for (int i = 0; i < kCols; ++i) std::fprintf(f, "%10.3f%s", v[size_t(r) * kCols + i], i % 10 == 9 ? "\n" : "");
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

// The values are written raw, with no header, so row r (from 0) starts at byte r * kCols * 4. That
// is the record length the DirectFile in read_rows opens it with.
const std::string& binary_file() {
    static const std::string path = [] {
        const std::string p = temp("rows.bin");
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(values().data(), 4, values().size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// Every iteration builds a new table and opens the file again, so each pass starts at the first
// row. The table and modes each have two entries; only entry 1 is given a file.
void read_rows(benchmark::State& state, bool text) {
    const auto g = grid();
    engine::Matrix vars(kCols, 1);
    std::vector<float> zz(kCols);
    std::vector<int> spflag(kCols, 0);
    const std::vector<int> modes = {0, evgrid::kGeneric};
    for (auto _ : state) {
        std::vector<evgrid::InputGrid> table(2);
        auto& f = table[1].file;
        if (text) {
            f.text_in = recio::TextIn::open(text_file());
        } else {
            f.rows = std::make_unique<recio::DirectFile>(binary_file(), size_t(kCols) * 4);
        }
        // Rows are asked for from 1 to kRows, the order the file holds them in.
        for (int r = 1; r <= kRows; ++r) evgrid::getrow(r, 0, modes, table, g, vars.view(), zz, spflag);
        benchmark::DoNotOptimize(vars.data.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCols) * kRows);
}

void BM_getrow_text(benchmark::State& state) { read_rows(state, true); }
void BM_getrow_binary(benchmark::State& state) { read_rows(state, false); }

// Reads lines until kCols numbers have been parsed for the row, 200 lines of ten. strtod stops a
// line when it consumes nothing (end == p), which happens at the line's end. The 4096-byte buffer
// holds a 101-byte line whole.
void BM_fgets_strtod(benchmark::State& state) {
    std::vector<double> row(kCols);
    char line[4096];
    for (auto _ : state) {
        std::FILE* f = std::fopen(text_file().c_str(), "r");
        for (int r = 0; r < kRows; ++r) {
            int i = 0;
            while (i < kCols && std::fgets(line, sizeof line, f)) {
                char* p = line;
                char* end;
                for (double v = std::strtod(p, &end); end != p && i < kCols; v = std::strtod(p, &end)) {
                    row[size_t(i++)] = v;
                    p = end;
                }
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCols) * kRows);
}

// binary writes to a DirectFile; text uses the format evgrid::output_format builds; unchecked
// builds the same (10F10.3) straight as a recio::Format.
enum class Rows { binary, text, unchecked };

// Each iteration makes a new GridFile and closes it. The path is always removed, although only the
// binary kind writes to it.
void write_rows(benchmark::State& state, Rows kind) {
    const auto g = grid();
    const auto& v = values();
    for (auto _ : state) {
        evgrid::GridFile f;
        const std::string path = temp("out.bin");
        if (kind == Rows::text) {
            f.text_out = recio::OutputStream::owning(std::fopen("/dev/null", "w"));
            f.format.emplace(evgrid::output_format("(10F10.3)", evgrid::kArcInfo, kCols));
        } else if (kind == Rows::unchecked) {
            f.text_out = recio::OutputStream::owning(std::fopen("/dev/null", "w"));
            f.format.emplace("(10F10.3)", recio::Format::Overflow::error);
        } else {
            f.rows = std::make_unique<recio::DirectFile>(recio::outside_run(), path, size_t(kCols) * 4);
        }
        // Row r is 1-based, so its span starts at (r-1) * kCols: row 1 at 0, row 500 at 998000.
        for (int r = 1; r <= kRows; ++r)
            evgrid::wrtrow(r, evgrid::kArcInfo, f, g, 0.0, std::span<const float>(&v[size_t(r - 1) * kCols], kCols), 0,
                           0.0f);
        f.close();
        std::filesystem::remove(path);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCols) * kRows);
}

void BM_wrtrow_text(benchmark::State& state) { write_rows(state, Rows::text); }
void BM_wrtrow_text_unchecked(benchmark::State& state) { write_rows(state, Rows::unchecked); }
void BM_wrtrow_binary(benchmark::State& state) { write_rows(state, Rows::binary); }

// Uses the same layout as text_file, ten %10.3f fields to a line, so it writes the same characters
// as the text rows.
void BM_fprintf(benchmark::State& state) {
    const auto& v = values();
    for (auto _ : state) {
        std::FILE* f = std::fopen("/dev/null", "w");
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < kCols; ++i) std::fprintf(f, "%10.3f%s", double(v[size_t(r) * kCols + i]), i % 10 == 9 ? "\n" : "");
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCols) * kRows);
}

BENCHMARK(BM_getrow_text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fgets_strtod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_getrow_binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wrtrow_text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wrtrow_text_unchecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wrtrow_binary)->Unit(benchmark::kMillisecond);

}  // namespace

// text_file() and binary_file() create their files if no benchmark has run them, for example under
// a filter, and then remove them.
int main(int argc, char** argv) {
    parallel::configure();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(text_file());
    std::filesystem::remove(binary_file());
    return 0;
}
