// Data list files: confit against hand calculations, the layouts against an independent
// Fortran program and against records written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data_list.hpp"
#include "recio/error.hpp"
#include "test_util.hpp"

namespace {

// One surface of confit: packed standard errors, flags, results.
struct Spread {
    int dtrans;
    std::vector<double> z, zz, za;  // za packed on entry
    std::vector<engine::Flag> flags;
    double msr, sqb;

    void run() {
        const long n = static_cast<long>(z.size());
        int nums = 0;
        for (auto f : flags) nums += f == 0;
        za.resize(z.size(), 0.0);
        engine::Mat mz(z.data(), n, 1), mzz(zz.data(), n, 1), mza(za.data(), n, 1);
        engine::CFlagView mf(flags.data(), n, 1, n);
        const std::vector<int> ns = {nums};
        engine::confit(dtrans, n, ns, 1, mz, mzz, mza, mf, std::vector<double>{msr}, std::vector<double>{sqb});
    }
};

TEST(Confit, NoTransformationSpreadsStandardErrors) {
    // Packed entries 0.1, 0.2, 0.3 for the unflagged points 1, 3, 4; point 2 flagged.
    Spread s{0, {5.0, -9999.0, 7.0, 8.0}, {5.5, 6.0, 6.5, 7.5}, {0.1, 0.2, 0.3}, {0, 1, 0, 0}, 0.2, 1.0};
    s.run();
    EXPECT_EQ(s.za, (std::vector<double>{0.1, -99.0, 0.2, 0.3}));
    EXPECT_EQ(s.z, (std::vector<double>{5.0, -9999.0, 7.0, 8.0}));
    EXPECT_EQ(s.zz, (std::vector<double>{5.5, 6.0, 6.5, 7.5}));
}

TEST(Confit, LogarithmBackTransform) {
    // f = 0, e = 0, MSR 0.2: standard error 0, fitted exp(0.1) = 1.1051709.
    // f = 1, e = 0.5: exp(1 + 0.125) * sqrt(exp(0.25) - 1) = 3.0802168 * 0.5329404 = 1.6415718.
    // A flagged datum keeps its raw value; its fitted value is still back-transformed.
    Spread s{1, {0.0, std::log(2.0), -9999.0}, {0.0, 1.0, 0.5}, {0.0, 0.5}, {0, 0, 1}, 0.2, 0.0};
    s.run();
    EXPECT_DOUBLE_EQ(s.za[0], 0.0);
    EXPECT_NEAR(s.zz[0], 1.1051709, 1e-7);
    EXPECT_NEAR(s.za[1], 1.6415718, 1e-7);
    EXPECT_NEAR(s.z[1], 2.0, 1e-15);
    EXPECT_NEAR(s.zz[1], std::exp(1.1), 1e-15);
    EXPECT_EQ(s.za[2], -99.0);
    EXPECT_EQ(s.z[2], -9999.0);
    EXPECT_NEAR(s.zz[2], std::exp(0.6), 1e-15);
}

TEST(Confit, SquareRootBackTransform) {
    // e = 0.5, f = 2: 2 * 0.5 * sqrt(4 + 0.125) = 2.0310096; fitted 4 + L with
    // L = MSR / (1 + exp(-f / SQB)) = 0.3 / (1 + exp(-4)) = 0.2946041.
    // f = -1: the fitted value is only L = 0.3 / (1 + exp(2)) = 0.0357608; datum -0.5 -> 0.
    Spread s{2, {1.5, -0.5, 3.0}, {2.0, -1.0, 1.0}, {0.5, 0.0}, {0, 0, 1}, 0.3, 0.5};
    s.run();
    EXPECT_NEAR(s.za[0], 2.0310096, 1e-7);
    EXPECT_NEAR(s.zz[0], 4.2946041, 1e-7);
    EXPECT_EQ(s.z[0], 2.25);
    EXPECT_EQ(s.z[1], 0.0);
    EXPECT_EQ(s.za[1], 0.0);
    EXPECT_NEAR(s.zz[1], 0.0357608, 1e-7);
    EXPECT_EQ(s.za[2], -99.0);
    EXPECT_EQ(s.z[2], 3.0);
    EXPECT_NEAR(s.zz[2], 1.0 + 0.3 / (1.0 + std::exp(-2.0)), 1e-15);
    // Without a positive back-transform scale there is no logistic term.
    Spread t{2, {1.0}, {-1.0}, {0.0}, {0}, 0.3, 0.0};
    t.run();
    EXPECT_EQ(t.zz[0], 0.0);
}

TEST(Confit, CountBelowTheUnflaggedDataIsRefused) {
    // NUMS says one datum, but two are unflagged: spreading would read before the packed
    // entries.
    std::vector<double> z = {1, 2}, zz = {1, 2}, za = {0.1, 0};
    std::vector<engine::Flag> flags = {0, 0};
    engine::Mat mz(z.data(), 2, 1), mzz(zz.data(), 2, 1), mza(za.data(), 2, 1);
    try {
        engine::confit(0, 2, std::vector<int>{1}, 1, mz, mzz, mza, engine::CFlagView(flags.data(), 2, 1, 2),
                       std::vector<double>{0.0}, std::vector<double>{0.0});
        ADD_FAILURE() << "no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "CONFIT - FLAGS DO NOT MATCH THE DATA COUNT");
    }
}

// The two points of the Fortran reference lists (make_report_references.f90).
struct TwoPoints {
    engine::Matrix x{2, 3}, xs{2, 2}, z{2, 2}, zz{2, 2}, za{2, 2};
    std::vector<int> index = {4, -17};
    std::vector<engine::SiteLabel> site = {engine::SiteLabel("AB12"), engine::SiteLabel("CD34")};
    TwoPoints() {
        const double xv[2][3] = {{1.5, -2.25, 1000.0}, {0.001, 12345.678, -0.5}};
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 3; ++j) x(i, j) = xv[i - 1][j - 1];
        xs(1, 1) = 10.125, xs(2, 1) = 20.5, xs(1, 2) = -30.75, xs(2, 2) = 40.0;
        z(1, 1) = 12.345, z(2, 1) = -99.0, z(1, 2) = 0.004, z(2, 2) = 99999.0;
        zz(1, 1) = 12.0, zz(2, 1) = 7.125, zz(1, 2) = 0.0, zz(2, 2) = -1.006;
        za(1, 1) = 0.5, za(2, 1) = -99.0, za(1, 2) = 0.25, za(2, 2) = 1.0e-3;
    }
    std::string list(int nhead, int nsurfv, int width) const {
        engine::ListPoints lp;
        lp.n = 2;
        lp.nhead = nhead;
        lp.nsurfvar = nsurfv;
        lp.nsurf = 2;
        lp.x = x.view();
        lp.xs = xs.view();
        lp.z = z.view();
        lp.zz = zz.view();
        lp.za = za.view();
        lp.index = index;
        lp.site = site;
        lp.width = width;
        std::ostringstream out;
        engine::lisfit(out, lp);
        return out.str();
    }
};

TEST(Lisfit, MatchesFortranReference) {
    const TwoPoints p;
    EXPECT_EQ(p.list(3, 0, 0), testutil::read_file(TEST_DATA_DIR "/list_a.txt"));
    // Layout B with a label, then without a label (surface variables): a blank label field.
    EXPECT_EQ(p.list(2, 1, 4) + p.list(2, 1, 0), testutil::read_file(TEST_DATA_DIR "/list_b.txt"));
}

// A knot index of seven digits (-1000000) outgrows the six columns: the index field of every
// block takes nine (one blank, the sign and seven digits). The lists are the reference lists
// with three more columns before every index record, and the wide index in place of -17;
// in the layout without labels the second and third records of a block keep their values
// under those of the first, so they gain the three columns too.
TEST(DataLists, IndexFieldTakesTheWidthOfTheWidestIndex) {
    TwoPoints p;
    p.index = {4, -1000000};
    auto widened = [](const std::string& reference, bool every_record) {
        std::vector<std::string> records;
        for (const std::string& r : testutil::records(reference)) {
            if (r.rfind("   -17", 0) == 0) records.push_back(" -1000000" + r.substr(6));
            else if (r.rfind("     4", 0) == 0 || (every_record && r != " ")) records.push_back("   " + r);
            else records.push_back(r);
        }
        return records;
    };
    EXPECT_EQ(testutil::records(p.list(3, 0, 0)), widened(testutil::read_file(TEST_DATA_DIR "/list_a.txt"), true));
    EXPECT_EQ(testutil::records(p.list(2, 1, 4) + p.list(2, 1, 0)),
              widened(testutil::read_file(TEST_DATA_DIR "/list_b.txt"), false));
    const std::vector<float> zzt = {12.0f, 7.125f, 0.1f, -1.0e5f};
    std::ostringstream out;
    engine::lisval(out, p.z.view(), engine::MatView<const float>(zzt.data(), 2, 2, 2), 2, 2, p.index, p.site, 3);
    EXPECT_EQ(testutil::records(out.str()), widened(testutil::read_file(TEST_DATA_DIR "/list_val.txt"), true));
}

TEST(Lisfit, LayoutAHeadVariableParts) {
    // One head variable: F10.3,10X then 20X twice. Seven: only six are listed.
    engine::Matrix x(1, 7);
    for (int j = 1; j <= 7; ++j) x(1, j) = j;
    engine::Matrix z(1, 1, 1.0), zz(1, 1, 2.0), za(1, 1, 0.5), xs(1, 1);
    std::vector<int> index = {123456};
    std::vector<engine::SiteLabel> site(1);
    engine::ListPoints lp;
    lp.n = 1;
    lp.nsurf = 1;
    lp.x = x.view();
    lp.xs = xs.view();
    lp.z = z.view();
    lp.zz = zz.view();
    lp.za = za.view();
    lp.index = index;
    lp.site = site;
    struct Case {
        int nhead;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {1, {"123456     1.000              1.00", "                              2.00",
             "                              0.50", " "}},
        {0, {"123456                        1.00", "                              2.00",
             "                              0.50", " "}},
        {7, {"123456     1.000     2.000    1.00", "           3.000     4.000    2.00",
             "           5.000     6.000    0.50", " "}},
    };
    for (const Case& c : cases) {
        lp.nhead = c.nhead;
        std::ostringstream out;
        engine::lisfit(out, lp);
        EXPECT_EQ(testutil::records(out.str()), c.records) << c.nhead;
    }
}

TEST(Lisfit, LayoutBWithoutHeadVariables) {
    engine::Matrix x(1, 1), xs(1, 1, 3.5), z(1, 1, 1.0), zz(1, 1, 2.0), za(1, 1, 0.5);
    std::vector<int> index = {7};
    std::vector<engine::SiteLabel> site = {engine::SiteLabel("LBL")};
    engine::ListPoints lp;
    lp.n = 1;
    lp.nsurf = 1;
    lp.nsurfvar = 1;
    lp.width = 3;
    lp.x = x.view();
    lp.xs = xs.view();
    lp.z = z.view();
    lp.zz = zz.view();
    lp.za = za.view();
    lp.index = index;
    lp.site = site;
    std::ostringstream out;
    engine::lisfit(out, lp);
    EXPECT_EQ(out.str(), "     7 LBL\n    3.50\n    1.00\n    2.00\n    0.50\n \n");
}

TEST(Lisval, MatchesFortranReference) {
    const TwoPoints p;
    const std::vector<float> zzt = {12.0f, 7.125f, 0.1f, -1.0e5f};
    std::ostringstream out;
    engine::lisval(out, p.z.view(), engine::MatView<const float>(zzt.data(), 2, 2, 2), 2, 2, p.index, p.site, 3);
    EXPECT_EQ(out.str(), testutil::read_file(TEST_DATA_DIR "/list_val.txt"));
}

TEST(Lisval, WithoutLabelTwoBlanksFollowTheIndex) {
    engine::Matrix zt(1, 1, 2.5);
    const std::vector<float> zzt = {3.0f};
    std::vector<int> index = {9};
    std::vector<engine::SiteLabel> site = {engine::SiteLabel("IGNORED")};
    std::ostringstream out;
    engine::lisval(out, zt.view(), engine::MatView<const float>(zzt.data(), 1, 1, 1), 1, 1, index, site, 0);
    EXPECT_EQ(out.str(), "     9      2.50    3.00\n");
}

TEST(DataLists, FailedWriteIsReported) {
    const TwoPoints p;
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    engine::ListPoints lp;
    lp.nsurf = 2;
    try {
        engine::lisfit(bad, lp);
        ADD_FAILURE() << "lisfit: no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "LISFIT - ERROR WRITING OUTPUT DATA LIST FILE");
    }
    const std::vector<float> zzt(4, 0.0f);
    try {
        engine::lisval(bad, p.z.view(), engine::MatView<const float>(zzt.data(), 2, 2, 2), 2, 2, p.index, p.site, 3);
        ADD_FAILURE() << "lisval: no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "LISVAL - ERROR WRITING VALIDATION DATA LIST FILE");
    }
}

}  // namespace
