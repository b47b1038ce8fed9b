// Runs a program of the suite as a process: the directive stream on standard input,
// standard output, standard error and the exit status captured (run_program); and a fresh
// folder per test to run it in, whose files are read back (ProgramJob, which masks the
// stamp's date and time). Any program: its path is an argument.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

#include "tests/common/stamp_mask.hpp"

namespace testcommon {

struct Result {
    std::string out, err;
    int status = -1;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// What a shell command prints on standard output (its standard error dropped).
inline std::string capture(const std::string& command) {
    std::string text;
    if (std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        ::pclose(p);
    }
    return text;
}

// Lines joined, each with its newline.
inline std::string lines(std::initializer_list<std::string> ls) {
    std::string s;
    for (const auto& l : ls) s.append(l).append("\n");
    return s;
}

// Runs `exe` in the folder `dir` with `directives` on standard input. The three streams
// pass through stdin.txt, stdout.txt and stderr.txt in the folder `scratch`, removed
// afterwards. `shell_prefix` is put before the command in the shell (for example a ulimit).
inline Result run_program(const std::filesystem::path& dir, const std::filesystem::path& scratch, const std::string& exe,
                          const std::string& directives, const std::string& shell_prefix = "") {
    const auto in = scratch / "stdin.txt", out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    std::ofstream(in, std::ios::binary) << directives;
    const std::string cmd = "cd '" + dir.string() + "' && " + shell_prefix + " '" + exe + "' < '" + in.string() +
                            "' > '" + out.string() + "' 2> '" + err.string() + "'";
    const int rc = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    for (const auto& p : {in, out, err}) std::filesystem::remove(p);
    return r;
}

// "work" is the folder the program runs in; the captured streams lie beside it.
class ProgramJob {
public:
    ProgramJob() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root_ = std::filesystem::path(::testing::TempDir()) / ("job_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "work");
    }
    ~ProgramJob() { std::filesystem::remove_all(root_); }
    ProgramJob(const ProgramJob&) = delete;
    ProgramJob& operator=(const ProgramJob&) = delete;

    std::string path(const std::string& file) const { return (root_ / "work" / file).string(); }
    void write(const std::string& file, const std::string& text) const {
        std::ofstream(path(file), std::ios::binary) << text;
    }
    std::string read(const std::string& file) const { return slurp(path(file)); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root_ / "work")) names.insert(e.path().filename());
        return names;
    }

    // Runs `exe` in the work folder with `directives` on standard input. `shell_prefix` is
    // put before the command in the shell (for example a ulimit).
    Result run(const std::string& exe, const std::string& directives, const std::string& shell_prefix = "") const {
        Result r = run_program(root_ / "work", root_, exe, directives, shell_prefix);
        r.out = mask_stamp(r.out);
        return r;
    }

protected:
    // The folder that holds "work".
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

}  // namespace testcommon
