// Runs critab or critkn in the work folder of an end-to-end job, and the figures of the
// files they read and write.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fulfit/e2e_harness.hpp"

namespace crit {

inline e2e::Result run(const e2e::Job& job, const char* exe, const std::string& directives) {
    return job.run_exe(exe, directives);
}

// A row of a GCV file: k, the logarithm and the criterion columns, each field cut at its
// fixed columns (I4, F8.3, E12.4 ...).
struct Row {
    int k = 0;
    double l = 0.0;
    std::vector<double> y;
};
inline std::vector<Row> rows(const std::string& text) {
    std::vector<Row> out;
    for (const std::string& rec : e2e::records(text)) {
        Row r;
        r.k = std::atoi(rec.substr(0, 4).c_str());
        r.l = std::strtod(rec.substr(4, 8).c_str(), nullptr);
        for (size_t p = 12; p + 12 <= rec.size(); p += 12) r.y.push_back(std::strtod(rec.substr(p, 12).c_str(), nullptr));
        EXPECT_EQ((rec.size() - 12) % 12, 0u) << rec;
        out.push_back(r);
    }
    return out;
}

// Half a unit in the last of the four mantissa digits that E12.4 prints of `want`.
inline double e12_4_tolerance(double want) {
    if (want == 0.0) return 0.0;
    const double e = std::floor(std::log10(std::fabs(want))) + 1.0;
    return 0.5e-4 * std::pow(10.0, e) * (1.0 + 1e-9);
}

// Values of an (8E16.8) list written by hand for a test: eight a record.
inline std::string list8(const std::vector<double>& v) {
    std::string s;
    char buf[32];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%16.8E", v[i]);
        s += buf;
        if (i % 8 == 7 || i + 1 == v.size()) s += "\n";
    }
    if (v.empty()) s += "\n";
    return s;
}

}  // namespace crit
