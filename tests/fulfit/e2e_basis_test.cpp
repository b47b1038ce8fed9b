// A run that needs no orthogonal basis (no error covariance file, no data list) applies the
// reflectors of the reduction instead of forming the basis. The same jobs run in-process
// both ways must print the same transcript and write the same files to rounding: every
// number is compared with a relative tolerance (or one unit of its last printed digit),
// everything else exactly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fulfit/run.hpp"
#include "recio/error.hpp"
#include "tests/support/solve_support.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

constexpr long kN = 30;

// The whole text is a number: its value and the unit of its last printed digit.
bool number(const std::string& tok, double& v, double& unit) {
    const char* s = tok.c_str();
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s, &end);
    if (end == s || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    const size_t dot = tok.find('.');
    const size_t e = tok.find_first_of("Ee");
    const size_t mant_end = e == std::string::npos ? tok.size() : e;
    const int decimals = dot == std::string::npos || dot > mant_end ? 0 : static_cast<int>(mant_end - dot - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(tok.c_str() + e + 1);
    unit = std::pow(10.0, exponent - decimals);
    return true;
}

std::vector<std::string> tokens(const std::string& line) {
    std::istringstream s(line);
    std::vector<std::string> t;
    for (std::string w; s >> w;) t.push_back(w);
    return t;
}

// The two texts, record by record and field by field.
void expect_same(const std::string& what, const std::string& a, const std::string& b) {
    const auto ra = e2e::records(a), rb = e2e::records(b);
    ASSERT_EQ(ra.size(), rb.size()) << what;
    int reported = 0;
    for (size_t i = 0; i < ra.size() && reported < 5; ++i) {
        if (ra[i] == rb[i]) continue;
        const auto ta = tokens(ra[i]), tb = tokens(rb[i]);
        bool same = ta.size() == tb.size();
        for (size_t k = 0; same && k < ta.size(); ++k) {
            double x = 0, y = 0, ux = 0, uy = 0;
            if (number(ta[k], x, ux) && number(tb[k], y, uy))
                same = std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y)) + 1.01 * std::max(ux, uy);
            else
                same = ta[k] == tb[k];
        }
        if (!same) {
            ++reported;
            ADD_FAILURE() << what << " record " << i + 1 << ":\n  " << ra[i] << "\n  " << rb[i];
        }
    }
}

// Scattered points: two spline variables, nhc covariates, nsurf surfaces and nrelvar
// relative variances, in that order on every record.
std::string data_text(int nhc, int nsurf, int nrelvar) {
    support::Rng rng(2026);
    std::string text;
    for (long i = 0; i < kN; ++i) {
        const auto x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
        const auto u = e2e::value(10.0 * rng.uniform() - 5.0, "%.3f");
        text += x.text + " " + y.text;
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
std::map<std::string, std::string> run_in(const e2e::Job& job, const std::string& directives, bool basis_always) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(job.path("")));
    std::istringstream in(directives);
    std::ostringstream out;
    fulfit::RunOptions options;
    options.basis_always = basis_always;
    std::map<std::string, std::string> got;
    try {
        fulfit::run(in, out, recio::DateTime{2026, 12, 12, 10, 20, 30}, options);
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
        d.resid = "fit.res";
        d.opt = "fit.opt";
        d.cof = "fit.cof";
        const std::string text = d.text();
        const auto without = run_in(job, text, false);
        const auto with = run_in(job, text, true);
        ASSERT_EQ(without.size(), with.size());
        EXPECT_EQ(without.size(), 4u);  // transcript and the three files
        for (const auto& [name, body] : without) {
            ASSERT_TRUE(with.count(name)) << name;
            EXPECT_FALSE(body.empty()) << name;
            expect_same(name, body, with.at(name));
        }
        EXPECT_EQ(without.at("transcript").find("FULFIT -"), std::string::npos) << without.at("transcript");
    }
}

}  // namespace
