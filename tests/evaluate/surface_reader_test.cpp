// Reading surface coefficients files: files written by an independent Fortran program and
// by wrcof, the untagged layout, versions, every failure message, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/test_util.hpp"
#include "../engine/two_surface_case.hpp"
#include "engine/surface_file.hpp"
#include "evaluate/surface_reader.hpp"
#include "reader_harness.hpp"

namespace {

using testutil::read_surface;
using testutil::ReadSurface;

// The double nearest to x rounded to `digits` significant decimal digits: what a value
// written with E24.16 (16 digits) or E16.8 (8 digits) reads back as.
double keep(double x, int digits) {
    // snprintf with "%.*e" and precision digits - 1 writes one digit before the point and digits -
    // 1 after, so `digits` significant digits in all. strtod then reads that text back to the
    // nearest double. For example, keep(0.30000000000000004, 16) prints "3.000000000000000e-01"
    // and returns 0.3.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, x);
    return std::strtod(buf, nullptr);
}

// Each record gets its own newline, the last one included. An empty vector gives an empty string,
// which DamagedFiles relies on when it cuts the file before record 0.
std::string join(const std::vector<std::string>& records) {
    std::string s;
    for (const std::string& r : records) s += r + "\n";
    return s;
}

// The summary rdsrf1 prints for the two-surface case (layouts as Fortran formats them).
const char* kTwoSurfaceSummary =
    "\n"
    " SURFACE TITLE = TEST SURFACES\n"
    " SURFACE UNITS = m  \n"
    "\n"
    " NUMBER OF SURFACES  =    2\n"
    " ORDER OF DERIVATIVE =    2\n"
    " NUMBER OF KNOTS     =    7\n"
    "\n"
    " DEPENDENT VARIABLE TRANSFORMATION   =   1\n"
    "\n"
    " NUMBER OF HEAD SPLINE INDEPENDENT VARIABLES =   2\n"
    " NUMBER OF HEAD INDEPENDENT COVARIATES       =   1\n"
    " NUMBER OF SURFACE SPLINE INDEP VARIABLES    =   1\n"
    " NUMBER OF SURFACE INDEPENDENT COVARIATES    =   0\n"
    "\n"
    " VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS\n"
    "   1  -180.000       180.000           7     deg    0.5000      0.2500    \n"
    "    TRANSFORMATION CONSTANTS =  0.866025      0.500000    \n"
    "   2   0.00000       2500.00           8     m       10.00       20.00    \n"
    "    TRANSFORMATION CONSTANT  =   2.00000    \n"
    "   3 -0.100000E-02  0.100000E+13       1             0.000       0.000    \n"
    "    TRANSFORMATION CONSTANT  =   1000.00    \n"
    "\n"
    " SURFACE INDEP VARIABLES:\n"
    " VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS\n"
    "   4  0.500000       99.7500           3     MJ      1.000      -2.000    \n"
    "    TRANSFORMATION CONSTANTS =   2.50000       1.00000    \n";

// Everything the file holds comes back: counts, description, knots, statistics and
// coefficients, each as its layout keeps it (16 significant digits for E24.16, 8 for E16.8).
void expect_two_surface_case(const ReadSurface& r) {
    // The expected values come from testcase::TwoSurface, the same source wrcof writes from. An
    // ASSERT failure returns from this helper only, so the calling test then ends with no further
    // checks.
    const testcase::TwoSurface c;
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.printed, kTwoSurfaceSummary);
    // The title is held padded to 60 characters: 13 characters of text plus 47 blanks.
    EXPECT_EQ(r.head.title, "TEST SURFACES" + std::string(47, ' '));
    EXPECT_EQ(r.head.units, 1);
    EXPECT_EQ(r.head.surfaces, 2);
    EXPECT_EQ(r.head.order, 2);
    EXPECT_EQ(r.head.knots, 7);
    EXPECT_EQ(r.head.ctype, 0);
    EXPECT_EQ(r.head.dtrans, 1);  // version 4.4 keeps transformation 1
    EXPECT_EQ(r.head.nnull, 5);   // (2+3-1 choose 3) + 1 covariate
    EXPECT_NEAR(r.head.kconst, -0.039788735772973836, 1e-17);  // -1/(8 pi) for d = 3, m = 2

    const engine::Variables& v = r.vars;
    EXPECT_EQ(v.nhs, 2);
    EXPECT_EQ(v.nhc, 1);
    EXPECT_EQ(v.nss, 1);
    EXPECT_EQ(v.nsc, 0);
    // The derived counts follow from the four read counts: nspl = 2 + 1 spline variables, ncov = 1
    // + 0 covariates, nhead = 2 + 1, nsurfvar = 1 + 0, and nvar = 4 in all.
    EXPECT_EQ(v.nspl, 3);
    EXPECT_EQ(v.ncov, 1);
    EXPECT_EQ(v.nhead, 3);
    EXPECT_EQ(v.nsurfvar, 1);
    EXPECT_EQ(v.nvar, 4);
    // Limits, margins and the first transformation coefficient are E16.8 fields, so they are
    // compared at 8 digits. Codes and units are integers and must come back exactly.
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v.lower[i - 1], keep(c.vars.lower[i - 1], 8));
        EXPECT_EQ(v.upper[i - 1], keep(c.vars.upper[i - 1], 8));
        EXPECT_EQ(v.margin(1, i), keep(c.vars.margin(1, i), 8));
        EXPECT_EQ(v.margin(2, i), keep(c.vars.margin(2, i), 8));
        EXPECT_EQ(v.tcode[i - 1], c.vars.tcode[i - 1]);
        EXPECT_EQ(v.unit[i - 1], c.vars.unit[i - 1]);
        EXPECT_EQ(v.tcoef(1, i), keep(c.vars.tcoef(1, i), 8));
    }
    EXPECT_EQ(v.tcoef(2, 1), 0.5);       // the sine of 30 degrees, to 8 digits
    EXPECT_EQ(v.tcoef(2, 2), 0.0);       // one coefficient only for codes 8 and 1
    EXPECT_EQ(v.tcoef(2, 3), 0.0);
    EXPECT_EQ(v.tcoef(2, 4), 1.0);
    // Variables has 10 slots, and the unused ones stay 0. The map lists the spline variables first
    // (head 1 and 2, then surface variable 4) and the covariate 3 after them.
    EXPECT_EQ(v.varmap, (std::vector<int>{1, 2, 4, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(v.knotmap, (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));

    // x holds one column per head spline variable. xs and v hold one column per surface (nss = 1
    // times 2 surfaces). All of them are E24.16 fields, hence 16 digits.
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(r.x(k, 1), keep(c.xk(k, 1), 16));
        EXPECT_EQ(r.x(k, 2), keep(c.xk(k, 2), 16));
        for (int s = 1; s <= 2; ++s) {
            EXPECT_EQ(r.xs(k, s), keep(c.xks(k, s), 16));
            EXPECT_EQ(r.v(k, s), keep(c.v(k, s), 16));
        }
    }
    EXPECT_TRUE(std::signbit(r.x(7, 2)));  // -0.0 keeps its sign
    for (int s = 1; s <= 2; ++s) {
        SCOPED_TRACE(s);
        // a has nnull = 5 rows of null-space coefficients for each surface.
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(r.a(k, s), keep(c.a(k, s), 16));
        EXPECT_EQ(r.rho[s - 1], keep(c.rho[s - 1], 8));
        EXPECT_EQ(r.gcv[s - 1], keep(c.gcv[s - 1], 8));
        EXPECT_EQ(r.msr[s - 1], keep(c.msr[s - 1], 8));
        EXPECT_EQ(r.var[s - 1], keep(c.var[s - 1], 8));
        EXPECT_EQ(r.mse[s - 1], keep(c.mse[s - 1], 8));
        EXPECT_EQ(r.avr[s - 1], c.avvar[s - 1]);  // one relative variance column per surface
        // The factor 0.3133... is sqrt(2 pi) / 8, that is 2.5066 / 8. The relative tolerance of
        // 4e-16 leaves room for the rounding of the sum and the product.
        const double sqb = (std::sqrt(c.var[s - 1]) + std::sqrt(c.mse[s - 1])) * 0.31332853432887503;
        EXPECT_NEAR(r.sqb[s - 1], sqb, 4e-16 * sqb);
    }
}

// This reads the fixture file through the same harness and must meet the same expectations as the
// wrcof round trip below.
TEST(Rdsrf, ReadsFileWrittenByFortran) {
    expect_two_surface_case(read_surface(testutil::read_file(TESTS_DIR "/engine/data/two_surface.cof")));
}

// Writing with the current version and reading back must reproduce the Fortran-written
// expectations, printed summary included. So writer and reader must agree field by field.
TEST(Rdsrf, RoundTripThroughWrcof) {
    const testcase::TwoSurface c;
    std::ostringstream out;
    engine::wrcof(out, engine::kSurfaceFileVersion, c.head, c.vars, c.xk.view(), c.xks.view(), c.stats(),
                  c.a.view(), c.v.view());
    expect_two_surface_case(read_surface(out.str()));
}

// E24.16 keeps 16 significant digits: a value with at most 16 comes back bit for bit, any
// other as the nearest double to its 16-digit rounding, within half a unit of the 16th
// digit (a relative 5e-16 at most) and half a unit in the last place of a double.
TEST(Rdsrf, WhatE24_16Keeps) {
    // These fixed values cover the extremes of magnitude (down to the smallest subnormal), values
    // that need 17 digits, and large integers near the limit of exact doubles.
    std::vector<double> values = {0.1, 1.0 / 3.0, 0.30000000000000004, 2.0 / 3.0, 1e-300, -7.25e250,
                                  9007199254740993.0, 4.9406564584124654e-324};
    // The fixed seed keeps the random values the same on every run. ldexp(mant, ex) with |mant| <
    // 10 and |ex| <= 300 spans about 1e-90 to 1e91.
    std::mt19937_64 gen(20240611);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-300, 300);
    for (int i = 0; i < 200; ++i) values.push_back(std::ldexp(mant(gen), ex(gen)));

    // The knot count is widened to hold every value. Only column 1 of xk is filled, and the rest
    // stays 0.
    testcase::TwoSurface c;
    const int n = static_cast<int>(values.size());
    c.head.knots = n;
    c.xk = engine::Matrix(n, 2);
    c.xks = engine::Matrix(n, 2);
    c.v = engine::Matrix(n, 2);
    for (int k = 1; k <= n; ++k) c.xk(k, 1) = values[k - 1];
    std::ostringstream out;
    // The version 4.36 written here lies between the accepted 4.4 and 1.0 seen in Versions.
    engine::wrcof(out, 4.36f, c.head, c.vars, c.xk.view(), c.xks.view(), c.stats(), c.a.view(), c.v.view());
    const ReadSurface r = read_surface(out.str());
    ASSERT_EQ(r.failure, "");
    for (int k = 1; k <= n; ++k) {
        const double x = values[k - 1], got = r.x(k, 1);
        EXPECT_EQ(got, keep(x, 16)) << x;
        // The bound 6.2e-16 is the 5e-16 of 16-digit rounding plus about 1.1e-16 for half an ulp,
        // rounded up.
        EXPECT_LE(std::fabs(got - x), 6.2e-16 * std::fabs(x)) << x;
    }
    // 0.1 comes back exactly, because its 16-digit text reads back as the same double.
    EXPECT_EQ(r.x(1, 1), 0.1);
    EXPECT_EQ(r.x(3, 1), 0.3);  // 0.30000000000000004 needs 17 digits
}

// Hand-written file: one surface, one head spline variable (X/A), one surface spline
// variable, covariance type 3 (a covariance constant record per surface), three knots.
std::vector<std::string> small_file() {
    // In the counts record (record 1), field 6 is the covariance type (3) and field 7 the
    // transformation (0). Fields 5 and 9 count all head and all surface variables, so 1 and 1 here
    // mean no covariates. Later records, in order: limits of variable 1 with its coefficient
    // record, limits of variable 2, head knots, the covariance constant, six statistics, surface
    // knots, null-space coefficients, and knot coefficients.
    return {
        "KOVARTEX   4.4  UNITS:  1  TITLE: SMALL",
        "    1    2    3    1    1    3    0    1    1",
        "  0.00000000E+00  0.10000000E+02    1  0.00000000E+00  0.00000000E+00    1",
        "  0.20000000E+01",
        "  0.00000000E+00  0.50000000E+01    0  0.00000000E+00  0.00000000E+00    0",
        "  0.1000000000000000E+01  0.2000000000000000E+01  0.3000000000000000E+01",
        "  0.15000000E+01",
        "  0.10000000E+01  0.20000000E+01  0.30000000E+01  0.40000000E+01  0.50000000E+01  0.10000000E+01",
        "  0.5000000000000000E+00  0.2500000000000000E+00  0.1250000000000000E+00",
        "  0.1000000000000000E+01 -0.1000000000000000E+01  0.5000000000000000E+00",
        "  0.1000000000000000E-01  0.2000000000000000E-01  0.3000000000000000E-01",
    };
}

// nnull = 3 is (2+2-1 choose 2) for two spline variables at order 2 with no covariates. kconst is
// the 1.5 of the covariance constant record, because the type is 3.
TEST(Rdsrf, SmallFile) {
    const ReadSurface r = read_surface(join(small_file()));
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.head.nnull, 3);
    EXPECT_EQ(r.head.kconst, 1.5);
    EXPECT_EQ(r.vars.varmap[0], 1);
    EXPECT_EQ(r.vars.varmap[1], 2);
    EXPECT_EQ(r.x(3, 1), 3.0);
    EXPECT_EQ(r.xs(2, 1), 0.25);
    EXPECT_EQ(r.a(2, 1), -1.0);
    EXPECT_EQ(r.v(3, 1), 0.03);
    EXPECT_EQ(r.avr[0], 1.0);
    // This summary shows the covariance type line and no transformation line, the reverse of the
    // two-surface summary. Variable 2 has code 0 and so prints no constants line.
    EXPECT_EQ(r.printed,
              "\n"
              " SURFACE TITLE = SMALL\n"
              " SURFACE UNITS = m  \n"
              "\n"
              " NUMBER OF SURFACES  =    1\n"
              " ORDER OF DERIVATIVE =    2\n"
              " NUMBER OF KNOTS     =    3\n"
              "\n"
              " COVARIANCE TYPE (0=SPLINE)          =   3\n"
              "\n"
              " NUMBER OF HEAD SPLINE INDEPENDENT VARIABLES =   1\n"
              " NUMBER OF HEAD INDEPENDENT COVARIATES       =   0\n"
              " NUMBER OF SURFACE SPLINE INDEP VARIABLES    =   1\n"
              " NUMBER OF SURFACE INDEPENDENT COVARIATES    =   0\n"
              "\n"
              " VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS\n"
              "   1   0.00000       10.0000           1     m       0.000       0.000    \n"
              "    TRANSFORMATION CONSTANT  =   2.00000    \n"
              "\n"
              " SURFACE INDEP VARIABLES:\n"
              " VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS\n"
              "   2   0.00000       5.00000           0             0.000       0.000    \n");
}

// For a tagged file the print switch suppresses everything. Compare UntaggedLayout, where the
// version line still appears.
TEST(Rdsrf, PrintSwitchOffPrintsNothing) {
    const ReadSurface r = read_surface(join(small_file()), 0);
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.printed, "");
}

// The earlier layout starts with the counts line: version 1.0, units 0, blank title; the
// version line is printed whatever the print switch, and transformation 1 means 2.
TEST(Rdsrf, UntaggedLayout) {
    // After the tag is erased, index 5 is the former record 6, the covariance constant. Type 0
    // reads none. With no constant record, kconst is computed instead: 1/(16 pi) for two spline
    // variables at order 2.
    std::vector<std::string> recs = small_file();
    recs.erase(recs.begin());
    recs[0] = "    1    2    3    1    1    0    1    1    1";  // covariance type 0, transformation 1
    recs.erase(recs.begin() + 5);                              // no covariance constant record
    // Both print settings must read the same values; only the printed text differs.
    for (int print : {1, 0}) {
        const ReadSurface r = read_surface(join(recs), print);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.head.title, std::string(60, ' '));
        EXPECT_EQ(r.head.units, 0);
        EXPECT_EQ(r.head.dtrans, 2);
        EXPECT_EQ(r.head.surfaces, 1);
        EXPECT_EQ(r.head.knots, 3);
        EXPECT_NEAR(r.head.kconst, 0.019894367886486918, 1e-18);  // 1/(16 pi)
        EXPECT_EQ(r.rho[0], 1.0);
        EXPECT_EQ(r.v(3, 1), 0.03);
        const std::string version = "\n VERSION OF SURFACE COEFFICIENTS FILE = 1.00\n";
        if (print == 0) {
            EXPECT_EQ(r.printed, version);
        } else {
            const std::string start = version + "\n SURFACE TITLE = \n SURFACE UNITS =    \n";
            EXPECT_EQ(r.printed.substr(0, start.size()), start);
            EXPECT_NE(r.printed.find(" DEPENDENT VARIABLE TRANSFORMATION   =   2\n"), std::string::npos);
        }
    }
}

// Each case swaps the tag and puts dtrans_in into field 7 of the counts. A failed read must print
// nothing beyond printed_start, which the else branch checks with an exact match.
TEST(Rdsrf, Versions) {
    struct Case {
        const char* tag;
        int dtrans_in, dtrans_out;
        const char* failure;
        const char* printed_start;
    } cases[] = {
        {"KOVARTEX   4.9  UNITS:  1  TITLE: SMALL", 1, 1, "", "\n SURFACE TITLE = SMALL\n"},
        {"KOVARTEX   4.4  UNITS:  1  TITLE: SMALL", 1, 1, "", "\n SURFACE TITLE = SMALL\n"},
        {"KOVARTEX   1.0  UNITS:  1  TITLE: SMALL", 1, 2, "", "\n SURFACE TITLE = SMALL\n"},
        {"KOVARTEX   5.0  UNITS:  1  TITLE: SMALL", 1, 1, "RDSRF1 ERROR - INCOMPATIBLE SURFACE VERSION",
         "\n VERSION OF SURFACE COEFFICIENTS FILE = 5.00\n"},
        // Not the tag: an untagged file whose first record does not read as counts.
        {"kovartex   4.4  UNITS:  1  TITLE: SMALL", 1, 1, "RDSRF1 - ERPOR READING SURFACE NUMBERS",
         "\n VERSION OF SURFACE COEFFICIENTS FILE = 1.00\n\n SURFACE TITLE = \n SURFACE UNITS =    \n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag);
        std::vector<std::string> recs = small_file();
        recs[0] = k.tag;
        recs[1] = "    1    2    3    1    1    3    " + std::to_string(k.dtrans_in) + "    1    1";
        const ReadSurface r = read_surface(join(recs));
        EXPECT_EQ(r.failure, k.failure);
        EXPECT_EQ(r.printed.substr(0, std::string(k.printed_start).size()), k.printed_start);
        if (r.failure.empty()) {
            EXPECT_EQ(r.head.dtrans, k.dtrans_out);
        } else {
            EXPECT_EQ(r.printed, k.printed_start);
        }
    }
}

// A record of the small file replaced (or the file cut after a record), and the message
// the reader ends with.
TEST(Rdsrf, DamagedFiles) {
    // Cutting uses resize, which keeps records 0 to record - 1, so the reader meets end of file
    // where that record would be.
    struct Case {
        int record;        // 0-based record to replace, or cut the file before it
        const char* text;  // nullptr: cut the file there
        const char* message;
    } cases[] = {
        {0, nullptr, "RDSRF1 - EMPTY SURFACE COEFFICIENT FILE"},
        {0, "KOVARTEX   4.4  UNITS:  9  TITLE: SMALL", "RDSRF1 - ILLEGAL SURFACE UNITS CODE"},
        {0, "KOVARTEX   4.4  UNITS: -1  TITLE: SMALL", "RDSRF1 - ILLEGAL SURFACE UNITS CODE"},
        {1, nullptr, "RDSRF1 - ERPOR READING SURFACE NUMBERS"},
        {1, "    1    2    3    1    1    3    0    1    x", "RDSRF1 - ERPOR READING SURFACE NUMBERS"},
        {1, "    1    2    3    1    1   11    0    1    1", "RDSRF1 - ILLEGAL COVARIANCE CODE"},
        {1, "    1    2    3    1    1   -1    0    1    1", "RDSRF1 - ILLEGAL COVARIANCE CODE"},
        {1, "    1    2    3    1    1    3    6    1    1", "RDSRF1 - ILLEGAL TRANSFORMATION CODE"},
        {1, "    1    2    3    1    1    3   -1    1    1", "RDSRF1 - ILLEGAL TRANSFORMATION CODE"},
        {1, "    1    1    3    1    1    0    0    1    1", "CONST - DERIVATIVE TOO SMALL"},
        {1, "    1    2    3    1    6    3    0    1    5", "RDSRF1 - TOO MANY INDEPENDENT VARIABLES"},
        {2, "  0.00000000E+00  0.1000000?E+02    1  0.00000000E+00  0.00000000E+00    1",
         "RDSRF1 - ERROR READING INDEPENDENT VARIABLE LIMITS"},
        {2, "  0.00000000E+00  0.10000000E+02    9  0.00000000E+00  0.00000000E+00    1",
         "RDSRF1 - ILLEGAL TRANSFORMATION CODE"},
        {2, "  0.00000000E+00  0.10000000E+02    1  0.00000000E+00  0.00000000E+00    9",
         "RDSRF1 - ILLEGAL REF UNITS CODE"},
        {2, "  0.00000000E+00  0.10000000E+02    1  0.00000000E+00  0.00000000E+00   -1",
         "RDSRF1 - ILLEGAL REF UNITS CODE"},
        {2, nullptr, "RDSRF1 - ERROR READING INDEPENDENT VARIABLE LIMITS"},
        {3, "  0.2000000E+O1", "RDSRF1 - ERROR READING TRANSFORMATION COEFFICIENTS"},
        {3, nullptr, "RDSRF1 - ERROR READING TRANSFORMATION COEFFICIENTS"},
        {4, nullptr, "RDSRF1 - ERROR READING INDEPENDENT VARIABLE LIMITS"},
        {5, "  0.1000000000000000E+01  abc", "RDSRF2 - ERROR READING HEAD INDEPENDENT VARIABLES"},
        {5, nullptr, "RDSRF2 - ERROR READING HEAD INDEPENDENT VARIABLES"},
        {6, "  *****", "RDSRF2 - ERROR READING COVARIANCE FUNCTION CONSTANT"},
        {6, nullptr, "RDSRF2 - ERROR READING COVARIANCE FUNCTION CONSTANT"},
        {7, "  0.10000000E+01  NaN", "RDSRF2 - ERROR READING SURFACE STATISTICS"},
        {7, nullptr, "RDSRF2 - ERROR READING SURFACE STATISTICS"},
        {8, "  0.5000000000000000E+00  0.25E+00.5", "RDSRF2 - ERROR READING SURFACE INDEPENDENT VARIABLES"},
        {8, nullptr, "RDSRF2 - ERROR READING SURFACE INDEPENDENT VARIABLES"},
        {9, "  0.1000000000000000E+01 -0.1000000000000000E+01  0.5000000000000E+99999",  // overflows
         "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {9, nullptr, "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {10, "  1.0.0", "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {10, nullptr, "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        // Counts no writer makes: refused before anything is sized by them.
        {1, "    1    2   -3    1    1    3    0    1    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "   -1    2    3    1    1    3    0    1    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "    1    2    3    2    1    3    0    1    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "    1    2    3    1    1    3    0    2    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "    1    2    3    0    1    3    0    0    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "    1 9999    3    1    1    3    0    1    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "    1   -2    3    1    1    3    0    1    1", "RDSRF1 - ILLEGAL SURFACE NUMBERS"},
        {1, "99999    2    3    1    1    3    0    1    1", "RDSRF1 - SURFACE COEFFICIENT FILE TOO SHORT"},
        {1, "    1    299999    1    1    3    0    1    1", "RDSRF1 - SURFACE COEFFICIENT FILE TOO SHORT"},
    };
    // Each case starts from a fresh copy of the small file, so only one record differs at a time.
    for (const Case& k : cases) {
        std::vector<std::string> recs = small_file();
        if (k.text) recs[size_t(k.record)] = k.text;
        else recs.resize(size_t(k.record));
        SCOPED_TRACE(std::to_string(k.record) + ": " + (k.text ? k.text : "(cut)"));
        const ReadSurface r = read_surface(join(recs));
        EXPECT_EQ(r.failure, k.message);
    }
}

// An empty stream fails before even the version line is printed.
TEST(Rdsrf, EmptyFilePrintsNothing) {
    const ReadSurface r = read_surface("");
    EXPECT_EQ(r.failure, "RDSRF1 - EMPTY SURFACE COEFFICIENT FILE");
    EXPECT_EQ(r.printed, "");
}

// With 6 head and 5 surface variables the total of 11 exceeds the 10 slots of Variables. The
// counts block, which reports 4 surface covariates (5 minus the one spline), is printed before the
// check; no variable table follows.
TEST(Rdsrf, TooManyVariablesAfterCountsBlock) {
    std::vector<std::string> recs = small_file();
    recs[1] = "    1    2    3    1    6    3    0    1    5";  // 11 variables
    const ReadSurface r = read_surface(join(recs));
    EXPECT_EQ(r.failure, "RDSRF1 - TOO MANY INDEPENDENT VARIABLES");
    EXPECT_NE(r.printed.find(" NUMBER OF SURFACE INDEPENDENT COVARIATES    =   4\n"), std::string::npos);
    EXPECT_EQ(r.printed.find(" VAR "), std::string::npos);
}

// rdsrf1 and rdsrf2 are called directly here, so the arrays can be sized apart from the counts.
// The small file needs 3 rows in x, xs and v and nnull = 3 rows in a. Both x and xs report "X
// ARRAY".
TEST(Rdsrf2, ArraysTooSmall) {
    const std::string text = join(small_file());
    struct Case {
        long xrows, xsrows, arows, vrows;
        const char* message;
    } cases[] = {
        {2, 3, 3, 3, "RDSRF2 - X ARRAY TOO SMALL"},
        {3, 2, 3, 3, "RDSRF2 - X ARRAY TOO SMALL"},
        {3, 3, 2, 3, "RDSRF2 - A ARRAY TOO SMALL"},
        {3, 3, 3, 2, "RDSRF2 - V ARRAY TOO SMALL"},
        {2, 3, 2, 2, "RDSRF2 - X ARRAY TOO SMALL"},  // tested in this order
        {3, 3, 2, 2, "RDSRF2 - A ARRAY TOO SMALL"},
    };
    for (const Case& k : cases) {
        std::istringstream stream(text);
        recio::TextIn in(stream);
        std::ostringstream out;
        engine::SurfaceHead head;
        engine::Variables vars(10);
        evaluate::rdsrf1(out, in, text.size(), 0, head, vars);
        // Each statistic is a one-element view into its own slot of a 7-double buffer, enough for
        // one surface.
        std::vector<double> s(7, 0.0);
        evaluate::SurfaceStatistics st{{&s[0], 1}, {&s[1], 1}, {&s[2], 1}, {&s[3], 1},
                                       {&s[4], 1}, {&s[5], 1}, {&s[6], 1}};
        engine::Matrix x(k.xrows, 2), xs(k.xsrows, 1), a(k.arows, 1), v(k.vrows, 1);
        try {
            evaluate::rdsrf2(in, vars, head, st, x.view(), xs.view(), a.view(), v.view());
            // Reaching this line means rdsrf2 returned without the expected fatal error.
            ADD_FAILURE() << k.message << ": no failure";
        } catch (const recio::Fatal& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
    }
}

// Covariance type 3 with two surfaces whose constants differ: the second one serves both.
// The second surface has VAR = MSE = 0, so its back-transform scale is 0.
TEST(Rdsrf, CovarianceConstantOfLastSurface) {
    // The appended records make surface 2's block: covariance constant 0.75, statistics with VAR =
    // MSE = 0, then copies of surface 1's surface knots, null-space and knot coefficients.
    std::vector<std::string> recs = small_file();
    recs[1] = "    2    2    3    1    1    3    0    1    1";
    recs.push_back("  0.75000000E+00");
    recs.push_back("  0.10000000E+01  0.20000000E+01  0.30000000E+01  0.00000000E+00  0.00000000E+00  0.20000000E+01");
    recs.push_back(recs[8]);
    recs.push_back(recs[9]);
    recs.push_back(recs[10]);
    const ReadSurface r = read_surface(join(recs));
    ASSERT_EQ(r.failure, "");
    // The 0.75 read for surface 2 overwrites the 1.5 read for surface 1.
    EXPECT_EQ(r.head.kconst, 0.75);
    EXPECT_EQ(r.sqb[1], 0.0);
    EXPECT_EQ(r.avr[1], 2.0);
    // sqrt(4) + sqrt(5) over 8 / sqrt(2 pi)
    EXPECT_NEAR(r.sqb[0], (2.0 + 2.23606797749979) * 0.31332853432887503, 1e-15);
}

// Head spline 2, head covariate 1, surface spline 1, surface covariate 1: the index map
// lists the spline variables first, then the covariates.
TEST(Rdsrf, VariableIndexMap) {
    // The counts give 1 surface, order 2, 1 knot, 2 head spline and 3 head variables, covariance
    // type 0, transformation 0, and 1 surface spline among 2 surface variables. All five variable
    // records use code 0, so none has a coefficient record.
    std::vector<std::string> recs = {
        "    1    2    1    2    3    0    0    1    2",
    };
    const std::string var = "  0.00000000E+00  0.10000000E+01    0  0.00000000E+00  0.00000000E+00    0";
    for (int i = 0; i < 5; ++i) recs.push_back(var);
    for (int j = 0; j < 2; ++j) recs.push_back("  0.5000000000000000E+00");  // head knots
    recs.push_back("  0.10000000E+01  0.10000000E+01  0.10000000E+01  0.10000000E+01  0.10000000E+01  0.10000000E+01");
    recs.push_back("  0.5000000000000000E+00");  // surface knots
    // nnull = (3+2-1 choose 3) = 4 spline terms plus 2 covariates = 6. They are split five on the
    // first record and one on the next.
    recs.push_back("  0.1  0.2  0.3  0.4  0.5");  // null space: 4 terms + 2 covariates, six values
    recs.push_back("  0.6");
    recs.push_back("  0.7");  // knot coefficient
    // The null-space records are read with E24.16 columns: lay them out properly.
    recs[recs.size() - 3] =
        "  0.1000000000000000E+00  0.2000000000000000E+00  0.3000000000000000E+00  0.4000000000000000E+00"
        "  0.5000000000000000E+00";
    recs[recs.size() - 2] = "  0.6000000000000000E+00";
    recs[recs.size() - 1] = "  0.7000000000000000E+00";
    const ReadSurface r = read_surface(join(recs));
    ASSERT_EQ(r.failure, "");
    // The head splines 1 and 2 and the surface spline 4 come before the head covariate 3 and the
    // surface covariate 5.
    EXPECT_EQ(std::vector<int>(r.vars.varmap.begin(), r.vars.varmap.begin() + 5), (std::vector<int>{1, 2, 4, 3, 5}));
    EXPECT_EQ(r.head.nnull, 6);
    EXPECT_EQ(r.a(6, 1), 0.6);
    EXPECT_EQ(r.v(1, 1), 0.7);
}

// Any damage to a file ends the read with a message or reads it whole; nothing is sized
// beyond what the file's length can justify (a knot count that no record of the file
// holds, with no surface and no head spline variable, stays within its five-digit field).
TEST(Rdsrf, DamagedBytesNeverCrash) {
    // Every prefix of the fixture is tried, then 3000 copies with three bytes each replaced from
    // an alphabet of digits, signs, points, exponent letters, X, * and newline. The fixed seed
    // makes the damage repeatable.
    const std::string base = testutil::read_file(TESTS_DIR "/engine/data/two_surface.cof");
    auto check = [&](const std::string& text) {
        const ReadSurface r = read_surface(text);
        if (r.reached_second) {
            // The allowance is 100 doubles per byte of text, plus a five-digit knot count (at most
            // 99999) times the 10 variable slots.
            EXPECT_LE(r.allocated, 100.0 * double(text.size()) + 99999.0 * 10);
        }
        return r.failure.empty();
    };
    // cut = 0 gives the empty file; the longest cut drops only the final byte.
    for (size_t cut = 0; cut < base.size(); ++cut) check(base.substr(0, cut));
    std::mt19937 gen(7);
    const std::string alphabet = "0123456789 +-.EeX*\n9";
    std::uniform_int_distribution<size_t> pos(0, base.size() - 1), ch(0, alphabet.size() - 1);
    int whole = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = base;
        for (int k = 0; k < 3; ++k) text[pos(gen)] = alphabet[ch(gen)];
        whole += check(text) ? 1 : 0;
    }
    // At least one damaged copy must still read whole, so the damage does not only ever exercise
    // the failure paths.
    EXPECT_GT(whole, 0);
}

}  // namespace
