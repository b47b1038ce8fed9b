// knofit's surfaces evaluated away from the data: the validation statistics of a run
// against the same statistics computed here from evlist's values at the validation points,
// and evgrid's grid of values and standard errors from knofit's files against evlist at
// the grid points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using kfe::Directives;
using kfe::ProgramJob;

// Every point of `text` that `width`-character labels lead, values in E17.9: evlist's output
// records read back as single precision values, label dropped.
std::vector<std::vector<float>> value_records(const std::string& text, size_t width) {
    std::vector<std::vector<float>> out;
    for (const auto& rec : kfe::records(text)) {
        std::istringstream in(rec.substr(width));
        std::vector<float> v;
        for (float x; in >> x;) v.push_back(x);
        out.push_back(v);
    }
    return out;
}

// Two units in the last place of a single precision value.
double two_ulps(float v) {
    const float a = std::fabs(v);
    return 2.0 * static_cast<double>(std::nextafter(a, INFINITY) - a);
}

// Two surfaces fitted on 30 points with every other point a knot; validation points from
// the same smooth functions without noise, with labels V001...
struct ValidationFit {
    std::vector<kfe::Point> val;
    ProgramJob& job;

    explicit ValidationFit(ProgramJob& j, int nval) : job(j) {
        job.write("data.txt", kfe::data_text(kfe::scatter(30, 2, 13)));
        job.write("knots.txt", kfe::knot_text(kfe::range(1, 30, 2)));
        val = kfe::scatter(nval, 2, 77);
    }
    // Records "Vnnn x y z1 z2".
    std::string text(const std::vector<kfe::Point>& pts) const {
        std::string t = kfe::data_text(pts);
        for (size_t p = 0; p < t.size(); ++p)
            if (t[p] == 'S' && (p == 0 || t[p - 1] == '\n')) t[p] = 'V';
        return t;
    }
    Directives directives(const std::string& first_limits) const {
        Directives d;
        d.nsurf = 2;
        d.vars = {first_limits, "0 10"};
        d.cof = "fit.cof";
        d.validation = {"val.txt", "50", "4", "", "val.lis"};
        return d;
    }
};

// The validation table: per surface NPTS, ME, MAE, RMS and the largest error with its site,
// then the AVG row; the validation data list holds the observed and fitted values.
TEST(KnofitValidation, StatisticsOfTheWrittenSurfaces) {
    ProgramJob job;
    ValidationFit fit(job, 12);
    std::vector<kfe::Point> val = fit.val;
    val.push_back(val[0]);
    val.back().x = 11.5;  // outside the limits: not read
    job.write("val.txt", fit.text(val));
    const auto r = job.run(KNOFIT_EXE, fit.directives("0 10").knofit());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(testcommon::lines({"", " VALIDATION DATA SUMMARY", " -----------------------",
                                            " NUMBER OF DATA POINTS READ     =     13",
                                            " NUMBER OF POINTS WITHIN LIMITS =     12"})),
              std::string::npos)
        << r.out;

    // evlist at the twelve points, from the surface coefficients file.
    job.write("points.txt", fit.text(fit.val));
    const auto e = job.run(EVLIST_EXE, "fit.cof\n0\n1\n\npoints.txt\n4\n\npoints.out\n0\n(A4,2E17.9)\n");
    ASSERT_EQ(e.status, 0) << e.err << e.out;
    const auto fitted = value_records(job.read("points.out"), 4);
    ASSERT_EQ(fitted.size(), 12u);

    // The statistics from their definitions: d = fitted - observed.
    struct Row {
        int npts = 0;
        double me = 0, mae = 0, rms = 0, max = 0;
        std::string site;
    };
    std::vector<Row> want(2);
    for (int s = 0; s < 2; ++s) {
        Row& w = want[static_cast<size_t>(s)];
        double sum = 0, sabs = 0, ssq = 0;
        for (size_t i = 0; i < 12; ++i) {
            ASSERT_EQ(fitted[i].size(), 2u);
            const double d = static_cast<double>(fitted[i][static_cast<size_t>(s)]) - fit.val[i].z[static_cast<size_t>(s)];
            sum += d;
            sabs += std::fabs(d);
            ssq += d * d;
            if (std::fabs(d) > std::fabs(w.max)) {
                w.max = d;
                char site[8];
                std::snprintf(site, sizeof site, "V%03zu", i + 1);
                w.site = site;
            }
        }
        w.npts = 12;
        w.me = sum / 12;
        w.mae = sabs / 12;
        w.rms = std::sqrt(ssq / 12);
    }
    Row avg;
    avg.npts = 12;
    avg.me = (want[0].me + want[1].me) / 2;
    avg.mae = (want[0].mae + want[1].mae) / 2;
    avg.rms = std::sqrt((want[0].rms * want[0].rms + want[1].rms * want[1].rms) / 2);
    const Row& big = std::fabs(want[1].max) > std::fabs(want[0].max) ? want[1] : want[0];
    avg.max = big.max;
    avg.site = big.site;
    want.push_back(avg);

    const auto table = kfe::records(kfe::section(r.out, " VALIDATION STATISTICS", "\n\n"));
    ASSERT_EQ(table.size(), 2u + 1u + 3u) << kfe::section(r.out, " VALIDATION STATISTICS", "\n\n");
    EXPECT_EQ(table[2], " SURF  NPTS        ME        MAE        RMS        MAX      SITE");
    for (size_t k = 0; k < 3; ++k) {
        const auto t = kfe::tokens(table[3 + k]);
        const Row& w = want[k];
        ASSERT_EQ(t.size(), 7u) << table[3 + k];
        EXPECT_EQ(t[0], k < 2 ? std::to_string(k + 1) : "AVG");
        EXPECT_EQ(t[1], std::to_string(w.npts));
        const double got[] = {std::stod(t[2]), std::stod(t[3]), std::stod(t[4]), std::stod(t[5])};
        const double exp[] = {w.me, w.mae, w.rms, w.max};
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got[j], exp[j], 1.01 * kfe::last_digit(t[static_cast<size_t>(2 + j)]) + 1e-6 * std::fabs(exp[j]))
                << table[3 + k] << " field " << j + 3;
        EXPECT_EQ(t[6], w.site) << table[3 + k];
    }

    // The validation data list: index, label, the observed values, the fitted values (F8.2).
    const auto lis = kfe::records(job.read("val.lis"));
    ASSERT_EQ(lis.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        const auto t = kfe::tokens(lis[i]);
        ASSERT_EQ(t.size(), 6u) << lis[i];
        EXPECT_EQ(t[0], std::to_string(i + 1));
        for (size_t s = 0; s < 2; ++s) {
            EXPECT_NEAR(std::stod(t[2 + s]), fit.val[i].z[s], 0.005 + 1e-9) << lis[i];
            EXPECT_NEAR(std::stod(t[4 + s]), fitted[i][s], 0.005 + 1e-6) << lis[i];
        }
    }
}

// The data file takes points within the limits widened by the margins; the validation file
// only those within the plain limits.
TEST(KnofitValidation, ValidationPointInTheMarginNotRead) {
    ProgramJob job;
    ValidationFit fit(job, 12);
    std::vector<kfe::Point> val = fit.val;
    val.push_back(val[0]);
    val.back().x = 10.4;  // inside the margin of 1 above the upper limit 10
    job.write("val.txt", fit.text(val));
    const auto r = job.run(KNOFIT_EXE, fit.directives("0 10 0 0 1").knofit());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find(testcommon::lines({" NUMBER OF DATA POINTS READ     =     13",
                                            " NUMBER OF POINTS WITHIN LIMITS =     12"})),
              std::string::npos)
        << kfe::section(r.out, " VALIDATION DATA SUMMARY", " VALIDATION STATISTICS");
    EXPECT_EQ(kfe::records(job.read("val.lis")).size(), 12u);
}

// A validation data file that would end the run is read and checked before the fit, in
// both fitting programs: the run ends with the file's message and status 1 before any
// statistics are printed or any output left, its VALIDATION DATA SUMMARY after the data's
// (and after knofit's knots, which the run reads first), the line at fault last.
TEST(KnofitValidation, BadValidationFileEndsBothFitsBeforeTheWork) {
    struct Case {
        const char* what;
        std::string val;          // the validation data file
        const char* maximum;      // maximum validation points
        std::string first_limits; // the first variable's limits line (and coefficients)
        std::string err;          // after "KNOFIT - " or "FULFIT - " when `own` is set
        bool own;
        std::string last;         // last line of the transcript
    };
    const Case cases[] = {
        {"an unreadable record", "V001 5.0 5.0 1.0 2.0\nV002 5.0 x 1.0 2.0\n", "50", "0 10",
         "RDATA - INPUT DATA FILE ERROR: val.txt", false, " ERROR READING DATA POINT       2"},
        {"a record cut short", "V001 5.0 5.0 1.0 2.0\nV002 5.0 5.0 1.0\n", "50", "0 10",
         "RDATA - INPUT DATA FILE ERROR: val.txt", false, " ERROR READING DATA POINT       2"},
        {"more points within the limits than the maximum", "V001 5 5 1 2\nV002 6 6 1 2\nV003 7 7 1 2\n", "2",
         "0 10", "RDATA - TOO MANY DATA POINTS", false, " -----------------------"},
        {"no point within the limits", "V001 11 5 1 2\nV002 5 -1 1 2\n", "50", "0 10",
         "RDATA - NO DATA POINTS WITHIN SPECIFIED LIMITS", false, " NUMBER OF POINTS WITHIN LIMITS =      0"},
        // ln(x + 1) of -1.5: inside the limits, outside the transformation's domain.
        {"a variable outside the domain of its transformation", "V001 5 5 1 2\nV002 -1.5 5 1 2\n", "50",
         "-2 10 3 0\n1 1", "VALIDATION VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION", true,
         " NUMBER OF POINTS WITHIN LIMITS =      2"},
    };
    for (const Case& c : cases) {
        for (const char* program : {"KNOFIT", "FULFIT"}) {
            SCOPED_TRACE(std::string(program) + ", " + c.what);
            ProgramJob job;
            ValidationFit fit(job, 1);
            job.write("val.txt", c.val);
            Directives d = fit.directives(c.first_limits);
            d.validation[1] = c.maximum;
            d.opt = "fit.opt";
            d.list = "fit.lis";
            const bool knofit = std::string(program) == "KNOFIT";
            const std::set<std::string> inputs = job.files();
            const auto r = knofit ? job.run(KNOFIT_EXE, d.knofit()) : job.run(FULFIT_EXE, d.fulfit());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, (c.own ? std::string(program) + " - " : std::string()) + c.err + "\n");
            const auto lines = kfe::records(r.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.last) << r.out;
            // Nothing of the fit: no statistics, no output.
            EXPECT_EQ(r.out.find("SURFACE STATISTICS"), std::string::npos) << r.out;
            EXPECT_EQ(job.files(), inputs);
            // The validation data summary follows the data's, and knofit's knot count.
            const size_t data = r.out.find(" NUMBER OF POINTS WITHIN LIMITS =     30\n");
            const size_t summary = r.out.find("\n VALIDATION DATA SUMMARY\n -----------------------\n");
            ASSERT_NE(data, std::string::npos) << r.out;
            ASSERT_NE(summary, std::string::npos) << r.out;
            EXPECT_LT(data, summary) << r.out;
            if (knofit) {
                const size_t knots = r.out.find(" NUMBER OF KNOTS      =");
                ASSERT_NE(knots, std::string::npos) << r.out;
                EXPECT_LT(knots, summary) << r.out;
            }
        }
    }
}

// evgrid from knofit's surface coefficients and error covariance files: the grid values and
// model standard errors are evlist's at the grid points (evlist's standard errors are those
// knofit lists at the data points, see e2e_test.cpp).
TEST(KnofitEvaluation, EvgridGridWithStandardErrorsFromTheCovarianceFile) {
    ProgramJob job;
    job.write("data.txt", kfe::data_text(kfe::scatter(40, 1, 21)));
    job.write("knots.txt", kfe::knot_text(kfe::range(1, 40, 3)));
    Directives d;
    d.cof = "fit.cof";
    d.cov = "fit.cov";
    const auto f = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(f.status, 0) << f.err;

    // Columns x = 0.5, 2, ..., 9.5 (7), rows y = 9, 7, ..., 1 (5) from the top; X,Y,Z records.
    const std::string fmt = "(2F8.3,E17.9)";
    const auto g = job.run(EVGRID_EXE, testcommon::lines({"fit.cof", "1", "1", "fit.cov", "1", "", "0", "1",
                                                          "0.5 9.5 1.5", "2", "1 9 2", "0", "0", "z.xyz", fmt, "0",
                                                          "e.xyz", fmt}));
    ASSERT_EQ(g.status, 0) << g.err << g.out;
    EXPECT_EQ(g.err, "");
    const auto z = kfe::records(job.read("z.xyz")), e = kfe::records(job.read("e.xyz"));
    ASSERT_EQ(z.size(), 35u);
    ASSERT_EQ(e.size(), 35u);

    std::string points;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) {
            char rec[64];
            std::snprintf(rec, sizeof rec, "G%03d %.3f %.3f\n", 7 * r + c + 1, 0.5 + 1.5 * c, 9.0 - 2.0 * r);
            points += rec;
        }
    job.write("grid.txt", points);
    const auto l = job.run(EVLIST_EXE, "fit.cof\n1\n1\nfit.cov\n1\n\ngrid.txt\n4\n\ngrid.out\n0\n(A4,2E17.9)\n");
    ASSERT_EQ(l.status, 0) << l.err << l.out;
    const auto at = value_records(job.read("grid.out"), 4);
    ASSERT_EQ(at.size(), 35u);
    for (size_t i = 0; i < 35; ++i) {
        const auto zi = kfe::tokens(z[i]), ei = kfe::tokens(e[i]);
        ASSERT_EQ(zi.size(), 3u) << z[i];
        ASSERT_EQ(ei.size(), 3u) << e[i];
        const double x = 0.5 + 1.5 * static_cast<double>(i % 7), y = 9.0 - 2.0 * static_cast<double>(i / 7);
        EXPECT_DOUBLE_EQ(std::stod(zi[0]), x) << z[i];
        EXPECT_DOUBLE_EQ(std::stod(zi[1]), y) << z[i];
        EXPECT_EQ(ei[0], zi[0]);
        EXPECT_EQ(ei[1], zi[1]);
        ASSERT_EQ(at[i].size(), 2u);
        const float gz = std::stof(zi[2]), ge = std::stof(ei[2]);
        EXPECT_NEAR(gz, at[i][0], two_ulps(at[i][0])) << "cell " << i + 1;
        EXPECT_NEAR(ge, at[i][1], two_ulps(at[i][1])) << "cell " << i + 1;
        EXPECT_GT(ge, 0.0f);
    }
}

}  // namespace
