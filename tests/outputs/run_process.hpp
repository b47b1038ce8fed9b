// Running a program of the suite as a separate process in a job's folder, for the tests of
// how runs end: started in the background so that a test can signal or kill it, then waited
// for; and the job folder's visible files against its hidden temporaries.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/common/program_job.hpp"

namespace testoutputs {

using testcommon::ProgramJob;

// An example directive file, its data paths made absolute.
inline std::string example(const std::string& job) {
    std::string text = testcommon::slurp(std::string(EXAMPLES_DIR) + "/" + job + ".cmd");
    const std::string rel = "../examples";
    for (size_t at; (at = text.find(rel)) != std::string::npos;) text.replace(at, rel.size(), EXAMPLES_DIR);
    return text;
}

// `text` with the first `from` replaced by `to`; throws when there is none.
inline std::string replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no " + from);
    return text.replace(at, from.size(), to);
}

// The signals a test sends to a run, from SIGINT to SIGPROF: the shell before a run cannot
// give back their default action where the test itself was started with one ignored (SIGHUP
// under nohup), so the child of the test does it before it runs the shell.
inline void default_signals_for_the_run() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2,
                          SIGVTALRM, SIGPROF}) {
        ::signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
}

// Starts `exe` in the job's folder with `directives` on standard input, after `prefix` in
// the shell; the streams go beside the folder.
inline pid_t start(const ProgramJob& job, const char* exe, const std::string& directives,
                   const std::string& prefix = "") {
    job.write("../stdin.txt", directives);
    const std::string cmd = "cd '" + job.path("") + "' && " + prefix + " exec '" + exe +
                            "' < ../stdin.txt > ../stdout.txt 2> ../stderr.txt";
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        default_signals_for_the_run();
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// The wait status of the process.
inline int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The job folder's files that a listing shows: not the hidden temporaries.
inline std::set<std::string> visible_files(const ProgramJob& job) {
    std::set<std::string> visible;
    for (const std::string& name : job.files())
        if (name[0] != '.') visible.insert(name);
    return visible;
}

// Waits until the run has made a hidden temporary (its outputs are reserved), at most 20 s.
inline void await_temporaries(const ProgramJob& job) {
    for (int k = 0; k < 20000; ++k) {
        if (job.files() != visible_files(job)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no temporary appeared";
}

// Sends `sig` to a run `delay_ms` after it has reserved its outputs: either the run was faster
// and ended with status 0 and its `outputs` new files, or it ends by that signal and leaves
// the folder as it found it, hidden temporaries included.
inline void expect_signal_leaves_nothing(const char* exe, const std::string& directives, std::size_t outputs,
                                         int sig, int delay_ms, const std::string& prefix = "") {
    ProgramJob job;
    const std::set<std::string> before = job.files();
    const pid_t pid = start(job, exe, directives, prefix);
    await_temporaries(job);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, sig);
    const int status = wait_for(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXPECT_EQ(visible_files(job).size(), before.size() + outputs);
        return;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(job.files(), before);
}

}  // namespace testoutputs
