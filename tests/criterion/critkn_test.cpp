// critkn: hand-made files of the older layout, tagged (versions 4.2 and 5.0) and untagged,
// against the criterion worked out in the test, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/common/stamp_mask.hpp"
#include "tests/criterion/harness.hpp"

namespace {

// One pass block: counts, eigenvalues, then per surface its sum of squares and its
// coordinates.
std::string block(int nsp, int ndata, int nk, int npcv, const std::vector<double>& d,
                  const std::vector<std::pair<double, std::vector<double>>>& surfaces) {
    std::string s = std::to_string(nsp) + " " + std::to_string(ndata) + " " + std::to_string(nk) + " " +
                    std::to_string(npcv) + "\n" + crit::list8(d);
    for (const auto& [zqz, v] : surfaces) s += crit::list8({zqz}) + crit::list8(v);
    return s;
}

// GCV of a diagonalised system, from its definition: trace of the residual operator and
// residual sum of squares at rho.
double gcv(int n, int p, const std::vector<double>& d, const std::vector<double>& v, double zqz, double rho) {
    double tr = n - p, rss = zqz;
    for (size_t i = 0; i < d.size(); ++i) {
        tr += rho / (d[i] + rho);
        rss -= (d[i] + 2.0 * rho) * v[i] * v[i] / ((d[i] + rho) * (d[i] + rho));
    }
    return n * std::max(rss, 0.0) / (tr * tr);
}

// Tagged 4.2, one surface, one eigenvalue 1: row 101 is rho = 1, by hand TR = (5 - 3) +
// 1/2 = 2.5, RSS = 10 - 3 * 4 / 4 = 7, GCV = 5 * 7 / 6.25 = 5.6. Version 4.2 is not printed.
TEST(CritknEndToEnd, TaggedOneSurfaceByHand) {
    e2e::Job job;
    job.write("old.opt", "CRITKN   4.2\n     1     1     1     5     1     3\n" + block(1, 5, 1, 3, {1.0}, {{10.0, {2.0}}}));
    const auto r = crit::run(job, CRITKN_EXE, "old.opt\nt.gcv\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testcommon::mask_stamp(r.out),
              e2e::lines({" CRITKN  VERSION 4.2  07/11/00",
                          " THE GCV CRITERION AGAINST THE SMOOTHING PARAMETER, OLDER PARAMETER FILES", "",
                          " OPTIMISATION PARAMETERS FILE:", " old.opt", "", " OUTPUT FILE NAME:", " t.gcv", "",
                          " NUMBER OF SURFACES  =     1", " NUMBER OF POS CALCS =     1", " NUMBER OF KNOTS+COVS=     3",
                          "", " PROGRAM CRITKN  VERSION 4.2  DATE dd/mm/yyyy  TIME hh.mm.ss"}));
    const auto recs = e2e::records(job.read("t.gcv"));
    ASSERT_EQ(recs.size(), 201u);
    // Row 1, rho = 1e-10: TR = 2, RSS = 10 - 4 = 6, GCV = 5 * 6 / 4 = 7.5.
    EXPECT_EQ(recs[0], "   1 -10.000  0.7500E+01");
    EXPECT_EQ(recs[100].substr(0, 4), " 101");
    EXPECT_EQ(recs[100].substr(12), "  0.5600E+01");
    // Large rho: RSS = 10 - 4 (1 + 2 rho) / (1 + rho)^2 tends to 10 and TR to 3: GCV 50/9.
    EXPECT_EQ(recs[200], " 201  10.000  0.5556E+01");
}

// Two surfaces in two passes: each column against the definition, then their mean.
TEST(CritknEndToEnd, TaggedTwoSurfacesWithMean) {
    const std::vector<double> d1{4.0, 2.0, 1.0, 0.5, 0.25, 3.0, 1.5, 0.75, 6.0}, d2{1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 0.5, 0.5, 1.0};
    const std::vector<double> v1{1.0, -2.0, 0.5, 0.25, 1.5, -1.0, 0.75, 0.5, 2.0}, v2{0.5, 1.0, -1.5, 2.0, 0.25, -0.5, 1.0, 0.5, -0.25};
    e2e::Job job;
    job.write("old.opt", "CRITKN   4.2\n     2     2     1    30     9    12\n" + block(1, 30, 9, 12, d1, {{40.0, v1}}) +
                             block(1, 30, 9, 12, d2, {{25.0, v2}}));
    const auto r = crit::run(job, CRITKN_EXE, "old.opt\nt.gcv\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = crit::rows(job.read("t.gcv"));
    ASSERT_EQ(rows.size(), 201u);
    double dbar = 0.0;
    for (double x : d1) dbar += x / 9.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.y.size(), 3u);
        const double l = std::log10(dbar) - 10.0 + 0.1 * (row.k - 1);
        EXPECT_NEAR(row.l, l, 0.0005 + 1e-9);
        const double g1 = gcv(30, 12, d1, v1, 40.0, std::pow(10.0, l)), g2 = gcv(30, 12, d2, v2, 25.0, std::pow(10.0, l));
        EXPECT_NEAR(row.y[0], g1, crit::e12_4_tolerance(g1)) << row.k;
        EXPECT_NEAR(row.y[1], g2, crit::e12_4_tolerance(g2)) << row.k;
        EXPECT_NEAR(row.y[2], 0.5 * (g1 + g2), crit::e12_4_tolerance(0.5 * (g1 + g2))) << row.k;
    }
}

// An untagged file: the first line (4I5) holds the surface count, then the data count,
// the eigenvalues and the parameters, and is the block counts of the single pass.
TEST(CritknEndToEnd, UntaggedFileSurfacesFirst) {
    const std::vector<double> d{2.0, 1.0}, v{1.0, -1.0};
    e2e::Job job;
    job.write("old.opt", "    1   20    2    5\n" + crit::list8(d) + crit::list8({9.0}) + crit::list8(v));
    const auto r = crit::run(job, CRITKN_EXE, "old.opt\nt.gcv\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(e2e::lines({"", " VERSION OF OPTIMISATION PARAMETERS FILE = 3.0", "", " NUMBER OF SURFACES  =     1",
                                     " NUMBER OF POS CALCS =     1", " NUMBER OF KNOTS+COVS=     5"})),
              std::string::npos)
        << r.out;
    const auto rows = crit::rows(job.read("t.gcv"));
    ASSERT_EQ(rows.size(), 201u);
    for (const auto& row : rows) {
        const double l = std::log10(1.5) - 10.0 + 0.1 * (row.k - 1), g = gcv(20, 5, d, v, 9.0, std::pow(10.0, l));
        EXPECT_NEAR(row.y.at(0), g, crit::e12_4_tolerance(g)) << row.k;
    }
}

// The block counts in the I6 fields of the header, a six-digit data count touching the
// count before it, or free-form; and an untagged file whose (4I5) line, read again as the
// block counts, holds a five-digit data count that touches the surface count. Every column
// against the definition.
TEST(CritknEndToEnd, BlockCountsInTheirColumnsOrFreeForm) {
    const std::vector<double> d{2.0, 1.0}, v{1.0, -1.0};
    const std::string body = crit::list8(d) + crit::list8({9.0}) + crit::list8(v);
    const struct {
        const char* what;
        std::string file;
        int ndata;
    } cases[] = {
        {"tagged, (4I6)", "CRITKN   4.2\n     1     1     1123456     2     5\n     1123456     2     5\n" + body, 123456},
        {"tagged, free-form", "CRITKN   4.2\n     1     1     1123456     2     5\n1 123456 2 5\n" + body, 123456},
        {"tagged, over two records", "CRITKN   4.2\n     1     1     1123456     2     5\n1 123456\n2 5\n" + body, 123456},
        {"tagged, (4I7)", "CRITKN   4.2\n     1     1     1123456     2     5\n      1 123456      2      5\n" + body,
         123456},
        {"untagged, (4I5)", "    112345    2    5\n" + body, 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Job job;
        job.write("old.opt", c.file);
        const auto r = crit::run(job, CRITKN_EXE, "old.opt\nt.gcv\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = crit::rows(job.read("t.gcv"));
        ASSERT_EQ(rows.size(), 201u);
        for (const auto& row : rows) {
            const double l = std::log10(1.5) - 10.0 + 0.1 * (row.k - 1), g = gcv(c.ndata, 5, d, v, 9.0, std::pow(10.0, l));
            EXPECT_NEAR(row.y.at(0), g, crit::e12_4_tolerance(g)) << row.k;
        }
    }
}

// A residual sum of squares that falls below 0 is taken as 0: the GCV there is 0.
TEST(CritknEndToEnd, NegativeResidualSumOfSquaresGivesZero) {
    e2e::Job job;
    job.write("old.opt", "CRITKN   4.2\n     1     1     1     5     1     3\n" + block(1, 5, 1, 3, {1.0}, {{1.0, {2.0}}}));
    const auto r = crit::run(job, CRITKN_EXE, "old.opt\nt.gcv\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = crit::rows(job.read("t.gcv"));
    // RSS = 1 - 4 (1 + 2 rho) / (1 + rho)^2 is below 0 until rho = 3 + 2 sqrt(3) (L = 0.810).
    for (const auto& row : rows) {
        if (row.l < 0.8) {
            EXPECT_EQ(row.y.at(0), 0.0) << row.k;
        }
        if (row.l > 0.9) {
            EXPECT_GT(row.y.at(0), 0.0) << row.k;
        }
    }
}

struct Refusal {
    const char* name;
    std::string file;
    std::string directives;
    const char* message;
    const char* out = "";
};
// A case prints as its name, so that the test's listed name reads.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

std::vector<Refusal> refusals() {
    const std::string head = "CRITKN   4.2\n     1     1     1     5     2     3\n", job = "p.opt\nt.gcv\n";
    const std::string body = crit::list8({2.0, 1.0}) + crit::list8({4.0}) + crit::list8({1.0, -1.0});
    return {
        {"no_file", "<none>", job, "CRITKN - ERROR OPENING OPTIMISATION PARAMETER FILE: p.opt"},
        {"output_exists", head + "1 5 2 3\n" + body, "p.opt\np.opt\n", "CRITKN - OUTPUT GCV FILE ALREADY EXISTS: p.opt"},
        {"empty", "", job, "RDOPB1 - EMPTY PARAMETER FILE"},
        {"version5", "CRITKN   5.0\n     1     1     1     5     2     3\n1 5 2 3\n" + body, job,
         "RDOPB1 ERROR - INCOMPATIBLE KOVARTEX VERSION", " VERSION OF OPTIMISATION PARAMETERS FILE = 5.0"},
        {"counts", "CRITKN   4.2\n     1     x\n", job, "RDOPB1 - ERROR READING SURFACE NUMBERS"},
        // The current layout: its tag line does not read as (4I5).
        {"current_layout", "OPTPR    4.4\n     1     1     1     5     5     2\n", job, "RDOPB1 - EMPTY PARAMETER FILE",
         " VERSION OF OPTIMISATION PARAMETERS FILE = 3.0"},
        {"block_counts", head + "1 x\n", job, "RDOPB2 - ERROR READING SURFACE NUMBERS"},
        {"block_surfaces", head + "2 5 2 3\n" + body, job, "RDOPb2 - ILLEGAL NUMBER OF SURFACES"},
        {"block_data", head + "1 6 2 3\n" + body, job, "rdopb2 - illegal num"},
        {"block_nk", head + "1 5 1 3\n" + body, job, "RDOPB2 - ILLEGAL NK"},
        {"block_npcv", head + "1 5 2 4\n" + body, job, "RDOPB2 - ILLEGAL NPCV"},
        {"eigenvalues_above_parameters", "CRITKN   4.2\n     1     1     1     5     2     1\n1 5 2 1\n" + body, job,
         "RDOPTB2- ARRAY D TOO SMALL"},
        {"coefficients", head + "1 5 2 3\n" + crit::list8({2.0, 1.0}) + "  nonsense\n", job,
         "RDOPB2 - ERROR READING COEFFICIENTS"},
        {"second_pass_cut", "CRITKN   4.2\n     2     2     1     5     2     3\n1 5 2 3\n" + body + "1 5 2 3\n" +
                                crit::list8({2.0, 1.0}), job, "RDOPB2 - ERROR READING COEFFICIENTS"},
        // Cut inside the last value: its lost digits must not read as a shorter value.
        {"last_record_cut", head + "1 5 2 3\n" + body.substr(0, body.size() - 3), job,
         "RDOPB2 - ERROR READING COEFFICIENTS"},
        {"end_of_directives", head, "p.opt\n", "CRITKN - PREMATURE END OF INPUT COMMAND FILE"},
    };
}

class CritknRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CritknRefusal, EndsWithItsMessageAndNoGcvFile) {
    const Refusal& c = GetParam();
    e2e::Job job;
    if (c.file != "<none>") job.write("p.opt", c.file);
    const auto r = crit::run(job, CRITKN_EXE, c.directives);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    EXPECT_FALSE(job.exists("t.gcv"));
    if (*c.out) {
            EXPECT_NE(r.out.find(std::string(c.out) + "\n"), std::string::npos) << r.out;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, CritknRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
