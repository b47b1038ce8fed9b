/*
 * Tests engine::rdata, which reads numbered data records, free-form or by a format, from a text
 * stream into a DataPoints. It keeps only the points whose checked values lie within the lower and
 * upper limits, and writes the counts read and kept. Two helpers run rdata over an in-memory
 * string or a file on disk and capture what it writes and any fatal message through fatal_of. A
 * parameterised suite reads the same six records in four layouts. The remaining tests cover
 * relative variance columns, label widths, bad input, the point maximum, short fixed-field
 * records, a large file and two example data sets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "data_fixtures.hpp"
#include "engine/data_checks.hpp"
#include "engine/data_reader.hpp"
#include "recio/textin.hpp"

using datatest::fatal_of;
using datatest::TempFile;
using engine::DataPoints;

namespace {

struct ReadRun {
    std::string out;
    std::string fatal;
};

// The stream is given the file name "data.txt", which is the name the expected error messages
// below contain; fatal stays empty when rdata returns normally.
ReadRun read_text(const std::string& text, DataPoints& pts, const std::string& format, int nrelvar,
              const std::vector<double>& lower, const std::vector<double>& upper) {
    std::istringstream is(text);
    recio::TextIn in(is);
    std::ostringstream out;
    ReadRun r;
    r.fatal = fatal_of([&] { engine::rdata(out, in, "data.txt", format, nrelvar, lower, upper, pts); });
    r.out = out.str();
    return r;
}

// Opens the path itself, so any error message names the real path rather than "data.txt".
ReadRun read_file(const std::string& path, DataPoints& pts, const std::string& format, int nrelvar,
              const std::vector<double>& lower, const std::vector<double>& upper) {
    auto in = recio::TextIn::open(path);
    EXPECT_TRUE(in) << path;
    std::ostringstream out;
    ReadRun r;
    r.fatal = fatal_of([&] { engine::rdata(out, *in, path, format, nrelvar, lower, upper, pts); });
    r.out = out.str();
    return r;
}

// Builds the two summary records rdata writes, with each count right-adjusted in seven columns;
// counts(6, 4) ends its first record with "      6".
std::string counts(long read, long kept) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " NUMBER OF DATA POINTS READ     =%7ld\n NUMBER OF POINTS WITHIN LIMITS =%7ld\n", read,
                  kept);
    return buf;
}

// The six records of the four fixtures: 2 head variables, 1 surface variable, 2 surfaces,
// 2 relative variances. Record 2 has its first variable outside, record 4 the surface
// variable of surface 2; record 5 lies on the limits; record 6 spans two lines when free.
struct Expected {
    int index;
    const char* label;
    double x1, x2, xs1, xs2, z1, z2, v1, v2;
};
// Records 2 and 4 are rejected, so the kept points carry record indices 1, 3, 5 and 6 rather than
// 1 to 4.
const Expected kKept[] = {
    {1, "A1  ", 1.0, 2.0, 10, 20, 5.5, 6.5, 1, 2},
    {3, "C 3 ", 3.0, 4.0, 30, 40, 7.5, 8.5, 3, 4},
    {5, "E5  ", 0.0, 10.0, 0, 100, -1.25, 1000, 0.5, 0.25},
    {6, "F6  ", 9.5, 9.5, 99, 99, 0.125, -0.125, 8, 9},
};
// Three limits for three checked values: the two head variables and the surface variable of each
// surface. Record 5 has 0, 10 and 100 and is kept, so values equal to a limit are inside.
const std::vector<double> kLower = {0, 0, 0}, kUpper = {10, 10, 100};

struct Variant {
    const char* file;
    const char* format;
    // Label width of the fixture; 0 means its records carry no label.
    int width;
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.file; }

class RecordVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(RecordVariants, KeepsThePointsInsideTheLimitsWithTheirRecordIndices) {
    const Variant& v = GetParam();
    // Capacity for 10 points, the variant's label width, and the fixture's dimensions as used
    // throughout this file: 2 head variables, 1 surface variable, 2 surfaces, 2 relative variance
    // columns.
    DataPoints pts(10, v.width, 2, 1, 2, 2);
    ReadRun r = read_file(std::string(TEST_DATA_DIR) + "/" + v.file, pts, v.format, 2, kLower, kUpper);
    EXPECT_EQ(r.fatal, "");
    EXPECT_EQ(r.out, counts(6, 4));
    ASSERT_EQ(pts.n, 4);
    for (long i = 1; i <= 4; ++i) {
        const Expected& e = kKept[i - 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(pts.index[i - 1], e.index);
        // A label is read back through a 20-character field: a 4-character label is followed by 16
        // blanks, and without labels the whole field is blank.
        EXPECT_EQ(std::string(pts.site[i - 1].text(20)), v.width ? std::string(e.label) + std::string(16, ' ') : std::string(20, ' '));
        EXPECT_EQ(pts.x(i, 1), e.x1);
        EXPECT_EQ(pts.x(i, 2), e.x2);
        // xsv is indexed by point, surface variable and surface, so these two read the one surface
        // variable of surfaces 1 and 2.
        EXPECT_EQ(pts.xsv(i, 1, 1), e.xs1);
        EXPECT_EQ(pts.xsv(i, 1, 2), e.xs2);
        EXPECT_EQ(pts.z(i, 1), e.z1);
        EXPECT_EQ(pts.z(i, 2), e.z2);
        EXPECT_EQ(pts.sigma(i, 1), e.v1);
        EXPECT_EQ(pts.sigma(i, 2), e.v2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Data, RecordVariants,
    ::testing::Values(Variant{"points_free_label.txt", "", 4}, Variant{"points_free_nolabel.txt", "", 0},
                      Variant{"points_format_label.txt", "(A4,2F5.1,2F5.0,2F8.3,2F5.2)", 4},
                      Variant{"points_format_nolabel.txt", "  (2f5.1,2F5.0,2F8.3,2F5.2)", 0}),
    [](const ::testing::TestParamInfo<Variant>& p) {
        // Test names come from the file names: "points_free_label.txt" has 21 characters, and
        // substr(7, 10) drops the 7 of "points_" and the 4 of ".txt", leaving "free_label".
        std::string name = p.param.file;
        name = name.substr(7, name.size() - 11);  // points_<variant>.txt
        return name;
    });

TEST(Rdata, RelativeVarianceColumns) {
    // r = 0 with one column: every point 1.0; r = 1: the value read; no column: nothing.
    const std::vector<double> lo = {0}, hi = {10};
    {
        // Presetting -7 shows that with nrelvar 0 rdata writes 1.0 into the column rather than
        // leaving it untouched.
        DataPoints pts(5, 0, 1, 0, 2, 1);
        pts.sigma(1, 1) = pts.sigma(2, 1) = -7;
        EXPECT_EQ(read_text("1 5 6\n2 7 8\n", pts, "", 0, lo, hi).fatal, "");
        EXPECT_EQ(pts.sigma(1, 1), 1.0);
        EXPECT_EQ(pts.sigma(2, 1), 1.0);
    }
    {
        DataPoints pts(5, 0, 1, 0, 2, 1);
        // With nrelvar 1 the fourth number is the relative variance; z(2, 2) being 8 shows that it
        // is read after both surface values.
        EXPECT_EQ(read_text("1 5 6 0.25\n2 7 8 4\n", pts, "", 1, lo, hi).fatal, "");
        EXPECT_EQ(pts.sigma(1, 1), 0.25);
        EXPECT_EQ(pts.sigma(2, 1), 4.0);
        EXPECT_EQ(pts.z(2, 2), 8.0);
    }
    {
        // Label width 3 and no relative variance column, so sigma has 0 columns while labels are
        // still read.
        DataPoints pts(5, 3, 1, 0, 1, 0);  // validation: no relative variances
        EXPECT_EQ(read_text("V1 1 5\nV2 2 7\n", pts, "", 0, lo, hi).fatal, "");
        EXPECT_EQ(pts.n, 2);
        EXPECT_EQ(pts.sigma.cols, 0);
        EXPECT_EQ(pts.site[1].text(3), "V2 ");
    }
}

TEST(Rdata, LabelsAreCutOrPaddedToTheirWidth) {
    const std::vector<double> lo = {0}, hi = {10};
    struct Case {
        int width;
        const char* record;
        const char* label;
    } cases[] = {
        {20, "ABCDEFGHIJKLMNOPQRSTUVWXY 1 2\n", "ABCDEFGHIJKLMNOPQRST"},
        {4, "ABCDEFG 1 2\n", "ABCD"},
        {6, "'SAN JOSE' 1 2\n", "SAN JO"},
        {6, "\"a,b\" 1 2\n", "a,b   "},
        {3, "'' 1 2\n", "   "},
        {3, "123 1 2\n", "123"},
    };
    // Labels longer than the width are cut. A quoted label may hold a blank or a comma. An empty
    // quoted label gives blanks, and digits are taken as a label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        DataPoints pts(2, c.width, 1, 0, 1, 1);
        ReadRun r = read_text(c.record, pts, "", 0, lo, hi);
        EXPECT_EQ(r.fatal, "");
        ASSERT_EQ(pts.n, 1);
        EXPECT_EQ(pts.site[0].text(c.width), c.label);
        // Only the label's own characters are set; the rest of the field is blank.
        EXPECT_EQ(pts.site[0].text(20).substr(static_cast<size_t>(c.width)), std::string(20 - c.width, ' '));
        EXPECT_EQ(pts.x(1, 1), 1.0);
        EXPECT_EQ(pts.z(1, 1), 2.0);
    }
}

// Bad input: a message on standard error (and the failing record on standard output),
// never a crash, a hang or a silently wrong point.
TEST(Rdata, BadInputEndsTheRunWithAClearMessage) {
    const std::vector<double> lo = {0, 0}, hi = {10, 10};
    // Every failing read ends with this message; the record number reaches standard output through
    // err_at.
    const std::string kError = "RDATA - INPUT DATA FILE ERROR: data.txt";  // the name read_text gives
    const std::string kNone = "RDATA - NO DATA POINTS WITHIN SPECIFIED LIMITS";
    // Builds the blank line and the record naming the failing record, its number right-adjusted in
    // eight columns.
    auto err_at = [](int i) {
        char b[64];
        std::snprintf(b, sizeof b, "\n ERROR READING DATA POINT%8d\n", i);
        return std::string(b);
    };
    struct Case {
        const char* name;
        std::string text;
        int width;
        const char* format;
        long max;
        std::string out;
        std::string fatal;
    } cases[] = {
        {"a non-number after a rejected record", "A 1 1 5\nB 11 1 5\nC 1 x 5\n", 1, "", 10, err_at(3), kError},
        {"an unquoted label with a blank", "SAN JOSE 1 1 5\n", 8, "", 10, err_at(1), kError},
        {"a truncated last record", "A 1 1 5\nB 2 2\n", 1, "", 10, err_at(2), kError},
        {"a last record of a label alone", "A 1 1 5\nB\n", 1, "", 10, err_at(2), kError},
        {"a truncated last record, format over two lines", "1 1\n5\n2 2\n", 0, "(2F3.0/F3.0)", 10, err_at(2), kError},
        {"a slash cutting a record", "A 1 1 5\nB 2 / 7\n", 1, "", 10, err_at(2), kError},
        {"null values in a record", "A 1,,5\n", 1, "", 10, err_at(1), kError},
        {"a field that does not fit the format", "  1.0  2.0  5.0\n  1.0  x.0  5.0\n", 0, "(3F5.1)", 10, err_at(2), kError},
        {"an integer descriptor for a real", "1 2 3\n", 0, "(3I2)", 10, err_at(1), kError},
        {"a format that cannot be parsed", "1 2 3\n", 0, "(3F5.1", 10, err_at(1), kError},
        {"an overflowing number", "1 1 1e999\n", 0, "", 10, err_at(1), kError},
        {"an empty file", "", 0, "", 10, counts(0, 0), kNone},
        {"blank lines only", "\n   \n\n", 0, "", 10, counts(0, 0), kNone},
        {"only rejected records", "11 1 5\n1 -1 5\n", 0, "", 10, counts(2, 0), kNone},
        {"one more point than the maximum", "1 1 1\n2 2 2\n11 1 1\n3 3 3\n", 0, "", 2, "", "RDATA - TOO MANY DATA POINTS"},
        {"a maximum of 0", "1 1 1\n", 0, "", 0, "", "RDATA - TOO MANY DATA POINTS"},
        {"a negative maximum", "1 1 1\n", 0, "", -4, "", "RDATA - TOO MANY DATA POINTS"},
    };
    // Each case gets a fresh DataPoints with capacity c.max. The "too many" cases expect no
    // summary output, so the failure comes before the counts are written. A maximum of 0 or below
    // fails at the first point kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataPoints pts(c.max, c.width, 2, 0, 1, 1);
        ReadRun r = read_text(c.text, pts, c.format, 0, lo, hi);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.fatal, c.fatal);
    }
}

// The first record, "OUT", fails its limit, so the eleven "X" records are records 2 to 12 and only
// the eleventh point kept exceeds the capacity of 10.
TEST(Rdata, TheMaximumIsReachedAtTheEleventhPointInside) {
    // A rejected record first does not count against the maximum.
    std::string text = "OUT 99 5 1\n";
    for (int i = 1; i <= 11; ++i) text.append("X").append(std::to_string(i)).append(" 5 5 1\n");
    DataPoints pts(10, 3, 2, 0, 1, 1);
    ReadRun r = read_text(text, pts, "", 0, {0, 0}, {10, 10});
    EXPECT_EQ(r.fatal, "RDATA - TOO MANY DATA POINTS");
    EXPECT_EQ(r.out, "");

    DataPoints ten(10, 3, 2, 0, 1, 1);
    // Cutting the text before "X11" leaves ten points inside, which fit exactly; the last of them
    // is X10, record 11.
    r = read_text(text.substr(0, text.rfind("X11")), ten, "", 0, {0, 0}, {10, 10});
    EXPECT_EQ(r.fatal, "");
    EXPECT_EQ(ten.n, 10);
    EXPECT_EQ(ten.index[9], 11);
}

TEST(Rdata, FormatRecordsShorterThanTheFormatReadBlanksAsZero) {
    // The conventional fixed-field rule: columns past the end of a line are blank.
    DataPoints pts(4, 0, 2, 0, 1, 1);
    // The second line fills only the first F5.1 field; the other two read as 0.0, which also lies
    // within the limits, so the point is kept.
    ReadRun r = read_text("  1.5  2.5  3.5\n  1.5\n", pts, "(3F5.1)", 0, {0, 0}, {10, 10});
    EXPECT_EQ(r.fatal, "");
    ASSERT_EQ(pts.n, 2);
    EXPECT_EQ(pts.x(2, 1), 1.5);
    EXPECT_EQ(pts.x(2, 2), 0.0);
    EXPECT_EQ(pts.z(2, 1), 0.0);
}

TEST(Rdata, AMillionRecordsOutsideTheLimits) {
    std::string text;
    text.reserve(14'000'000);
    // Every record has a first head variable of 500.5, outside [0, 10], so the capacity of 1 is
    // never reached and the read count, 1000000, fills all seven columns.
    for (int i = 0; i < 1'000'000; ++i) text += "500.5 -3 1.25\n";
    // The file is removed when f leaves scope at the end of the test.
    TempFile f(text);
    DataPoints pts(1, 0, 2, 0, 1, 1);
    ReadRun r = read_file(f.path, pts, "", 0, {0, 0}, {10, 10});
    EXPECT_EQ(r.out, counts(1'000'000, 0));
    EXPECT_EQ(r.fatal, "RDATA - NO DATA POINTS WITHIN SPECIFIED LIMITS");
}

// The rainfall stations as published (4 values per station) and fit-ready (two surfaces
// with the squared standard errors as relative variances).
TEST(RealData, RainfallReadsFitReadyWithSquaredStandardErrors) {
    const std::string dir = EXAMPLES_DIR "/data/";
    const std::vector<double> lo = {-180, -90, -1000}, hi = {180, 90, 9000};
    // The fit-ready file has 2 surfaces and 2 relative variance columns read with nrelvar 2. The
    // published file has 4 surfaces, read with nrelvar 0 and its one column set to 1.0.
    DataPoints fit(2000, 6, 3, 0, 2, 2);
    ReadRun r = read_file(dir + "north_american_rainfall_fit.txt", fit, "", 2, lo, hi);
    EXPECT_EQ(r.fatal, "");
    EXPECT_EQ(r.out, counts(1720, 1720));
    DataPoints raw(2000, 6, 3, 0, 4, 1);
    r = read_file(dir + "north_american_rainfall.txt", raw, "", 0, lo, hi);
    EXPECT_EQ(r.out, counts(1720, 1720));
    ASSERT_EQ(fit.n, 1720);
    ASSERT_EQ(raw.n, 1720);

    // The first station, by hand: NA0001 -123.7 48.7 188.5 985.1 (54.56) -1.648 (3.1255).
    EXPECT_EQ(fit.site[0].text(6), "NA0001");
    EXPECT_EQ(fit.x(1, 1), -123.7);
    EXPECT_EQ(fit.x(1, 3), 188.5);
    EXPECT_EQ(fit.z(1, 1), 985.1);
    EXPECT_EQ(fit.z(1, 2), -1.648);
    // The squares of the standard errors shown above: 54.56 * 54.56 = 2976.7936 and 3.1255 *
    // 3.1255 = 9.76875025.
    EXPECT_EQ(fit.sigma(1, 1), 2976.7936);
    EXPECT_EQ(fit.sigma(1, 2), 9.76875025);

    // Published surfaces 1 and 3 are the values and 2 and 4 their standard errors; the fit-ready
    // variances must equal those squared, to a relative 1e-15.
    for (long i = 1; i <= 1720; ++i) {
        ASSERT_EQ(fit.index[i - 1], i);
        ASSERT_EQ(fit.site[i - 1].text(6), raw.site[i - 1].text(6));
        for (int j = 1; j <= 3; ++j) ASSERT_EQ(fit.x(i, j), raw.x(i, j));
        ASSERT_EQ(fit.z(i, 1), raw.z(i, 1));
        ASSERT_EQ(fit.z(i, 2), raw.z(i, 3));
        ASSERT_NEAR(fit.sigma(i, 1), raw.z(i, 2) * raw.z(i, 2), 1e-15 * fit.sigma(i, 1));
        ASSERT_NEAR(fit.sigma(i, 2), raw.z(i, 4) * raw.z(i, 4), 1e-15 * fit.sigma(i, 2));
        ASSERT_GT(fit.sigma(i, 1), 0.0);
        ASSERT_GT(fit.sigma(i, 2), 0.0);
    }
    // No two stations share a location.
    std::ostringstream out;
    // check returns 0 and writes nothing for this data set.
    EXPECT_EQ(engine::check(out, fit), 0);
    EXPECT_EQ(out.str(), "");
}

TEST(RealData, ColoradoWithinAStateBox) {
    // Longitude -109.05 to -102.05, latitude 37 to 41, elevation 0 to 3000 m: 130 of the
    // 213 stations, the first record 2 and the last record 137 (counted with awk).
    DataPoints pts(213, 6, 3, 0, 2, 1);
    // The limits box the state's longitude, latitude and elevation. The first kept point is record
    // 2 and the 130th is record 137.
    ReadRun r = read_file(EXAMPLES_DIR "/data/colorado_spring_temperature.txt", pts, "", 0, {-109.05, 37, 0},
                      {-102.05, 41, 3000});
    EXPECT_EQ(r.fatal, "");
    EXPECT_EQ(r.out, counts(213, 130));
    ASSERT_EQ(pts.n, 130);
    EXPECT_EQ(pts.index[0], 2);
    EXPECT_EQ(pts.index[129], 137);
    EXPECT_EQ(pts.site[129].text(6), "CO0208");
    EXPECT_EQ(pts.x(130, 3), 1260.0);
    EXPECT_EQ(pts.z(130, 1), 1.291);
    EXPECT_EQ(pts.z(130, 2), 18.169);
    // nrelvar 0 with one relative variance column, so every kept point has 1.0.
    EXPECT_EQ(pts.sigma(130, 1), 1.0);
}

}  // namespace
