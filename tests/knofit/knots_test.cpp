// Reading the knot index file and removing coincident knots, on a table of small point
// sets: which points become knots, their rows, the knot numbers of the points, the sign of
// the data point index and what is printed.
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "knofit/knots.hpp"
#include "recio/error.hpp"
#include "tests/support/fatal_of.hpp"

namespace {

// Six points with two head variables and one surface variable in each of two surfaces,
// all at different places; data point index i + 10 at position i unless a case changes
// it; labels "P1".."P6" in a label width of 2.
engine::DataPoints six_points() {
    engine::DataPoints pts(8, 2, 2, 1, 2, 0);
    pts.n = 6;
    for (long i = 1; i <= 6; ++i) {
        pts.index[static_cast<size_t>(i - 1)] = static_cast<int>(i + 10);
        const char label[3] = {'P', static_cast<char>('0' + i), '\0'};
        pts.site[static_cast<size_t>(i - 1)].set(label);
        pts.x(i, 1) = 1.0 * i;
        pts.x(i, 2) = 2.0 * i;
        pts.xs(i, 1) = 3.0 * i;
        pts.xs(i, 2) = 4.0 * i;
    }
    return pts;
}

// Point `to` takes the place of point `from`: head and surface variables.
void same_place(engine::DataPoints& p, long from, long to) {
    for (long c = 1; c <= 2; ++c) {
        p.x(to, c) = p.x(from, c);
        p.xs(to, c) = p.xs(from, c);
    }
}

struct KnotCase {
    const char* name;
    std::string file;                                // the knot index file
    std::function<void(engine::DataPoints&)> adjust;  // points and flags before reading
    std::vector<int> notind;                         // data point position of each knot
    std::vector<int> kndex;                          // knot of each of the six positions
    std::string printed;                             // lines before the count line
};
void PrintTo(const KnotCase& c, std::ostream* os) { *os << c.name; }

const KnotCase kCases[] = {
    {"plain_indices", "13\n11\n", {}, {3, 1}, {2, 0, 1, 0, 0, 0}, ""},
    // Labels after the index play no part.
    {"labels_ignored", "    13 P3\n    11 P1\n", {}, {3, 1}, {2, 0, 1, 0, 0, 0}, ""},
    // Six points: seven records are read at most; the eighth names a point but is not read.
    {"records_beyond_count_plus_one_unread", "11\n99\n99\n99\n99\n99\n99\n12\n", {}, {1}, {1, 0, 0, 0, 0, 0}, ""},
    {"last_record_read_is_count_plus_one", "11\n99\n99\n99\n99\n99\n12\n", {}, {1, 2}, {1, 2, 0, 0, 0, 0}, ""},
    // Index 13 was not accepted by the reader (outside the limits): the points after it
    // keep their indices; 13 matches nothing and is passed over without a message.
    {"index_outside_the_limits",
     "13\n14\n",
     [](engine::DataPoints& p) {
         for (long i = 3; i <= 5; ++i) {
             p.index[static_cast<size_t>(i - 1)] = static_cast<int>(i + 11);
             p.site[static_cast<size_t>(i - 1)] = p.site[static_cast<size_t>(i)];
             for (long c = 1; c <= 2; ++c) {
                 p.x(i, c) = p.x(i + 1, c);
                 p.xs(i, c) = p.xs(i + 1, c);
             }
         }
         p.n = 5;
     },
     {3},
     {0, 0, 1, 0, 0, 0},
     ""},
    {"flagged_in_one_surface_stays",
     "12\n14\n",
     [](engine::DataPoints& p) {
         p.flag(2, 1) = 1;
         p.flag(4, 2) = 3;
     },
     {2, 4},
     {0, 1, 0, 2, 0, 0},
     ""},
    {"flagged_in_every_surface_is_no_knot",
     "12\n14\n",
     [](engine::DataPoints& p) {
         p.flag(2, 1) = 1;
         p.flag(2, 2) = 1;
     },
     {4},
     {0, 0, 0, 1, 0, 0},
     ""},
    // The later of two coincident knots is dropped; its point uses the kept knot.
    {"two_coincident_knots", "12\n14\n11\n", [](engine::DataPoints& p) { same_place(p, 2, 4); }, {2, 1},
     {2, 1, 0, 1, 0, 0}, " KNOTS     12 P2 AND    14 P4 COINCIDE\n"},
    // A point named twice: its second knot coincides with its first and is dropped; the
    // point stays one knot point, its index negated once.
    {"same_point_named_twice", "12\n14\n12\n", {}, {2, 4}, {0, 1, 0, 2, 0, 0},
     " KNOTS     12 P2 AND    12 P2 COINCIDE\n"},
    // A point whose index outgrows six columns (point 6, no knot): both index fields of
    // every line take its width, one blank and seven digits (doc/file-layouts.md).
    {"coincident_knots_take_the_width_of_the_largest_index",
     "12\n14\n",
     [](engine::DataPoints& p) {
         same_place(p, 2, 4);
         p.index[5] = 1000000;
     },
     {2},
     {0, 1, 0, 1, 0, 0},
     " KNOTS       12 P2 AND      14 P4 COINCIDE\n"},
    // Knots 1..5 where knots 2 and 4 coincide with knot 1.
    {"two_knots_coincide_with_the_first",
     "11\n12\n13\n14\n15\n",
     [](engine::DataPoints& p) {
         same_place(p, 1, 2);
         same_place(p, 1, 4);
     },
     {1, 3, 5},
     {1, 1, 2, 1, 3, 0},
     " KNOTS     11 P1 AND    12 P2 COINCIDE\n KNOTS     11 P1 AND    14 P4 COINCIDE\n"},
    // Same head variables, a surface variable differing in the second surface only.
    {"same_head_different_surface_variable",
     "12\n14\n",
     [](engine::DataPoints& p) {
         same_place(p, 2, 4);
         p.xs(4, 2) += 0.5;
     },
     {2, 4},
     {0, 1, 0, 2, 0, 0},
     ""},
};

// The knot arrays of up to `maxknots` knots, unset entries -1.
struct KnotArrays {
    engine::Matrix xx, xxs;
    std::vector<int> notind, kndex;
    knofit::KnotSet ks;
    explicit KnotArrays(long maxknots) : xx(maxknots, 2), xxs(maxknots, 2), notind(static_cast<size_t>(maxknots), -1),
                                         kndex(8, -1) {
        ks.maxknots = maxknots;
        ks.xx = xx.view();
        ks.xxs = xxs.view();
        ks.notind = notind.data();
        ks.kndex = kndex.data();
    }
};

class KnotReading : public ::testing::TestWithParam<KnotCase> {};

TEST_P(KnotReading, KnotsRowsAndMessages) {
    const KnotCase& c = GetParam();
    engine::DataPoints pts = six_points();
    if (c.adjust) c.adjust(pts);
    const std::vector<int> index0 = pts.index;
    KnotArrays arrays(8);
    knofit::KnotSet& ks = arrays.ks;
    const std::vector<int>& notind = arrays.notind;
    const std::vector<int>& kndex = arrays.kndex;
    const engine::Matrix& xx = arrays.xx;
    const engine::Matrix& xxs = arrays.xxs;
    std::istringstream file(c.file);
    recio::TextIn in(file);
    std::ostringstream out;
    knofit::getnot(out, in, pts, pts.flag.view(), ks);

    const long n = static_cast<long>(c.notind.size());
    ASSERT_EQ(ks.n, n);
    std::ostringstream want;
    want << c.printed << "\n NUMBER OF KNOTS      =" << std::setw(7) << n << "\n";
    EXPECT_EQ(out.str(), want.str());
    for (long k = 1; k <= n; ++k) {
        const long i = c.notind[static_cast<size_t>(k - 1)];
        EXPECT_EQ(notind[static_cast<size_t>(k - 1)], i) << "knot " << k;
        for (long j = 1; j <= 2; ++j) {
            EXPECT_EQ(xx(k, j), pts.x(i, j)) << "knot " << k;
            EXPECT_EQ(xxs(k, j), pts.xs(i, j)) << "knot " << k;
        }
    }
    for (long i = 1; i <= 6; ++i) {
        const int want = c.kndex[static_cast<size_t>(i - 1)];
        EXPECT_EQ(kndex[static_cast<size_t>(i - 1)], want) << "point " << i;
        // Every point named as a knot, dropped or kept, has its index negated.
        const int idx = index0[static_cast<size_t>(i - 1)];
        EXPECT_EQ(pts.index[static_cast<size_t>(i - 1)], want > 0 ? -idx : idx) << "point " << i;
    }
    EXPECT_EQ(kndex[6], 0);  // positions beyond the points are cleared too
    EXPECT_EQ(kndex[7], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnotReading, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KnotCase>& i) { return std::string(i.param.name); });

TEST(KnotReading, TooManyKnots) {
    engine::DataPoints pts = six_points();
    KnotArrays arrays(2);
    std::istringstream file("11\n12\n13\n");
    recio::TextIn in(file);
    std::ostringstream out;
    EXPECT_EQ(testsupport::fatal_of([&] { knofit::getnot(out, in, pts, pts.flag.view(), arrays.ks); }),
              "GETNOT - TOO MANY KNOTS");
}

// A record that is not an index, or a file cut inside the columns of its last index, ends
// the run naming the record: no knot after it is dropped without a word.
TEST(KnotReading, UnreadableRecordEndsTheRun) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"    13\n   abc\n    11\n", "KNOFIT - ERROR READING KNOT INDEX FILE RECORD 2"},
        {"    13\n\n    11\n ******\n    12\n", "KNOFIT - ERROR READING KNOT INDEX FILE RECORD 4"},
        {"    13\n    11\n    1", "KNOFIT - ERROR READING KNOT INDEX FILE RECORD 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        engine::DataPoints pts = six_points();
        KnotArrays arrays(8);
        std::istringstream file(c.file);
        recio::TextIn in(file);
        std::ostringstream out;
        EXPECT_EQ(testsupport::fatal_of([&] { knofit::getnot(out, in, pts, pts.flag.view(), arrays.ks); }),
                  c.message);
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
