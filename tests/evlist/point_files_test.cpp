// Point batches and point files: batches of 1,000 points, a bad record in a later batch,
// the limits, site labels free-form and formatted, the record order with surface
// variables, and an empty file. Values come from the hand-made surfaces of line_files.hpp
// (surface 1 is 1 + 2x, surface 2 is -x).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fit_files.hpp"
#include "line_files.hpp"
#include "recio/freeform.hpp"

namespace {

// Values of both surfaces, no errors; the output point file with the given label width,
// formats and include option.
std::string values_run(const evtest::LineFiles& f, const std::string& points, const std::string& output, int nchar = 0,
                       const std::string& infmt = "", int include = 0, const std::string& outfmt = "") {
    return f.cof + "\n0\n1\n\n" + points + "\n" + std::to_string(nchar) + "\n" + infmt + "\n" + output + "\n" +
           std::to_string(include) + "\n" + outfmt + "\n";
}

std::string xs(long n, double step) {
    std::string s;
    for (long i = 0; i < n; ++i) s += std::to_string(step * static_cast<double>(i % 1000)) + "\n";
    return s;
}

// 2500 points take three batches, 2000 two full ones and an empty third; every point is
// written once, in order, and the summary is printed once.
TEST(PointFiles, BatchesOfAThousand) {
    for (const long n : {0L, 1L, 999L, 1000L, 1001L, 2000L, 2500L}) {
        SCOPED_TRACE(std::to_string(n) + " points");
        fixture::TempDir tmp;
        const evtest::LineFiles f(tmp);
        evtest::write_file(tmp.path("p.txt"), xs(n, 0.01));
        const evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("o.txt")));
        ASSERT_EQ(r.failure, "") << r.out;
        EXPECT_EQ(r.sm.read, n);
        EXPECT_EQ(r.sm.within, n);
        const auto recs = evtest::records(evtest::slurp(tmp.path("o.txt")));
        ASSERT_EQ(static_cast<long>(recs.size()), n);
        for (long i = 0; i < n; ++i) {
            const double x = std::stod(std::to_string(0.01 * static_cast<double>(i % 1000)));
            const auto& v = recs[static_cast<size_t>(i)];
            ASSERT_EQ(v.size(), 2u);
            ASSERT_EQ(static_cast<float>(v[0]), static_cast<float>(1 + 2 * x)) << "point " << i + 1;
            ASSERT_EQ(static_cast<float>(v[1]), static_cast<float>(-x)) << "point " << i + 1;
        }
        size_t summaries = 0;
        for (size_t at = r.out.find("EVLIST SUMMARY STATISTICS"); at != std::string::npos;
             at = r.out.find("EVLIST SUMMARY STATISTICS", at + 1))
            ++summaries;
        EXPECT_EQ(summaries, 1u);
    }
}

// A bad record ends the run with its ordinal on standard output (and the same line as the
// failure's message), wherever it lies among the batches; neither the summary nor the
// stamp line follows, and the output point file, with the batches before it written, is
// not left behind (nor its hidden temporary).
TEST(PointFiles, BadRecordEndsTheRunAfterTheEarlierBatches) {
    struct Case {
        long bad;  // ordinal of the bad record
        const char* bad_text;
    } cases[] = {{1503, "1.5x"}, {7, "seven"}, {2001, ",5"}, {1000, "/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bad record " + std::to_string(c.bad));
        fixture::TempDir tmp;
        const evtest::LineFiles f(tmp);
        std::string pts = xs(c.bad - 1, 0.001) + c.bad_text + "\n" + xs(10, 0.001);
        evtest::write_file(tmp.path("p.txt"), pts);
        const evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("o.txt")));
        EXPECT_TRUE(r.reported);
        char line[64];
        std::snprintf(line, sizeof line, "\n\n CALPNT - ERROR READING POINT%6ld\n", c.bad);
        EXPECT_EQ(r.failure, std::string(line).substr(3, std::string(line).size() - 4));
        ASSERT_GE(r.out.size(), std::string(line).size());
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(line).size()), line);
        EXPECT_EQ(r.out.find("NUMBER OF POINTS READ"), std::string::npos);
        for (const auto& e : std::filesystem::directory_iterator(tmp.path(""))) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name != "o.txt" && name[0] != '.') << name << " left by the failed run";
        }
    }
}

// An ordinal too wide for its field of six is printed whole, not as asterisks.
TEST(PointFiles, WideOrdinalIsPrintedWhole) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    std::string pts;
    pts.reserve(2'100'000);
    for (long i = 0; i < 1'000'000; ++i) pts += "1\n";
    pts += "x\n";
    evtest::write_file(tmp.path("p.txt"), pts);
    const evtest::InProcess r =
        evtest::run_in_process(f.cof + "\n1\n0\n\n" + tmp.path("p.txt") + "\n0\n\n");
    EXPECT_TRUE(r.reported);
    EXPECT_NE(r.out.find("\n CALPNT - ERROR READING POINT1000001\n"), std::string::npos);
}

// A value on the widened limit is inside; a hair beyond is outside, read but neither
// written nor counted. The widened limits are 0 and 11 (upper margin 1).
TEST(PointFiles, WidenedLimits) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    evtest::write_file(tmp.path("p.txt"), "0\n11\n11.000000000000002\n-4.9e-324\n10.5\n");
    const evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("o.txt"), 0, "", 1));
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_EQ(r.sm.read, 5);
    EXPECT_EQ(r.sm.within, 3);
    const auto recs = evtest::records(evtest::slurp(tmp.path("o.txt")));
    const std::vector<std::vector<double>> want = {{0, 1, -0.0}, {11, 23, -11}, {10.5, 22, -10.5}};
    EXPECT_EQ(recs, want);
    EXPECT_EQ(r.sm.znum[0], 3.0);
    EXPECT_EQ(r.sm.zmax[0], 23.0);
}

// x under the transformation log(x - 1) (code 3, A = 1, B = -1): the points at 0.5 and 1
// lie inside the widened limits but outside the logarithm's domain. They are read but,
// like points outside the limits, neither written nor counted, with values alone and with
// standard errors. At x = 1 + e and 1 + e^2 the transformed x is 1 and 2: values 1 + 2t
// and -t, model standard errors 0.5 and 0.5t.
TEST(PointFiles, PointsOutsideATransformationsDomain) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp, false, 0, 3, 1.0, -1.0);
    const double e = std::exp(1.0), e2 = std::exp(2.0);
    std::ostringstream pts;
    pts.precision(17);
    pts << "0.5\n" << 1 + e << "\n1\n" << 1 + e2 << "\n";
    evtest::write_file(tmp.path("p.txt"), pts.str());
    const std::string errors = f.cof + "\n0\n1\n" + f.cov + "\n1\n\n" + tmp.path("p.txt") + "\n0\n\n" +
                               tmp.path("oe.txt") + "\n0\n\n";
    const struct {
        std::string directives, output;
        std::vector<std::vector<double>> want;
    } runs[] = {
        {values_run(f, tmp.path("p.txt"), tmp.path("o.txt"), 0, "", 1), "o.txt", {{1 + e, 3, -1}, {1 + e2, 5, -2}}},
        {errors, "oe.txt", {{3, -1, 0.5, 0.5}, {5, -2, 0.5, 1}}},
    };
    for (const auto& run : runs) {
        const evtest::InProcess r = evtest::run_in_process(run.directives);
        ASSERT_EQ(r.failure, "") << r.out;
        EXPECT_EQ(r.sm.read, 4);
        EXPECT_EQ(r.sm.within, 2);
        EXPECT_EQ(r.sm.znum[0], 2.0);
        EXPECT_EQ(r.sm.znum[1], 2.0);
        const auto recs = evtest::records(evtest::slurp(tmp.path(run.output)));
        ASSERT_EQ(recs.size(), run.want.size()) << run.output;
        for (size_t i = 0; i < recs.size(); ++i) {
            ASSERT_EQ(recs[i].size(), run.want[i].size()) << run.output;
            for (size_t k = 0; k < recs[i].size(); ++k)
                EXPECT_NEAR(recs[i][k], run.want[i][k], 1e-5 * std::abs(run.want[i][k])) << run.output << i << k;
        }
    }
}

// Site labels: free-form output quotes the first width characters, doubling a quote
// inside, so that a free-form reader takes each label back whole; a formatted output
// record is written with the user's format.
TEST(PointFiles, SiteLabels) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    evtest::write_file(tmp.path("p.txt"), "ABCDEFG 1\n'A\"B C' 2\nXY 3\n");
    evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("free.txt"), 5, "", 1));
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_EQ(evtest::slurp(tmp.path("free.txt")),
              " \"ABCDE\" 1 3 -1\n \"A\"\"B C\" 2 5 -2\n \"XY   \" 3 7 -3\n");
    std::istringstream back(evtest::slurp(tmp.path("free.txt")));
    recio::TextIn in(back);
    for (const char* want : {"ABCDE", "A\"B C", "XY   "}) {
        std::string label;
        double x = 0, z1 = 0, z2 = 0;
        const recio::Target t[] = {recio::Target(label, 5), recio::Target(x), recio::Target(z1), recio::Target(z2)};
        ASSERT_EQ(recio::read_free(in, t), recio::ReadStatus::ok);
        EXPECT_EQ(label, want);
    }

    r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("fmt.txt"), 5, "", 1, "(A5,F6.2,2F8.3)"));
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_EQ(evtest::slurp(tmp.path("fmt.txt")),
              "ABCDE  1.00   3.000  -1.000\nA\"B C  2.00   5.000  -2.000\nXY     3.00   7.000  -3.000\n");
}

// A value that does not fit the user's output format ends the run with a message naming
// it and the format, never asterisks; the same value in a format that holds it is written.
TEST(PointFiles, ValueThatDoesNotFitTheOutputFormatEndsTheRun) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    evtest::write_file(tmp.path("p.txt"), "0.5\n5.75\n");  // surface 1 gives 2 and 12.5
    struct Case {
        const char* format;
        const char* failure;
        const char* file;  // when the run succeeds
    } cases[] = {
        {"(F1.0)", "WRTPNT - VALUE 2 DOES NOT FIT OUTPUT FORMAT (F1.0)", nullptr},
        {"(F2.0,F6.2)", "WRTPNT - VALUE 12.5 DOES NOT FIT OUTPUT FORMAT (F2.0,F6.2)", nullptr},
        {"(F4.0,F6.2)", nullptr, "  2. -0.50\n 12. -5.75\n"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = tmp.path("o" + std::to_string(++k) + ".txt");
        const evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), out, 0, "", 0, c.format));
        if (c.failure) {
            EXPECT_EQ(r.failure, c.failure);
            EXPECT_FALSE(r.reported);
            EXPECT_EQ(r.out.find("EVLIST SUMMARY STATISTICS"), std::string::npos);
        } else {
            ASSERT_EQ(r.failure, "") << r.out;
            EXPECT_EQ(evtest::slurp(out), c.file);
        }
    }
}

// A formatted input file: the label and the value by their columns; a last record that
// the format finds cut short by the end of the file is a bad record.
TEST(PointFiles, FormattedInput) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    evtest::write_file(tmp.path("p.txt"), "ST01xx  1.50\nST02xx2.25e0\n");
    evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("o.txt"), 4, "(A4,2X,F6.2)", 0));
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_EQ(evtest::slurp(tmp.path("o.txt")), " \"ST01\" 4 -1.5\n \"ST02\" 5.5 -2.25\n");

    evtest::write_file(tmp.path("q.txt"), "ST01\n  1.50\nST02\n");
    r = evtest::run_in_process(values_run(f, tmp.path("q.txt"), tmp.path("o2.txt"), 4, "(A4,/,F6.2)", 0));
    EXPECT_TRUE(r.reported);
    EXPECT_NE(r.out.find("CALPNT - ERROR READING POINT     2\n"), std::string::npos) << r.out;
}

// With a surface covariate the record holds one value per selected surface, and so does
// the output record with the variables included; only the selected surfaces' values are
// tested against the limits.
TEST(PointFiles, SurfaceVariables) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp, true);
    evtest::write_file(tmp.path("both.txt"), "1 0.5 0.25\n2 101 0.5\n3 0.5 101\n");
    const std::string tail = "\n0\n\n";
    evtest::InProcess r = evtest::run_in_process(f.cof + "\n0\n1\n\n" + tmp.path("both.txt") + tail + tmp.path("o1.txt") + "\n1\n\n");
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_NE(r.out.find(" INPUT POINT FORMAT ( 1 HEAD INDEP VARS,  1 SETS OF  2 SURFACE INDEP VARS BLANK FOR FREE FORMAT):"),
              std::string::npos);
    EXPECT_NE(r.out.find(" OUTPUT POINT FORMAT (   5 REALS, BLANK FOR FREE FORMAT):"), std::string::npos);
    // 1 + 2x + 10 c1 and -x + 100 c2.
    EXPECT_EQ(evtest::records(evtest::slurp(tmp.path("o1.txt"))),
              (std::vector<std::vector<double>>{{1, 0.5, 0.25, 8, 24}}));
    EXPECT_EQ(r.sm.within, 1);

    // Surface 2 alone takes the first value of each point as its own.
    evtest::write_file(tmp.path("two.txt"), "1 0.25\n2 101\n");
    r = evtest::run_in_process(f.cof + "\n2\n1\n\n" + tmp.path("two.txt") + tail + tmp.path("o2.txt") + "\n1\n\n");
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_EQ(evtest::records(evtest::slurp(tmp.path("o2.txt"))), (std::vector<std::vector<double>>{{1, 0.25, 24}}));
}

// A free-form record cut short by the end of the file is a bad record, not a lost one; an
// empty file gives counts of 0 and a summary.
TEST(PointFiles, CutShortAndEmptyFiles) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    evtest::write_file(tmp.path("p.txt"), "A 1\nB 2\nC\n");
    evtest::InProcess r = evtest::run_in_process(values_run(f, tmp.path("p.txt"), tmp.path("o.txt"), 1, "", 0));
    EXPECT_TRUE(r.reported);
    EXPECT_NE(r.out.find("CALPNT - ERROR READING POINT     3\n"), std::string::npos) << r.out;

    evtest::write_file(tmp.path("empty.txt"), "");
    r = evtest::run_in_process(values_run(f, tmp.path("empty.txt"), tmp.path("o3.txt")));
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_NE(r.out.find(" NUMBER OF POINTS READ                  =       0\n"
                         " NUMBER OF POINTS WITHIN SURFACE LIMITS =       0\n"),
              std::string::npos);
    EXPECT_EQ(evtest::slurp(tmp.path("o3.txt")), "");
}

}  // namespace
