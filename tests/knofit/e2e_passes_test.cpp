// knofit end to end over its fitting passes: surface variables, where every pass makes its
// own knot set-up from its surface's knot coordinates (against the dense solution of each
// surface's problem); and many surfaces, where the per-surface residual lists and the
// output bad data flag file stop past 50 surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "dense_oracle.hpp"
#include "e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using kfe::Directives;
using kfe::ProgramJob;

// ---------------------------------------------------------------------------------------
// Surface variables: one head spline variable x and one surface spline variable y_s for
// each of two surfaces, so each surface is fitted on its own points (x, y_s) and its own
// knots (x, y_s at the knot points).

constexpr long kN = 30;

struct SurfaceVarData {
    std::string text;
    std::vector<std::vector<double>> rows[2];  // (x, y_s) per point
    std::vector<double> z[2];
};

// Labels "Pnnn", x, y_1, y_2, z_1, z_2; point `same_x` gets point 1's x (a knot pair that
// shares its head variable only).
SurfaceVarData surface_var_data(long same_x) {
    support::Rng rng(707);
    SurfaceVarData d;
    double x1 = 0.0;
    for (long i = 1; i <= kN; ++i) {
        e2e::Value x = e2e::value(10.0 * rng.uniform(), "%.4f");
        if (i == 1) x1 = x.v;
        if (i == same_x) x = e2e::value(x1, "%.4f");
        e2e::Value y[2], z[2];
        for (auto& v : y) v = e2e::value(10.0 * rng.uniform(), "%.4f");
        for (int s = 0; s < 2; ++s) {
            z[s] = e2e::value(std::sin(0.4 * x.v + s) + std::cos(0.3 * y[s].v) + 0.2 * (rng.uniform() - 0.5), "%.5f");
            d.rows[s].push_back({x.v, y[s].v});
            d.z[s].push_back(z[s].v);
        }
        char label[8];
        std::snprintf(label, sizeof label, "P%03ld", i);
        d.text += std::string(label) + " " + x.text + " " + y[0].text + " " + y[1].text + " " + z[0].text + " " +
                  z[1].text + "\n";
    }
    return d;
}

struct SurfaceVarCase {
    const char* name;
    std::vector<long> knots;  // data positions, in file order
};
void PrintTo(const SurfaceVarCase& c, std::ostream* os) { *os << c.name; }

const SurfaceVarCase kSurfaceVarCases[] = {
    {"every_other_point_a_knot", kfix::every(1, 2, kN / 2, false)},
    {"every_point_a_knot", kfix::every(1, 1, kN, false)},
};

class KnofitSurfaceVariables : public ::testing::TestWithParam<SurfaceVarCase> {};

TEST_P(KnofitSurfaceVariables, EachPassFitsItsSurfacesKnots) {
    const SurfaceVarCase& c = GetParam();
    const long nk = static_cast<long>(c.knots.size());
    // Knot points 1 and 3 share x but not y_s: both stay knots.
    const SurfaceVarData data = surface_var_data(3);
    ProgramJob job;
    job.write("data.txt", data.text);
    std::vector<int> idx(c.knots.begin(), c.knots.end());
    job.write("knots.txt", kfe::knot_text(idx));
    Directives d;
    d.nhs = 1;
    d.nss = 1;
    d.nsurf = 2;
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    const auto r = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");

    // A pass per surface: the common smoothing parameter is not offered, the data format
    // asks for a set of surface variables per surface, the knots are all kept.
    EXPECT_NE(r.out.find(testcommon::lines({" OPTIMIZATION DIRECTIVE (NORMALLY 1):",
                                            "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
                                            "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE", "     1"})),
              std::string::npos);
    EXPECT_NE(r.out.find(testcommon::lines({" DATA FORMAT (SITE LABEL,  1 HEAD INDEP VARS,  1 SETS OF  2 SURFACE INDEP VARS,",
                                            "              2 SURFACES,  0 RELATIVE VARIANCES):"})),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("COINCIDE"), std::string::npos);
    char count[64];
    std::snprintf(count, sizeof count, " NUMBER OF KNOTS      =%7ld\n", nk);
    EXPECT_NE(r.out.find(count), std::string::npos);
    const std::string stats = kfe::section(r.out, " SURFACE STATISTICS", " RANKED ROOT MEAN SQUARE RESIDUALS");
    EXPECT_NE(stats.find("\n    1 "), std::string::npos) << stats;
    EXPECT_NE(stats.find("\n    2 "), std::string::npos) << stats;

    // The optimisation parameters file: two passes of one surface, each block with the
    // pass's counts.
    char counts[80], block[64];
    std::snprintf(counts, sizeof counts, "%6d%6d%6d%6ld%6ld%6ld", 2, 2, 1, kN, nk, nk - 3);
    std::snprintf(block, sizeof block, "%6d%6ld%6ld%6ld", 1, kN, nk, nk - 3);
    const auto opt = kfe::records(job.read("fit.opt"));
    ASSERT_GT(opt.size(), 3u);
    EXPECT_EQ(opt[1], counts);
    EXPECT_EQ(std::count(opt.begin() + 2, opt.end(), std::string(block)), 2) << job.read("fit.opt");

    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    ASSERT_EQ(cof.nss, 1);
    ASSERT_EQ(cof.knots, nk);
    ASSERT_EQ(cof.surf.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE("surface " + std::to_string(s + 1));
        const auto& sf = cof.surf[static_cast<size_t>(s)];
        // Each surface carries its own knot coordinates.
        for (long k = 0; k < nk; ++k) {
            const auto& at = data.rows[s][static_cast<size_t>(c.knots[static_cast<size_t>(k)] - 1)];
            EXPECT_NEAR(cof.head_knots[0][static_cast<size_t>(k)], at[0], 1e-9) << "knot " << k + 1;
            EXPECT_NEAR(sf.knots[0][static_cast<size_t>(k)], at[1], 1e-9) << "knot " << k + 1;
        }
        // The dense problem of the surface on its own points and knots.
        const kfix::KnotPass p = kfix::dense_problem(e2e::make_points(data.rows[s], 2, 0), 2, c.knots,
                                                     std::vector<double>(kN, 1.0), data.z[s]);
        const double nd = static_cast<double>(kN);
        // The normal equations lose all accuracy towards interpolation (rho below 1e-6 here,
        // where the residuals and trace(I - A) both vanish): the search stays above it.
        const double rho = e2e::minimise([&](double x) {
            return x < 1e-6 ? HUGE_VAL : kfix::dense_gcv(kfix::dense_solution(p, 1, x), nd);
        });
        EXPECT_NEAR(sf.rho, rho, 1e-4 * rho);
        const kfix::Dense dn = kfix::dense_solution(p, 1, sf.rho);
        const double gcv = kfix::dense_gcv(dn, nd);
        EXPECT_NEAR(sf.gcv, gcv, 1e-6 * gcv);
        for (long i = 0; i < kN; ++i)
            EXPECT_NEAR(e2e::surface_value(cof, s, data.rows[s][static_cast<size_t>(i)]),
                        dn.fitted[static_cast<size_t>(i)], 1e-6)
                << "point " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KnofitSurfaceVariables, ::testing::ValuesIn(kSurfaceVarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fit with a surface spline variable (fulfit, and knofit on every other point) read back
// by evlist with model standard errors of both surfaces: every point inside the limits is
// written with finite values and errors. The sanitizer tree runs this job whole: the
// evaluation with standard errors of surfaces with surface variables addresses the empty
// second-moment sums, which a valid job must pass through cleanly.
TEST(KnofitSurfaceVariablesEvaluated, EvlistWritesValuesAndStandardErrors) {
    const SurfaceVarData data = surface_var_data(3);
    for (const bool knofit : {false, true}) {
        SCOPED_TRACE(knofit ? "knofit" : "fulfit");
        ProgramJob job;
        job.write("data.txt", data.text);
        job.write("knots.txt", kfe::knot_text(kfe::range(1, static_cast<int>(kN), 2)));
        Directives d;
        d.nhs = 1;
        d.nss = 1;
        d.nsurf = 2;
        d.cof = "fit.cof";
        d.cov = "fit.cov";
        const auto r = job.run(knofit ? KNOFIT_EXE : FULFIT_EXE, knofit ? d.knofit() : d.fulfit());
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        // Both surfaces, values and model standard errors; a label of 4, then x and the
        // surface variable of each surface (the data values after them are not read).
        const auto e = job.run(EVLIST_EXE, "fit.cof\n0\n1\nfit.cov\n1\n\ndata.txt\n4\n\npoints.out\n0\n\n");
        ASSERT_EQ(e.status, 0) << e.err << e.out;
        EXPECT_EQ(e.err, "");
        const auto recs = kfe::records(job.read("points.out"));
        ASSERT_EQ(recs.size(), static_cast<size_t>(kN));
        for (const auto& rec : recs) {
            const auto t = kfe::tokens(rec);
            // The quoted label, the two values, the two standard errors.
            ASSERT_EQ(t.size(), 5u) << rec;
            for (size_t k = 1; k < t.size(); ++k) EXPECT_TRUE(std::isfinite(std::stod(t[k]))) << rec;
            EXPECT_GT(std::stod(t[3]), 0.0) << rec;
            EXPECT_GT(std::stod(t[4]), 0.0) << rec;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Many surfaces: up to 50 every surface gets a ranked residual list of 100 / surfaces
// entries and the output bad data flag file is written; past 50 there are no per-surface
// lists and the named flag file is created empty.

// A flag record of `nsurf` surfaces, label width 4: the label, then per group of three
// surfaces two blanks and the flags in I2.
std::string flag_record(const std::string& label, int nsurf, int flagged) {
    std::string r = label;
    for (int s = 1; s <= nsurf; ++s) {
        if ((s - 1) % 3 == 0) r += "  ";
        r += s == flagged ? " 1" : " 0";
    }
    return r + "\n";
}

struct ManyCase {
    const char* name;
    int nsurf;
    bool flag;        // the input flag file flags surface 1 of P007; else it is empty
    int knots;        // points 1..knots are knots
    bool lists;       // per-surface ranked lists printed
    int passes;
};
void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.name; }

const ManyCase kManyCases[] = {
    {"fifty_one_surfaces_empty_flag_file", 51, false, 24, false, 1},
    {"fifty_one_surfaces_a_flagged_datum", 51, true, 20, false, 51},
    {"fifty_surfaces_a_flagged_datum", 50, true, 20, true, 50},
};

class KnofitManySurfaces : public ::testing::TestWithParam<ManyCase> {};

TEST_P(KnofitManySurfaces, ListsAndFlagFile) {
    const ManyCase& c = GetParam();
    ProgramJob job;
    job.write("data.txt", kfe::data_text(kfe::scatter(24, c.nsurf, 41)));
    job.write("knots.txt", kfe::knot_text(kfe::range(1, c.knots)));
    job.write("flags.txt", c.flag ? flag_record("S007", c.nsurf, 1) : "");
    Directives d;
    d.nsurf = c.nsurf;
    d.flags_in = "flags.txt";
    d.flags_out = "flags.out";
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    const auto r = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(job.files(), (std::set<std::string>{"data.txt", "knots.txt", "flags.txt", "flags.out", "fit.opt", "fit.cof"}));
    EXPECT_NE(r.out.find(c.flag ? " MIN NUMBER OF POINTS WITH DATA =     23\n" : " MIN NUMBER OF POINTS WITH DATA =     24\n"),
              std::string::npos);
    char counts[64];
    std::snprintf(counts, sizeof counts, "%6d%6d%6d%6d%6d%6d", c.nsurf, c.passes, c.nsurf / c.passes, 24, c.knots,
                  c.knots - 3);
    const auto opt = kfe::records(job.read("fit.opt"));
    ASSERT_GT(opt.size(), 2u);
    EXPECT_EQ(opt[1], counts);

    // The ranked list over all surfaces: min(5 (24 + 25) / 25, 100) = 5 points.
    const std::string ranked = kfe::section(r.out, " RANKED ROOT MEAN SQUARE RESIDUALS\n", "\n\n");
    EXPECT_EQ(kfe::records(ranked).size(), 2u + 5u) << ranked;
    const size_t per_surface = r.out.find(" RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE");
    if (c.lists) {
        // 100 / 50 = 2 points per surface; the flagged datum keeps its flag in the output.
        char last[64];
        std::snprintf(last, sizeof last, " RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE%3d\n", c.nsurf);
        const std::string list = kfe::section(r.out, last, " PROGRAM KNOFIT");
        EXPECT_EQ(kfe::records(list).size(), 1u + 2u + 1u) << list;
        EXPECT_EQ(job.read("flags.out"), flag_record("S007", c.nsurf, 1));
    } else {
        EXPECT_EQ(per_surface, std::string::npos);
        EXPECT_EQ(job.read("flags.out"), "");
    }
    EXPECT_EQ(kfe::records(r.out).back(), " PROGRAM KNOFIT  VERSION 4.36  DATE dd/mm/yyyy  TIME hh.mm.ss");

    // Nothing flagged and every point a knot: one pass of all surfaces, which is fulfit's fit.
    if (!c.flag && c.knots == 24) {
        Directives f = d;
        f.cof = "full.cof";
        f.opt = "full.opt";
        const auto fr = job.run(FULFIT_EXE, f.fulfit());
        ASSERT_EQ(fr.status, 0) << fr.err;
        // The kernel coefficients of surfaces fitted close to interpolation are ill conditioned:
        // the two programs' different rounding moves some by about 1e-7 relative. The
        // statistics below, which are well conditioned, are held to 1e-7.
        kfe::expect_same_numbers(job.read("full.cof"), job.read("fit.cof"), 1e-6, false, "surface coefficients");
        kfe::expect_same_numbers(kfe::section(fr.out, "SURFACE STATISTICS", "RANKED ROOT MEAN SQUARE RESIDUALS"),
                                 kfe::section(r.out, "SURFACE STATISTICS", "RANKED ROOT MEAN SQUARE RESIDUALS"), 1e-7,
                                 false, "statistics");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KnofitManySurfaces, ::testing::ValuesIn(kManyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
