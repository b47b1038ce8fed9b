// One whole run of the program, standard output compared line by line: the banner, the
// dialogue with its echoes, the data summary, the statistics tables, validation, the
// ranked residual lists and the stamp line. The texts and layouts are those of the
// program's dialogue and tables; the numbers come from the dense solution of the same
// smoothing problem at the fixed smoothing parameter, written with the same layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using e2e::lines;

struct Site {
    const char* label;
    double x, y, z;
};

// Twelve stations and four validation stations; labels of four characters.
const Site kData[] = {
    {"S001", 1.0, 1.0, 13.71}, {"S002", 3.0, 2.0, 17.62}, {"S003", 5.0, 9.0, 29.02}, {"S004", 7.0, 4.0, 26.53},
    {"S005", 9.0, 7.0, 33.24}, {"S006", 2.0, 8.0, 29.35}, {"S007", 4.0, 3.0, 17.06}, {"S008", 6.0, 6.0, 26.17},
    {"S009", 8.0, 1.0, 22.48}, {"S010", 1.5, 5.0, 24.79}, {"S011", 5.5, 5.5, 22.30}, {"S012", 9.5, 3.5, 22.91},
};
const Site kValid[] = {
    {"V001", 2.5, 2.5, 17.0}, {"V002", 6.5, 7.5, 30.5}, {"V003", 8.5, 5.0, 25.0}, {"V004", 4.0, 6.0, 25.5},
};
constexpr double kRho = 0.05;

std::string station_file(const Site* s, size_t n) {
    std::string t;
    for (size_t i = 0; i < n; ++i)
        t += std::string(s[i].label) + " " + e2e::value(s[i].x, "%.2f").text + " " + e2e::value(s[i].y, "%.2f").text +
             " " + e2e::value(s[i].z, "%.2f").text + "\n";
    return t;
}

std::string code_tables() {
    return lines({"",
                  " TRANSFORMATION CODES            REFERENCE UNIT CODES",
                  " --------------------            --------------------",
                  "   0 - NO TRANSFORMATION           0 - UNDEFINED",
                  "   1 - X/A                         1 - METRES",
                  "   2 - X*A                         2 - FEET",
                  "   3 - A*LOG(X + B)                3 - KILOMETRES",
                  "   4 - (X/B)**A                    4 - MILES",
                  "   5 - A*EXP(X/B)                  5 - DEGREES",
                  "   6 - A*TANH(X/B)                 6 - RADIANS",
                  "   7 - ANISOTROPY ANGLE            7 - MILLIMETRES",
                  "   8 - ANISOTROPY FACTOR           8 - MEGAJOULES"});
}

TEST(FulfitTranscript, WholeRun) {
    e2e::Job job;
    job.write("stations.txt", station_file(kData, 12));
    job.write("valid.txt", station_file(kValid, 4));
    // The answers in the order the dialogue asks: title, units code (no missing value given), two
    // spline variables, no covariates, no surface variables or covariates, limits 0 to 10 with
    // codes 0 and 1 for each variable, no dependent transformation, order 2, one surface, no
    // relative variances, optimisation 1, smoothing 0 with rho 0.05, then the data file, maximum
    // 20, label width 4, a blank format, and the five output names, three of them blank, then the
    // validation file, its maximum, its label width, a blank format and its list file.
    const std::string directives = lines({"  TRANSCRIPT TEST", "1", "2", "0", "0", "0", "0 10 0 1", "0 10 0 1", "0",
                                          "2", "1", "0", "1", "0", "0.05", "stations.txt", "20", "4", "",
                                          "big.res", "", "fit.cof", "", "", "valid.txt", "10", "4", "", "valid.lis"});
    // The run must end with status 0 and write nothing to the error stream before any output is
    // compared.
    const auto r = job.run(directives);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The dense solution at rho = 0.05.
    e2e::Problem p;
    // One row of the two independent variables per data station, in file order, with the datum
    // kept beside it in p.z.
    std::vector<std::vector<double>> rows;
    for (const Site& s : kData) {
        rows.push_back({s.x, s.y});
        p.z.push_back(s.z);
    }
    p.pts = e2e::make_points(rows, 2, 0);
    // No relative variances are read, so every datum gets the same weight of one.
    p.sigma.assign(12, 1.0);
    const e2e::Stats st = e2e::stats(p, kRho);
    const double n = 12.0;
    // st.trace is the error degrees of freedom, printed in the ERROR column, with n - trace as
    // SIGNAL; the variance estimate scales msr up by n / trace.
    const double var = st.msr * n / st.trace;
    // The mean square error estimate msr + var - 2 var trace / n, printed in the MSE column beside
    // GML.
    const double mse = st.msr + var - 2.0 * var * st.trace / n;
    // The mean and the sum of squares give the MEAN and STD DEV columns; the standard deviation
    // divides by n - 1 = 11.
    const double mean = std::accumulate(p.z.begin(), p.z.end(), 0.0) / n;
    double ss = 0.0;
    for (double z : p.z) ss += (z - mean) * (z - mean);
    std::vector<double> fit(12), res(12);
    for (size_t i = 0; i < 12; ++i) {
        // The fitted value at a knot is z - rho * c, so the residual fit - z is -rho * c and is
        // signed as fitted minus observed.
        fit[i] = p.z[i] - kRho * st.fit.c[i];
        res[i] = fit[i] - p.z[i];
    }
    // Ranked by absolute residual, largest first (no two are equal here).
    std::vector<size_t> rank(12);
    std::iota(rank.begin(), rank.end(), 0);
    // Indices sorted by absolute residual, largest first; with a tie the order of equal entries
    // would not be fixed and the ranked lists could differ from the output.
    std::sort(rank.begin(), rank.end(), [&](size_t a, size_t b) { return std::fabs(res[a]) > std::fabs(res[b]); });

    // Validation: the surface of the coefficients file at the validation stations, in
    // single precision as the evaluation stores it.
    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    // Each of the four validation differences adds a quarter of its share, so me, mae and ms are
    // already means when the loop ends.
    double me = 0.0, mae = 0.0, ms = 0.0, dmax = 0.0;
    std::string smax;
    for (const Site& s : kValid) {
        // The surface value is rounded to float before the observed value is subtracted, so the
        // statistics match values stored in single precision.
        const double d = static_cast<double>(static_cast<float>(e2e::surface_value(cof, 0, {s.x, s.y}))) - s.z;
        me += d / 4.0;
        mae += std::fabs(d) / 4.0;
        ms += d * d / 4.0;
        // The first station always sets the maximum because smax starts empty; later stations
        // replace it only when strictly larger, so a tie keeps the earlier station.
        if (smax.empty() || std::fabs(d) > std::fabs(dmax)) {
            dmax = d;
            smax = s.label;
        }
    }
    // The coefficients themselves agree with the dense solution (the numbers test checks
    // this at length): the fitted value at the first station.
    EXPECT_NEAR(e2e::surface_value(cof, 0, {1.0, 1.0}), fit[0], 1e-8);

    using recio::Format;
    // ranked1 holds the top five with absolute residuals; ranked2 holds all twelve with the signed
    // residual, a blank column, the observed and the fitted value.
    std::string ranked1, ranked2;
    for (size_t k = 0; k < 12; ++k) {
        const size_t i = rank[k];
        // Each row gives the 1-based rank, the 1-based station number in file order, the label and
        // the residual.
        if (k < 5) ranked1 += Format("(1X,I6,I7,2X,A,2X,G10.3)")(static_cast<int>(k + 1), static_cast<int>(i + 1),
                                                               kData[i].label, std::fabs(res[i]));
        ranked2 += Format("(1X,I6,I7,2X,A,2X,G10.3,3X,A1,2F9.1)")(static_cast<int>(k + 1), static_cast<int>(i + 1),
                                                                   kData[i].label, res[i], " ", p.z[i], fit[i]);
    }

    // The whole expected standard output: fixed dialogue and table texts, with each statistics row
    // written by the same format as the program, filled from the dense solution and the validation
    // sums.
    const std::string expected =
        lines({" FULFIT  VERSION 4.36  17/07/06", " THIN PLATE SMOOTHING SPLINE SURFACES, EVERY DATA POINT A KNOT", "",
               " TITLE OF FITTED SURFACES (60 CHARS):", " -----------------------------------", " TRANSCRIPT TEST", "",
               " SURFACE VALUE UNITS CODE AND MISSING DATA VALUE:", " -----------------------------------------------",
               "   0 - UNDEFINED", "   1 - METRES", "   2 - FEET", "   3 - KILOMETRES", "   4 - MILES",
               "   5 - DEGREES",
               "   6 - RADIANS", "   7 - MILLIMETRES", "   8 - MEGAJOULES", "     1", "", " INDEPENDENT VARIABLES",
               " ---------------------", " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):", "     2", "",
               " NUMBER OF INDEPENDENT COVARIATES (0 TO  8):", "     0", "",
               " NUMBER OF SURFACE SPLINE VARIABLES (0 TO  8):", "     0", "",
               " NUMBER OF SURFACE COVARIATES (0 TO  8):",
               "     0"}) +
        code_tables() +
        lines({"", " LOWER & UPPER LIMITS, TRANSF CODE, REF UNIT, MARGIN(S) FOR VARIABLE  1:",
               "    0.00000       10.0000        0         1", "",
               " LOWER & UPPER LIMITS, TRANSF CODE, REF UNIT, MARGIN(S) FOR VARIABLE  2:",
               "    0.00000       10.0000        0         1", "", " SURFACE DIRECTIVES", " ------------------",
               " DEPENDENT VARIABLE TRANSFORMATION:", "   0 - NO TRANSFORMATION", "   1 - NATURAL LOGARITHM",
               "   2 - SQUARE ROOT", "   5 - OCCURRENCE", "     0", "", " ORDER OF SPLINE (AT LEAST 2):", "     2", "",
               " NUMBER OF SURFACES (AT LEAST 1):", "     1", "", " NUMBER OF RELATIVE VARIANCES (0 OR 1):", "     0",
               "",
               " OPTIMIZATION DIRECTIVE (NORMALLY 1):", "   0 - COMMON SMOOTHING PARAMETER FOR ALL SURFACES",
               "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
               "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE",
               "     1", "", " SMOOTHING DIRECTIVE (NORMALLY 1):", "   0 - FIXED SMOOTHING PARAMETER FOR EACH SURFACE",
               "   1 - MINIMIZE GCV FOR EACH SURFACE", "   2 - MINIMIZE TRUE MEAN SQUARE ERROR FOR EACH SURFACE",
               "   3 - FIXED SIGNAL FOR EACH SURFACE", "   4 - MINIMIZE GML FOR EACH SURFACE", "     0", "",
               " INPUT SMOOTHING PARA", "   0.5000000E-01", "", " DATA FILE NAME:", " --------------", " stations.txt",
               "", " MAXIMUM NUMBER OF DATA POINTS (AT LEAST  3):", "       20", "",
               " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):", "     4", "",
               " DATA FORMAT (SITE LABEL,  2 INDEP VARS,  1 SURFACES,  0 REL VARIANCES):", " ", "",
               " OUTPUT LARGE RESIDUAL FILE NAME (BLANK IF NOT REQUIRED):", " big.res", "",
               " OUTPUT OPTIMIZATION PARAMETERS FILE NAME (BLANK IF NOT REQUIRED):", " ", "",
               " OUTPUT SURFACE COEFFICIENTS FILE NAME (BLANK IF NOT REQUIRED):", " fit.cof", "",
               " OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):", " ", "",
               " OUTPUT ERROR COVARIANCE FILE NAME (BLANK IF NOT REQUIRED):", " ", "",
               " VALIDATION DATA FILE NAME (BLANK IF NOT REQUIRED):",
               " -------------------------------------------------",
               " valid.txt", "", " MAXIMUM NUMBER OF VALIDATION DATA POINTS:", "       10", "",
               " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):", "     4", "",
               " DATA FORMAT (LABEL,  2 INDEP VARS,  1 SURFACES):", " ", "",
               " OUTPUT DATA LIST FILE NAME (BLANK IF NOT REQUIRED):", " valid.lis", "", " DATA SUMMARY",
               " ------------", " NUMBER OF DATA POINTS READ     =     12", " NUMBER OF POINTS WITHIN LIMITS =     12",
               "",
               "  SURF  MEAN RELATIVE VARIANCE  ROOT MEAN REL VAR", "     1                1.00               1.00    ",
               "", " SURFACE STATISTICS", " ------------------",
               " SURF       RHO    NPTS     ERROR    SIGNAL    SURF     MEAN     STD DEV"}) +
        Format("(I5,E10.3,I8,2F10.1,1X,A1,1X,I5,G13.5,G12.4)")(1, kRho, 12, st.trace, n - st.trace, " ", 1, mean,
                                                               std::sqrt(ss / (n - 1))) +
        lines({"", " SURF       GCV       MSR       VAR     SURF   RTGCV     RTMSR     RTVAR"}) +
        Format("(I5,4X,3G10.3,I5,2X,3G10.3)")(1, st.gcv, st.msr, var, 1, std::sqrt(st.gcv), std::sqrt(st.msr),
                                              std::sqrt(var)) +
        lines({"", " SURF       GML       MSE       VAR     SURF   RTGML     RTMSE     RTVAR"}) +
        Format("(I5,4X,3G10.3,I5,2X,3G10.3)")(1, st.gml, mse, st.vml, 1, std::sqrt(st.gml), std::sqrt(mse),
                                              std::sqrt(st.vml)) +
        lines({"", " VALIDATION DATA SUMMARY", " -----------------------", " NUMBER OF DATA POINTS READ     =      4",
               " NUMBER OF POINTS WITHIN LIMITS =      4", "", " VALIDATION STATISTICS", " ---------------------",
               " SURF  NPTS        ME        MAE        RMS        MAX      SITE"}) +
        Format("(I5,I6,3X,4G11.3,2X,A)")(1, 4, me, mae, std::sqrt(ms), dmax, smax) +
        lines({"", " RANKED ROOT MEAN SQUARE RESIDUALS", " ---------------------------------"}) + ranked1 +
        lines({"", " RANKED ROOT MEAN SQUARE RESIDUALS FOR SURFACE  1"}) + ranked2 + lines({"", e2e::kStamp});
    // Both texts are split into records, and the output is passed through e2e::mask_stamp so that
    // its stamp line can be compared with e2e::kStamp at the end of the expected text.
    const auto want = e2e::records(expected), got = e2e::records(e2e::mask_stamp(r.out));
    // The loop runs to the longer of the two lengths, and the two ASSERT_LT checks stop it at the
    // first line missing from either side before any index goes past the end; the reports count
    // lines from one.
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        ASSERT_LT(i, got.size()) << "output ends before line " << i + 1 << ": " << want[i];
        ASSERT_LT(i, want.size()) << "extra line " << i + 1 << ": " << got[i];
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    }

    // The files: the large residual file holds resid1's five points, the validation data
    // list one record per validation station, nothing else was written.
    EXPECT_EQ(job.files(), (std::set<std::string>{"stations.txt", "valid.txt", "big.res", "fit.cof", "valid.lis"}));
    // The large residual file repeats the first five ranked stations without the rank column or
    // the leading blank: station number, label and absolute residual.
    std::string res_file;
    for (size_t k = 0; k < 5; ++k)
        res_file += Format("(I7,2X,A,2X,G10.3)")(static_cast<int>(rank[k] + 1), kData[rank[k]].label,
                                                 std::fabs(res[rank[k]]));
    EXPECT_EQ(job.read("big.res"), res_file);
    // The validation list must hold exactly one record per validation station, four in all, in
    // file order.
    const auto vl = e2e::records(job.read("valid.lis"));
    ASSERT_EQ(vl.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Each record shows the 1-based index, the label, the observed value and the float-rounded
        // fitted value, both with two decimals.
        const double f = static_cast<float>(e2e::surface_value(cof, 0, {kValid[i].x, kValid[i].y}));
        EXPECT_EQ(vl[i] + "\n", Format("(I6,2X,A,2F8.2)")(static_cast<int>(i + 1), kValid[i].label, kValid[i].z, f));
    }
}

}  // namespace
