// A fit whose first variable is transformed by a logarithm, evaluated by evgrid over a grid
// whose first column lies on the edge of the logarithm's domain (x = 0, inside the limits
// 0 to 10): those cells have no surface value. Without masking a run that writes a grid
// ends before any grid is kept; with masking they are written with the user's special
// value; either way, and in a run that writes no grid, they are left out of the summary
// statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

class EvgridDomain : public e2e::Folder {
protected:
    void SetUp() override {
        e2e::Folder::SetUp();
        write("data.txt",
              "1 1 2.1\n2 4 2.9\n3 7 3.4\n4 2 3.3\n5 9 4.2\n6 5 3.9\n7 8 4.4\n8 3 3.8\n9 6 4.3\n10 1 3.9\n"
              "2.5 9.5 3.6\n8.5 0.5 3.7\n");
        // Two spline variables: x from 0 to 10 with A*LOG(X + B), A = 1, B = 0, and y from 0
        // to 10; no dependent variable transformation, order 2, one surface by GCV; no label.
        const std::string fit =
            "DOMAIN\n0\n2\n0\n0\n0\n0 10 3\n1 0\n0 10\n0\n2\n1\n0\n1\n1\ndata.txt\n20\n0\n\n\n\nfit.cof\n\n\n\n";
        const testcommon::Result f = testcommon::run_program(dir_, dir_, FULFIT_EXE, fit);
        ASSERT_EQ(f.status, 0) << f.err << f.out;
    }
    // The surface of fit.cof over x and y from 0 to 10, spacing 1 (11 x 11 cells), with
    // the mask dialogue and the output dialogue given.
    e2e::Result grid(const std::string& ztype, const std::vector<std::string>& mask,
                     const std::vector<std::string>& outputs) const {
        std::vector<std::string> d = {"fit.cof", "1", ztype, "", "0", "1", "0 10 1", "2", "0 10 1"};
        e2e::append(d, mask);
        e2e::append(d, outputs);
        return run(d);
    }
    // The number after `key` in the summary statistics.
    static double after(const std::string& out, const std::string& key) {
        const size_t p = out.find(key);
        EXPECT_NE(p, std::string::npos) << key;
        std::istringstream in(out.substr(p + key.size()));
        double v = 0.0;
        in >> v;
        return v;
    }
};

TEST_F(EvgridDomain, WithoutMaskingARunThatWritesAGridEndsBeforeAnyGrid) {
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"1", "z.grd", "(11F10.3)"}, std::vector<std::string>{"2", "z.asc", "(11F10.3)"},
          std::vector<std::string>{"3", "z", ""}}) {
        SCOPED_TRACE(outputs[0]);
        const e2e::Result r = grid("1", {"0"}, outputs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "EVGRID - FIRST GRID VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION AT 0 - USE A MASK OR LIMITS "
                  "INSIDE THE DOMAIN\n");
        EXPECT_FALSE(exists(outputs[1]));
        EXPECT_FALSE(exists("z.img"));
        EXPECT_EQ(r.out.find("OUTPUT SURFACE GRIDS"), std::string::npos);  // refused before the output grids
        EXPECT_EQ(r.out.find("EVGRID SUMMARY STATISTICS"), std::string::npos);
    }
}

TEST_F(EvgridDomain, WithMaskingTheCellsTakeTheSpecialValueOutsideTheStatistics) {
    // A mask grid whose special value no cell holds: masking on, nothing masked by it.
    std::string m;
    for (int r = 0; r < 11; ++r) m += "1 1 1 1 1 1 1 1 1 1 1\n";
    write("m.txt", m);
    const std::vector<std::string> mask = {"1", "m.txt", "(11F2.0)", "1", "-9999"};
    const e2e::Result r = grid("1", mask, {"1", "-9999", "z.grd", "(11F10.3)"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> z = read_numbers("z.grd");
    ASSERT_EQ(z.size(), 121u);
    double lo = 1e30, hi = -1e30, sum = 0.0;
    for (size_t k = 0; k < z.size(); ++k) {
        if (k % 11 == 0) {
            EXPECT_EQ(z[k], -9999.0) << k;  // x = 0
            continue;
        }
        EXPECT_GT(z[k], 0.0) << k;  // the data lie between 2.1 and 4.4
        lo = std::min(lo, z[k]);
        hi = std::max(hi, z[k]);
        sum += z[k];
    }
    EXPECT_NE(r.out.find(" NUMBER OF CELLS =     110"), std::string::npos) << r.out;
    // G10.3 and G12.3 keep three significant digits.
    EXPECT_NEAR(after(r.out, " MINIMUM VALUE   ="), lo, 0.005 * lo);
    EXPECT_NEAR(after(r.out, "MAXIMUM VALUE ="), hi, 0.005 * hi);
    EXPECT_NEAR(after(r.out, "AVERAGE VALUE ="), sum / 110.0, 0.005 * sum / 110.0);

    // The summary statistics alone, with masking or without (no value is written, none
    // is needed): the same cells, the same average, 3.65 to three digits.
    for (const std::vector<std::string>& m : {mask, std::vector<std::string>{"0"}}) {
        SCOPED_TRACE(m[0]);
        const e2e::Result s = grid("0", m, {});
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.err, "");
        EXPECT_NE(s.out.find(" NUMBER OF CELLS =     110      AVERAGE VALUE =    3.65    \n"), std::string::npos)
            << s.out;
        EXPECT_NEAR(after(s.out, "AVERAGE VALUE ="), sum / 110.0, 0.005 * sum / 110.0);
    }
}

}  // namespace
