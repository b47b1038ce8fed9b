// The optimisation parameters file against a file written by an independent Fortran
// program with the same layouts, and record counts worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/opt_file.hpp"
#include "recio/error.hpp"
#include "recio/textin.hpp"
#include "test_util.hpp"

namespace {

// Header, a pass of two surfaces of tridiagonal order 9 (eight values then one on each
// vector), then a pass of one surface of order 0 (empty records in place of the vectors).
TEST(Wrtopt, MatchesFortranReference) {
    const long ld = 12;  // maximum knots, above the order
    engine::Matrix d(ld, 2), v(ld, 2);
    for (int i = 1; i <= 9; ++i) {
        d(i, 1) = 1.0 / i;
        d(i, 2) = -0.5 * i;
        v(i, 1) = std::pow(10.0, i - 5);
        v(i, 2) = -3.0 * i + 0.125;
    }
    d(1, 2) = 0.0;
    std::vector<double> zqz{0.0, 1.5};
    std::ostringstream out;
    engine::wrtoph(out, engine::kOptFileVersion, 3, 2, 2, 12, 12, 9);
    engine::wrtopt(out, 2, 12, 12, 9, d.view(), 0.0, zqz, v.view(), 12);
    std::vector<double> zqz2{2.75};
    engine::wrtopt(out, 1, 3, 3, 0, d.view(), 0.0, zqz2, v.view(), 12);
    EXPECT_EQ(out.str(), testutil::read_file(TEST_DATA_DIR "/opt_two.txt"));
}

TEST(Wrtopt, HeaderFields) {
    std::ostringstream out;
    engine::wrtoph(out, 4.36f, 1, 1, 1, 99999, 250, 247);
    EXPECT_EQ(out.str(),
              "OPTPR    4.4\n"
              "     1     1     1 99999   250   247\n");
}

// Order 8: exactly one record of 8 x 16 characters per vector.
TEST(Wrtopt, OrderEightGivesOneRecordPerVector) {
    engine::Matrix d(8, 2, 1.0), v(8, 1, -2.0);
    std::vector<double> zqz{0.0};
    std::ostringstream out;
    engine::wrtopt(out, 1, 11, 11, 8, d.view(), 0.0, zqz, v.view(), 11);
    const std::vector<std::string> r = testutil::records(out.str());
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], "     1    11    11     8");
    EXPECT_EQ(r[1].size(), 128u);
    EXPECT_EQ(r[2].size(), 128u);
    EXPECT_EQ(r[3], "  0.00000000E+00  0.00000000E+00");
    EXPECT_EQ(r[4].substr(0, 32), " -0.20000000E+01 -0.20000000E+01");
}

// A count that outgrows its six columns: the header's, one record, is written whole after
// one blank; the data count, knot count and order of every pass block take the width of
// the run's data count (1100000: one blank and seven digits), so the blocks' columns line
// up, as doc/file-layouts.md spells a widened file. The reader takes both back.
TEST(Wrtopt, CountsBeyondSixColumnsAreWidened) {
    engine::Matrix d(1, 2), v(1, 1);
    const std::vector<double> zqz{0.5};
    std::ostringstream out;
    engine::wrtoph(out, 4.36f, 1, 1, 1, 1100000, 2000, 1997);
    engine::wrtopt(out, 1, 1100000, 2000, 0, d.view(), 0.0, zqz, v.view(), 1100000);
    engine::wrtopt(out, 1, 123456, 2000, 0, d.view(), 0.0, zqz, v.view(), 1100000);
    const std::vector<std::string> r = testutil::records(out.str());
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[1], "     1     1     1 1100000  2000  1997");
    EXPECT_EQ(r[2], "     1 1100000    2000       0");
    EXPECT_EQ(r[7], "     1  123456    2000       0");

    std::istringstream in(out.str());
    recio::TextIn file(in);
    std::ostringstream shown;
    engine::OptHeader h;
    engine::rdopt1(shown, file, h);
    EXPECT_EQ(std::vector<int>({h.nsurf, h.npass, h.nsp, h.ndata, h.nknots, h.ntri}),
              std::vector<int>({1, 1, 1, 1100000, 2000, 1997}));
    EXPECT_NE(shown.str().find(" NUMBER OF DATA PNTS = 1100000\n"), std::string::npos) << shown.str();
    // The blocks of order 0 fail only on their order against the header's: their counts
    // are what this test reads.
    engine::OptBlock b;
    try {
        engine::rdopt2(file, h, out.str().size(), b);
        ADD_FAILURE() << "order 0 against 1997 read";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "RDOPT2 - ILLEGAL NN");
    }
    EXPECT_EQ(std::vector<int>({b.nsp, b.ndata, b.nknots, b.ntri}), std::vector<int>({1, 1100000, 2000, 0}));
}

// A file cut inside its last record, or inside its counts, is not read as a shorter value.
TEST(Rdopt, FileCutInsideARecordIsAnError) {
    // One pass of order 9: its last record holds the ninth projected value, 3.0.
    std::ostringstream block;
    engine::wrtopt(block, 1, 12, 12, 9, engine::Matrix(9, 2, 0.25).view(), 0.0, std::vector<double>{1.5},
                   engine::Matrix(9, 1, 3.0).view(), 12);
    const std::string whole = "OPTPR    4.4\n     1     1     1    12    12     9\n" + block.str();
    struct Cut {
        const char* what;
        size_t keep;  // bytes kept
        const char* message;
    } cuts[] = {
        {"inside the last value", whole.size() - 9, "RDOPT2 - ERROR READING COEFFICIENTS"},  // "  0.3000"
        {"before the last value's exponent", whole.size() - 6, "RDOPT2 - ERROR READING COEFFICIENTS"},
        {"inside the counts line", 13 + 30, "RDOPT1 - ERROR READING SURFACE NUMBERS"},
        {"inside the block counts", 13 + 37 + 20, "RDOPT2 - ERROR READING SURFACE NUMBERS"},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        std::istringstream in(whole.substr(0, c.keep));
        recio::TextIn file(in);
        std::ostringstream shown;
        try {
            engine::OptHeader h;
            engine::rdopt1(shown, file, h);
            engine::OptBlock b;
            engine::rdopt2(file, h, whole.size(), b);
            ADD_FAILURE() << "no failure";
        } catch (const recio::Fatal& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// What the writer writes, the reader reads back: one pass of two surfaces (order 9: eight
// values and one a vector), values exact in eight digits so that they come back equal.
TEST(Rdopt, ReadsBackWhatTheWriterWrote) {
    const long ld = 12;
    engine::Matrix d(ld, 2), v(ld, 2);
    for (int i = 1; i <= 9; ++i) {
        d(i, 1) = 10.0 + 0.25 * i;
        d(i, 2) = i == 1 ? 0.0 : -0.5 * i;
        v(i, 1) = 0.125 * i;
        v(i, 2) = -3.0 * i + 0.5;
    }
    const std::vector<double> zqz{0.0, 1.5};
    std::ostringstream out;
    engine::wrtoph(out, engine::kOptFileVersion, 2, 1, 2, 12, 12, 9);
    engine::wrtopt(out, 2, 12, 12, 9, d.view(), 0.75, zqz, v.view(), 12);
    std::istringstream in(out.str());
    recio::TextIn file(in);
    std::ostringstream shown;
    engine::OptHeader h;
    engine::rdopt1(shown, file, h);
    EXPECT_FLOAT_EQ(h.version, 4.4f);
    EXPECT_EQ(std::vector<int>({h.nsurf, h.npass, h.nsp, h.ndata, h.nknots, h.ntri}),
              std::vector<int>({2, 1, 2, 12, 12, 9}));
    EXPECT_EQ(shown.str(),
              "\n NUMBER OF SURFACES  =     2\n NUMBER OF POS CALCS =     1\n NUMBER OF DATA PNTS =    12\n"
              " NUMBER OF KNOTS     =    12\n");
    engine::OptBlock b;
    engine::rdopt2(file, h, out.str().size(), b);
    EXPECT_EQ(std::vector<int>({b.nsp, b.ndata, b.nknots, b.ntri}), std::vector<int>({2, 12, 12, 9}));
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(b.d(i, 1), d(i, 1));
        EXPECT_EQ(b.d(i, 2), d(i, 2));
        EXPECT_EQ(b.v(i, 1), v(i, 1));
        EXPECT_EQ(b.v(i, 2), v(i, 2));
    }
    EXPECT_EQ(b.zqz, zqz);
    EXPECT_EQ(b.logdet, 0.75);
    std::string_view rest;
    EXPECT_FALSE(file.next(rest));
}

// A block of a fit that left flagged data out carries its own data count: read as it is.
TEST(Rdopt, BlockKeepsItsOwnDataCount) {
    engine::Matrix d(3, 2, 1.0), v(3, 1, 2.0);
    const std::vector<double> zqz{4.0};
    std::ostringstream out;
    engine::wrtoph(out, engine::kOptFileVersion, 2, 2, 1, 40, 6, 3);
    engine::wrtopt(out, 1, 40, 6, 3, d.view(), 0.0, zqz, v.view(), 40);
    engine::wrtopt(out, 1, 37, 6, 3, d.view(), 0.0, zqz, v.view(), 40);
    std::istringstream in(out.str());
    recio::TextIn file(in);
    std::ostringstream shown;
    engine::OptHeader h;
    engine::rdopt1(shown, file, h);
    engine::OptBlock b;
    engine::rdopt2(file, h, out.str().size(), b);
    EXPECT_EQ(b.ndata, 40);
    engine::rdopt2(file, h, out.str().size(), b);
    EXPECT_EQ(b.ndata, 37);
    EXPECT_EQ(b.zqz[0], 4.0);
}

TEST(Wrtopt, FailedWriteIsReported) {
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    try {
        engine::wrtoph(full, 4.36f, 1, 1, 1, 10, 10, 7);
        ADD_FAILURE() << "no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "WRTOPT - ERROR WRITING OPTIMIZATION PARAMETERS FILE");
    }
}

}  // namespace
