// evgrid end to end, what it prints: the whole transcript of a run, and the six summary
// tables against the statistics computed here from the model formula (minimum, maximum
// and average of the values written, the mean surface value and the standard error of
// the mean from the summed basis vectors and the covariances).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e_harness.hpp"
#include "recio/format.hpp"

namespace {

using e2e::Case;
using e2e::opening;

// kCols and kRows follow from kGrid: 0.25 to 1.75 by 0.25 gives 7 points on the first grid
// variable and 0.25 to 0.75 by 0.25 gives 3 on the second, so every table below must report 21
// cells, and kCells is also the divisor of each average.
constexpr int kCols = 7, kRows = 3, kCells = kCols * kRows;
// The third variable's value at every cell, the same 0.5 that kInputs supplies as a constant, so
// the direct computation evaluates the model at the points the program uses.
constexpr double kU = 0.5;
// Column i lies at 0.25 i, so column 1 is at 0.25 and column 7 at 1.75, the limits given in kGrid.
double cx(int i) { return 0.25 * i; }
// Row 1 is the top row: r = 1 gives 0.75 and r = 3 gives 0.25, matching the second variable's
// limits read from the top down.
double ry(int r) { return 0.25 * (4 - r); }
// Answers to the grid dialogue: position option 0, then index and limits with spacing for each
// grid variable.
const std::vector<std::string> kGrid = {"0", "1", "0.25 1.75 0.25", "2", "0.25 0.75 0.25"};
// No mask grid, the third variable a user constant, and that constant 0.5.
const std::vector<std::string> kInputs = {"0", "0", "0.5"};

// The statistics of one surface over the grid, computed directly.
struct Direct {
    // Minima start at 1e300 and maxima at -1e300, so the first cell replaces both; the sums start
    // at zero and take each cell divided by kCells.
    double zmin = 1e300, zmax = -1e300, zavg = 0, fmean = 0;  // of the values written; of f
    double emin = 1e300, emax = -1e300, eavg = 0;             // of the errors written
    double se_mean = 0;                                       // standard error of the mean
};

// Evaluates surface s (1-based) at all 21 cells; predict adds var[s - 1] to every cell's variance
// and var[s - 1] times kCells to the variance of the sum.
Direct direct(const Case& c, int s, bool predict) {
    Direct d;
    // One running total per basis term, accumulated over every cell to give the variance of the
    // sum of the values.
    std::vector<double> sum(size_t(c.nb()), 0.0);
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i) {
            const auto w = c.basis(s, cx(i), ry(r), kU);
            const double f = c.value(s, w);
            // Minimum, maximum and average are taken over the value rounded to single precision,
            // as the grid holds it, while fmean keeps the double value f.
            const double z = float(f);
            // Model variance at the cell is var[s - 1] times the quadratic form of w; the
            // prediction error adds var[s - 1] once more before the square root.
            double se = c.var[s - 1] * c.quad(s, w);
            se = std::sqrt(predict ? se + c.var[s - 1] : se);
            // The error is also rounded to single precision before it enters minimum, maximum and
            // average.
            const double e = float(se);
            d.zmin = std::min(d.zmin, z);
            d.zmax = std::max(d.zmax, z);
            d.zavg += z / kCells;
            d.fmean += f / kCells;
            d.emin = std::min(d.emin, e);
            d.emax = std::max(d.emax, e);
            d.eavg += e / kCells;
            // Summing w over the cells makes the summed values linear in one vector, so a single
            // quadratic form gives their variance.
            for (size_t k = 0; k < sum.size(); ++k) sum[k] += w[k];
        }
    // Variance of the sum of the 21 values; dividing its square root by kCells gives the standard
    // error of their mean.
    double q = c.var[s - 1] * c.quad(s, sum);
    if (predict) q += c.var[s - 1] * kCells;
    d.se_mean = std::sqrt(q) / kCells;
    return d;
}

// Each test gets the coefficient and covariance files of c, written in SetUp, so the expected
// numbers come from the same model the program reads.
class Summary : public e2e::Folder {
protected:
    Case c{false, 2, 0, 99};
    void SetUp() override {
        Folder::SetUp();
        c.write_cof(path("s.cof"));
        c.write_cov(path("s.cov"));
    }
    // etype -1 answers the covariance file with a blank and so asks for no errors; etype 0 names
    // s.cov without error grids; etype above 0 also writes error grids.
    e2e::Result run_case(int ztype, int etype, const std::string& surfaces = "1 2") {
        std::vector<std::string> d = opening(surfaces, "", ztype, etype < 0 ? "" : "s.cov", etype);
        e2e::append(d, kGrid);
        e2e::append(d, kInputs);
        // The tag keeps every run's file names apart: ztype 1 and etype 2 write z1-12, z2-12,
        // e1-12 and e2-12.
        const std::string tag = std::to_string(ztype) + std::to_string(etype);
        // Output mode 1, a name per surface, and a blank format for unformatted rows; asked only
        // when values are written, as for the error grids on the next line.
        if (ztype > 0) e2e::append(d, {"1", "z1-" + tag, "z2-" + tag, ""});
        if (etype > 0) e2e::append(d, {"1", "e1-" + tag, "e2-" + tag, ""});
        return run(d);
    }
};

// The six tables, by whether values are written and by the type of error calculation,
// with the numbers of the direct computation.
TEST_F(Summary, SixTables) {
    using recio::Format;
    // Each table is built from the Fortran format text, so field widths and the G editing of the
    // numbers match the program's output character for character.
    const Format mean_only("(' GRID FOR SURFACE',I4,/,' NUMBER OF CELLS =',I8,'      AVERAGE VALUE =',G12.3,/)");
    const Format mean_se(
        "(' GRID FOR SURFACE   ',I6,'      NUMBER OF CELLS =',I8,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR  =',G12.2,/)");
    const Format errors(
        "(' OUTPUT ERROR GRID FOR SURFACE',I4,/,' NUMBER OF CELLS =',I8,'      MEAN ERROR     =',G12.2,/,"
        "' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)");
    const Format values(
        "(' OUTPUT GRID FOR SURFACE',I4,/,' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE =',G12.3,/,"
        "' NUMBER OF CELLS =',I8,'      AVERAGE VALUE =',G12.3,/)");
    const Format values_se(
        "(' OUTPUT GRID FOR SURFACE',I4,'   NUMBER OF CELLS =',I8,/,"
        "' MINIMUM VALUE   =  ',G10.3,' MAXIMUM VALUE   =',G12.3,/,"
        "' MEAN SURF VALUE =  ',G10.3,' STANDARD ERROR  =',G12.2,/)");
    const Format values_errors(
        "(' OUTPUT SURFACE AND ERROR GRIDS FOR SURFACE',I4,/,"
        "' NUMBER OF CELLS =',I8,'      MEAN ERROR     =',G12.2,/,"
        "' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,"
        "' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE  =',G12.3,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)");
    // Eight runs: values written or not, times no errors, average only, model and prediction
    // errors.
    for (int ztype : {0, 1})
        for (int etype : {-1, 0, 1, 2}) {
            SCOPED_TRACE("ztype " + std::to_string(ztype) + " etype " + std::to_string(etype));
            const e2e::Result res = run_case(ztype, etype);
            ASSERT_EQ(res.status, 0) << res.err;
            std::string want = "\n EVGRID SUMMARY STATISTICS\n -------------------------\n";
            for (int s = 1; s <= 2; ++s) {
                // Prediction errors only for etype 2; etype 0 and 1 use model variance alone.
                const Direct d = direct(c, s, etype == 2);
                // Values written: their own average; otherwise the mean of the surface.
                if (ztype == 0 && etype < 0) want += mean_only(s, kCells, d.fmean);
                // etype above 0 covers both model and prediction errors, which share the error
                // table layouts.
                if (ztype == 0 && etype == 0) want += mean_se(s, kCells, d.fmean, d.se_mean);
                if (ztype == 0 && etype > 0) want += errors(s, kCells, d.eavg, d.emin, d.emax, d.fmean, d.se_mean);
                if (ztype == 1 && etype < 0) want += values(s, d.zmin, d.zmax, kCells, d.zavg);
                if (ztype == 1 && etype == 0) want += values_se(s, kCells, d.zmin, d.zmax, d.zavg, d.se_mean);
                if (ztype == 1 && etype > 0)
                    want += values_errors(s, kCells, d.eavg, d.emin, d.emax, d.zmin, d.zmax, d.zavg, d.se_mean);
            }
            want += " PROGRAM EVGRID  VERSION 4.4  DATE dd/mm/yyyy  TIME hh.mm.ss\n";
            // The date and time of the stamp line vary, so they are masked before comparing.
            const std::string out = e2e::mask_stamp(res.out);
            // Only the tail of the output is compared; the assertion keeps substr from starting
            // before the output's beginning.
            ASSERT_GE(out.size(), want.size());
            EXPECT_EQ(out.substr(out.size() - want.size()), want);
        }
}

// Values with the standard error of the average only print the same standard error as
// the summary-only run of the same grid, and it is not zero.
TEST_F(Summary, StandardErrorOfAverageWithAndWithoutValues) {
    // The label with two blanks appears in the mean_se and values_se tables only; 17 is its
    // length, and the next 12 characters are its G12.2 field.
    auto se_of = [](const std::string& out) {
        std::vector<double> v;
        for (size_t p = out.find("STANDARD ERROR  ="); p != std::string::npos; p = out.find("STANDARD ERROR  =", p + 1))
            v.push_back(std::stod(out.substr(p + 17, 12)));
        return v;
    };
    const e2e::Result summary = run_case(0, 0), values = run_case(1, 0);
    ASSERT_EQ(summary.status, 0) << summary.err;
    ASSERT_EQ(values.status, 0) << values.err;
    const auto a = se_of(summary.out), b = se_of(values.out);
    // Two values, one for each of surfaces 1 and 2.
    ASSERT_EQ(a.size(), 2u);
    // The printed numbers must match exactly between the run without values and the run with them.
    EXPECT_EQ(a, b);
    EXPECT_GT(a[0], 0.0);
    EXPECT_GT(a[1], 0.0);
}

// The whole transcript of a run: banner, surface summary, every prompt and echo, the
// summary and the stamp line right after it.
TEST_F(Summary, Transcript) {
    // Surface 2 only, all values written, s.cov with model standard errors (type 1).
    std::vector<std::string> dl = opening("2", "", 1, "s.cov", 1);
    e2e::append(dl, kGrid);
    e2e::append(dl, kInputs);
    // Generic grid mode, file name, and blank format, first for the value grid and then for the
    // error grid.
    e2e::append(dl, {"1", "z2", "", "1", "e2", ""});
    const e2e::Result res = run(dl);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    // Model errors, so no prediction variance is added.
    const Direct d = direct(c, 2, false);
    const recio::Format table(
        "(' OUTPUT SURFACE AND ERROR GRIDS FOR SURFACE',I4,/,"
        "' NUMBER OF CELLS =',I8,'      MEAN ERROR     =',G12.2,/,"
        "' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,"
        "' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE  =',G12.3,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)");
    // The two grid limits are echoed in a wide double field and the spacing in a narrower single
    // precision one.
    const std::string want =
        " EVGRID  VERSION 4.36  17/07/06\n"
        " THIN PLATE SMOOTHING SPLINE SURFACES AND STANDARD ERRORS OVER A GRID\n"
        "\n"
        " SURFACE FILE NAME:\n"
        " -----------------\n"
        " s.cof\n"
        "\n"
        " SURFACE TITLE = Head variable case\n"
        " SURFACE UNITS = km \n"
        "\n"
        " NUMBER OF SURFACES  =    2\n"
        " ORDER OF DERIVATIVE =    2\n"
        " NUMBER OF KNOTS     =   12\n"
        "\n"
        " NUMBER OF SPLINE INDEPENDENT VARIABLES =   2\n"
        " NUMBER OF INDEPENDENT COVARIATES       =   1\n"
        "\n"
        " VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS\n"
        "   1   0.00000       2.00000           1     m       0.000       0.000    \n"
        "    TRANSFORMATION CONSTANT  =   2.00000    \n"
        "   2   0.00000       1.00000           0     m       0.000       0.000    \n"
        "   3  -2.00000       2.00000           2             0.000       0.000    \n"
        "    TRANSFORMATION CONSTANT  =  0.500000    \n"
        "\n"
        " SURFACE NUMBERS (0 T0  2):\n"
        " 2\n"
        "\n"
        " TYPE OF SURFACE CALCULATION (0-1):\n"
        "   0 - SUMMARY STATISTICS ONLY\n"
        "   1 - ALL SURFACE VALUES\n"
        "     1\n"
        "\n"
        " ERROR COVARIANCE FILE (BLANK IF NO ERRORS REQUIRED):\n"
        " ---------------------------------------------------\n"
        " s.cov\n"
        "\n"
        " TYPE OF ERROR CALCULATION (0-4):\n"
        "   0 - STANDARD ERROR OF AVERAGE ONLY\n"
        "   1 - MODEL STANDARD ERRORS\n"
        "   2 - PREDICTION STANDARD ERRORS\n"
        "   3 - 95% MODEL CONFIDENCE INTERVALS\n"
        "   4 - 95% PREDICTION CONFIDENCE INTERVALS\n"
        "     1\n"
        "\n"
        " MAXIMUM STANDARD ERROR (BLANK OR 1 STANDARD ERROR):\n"
        " \n"
        "\n"
        " GRID SPECIFICATIONS\n"
        " -------------------\n"
        " POSITION OPTION (0 - AT CELL CORNERS, 1 - AT CELL CENTRES):\n"
        "     0\n"
        "\n"
        " INDEX OF FIRST GRID VARIABLE (NORMALLY 1):\n"
        "     1\n"
        "\n"
        " LOWER LIMIT, UPPER LIMIT AND SPACING OF FIRST GRID VARIABLE:\n"
        "   0.25000000000000       1.7500000000000      0.2500000    \n"
        "\n"
        " INDEX OF SECOND GRID VARIABLE (NORMALLY 2):\n"
        "     2\n"
        "\n"
        " LOWER LIMIT, UPPER LIMIT AND SPACING OF SECOND GRID VARIABLE:\n"
        "   0.25000000000000      0.75000000000000      0.2500000    \n"
        "\n"
        " NUMBER OF COLUMNS =     7\n"
        " NUMBER OF  ROWS   =     3\n"
        "\n"
        " INPUT INDEPENDENT VARIABLE GRIDS\n"
        " --------------------------------\n"
        " MODE OF MASK GRID (0-3):\n"
        "   0 - MASK GRID NOT SUPPLIED\n"
        "   1 - GENERIC MASK GRID\n"
        "   2 - ARC/INFO MASK GRID\n"
        "   3 - IDRISI MASK IMAGE\n"
        "     0\n"
        "\n"
        " MODE OF 3RD INDEPENDENT VARIABLE (0-3):\n"
        "   0 - USER SUPPLIED CONSTANT\n"
        "   1 - GENERIC INDEPENDENT VARIABLE GRID\n"
        "   2 - ARC/INFO INDEPENDENT VARIABLE GRID\n"
        "   3 - IDRISI INDEPENDENT VARIABLE IMAGE\n"
        "     0\n"
        " USER SUPPLIED CONSTANT:\n"
        "   0.5000000    \n"
        "\n"
        " OUTPUT SURFACE GRIDS\n"
        " --------------------\n"
        " MODE OF OUTPUT GRIDS (0-3):\n"
        "   0 - X,Y,Z FORMAT\n"
        "   1 - GENERIC GRID BY ROWS\n"
        "   2 - ARC/INFO GRID\n"
        "   3 - IDRISI IMAGE\n"
        "     1\n"
        "\n"
        " NAME OF OUTPUT GRID FILE FOR SURFACE 2:\n"
        " z2\n"
        "\n"
        " OUTPUT GENERIC GRID ROW FORMAT (BLANK FOR UNFORMATTED:)\n"
        " \n"
        "\n"
        " OUTPUT ERROR GRIDS\n"
        " ------------------\n"
        " MODE OF OUTPUT GRIDS (0-3):\n"
        "   0 - X,Y,Z FORMAT\n"
        "   1 - GENERIC GRID BY ROWS\n"
        "   2 - ARC/INFO GRID\n"
        "   3 - IDRISI IMAGE\n"
        "     1\n"
        "\n"
        " NAME OF OUTPUT GRID FILE FOR SURFACE 2:\n"
        " e2\n"
        "\n"
        " OUTPUT GENERIC GRID ROW FORMAT (BLANK FOR UNFORMATTED:)\n"
        " \n"
        "\n"
        " EVGRID SUMMARY STATISTICS\n"
        " -------------------------\n" +
        table(2, kCells, d.eavg, d.emin, d.emax, d.zmin, d.zmax, d.zavg, d.se_mean) +
        " PROGRAM EVGRID  VERSION 4.4  DATE dd/mm/yyyy  TIME hh.mm.ss\n";
    // Compared whole, from the banner to the stamp line, with only the date and time masked.
    EXPECT_EQ(e2e::mask_stamp(res.out), want);
}

// Back-transformed surfaces: the variance terms of the standard error of the mean stand
// before the summary heading, one line per surface, and the mean value is the average of
// the back-transformed values.
TEST_F(Summary, BackTransformedMeans) {
    // A second model replaces the files SetUp wrote; they are removed first and lc's written in
    // their place.
    Case lc(false, 1, 1, 5);
    std::filesystem::remove(path("s.cof"));
    std::filesystem::remove(path("s.cov"));
    lc.write_cof(path("s.cof"));
    lc.write_cov(path("s.cov"));
    std::vector<std::string> d = opening("1", "1", 0, "s.cov", 0);
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    double mean = 0;
    // The expected mean averages exp of each cell's value plus half of lc.msr[0] over the 21
    // cells.
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i)
            mean += std::exp(lc.value(1, lc.basis(1, cx(i), ry(r), kU)) + 0.5 * lc.msr[0]) / kCells;
    const std::string tail = e2e::from_line(res.out, " EXPONENTIAL V1, V2, V3, SD =");
    ASSERT_FALSE(tail.empty()) << res.out;
    // The terms line, then a blank line and the heading.
    const size_t nl = tail.find('\n');
    // The terms line must be followed directly by a blank line and the summary heading with the
    // first table's line.
    const std::string next = "\n\n EVGRID SUMMARY STATISTICS\n -------------------------\n GRID";
    EXPECT_EQ(tail.substr(nl, next.size()), next);
    // 29 is the length of the label; 36 more characters skip three 12-character fields to read the
    // fourth.
    const double sd = std::stod(tail.substr(29 + 36, 12));
    const std::string table = e2e::from_line(res.out, " GRID FOR SURFACE");
    // With values not written and errors of type 0, the first table is the mean_se layout counting
    // 21 cells.
    const std::string first = " GRID FOR SURFACE        1      NUMBER OF CELLS =      21\n MEAN";
    EXPECT_EQ(table.substr(0, first.size()), first);
    const double printed_mean = std::stod(table.substr(table.find("MEAN SURF VALUE =") + 17, 12));
    const double printed_se = std::stod(table.substr(table.find("STANDARD ERROR  =") + 17, 12));
    // The printed mean has three significant digits (G10.3), so it may differ by up to half a unit
    // in the third digit, about 0.5 percent; the two-digit G12.2 standard error by about 5
    // percent.
    EXPECT_NEAR(printed_mean, mean, 0.0051 * std::abs(mean));
    EXPECT_NEAR(printed_se, sd, 0.051 * sd);
    EXPECT_GT(sd, 0.0);
}

}  // namespace
