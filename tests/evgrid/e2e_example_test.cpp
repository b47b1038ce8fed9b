// The demo's directive file, examples/colorado_evgrid.cmd, runs end to end on a surface
// file of the Colorado temperature fit's layout (longitude and latitude in degrees,
// elevation in metres divided by 1000; two surfaces) with the Colorado elevation grid, and
// writes the four Arc/Info grids on the elevation grid's cells; the same file with the row
// formats it gave before writes the same grids.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

class Example : public e2e::Folder {};

TEST_F(Example, ColoradoDirectivesRun) {
    // The run folder sits beside a link to the examples, as the demo's output folder
    // sits beside them.
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::create_directory_symlink(EXAMPLES_DIR, dir_ / "examples");

    const int knots = 30, nnull = 4, surfaces = 2;
    engine::SurfaceHead head;
    head.title = "Colorado layout";
    head.surfaces = surfaces;
    head.order = 2;
    head.knots = knots;
    head.nnull = nnull;
    engine::Variables vars(10);
    vars.nhs = vars.nspl = vars.nhead = vars.nvar = 3;
    const double lo[] = {-109.5, 36.5, 0.0}, hi[] = {-101.0, 41.5, 4500.0};
    for (int i = 0; i < 3; ++i) {
        vars.lower[i] = lo[i];
        vars.upper[i] = hi[i];
        vars.unit[i] = i < 2 ? 5 : 1;
        vars.varmap[i] = vars.knotmap[i] = i + 1;
    }
    vars.tcode[2] = 1;
    vars.tcoef(1, 3) = 1000.0;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    engine::Matrix xk(knots, 3), xks(knots, 1), a(nnull, surfaces), v(knots, surfaces);
    for (int k = 1; k <= knots; ++k) {
        xk(k, 1) = -109.5 + 8.5 * u01(rng);
        xk(k, 2) = 36.5 + 5.0 * u01(rng);
        xk(k, 3) = 1.0 + 3.0 * u01(rng);
    }
    for (double& x : a.data) x = u01(rng) - 0.5;
    for (double& x : v.data) x = 0.01 * (u01(rng) - 0.5);
    const std::vector<double> stat(surfaces, 0.5);
    const double avvar[] = {1.0};
    engine::SurfaceStats st;
    st.rho = st.gcv = st.msr = st.var = st.mse = stat;
    st.avvar = avvar;
    {
        std::ofstream f(path("run/colorado.cof"));
        engine::wrcof(f, engine::kSurfaceFileVersion, head, vars, xk.view(), xks.view(), st, a.view(), v.view());
    }
    {
        recio::SeqWriter w(recio::outside_run(), path("run/colorado.cov"));
        engine::CovHeader h;
        h.surfaces = surfaces;
        h.nnull = nnull;
        h.knots = knots;
        h.nhs = h.nhead = 3;
        engine::wrcovh(w, engine::kCovFileVersion, h);
        const int n = nnull + knots;
        for (int s = 1; s <= surfaces; ++s)
            for (int r = 1; r <= n; ++r) {
                std::vector<double> col(size_t(r), 0.0);
                col[size_t(r - 1)] = 0.01 * s;  // a diagonal covariance
                w.write(col.data(), col.size() * 8);
            }
    }

    // The directive file, and the same with the formats it gave before, which leave no
    // blank of their own before the values: a row grid is read by splitting at blanks,
    // and these values leave one in every field, so the grids are the same bytes.
    const std::string cmd = testutil::read_file(EXAMPLES_DIR "/colorado_evgrid.cmd");
    std::string former = cmd;
    for (const auto& [now, then] : {std::pair<std::string, std::string>{"(205(1X,F8.3))", "(205F9.3)"},
                                    std::pair<std::string, std::string>{"(205(1X,F8.4))", "(205F9.4)"}}) {
        const size_t at = former.find(now);
        ASSERT_NE(at, std::string::npos) << now;
        former.replace(at, now.size(), then);
    }
    std::filesystem::create_directories(dir_ / "former");
    std::filesystem::copy_file(dir_ / "run/colorado.cof", dir_ / "former/colorado.cof");
    std::filesystem::copy_file(dir_ / "run/colorado.cov", dir_ / "former/colorado.cov");
    for (const auto& [folder, directives] : {std::pair<std::string, std::string>{"run", cmd}, {"former", former}}) {
        SCOPED_TRACE(folder);
        const testcommon::Result res = testcommon::run_program(path(folder), dir_, EVGRID_EXE, directives);
        ASSERT_EQ(res.status, 0) << res.err << res.out;
        const std::string& log = res.out;
        EXPECT_NE(log.find(" NUMBER OF COLUMNS =   205\n NUMBER OF  ROWS   =   121\n"), std::string::npos) << log;
    }
    for (const char* name : {"colorado_tmin", "colorado_tmax", "colorado_tmin_se", "colorado_tmax_se"}) {
        SCOPED_TRACE(name);
        const std::string text = read(std::string("run/") + name + ".asc");
        EXPECT_EQ(read(std::string("former/") + name + ".asc"), text);
        const auto lines = testutil::records(text);
        ASSERT_EQ(lines.size(), 5u + 121u);  // the header, then one line per row
        EXPECT_EQ(lines[0], "NCOLS      205");
        EXPECT_EQ(lines[1], "NROWS      121");
        EXPECT_EQ(std::stod(lines[2].substr(10)), -109.5);
        EXPECT_EQ(std::stod(lines[3].substr(10)), 36.5);
        EXPECT_EQ(lines[5].size(), 205u * 9u);
    }
}

}  // namespace
