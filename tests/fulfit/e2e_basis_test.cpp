// A run that names an error covariance file or a data list forms the orthogonal basis of
// the reduction for them; every other result comes from the reflectors of the reduction
// either way. So a job run with and without those two files must print the same transcript
// but for the echoes of their names, and write the same other files, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "fulfit/run.hpp"
#include "recio/error.hpp"
#include "tests/support/solve_support.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

constexpr long kN = 30;

// The transcript of the run with the two files, their names' echoes made blank as the run
// without them echoes its empty answers.
std::string without_echoes(const std::string& out, const std::string& list, const std::string& cov) {
    std::string text;
    for (const std::string& r : e2e::records(out)) text += (r == " " + list || r == " " + cov ? " " : r) + "\n";
    return text;
}

// The records where the two texts differ (at most five), for a readable failure.
std::string differences(const std::string& a, const std::string& b) {
    const auto ra = e2e::records(a), rb = e2e::records(b);
    std::ostringstream s;
    s << ra.size() << " against " << rb.size() << " records";
    int shown = 0;
    for (size_t i = 0; i < std::min(ra.size(), rb.size()) && shown < 5; ++i)
        if (ra[i] != rb[i]) {
            s << "\nrecord " << i + 1 << ":\n  " << ra[i] << "\n  " << rb[i];
            ++shown;
        }
    return s.str();
}

void expect_identical(const std::string& what, const std::string& without, const std::string& with) {
    EXPECT_TRUE(without == with) << what << ": " << differences(without, with);
}

// Scattered points, each with a site label of width 4: two spline variables, nhc
// covariates, nsurf surfaces and nrelvar relative variances, in that order on every record.
std::string data_text(int nhc, int nsurf, int nrelvar) {
    support::Rng rng(2026);
    std::string text;
    for (long i = 0; i < kN; ++i) {
        const auto x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
        const auto u = e2e::value(10.0 * rng.uniform() - 5.0, "%.3f");
        text += "S" + std::to_string(100 + i);
        text += " " + x.text + " " + y.text;
        if (nhc > 0) text += " " + u.text;
        for (int k = 0; k < nsurf; ++k) {
            const double f = 100.0 * std::sin(0.5 * x.v + k) * std::cos(0.4 * y.v) + 5.0 * x.v * (k + 1) +
                             (nhc > 0 ? 4.0 * u.v : 0.0);
            text.append(" ").append(e2e::value(f + 200.0 + 40.0 * (rng.uniform() - 0.5), "%.3f").text);
        }
        for (int k = 0; k < nrelvar; ++k) text.append(" ").append(e2e::value(0.5 + 2.0 * rng.uniform(), "%.4f").text);
        text += "\n";
    }
    return text;
}

struct Case {
    const char* what;
    int nhc, nsurf, nrelvar, dtrans;
    std::vector<std::string> smoothing;  // optimization directive onwards
};

// Runs the directives in-process in the job's folder and collects the transcript and the
// files written (removed afterwards, so that the next run can create them anew).
std::map<std::string, std::string> run_in(const e2e::Job& job, const std::string& directives) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(job.path("")));
    std::istringstream in(directives);
    std::ostringstream out;
    std::map<std::string, std::string> got;
    try {
        recio::RunOutputs outputs;
        fulfit::run(in, out, recio::DateTime{2026, 12, 12, 10, 20, 30}, outputs);
    } catch (const recio::Fatal& f) {
        ADD_FAILURE() << f.what();
    }
    std::filesystem::current_path(here);
    got["transcript"] = out.str();
    for (const std::string& name : job.files()) {
        if (name == "data.txt") continue;
        got[name] = job.read(name);
        std::filesystem::remove(job.path(name));
    }
    return got;
}

TEST(FulfitBasis, RunsWithAndWithoutBasisAgree) {
    const Case cases[] = {
        {"common fixed rho", 0, 2, 0, 0, {"0", "0", "0.02"}},
        {"common rho, summed GCV", 0, 2, 0, 0, {"0", "1"}},
        {"common rho, summed true mean square error", 0, 2, 0, 0, {"0", "2", "12", "10"}},
        {"common signal", 0, 2, 0, 0, {"0", "3", "14"}},
        {"common rho, summed GML", 0, 2, 0, 0, {"0", "4"}},
        {"fixed rho each", 0, 2, 0, 0, {"1", "0", "0.01", "0.03"}},
        {"GCV each", 0, 2, 0, 0, {"1", "1"}},
        {"true mean square error each", 0, 2, 0, 0, {"1", "2", "12", "10"}},
        {"signal each", 0, 2, 0, 0, {"1", "3", "12", "16"}},
        {"GML each", 0, 2, 0, 0, {"1", "4"}},
        {"GML and true mean square error", 0, 2, 0, 0, {"2", "4", "2", "11"}},
        {"signal and fixed rho", 0, 2, 0, 0, {"2", "3", "10", "0", "0.04"}},
        {"interpolation: zero error variance", 0, 1, 0, 0, {"1", "2", "0"}},
        {"covariate, GCV", 1, 1, 0, 0, {"1", "1"}},
        {"covariate, two surfaces, relative variance each (two passes)", 1, 2, 2, 0, {"1", "1"}},
        {"one relative variance for both surfaces", 0, 2, 1, 0, {"0", "1"}},
        {"logarithm of the data, GML", 1, 1, 1, 2, {"1", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Job job;
        job.write("data.txt", data_text(c.nhc, c.nsurf, c.nrelvar));
        e2e::Directives d;
        d.nhc = c.nhc;
        d.vars = {"0 10", "0 10"};
        if (c.nhc > 0) d.vars.push_back("-5 5");
        d.nsurf = c.nsurf;
        d.nrelvar = c.nrelvar;
        d.dtrans = c.dtrans;
        d.smoothing = c.smoothing;
        d.width = "4";
        d.resid = "fit.res";
        d.opt = "fit.opt";
        d.cof = "fit.cof";
        const auto without = run_in(job, d.text());
        d.list = "fit.lis";
        d.cov = "fit.cov";
        const auto with = run_in(job, d.text());
        ASSERT_EQ(without.size(), 4u);  // transcript and the three files
        ASSERT_EQ(with.size(), 6u);
        EXPECT_FALSE(with.at("fit.lis").empty());
        EXPECT_FALSE(with.at("fit.cov").empty());
        for (const auto& [name, body] : without) {
            EXPECT_FALSE(body.empty()) << name;
            const std::string other =
                name == "transcript" ? without_echoes(with.at(name), "fit.lis", "fit.cov") : with.at(name);
            expect_identical(name, body, other);
        }
        EXPECT_EQ(without.at("transcript").find("FULFIT -"), std::string::npos) << without.at("transcript");
    }
}

// The program itself on stations of the example data, with the example's directives but
// for the data file: its first `points` records.
struct RealJob {
    const char* what;
    const char* directives;  // in examples/
    const char* data;        // in examples/data/
    int points;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FulfitBasis, ExampleStationsWithAndWithoutCovarianceFileAndDataList) {
    const RealJob jobs[] = {
        {"Colorado temperatures: three spline variables, two surfaces", "colorado_temperature.cmd",
         "colorado_spring_temperature.txt", 30},
        {"precipitation: square root, elevation a covariate, relative variances", "rainfall.cmd",
         "north_american_precipitation_fit.txt", 40},
        {"precipitation, 20 stations", "rainfall.cmd", "north_american_precipitation_fit.txt", 20},
    };
    for (const RealJob& rj : jobs) {
        SCOPED_TRACE(rj.what);
        e2e::Job job;
        std::string data;
        const auto recs = e2e::records(read_file(std::string(EXAMPLES_DIR) + "/data/" + rj.data));
        ASSERT_GE(recs.size(), static_cast<size_t>(rj.points));
        for (int i = 0; i < rj.points; ++i) data += recs[static_cast<size_t>(i)] + "\n";
        job.write("data.txt", data);

        // The example's answers: its data file becomes data.txt, and its data list and error
        // covariance file names (the answers ending .lis and .cov) are kept or made blank.
        std::string with, without, list, cov;
        for (const std::string& r : e2e::records(read_file(std::string(EXAMPLES_DIR) + "/" + rj.directives))) {
            const bool is_list = r.ends_with(".lis"), is_cov = r.ends_with(".cov");
            if (is_list) list = r;
            if (is_cov) cov = r;
            const std::string answer = r.find("examples/data/") != std::string::npos ? "data.txt" : r;
            with += answer + "\n";
            without += (is_list || is_cov ? "" : answer) + "\n";
        }
        ASSERT_FALSE(list.empty());
        ASSERT_FALSE(cov.empty());

        const auto a = job.run(without);
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(a.err, "");
        std::map<std::string, std::string> files_without;
        for (const std::string& name : job.files())
            if (name != "data.txt") {
                files_without[name] = job.read(name);
                std::filesystem::remove(job.path(name));
            }
        const auto b = job.run(with);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.err, "");
        std::set<std::string> expected = {"data.txt", list, cov};
        for (const auto& [name, body] : files_without) {
            expected.insert(name);
            EXPECT_FALSE(body.empty()) << name;
            expect_identical(name, body, job.read(name));
        }
        EXPECT_EQ(files_without.size(), 3u);  // residuals, optimisation parameters, coefficients
        EXPECT_EQ(job.files(), expected);
        expect_identical("standard output", e2e::mask_stamp(a.out), without_echoes(e2e::mask_stamp(b.out), list, cov));
    }
}

}  // namespace
