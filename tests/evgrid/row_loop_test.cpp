// The row loop (calegd) against the point-by-point evaluation: every value and error
// written to the grids, the counts, extremes, sums and summed basis vectors agree with
// one cell at a time taken in row order, for values only, errors with masks and maximum
// standard errors, back-transformed surfaces, surface variables and rows longer than an
// evaluation block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/eval_fixture.hpp"
#include "../engine/eval_oracle.hpp"
#include "engine/variables.hpp"
#include "evgrid/output_grids.hpp"
#include "evgrid/row_loop.hpp"
#include "recio/error.hpp"
#include "grid_harness.hpp"

namespace {

using namespace evaltest;
constexpr float kZSpecial = -999.0f, kESpecial = -998.0f, kUSpecial = -9999.0f;

struct LoopCase {
    const char* name;
    bool surface_vars;
    int ncols, nrows;
    int code;            // back-transform code
    int etype;           // -1: no covariances
    bool values, errors; // output grids of each kind
    int errsw;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class RowLoop : public gridtest::ScratchDir, public ::testing::WithParamInterface<LoopCase> {};
class RowLoopFailure : public gridtest::ScratchDir {};

TEST_P(RowLoop, AgreesWithOneCellAtATime) {
    const LoopCase lc = GetParam();
    Fixture fx(lc.surface_vars, 40, 3, 1234);
    const std::vector<int> isel = {1, 3};
    const int nsel = 2, ncols = lc.ncols, nrows = lc.nrows;
    // x1 along the columns over [0.1, 1.9]; x2 along the rows (head layout) over [0.05, 0.85].
    const double dx = 1.8 / (ncols - 1);
    const evgrid::GridGeometry g = gridtest::spec(0, 0.1, 0.05, dx, ncols, nrows, 0.8 / (nrows - 1));
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u01(0.0, 1.0);

    // The input grids: the covariate u (head layout) with a special value in some cells,
    // or x2 per selected surface (surface layout).
    evgrid::InputTables tabs(lc.surface_vars ? 1 : 3, lc.surface_vars ? 1 : 0, nsel);
    tabs.index[1] = -1;
    if (!lc.surface_vars) tabs.index[2] = -2;
    std::vector<std::vector<float>> in_values;  // per input grid, all rows
    auto open_grid = [&](evgrid::InputGrid& e, const std::string& name, bool special) {
        std::vector<float> v(size_t(ncols) * nrows);
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = special ? (k % 7 == 3 ? kUSpecial : float(4.0 * u01(rng) - 2.0)) : float(u01(rng));
        write_floats(name, v);
        e.name = name;
        e.file.path = name;
        e.file.rows = std::make_unique<recio::DirectFile>(name, size_t(ncols) * 4);
        e.off = special ? 1 : 0;
        e.con = kUSpecial;
        in_values.push_back(v);
    };
    int mask = lc.errsw;
    if (lc.surface_vars) {
        tabs.indexs[0] = 1;
        open_grid(tabs.surf[0], "x2_1", false);
        open_grid(tabs.surf[1], "x2_3", false);
    } else {
        tabs.index[3] = 1;
        open_grid(tabs.head[3], "u", true);
        mask = 1;
    }

    // Output grids: generic binary rows.
    evgrid::OutputGrids zg, eg;
    zg.mode = eg.mode = evgrid::kGeneric;
    zg.special = kZSpecial;
    eg.special = kESpecial;
    for (int k = 0; k < nsel; ++k) {
        if (lc.values) {
            zg.names.push_back("z" + std::to_string(k));
            zg.files.emplace_back();
            evgrid::opngrd(zg.files.back(), zg.names.back(), "", g, mask, kZSpecial, "", evgrid::kGeneric, recio::outside_run());
        }
        if (lc.errors) {
            eg.names.push_back("e" + std::to_string(k));
            eg.files.emplace_back();
            evgrid::opngrd(eg.files.back(), eg.names.back(), "", g, mask, kESpecial, "", evgrid::kGeneric, recio::outside_run());
        }
    }

    const std::vector<double> cov = fx.cov_slots(isel);
    const std::vector<float> errmax = {1e10f, 0.9f};
    evaluate::ErrorSpec es;
    es.etype = lc.etype;
    es.errsw = lc.errsw;
    es.errmax = errmax.data();
    es.cov = cov.data();
    es.ldcov = fx.nb();
    es.var = fx.var.data();
    engine::SurfaceSet s = fx.set();
    evaluate::RunStatistics st;
    std::ostringstream out;
    evgrid::calegd(out, s, isel, lc.code, es, g, tabs, zg, eg, mask, st);
    for (auto& f : zg.files) ASSERT_TRUE(f.close());
    for (auto& f : eg.files) ASSERT_TRUE(f.close());

    // The oracle, row by row from the top, the same statistics carried across rows.
    const int nout = lc.values ? nsel : 0, nerr = lc.errors ? nsel : 0;
    const long w1 = evaluate::summed_basis_columns(s.nsurfvar, lc.code, lc.errsw, nsel);
    const long w2 = evaluate::second_sum_rows(s, lc.code);
    Acc acc(nsel, fx.nb(), w1, w2);
    const bool with_errors = lc.etype >= 0 && !(lc.etype == 0 && lc.code == 0 && lc.errsw == 0 && nout == 0);
    std::vector<FMatrix> zrows, erows;
    for (int r = 1; r <= nrows; ++r) {
        Points pts(fx, ncols, ncols, nsel, 5);
        for (int i = 1; i <= ncols; ++i) {
            const size_t cell = size_t(r - 1) * ncols + (i - 1);
            pts.x0(i, 1) = g.first[0] + (i - 1) * g.spacing[0];
            pts.x0(i, 2) = lc.surface_vars ? 0.0 : g.first[1] + (nrows - r) * g.spacing[1];
            pts.x0(i, 3) = lc.surface_vars ? 0.0 : in_values[0][cell];
            for (int k = 1; k <= nsel && lc.surface_vars; ++k) pts.x1(i, k) = in_values[size_t(k - 1)][cell];
            pts.mask[size_t(i - 1)] = !lc.surface_vars && in_values[0][cell] == kUSpecial;
        }
        FMatrix z(ncols, nsel, 0.0f), e(ncols, nsel, 0.0f);
        OracleErrors oe;
        oe.etype = lc.etype;
        oe.errsw = lc.errsw;
        oe.errmax = errmax;
        oe.e = &e;
        oe.nerr = nerr;
        oe.especial = kESpecial;
        const int flag = (mask != 0 || lc.errsw != 0) ? 1 : 0;
        oracle_eval(fx, isel, lc.code, pts, flag, z, nout, kZSpecial, acc, with_errors ? &oe : nullptr);
        zrows.push_back(z);
        erows.push_back(e);
    }

    auto check_grid = [&](const std::string& name, const std::vector<FMatrix>& rows, int k) {
        const std::vector<float> got = read_floats(name);
        ASSERT_EQ(got.size(), size_t(ncols) * nrows) << name;
        for (int r = 1; r <= nrows; ++r)
            for (int i = 1; i <= ncols; ++i) {
                const double want = rows[size_t(r - 1)](i, k);
                const double have = got[size_t(r - 1) * ncols + (i - 1)];
                ASSERT_NEAR(have, want, 1.01 * fulp(want)) << name << " row " << r << " column " << i;
            }
    };
    for (int k = 1; k <= nout; ++k) check_grid("z" + std::to_string(k - 1), zrows, k);
    for (int k = 1; k <= nerr; ++k) check_grid("e" + std::to_string(k - 1), erows, k);

    for (int k = 0; k < nsel; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(st.znum[k], acc.znum[k]);
        EXPECT_GT(st.znum[k], 0.0);
        if (nout > 0) {
            EXPECT_NEAR(st.zmin[k], acc.zmin[k], fulp(acc.zmin[k]));
            EXPECT_NEAR(st.zmax[k], acc.zmax[k], fulp(acc.zmax[k]));
            EXPECT_NEAR(st.zsum[k], acc.zsum[k] / acc.znum[k], 1e-6 * std::abs(acc.zsum[k] / acc.znum[k]) + 1e-9);
        }
        if (nerr > 0) {
            EXPECT_NEAR(st.emin[k], acc.emin[k], fulp(acc.emin[k]));
            EXPECT_NEAR(st.emax[k], acc.emax[k], fulp(acc.emax[k]));
            EXPECT_NEAR(st.esum[k], acc.esum[k] / acc.znum[k], 1e-6 * (acc.esum[k] / acc.znum[k]));
        }
        EXPECT_NEAR(st.vsum[k], acc.vsum[k], 1e-12 * std::abs(acc.vsum[k]) + 1e-12);
    }
    for (size_t k = 0; k < st.wt.data.size(); ++k)
        ASSERT_NEAR(st.wt.data[k], acc.wt.data[k], 1e-11 * (std::abs(acc.wt.data[k]) + 1.0)) << k;
    if (lc.code == 1 || lc.code == 2) {
        for (long j = 1; j <= nsel; ++j)
            for (long i = 1; i <= fx.nb(); ++i)
                ASSERT_NEAR(st.wt2(i, j), acc.wt2(i, j), 1e-11 * (std::abs(acc.wt2(i, j)) + 1.0));
    }
    EXPECT_NE(out.str().find(" EVGRID SUMMARY STATISTICS"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowLoop,
    ::testing::Values(LoopCase{"ValuesOnly", false, 37, 5, 0, -1, true, false, 0},
                      LoopCase{"PredictionWithMaximum", false, 37, 5, 0, 2, true, true, 1},
                      LoopCase{"LogErrorsOnly", false, 23, 4, 1, 1, false, true, 0},
                      LoopCase{"SquareRootSurfaceVariables", true, 29, 3, 2, 4, true, true, 0},
                      LoopCase{"OccurrenceMeanOnly", false, 19, 3, 5, 0, false, false, 0},
                      LoopCase{"RowsLongerThanABlock", false, 1100, 2, 0, 1, true, true, 0},
                      LoopCase{"SeveralBatchesOfRows", false, 1100, 61, 0, 1, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A row that cannot be read ends the run before any row of its batch is evaluated or
// written (the run's outputs are discarded whole); a row that cannot be written ends it
// with that row's message.
TEST_F(RowLoopFailure, UnreadableOrUnwritableRowEndsTheRun) {
    Fixture fx(false, 10, 1, 77);
    const int ncols = 2000, nrows = 3;
    const evgrid::GridGeometry g = gridtest::spec(0, 0.1, 0.05, 0.0009, ncols, nrows, 0.4);
    std::string good;
    for (int i = 0; i < ncols; ++i) good += "0.5 ";

    auto run = [&](const std::string& input, const char* output) {
        write("u.txt", input);
        evgrid::InputTables tabs(3, 0, 1);
        tabs.index = {0, -1, -2, 1};
        tabs.head[3].name = tabs.head[3].file.path = "u.txt";
        tabs.head[3].file.text_in = recio::TextIn::open("u.txt");
        EXPECT_TRUE(tabs.head[3].file.text_in);
        evgrid::OutputGrids zg, eg;
        zg.mode = evgrid::kGeneric;
        zg.files.emplace_back();
        evgrid::GridFile& f = zg.files.back();
        f.path = output;
        // A row too long for the stream's buffer goes to the device at once.
        f.text_out = recio::OutputStream::owning(std::fopen(output, "w"));
        f.format.emplace("(2000F8.2)");
        evaluate::ErrorSpec es;
        es.etype = -1;
        engine::SurfaceSet s = fx.set();
        evaluate::RunStatistics st;
        std::ostringstream out;
        try {
            evgrid::calegd(out, s, std::vector<int>{1}, 0, es, g, tabs, zg, eg, 0, st);
        } catch (const recio::Fatal& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(run(good + "\n" + good + "\nx\n", "z.txt"), "GETROW - ERROR READING INPUT GRID ROW 3: u.txt");
    EXPECT_EQ(read("z.txt"), "");
    EXPECT_EQ(run(good + "\n" + good + "\n" + good + "\n", "/dev/full"),
              "WRTROW - ERROR WRITING OUTPUT GRID ROW 1: /dev/full");
}

// A grid variable whose coordinates reach outside the domain of its transformation is
// refused from the grid specification alone; the first such coordinate is named. The
// domains are worked by hand: log(x + B) needs x + B > 0, (x/B)**A a non-negative x/B
// unless A is whole.
TEST(GridDomain, GridVariableOutsideItsDomainIsRefused) {
    struct Case {
        const char* what;
        int var;         // the variable with the transformation: 1 first grid variable, 2 second
        int code;
        double a, b;
        int option;      // grid position option
        double lower;    // of both grid variables; spacing 1, 11 points (10 with option 1)
        const char* message;  // "" when the grid passes
    };
    const std::string tail = " OUTSIDE THE DOMAIN OF ITS TRANSFORMATION AT ";
    const std::string use = " - USE A MASK OR LIMITS INSIDE THE DOMAIN";
    const std::string first = "EVGRID - FIRST GRID VARIABLE" + tail, second = "EVGRID - SECOND GRID VARIABLE" + tail;
    const Case cases[] = {
        {"log at 0", 1, 3, 1.0, 0.0, 0, 0.0, "0"},
        {"log from 0.5 (cell centres)", 1, 3, 1.0, 0.0, 1, 0.0, ""},
        {"log(x + 1) at 0", 1, 3, 1.0, 1.0, 0, 0.0, ""},
        {"log(x + 1) from -2, second variable", 2, 3, 2.0, 1.0, 0, -2.0, "-2"},
        {"square root of x from -1", 1, 4, 0.5, 1.0, 0, -1.0, "-1"},
        {"square of x from -1", 1, 4, 2.0, 1.0, 0, -1.0, ""},
        {"x / A from -1", 2, 1, 4.0, 0.0, 0, -1.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Variables vars(10);
        vars.set_counts(2, 0, 0, 0);
        vars.tcode[static_cast<size_t>(c.var - 1)] = c.code;
        vars.tcoef(1, c.var) = c.a;
        vars.tcoef(2, c.var) = c.b;
        evgrid::GridGeometry g = gridtest::spec(c.option, c.lower, c.lower, 1.0, c.option == 0 ? 11 : 10, c.option == 0 ? 11 : 10);
        g.index = {1, 2};
        std::string got;
        try {
            evgrid::check_grid_domain(vars, g);
        } catch (const recio::Fatal& e) {
            got = e.what();
        }
        EXPECT_EQ(got, *c.message ? (c.var == 1 ? first : second) + c.message + use : "");
        // A grid coordinate that is none of the surfaces' variables has no domain.
        g.index = {0, 0};
        EXPECT_NO_THROW(evgrid::check_grid_domain(vars, g));
    }
}

// A covariate read from an input grid (u, A*LOG(u + B) with A = 1, B = 0) with a value at
// or below 0 in one cell: without masking the run ends naming the variable and the cell,
// before any row of its batch is written (the run's outputs are discarded whole); with
// masking (the grid's special value option on) the cell is written with the output
// special value and left out of the count and of the statistics, which hold the surface
// values of the other cells only. A run without output grids writes no value: with or
// without masking, it leaves the cell out of the same statistics.
TEST_F(RowLoopFailure, CellOutsideTheDomainOfATransformation) {
    Fixture fx(false, 10, 1, 91);
    fx.tcode[2] = 3;
    fx.tcoef(1, 3) = 1.0;
    fx.tcoef(2, 3) = 0.0;
    const int ncols = 5, nrows = 3;
    const evgrid::GridGeometry g = gridtest::spec(0, 0.1, 0.05, 0.4, ncols, nrows, 0.4);
    // u at 0.75 but in row 2, column 3, x and y the grid variables.
    auto input = [&](evgrid::InputTables& tabs, float bad, int mask) {
        std::vector<float> u(size_t(ncols * nrows), 0.75f);
        u[size_t(1 * ncols + 2)] = bad;
        write_floats("u.bin", u);
        tabs.index = {0, -1, -2, 1};
        evgrid::InputGrid& e = tabs.head[3];
        e.name = e.file.path = "u.bin";
        e.file.rows = std::make_unique<recio::DirectFile>("u.bin", size_t(ncols) * 4);
        e.off = mask;  // a special value no cell holds
        e.con = -9999.0f;
    };
    for (const float bad : {-0.5f, 0.0f}) {
        double average = 0.0;  // of the masked run's written values
        for (const int mask : {0, 1}) {
            SCOPED_TRACE(std::to_string(bad) + (mask ? " masking" : " no masking"));
            evgrid::InputTables tabs(3, 0, 1);
            input(tabs, bad, mask);

            std::filesystem::remove("z.txt");
            evgrid::OutputGrids zg, eg;
            zg.mode = evgrid::kGeneric;
            zg.special = kZSpecial;
            zg.files.emplace_back();
            evgrid::opngrd(zg.files.back(), "z.txt", "(5E16.8)", g, mask, kZSpecial, "", evgrid::kGeneric, recio::outside_run());
            evaluate::ErrorSpec es;
            es.etype = -1;
            engine::SurfaceSet s = fx.set();
            evaluate::RunStatistics st;
            std::ostringstream out;
            std::string failure;
            try {
                evgrid::calegd(out, s, std::vector<int>{1}, 0, es, g, tabs, zg, eg, mask, st);
            } catch (const recio::Fatal& f) {
                failure = f.what();
            }
            ASSERT_TRUE(zg.files[0].close());
            std::istringstream written(read("z.txt"));
            std::vector<double> z;
            for (double v; written >> v;) z.push_back(v);
            if (mask == 0) {
                EXPECT_EQ(failure, "CALEGD - INDEPENDENT VARIABLE 3 OUTSIDE THE DOMAIN OF ITS TRANSFORMATION IN ROW 2, "
                                   "COLUMN 3 - USE A MASK OR VALUES INSIDE THE DOMAIN");
                EXPECT_TRUE(z.empty());
                EXPECT_EQ(out.str().find("EVGRID SUMMARY STATISTICS"), std::string::npos);
                continue;
            }
            ASSERT_EQ(failure, "");
            ASSERT_EQ(z.size(), size_t(ncols * nrows));
            EXPECT_EQ(z[size_t(ncols + 2)], kZSpecial);
            EXPECT_EQ(st.znum[0], ncols * nrows - 1);
            double lo = 1e30, hi = -1e30, sum = 0.0;
            for (size_t k = 0; k < z.size(); ++k)
                if (k != size_t(ncols + 2)) {
                    EXPECT_GT(z[k], kZSpecial);
                    lo = std::min(lo, z[k]);
                    hi = std::max(hi, z[k]);
                    sum += z[k];
                }
            EXPECT_NEAR(st.zmin[0], lo, 1e-6 * std::abs(lo));
            EXPECT_NEAR(st.zmax[0], hi, 1e-6 * std::abs(hi));
            EXPECT_NEAR(st.zsum[0], sum / (ncols * nrows - 1), 1e-6 * std::abs(sum) + 1e-9);
            average = sum / (ncols * nrows - 1);
        }
        for (const int mask : {0, 1}) {
            SCOPED_TRACE(std::to_string(bad) + (mask ? " masking, no grid" : " no masking, no grid"));
            evgrid::InputTables tabs(3, 0, 1);
            input(tabs, bad, mask);
            evgrid::OutputGrids zg, eg;
            evaluate::ErrorSpec es;
            es.etype = -1;
            engine::SurfaceSet s = fx.set();
            evaluate::RunStatistics st;
            std::ostringstream out;
            evgrid::calegd(out, s, std::vector<int>{1}, 0, es, g, tabs, zg, eg, mask, st);
            EXPECT_EQ(st.znum[0], ncols * nrows - 1);
            EXPECT_NEAR(st.zsum[0], average, 1e-5 * std::abs(average) + 1e-9);
        }
    }
}

}  // namespace
