// The Arc/Info grids of a whole evgrid run, text and binary (.flt with its .hdr), opened by
// GDAL: size, georeferencing, no-data value, and the statistics gdalinfo computes against
// the summary statistics the program printed. Skipped where gdalinfo is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::Case;
using e2e::capture;
using e2e::opening;

// The number after `key` in `text`; NaN when absent.
double after(const std::string& text, const std::string& key) {
    const size_t p = text.find(key);
    if (p == std::string::npos) return std::nan("");
    return std::stod(text.substr(p + key.size(), 40));
}

class GdalRun : public e2e::Folder {
protected:
    void SetUp() override {
        if (std::system("command -v gdalinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdalinfo is not installed";
        Folder::SetUp();
    }
};

TEST_F(GdalRun, StatisticsMatchTheSummary) {
    const Case c(false, 2, 0, 2718);
    c.write_cof(path("s.cof"));
    c.write_cov(path("s.cov"));
    // A 29 x 13 grid of cells of 0.0625 from (0.0625, 0.0625), points at cell centres; a mask grid that leaves out a
    // block of cells, so that the grids carry a NODATA_VALUE.
    const int ncols = 29, nrows = 13;
    std::vector<float> mask(size_t(ncols * nrows), 0.0f);
    for (int r = 3; r <= 6; ++r)
        for (int i = 10; i <= 20; ++i) mask[size_t((r - 1) * ncols + i - 1)] = -1.0f;
    write_floats("mask.bin", mask);
    std::vector<std::string> d = opening("1 2", "", 1, "s.cov", 1);
    e2e::append(d, {"1", "1", "0.0625 1.875 0.0625", "2", "0.0625 0.875 0.0625"});
    e2e::append(d, {"1", "mask.bin", "", "1", "-1", "0", "-0.75"});
    // A blank before every value, so that readers can tell the values apart.
    e2e::append(d, {"2", "-9999", "z1.asc", "z2.asc", "(10(1X,F13.6))", "2", "-9999", "e1.flt", "e2.flt", ""});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;

    const int valid = ncols * nrows - 4 * 11;
    for (int s = 1; s <= 2; ++s) {
        const std::string table = e2e::from_line(res.out, " OUTPUT SURFACE AND ERROR GRIDS FOR SURFACE   " + std::to_string(s));
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(int(after(table, "NUMBER OF CELLS =")), valid);
        const double zmin = after(table, "MINIMUM VALUE   ="), zmax = after(table, "MAXIMUM VALUE  =");
        const double emin = after(table, "MINIMUM ERROR   ="), emax = after(table, "MAXIMUM ERROR  =");
        const double eavg = after(table, "MEAN ERROR     ="), zavg = after(table, "MEAN SURF VALUE =");
        for (const std::string& name : {"z" + std::to_string(s) + ".asc", "e" + std::to_string(s) + ".flt"}) {
            SCOPED_TRACE(name);
            const std::string info = capture("cd '" + dir_.string() + "' && gdalinfo -stats " + name);
            ASSERT_NE(info.find("Size is 29, 13"), std::string::npos) << info;
            // The top left corner: 0.0625 and 0.0625 + 13 x 0.0625.
            EXPECT_NE(info.find("Origin = (0.062500000000000,0.875000000000000)"), std::string::npos) << info;
            EXPECT_NE(info.find("Pixel Size = (0.062500000000000,-0.062500000000000)"), std::string::npos) << info;
            EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
            // The band line both drivers print, to three decimals.
            const double mn = after(info, "Minimum="), mx = after(info, "Maximum=");
            const double mean = after(info, "Mean="), pct = after(info, "STATISTICS_VALID_PERCENT=");
            EXPECT_NEAR(pct, 100.0 * valid / (ncols * nrows), 0.01);
            if (name[0] == 'z') {
                // The summary gives three significant digits.
                EXPECT_NEAR(mn, zmin, 0.0051 * std::abs(zmin) + 5e-4);
                EXPECT_NEAR(mx, zmax, 0.0051 * std::abs(zmax) + 5e-4);
                EXPECT_NEAR(mean, zavg, 0.0051 * std::abs(zavg) + 5e-4);
            } else {
                // Two significant digits.
                EXPECT_NEAR(mn, emin, 0.051 * emin + 5e-4);
                EXPECT_NEAR(mx, emax, 0.051 * emax + 5e-4);
                EXPECT_NEAR(mean, eavg, 0.051 * eavg + 5e-4);
            }
        }
    }
}

}  // namespace
