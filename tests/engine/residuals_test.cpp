// Residual ranking: the sort against hand traces and a plain sort, the ranked lists and
// the two files against an independent Fortran program, and the rules of the lists.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/knot_index.hpp"
#include "engine/residuals.hpp"
#include "recio/error.hpp"
#include "test_util.hpp"

namespace {

// The sort of a list of keys: the permutation it leaves (1-based), keys checked sorted.
std::vector<int> sorted_order(std::vector<double> keys) {
    const int n = static_cast<int>(keys.size());
    std::vector<int> perm(keys.size());
    for (int i = 0; i < n; ++i) perm[static_cast<size_t>(i)] = i + 1;
    const std::vector<double> original = keys;
    engine::vsrtr(keys, n, perm);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (int k = 0; k < n; ++k) EXPECT_EQ(keys[static_cast<size_t>(k)], original[static_cast<size_t>(perm[k] - 1)]);
    return perm;
}

TEST(Vsrtr, EqualKeysTakeTheOrderOfThePartitions) {
    // Traced by hand through the partition steps.
    // Two equal keys: the pivot (first) ends at position 2, so the second point ranks first.
    EXPECT_EQ(sorted_order({-1.0, -1.0}), (std::vector<int>{2, 1}));
    // Three equal keys: the middle one goes to the front and the last to the front in its
    // place, leaving 3, 1, 2 with the pivot last; the pair 3, 1 is then reversed: 1, 3, 2.
    EXPECT_EQ(sorted_order({0.0, 0.0, 0.0}), (std::vector<int>{1, 3, 2}));
    // Distinct keys: the plain ascending order.
    EXPECT_EQ(sorted_order({3.0, -1.0, 2.0, 0.5}), (std::vector<int>{2, 4, 3, 1}));
    // One key and none: nothing moves.
    EXPECT_EQ(sorted_order({7.0}), (std::vector<int>{1}));
    EXPECT_EQ(sorted_order({}), (std::vector<int>{}));
}

TEST(Rsplit, PartitionsAboutTheMiddleKey) {
    // keys 5 1 4 2 3, pivot keys(3) = 4: traced by hand.
    // exchange 1,3 -> 4 1 5 2 3; i=2: 1<=4 -> i=3; 5>4, keys(5)=3<=4 -> exchange 3,5 ->
    // 4 1 3 2 5, i=4 j=4; 2<=4 -> i=5 > j; exchange 1,4 -> 2 1 3 4 5; pivot at 4.
    std::vector<double> keys = {5, 1, 4, 2, 3};
    std::vector<int> perm = {1, 2, 3, 4, 5};
    EXPECT_EQ(engine::rsplit(3, 5, 1, keys, perm), 4);
    EXPECT_EQ(keys, (std::vector<double>{2, 1, 3, 4, 5}));
    EXPECT_EQ(perm, (std::vector<int>{4, 2, 5, 3, 1}));
}

TEST(Vsrtr, SortsLikeAPlainSortOnRandomAndTiedKeys) {
    std::mt19937 gen(17);
    for (int n : {2, 5, 31, 1000, 4096}) {
        for (int distinct : {2, 10, 1 << 30}) {
            std::uniform_int_distribution<int> d(0, distinct - 1);
            std::vector<double> keys(static_cast<size_t>(n));
            for (auto& k : keys) k = d(gen);
            std::vector<double> want = keys;
            std::sort(want.begin(), want.end());
            std::vector<int> perm = sorted_order(keys);
            std::vector<double> got;
            for (int p : perm) got.push_back(keys[static_cast<size_t>(p - 1)]);
            EXPECT_EQ(got, want) << n << " " << distinct;
            std::sort(perm.begin(), perm.end());
            for (int k = 0; k < n; ++k) ASSERT_EQ(perm[static_cast<size_t>(k)], k + 1);
        }
    }
}

// The sort exactly as its procedure reads, with every partition scanned: the oracle for
// the order of equal keys.
void literal_vsrtr(std::vector<double>& keys, std::vector<int>& perm) {
    auto ex = [&](int a, int b) {
        std::swap(keys[static_cast<size_t>(a - 1)], keys[static_cast<size_t>(b - 1)]);
        std::swap(perm[static_cast<size_t>(a - 1)], perm[static_cast<size_t>(b - 1)]);
    };
    auto split = [&](int m, int r, int l) {
        ex(l, m);
        const double p = keys[static_cast<size_t>(l - 1)];
        int i = l + 1, j = r;
        while (i <= j) {
            if (keys[static_cast<size_t>(i - 1)] <= p) ++i;
            else if (keys[static_cast<size_t>(j - 1)] > p) --j;
            else ex(i, j), ++i, --j;
        }
        ex(l, j);
        return j;
    };
    std::vector<std::pair<int, int>> stack = {{1, static_cast<int>(keys.size())}};
    while (!stack.empty()) {
        auto [l, r] = stack.back();
        stack.pop_back();
        while (r > l) {
            const int k = split((l + r) / 2, r, l);
            if (r - k > k - l) stack.push_back({k + 1, r}), r = k - 1;
            else stack.push_back({l, k - 1}), l = k + 1;
        }
    }
}

TEST(Vsrtr, SameOrderAsTheLiteralProcedure) {
    // Many equal largest keys (flagged data with residual 0) take a shortcut in vsrtr; the
    // order must stay the one the literal procedure gives, also with ties below the
    // largest key, signed zeros, and NaN keys (which turn the shortcut off).
    std::mt19937 gen(5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n : {1, 2, 3, 7, 64, 1000, 3001}) {
        for (int share : {0, 10, 50, 90, 100}) {
            for (int variant = 0; variant < 4; ++variant) {
                std::uniform_int_distribution<int> pct(0, 99);
                std::uniform_int_distribution<int> small(1, 5);
                std::normal_distribution<double> normal;
                std::vector<double> keys(static_cast<size_t>(n));
                for (auto& k : keys) {
                    if (pct(gen) < share) k = (variant == 2 && pct(gen) < 50) ? -0.0 : 0.0;
                    else if (variant == 1) k = -small(gen);  // ties below the largest key
                    else k = -std::fabs(normal(gen));
                }
                if (variant == 3) keys[static_cast<size_t>(n / 2)] = nan;
                std::vector<double> k1 = keys, k2 = keys;
                std::vector<int> p1(static_cast<size_t>(n)), p2;
                for (int i = 0; i < n; ++i) p1[static_cast<size_t>(i)] = i + 1;
                p2 = p1;
                engine::vsrtr(k1, n, p1);
                literal_vsrtr(k2, p2);
                ASSERT_EQ(p1, p2) << n << " " << share << " " << variant;
            }
        }
    }
}

TEST(Vsrtr, SortedAndReversedInputsKeepTheStackShallow) {
    // The middle pivot splits sorted and reversed inputs evenly; the pending table
    // would overflow (and the sanitizer build fail) if the larger part were not the one
    // pushed.
    for (int n : {1 << 16, (1 << 16) + 3}) {
        std::vector<double> up(static_cast<size_t>(n)), down(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) up[static_cast<size_t>(i)] = i, down[static_cast<size_t>(i)] = -i;
        const auto pu = sorted_order(up);
        const auto pd = sorted_order(down);
        EXPECT_EQ(pu.front(), 1);
        EXPECT_EQ(pd.front(), n);
    }
}

TEST(ResidualLists, ListLengths) {
    struct Case {
        long n;
        int want;
    };
    for (const Case& c : {Case{5, 5}, Case{24, 5}, Case{25, 10}, Case{30, 10}, Case{49, 10}, Case{450, 95},
                          Case{474, 95}, Case{475, 100}, Case{480, 100}, Case{1000000, 100}})
        EXPECT_EQ(engine::resid1_count(c.n), c.want) << c.n;
    EXPECT_EQ(engine::resid2_count(1), 100);
    EXPECT_EQ(engine::resid2_count(3), 33);
    EXPECT_EQ(engine::resid2_count(50), 2);
    EXPECT_EQ(engine::resid2_count(51), 1);
}

// The seven points of the Fortran reference case (make_report_references.f90).
struct SevenPoints {
    static constexpr long n = 7;
    static constexpr int ns = 2;
    std::vector<int> index = {3, -5, 8, 9, 10, 12, 15};
    std::vector<engine::SiteLabel> site;
    engine::Matrix z{n, ns}, zz{n, ns}, sigma{n, ns};
    engine::FlagMatrix bflag1{n, ns}, bflag2{n, ns};
    std::vector<double> var = {1.0, 0.25};
    std::vector<int> iwork = std::vector<int>(n);
    std::vector<double> dwork = std::vector<double>(n);

    SevenPoints() {
        for (const char* s : {"ST01", "ST02", "ST03", "ST04", "ST05", "ST06", "ST07"}) site.emplace_back(s);
        const double z1[] = {1.0, 2.25, 0.0, 9.0, 1.0, -9999.0, 4.0};
        const double zz1[] = {2.0, 1.0, -1.0, 1.0, 1.5, 0.25, 3.0};
        const double z2[] = {4.0, 1.0, 0.0, -9999.0, 2.0, -9999.0, 0.5};
        const double zz2[] = {3.0, 1.0, 1.0, 0.5, 2.5, 0.25, -0.5};
        const double s1[] = {1.0, 0.5, 1.0, 2.0, 0.25, 1.0, 1.0};
        const double s2[] = {1.0, 2.0, 1.0, 1.0, 0.25, 1.0, 1.0};
        for (long i = 1; i <= n; ++i) {
            z(i, 1) = z1[i - 1], zz(i, 1) = zz1[i - 1], z(i, 2) = z2[i - 1], zz(i, 2) = zz2[i - 1];
            sigma(i, 1) = s1[i - 1], sigma(i, 2) = s2[i - 1];
        }
        bflag1(4, 2) = 1;
        bflag1(6, 1) = bflag1(6, 2) = 1;
        bflag2(2, 1) = 1;
        bflag2(3, 1) = -1;
        bflag2(7, 2) = 2;
    }
    engine::FittedPoints points(int width = 4) const {
        engine::FittedPoints fp;
        fp.n = n;
        fp.nsurf = ns;
        fp.z = z.view();
        fp.zz = zz.view();
        fp.sigma = sigma.view();
        fp.nrvcol = 2;
        fp.bflag1 = bflag1.view();
        fp.index = index;
        fp.site = site;
        fp.width = width;
        return fp;
    }
};

TEST(ResidualLists, MatchFortranReference) {
    SevenPoints c;
    std::ostringstream out, large, flags;
    const auto fp = c.points();
    engine::resid1(out, &large, fp, engine::resid1_count(c.n), c.iwork, c.dwork);
    engine::resid2(out, &flags, fp, 2, c.bflag2.view(), c.var, engine::resid2_count(c.ns), c.iwork, c.dwork);
    EXPECT_EQ(out.str(), testutil::read_file(TEST_DATA_DIR "/resid_print.txt"));
    EXPECT_EQ(large.str(), testutil::read_file(TEST_DATA_DIR "/resid_large.txt"));
    EXPECT_EQ(flags.str(), testutil::read_file(TEST_DATA_DIR "/resid_flags.txt"));
}

TEST(ResidualLists, RankedListFields) {
    // Hand check of the reference case: rms 4 (point 4, flagged in surface 2, so one
    // residual (1 - 9) / 2), 2 (point 5), sqrt(6.25 / 2) (point 2), then the three points
    // of rms 1 in the partition order; point 6, flagged everywhere, has rms 0.
    SevenPoints c;
    std::ostringstream out, large;
    engine::resid1(out, &large, c.points(), 5, c.iwork, c.dwork);
    const auto rec = testutil::records(out.str());
    ASSERT_EQ(rec.size(), 8u);
    EXPECT_EQ(rec[0], "");
    EXPECT_EQ(rec[1], " RANKED ROOT MEAN SQUARE RESIDUALS");
    EXPECT_EQ(rec[2], " " + std::string(33, '-'));
    // (1X,I6,I7,2X,A,2X,G10.3)
    EXPECT_EQ(rec[3], "      1      9  ST04    4.00    ");
    EXPECT_EQ(rec[5], "      3     -5  ST02    1.77    ");
    // The knot point keeps its minus sign in the file: (I7,2X,A,2X,G10.3).
    EXPECT_EQ(testutil::records(large.str())[2], "     -5  ST02    1.77    ");
    // Equal keys among points 1, 3, 7: the order of the partition steps, traced by hand
    // (pivots at positions 1, 6, 5, 4, 3 in turn).
    std::vector<double> keys = {-1.0, -std::sqrt(3.125), -1.0, -4.0, -2.0, -0.0, -1.0};
    std::vector<int> perm = {1, 2, 3, 4, 5, 6, 7};
    engine::vsrtr(keys, 7, perm);
    EXPECT_EQ(perm, (std::vector<int>{4, 5, 2, 7, 3, 1, 6}));
}

// The index field of the file and of the list takes one width, that of the widest index of
// the points (its sign counted when a knot is among them): seven columns while it fits, else
// one blank and its digits, as doc/file-layouts.md spells a widened file; read back whole.
TEST(ResidualLists, IndexFieldTakesTheWidthOfTheWidestIndex) {
    struct Case {
        int point4, point2;  // the indices of points 4 and 2 (ranked first and third)
        std::vector<std::string> file;
        std::string first_row;
    } cases[] = {
        {999999, -5, {" 999999  ST04    4.00    ", "     10  ST05    2.00    ", "     -5  ST02    1.77    "},
         "      1 999999  ST04    4.00    "},
        {1000000, 5, {"1000000  ST04    4.00    ", "     10  ST05    2.00    ", "      5  ST02    1.77    "},
         "      11000000  ST04    4.00    "},
        {1000000, -5, {"  1000000  ST04    4.00    ", "       10  ST05    2.00    ", "       -5  ST02    1.77    "},
         "      1  1000000  ST04    4.00    "},
        {12345678, -1234567,
         {"  12345678  ST04    4.00    ", "        10  ST05    2.00    ", "  -1234567  ST02    1.77    "},
         "      1  12345678  ST04    4.00    "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.point4);
        SevenPoints c;
        c.index[3] = k.point4;
        c.index[1] = k.point2;
        std::ostringstream out, large;
        engine::resid1(out, &large, c.points(), 3, c.iwork, c.dwork);
        EXPECT_EQ(testutil::records(large.str()), k.file);
        EXPECT_EQ(testutil::records(out.str())[3], k.first_row);
        std::istringstream in(large.str());
        recio::TextIn file(in);
        for (const int want : {k.point4, 10, k.point2}) {
            std::int32_t index = 0;
            std::string label;
            ASSERT_EQ(engine::read_knot_record(file, 4, index, label, engine::kResidualIndexColumns),
                      recio::ReadStatus::ok);
            EXPECT_EQ(index, want);
        }
    }
}

TEST(ResidualLists, WithoutLabelFourBlanksSeparateIndexAndValue) {
    SevenPoints c;
    std::ostringstream out, large;
    engine::resid1(out, &large, c.points(0), 1, c.iwork, c.dwork);
    EXPECT_EQ(large.str(), "      9      4.00    \n");
    EXPECT_EQ(testutil::records(out.str())[3], "      1      9      4.00    ");
}

TEST(ResidualLists, NoFileNamedWritesOnlyTheLists) {
    SevenPoints c;
    std::ostringstream with, without, large, flags;
    auto fp = c.points();
    engine::resid1(with, &large, fp, 10, c.iwork, c.dwork);
    engine::resid1(without, nullptr, fp, 10, c.iwork, c.dwork);
    EXPECT_EQ(with.str(), without.str());
    // All seven are listed when the list is longer than the data.
    EXPECT_EQ(testutil::records(large.str()).size(), 7u);
}

TEST(ResidualLists, FlagFileLayoutGroupsThreeSurfacesAndLabelWidthZeroWritesFlagsOnly) {
    // Four surfaces, one point flagged by a large residual in surface 4, one by the input
    // flag file in surface 1, one only by the fit (missing datum): not written.
    const long n = 3;
    const int ns = 4;
    engine::Matrix z(n, ns), zz(n, ns), sigma(n, 1, 1.0);
    engine::FlagMatrix bflag1(n, ns), bflag2(n, ns);
    zz(2, 4) = 10.0;  // residual 10 > 3.6
    bflag2(1, 1) = 1;
    bflag1(3, 2) = 1;
    std::vector<int> index = {1, 2, 3};
    std::vector<engine::SiteLabel> site = {engine::SiteLabel("AAA"), engine::SiteLabel("BBB"), engine::SiteLabel("CCC")};
    engine::FittedPoints fp;
    fp.n = n;
    fp.nsurf = ns;
    fp.z = z.view();
    fp.zz = zz.view();
    fp.sigma = sigma.view();
    fp.nrvcol = 1;
    fp.bflag1 = bflag1.view();
    fp.index = index;
    fp.site = site;
    std::vector<int> iw(n);
    std::vector<double> dw(n);
    const std::vector<double> var(ns, 1.0);
    for (int w : {3, 0}) {
        engine::FlagMatrix b2 = bflag2;
        fp.width = w;
        std::ostringstream out, flags;
        engine::resid2(out, &flags, fp, 0, b2.view(), var, 25, iw, dw);
        // (a,  2(2x,3i2)): label, two blanks, three flags; two blanks, the fourth.
        if (w == 3) EXPECT_EQ(flags.str(), "AAA   1 0 0   0\nBBB   0 0 0   1\n");
        else EXPECT_EQ(flags.str(), "   1 0 0   0\n   0 0 0   1\n");
        EXPECT_EQ(b2(2, 4), 1);
        EXPECT_EQ(b2(3, 2), 0);
    }
}

TEST(ResidualLists, ThresholdIsSinglePrecisionThreePointSix) {
    // A residual of exactly 3.6 (double) exceeds 3.6 in single precision (3.5999999...).
    const long n = 2;
    engine::Matrix z(n, 1), zz(n, 1), sigma(n, 1, 1.0);
    zz(1, 1) = 3.6;
    zz(2, 1) = static_cast<double>(3.6f);
    engine::FlagMatrix bflag1(n, 1), bflag2(n, 1);
    std::vector<int> index = {1, 2};
    std::vector<engine::SiteLabel> site(2);
    engine::FittedPoints fp;
    fp.n = n;
    fp.nsurf = 1;
    fp.z = z.view();
    fp.zz = zz.view();
    fp.sigma = sigma.view();
    fp.bflag1 = bflag1.view();
    fp.index = index;
    fp.site = site;
    std::vector<int> iw(n);
    std::vector<double> dw(n);
    std::ostringstream out;
    engine::resid2(out, nullptr, fp, 0, bflag2.view(), std::vector<double>{1.0}, 100, iw, dw);
    EXPECT_EQ(bflag2(1, 1), 1);
    EXPECT_EQ(bflag2(2, 1), 0);
}

TEST(ResidualLists, BackTransformedDatumAndFittedValue) {
    // Logarithm: a transformed datum 0 shows as 1.0 and a fitted 1 as e; square root: a
    // negative value shows as 0; none: values as they are.
    struct Case {
        int dtrans;
        double z, zz;
        const char* tail;  // marker column and the two F9.1 fields
    };
    const Case cases[] = {
        {1, 0.0, 1.0, "            1.0      2.7"},
        {2, -0.5, 3.0, "            0.0      9.0"},
        {0, -0.5, 3.0, "           -0.5      3.0"},
        {5, 0.0, 0.75, "            0.0      0.8"},
    };
    for (const Case& c : cases) {
        engine::Matrix z(1, 1, c.z), zz(1, 1, c.zz), sigma(1, 1, 1.0);
        engine::FlagMatrix bflag1(1, 1), bflag2(1, 1);
        std::vector<int> index = {1};
        std::vector<engine::SiteLabel> site(1);
        engine::FittedPoints fp;
        fp.n = 1;
        fp.nsurf = 1;
        fp.z = z.view();
        fp.zz = zz.view();
        fp.sigma = sigma.view();
        fp.bflag1 = bflag1.view();
        fp.index = index;
        fp.site = site;
        std::vector<int> iw(1);
        std::vector<double> dw(1);
        std::ostringstream out;
        engine::resid2(out, nullptr, fp, c.dtrans, bflag2.view(), std::vector<double>{100.0}, 100, iw, dw);
        const std::string row = testutil::records(out.str()).back();
        EXPECT_EQ(row.substr(row.size() - 24), c.tail) << c.dtrans;
    }
}

TEST(ResidualLists, FailedWriteIsReported) {
    SevenPoints c;
    std::ostringstream out;
    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    try {
        engine::resid1(out, &bad, c.points(), 5, c.iwork, c.dwork);
        ADD_FAILURE() << "resid1: no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "RESID1 - ERROR WRITING LARGE RESIDUAL FILE");
    }
    try {
        engine::resid2(out, &bad, c.points(), 0, c.bflag2.view(), c.var, 50, c.iwork, c.dwork);
        ADD_FAILURE() << "resid2: no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "RESID2 - ERROR WRITING BAD DATA FLAG FILE");
    }
}

}  // namespace
