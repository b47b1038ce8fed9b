// The production knot selection against the pairwise rule done literally, on random point
// sets chosen to meet every tie rule, and the rule's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "knopik/selection.hpp"
#include "recio/error.hpp"
#include "tests/knopik/literal_select.hpp"

namespace {

using knopik::Selection;
using knopik::SelectPoints;

// A point set with its arrays.
struct Cloud {
    long n = 0;
    int nhs = 0, nhc = 0, nss = 0, nsc = 0, ns = 1;
    engine::Matrix x, xs;
    std::vector<double> var;

    Cloud(long n_, int nhs_, int nhc_, int nss_ = 0, int nsc_ = 0, int ns_ = 1)
        : n(n_), nhs(nhs_), nhc(nhc_), nss(nss_), nsc(nsc_), ns(ns_),
          x(n_, nhs_ + nhc_), xs(n_, static_cast<long>(nss_ + nsc_) * ns_), var(static_cast<size_t>(n_), 1.0) {}

    SelectPoints points() const {
        SelectPoints p;
        p.n = n;
        p.x = x.view();
        p.xs = xs.view();
        p.nhs = nhs;
        p.nhead = nhs + nhc;
        p.nss = nss;
        p.nsurfv = nss + nsc;
        p.ns = ns;
        p.var = var;
        return p;
    }
};

struct Outcome {
    Selection sel;
    std::string out;
};

Outcome fast(const Cloud& c, int knots) {
    std::ostringstream o;
    Outcome r{knopik::select(o, c.points(), knots), ""};
    r.out = o.str();
    return r;
}

Outcome literal(const Cloud& c, int knots) {
    std::ostringstream o;
    Outcome r{knopik::literal::select(o, c.points(), knots), ""};
    r.out = o.str();
    return r;
}

// Compares everything the program writes from a selection: the records on standard output,
// the knot count, the knots and their order, and per removed position its point, its
// neighbour and the exact squared distance.
void expect_same(const Cloud& c, int knots, const std::string& what) {
    const Outcome a = fast(c, knots), b = literal(c, knots);
    SCOPED_TRACE(what + " knots " + std::to_string(knots));
    EXPECT_EQ(a.out, b.out);
    ASSERT_EQ(a.sel.knots, b.sel.knots);
    ASSERT_EQ(a.sel.ip.size(), b.sel.ip.size());
    for (size_t q = 0; q < a.sel.ip.size(); ++q) {
        ASSERT_EQ(a.sel.ip[q], b.sel.ip[q]) << "position " << q + 1;
        if (static_cast<int>(q) >= a.sel.knots) {
            ASSERT_EQ(a.sel.iw[q], b.sel.iw[q]) << "position " << q + 1;
            ASSERT_EQ(a.sel.w[q], b.sel.w[q]) << "position " << q + 1;
        }
    }
}

enum class Layout { scattered, grid, repeats, clustered };

// Fills the spline coordinates; covariates and surface covariates get random values.
void fill(Cloud& c, Layout layout, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> cell(0, 5);
    const int cols = c.nhs + c.nhc;
    const int sv = c.nss + c.nsc;
    for (long p = 1; p <= c.n; ++p) {
        for (int k = 1; k <= cols; ++k) c.x(p, k) = u(rng);
        for (int k = 1; k <= sv * c.ns; ++k) c.xs(p, k) = u(rng);
        if (layout == Layout::grid) {
            // Integer coordinates on a small lattice, spacing 0.5: many equal distances
            // and, as points fall on the same node, coincident groups of every size.
            for (int k = 1; k <= c.nhs; ++k) c.x(p, k) = 0.5 * cell(rng);
            for (int s = 1; s <= c.ns; ++s)
                for (int k = 1; k <= c.nss; ++k) c.xs(p, k + (s - 1) * sv) = 0.5 * cell(rng);
        } else if (layout == Layout::clustered) {
            const double centre = 10.0 * cell(rng);
            for (int k = 1; k <= c.nhs; ++k) c.x(p, k) = centre + 0.01 * u(rng);
        }
    }
    if (layout == Layout::repeats) {
        // Copy the spline coordinates of earlier points onto later ones: pairs and triples.
        std::uniform_int_distribution<long> pick(1, c.n);
        for (long p = 2; p <= c.n; p += 3) {
            const long from = pick(rng);
            for (int k = 1; k <= c.nhs; ++k) c.x(p, k) = c.x(from, k);
            for (int s = 1; s <= c.ns; ++s)
                for (int k = 1; k <= c.nss; ++k) c.xs(p, k + (s - 1) * sv) = c.xs(from, k + (s - 1) * sv);
        }
    }
}

struct Case {
    const char* name;
    Layout layout;
    long n;
    int nhs, nhc, nss, nsc, ns;
    bool flagged;  // some points carry a raised mean relative variance
};

const Case kCases[] = {
    {"scattered 2d", Layout::scattered, 300, 2, 0, 0, 0, 1, false},
    {"scattered 1d", Layout::scattered, 200, 1, 0, 0, 0, 1, false},
    {"scattered 3d flagged", Layout::scattered, 250, 3, 0, 0, 0, 1, true},
    {"grid 2d", Layout::grid, 200, 2, 0, 0, 0, 1, false},
    {"grid 2d flagged", Layout::grid, 200, 2, 0, 0, 0, 1, true},
    {"grid 1d", Layout::grid, 60, 1, 0, 0, 0, 1, false},
    {"grid 3d head covariates", Layout::grid, 250, 3, 2, 0, 0, 1, false},
    {"repeats 2d", Layout::repeats, 240, 2, 0, 0, 0, 1, false},
    {"repeats 2d head covariates", Layout::repeats, 240, 2, 1, 0, 0, 1, true},
    {"clustered 2d", Layout::clustered, 200, 2, 0, 0, 0, 1, false},
    {"surface variables, three surfaces", Layout::scattered, 200, 1, 0, 1, 0, 3, false},
    {"surface variables and covariates, two surfaces", Layout::scattered, 200, 2, 1, 1, 1, 2, true},
    {"surface variables only, grid", Layout::grid, 200, 0, 1, 2, 0, 2, false},
    {"surface variables, repeats", Layout::repeats, 180, 1, 1, 1, 0, 3, true},
};

TEST(SelectAgainstLiteral, RandomSetsGiveTheSameSelection) {
    for (const Case& cs : kCases) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 rng(seed * 7919u + static_cast<unsigned>(cs.n));
            Cloud c(cs.n, cs.nhs, cs.nhc, cs.nss, cs.nsc, cs.ns);
            fill(c, cs.layout, rng);
            if (cs.flagged) {
                std::bernoulli_distribution flag(0.2);
                for (double& v : c.var)
                    if (flag(rng)) v += seed % 2 ? 1.0 : 0.5;
            }
            const std::string what = std::string(cs.name) + " seed " + std::to_string(seed);
            for (int knots : {1, 2, static_cast<int>(cs.n / 10), static_cast<int>(cs.n / 2), static_cast<int>(cs.n - 1),
                              static_cast<int>(cs.n)})
                expect_same(c, knots, what);
        }
    }
}

TEST(SelectAgainstLiteral, ExactGridsWhereEveryDistanceTies) {
    // Full square lattices: every point's nearest distance is the spacing, so the choice
    // runs through all five keys and the later position on a full tie.
    for (int side : {2, 3, 7, 12}) {
        Cloud c(static_cast<long>(side) * side, 2, 0);
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                c.x(i * side + j + 1, 1) = 0.25 * i;
                c.x(i * side + j + 1, 2) = 0.25 * j;
            }
        for (int knots = 1; knots <= side * side; knots += std::max(1, side * side / 9))
            expect_same(c, knots, "lattice side " + std::to_string(side));
    }
}

TEST(SelectAgainstLiteral, CoincidentGroupsOfEverySize) {
    // Groups of 1 to 5 points at one location, with head covariates to break the ties.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Cloud c(60, 2, 1);
    long p = 1;
    for (int g = 1; p <= c.n; ++g) {
        const double a = u(rng), b = u(rng);
        for (int k = 0; k < (g % 5) + 1 && p <= c.n; ++k, ++p) {
            c.x(p, 1) = a;
            c.x(p, 2) = b;
            c.x(p, 3) = std::floor(3.0 * u(rng));  // equal covariates happen too
        }
    }
    for (int knots : {1, 5, 20, 30, 60}) expect_same(c, knots, "groups");
}

// The rule's edge cases, by hand.
TEST(Select, EdgeCases) {
    struct Edge {
        const char* name;
        std::vector<double> xy;  // x1, y1, x2, y2, ...
        int knots;
        std::string records;
        int final_knots;
        std::vector<int> ip;
        std::vector<int> iw;       // at removed positions (0 at knots)
        std::vector<double> w;     // at removed positions
    };
    const Edge edges[] = {
        // No coincident points and as many knots as points: nothing is removed, and only
        // the rmpair record is written, with its three counts equal.
        {"nothing to remove", {0, 0, 1, 0, 3, 0}, 3, " rmpair n1 n n2 3 3 3\n", 3, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
        // Points 1 and 2 coincide with equal DM: the nearest neighbour of point 1, which
        // is point 2, is removed, at distance 0.
        {"pair", {0, 0, 0, 0, 2, 0}, 2, " num2 2\n rmpair n1 n n2 3 2 2\n", 2, {1, 3, 2}, {0, 0, 1}, {0, 0, 0}},
        // Three points at one location: two go, one after the other; the knot count
        // falls to the distinct locations.
        {"triple", {1, 1, 1, 1, 1, 1, 4, 4}, 4, " num2 2\n rmpair n1 n n2 4 2 2\n", 2, {1, 4, 2, 3}, {0, 0, 1, 2},
         {0, 0, 0, 0}},
        // All at one location: one point is left, the only knot.
        {"one location", {2, 2, 2, 2, 2, 2}, 2, " num2 1\n rmpair n1 n n2 3 1 1\n", 1, {1, 2, 3}, {0, 1, 2}, {0, 0, 0}},
        // Points at 0, 1, 3 on a line: 1 and 2 are both at distance 1 from their
        // neighbour; point 2 is the neighbour of two points (NBR 2), so it goes, with
        // point 1 as its neighbour.
        {"nbr decides", {0, 0, 1, 0, 3, 0}, 2, " rmpair n1 n n2 3 3 2\n", 2, {1, 3, 2}, {0, 0, 1}, {0, 0, 1}},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        Cloud c(static_cast<long>(e.xy.size() / 2), 2, 0);
        for (long p = 1; p <= c.n; ++p) {
            c.x(p, 1) = e.xy[static_cast<size_t>(2 * p - 2)];
            c.x(p, 2) = e.xy[static_cast<size_t>(2 * p - 1)];
        }
        for (const Outcome& r : {fast(c, e.knots), literal(c, e.knots)}) {
            EXPECT_EQ(r.out, e.records);
            EXPECT_EQ(r.sel.knots, e.final_knots);
            EXPECT_EQ(r.sel.ip, e.ip);
            for (size_t q = static_cast<size_t>(r.sel.knots); q < r.sel.ip.size(); ++q) {
                EXPECT_EQ(r.sel.iw[q], e.iw[q]) << q;
                EXPECT_EQ(r.sel.w[q], e.w[q]) << q;
            }
        }
    }
}

TEST(Select, LargerVarianceGoesFirstAmongEquallyClosePoints) {
    // Points at 0, 1, 2, 3 on a line: all at distance 1. Point 1 has the larger mean
    // relative variance, so it goes first although points 2 and 3 are neighbours of two.
    Cloud c(4, 1, 0);
    for (long p = 1; p <= 4; ++p) c.x(p, 1) = static_cast<double>(p - 1);
    c.var[0] = 2.0;
    const Outcome r = fast(c, 3);
    EXPECT_EQ(r.sel.ip, (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(r.sel.iw[3], 2);
    EXPECT_EQ(r.sel.w[3], 1.0);
}

TEST(Select, DistanceCountsSurfaceVariablesByTheirMeanOverTheSurfaces) {
    // Head spline difference 3, surface spline differences 1 and 3 over two surfaces:
    // 9 + (1 + 9) / 2 = 14. The surface covariate column plays no part.
    Cloud c(2, 1, 0, 1, 1, 2);
    c.x(1, 1) = 1.0;
    c.x(2, 1) = 4.0;
    c.xs(1, 1) = 0.0, c.xs(2, 1) = 1.0;    // surface 1, spline variable
    c.xs(1, 2) = 5.0, c.xs(2, 2) = -5.0;   // surface 1, covariate
    c.xs(1, 3) = 2.0, c.xs(2, 3) = 5.0;    // surface 2, spline variable
    EXPECT_EQ(knopik::d(1, 2, c.points()), 14.0);
    EXPECT_EQ(knopik::d(2, 1, c.points()), 14.0);
}

TEST(Select, RefusesWhatItCannotSelectFrom) {
    Cloud one(1, 2, 0);
    Cloud two(2, 2, 0);
    two.x(2, 1) = 1.0;
    Cloud far(2, 1, 0);
    far.x(2, 1) = 2.0e15;  // squared distance 4e30, beyond where every search starts
    Cloud nan(3, 1, 0);
    nan.x(2, 1) = std::nan("");
    struct Refusal {
        const Cloud* c;
        int knots;
        const char* message;
    };
    const Refusal refusals[] = {
        {&one, 1, "SELECT - N1 LESS THAN 2"},
        {&two, 3, "SELECT - N2 EXCEEDS N1"},
        {&two, 0, "SELECT - N2 LESS THAN 1"},
        {&far, 1, "SELECT - COORDINATES NOT FINITE OR TOO FAR APART"},
        {&nan, 1, "SELECT - COORDINATES NOT FINITE OR TOO FAR APART"},
    };
    for (const Refusal& r : refusals) {
        std::ostringstream o;
        try {
            knopik::select(o, r.c->points(), r.knots);
            ADD_FAILURE() << r.message;
        } catch (const recio::Fatal& f) {
            EXPECT_STREQ(f.what(), r.message);
        }
    }
}

}  // namespace
