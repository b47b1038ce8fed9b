// The same bytes on any number of cores: the demo's knot selection, its fulfit and knofit
// fits of the rainfall (every output: knot index file, large residual, optimisation
// parameters, surface coefficients, data list and error covariance files, and the
// transcripts), and its Colorado fit evaluated with standard errors by evlist and evgrid,
// run with 1, 3 and 8 cores, in this process with the pool's core count set and as
// programs confined to that many processors by taskset, and at each kernel level the
// processor runs (engine/simd.hpp), compared byte for byte.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/simd.hpp"
#include "recio/file.hpp"
#include "evgrid/run.hpp"
#include "evlist/run.hpp"
#include "fulfit/run.hpp"
#include "knofit/run.hpp"
#include "knopik/run.hpp"
#include "parallel/parallel.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"
#include "tests/common/program_job.hpp"

namespace {

namespace fs = std::filesystem;

// An example directive file, its data paths made absolute; `after`, when given, puts the
// line `added` after the line `after`.
std::string example(const std::string& job, const std::string& after = "", const std::string& added = "") {
    std::string text = testcommon::slurp(std::string(EXAMPLES_DIR) + "/" + job + ".cmd");
    const std::string rel = "../examples";
    for (size_t at; (at = text.find(rel)) != std::string::npos;) text.replace(at, rel.size(), EXAMPLES_DIR);
    if (!after.empty()) {
        const size_t at = text.find("\n" + after + "\n");
        EXPECT_NE(at, std::string::npos) << after;
        if (at != std::string::npos) text.insert(at + after.size() + 2, added + "\n");
    }
    return text;
}

struct Step {
    const char* program;
    std::string directives;
};

// knopik's 400 knots, fulfit on every point, knofit on the knots, every output named; the
// Colorado fit, and evlist and evgrid on it.
std::vector<Step> steps() {
    return {{"knopik", example("rainfall_knopik")},
            {"fulfit", example("rainfall")},
            {"knofit", example("rainfall_knofit", "rainfall_knofit.lis", "rainfall_knofit.cov")},
            {"fulfit", example("colorado_temperature")},
            {"evlist", example("colorado_evlist")},
            {"evgrid", example("colorado_evgrid")}};
}

// A folder of the test's own, removed afterwards.
class Folder {
public:
    explicit Folder(const std::string& tag) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(::testing::TempDir()) /
                ("cores_" + std::to_string(::getpid()) + "_" + info->name() + "_" + tag);
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }

    // Every file in the folder by name, and the transcripts under "stdout <program>".
    std::map<std::string, std::string> contents(const std::map<std::string, std::string>& transcripts) const {
        std::map<std::string, std::string> all = transcripts;
        for (const auto& e : fs::directory_iterator(path_)) all[e.path().filename()] = testcommon::slurp(e.path());
        return all;
    }

private:
    fs::path path_;
};

// Each file of `got` against `want`, byte for byte.
void expect_same(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got,
                 const std::string& how) {
    std::vector<std::string> wn, gn;
    for (const auto& [name, bytes] : want) wn.push_back(name);
    for (const auto& [name, bytes] : got) gn.push_back(name);
    ASSERT_EQ(wn, gn) << how;
    for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << name << " differs " << how;
}

struct Cores {
    explicit Cores(int n) { parallel::set_cores(n); }
    ~Cores() { parallel::set_cores(0); }
};

// The jobs in this process, in `dir`, on the pool's core count as set.
std::map<std::string, std::string> run_here(const Folder& dir) {
    const fs::path back = fs::current_path();
    fs::current_path(dir.path());
    std::map<std::string, std::string> transcripts;
    const recio::DateTime start{2026, 12, 13, 11, 0, 0};
    for (const Step& s : steps()) {
        std::istringstream in(s.directives);
        std::ostringstream out;
        const std::string p = s.program;
        recio::RunOutputs outputs;
        if (p == "knopik") knopik::run(in, out, start, outputs);
        if (p == "fulfit") fulfit::run(in, out, start, outputs);
        if (p == "knofit") knofit::run(in, out, start, outputs);
        if (p == "evlist") {
            recio::TextIn text(in);
            evlist::run(text, out, start, outputs);
        }
        if (p == "evgrid") evgrid::run(in, out, start, outputs);
        transcripts["stdout " + std::to_string(transcripts.size()) + " " + p] = out.str();
    }
    fs::current_path(back);
    return dir.contents(transcripts);
}

TEST(SameBytes, EveryOutputOnOneThreeAndEightCoresInProcess) {
    std::map<std::string, std::string> one;
    for (const int k : {1, 3, 8}) {
        const Cores cores(k);
        const Folder dir(std::to_string(k));
        const auto got = run_here(dir);
        if (k == 1) {
            // Six transcripts; the knot file; five files of each fit; evlist's points; evgrid's
            // four grids.
            ASSERT_EQ(got.size(), 6u + 1 + 5 + 5 + 5 + 1 + 4);
            one = got;
        } else {
            expect_same(one, got, "on " + std::to_string(k) + " cores");
        }
    }
}

// The reduction's column step and knofit's fold in the kernels of each level, forced in
// this process: the same files and transcripts as with the portable kernels.
TEST(SameBytes, EveryOutputAtEveryKernelLevelInProcess) {
    std::map<std::string, std::string> portable;
    for (const engine::simd::Level level : engine::simd::levels()) {
        const engine::simd::ForcedLevel forced(level);
        const Folder dir(engine::simd::name(level));
        const auto got = run_here(dir);
        if (level == engine::simd::Level::portable)
            portable = got;
        else
            expect_same(portable, got, std::string("at level ") + engine::simd::name(level));
    }
}

// The first `k` processors this process may run on, as a taskset list; empty when it may
// run on fewer.
std::string first_cpus(int k) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
    std::string list;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < k; ++c)
        if (CPU_ISSET(c, &set)) {
            if (taken++ > 0) list += ',';
            list += std::to_string(c);
        }
    return taken == k ? list : "";
}

// The programs themselves find the cores they may run on (their affinity mask) and give
// the same files and transcripts on each count.
TEST(SameBytes, EveryOutputOfTheProgramsUnderTaskset) {
    if (std::system("taskset -c 0 true > /dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
    const std::map<std::string, std::string> exe = {{"knopik", KNOPIK_EXE}, {"fulfit", FULFIT_EXE},
                                                    {"knofit", KNOFIT_EXE}, {"evlist", EVLIST_EXE},
                                                    {"evgrid", EVGRID_EXE}};
    std::map<std::string, std::string> one;
    int counts = 0;
    for (const int k : {1, 3, 8}) {
        const std::string cpus = first_cpus(k);
        if (cpus.empty()) continue;  // fewer processors here: the in-process test covers the count
        const Folder dir(std::to_string(k));
        const fs::path scratch = dir.path() / ".." / (dir.path().filename().string() + "_streams");
        fs::create_directories(scratch);
        std::map<std::string, std::string> transcripts;
        for (const Step& s : steps()) {
            const auto r = testcommon::run_program(dir.path(), scratch, exe.at(s.program), s.directives,
                                                   "taskset -c " + cpus);
            ASSERT_EQ(r.status, 0) << s.program << " on " << k << " cores: " << r.err;
            transcripts["stdout " + std::to_string(transcripts.size()) + " " + s.program] =
                testcommon::mask_stamp(r.out);
        }
        fs::remove_all(scratch);
        const auto got = dir.contents(transcripts);
        if (++counts == 1)
            one = got;
        else
            expect_same(one, got, "under taskset -c " + cpus);
    }
    EXPECT_GE(counts, 1);
}

}  // namespace
