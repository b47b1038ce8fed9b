// Every way a run can end, through the real programs: each signal that ends a process, a
// reader that quits early, a file size limit, nohup, a umask that makes files read-only or
// write-only, the faults of file systems at the commit (a preloaded library makes the
// calls fail), one output named twice through a link; and the order of the dialogues when
// an input and an output are both faulty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/common/program_job.hpp"
#include "tests/outputs/run_process.hpp"

namespace {

using testcommon::ProgramJob;
using namespace testoutputs;

const std::set<std::string> kRainfallOutputs{"rainfall.res", "rainfall.opt", "rainfall.cof", "rainfall.lis",
                                             "rainfall.cov"};

// Each signal whose default action ends a process, sent to a fit between its reservation
// and its commit: no file is left, hidden temporaries included, and the process ends with
// that signal. A fit that was faster ends with all its outputs.
TEST(RunEndings, EverySignalThatEndsTheRunRemovesItsFiles) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2,
                          SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(sig));
        // No core file from the signals whose default action dumps one.
        expect_signal_leaves_nothing(FULFIT_EXE, example("rainfall"), kRainfallOutputs.size(), sig, 0, "ulimit -c 0;");
    }
}

// A run started with SIGHUP ignored (nohup) keeps ignoring it: the hang-up changes nothing
// and the run ends with status 0 and its outputs.
TEST(RunEndings, NohupKeepsIgnoringTheHangUp) {
    ProgramJob job;
    const pid_t pid = start(job, FULFIT_EXE, example("rainfall"), "trap '' HUP;");
    await_temporaries(job);
    ::kill(pid, SIGHUP);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(visible_files(job), kRainfallOutputs);
}

// A reader that quits early (SIGPIPE on the next write to standard output) and a file size
// limit met by an output (SIGXFSZ) end the run with their signal and leave nothing.
TEST(RunEndings, ReaderGoneOrFileTooLargeLeavesNothing) {
    struct Case {
        const char* what;
        std::string command;  // in the job folder; prints the program's status
        int signal;
    } cases[] = {
        {"| head", "'" FULFIT_EXE "' < ../stdin.txt | head -c 100 > /dev/null; echo ${PIPESTATUS[0]}", SIGPIPE},
        // The limit is the program's alone (a subshell): the shell that reports, and the
        // status file it writes, keep theirs.
        {"ulimit -f", "(ulimit -c 0; ulimit -f 1; exec '" FULFIT_EXE "' < ../stdin.txt > /dev/null 2>&1); echo $?", SIGXFSZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramJob job;
        job.write("../stdin.txt", example("rainfall"));
        const std::set<std::string> before = job.files();
        job.write("../run.sh", c.command + "\n");
        const std::string cmd = "cd '" + job.path("") + "' && bash ../run.sh > ../status.txt";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(job.read("../status.txt"), std::to_string(128 + c.signal) + "\n");
        EXPECT_EQ(job.files(), before);
    }
}

// A run that fails in its dialogue once outputs are open and written to (evgrid: an illegal
// error grid format, after the surface grids' headers), under a file size limit of 0: the
// writers' buffers are dropped, not written, so the run ends with its message and status 1
// (not by SIGXFSZ, status 153, without a message), and leaves nothing. Its streams are
// pipes, which the limit does not touch.
TEST(RunEndings, FailureInTheDialogueUnderAFileSizeLimitOfZero) {
    ProgramJob job;
    ASSERT_EQ(job.run(FULFIT_EXE, example("colorado_temperature")).status, 0);
    job.write("../stdin.txt", replace(example("colorado_evgrid"), "(205(1X,F8.4))", "(205(1X,K8.4))"));
    const std::set<std::string> before = job.files();
    job.write("../run.sh", "(ulimit -c 0; ulimit -f 0; exec '" EVGRID_EXE
                           "' < ../stdin.txt 2>&1 > /dev/null) | cat; echo \"status ${PIPESTATUS[0]}\"\n");
    const std::string cmd = "cd '" + job.path("") + "' && bash ../run.sh > ../result.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(job.read("../result.txt"), "OPNGRD - ILLEGAL OUTPUT GRID FORMAT\nstatus 1\n");
    EXPECT_EQ(job.files(), before);  // hidden temporaries included
}

// Runs `exe` as an unprivileged user where the test runs as root (nobody, through
// setpriv), with `umask`; false when that cannot be done here.
bool run_unprivileged(const ProgramJob& job, const char* exe, const std::string& directives, const char* umask,
                      testcommon::Result& r) {
    std::string prefix = std::string("umask ") + umask + ";";
    if (::geteuid() == 0) {
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) return false;
        std::filesystem::permissions(job.path(".."), std::filesystem::perms::all);
        std::filesystem::permissions(job.path(""), std::filesystem::perms::all);
        // The programs and the examples must be reachable by that user.
        const std::string probe = std::string("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '") + exe +
                                  "' -a -r '" EXAMPLES_DIR "/data/north_american_precipitation_fit.txt'";
        if (std::system(probe.c_str()) != 0) return false;
        prefix += " setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    r = job.run(exe, directives, prefix);
    return true;
}

// A signal that lands once the last output is in place, while the run still prints (its
// standard output is a pipe read slowly), changes nothing: the run has succeeded, ends with
// status 0 and leaves every output.
TEST(RunEndings, SignalAfterTheCommitChangesNothing) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ProgramJob job;
        job.write("../stdin.txt", example("rainfall"));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            default_signals_for_the_run();
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            if (::chdir(job.path("").c_str()) != 0) ::_exit(127);
            if (!std::freopen("../stdin.txt", "r", stdin)) ::_exit(127);
            ::execl(FULFIT_EXE, FULFIT_EXE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char buf[64];
            while (::read(fds[0], buf, done ? sizeof buf : 16) > 0)
                if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        for (int k = 0; k < 60000 && visible_files(job) != kRainfallOutputs; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, sig);
        done = true;
        const int status = wait_for(pid);
        reader.join();
        ::close(fds[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(job.files(), kRainfallOutputs);
    }
}

// A umask that makes the new files read-only (0222) or write-only (0444): each output is
// written through the descriptor that created it, so the run ends as with any umask, with
// status 0 and every output whole, of the mode that umask gives.
TEST(RunEndings, UmaskThatLeavesFilesReadOnlyOrWriteOnly) {
    ProgramJob reference;
    ASSERT_EQ(reference.run(FULFIT_EXE, example("rainfall")).status, 0);
    for (const char* umask : {"0222", "0444"}) {
        SCOPED_TRACE(umask);
        ProgramJob job;
        testcommon::Result r;
        if (!run_unprivileged(job, FULFIT_EXE, example("rainfall"), umask, r)) GTEST_SKIP() << "no unprivileged user";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(visible_files(job), kRainfallOutputs);
        const mode_t want = 0666 & ~static_cast<mode_t>(std::stoi(umask, nullptr, 8));
        for (const std::string& name : kRainfallOutputs) {
            struct stat st;
            ASSERT_EQ(::stat(job.path(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, want) << name;
            std::filesystem::permissions(job.path(name), std::filesystem::perms::owner_read, std::filesystem::perm_options::add);
            EXPECT_TRUE(job.read(name) == reference.read(name)) << name;
        }
    }
}

// The file systems' faults at the commit, on critkn's one output: a folder flush the file
// system does not support and a file system with neither renameat2 nor hard links still
// give a finished run; a flush or a rename that fails ends the run with the program's
// message, and nothing is left.
TEST(RunEndings, FileSystemFaultsAtTheCommit) {
    const std::string old_opt = "CRITKN   4.2\n     1     1     1     5     1     3\n"
                                "1 5 1 3\n  1.00000000E+00\n  1.00000000E+01\n  2.00000000E+00\n";
    struct Case {
        const char* fault;
        int status;
        std::string err;
    } cases[] = {
        {"folder_fsync_einval", 0, ""},
        {"no_links", 0, ""},
        {"file_fsync_eio", 1, "CRITKN - ERROR WRITING OUTPUT FILE: old.gcv\n"},
        {"rename_eio", 1, "CRITKN - ERROR MOVING OUTPUT FILE INTO PLACE: old.gcv\n"},
        {"folder_fsync_eio", 1, "CRITKN - ERROR WRITING OUTPUT FOLDER: .\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ProgramJob job;
        job.write("old.opt", old_opt);
        const std::string prefix = std::string("ASAN_OPTIONS=verify_asan_link_order=0 FS_FAULT=") + c.fault +
                                   " LD_PRELOAD='" FS_FAULTS_LIB "'";
        const testcommon::Result r = job.run(CRITKN_EXE, "old.opt\nold.gcv\n", prefix);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        const std::set<std::string> want = c.status == 0 ? std::set<std::string>{"old.opt", "old.gcv"}
                                                         : std::set<std::string>{"old.opt"};
        EXPECT_EQ(job.files(), want);  // hidden temporaries included
    }
}

// One output named twice through a link to its folder (here -> .) is found at the second
// name, before the data are read.
TEST(RunEndings, OneFileNamedTwiceThroughALink) {
    ProgramJob job;
    std::filesystem::create_directory_symlink(".", job.path("here"));
    const testcommon::Result r =
        job.run(FULFIT_EXE, replace(example("rainfall"), "\nrainfall.lis", "\nhere/rainfall.res"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "GETFILA - OUTPUT FILE NAMED TWICE: here/rainfall.res\n");
    EXPECT_EQ(r.out.find("DATA SUMMARY"), std::string::npos);
    EXPECT_EQ(job.files(), (std::set<std::string>{"here"}));
}

// A job whose input and output are both faulty (an input that is missing or unreadable, an
// output in a folder that does not exist) ends with the message the run's order meets first,
// after every prompt before it; nothing is left. The fitting programs read the validation
// data after making the optimisation parameters, error covariance and surface coefficients
// files, and before the other outputs; critab and critkn make the GCV file after the last
// pass block.
TEST(RunEndings, FaultyInputAndOutputTheFirstInTheRunsOrder) {
    ProgramJob job;
    ASSERT_EQ(job.run(FULFIT_EXE, example("colorado_temperature")).status, 0);
    ASSERT_EQ(job.run(FULFIT_EXE, example("rainfall")).status, 0);
    ASSERT_EQ(job.run(KNOPIK_EXE, example("rainfall_knopik")).status, 0);
    job.write("empty.opt", "");
    job.write("bad.dat", "NA0001 -100.0 x 1.0\n");
    job.write("bad.knt", "x\n");
    // Parameter files whose head reads and whose first pass block does not.
    {
        const std::string opt = job.read("rainfall.opt");
        const size_t head = opt.find('\n', opt.find('\n') + 1);
        ASSERT_NE(head, std::string::npos);
        job.write("badpass.opt", opt.substr(0, head + 1) + "x\n");
    }
    job.write("badpass_old.opt", "CRITKN   4.2\n     1     1     1     5     1     3\nx\n");
    // The fits with bad.dat as their validation data file, for the blank name that ends them.
    const auto validated = [](std::string directives) {
        if (directives.size() < 2 || directives.substr(directives.size() - 2) != "\n\n")
            throw std::runtime_error("no blank validation name");
        return directives.substr(0, directives.size() - 1) + "bad.dat\n100\n6\n\n\n";
    };
    // The rainfall fit's directives with output names that the run above did not take.
    std::string rainfall = example("rainfall");
    for (const char* ext : {"res", "opt", "cof", "lis", "cov"})
        rainfall = replace(rainfall, std::string("\nrainfall.") + ext, std::string("\nv.") + ext);
    struct Case {
        const char* what;
        const char* exe;
        std::string directives;
        std::string err;
        std::string last;  // the last prompt the run asks
    } cases[] = {
        {"evlist: point file and output folder missing", EVLIST_EXE,
         replace(replace(example("colorado_evlist"), std::string(EXAMPLES_DIR) + "/colorado_points.txt", "none.txt"),
                 "\ncolorado_points.out", "\nnodir/p.out"),
         "EVLIST - ERROR OPENING INPUT POINT FILE: none.txt", "OUTPUT POINT FORMAT"},
        {"fulfit: data file missing", FULFIT_EXE,
         replace(replace(example("rainfall"), std::string(EXAMPLES_DIR) + "/data/north_american_precipitation_fit.txt",
                         "none.dat"),
                 "\nrainfall.res", "\nnodir/r.res"),
         "GETFILA - INPUT DATA FILE DOES NOT EXIST: none.dat", "DATA FILE NAME"},
        {"knofit: knot file missing", KNOFIT_EXE,
         replace(replace(example("rainfall_knofit"), "\nrainfall.knt", "\nnone.knt"), "\nrainfall_knofit.res",
                 "\nnodir/k.res"),
         "GETFILB - INPUT KNOT FILE DOES NOT EXIST: none.knt", "KNOT INDEX FILE NAME"},
        {"fulfit: validation record unreadable, large residual folder missing", FULFIT_EXE,
         validated(replace(rainfall, "\nv.res", "\nnodir/r.res")),
         "RDATA - INPUT DATA FILE ERROR: bad.dat", "MAXIMUM NUMBER OF VALIDATION DATA POINTS"},
        {"fulfit: validation record unreadable, optimisation parameters folder missing", FULFIT_EXE,
         validated(replace(rainfall, "\nv.opt", "\nnodir/r.opt")),
         "FULFIT - CANNOT CREATE OPTIMIZATION PARAMETERS FILE: nodir/r.opt", "MAXIMUM NUMBER OF VALIDATION DATA POINTS"},
        {"knofit: validation record unreadable, surface coefficients folder missing", KNOFIT_EXE,
         validated(replace(example("rainfall_knofit"), "\nrainfall_knofit.cof", "\nnodir/k.cof")),
         "KNOFIT - CANNOT CREATE SURFACE COEFFICIENTS FILE: nodir/k.cof", "MAXIMUM NUMBER OF VALIDATION DATA POINTS"},
        {"knofit: knot record unreadable, validation record unreadable, data list folder missing", KNOFIT_EXE,
         validated(replace(replace(example("rainfall_knofit"), "\nrainfall.knt", "\nbad.knt"), "\nrainfall_knofit.lis",
                           "\nnodir/k.lis")),
         "KNOFIT - ERROR READING KNOT INDEX FILE RECORD 1", "MAXIMUM NUMBER OF VALIDATION DATA POINTS"},
        {"knopik: a data record unreadable", KNOPIK_EXE,
         replace(replace(example("rainfall_knopik"), std::string(EXAMPLES_DIR) + "/data/north_american_precipitation_fit.txt",
                         "bad.dat"),
                 "\nrainfall.knt", "\nnodir/r.knt"),
         "", "OUTPUT REJECTED POINTS FILE"},
        {"knoput: old knot file missing", KNOPUT_EXE,
         replace(replace(example("rainfall_knoput"), "rainfall.knt\n", "none.knt\n"), "\nrainfall2.knt", "\nnodir/r2.knt"),
         "KNOPUT - ERROR OPENING OLD KNOT FILE: none.knt", "OLD KNOT FILE NAME"},
        {"knocut: old knot file missing", KNOCUT_EXE, "none.knt\n500\n6\nnodir/cut.knt\n5\n9\n0\n",
         "KNOCUT - ERROR OPENING OLD KNOT FILE: none.knt", "NO. OF CHARACTERS IN SITE LABEL"},
        {"critab: parameter file missing", CRITAB_EXE,
         replace(replace(example("rainfall_critab"), "rainfall.opt", "none.opt"), "\nrainfall.gcv", "\nnodir/r.gcv"),
         "CRITAB - ERROR OPENING OPTIMISATION PARAMETER FILE: none.opt", "OPTIMISATION PARAMETERS FILE"},
        {"critab: pass block unreadable", CRITAB_EXE, "badpass.opt\n1\nnodir/r.gcv\n",
         "RDOPT2 - ERROR READING SURFACE NUMBERS", "OUTPUT FILE NAME"},
        {"critkn: parameter file empty", CRITKN_EXE, "empty.opt\nnodir/e.gcv\n", "RDOPB1 - EMPTY PARAMETER FILE",
         "OUTPUT FILE NAME"},
        {"critkn: pass block unreadable", CRITKN_EXE, "badpass_old.opt\nnodir/e.gcv\n",
         "RDOPB2 - ERROR READING SURFACE NUMBERS", "OUTPUT FILE NAME"},
        {"evgrid: surface file missing", EVGRID_EXE,
         replace(replace(example("colorado_evgrid"), "colorado.cof", "none.cof"), "\ncolorado_tmin.asc", "\nnodir/t.asc"),
         "GETSUR - ERROR OPENING SURFACE FILE: none.cof", "SURFACE FILE NAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = job.files();
        const testcommon::Result r = job.run(c.exe, c.directives);
        EXPECT_EQ(r.status, 1);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err + "\n");
        }
        if (c.err.find("nodir") == std::string::npos) {
            EXPECT_EQ(r.err.find("nodir"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find(c.last), std::string::npos) << r.out;
        EXPECT_EQ(job.files(), before);
    }
}

}  // namespace
