// The surface coefficients file writer against a file written by an independent Fortran
// program with the same record layouts, and against layouts worked out by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/surface_file.hpp"
#include "recio/error.hpp"
#include "test_util.hpp"
#include "two_surface_case.hpp"

namespace {

std::string write_case(const testcase::TwoSurface& c) {
    std::ostringstream out;
    engine::wrcof(out, engine::kSurfaceFileVersion, c.head, c.vars, c.xk.view(), c.xks.view(), c.stats(),
                  c.a.view(), c.v.view());
    return out.str();
}

TEST(Wrcof, TwoSurfaceFileMatchesFortranReference) {
    testcase::TwoSurface c;
    EXPECT_EQ(write_case(c), testutil::read_file(TEST_DATA_DIR "/two_surface.cof"));
}

TEST(Wrcof, TagLineColumns) {
    testcase::TwoSurface c;
    const std::string tag = testutil::records(write_case(c)).at(0);
    EXPECT_EQ(tag.substr(0, 8), "KOVARTEX");
    EXPECT_EQ(tag.substr(8, 6), "   4.4");  // 4.36 in F6.1
    EXPECT_EQ(tag.substr(14, 8), "  UNITS:");
    EXPECT_EQ(tag.substr(22, 3), "  1");
    EXPECT_EQ(tag.substr(25, 9), "  TITLE: ");
    EXPECT_EQ(tag.substr(34), "TEST SURFACES");
}

TEST(Wrcof, TitleField) {
    struct Case {
        std::string title, expected_tail;
    } cases[] = {
        {std::string(60, ' '), ""},                            // blank title: record ends in "TITLE: "
        {"  RAIN   ", "  RAIN"},                               // leading blanks kept, trailing removed
        {std::string(59, 'T') + "Z" + "EXTRA", std::string(59, 'T') + "Z"},  // only 60 characters
    };
    for (const Case& k : cases) {
        testcase::TwoSurface c;
        c.head.title = k.title;
        const std::string tag = testutil::records(write_case(c)).at(0);
        EXPECT_EQ(tag.size(), 34 + k.expected_tail.size()) << k.title;
        EXPECT_EQ(tag.substr(34), k.expected_tail);
    }
}

// Record lengths follow from the layouts: 74 for a variable record, 16 per coefficient,
// 24 per E24.16 value with five a record (7 knots: 120 then 48), 96 for a statistics record.
TEST(Wrcof, RecordStructure) {
    testcase::TwoSurface c;
    std::vector<size_t> lengths;
    for (const std::string& r : testutil::records(write_case(c))) lengths.push_back(r.size());
    const std::vector<size_t> expected = {
        47, 45,                      // tag, counts
        74, 32, 74, 16, 74, 16, 74, 32,  // codes 7 (2 values), 8 (1), 1 (1), 3 (2)
        120, 48, 120, 48,            // two head spline variables of 7 knots
        96, 120, 48, 120, 120, 48,   // surface 1: statistics, surface knots, 5 null-space, 7 knot coefs
        96, 120, 48, 120, 120, 48,   // surface 2
    };
    EXPECT_EQ(lengths, expected);
}

// One head spline variable, no covariates, covariance type 3, one relative variance
// column for two surfaces, a single knot: the whole file by hand.
TEST(Wrcof, CovarianceTypeAndOneRelativeVarianceColumn) {
    engine::Variables vars(10);
    vars.nhs = vars.nhead = vars.nspl = vars.nvar = 1;
    vars.lower[0] = 0.0;
    vars.upper[0] = 1.0;
    engine::SurfaceHead head;
    head.units = 0;
    head.surfaces = 2;
    head.order = 2;
    head.knots = 1;
    head.ctype = 3;
    head.nnull = 2;
    head.kconst = 2.5;
    engine::Matrix xk(1, 1, 0.5), xks(1, 1), a(2, 2), v(1, 2, 0.25);
    a(1, 1) = a(1, 2) = 1.0;
    a(2, 1) = a(2, 2) = -1.0;
    std::vector<double> rho{1.0, 1.0}, gcv{2.0, 2.0}, msr{3.0, 3.0}, var{4.0, 4.0}, mse{5.0, 5.0}, avvar{1.5, 9.0};
    engine::SurfaceStats st;
    st.rho = rho;
    st.gcv = gcv;
    st.msr = msr;
    st.var = var;
    st.mse = mse;
    st.avvar = avvar;
    st.ncol = 1;
    std::ostringstream out;
    engine::wrcof(out, 4.36f, head, vars, xk.view(), xks.view(), st, a.view(), v.view());
    const std::string surface =
        "  0.25000000E+01\n"
        "  0.10000000E+01  0.20000000E+01  0.30000000E+01  0.40000000E+01  0.50000000E+01  0.15000000E+01\n"
        "  0.1000000000000000E+01 -0.1000000000000000E+01\n"
        "  0.2500000000000000E+00\n";
    EXPECT_EQ(out.str(),
              "KOVARTEX   4.4  UNITS:  0  TITLE: \n"
              "    2    2    1    1    1    3    0    0    0\n"
              "  0.00000000E+00  0.10000000E+01    0  0.00000000E+00  0.00000000E+00    0\n"
              "  0.5000000000000000E+00\n" +
                  surface + surface);
}

// With a surface covariate the surface knot array holds two variables per surface; only
// the spline variable of each surface is written (columns 1 and 3).
TEST(Wrcof, SurfaceKnotsSkipSurfaceCovariates) {
    engine::Variables vars(10);
    vars.nhs = vars.nhead = 1;
    vars.nss = vars.nsc = 1;
    vars.nsurfvar = 2;
    vars.nspl = 2;
    vars.ncov = 1;
    vars.nvar = 3;
    engine::SurfaceHead head;
    head.surfaces = 2;
    head.order = 2;
    head.knots = 1;
    head.nnull = 4;
    engine::Matrix xk(1, 1, 9.0), xks(1, 4), a(4, 2, 0.0), v(1, 2, 0.0);
    xks(1, 1) = 1.0;
    xks(1, 2) = -1.0;
    xks(1, 3) = 2.0;
    xks(1, 4) = -2.0;
    std::vector<double> one{1.0, 1.0};
    engine::SurfaceStats st;
    st.rho = st.gcv = st.msr = st.var = st.mse = st.avvar = one;
    std::ostringstream out;
    engine::wrcof(out, 4.36f, head, vars, xk.view(), xks.view(), st, a.view(), v.view());
    const std::vector<std::string> r = testutil::records(out.str());
    // tag, counts, 3 variable records, head knots, then per surface: statistics, surface
    // knots, null-space coefficients, knot coefficients.
    ASSERT_EQ(r.size(), 14u);
    EXPECT_EQ(r[1], "    2    2    1    1    1    0    0    1    2");
    EXPECT_EQ(r[5], "  0.9000000000000000E+01");
    EXPECT_EQ(r[7], "  0.1000000000000000E+01");
    EXPECT_EQ(r[11], "  0.2000000000000000E+01");
}

TEST(Wrcof, CountThatDoesNotFitItsFieldWritesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(testcase::TwoSurface&);
    } cases[] = {
        {"knots", [](testcase::TwoSurface& c) { c.head.knots = 100000; }},
        {"surfaces", [](testcase::TwoSurface& c) { c.head.surfaces = 123456; }},
        {"units", [](testcase::TwoSurface& c) { c.head.units = 1000; }},
        {"negative order", [](testcase::TwoSurface& c) { c.head.order = -10000; }},
    };
    for (const Case& k : cases) {
        testcase::TwoSurface c;
        k.spoil(c);
        std::ostringstream out;
        try {
            engine::wrcof(out, 4.36f, c.head, c.vars, c.xk.view(), c.xks.view(), c.stats(), c.a.view(), c.v.view());
            ADD_FAILURE() << k.what << ": no failure";
        } catch (const recio::Fatal& e) {
            EXPECT_STREQ(e.what(), "WRCOF - COUNT TOO LARGE FOR SURFACE COEFFICIENTS FILE") << k.what;
        }
        EXPECT_EQ(out.str(), "") << k.what;
    }
}

TEST(Wrcof, FailedWriteIsReported) {
    std::ofstream full("/dev/full");
    ASSERT_TRUE(full.is_open());
    testcase::TwoSurface c;
    try {
        engine::wrcof(full, 4.36f, c.head, c.vars, c.xk.view(), c.xks.view(), c.stats(), c.a.view(), c.v.view());
        ADD_FAILURE() << "no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "WRCOF - ERROR WRITING SURFACE COEFFICIENTS FILE");
    }
}

}  // namespace
