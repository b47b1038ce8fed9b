// Running the evlist program, and reading what it writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"
#include "tests/common/stamp_mask.hpp"
#include "tests/support/full_knot_fit.hpp"
#include "tests/fulfit/temp_dir.hpp"

namespace evtest {

using Run = testcommon::Result;

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Runs the evlist program in `dir` with `directives` on its standard input.
inline Run run_evlist(const fixture::TempDir& dir, const std::string& directives) {
    return testcommon::run_program(dir.path(""), dir.path(""), EVLIST_EXE, directives);
}

using testcommon::mask_stamp;

// The values of each record of a free-form file (a quoted first value is skipped).
inline std::vector<std::vector<double>> records(const std::string& text, std::vector<std::string>* labels = nullptr) {
    std::vector<std::vector<double>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> v;
        size_t i = line.find_first_not_of(' ');
        if (i != std::string::npos && line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (labels) labels->push_back(line.substr(i + 1, close - i - 1));
            line = line.substr(close + 1);
        }
        std::istringstream vals(line);
        double d;
        while (vals >> d) v.push_back(d);
        out.push_back(v);
    }
    return out;
}

}  // namespace evtest
