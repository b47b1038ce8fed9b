// The example jobs that scripts/demo runs, run as a user would from a folder beside
// examples/: they end normally, write the files they name, and their fits are plausible.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

std::string directives(const std::string& name) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first row of the first statistics table: signal degrees of freedom and the count.
struct Row {
    long npts = 0;
    double signal = 0.0;
};
Row first_row(const std::string& out, int surface) {
    const auto sec = e2e::section(out, " SURFACE STATISTICS");
    const std::string& line = sec.at(static_cast<size_t>(2 + surface));
    return {std::stol(e2e::field(line, 15, 8)), e2e::num(e2e::field(line, 33, 10))};
}

TEST(FulfitExamples, ColoradoTemperatures) {
    e2e::Job job;
    job.link_beside("examples", EXAMPLES_DIR);
    const auto r = job.run(directives("colorado_temperature.cmd"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.files(), (std::set<std::string>{"colorado.res", "colorado.opt", "colorado.cof", "colorado.lis",
                                                  "colorado.cov"}));
    EXPECT_NE(r.out.find(e2e::lines({" NUMBER OF DATA POINTS READ     =    213",
                                     " NUMBER OF POINTS WITHIN LIMITS =    213"})),
              std::string::npos);
    const e2e::Cof cof = e2e::read_cof(job.read("colorado.cof"));
    ASSERT_EQ(cof.surfaces, 2);
    EXPECT_EQ(cof.knots, 213);
    for (int s = 0; s < 2; ++s) {
        const Row row = first_row(r.out, s + 1);
        EXPECT_EQ(row.npts, 213);
        // Smooth but not flat: well inside the null-space size and the point count.
        EXPECT_GT(row.signal, 20.0);
        EXPECT_LT(row.signal, 150.0);
        // Station temperatures: an error of a fraction of a degree to about a degree.
        EXPECT_GT(cof.surf[static_cast<size_t>(s)].var, 0.05);
        EXPECT_LT(cof.surf[static_cast<size_t>(s)].var, 2.0);
    }
}

TEST(FulfitExamples, NorthAmericanPrecipitation) {
    e2e::Job job;
    job.link_beside("examples", EXAMPLES_DIR);
    const auto r = job.run(directives("rainfall.cmd"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.files(), (std::set<std::string>{"rainfall.res", "rainfall.opt", "rainfall.cof", "rainfall.lis",
                                                  "rainfall.cov"}));
    const e2e::Cof cof = e2e::read_cof(job.read("rainfall.cof"));
    ASSERT_EQ(cof.surfaces, 1);
    EXPECT_EQ(cof.knots, 1720);
    EXPECT_EQ(cof.dtrans, 2);
    const Row row = first_row(r.out, 1);
    EXPECT_EQ(row.npts, 1720);
    EXPECT_GT(row.signal, 100.0);
    EXPECT_LT(row.signal, 1500.0);
    // Precipitation rises with elevation: the covariate's coefficient is positive, many
    // standard errors from zero.
    const auto cov = e2e::section(r.out, " SURF   COVARIATES AND STANDARD ERRORS");
    ASSERT_GE(cov.size(), 2u);
    const double coef = e2e::num(e2e::field(cov[1], 7, 11)), se = e2e::num(e2e::field(cov[1], 20, 11));
    EXPECT_NEAR(coef, cof.surf[0].a[3], 0.005 * std::fabs(coef));
    EXPECT_GT(coef, 5.0 * se);
    EXPECT_NE(r.out.find(" APPROXIMATE UNTRANSFORMED STATISTICS"), std::string::npos);
}

}  // namespace
