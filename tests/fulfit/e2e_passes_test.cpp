// Fitting passes against the dense solution: relative variances (one column per surface
// gives a pass per surface; one column serves every surface of one pass), surface
// variables (a pass per surface, each with its own coordinates) and covariates (linear
// terms of the null space, with their coefficients and standard errors in the table).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recio/binfile.hpp"
#include "recio/format.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using e2e::Problem;
using e2e::Value;

constexpr long kN = 30;

double smooth(double x, double y, int k) {
    return 100.0 * std::sin(0.5 * x + k) * std::cos(0.4 * y) + 5.0 * x * (k + 1);
}

// The program's surface k against the dense problem: rho minimising GCV, and the fitted
// values of the coefficients file at the points (`at` gives point i's coordinates in the
// order the file's surface takes them).
void check_gcv_surface(const e2e::Cof& cof, int k, const Problem& p,
                       const std::function<std::vector<double>(long)>& at) {
    SCOPED_TRACE("surface " + std::to_string(k + 1));
    const auto& sf = cof.surf[static_cast<size_t>(k)];
    const double rho = e2e::minimise([&](double x) { return e2e::stats(p, x).gcv; });
    EXPECT_NEAR(sf.rho, rho, 1e-4 * rho);
    const e2e::Stats st = e2e::stats(p, sf.rho);
    EXPECT_NEAR(sf.gcv, st.gcv, 1e-6 * st.gcv);
    for (long i = 0; i < p.pts.n; ++i) {
        const double f =
            p.z[static_cast<size_t>(i)] - sf.rho * p.sigma[static_cast<size_t>(i)] * st.fit.c[static_cast<size_t>(i)];
        EXPECT_NEAR(e2e::surface_value(cof, k, at(i)), f, 1e-5) << "point " << i + 1;
    }
}

// Two surfaces with a relative variance each: two passes, each weighted by its own column.
TEST(FulfitPasses, RelativeVariancePerSurface) {
    support::Rng rng(101);
    std::string text;
    std::vector<std::vector<double>> rows;
    Problem p[2];
    std::vector<double> rv[2];
    for (long i = 0; i < kN; ++i) {
        const Value x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
        rows.push_back({x.v, y.v});
        Value z[2], v[2];
        for (int k = 0; k < 2; ++k) {
            v[k] = e2e::value(0.5 + 2.0 * rng.uniform(), "%.4f");
            z[k] = e2e::value(smooth(x.v, y.v, k) + 40.0 * std::sqrt(v[k].v) * (rng.uniform() - 0.5), "%.3f");
            p[k].z.push_back(z[k].v);
            rv[k].push_back(v[k].v);
        }
        text += x.text + " " + y.text + " " + z[0].text + " " + z[1].text + " " + v[0].text + " " + v[1].text + "\n";
    }
    e2e::Job job;
    job.write("data.txt", text);
    e2e::Directives d;
    d.nsurf = 2;
    d.nrelvar = 2;
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    // Optimization directive 0 is not offered with two passes.
    EXPECT_NE(r.out.find(e2e::lines(
                  {" OPTIMIZATION DIRECTIVE (NORMALLY 1):", "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
                   "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE", "     1"})),
              std::string::npos);

    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    std::string table = e2e::lines({"", "  SURF  MEAN RELATIVE VARIANCE  ROOT MEAN REL VAR"});
    for (int k = 0; k < 2; ++k) {
        double mean = 0.0;
        for (double v : rv[k]) mean += v / kN;
        EXPECT_NEAR(cof.surf[static_cast<size_t>(k)].avvar, mean, 1e-6 * mean);
        table += recio::Format("(1X,I5,G24.3,G19.3)")(k + 1, mean, std::sqrt(mean));
        p[k].pts = e2e::make_points(rows, 2, 0);
        p[k].sigma = e2e::relative_sd(rv[k]);
        check_gcv_surface(cof, k, p[k], [&](long i) { return rows[static_cast<size_t>(i)]; });
    }
    EXPECT_NE(r.out.find(table), std::string::npos) << table;

    // The optimisation parameters file: two passes of one surface each.
    const auto opt = e2e::records(job.read("fit.opt"));
    ASSERT_GE(opt.size(), 3u);
    EXPECT_EQ(opt[0], "OPTPR    4.4");
    EXPECT_EQ(opt[1], "     2     2     1    30    30    27");
    EXPECT_EQ(opt[2], "     1    30    30    27");
    // Per pass: counts, 4 + 4 records of the matrix, the surface record, 4 of projected data.
    ASSERT_EQ(opt.size(), 2u + 2u * 14u);
    EXPECT_EQ(opt[2 + 14], "     1    30    30    27");
}

// Two surfaces sharing one relative variance column: one pass, one common rho under
// optimization directive 0 that minimises the sum of the two GCVs.
TEST(FulfitPasses, OneRelativeVarianceForAllSurfaces) {
    support::Rng rng(105);
    std::string text;
    std::vector<std::vector<double>> rows;
    Problem p[2];
    std::vector<double> rv;
    for (long i = 0; i < kN; ++i) {
        const Value x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
        const Value v = e2e::value(0.5 + 2.0 * rng.uniform(), "%.4f");
        rows.push_back({x.v, y.v});
        rv.push_back(v.v);
        text += x.text + " " + y.text;
        for (int k = 0; k < 2; ++k) {
            const Value z = e2e::value(smooth(x.v, y.v, k) + 40.0 * std::sqrt(v.v) * (rng.uniform() - 0.5), "%.3f");
            p[k].z.push_back(z.v);
            text += " " + z.text;
        }
        text += " " + v.text + "\n";
    }
    e2e::Job job;
    job.write("data.txt", text);
    e2e::Directives d;
    d.nsurf = 2;
    d.nrelvar = 1;
    d.smoothing = {"0", "1"};
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    for (auto& q : p) {
        q.pts = e2e::make_points(rows, 2, 0);
        q.sigma = e2e::relative_sd(rv);
    }
    const double rho = e2e::minimise([&](double x) { return e2e::stats(p[0], x).gcv + e2e::stats(p[1], x).gcv; });
    for (int k = 0; k < 2; ++k) {
        const auto& sf = cof.surf[static_cast<size_t>(k)];
        EXPECT_NEAR(sf.rho, rho, 1e-4 * rho);
        EXPECT_EQ(sf.avvar, cof.surf[0].avvar);
        const e2e::Stats st = e2e::stats(p[k], sf.rho);
        EXPECT_NEAR(sf.gcv, st.gcv, 1e-6 * st.gcv);
    }
    const auto opt = e2e::records(job.read("fit.opt"));
    ASSERT_GE(opt.size(), 3u);
    EXPECT_EQ(opt[1], "     2     1     2    30    30    27");
    EXPECT_EQ(opt[2], "     2    30    30    27");
    ASSERT_EQ(opt.size(), 2u + 1u + 8u + 2u * 5u);
}

// One head spline variable and one surface spline variable of two surfaces: a pass per
// surface, each on its own points (x, y of the surface).
TEST(FulfitPasses, SurfaceVariables) {
    support::Rng rng(101);
    std::string text;
    std::vector<std::vector<double>> rows[2];
    Problem p[2];
    for (long i = 0; i < kN; ++i) {
        const Value x = e2e::value(10.0 * rng.uniform(), "%.4f");
        Value y[2], z[2];
        for (int k = 0; k < 2; ++k) y[k] = e2e::value(10.0 * rng.uniform(), "%.4f");
        for (int k = 0; k < 2; ++k) {
            z[k] = e2e::value(smooth(x.v, y[k].v, k) + 40.0 * (rng.uniform() - 0.5), "%.3f");
            rows[k].push_back({x.v, y[k].v});
            p[k].z.push_back(z[k].v);
        }
        text += x.text + " " + y[0].text + " " + y[1].text + " " + z[0].text + " " + z[1].text + "\n";
    }
    e2e::Job job;
    job.write("data.txt", text);
    e2e::Directives d;
    d.nhs = 1;
    d.nss = 1;
    d.nsurf = 2;
    d.cof = "fit.cof";
    d.list = "fit.lis";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(e2e::lines({" DATA FORMAT ( 1 HEAD INDEP VARS,  1 SETS OF  2 SURFACE INDEP VARS,",
                                     "              2 SURFACES,  0 RELATIVE VARIANCES):"})),
              std::string::npos);
    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    ASSERT_EQ(cof.nss, 1);
    for (int k = 0; k < 2; ++k) {
        p[k].pts = e2e::make_points(rows[k], 2, 0);
        p[k].sigma.assign(kN, 1.0);
        check_gcv_surface(cof, k, p[k], [&](long i) { return rows[k][static_cast<size_t>(i)]; });
    }
    // The data list (layout B): index and label field, the head variable, then the surface
    // variable of both surfaces, data, fitted values and standard errors.
    const auto lis = e2e::records(job.read("fit.lis"));
    ASSERT_EQ(lis.size(), 6u * kN);
    EXPECT_EQ(lis[0] + "\n", recio::Format("(I6,1X,A,1F10.3)")(1, " ", rows[0][0][0]));
    EXPECT_EQ(lis[1] + "\n", recio::Format("(2F8.2)")(rows[0][0][1], rows[1][0][1]));
    EXPECT_EQ(lis[2] + "\n", recio::Format("(2F8.2)")(p[0].z[0], p[1].z[0]));
    EXPECT_EQ(lis[5], " ");
}

// Two spline variables and one covariate: the covariate enters the null space linearly;
// its coefficient and standard error are printed in the covariate table.
TEST(FulfitPasses, Covariate) {
    support::Rng rng(102);
    std::string text;
    std::vector<std::vector<double>> rows;
    Problem p;
    for (long i = 0; i < kN; ++i) {
        const Value x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
        const Value u = e2e::value(10.0 * rng.uniform() - 5.0, "%.3f");
        const Value z = e2e::value(smooth(x.v, y.v, 0) + 8.0 * u.v + 40.0 * (rng.uniform() - 0.5), "%.3f");
        rows.push_back({x.v, y.v, u.v});
        p.z.push_back(z.v);
        text += x.text + " " + y.text + " " + u.text + " " + z.text + "\n";
    }
    e2e::Job job;
    job.write("data.txt", text);
    e2e::Directives d;
    d.nhc = 1;
    d.vars = {"0 10", "0 10", "-5 5"};
    d.cof = "fit.cof";
    d.cov = "fit.cov";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    ASSERT_EQ(cof.nnull, 4);
    p.pts = e2e::make_points(rows, 2, 1);
    p.sigma.assign(kN, 1.0);
    check_gcv_surface(cof, 0, p, [&](long i) { return rows[static_cast<size_t>(i)]; });

    // The covariate row: its coefficient from the coefficients file, its standard error
    // from the error covariance file (the variance factor of the fourth null-space term
    // times the error variance).
    const auto recs = [&] {
        recio::SeqReader in(job.path("fit.cov"));
        std::vector<std::vector<unsigned char>> v;
        std::vector<unsigned char> rec;
        while (in.read(rec) == recio::SeqReader::Status::ok) v.push_back(rec);
        return v;
    }();
    ASSERT_GE(recs.size(), 5u);
    double c44 = 0.0;
    std::memcpy(&c44, recs[4].data() + 3 * sizeof(double), sizeof c44);
    const auto& sf = cof.surf[0];
    EXPECT_NEAR(sf.a[3], 8.0, 2.0);  // the covariate's slope, seen through the noise
    const std::string row = recio::Format("(I5,2X, 1G11.3,2X, 1G11.3)")(1, sf.a[3], std::sqrt(sf.var * c44));
    EXPECT_NE(r.out.find(e2e::lines({"", " SURF   COVARIATES AND STANDARD ERRORS"}) + row), std::string::npos) << row;
}

// A head spline variable, a head covariate and a surface spline variable of two surfaces,
// with validation and a data list: the validation points are evaluated with each surface's
// own knot coordinates, and the data list still shows the data points' own head
// covariate (the surface knots must not take its column).
TEST(FulfitPasses, SurfaceVariablesWithHeadCovariateValidationAndDataList) {
    support::Rng rng(111);
    auto record = [&](bool validation, std::vector<double>& row) {
        const Value x = e2e::value(10.0 * rng.uniform(), "%.4f"), u = e2e::value(4.0 * rng.uniform() - 2.0, "%.4f");
        Value y[2], z[2];
        for (int k = 0; k < 2; ++k) y[k] = e2e::value(10.0 * rng.uniform(), "%.4f");
        for (int k = 0; k < 2; ++k)
            z[k] = e2e::value(smooth(x.v, y[k].v, k) + 6.0 * u.v + (validation ? 0.0 : 40.0 * (rng.uniform() - 0.5)),
                              "%.3f");
        row = {x.v, u.v, y[0].v, y[1].v, z[0].v, z[1].v};
        return x.text + " " + u.text + " " + y[0].text + " " + y[1].text + " " + z[0].text + " " + z[1].text + "\n";
    };
    std::string data, valid;
    std::vector<std::vector<double>> drows(kN), vrows(8);
    for (long i = 0; i < kN; ++i) data += record(false, drows[static_cast<size_t>(i)]);
    for (auto& v : vrows) valid += record(true, v);
    e2e::Job job;
    job.write("data.txt", data);
    job.write("valid.txt", valid);
    e2e::Directives d;
    d.nhs = 1;
    d.nhc = 1;
    d.nss = 1;
    d.vars = {"0 10", "-2 2", "0 10"};
    d.nsurf = 2;
    d.cof = "fit.cof";
    d.list = "fit.lis";
    d.validation = {"valid.txt", "10", "0", "", ""};
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
    ASSERT_EQ(cof.nnull, 4);

    // The validation table from the surfaces of the file, each at its own coordinates.
    std::string table = e2e::lines({" SURF  NPTS        ME        MAE        RMS        MAX      SITE"});
    double me_all = 0, mae_all = 0, ms_all = 0, max_all = 0;
    std::string site_all;
    for (int k = 0; k < 2; ++k) {
        double me = 0, mae = 0, ms = 0, dmax = 0;
        int imax = 0;
        for (int i = 0; i < 8; ++i) {
            const auto& v = vrows[static_cast<size_t>(i)];
            const float f = static_cast<float>(e2e::surface_value(cof, k, {v[0], v[static_cast<size_t>(2 + k)], v[1]}));
            const double dd = static_cast<double>(f) - v[static_cast<size_t>(4 + k)];
            me += dd / 8;
            mae += std::fabs(dd) / 8;
            ms += dd * dd / 8;
            if (i == 0 || std::fabs(dd) > std::fabs(dmax)) {
                dmax = dd;
                imax = i + 1;
            }
        }
        const std::string site = recio::format_int(imax, 4);
        table += recio::Format("(I5,I6,3X,4G11.3,2X,A)")(k + 1, 8, me, mae, std::sqrt(ms), dmax, site);
        me_all += me / 2;
        mae_all += mae / 2;
        ms_all += ms / 2;
        if (k == 0 || std::fabs(dmax) > std::fabs(max_all)) {
            max_all = dmax;
            site_all = site;
        }
    }
    table += recio::Format("('  AVG',I6,3X,4G11.3,2X,A)")(8, me_all, mae_all, std::sqrt(ms_all), max_all, site_all);
    EXPECT_NE(r.out.find(table), std::string::npos) << table;

    // The data list's first record of every point: index, a blank label field, the head
    // spline variable and the head covariate as read.
    const auto lis = e2e::records(job.read("fit.lis"));
    ASSERT_EQ(lis.size(), 6u * kN);
    for (long i = 0; i < kN; ++i) {
        const auto& row = drows[static_cast<size_t>(i)];
        EXPECT_EQ(lis[static_cast<size_t>(6 * i)] + "\n",
                  recio::Format("(I6,1X,A, 2F10.3)")(static_cast<int>(i + 1), " ", row[0], row[1]));
    }
}

}  // namespace
