// evgrid end to end: the special value of an output grid's header (Arc/Info NODATA_VALUE,
// IDRISI flag value) against its masked cells. Each grid of 66 cells, 2 of them masked, is
// written by one run and read back by two more, as a mask grid and as an input grid, which
// must count 64 cells; the Arc/Info ones are opened by GDAL as well. The header texts are
// derived by hand from the formats (checked with gfortran), the cells parsed with strtod.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::capture;
using e2e::opening;

constexpr int kCols = 11, kRows = 6;
// Cells of 0.125 from (0, 0): x1 from 0 to 1.25, x2 from 0 to 0.625.
const std::vector<std::string> kGrid = {"0", "1", "0 1.25 0.125", "2", "0 0.625 0.125"};
// The cells the mask leaves out, by their place in the rows (top row first).
constexpr int kMasked[] = {3, 40};

bool have_gdal() { return std::system("command -v gdalinfo >/dev/null 2>&1") == 0; }

class SpecialValue : public e2e::Folder {
protected:
    void SetUp() override {
        Folder::SetUp();
        e2e::Case(false, 2, 0, 4242).write_cof(path("s.cof"));
        std::vector<float> mask(kCols * kRows, 1.0f);
        for (int k : kMasked) mask[size_t(k)] = -1.0f;
        write_floats("mask.bin", mask);
    }

    // Surface 1 over the grid, the cells of mask.bin left out, written as `name` in `mode`.
    e2e::Result write_grid(int mode, const std::string& special, const std::string& name, const std::string& format) {
        std::vector<std::string> d = opening("1", "", 1, "");
        e2e::append(d, kGrid);
        e2e::append(d, {"1", "mask.bin", "", "1", "-1", "0", "0.5"});
        e2e::append(d, {std::to_string(mode), special, name, format});
        return run(d);
    }

    // The number of cells a summary-only run counts with `lines` for the mask and the
    // covariate.
    std::string count(const std::vector<std::string>& lines) {
        std::vector<std::string> d = opening("1", "", 0, "");
        e2e::append(d, kGrid);
        e2e::append(d, lines);
        const e2e::Result r = run(d);
        if (r.status != 0) return r.err;
        const size_t p = r.out.find(" NUMBER OF CELLS =");
        return p == std::string::npos ? r.out : r.out.substr(p, 26);
    }
};

// Text and binary grids, Arc/Info and IDRISI, with formats that write fewer, as many and
// more digits than G15.7 gives. A text grid's header carries the masked cells' number
// (G15.7 where that is the same number); a binary grid's header the fewest digits that
// read back as the single precision value, within its range.
TEST_F(SpecialValue, HeaderCarriesTheNumberOfTheMaskedCells) {
    struct Case {
        const char* special;
        int mode;             // 2 Arc/Info, 3 IDRISI
        const char* format;   // blank: binary
        const char* field;    // the header's special value field, as written
    };
    const Case cases[] = {
        // Cells with fewer digits than the value: the header as they have it (G15.7).
        {"-123456.78", 2, "(11(1X,F10.1))", "  -123456.8    "},
        {"-123456.78", 3, "(11(1X,F10.1))", "  -123456.8    "},
        {"12345.678", 2, "(11(1X,F10.2))", "   12345.68    "},
        {"-99999.99", 2, "(11(1X,F9.0))", "  -100000.0    "},  // cells -100000.
        {"-99.99", 2, "(11(1X,F6.1))", "     -100.0    "},    // the value rounded within its thousandth
        {"-99.99", 3, "(11(1X,F6.1))", "     -100.0    "},
        // As many as G15.7 writes.
        {"-3.4028235E38", 2, "(11(1X,E15.7))", " -0.3402823E+39"},
        {"-9999", 3, "(11(1X,F10.3))", "  -9999.000    "},
        // More: the cells' own digits.
        {"-123456.78", 2, "(11(1X,F12.3))", "-123456.781    "},
        {"-123456.78", 3, "(11(1X,F12.3))", "-123456.781    "},
        {"12345.678", 2, "(11(1X,F12.3))", "  12345.678    "},
        {"1E20", 2, "(11(1X,E17.10))", "0.1000000020E+21"},
        // Binary: G15.7, else G15.8 or G15.9, never beyond the largest single precision
        // value.
        {"-9999", 2, "", "  -9999.000    "},
        {"1E20", 2, "", "  0.1000000E+21"},
        {"-123456.78", 2, "", " -123456.78    "},
        {"12345.678", 3, "", "  12345.678    "},
        {"-99999.99", 3, "", " -99999.992    "},
        {"-3.4028235E38", 2, "", "-.340282346E+39"},
        {"-3.4028235E38", 3, "", "-.340282346E+39"},
    };
    const bool gdal = have_gdal();
    if (!gdal) std::printf("gdalinfo is not installed: the grids are not opened by GDAL\n");
    int n = 0;
    for (const Case& c : cases) {
        const bool text = *c.format != 0;
        SCOPED_TRACE(std::string(c.special) + (c.mode == 2 ? " Arc/Info " : " IDRISI ") + c.format);
        const std::string stem = "g" + std::to_string(++n);
        const std::string name = c.mode == 3 ? stem + ".img" : stem + (text ? ".asc" : ".flt");
        const e2e::Result w = write_grid(c.mode, c.special, c.mode == 3 ? stem : name, c.format);
        ASSERT_EQ(w.status, 0) << w.err;

        const std::string header = read(c.mode == 3 ? stem + ".doc" : text ? name : stem + ".hdr");
        const std::string key = c.mode == 3 ? "\nflag value  : " : "\nNODATA_VALUE ";
        EXPECT_NE(header.find(key + c.field + "\n"), std::string::npos) << header;
        const double number = std::strtod(c.field, nullptr);
        if (text) {
            // Every reader in double precision finds the masked cells, and only them,
            // equal to the header's number.
            const std::vector<double> cells = read_numbers(name, c.mode == 2 ? 6 : 0);
            ASSERT_EQ(cells.size(), size_t(kCols * kRows));
            for (int k : kMasked) EXPECT_EQ(cells[size_t(k)], number) << k;
            EXPECT_EQ(std::count(cells.begin(), cells.end(), number), 2);
        } else {
            const std::vector<float> cells = read_floats(name);
            ASSERT_EQ(cells.size(), size_t(kCols * kRows));
            for (int k : kMasked) EXPECT_EQ(cells[size_t(k)], std::strtof(c.field, nullptr)) << k;
            EXPECT_LE(std::abs(number), double(FLT_MAX));
        }

        const std::string mode = std::to_string(c.mode);
        EXPECT_EQ(count({mode, name, "0", "0.5"}), " NUMBER OF CELLS =      64");
        EXPECT_EQ(count({"0", mode, name}), " NUMBER OF CELLS =      64");
        if (gdal && c.mode == 2) {
            const std::string info = capture("cd '" + dir_.string() + "' && gdalinfo -stats " + name);
            EXPECT_NE(info.find("STATISTICS_VALID_PERCENT=96.97"), std::string::npos) << info;
        }
    }
}

}  // namespace
