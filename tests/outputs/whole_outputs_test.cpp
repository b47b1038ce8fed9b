// Every program's outputs are whole or absent. A run that fails late (a write refused by a
// full disk, simulated by a file size limit; a validation file or a point record that
// cannot be read after outputs were written) leaves the folder as it found it, hidden
// temporaries included, and its rerun succeeds. A run killed (SIGKILL) at any moment leaves
// no file under an output's name, or inside its commit the first outputs of the commit, and
// its rerun succeeds; SIGINT, SIGTERM and SIGHUP leave nothing at all (every other signal
// that ends a run: endings_test.cpp). A name taken during
// the run and an output that cannot be made end the run with their messages.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/program_job.hpp"
#include "tests/outputs/run_process.hpp"

namespace {

using testcommon::ProgramJob;
using namespace testoutputs;

// The first `n` records of the rainfall data, optionally without their last field.
std::string rainfall_records(int n, bool drop_last) {
    std::istringstream in(testcommon::slurp(std::string(EXAMPLES_DIR) + "/data/north_american_precipitation_fit.txt"));
    std::string s, line;
    for (int k = 0; k < n && std::getline(in, line); ++k) s += (drop_last ? line.substr(0, line.rfind(' ')) : line) + "\n";
    return s;
}

// A write refused after a little output, as on a full disk: one block of file size, and
// the signal of an oversized write ignored so that the write fails with an error.
const char* const kFullDisk = "ulimit -f 1; trap '' XFSZ;";

struct Step {
    const char* what;
    const char* exe;
    std::string directives;
    std::string fail_prefix;                    // makes the run fail late (with `broken`)
    std::map<std::string, std::string> broken;  // inputs for the failing run
    std::map<std::string, std::string> fixed;   // the same inputs mended for the rerun
    std::string message;                        // of the failing run
    std::set<std::string> outputs;              // what the rerun creates
};

// The suite's jobs in the order their inputs need: each first fails late, then reruns.
TEST(WholeOutputs, LateFailureLeavesNothingAndTheRerunSucceeds) {
    ProgramJob job;
    const std::string knofit_val = example("rainfall_knofit").substr(0, example("rainfall_knofit").size() - 1) +
                                   "val.txt\n50\n6\n\nval.lis\n";
    const std::string points = testcommon::slurp(std::string(EXAMPLES_DIR) + "/colorado_points.txt");
    std::string evlist_job = example("colorado_evlist");
    evlist_job.replace(evlist_job.find(EXAMPLES_DIR + std::string("/colorado_points.txt")),
                       std::string(EXAMPLES_DIR).size() + 20, "pts.txt");
    const std::string old_opt = "CRITKN   4.2\n     1     1     1     5     1     3\n"
                                "1 5 1 3\n  1.00000000E+00\n  1.00000000E+01\n  2.00000000E+00\n";
    const Step steps[] = {
        {"fulfit, full disk", FULFIT_EXE, example("rainfall"), kFullDisk, {}, {},
         "WRTOPT - ERROR WRITING OPTIMIZATION PARAMETERS FILE",
         {"rainfall.res", "rainfall.opt", "rainfall.cof", "rainfall.lis", "rainfall.cov"}},
        {"critab, full disk", CRITAB_EXE, example("rainfall_critab"), kFullDisk, {}, {}, "CRITAB - ERROR WRITING GCV FILE: rainfall.gcv",
         {"rainfall.gcv"}},
        {"knopik, full disk", KNOPIK_EXE, example("rainfall_knopik"), kFullDisk, {}, {}, "KNOPIK - ERROR WRITING KNOT FILE: rainfall.knt",
         {"rainfall.knt"}},
        {"knofit, unreadable validation record", KNOFIT_EXE, knofit_val, "",
         {{"val.txt", rainfall_records(10, true) + "NA9999 -100.0 x 1.0 2.0\n"}}, {{"val.txt", rainfall_records(10, true)}},
         "RDATA - INPUT DATA FILE ERROR: val.txt",
         {"rainfall_knofit.res", "rainfall_knofit.opt", "rainfall_knofit.cof", "rainfall_knofit.lis", "val.lis"}},
        {"knoput, full disk", KNOPUT_EXE, example("rainfall_knoput"), kFullDisk, {}, {}, "KNOPUT - ERROR WRITING NEW KNOT FILE: rainfall2.knt",
         {"rainfall2.knt"}},
        {"knocut, full disk", KNOCUT_EXE, "rainfall.knt\n500\n6\nrainfall_cut.knt\n5\n9\n0\n", kFullDisk, {}, {},
         "KNOCUT - ERROR WRITING NEW KNOT FILE: rainfall_cut.knt",
         {"rainfall_cut.knt"}},
        {"critkn, full disk", CRITKN_EXE, "old.opt\nold.gcv\n", kFullDisk, {{"old.opt", old_opt}}, {}, "CRITKN - ERROR WRITING GCV FILE: old.gcv",
         {"old.gcv"}},
        {"fulfit (Colorado), full disk", FULFIT_EXE, example("colorado_temperature"), kFullDisk, {}, {},
         "WRTOPT - ERROR WRITING OPTIMIZATION PARAMETERS FILE",
         {"colorado.res", "colorado.opt", "colorado.cof", "colorado.lis", "colorado.cov"}},
        {"evlist, bad point record after the point file was created", EVLIST_EXE, evlist_job, "",
         {{"pts.txt", points + "BAD -105.0 x 1500.0\n"}}, {{"pts.txt", points}}, "CALPNT - ERROR READING POINT    10",
         {"colorado_points.out"}},
        {"evgrid, full disk", EVGRID_EXE, example("colorado_evgrid"), kFullDisk, {}, {},
         "WRTROW - ERROR WRITING OUTPUT GRID ROW 3: colorado_tmin.asc",
         {"colorado_tmin.asc", "colorado_tmax.asc", "colorado_tmin_se.asc", "colorado_tmax_se.asc"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (const auto& [name, text] : s.broken) job.write(name, text);
        const std::set<std::string> before = job.files();
        const testcommon::Result failed = job.run(s.exe, s.directives, s.fail_prefix);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.err, s.message + "\n");
        EXPECT_EQ(job.files(), before) << failed.err;  // hidden temporaries included
        for (const auto& [name, text] : s.fixed) job.write(name, text);
        const testcommon::Result rerun = job.run(s.exe, s.directives);
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        for (const std::string& name : s.outputs) EXPECT_TRUE(job.files().count(name)) << name;
    }
}

const std::vector<std::string> kRainfallOutputs{"rainfall.res", "rainfall.opt", "rainfall.cof", "rainfall.lis",
                                                "rainfall.cov"};  // in the order of the commit

// A fit killed (SIGKILL) early, in its passes or while writing leaves no file under an
// output's name (hidden temporaries may stay), and the same job then runs to its end. A kill
// inside the commit, between two renames, leaves the outputs moved before it: the first
// ones in the order of the commit, each whole. A kill after the commit (on a fast machine
// the run may even end by itself first; a slow exit, as under the sanitizers, may be
// killed) finds them all, each byte for byte those of a run left alone.
TEST(WholeOutputs, KilledRunLeavesNoVisibleFile) {
    const std::set<std::string> outputs(kRainfallOutputs.begin(), kRainfallOutputs.end());
    ProgramJob reference;
    ASSERT_EQ(reference.run(FULFIT_EXE, example("rainfall")).status, 0);
    auto expect_whole_outputs = [&](const ProgramJob& job) {
        EXPECT_EQ(visible_files(job), outputs);
        for (const std::string& name : outputs) EXPECT_TRUE(job.read(name) == reference.read(name)) << name;
    };
    for (const int ms : {20, 150, 400, 800, 1500}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        ProgramJob job;
        const std::set<std::string> before = job.files();
        const pid_t pid = start(job, FULFIT_EXE, example("rainfall"));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(pid, SIGKILL);
        const int status = wait_for(pid);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            expect_whole_outputs(job);
            continue;
        }
        // What a kill may leave: a first part of the outputs in the order of the commit.
        std::set<std::string> moved = before;
        size_t k = 0;
        while (k < kRainfallOutputs.size() && visible_files(job) != moved) moved.insert(kRainfallOutputs[k++]);
        EXPECT_EQ(visible_files(job), moved);
        for (size_t j = 0; j < k; ++j)
            EXPECT_TRUE(job.read(kRainfallOutputs[j]) == reference.read(kRainfallOutputs[j])) << kRainfallOutputs[j];
        if (k == kRainfallOutputs.size()) continue;  // killed after its commit
        for (size_t j = 0; j < k; ++j) std::filesystem::remove(job.path(kRainfallOutputs[j]));
        const testcommon::Result rerun = job.run(FULFIT_EXE, example("rainfall"));
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        expect_whole_outputs(job);
    }
}

// SIGINT, SIGTERM and SIGHUP at several moments of a fit (just after its outputs were
// reserved, in its passes, while it writes) leave no file at all, hidden temporaries
// included, and the run ends with the signal's own status. A run that ended by itself first
// has all its outputs.
TEST(WholeOutputs, InterruptedRunLeavesNothing) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        for (const int ms : {0, 100, 300, 700}) {
            SCOPED_TRACE(std::to_string(sig) + " after " + std::to_string(ms) + " ms");
            expect_signal_leaves_nothing(FULFIT_EXE, example("rainfall"), kRainfallOutputs.size(), sig, ms);
        }
}

// A file that someone else creates under an output's name while the run goes on is never
// replaced, whatever the kind of output: the run ends with "FULFIT - OUTPUT FILE ALREADY EXISTS" and
// the name, and leaves nothing of its own. The run is stopped (SIGSTOP) while the file is
// made, so that it is made before the run ends.
TEST(WholeOutputs, NameTakenDuringTheRun) {
    for (const std::string& name : kRainfallOutputs) {
        SCOPED_TRACE(name);
        ProgramJob job;
        const pid_t pid = start(job, FULFIT_EXE, example("rainfall"));
        await_temporaries(job);
        ::kill(pid, SIGSTOP);
        job.write(name, "theirs\n");
        const std::set<std::string> with_theirs = visible_files(job);
        ::kill(pid, SIGCONT);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(job.read("../stderr.txt"), "FULFIT - OUTPUT FILE ALREADY EXISTS: " + name + "\n");
        EXPECT_EQ(job.read(name), "theirs\n");
        EXPECT_EQ(job.files(), with_theirs);
    }
}

// An output that cannot be made (its folder does not exist) ends the run where the program
// makes its outputs, before any work is done (what it prints once it works is not printed),
// with the program's message for a file it cannot create, followed by the name; nothing is
// left.
TEST(WholeOutputs, UnmakableOutputEndsTheRunAtOnce) {
    ProgramJob job;
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    using Run = std::pair<const char*, const char*>;  // a program and its example job
    struct Case {
        std::vector<Run> before;  // runs that make the case's inputs
        const char* exe;
        std::string directives;
        std::string message;
        std::string work;  // what the run prints once it works on its data
    } cases[] = {
        {{}, FULFIT_EXE, replace(example("rainfall"), "\nrainfall.cof", "\nnodir/r.cof"),
         "FULFIT - CANNOT CREATE SURFACE COEFFICIENTS FILE: nodir/r.cof", "SURFACE STATISTICS"},
        {{}, FULFIT_EXE, replace(example("rainfall"), "\nrainfall.cov", "\nnodir/r.cov"),
         "FULFIT - CANNOT CREATE ERROR COVARIANCE FILE: nodir/r.cov", "SURFACE STATISTICS"},
        {{}, KNOPIK_EXE, replace(example("rainfall_knopik"), "\nrainfall.knt", "\nnodir/r.knt"),
         "KNOPIK - CANNOT CREATE KNOT FILE: nodir/r.knt", "rmpair"},
        {{{FULFIT_EXE, "rainfall"}, {KNOPIK_EXE, "rainfall_knopik"}}, KNOFIT_EXE,
         replace(example("rainfall_knofit"), "\nrainfall_knofit.cof", "\nnodir/s.cof"),
         "KNOFIT - CANNOT CREATE SURFACE COEFFICIENTS FILE: nodir/s.cof", "SURFACE STATISTICS"},
        {{}, KNOFIT_EXE, replace(example("rainfall_knofit"), "\nrainfall_knofit.res", "\nnodir/s.res"),
         "KNOFIT - CANNOT CREATE LARGE RESIDUAL FILE: nodir/s.res", "SURFACE STATISTICS"},
        {{}, CRITAB_EXE, replace(example("rainfall_critab"), "\nrainfall.gcv", "\nnodir/r.gcv"),
         "CRITAB - ERROR OPENING OUTPUT GCV FILE: nodir/r.gcv", "PROGRAM CRITAB"},
        {{{KNOFIT_EXE, "rainfall_knofit"}}, KNOPUT_EXE, replace(example("rainfall_knoput"), "\nrainfall2.knt", "\nnodir/r2.knt"),
         "KNOPUT - ERROR OPENING NEW KNOT FILE: nodir/r2.knt", "NEW TOTAL NUMBER OF KNOTS"},
        {{}, KNOCUT_EXE, "rainfall.knt\n500\n6\nnodir/cut.knt\n5\n9\n0\n", "KNOCUT - ERROR OPENING NEW KNOT FILE: nodir/cut.knt",
         "NUMBER OF DATA POINTS TO BE REMOVED"},
        {{{FULFIT_EXE, "colorado_temperature"}}, EVLIST_EXE,
         replace(example("colorado_evlist"), "\ncolorado_points.out", "\nnodir/p.out"),
         "EVLIST - ERROR OPENING OUTPUT POINT FILE: nodir/p.out", "NUMBER OF PNTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (const auto& [exe, cmd] : c.before) ASSERT_EQ(job.run(exe, example(cmd)).status, 0) << cmd;
        const std::set<std::string> before = job.files();
        const testcommon::Result r = job.run(c.exe, c.directives);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.out.find(c.work), std::string::npos) << r.out;
        EXPECT_EQ(job.files(), before);
    }
}

}  // namespace
