// The whole road on the bundled North American stations (longitude, latitude, elevation
// scaled as a covariate, square root transformation): the knot index and rejected points
// files that knopik writes against the pairwise rule run on the same data, read and
// transformed independently, and formatted here with printf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "recio/file.hpp"
#include "engine/data_points.hpp"
#include "engine/data_reader.hpp"
#include "engine/transform.hpp"
#include "engine/variables.hpp"
#include "knopik/run.hpp"
#include "recio/textin.hpp"
#include "tests/knopik/literal_select.hpp"

namespace {

namespace fs = std::filesystem;

TEST(KnopikExample, RainfallStationsMatchThePairwiseRule) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("knopik_example_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string data = EXAMPLES_DIR "/data/north_american_rainfall.txt";
    const std::string knots = (dir / "rainfall.knots").string(), rejected = (dir / "rainfall.rejected").string();
    std::istringstream in("2\n1\n0\n0\n-135 -50 0 5\n20 60 0 5\n-100 3500 1 1\n1000\n2\n1\n0\n" + data +
                          "\n2000\n6\n\n" + knots + "\n" + rejected + "\n400\n");
    std::ostringstream out;
    recio::RunOutputs outputs;
    knopik::run(in, out, recio::DateTime{2026, 12, 12, 0, 0, 0}, outputs);

    // The same points: three head variables, the third (elevation) divided by 1000.
    engine::Variables vars(50);
    vars.nhs = 2, vars.nhc = 1, vars.nspl = 2, vars.ncov = 1, vars.nhead = 3, vars.nvar = 3;
    const double lo[] = {-135, 20, -100}, hi[] = {-50, 60, 3500};
    for (int j = 0; j < 3; ++j) {
        vars.wlower[static_cast<size_t>(j)] = lo[j];
        vars.wupper[static_cast<size_t>(j)] = hi[j];
    }
    vars.tcode[2] = 1;
    vars.tcoef(1, 3) = 1000.0;
    engine::DataPoints pts(2000, 6, 3, 0, 1, 1);
    {
        auto f = recio::TextIn::open(data);
        ASSERT_TRUE(f);
        std::ostringstream sink;
        engine::rdata(sink, *f, data, "", 0, vars.wlower, vars.wupper, pts);
    }
    for (long p = 1; p <= pts.n; ++p) pts.x(p, 3) /= 1000.0;
    // No datum is below 0, so the square root flags none: every variance is 1.
    const std::vector<double> var(static_cast<size_t>(pts.n), 1.0);
    knopik::SelectPoints sp;
    sp.n = pts.n;
    sp.x = pts.x.view();
    sp.xs = pts.xs.view();
    sp.nhs = 2;
    sp.nhead = 3;
    sp.var = var;
    std::ostringstream records;
    const knopik::Selection sel = knopik::literal::select(records, sp, 400);

    std::string expect_knots, expect_rejected;
    char line[128];
    auto label = [&](int p) { return std::string(pts.site[static_cast<size_t>(p - 1)].text(6)); };
    for (int q = 1; q <= sel.knots; ++q) {
        const int p = sel.ip[static_cast<size_t>(q - 1)];
        std::snprintf(line, sizeof line, "%6d  %s\n", pts.index[static_cast<size_t>(p - 1)], label(p).c_str());
        expect_knots += line;
    }
    for (long q = sel.knots + 1; q <= pts.n; ++q) {
        const size_t e = static_cast<size_t>(q - 1);
        const int p = sel.ip[e], r = sel.iw[e];
        std::snprintf(line, sizeof line, "%6d%6d  %s  %s%6ld%10.5f\n", pts.index[static_cast<size_t>(p - 1)],
                      pts.index[static_cast<size_t>(r - 1)], label(p).c_str(), label(r).c_str(), pts.n - q + 1,
                      std::sqrt(sel.w[e]));
        expect_rejected += line;
    }
    auto slurp = [](const std::string& f) {
        std::ifstream s(f);
        std::ostringstream o;
        o << s.rdbuf();
        return o.str();
    };
    EXPECT_EQ(sel.knots, 400);
    EXPECT_EQ(slurp(knots), expect_knots);
    EXPECT_EQ(slurp(rejected), expect_rejected);
    EXPECT_NE(out.str().find(records.str()), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
