// Arc/Info grids written by evgrid open in GDAL with the size, georeferencing, no-data
// value and values that were written. Skipped where GDAL's command-line tools are absent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "evgrid/grid_rows.hpp"
#include "evgrid/output_grids.hpp"
#include "grid_harness.hpp"
#include "tests/common/program_job.hpp"

namespace {

using gridtest::spec;

// Standard output of a command, with every blank and line end removed when `squeeze`.
std::string capture(const std::string& command, bool squeeze) {
    const std::string text = testcommon::capture(command);
    if (!squeeze) return text;
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') s += c;
    return s;
}

bool have_gdal() { return std::system("command -v gdalinfo >/dev/null 2>&1 && command -v gdal_translate >/dev/null 2>&1") == 0; }

class Gdal : public gridtest::ScratchDir {
protected:
    void SetUp() override {
        if (!have_gdal()) GTEST_SKIP() << "gdalinfo is not installed";
        ScratchDir::SetUp();
    }
    // Writes the rows (top row first) to an Arc/Info grid through the output dialogue.
    static void write_grid(const std::string& name, const std::string& format, const evgrid::GridGeometry& g, int mask,
                           const std::vector<std::vector<float>>& rows) {
        evgrid::OutputGrids grids;
        int counter = 0;
        const std::vector<int> ind = {1};
        const std::string directives = "2\n" + (mask ? std::string("-9999\n") : "") + name + "\n" + format + "\n";
        const auto run = dialogue_test::drive(directives, [&](recio::TextIn& in, std::ostream& out) {
            evgrid::outgrd(in, out, grids, mask, ind, counter, g, recio::outside_run());
        });
        ASSERT_EQ(run.fatal, "");
        for (int r = 1; r <= g.rows(); ++r)
            evgrid::wrtrow(r, grids.mode, grids.files[0], g, 0.0, rows[size_t(r - 1)], mask, grids.special);
        ASSERT_TRUE(grids.files[0].close());
    }
    // The values GDAL reads, through a conversion to its own text grid.
    static std::vector<float> values_read(const std::string& name) {
        const std::string out = name + ".gdal.asc";
        EXPECT_EQ(std::system(("gdal_translate -q -of AAIGrid " + name + " " + out).c_str()), 0);
        std::istringstream s(read(out));
        std::string line;
        // ncols, nrows, xllcorner, yllcorner, cellsize, and NODATA_value when there is one.
        for (int k = 0; k < 5; ++k) std::getline(s, line);
        std::vector<float> v;
        std::string word;
        while (s >> word) {
            if (word == "NODATA_value") {
                s >> word;
                continue;
            }
            v.push_back(std::stof(word));
        }
        return v;
    }
};

const std::vector<std::vector<float>> kRows = {{1.5f, 2.25f, -9999.0f, 4.0f}, {5.0f, -6.5f, 7.0f, 8.0f},
                                               {9.0f, 10.0f, 11.0f, 12.125f}};

std::vector<float> flat(const std::vector<std::vector<float>>& rows) {
    std::vector<float> v;
    for (const auto& r : rows) v.insert(v.end(), r.begin(), r.end());
    return v;
}

TEST_F(Gdal, GridsOpenWithTheirSizeGeoreferencingNoDataAndValues) {
    struct Case {
        const char* name;
        const char* format;
        int option;
        int mask;
        const char* driver;
        const char* geotransform;  // origin at the top-left corner, cell size 10, rows southward
    };
    // Lower limits 100 and 200: cell centres there (option 0) put the outer corner at
    // (95, 195) and the top edge at 195 + 3 x 10 = 225; as cell edges (option 1) at
    // (100, 200) and 230.
    const Case cases[] = {
        {"centre.flt", "", 0, 1, "EHdr", "[95.0,10.0,0.0,225.0,0.0,-10.0]"},
        {"corner.flt", "", 1, 0, "EHdr", "[100.0,10.0,0.0,230.0,0.0,-10.0]"},
        {"centre.asc", "(4(1X,F10.3))", 0, 1, "AAIGrid", "[95.0,10.0,0.0,225.0,0.0,-10.0]"},
        {"corner.asc", "(2(1X,F10.3))", 1, 0, "AAIGrid", "[100.0,10.0,0.0,230.0,0.0,-10.0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = spec(c.option, 100, 200, 10, 4, 3);
        write_grid(c.name, c.format, g, c.mask, kRows);
        const std::string info = capture(std::string("gdalinfo -json ") + c.name, true);
        EXPECT_NE(info.find(std::string("\"driverShortName\":\"") + c.driver + "\""), std::string::npos) << info;
        EXPECT_NE(info.find("\"size\":[4,3]"), std::string::npos);
        EXPECT_NE(info.find(std::string("\"geoTransform\":") + c.geotransform), std::string::npos) << info;
        EXPECT_EQ(info.find("\"noDataValue\":-9999.0") != std::string::npos, c.mask == 1) << info;
        EXPECT_EQ(values_read(c.name), flat(kRows));
    }
}

TEST_F(Gdal, PixelAtAPointIsTheCellWritten) {
    // The cell of column 2, row 3 (bottom row) is centred at (110, 200).
    write_grid("p.flt", "", spec(0, 100, 200, 10, 4, 3), 0, kRows);
    EXPECT_EQ(capture("gdallocationinfo -valonly -geoloc p.flt 110 200", true), "10");
    EXPECT_EQ(capture("gdallocationinfo -valonly -geoloc p.flt 96 224", true), "1.5");
}

}  // namespace
