// Data preparation seen from outside: coincident points (the later ones removed, each
// removal reported), the counts of every file written, and the header records
// of the optimisation parameters and error covariance files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "recio/binfile.hpp"
#include "recio/format.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

// Twelve points on a grid; point 13 repeats point 3 with another value.
std::string data_with_repeat(bool surface_variables) {
    std::ostringstream t;
    for (int i = 0; i <= 12; ++i) {
        const int k = i == 12 ? 2 : i;
        const double x = k % 4 * 3.0 + 0.5, y = k / 4 * 3.0 + 1.0;
        t << "P" << 100 + i << " " << x << " " << y;
        if (surface_variables) t << " " << y + 0.25 << " " << y - 0.25;
        t << " " << 1.0 + 0.3 * x + 0.1 * (i % 3) + 0.05 * i;
        if (surface_variables) t << " " << 2.0 - 0.2 * y + 0.1 * (i % 4);
        t << "\n";
    }
    return t.str();
}

std::vector<std::vector<unsigned char>> binary_records(const std::string& path) {
    recio::SeqReader in(path);
    std::vector<std::vector<unsigned char>> v;
    std::vector<unsigned char> rec;
    while (in.read(rec) == recio::SeqReader::Status::ok) v.push_back(rec);
    return v;
}

TEST(FulfitData, CoincidentPointsWithoutSurfaceVariables) {
    e2e::Job job;
    job.write("data.txt", data_with_repeat(false));
    e2e::Directives d;
    d.width = "4";
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    d.cov = "fit.cov";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    // Thirteen read, twelve fitted; the removal names the point that stays and the one
    // removed, so that no datum goes unnoticed.
    EXPECT_NE(
        r.out.find(e2e::lines({" NUMBER OF DATA POINTS READ     =     13", " NUMBER OF POINTS WITHIN LIMITS =     13",
                               " POINTS     3 P102 AND    13 P112 COINCIDE", "",
                               "  SURF  MEAN RELATIVE VARIANCE  ROOT MEAN REL VAR"})),
        std::string::npos);
    EXPECT_EQ(e2e::read_cof(job.read("fit.cof")).knots, 12);
    const auto stats = e2e::section(r.out, " SURFACE STATISTICS");
    ASSERT_GE(stats.size(), 4u);
    EXPECT_EQ(stats[3].substr(15, 8), "      12");  // NPTS

    // The optimisation parameters file: tag, counts (surfaces, passes, surfaces per pass,
    // data points, knots, tridiagonal order), one pass block.
    const auto opt = e2e::records(job.read("fit.opt"));
    ASSERT_GE(opt.size(), 3u);
    EXPECT_EQ(opt[0], "OPTPR    4.4");
    EXPECT_EQ(opt[1], "     1     1     1    12    12     9");
    EXPECT_EQ(opt[2], "     1    12    12     9");
    EXPECT_EQ(opt.size(), 2u + 1u + 2u + 2u + 1u + 2u);
    EXPECT_EQ(opt[7], "  0.00000000E+00  0.00000000E+00");  // log-determinant offset and ZQZ

    // The error covariance header: the version in single precision and nine counts, then
    // p + n records for the one surface.
    const auto cov = binary_records(job.path("fit.cov"));
    ASSERT_EQ(cov.size(), 1u + 3u + 12u);
    ASSERT_EQ(cov[0].size(), 40u);
    float version;
    std::int32_t counts[9];
    std::memcpy(&version, cov[0].data(), 4);
    std::memcpy(counts, cov[0].data() + 4, 36);
    EXPECT_EQ(version, 4.36f);
    const std::int32_t want[9] = {1, 3, 12, 2, 2, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(counts[k], want[k]) << k;
    EXPECT_EQ(cov.back().size(), 15u * sizeof(double));
}

TEST(FulfitData, CoincidentPointsWithSurfaceVariables) {
    e2e::Job job;
    job.write("data.txt", data_with_repeat(true));
    e2e::Directives d;
    d.nhs = 1;
    d.nss = 1;
    d.nsurf = 2;
    d.width = "4";
    d.cof = "fit.cof";
    d.cov = "fit.cov";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(e2e::lines(
                  {" NUMBER OF POINTS WITHIN LIMITS =     13", " POINTS     3 P102 AND    13 P112 COINCIDE"})),
              std::string::npos);
    EXPECT_EQ(e2e::read_cof(job.read("fit.cof")).knots, 12);
    const auto cov = binary_records(job.path("fit.cov"));
    ASSERT_EQ(cov.size(), 1u + 2u * (3u + 12u));
    std::int32_t counts[9];
    std::memcpy(counts, cov[0].data() + 4, 36);
    const std::int32_t want[9] = {2, 3, 12, 1, 1, 0, 0, 1, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(counts[k], want[k]) << k;
}

// One data point more than the null-space size: a tridiagonal matrix of order 1, and the
// run goes through (the only smoothing parameter that matters is its single entry).
TEST(FulfitData, TridiagonalOrderOne) {
    e2e::Job job;
    job.write("data.txt", "1 1 3\n4 2 5\n2 6 4\n7 7 9\n");
    e2e::Directives d;
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    d.list = "fit.lis";
    d.cov = "fit.cov";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto opt = e2e::records(job.read("fit.opt"));
    ASSERT_EQ(opt.size(), 7u);
    EXPECT_EQ(opt[1], "     1     1     1     4     4     1");
    EXPECT_EQ(opt[2], "     1     4     4     1");
    EXPECT_EQ(e2e::read_cof(job.read("fit.cof")).knots, 4);
    EXPECT_EQ(e2e::last_line(e2e::mask_stamp(r.out)), e2e::kStamp);
}

// The lengths of the ranked residual lists: min(5 ((n + 25) / 25), 100) points overall;
// 100 / S per surface, and none with more than 50 surfaces.
TEST(FulfitData, RankedResidualListLengths) {
    struct Case {
        int npts, nsurf;
        size_t overall, per_surface;  // rows listed
    };
    const Case cases[] = {{30, 3, 10, 30}, {12, 51, 5, 0}, {26, 50, 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.npts) + " points, " + std::to_string(c.nsurf) + " surfaces");
        std::ostringstream t;
        for (int i = 0; i < c.npts; ++i) {
            t << (i * 37 % 101) * 0.1 << " " << (i * 53 % 97) * 0.1;
            for (int s = 0; s < c.nsurf; ++s) t << " " << (i * (s + 3)) % 11 + 0.01 * s;
            t << "\n";
        }
        e2e::Job job;
        job.write("data.txt", t.str());
        e2e::Directives d;
        d.nsurf = c.nsurf;
        const auto r = job.run(d.text());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto out = e2e::mask_stamp(r.out);
        const auto overall = e2e::section(out, " RANKED ROOT MEAN SQUARE RESIDUALS", "");
        // Heading, dashes, the rows, then a blank line.
        size_t rows = 0;
        for (size_t k = 2; k < overall.size() && !overall[k].empty(); ++k) ++rows;
        EXPECT_EQ(rows, c.overall);
        for (int s = 1; s <= c.nsurf; ++s) {
            const std::string head = recio::format_int(s, 3);
            const auto list = e2e::section(out, " RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE" + head);
            size_t n = 0;
            for (size_t k = 1; k < list.size() && !list[k].empty(); ++k) ++n;
            EXPECT_EQ(n, c.per_surface) << "surface " << s;
        }
        if (c.per_surface == 0) {
            EXPECT_EQ(out.find("RESIDUALS FOR SURFACE"), std::string::npos);
        }
    }
}

}  // namespace
