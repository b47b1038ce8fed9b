// Runs the fulfit program itself (or another of the suite) in a fresh folder per job: the
// directive stream on standard input, standard output, standard error and the exit status
// captured, the files written read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"

namespace e2e {

using testcommon::Result;

// A folder of its own per job: "work" is where the program runs and writes its files;
// the captured streams lie beside it.
class Job : public testcommon::ProgramJob {
public:
    bool exists(const std::string& file) const { return std::filesystem::exists(path(file)); }
    // A symbolic link `name` beside the work folder, so that "../name" reaches `target`.
    void link_beside(const std::string& name, const std::string& target) const {
        std::filesystem::create_directory_symlink(target, root() / name);
    }

    // Runs fulfit in the work folder with `directives` on standard input, its output as
    // written. `shell_prefix` is put before the command in the shell (for example a ulimit).
    Result run(const std::string& directives, const std::string& shell_prefix = "") const {
        return run_exe(FULFIT_EXE, directives, shell_prefix);
    }
    // The same for any program.
    Result run_exe(const std::string& exe, const std::string& directives, const std::string& shell_prefix = "") const {
        return testcommon::run_program(root() / "work", root(), exe, directives, shell_prefix);
    }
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
