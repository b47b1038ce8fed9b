// Every program's outputs are whole or absent. A run that fails late (a write refused by a
// full disk, simulated by a file size limit; a validation file or a point record that
// cannot be read after outputs were written) leaves the folder as it found it, hidden
// temporaries included, and its rerun succeeds. A run killed at any moment leaves no file
// under an output's name, and its rerun succeeds.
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

namespace {

using testcommon::ProgramJob;

// An example directive file, its data paths made absolute.
std::string example(const std::string& job) {
    std::string text = testcommon::slurp(std::string(EXAMPLES_DIR) + "/" + job + ".cmd");
    const std::string rel = "../examples";
    for (size_t at; (at = text.find(rel)) != std::string::npos;) text.replace(at, rel.size(), EXAMPLES_DIR);
    return text;
}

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
        {"critab, full disk", CRITAB_EXE, example("rainfall_critab"), kFullDisk, {}, {}, "CRITAB - ERROR WRITING GCV FILE",
         {"rainfall.gcv"}},
        {"knopik, full disk", KNOPIK_EXE, example("rainfall_knopik"), kFullDisk, {}, {}, "KNOPIK - ERROR WRITING KNOT FILE",
         {"rainfall.knt"}},
        {"knofit, unreadable validation record", KNOFIT_EXE, knofit_val, "",
         {{"val.txt", rainfall_records(10, true) + "NA9999 -100.0 x 1.0 2.0\n"}}, {{"val.txt", rainfall_records(10, true)}},
         "RDATA - INPUT DATA FILE ERROR",
         {"rainfall_knofit.res", "rainfall_knofit.opt", "rainfall_knofit.cof", "rainfall_knofit.lis", "val.lis"}},
        {"knoput, full disk", KNOPUT_EXE, example("rainfall_knoput"), kFullDisk, {}, {}, "KNOPUT - ERROR WRITING NEW KNOT FILE",
         {"rainfall2.knt"}},
        {"knocut, full disk", KNOCUT_EXE, "rainfall.knt\n500\n6\nrainfall_cut.knt\n5\n9\n0\n", kFullDisk, {}, {},
         "KNOCUT - ERROR WRITING NEW KNOT FILE",
         {"rainfall_cut.knt"}},
        {"critkn, full disk", CRITKN_EXE, "old.opt\nold.gcv\n", kFullDisk, {{"old.opt", old_opt}}, {}, "CRITKN - ERROR WRITING GCV FILE",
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

// Runs `exe` in the job's folder and kills it with SIGKILL after `delay`. Returns true when
// the kill ended it, false when the run had already ended by itself.
bool run_and_kill(const ProgramJob& job, const char* exe, const std::string& directives, std::chrono::milliseconds delay,
                  int& exit_status) {
    job.write("../stdin.txt", directives);
    const std::string cmd = "cd '" + job.path("") + "' && exec '" + exe + "' < ../stdin.txt > ../stdout.txt 2>&1";
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The job folder's files that a listing shows: not the hidden temporaries.
std::set<std::string> visible_files(const ProgramJob& job) {
    std::set<std::string> visible;
    for (const std::string& name : job.files())
        if (name[0] != '.') visible.insert(name);
    return visible;
}

// A fit killed early, in its passes or while writing: no file under an output's name
// (hidden temporaries may stay), and the same job then runs to its end. A kill may also come
// after the run has put its outputs in place (on a fast machine the run may even end by
// itself first; a slow exit, as under the sanitizers, may be killed): the outputs are then
// all there, each whole, byte for byte those of a run left alone. Never some of them.
TEST(WholeOutputs, KilledRunLeavesNoVisibleFile) {
    const std::set<std::string> outputs{"rainfall.cof", "rainfall.cov", "rainfall.lis", "rainfall.opt", "rainfall.res"};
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
        int exit_status = 0;
        const bool killed = run_and_kill(job, FULFIT_EXE, example("rainfall"), std::chrono::milliseconds(ms), exit_status);
        if (!killed) {
            EXPECT_EQ(exit_status, 0);
            expect_whole_outputs(job);
            continue;
        }
        if (visible_files(job) != before) {
            expect_whole_outputs(job);  // killed after its outputs were in place
            continue;
        }
        const testcommon::Result rerun = job.run(FULFIT_EXE, example("rainfall"));
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        expect_whole_outputs(job);
    }
}

}  // namespace
