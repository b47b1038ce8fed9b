// Inputs for which a fit would be a wrong answer, or which the program could not read
// whole: each ends the run with its message on standard error and exit status 1, and no
// output file is created and no existing file changed.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "tests/fulfit/e2e_harness.hpp"

namespace {

using e2e::Directives;

// Twelve points of one surface, x and y from `xy`, values smooth in i and scaled.
std::string points(const std::function<std::string(int)>& xy, double scale = 1.0) {
    std::ostringstream t;
    // Seventeen significant digits write each double exactly, so the 1e300 scaling reaches the
    // file as computed.
    t.precision(17);
    // The value of point i is (1 + 0.3i + 0.1(i mod 3)) times scale; for example, i = 4 gives 1 +
    // 1.2 + 0.1 = 2.3.
    for (int i = 0; i < 12; ++i) t << xy(i) << " " << (1.0 + 0.3 * i + 0.1 * (i % 3)) * scale << "\n";
    return t.str();
}

// This gives a 4 by 3 grid with y nudged by 0.1(i mod 3), so the points are not on a line; for
// example, i = 5 gives x = 3.5 and y = 3 + 1 + 0.2 = 4.2.
std::string scattered(int i) {
    std::ostringstream t;
    t << i % 4 * 3.0 + 0.5 << " " << i / 4 * 3.0 + 1.0 + 0.1 * (i % 3);
    return t.str();
}

const char* const kRankMessage =
    "FULFIT - NULL SPACE RANK DEFICIENT AT THE KNOTS: SPLINE VARIABLES OR COVARIATES LINEARLY DEPENDENT";
const char* const kOverflowMessage = "FULFIT - CRITERION, STATISTICS OR COEFFICIENTS NOT FINITE: DATA VALUES TOO LARGE";

struct Case {
    const char* what;
    std::function<void(Directives&, e2e::Job&)> setup;
    const char* message;
};

TEST(FulfitBadInputs, EndWithMessageAndNoOutput) {
    const Case cases[] = {
        {"2-D points on a line",
         [](Directives&, e2e::Job& j) {
             // Here y = 1 + 1.4i is exactly twice x = 0.5 + 0.7i, so x and y are linearly
             // dependent with the constant.
             j.write("data.txt", points([](int i) { return std::to_string(0.5 + 0.7 * i) + " " +
                                                            std::to_string(1.0 + 1.4 * i); }));
         },
         kRankMessage},
        {"every station at one elevation, elevation a spline variable",
         [](Directives& d, e2e::Job& j) {
             d.nhs = 3;
             d.vars = {"0 10", "0 10", "0 3"};
             // The third spline variable is 1.5 at every point, a multiple of the constant term.
             j.write("data.txt", points([](int i) { return scattered(i) + " 1.5"; }));
         },
         kRankMessage},
        {"six coplanar points in 3-D",
         [](Directives& d, e2e::Job& j) {
             d.nhs = 3;
             d.vars = {"0 10", "0 10", "0 30"};
             std::ostringstream t;
             const double p[6][2] = {{1, 2}, {4, 1}, {7, 5}, {2, 8}, {5, 6}, {9, 9}};
             for (int i = 0; i < 6; ++i)
                 t << p[i][0] << " " << p[i][1] << " " << 2 * p[i][0] + p[i][1] << " " << 1 + i % 4 << "\n";
             j.write("data.txt", t.str());
         },
         kRankMessage},
        {"a covariate of one value",
         [](Directives& d, e2e::Job& j) {
             d.nhc = 1;
             d.vars = {"0 10", "0 10", "0 10"};
             // The covariate is 4 at every point, a multiple of the constant term.
             j.write("data.txt", points([](int i) { return scattered(i) + " 4"; }));
         },
         kRankMessage},
        {"one data value of 1e308",
         [](Directives&, e2e::Job& j) {
             std::string data = points(scattered);
             // The last space in the text comes just before the final record's value, so that
             // value and its line end are replaced; the newline must be written again.
             data.replace(data.rfind(' ') + 1, std::string::npos, "1e308\n");
             j.write("data.txt", data);
         },
         kOverflowMessage},
        {"every data value times 1e300", [](Directives&, e2e::Job& j) { j.write("data.txt", points(scattered, 1e300)); },
         kOverflowMessage},
        {"order of spline 2147483647", [](Directives& d, e2e::Job&) { d.order = 2147483647; },
         "SETUP0 - ERROR READING USER DIRECTIVE"},
        {"number of surfaces 2147483647", [](Directives& d, e2e::Job&) { d.nsurf = 2147483647; },
         "SETUP1 - ERROR READING USER DIRECTIVE"},
        {"a data file without line ends",
         [](Directives& d, e2e::Job&) { d.data = "/dev/zero"; },
         "RDATA - INPUT DATA FILE ERROR: /dev/zero"},
        {"an output file name of 256 characters",
         [](Directives& d, e2e::Job&) { d.cof = std::string(256, 'c'); },
         "GETFILA - ERROR READING USER DIRECTIVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh job holding the default data and an existing file; setup
        // may then replace the data.
        e2e::Job job;
        job.write("data.txt", points(scattered));
        job.write("old.txt", "an existing file\n");
        Directives d;
        d.opt = "fit.opt";
        d.cof = "fit.cof";
        d.cov = "fit.cov";
        d.resid = "fit.res";
        c.setup(d, job);
        // The data is read after setup, so the check below compares against what this case
        // actually wrote.
        const std::string data = job.read("data.txt");
        const auto r = job.run(d.text());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        // Only the two files written before the run may remain, so none of the four named outputs
        // may be created.
        EXPECT_EQ(job.files(), (std::set<std::string>{"data.txt", "old.txt"}));
        EXPECT_EQ(job.read("old.txt"), "an existing file\n");
        EXPECT_EQ(job.read("data.txt"), data);
    }
}

}  // namespace
