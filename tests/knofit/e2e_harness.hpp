// End-to-end runs of knofit (and of fulfit, critab and evlist beside it): small scattered
// fixtures written by the test, the directive streams of both fitting programs from one
// set of answers, and comparisons of the numbers of two files to rounding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"

namespace kfe {

using testcommon::ProgramJob;
using testcommon::Result;

// A scattered data point with a site label and one value per surface.
struct Point {
    double x = 0.0, y = 0.0;
    std::vector<double> z;
};

// n points in [0, 10]^2 from a fixed linear congruential sequence, with smooth values plus
// a little noise for each of nsurf surfaces.
inline std::vector<Point> scatter(int n, int nsurf, unsigned seed) {
    unsigned long long s = seed * 2654435761ULL + 1;
    auto uniform = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    std::vector<Point> pts(static_cast<size_t>(n));
    for (auto& p : pts) {
        p.x = std::round(10000.0 * uniform()) / 1000.0;
        p.y = std::round(10000.0 * uniform()) / 1000.0;
        for (int j = 0; j < nsurf; ++j)
            p.z.push_back(std::round(1e5 * (std::sin(0.4 * p.x + j) + std::cos(0.3 * p.y) + 0.2 * (uniform() - 0.5))) /
                          1e5);
    }
    return pts;
}

// Records "Snnn x y z..." (label width 4).
inline std::string data_text(const std::vector<Point>& pts) {
    std::ostringstream o;
    char buf[64];
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(buf, sizeof buf, "S%03zu %.3f %.3f", i + 1, pts[i].x, pts[i].y);
        o << buf;
        for (double z : pts[i].z) {
            std::snprintf(buf, sizeof buf, " %.5f", z);
            o << buf;
        }
        o << "\n";
    }
    return o.str();
}

// A knot index file: one data point index a record, with the point's label after it.
inline std::string knot_text(const std::vector<int>& idx) {
    std::string s;
    char buf[32];
    for (int i : idx) {
        std::snprintf(buf, sizeof buf, "%6d S%03d\n", i, i);
        s += buf;
    }
    return s;
}

// The answers of one fit: two head spline variables on [0, 10] (or nhs head and nss surface
// spline variables, one limits line each), GCV, labels of width 4, no files written and no
// validation. fulfit() leaves out the knot and flag file answers.
struct Directives {
    std::string title = "KNOT TEST";
    int nhs = 2, nss = 0;
    int nsurf = 1, nrelvar = 0;
    std::vector<std::string> vars = {"0 10", "0 10"};
    std::vector<std::string> smoothing = {"1", "1"};
    std::string maxpts = "100", width = "4";
    std::string format;  // data format; blank: free-form records
    std::string knots = "knots.txt", maxknots = "100";
    std::string flags_in, flags_out, resid, opt, cof, list, cov;
    std::vector<std::string> validation = {""};  // the validation dialogue's answers

    std::string head() const {
        std::ostringstream s;
        s << title << "\n0\n" << nhs << "\n0\n" << nss << "\n0\n";
        for (const auto& v : vars) s << v << "\n";
        s << "0\n2\n" << nsurf << "\n" << nrelvar << "\n";
        for (const auto& v : smoothing) s << v << "\n";
        s << "data.txt\n" << maxpts << "\n" << width << "\n" << format << "\n";
        return s.str();
    }
    std::string outputs() const {
        std::string s = resid + "\n" + opt + "\n" + cof + "\n" + list + "\n" + cov + "\n";
        for (const auto& v : validation) s += v + "\n";
        return s;
    }
    std::string knofit() const {
        return head() + knots + "\n" + maxknots + "\n" + flags_in + "\n" + flags_out + "\n" + outputs();
    }
    std::string fulfit() const { return head() + outputs(); }
};

// from, from + step, ... up to `to`.
inline std::vector<int> range(int from, int to, int step = 1) {
    std::vector<int> v;
    for (int i = from; i <= to; i += step) v.push_back(i);
    return v;
}

// The lines of `out` from the first that contains `from` up to the first later one that
// contains `to`.
inline std::string section(const std::string& out, const std::string& from, const std::string& to) {
    const size_t a = out.find(from);
    if (a == std::string::npos) return {};
    const size_t b = out.find(to, a + from.size());
    return out.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The records of a text without their newlines.
inline std::vector<std::string> records(const std::string& text) {
    std::vector<std::string> r;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

inline std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    return t;
}

inline bool number(const std::string& t, double& v) {
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end != t.c_str() && *end == '\0';
}

// Half a unit in the last digit printed in `t` ("0.123E-01", "-1.69", "17").
inline double last_digit(const std::string& t) {
    const size_t e = t.find_first_of("Ee");
    const std::string mant = t.substr(0, e);
    const size_t dot = mant.find('.');
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
    const int exp = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
    return 0.5 * std::pow(10.0, exp - decimals);
}

// The two texts hold the same words, and numbers that agree to `rel` relative (to 1e-3 rel
// of the largest magnitude of the text near 0), or to the last printed digit. With `unsigned_ints`, integers are
// compared without their signs (a data point index is negated for a knot point).
inline void expect_same_numbers(const std::string& want, const std::string& got, double rel, bool unsigned_ints,
                                const std::string& what) {
    const auto a = tokens(want), b = tokens(got);
    ASSERT_EQ(a.size(), b.size()) << what;
    double scale = 0.0, v = 0.0;
    for (const auto& t : a)
        if (number(t, v)) scale = std::max(scale, std::fabs(v));
    for (size_t k = 0; k < a.size(); ++k) {
        double x = 0.0, y = 0.0;
        if (!number(a[k], x) || !number(b[k], y)) {
            EXPECT_EQ(a[k], b[k]) << what << " word " << k;
            continue;
        }
        const bool integer = a[k].find_first_of(".Ee") == std::string::npos;
        if (integer && unsigned_ints) x = std::fabs(x), y = std::fabs(y);
        const double tol =
            std::max({rel * std::max(std::fabs(x), 1e-3 * scale), last_digit(a[k]) + last_digit(b[k])});
        EXPECT_NEAR(x, y, tol) << what << " word " << k << ": " << a[k] << " against " << b[k];
    }
}

}  // namespace kfe
