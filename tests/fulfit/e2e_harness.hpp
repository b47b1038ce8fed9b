// Runs the fulfit program itself: a fresh folder per job, the directive stream on standard
// input, standard output, standard error and the exit status captured, the files written
// read back.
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
#include <vector>

namespace e2e {

struct Result {
    std::string out, err;
    int status = -1;
};

// A folder of its own per job: "work" is where the program runs and writes its files;
// the captured streams lie beside it.
class Job {
public:
    Job() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root_ = std::filesystem::path(::testing::TempDir()) / ("fulfit_e2e_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "work");
    }
    ~Job() { std::filesystem::remove_all(root_); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    std::string path(const std::string& file) const { return (root_ / "work" / file).string(); }
    void write(const std::string& file, const std::string& text) const {
        std::ofstream(path(file), std::ios::binary) << text;
    }
    std::string read(const std::string& file) const {
        std::ifstream in(path(file), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& file) const { return std::filesystem::exists(path(file)); }
    // A symbolic link `name` beside the work folder, so that "../name" reaches `target`.
    void link_beside(const std::string& name, const std::string& target) const {
        std::filesystem::create_directory_symlink(target, root_ / name);
    }
    // The names of the files in the work folder.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root_ / "work")) names.insert(e.path().filename());
        return names;
    }

    // Runs fulfit in the work folder with `directives` on standard input. `shell_prefix` is
    // put before the command in the shell (for example a ulimit).
    Result run(const std::string& directives, const std::string& shell_prefix = "") const {
        const auto in = root_ / "stdin.txt", out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        std::ofstream(in, std::ios::binary) << directives;
        const std::string cmd = "cd '" + (root_ / "work").string() + "' && " + shell_prefix + " '" FULFIT_EXE "' < '" +
                                in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        auto slurp = [](const std::filesystem::path& p) {
            std::ifstream f(p, std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            return s.str();
        };
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

private:
    std::filesystem::path root_;
};

// The records of a text without their newlines.
inline std::vector<std::string> records(const std::string& text) {
    std::vector<std::string> r;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        r.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return r;
}

inline std::string lines(std::initializer_list<std::string> ls) {
    std::string s;
    for (const auto& l : ls) s.append(l).append("\n");
    return s;
}

inline std::string last_line(const std::string& out) {
    const auto r = records(out);
    return r.empty() ? std::string() : r.back();
}

// The stamp line with its date and time replaced by letters, after checking that they
// have the layout dd/mm/yyyy and hh.mm.ss.
const char* const kStamp = " PROGRAM FULFIT  VERSION 4.36  DATE dd/mm/yyyy  TIME hh.mm.ss";
inline std::string mask_stamp(const std::string& out) {
    const std::string mask = kStamp;
    std::string masked;
    for (const std::string& line : records(out)) {
        bool stamp = line.size() == mask.size();
        for (size_t i = 0; stamp && i < line.size(); ++i) {
            const char m = mask[i];
            const bool digit = m == 'd' || m == 'm' || m == 'y' || m == 'h' || m == 's';
            stamp = digit ? (line[i] >= '0' && line[i] <= '9') : line[i] == m;
        }
        masked += (stamp ? mask : line) + "\n";
    }
    return masked;
}

// The lines of `out` from the first that equals `first` up to (not including) the first
// later line that equals `stop` (or to the end).
inline std::vector<std::string> section(const std::string& out, const std::string& first,
                                        const std::string& stop = "") {
    const auto r = records(out);
    std::vector<std::string> s;
    bool in = false;
    for (const auto& l : r) {
        if (!in && l == first)
            in = true;
        else if (in && !stop.empty() && l == stop)
            break;
        if (in) s.push_back(l);
    }
    return s;
}

// The answers of one fulfit dialogue, in order, with defaults for a small two-variable fit
// of one surface by GCV that writes no file and validates nothing.
struct Directives {
    std::string title = "TEST SURFACE";
    std::string units = "0";
    int nhs = 2, nhc = 0, nss = 0, nsc = 0;
    std::vector<std::string> vars = {"0 10", "0 10"};  // limits lines, with coefficient lines
    int dtrans = 0, order = 2, nsurf = 1, nrelvar = 0;
    std::vector<std::string> smoothing = {"1", "1"};  // optimization and smoothing directives
    std::string data = "data.txt";
    std::string maxpts = "100";
    std::string width = "0";
    std::string format = "";
    std::string resid, opt, cof, list, cov;
    std::vector<std::string> validation = {""};

    std::string text() const {
        std::ostringstream s;
        s << title << "\n" << units << "\n" << nhs << "\n" << nhc << "\n" << nss << "\n" << nsc << "\n";
        for (const auto& v : vars) s << v << "\n";
        s << dtrans << "\n" << order << "\n" << nsurf << "\n" << nrelvar << "\n";
        for (const auto& v : smoothing) s << v << "\n";
        s << data << "\n" << maxpts << "\n" << width << "\n" << format << "\n";
        s << resid << "\n" << opt << "\n" << cof << "\n" << list << "\n" << cov << "\n";
        for (const auto& v : validation) s << v << "\n";
        return s.str();
    }
};

}  // namespace e2e
