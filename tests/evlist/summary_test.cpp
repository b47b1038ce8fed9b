// The point counts and the summary blocks of every combination of output values and error
// type, on surfaces whose values and errors are known by hand (line_files.hpp); the
// expected blocks are formatted by gfortran from hand-worked numbers (gen/summary_blocks.f90).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "fit_files.hpp"
#include "line_files.hpp"

namespace {

// The sections of the expected file, by their "# " title.
std::map<std::string, std::string> expected_blocks() {
    std::map<std::string, std::string> out;
    std::istringstream in(evtest::slurp(TEST_DATA_DIR "/summary_blocks.txt"));
    std::string line, title;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            title = line.substr(2);
            continue;
        }
        out[title] += line + "\n";
    }
    return out;
}

// x = 1, 2, 3 and 11 (on the widened upper limit) are inside; a hair above 11 and a hair
// below 0 are outside.
constexpr const char* kPoints = "1\n2\n3\n11\n11.000001\n-1e-7\n";

struct Case {
    const char* title;
    int ztype;
    int etype;  // -1: no covariance file
    const char* maxima;
};

TEST(Summary, BlocksOfEveryOutputAndErrorType) {
    const auto expected = expected_blocks();
    const Case cases[] = {
        {"nout 0, etype -1", 0, -1, ""},  {"nout 0, etype 0", 0, 0, ""}, {"nout 0, etype 2", 0, 2, ""},
        {"nout 2, etype -1", 1, -1, ""},  {"nout 2, etype 0", 1, 0, ""}, {"nout 2, etype 3", 1, 3, ""},
        {"nout 2, etype 1, maxima 1 0.4", 1, 1, "1 0.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fixture::TempDir tmp;
        const evtest::LineFiles files(tmp);
        evtest::write_file(tmp.path("points.txt"), kPoints);
        std::string d = files.cof + "\n0\n" + std::to_string(c.ztype) + "\n";
        if (c.etype < 0)
            d += "\n";
        else
            d += files.cov + "\n" + std::to_string(c.etype) + "\n" + c.maxima + "\n";
        d += tmp.path("points.txt") + "\n0\n\n";
        const bool output = c.ztype == 1 || c.etype >= 1;
        if (output) d += tmp.path("out.txt") + "\n0\n\n";
        const evtest::InProcess r = evtest::run_in_process(d);
        ASSERT_EQ(r.failure, "") << r.out;
        EXPECT_NE(r.out.find("\n NUMBER OF POINTS READ                  =       6\n"
                             " NUMBER OF POINTS WITHIN SURFACE LIMITS =       4\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(evtest::summary_blocks(r.out), expected.at(c.title));
        EXPECT_EQ(std::filesystem::exists(tmp.path("out.txt")), output);
        EXPECT_EQ(r.out.find("OUTPUT POINT FILE NAME") != std::string::npos, output);
    }
}

// The output records of the points inside, in input order: values, then errors; a point
// whose standard error exceeds its surface's maximum has -999 in that surface's value and
// error.
TEST(Summary, OutputRecordsAndMaskedErrors) {
    fixture::TempDir tmp;
    const evtest::LineFiles files(tmp);
    evtest::write_file(tmp.path("points.txt"), kPoints);
    const std::string d = files.cof + "\n0\n1\n" + files.cov + "\n1\n1 2\n" + tmp.path("points.txt") + "\n0\n\n" +
                          tmp.path("out.txt") + "\n1\n\n";
    const evtest::InProcess r = evtest::run_in_process(d);
    ASSERT_EQ(r.failure, "") << r.out;
    const auto recs = evtest::records(evtest::slurp(tmp.path("out.txt")));
    // x; values 1 + 2x and -x; errors 0.5 and 0.5x, the second masked above 2.
    const std::vector<std::vector<double>> want = {
        {1, 3, -1, 0.5, 0.5}, {2, 5, -2, 0.5, 1}, {3, 7, -3, 0.5, 1.5}, {11, 23, -999, 0.5, -999}};
    ASSERT_EQ(recs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(recs[i], want[i]) << "record " << i + 1;
    // The masked point stays out of the second surface's count and statistics.
    EXPECT_EQ(r.sm.znum[1], 3.0);
    EXPECT_EQ(r.sm.zmin[1], -3.0);
    EXPECT_EQ(r.sm.emax[1], 1.5);
}

// The mean of the values and its standard error against a direct computation over the
// points: the mean of 1 + 2x, and sqrt(VAR w'Cw) / N with w the sum of the basis vectors,
// whose x entry is the sum of the x.
TEST(Summary, MeanAndStandardErrorOfTheMean) {
    fixture::TempDir tmp;
    const evtest::LineFiles files(tmp);
    std::string pts;
    double sx = 0.0;
    long n = 0;
    for (int i = 0; i <= 2200; ++i) {
        const double x = 0.005 * i;  // 0 to 11
        pts += std::to_string(x) + "\n";
        sx += std::stod(std::to_string(x));
        ++n;
    }
    evtest::write_file(tmp.path("points.txt"), pts);
    for (const int etype : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("error type " + std::to_string(etype));
        const std::string d = files.cof + "\n0\n0\n" + files.cov + "\n" + std::to_string(etype) + "\n\n" +
                              tmp.path("points.txt") + "\n0\n\n" +
                              (etype >= 1 ? tmp.path("out" + std::to_string(etype)) + "\n0\n\n" : "");
        const evtest::InProcess r = evtest::run_in_process(d);
        ASSERT_EQ(r.failure, "") << r.out;
        const double nn = static_cast<double>(n);
        EXPECT_EQ(r.sm.read, n);
        EXPECT_EQ(r.sm.within, n);
        EXPECT_NEAR(r.sm.zsum[0], 1.0 + 2.0 * sx / nn, 1e-12);
        EXPECT_NEAR(r.sm.zsum[1], -sx / nn, 1e-12);
        const bool pred = etype == 2 || etype == 4;
        const double q3 = pred ? 0.25 * nn : 0.0;
        EXPECT_NEAR(r.sm.stderr_[0], std::sqrt(0.25 * nn * nn + q3) / nn, 1e-12);
        EXPECT_NEAR(r.sm.stderr_[1], std::sqrt(0.25 * sx * sx + q3) / nn, 1e-12);
    }
}

}  // namespace
