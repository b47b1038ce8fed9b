// Runs a program of the suite as a process: a fresh folder per test, the directive stream
// on standard input, standard output (stamp date and time masked), standard error and the
// exit status captured, the files of the folder read back. Any program: its path is an
// argument.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Lines joined, each with its newline.
inline std::string lines(std::initializer_list<std::string> ls) {
    std::string s;
    for (const auto& l : ls) s.append(l).append("\n");
    return s;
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
        const auto in = root_ / "stdin.txt", out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        std::ofstream(in, std::ios::binary) << directives;
        const std::string cmd = "cd '" + (root_ / "work").string() + "' && " + shell_prefix + " '" + exe + "' < '" + in.string() + "' > '" +
                                out.string() + "' 2> '" + err.string() + "'";
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = mask_stamp(slurp(out));
        r.err = slurp(err);
        return r;
    }

private:
    std::filesystem::path root_;
};

}  // namespace testcommon
