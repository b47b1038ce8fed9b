// Dependent variable transformations carried through a whole run: the logarithm, the
// square root and occurrence, each validated against independent stations. The validation
// tables, the untransformed statistics and the back-transformed data list are checked
// against the surface of the coefficients file evaluated in the test and back-transformed
// by the formulas of the evaluation, with a missing data value on both files.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "tests/fulfit/e2e_harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using e2e::Value;
using recio::Format;

struct Station {
    std::string label;
    Value x, y, z;
};

std::string file_text(const std::vector<Station>& s) {
    std::string t;
    for (const auto& p : s) t += p.label + " " + p.x.text + " " + p.y.text + " " + p.z.text + "\n";
    return t;
}

// The value the evaluation stores for a fitted value f on the transformed scale, back-
// transformed by code bt with the surface's mean square residual and scale.
float back(int bt, double f, double msr, double sqb) {
    switch (bt) {
        case 1:
            return static_cast<float>(std::exp(f + 0.5 * msr));
        case 2:
            return static_cast<float>(std::max(f, 0.0) * std::max(f, 0.0) +
                                      (sqb > 0.0 ? msr / (1.0 + std::exp(-f / sqb)) : 0.0));
        case 5:
            return f > 0.5 ? 1.0f : 0.0f;
        default:
            return static_cast<float>(f);
    }
}

double forward(int dtrans, double z) {
    if (dtrans == 1) return std::log(z);
    if (dtrans == 2) return std::sqrt(z);
    if (dtrans == 5) return z > 0.0 ? 1.0 : z;
    return z;
}

// The rows of valid (and its heading) for the points that take part.
std::string valid_table(const std::vector<double>& fitted, const std::vector<double>& observed,
                        const std::vector<std::string>& site) {
    double me = 0, mae = 0, ms = 0, dmax = 0;
    std::string smax;
    const double n = static_cast<double>(fitted.size());
    for (size_t i = 0; i < fitted.size(); ++i) {
        const double d = fitted[i] - observed[i];
        me += d;
        mae += std::fabs(d);
        ms += d * d;
        if (smax.empty() || std::fabs(d) > std::fabs(dmax)) {
            dmax = d;
            smax = site[i];
        }
    }
    return e2e::lines({" SURF  NPTS        ME        MAE        RMS        MAX      SITE"}) +
           Format("(I5,I6,3X,4G11.3,2X,A)")(1, static_cast<int>(fitted.size()), me / n, mae / n, std::sqrt(ms / n),
                                            dmax, smax);
}

struct Case {
    int dtrans;
    const char* name;
    std::function<double(double, double, support::Rng&)> datum;
};

TEST(FulfitTransforms, LogarithmSquareRootAndOccurrenceWithValidation) {
    const Case cases[] = {
        {1, "logarithm",
         [](double x, double y, support::Rng& r) {
             return std::exp(1.0 + 0.2 * x + 0.1 * y + 0.2 * (r.uniform() - 0.5));
         }},
        {2, "square root",
         [](double x, double y, support::Rng& r) {
             const double s = 2.0 + 0.5 * x + 0.3 * y + 0.6 * (r.uniform() - 0.5);
             return s * s;
         }},
        {5, "occurrence",
         [](double x, double y, support::Rng& r) { return x + y + 3.0 * (r.uniform() - 0.5) > 10.0 ? 2.5 : 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::Rng rng(300 + c.dtrans);
        std::vector<Station> data, valid;
        for (int i = 0; i < 25; ++i) {
            Station s{"D" + std::to_string(10 + i),
                      e2e::value(10.0 * rng.uniform(), "%.3f"),
                      e2e::value(10.0 * rng.uniform(), "%.3f"),
                      {}};
            s.z = e2e::value(c.datum(s.x.v, s.y.v, rng), "%.4f");
            data.push_back(s);
        }
        // A station whose only datum is missing is removed before the fit.
        data.push_back({"D99", e2e::value(5.0, "%.3f"), e2e::value(5.5, "%.3f"), e2e::value(-99.0, "%.1f")});
        for (int i = 0; i < 7; ++i) {
            Station s{"V" + std::to_string(10 + i),
                      e2e::value(10.0 * rng.uniform(), "%.3f"),
                      e2e::value(10.0 * rng.uniform(), "%.3f"),
                      {}};
            s.z = e2e::value(c.datum(s.x.v, s.y.v, rng), "%.4f");
            valid.push_back(s);
        }
        valid[2].z = e2e::value(-99.0, "%.1f");  // missing: left out
        valid.push_back(
            {"V99", e2e::value(12.0, "%.3f"), e2e::value(5.0, "%.3f"), e2e::value(1.0, "%.1f")});  // outside

        e2e::Job job;
        job.write("data.txt", file_text(data));
        job.write("valid.txt", file_text(valid));
        e2e::Directives d;
        d.units = "0 -99";
        d.dtrans = c.dtrans;
        d.width = "3";
        d.cof = "fit.cof";
        d.list = "fit.lis";
        d.validation = {"valid.txt", "20", "3", "", ""};
        const auto r = job.run(d.text());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(e2e::lines(
                      {" NUMBER OF DATA POINTS READ     =     26", " NUMBER OF POINTS WITHIN LIMITS =     26"})),
                  std::string::npos);
        EXPECT_NE(r.out.find(e2e::lines(
                      {" NUMBER OF DATA POINTS READ     =      8", " NUMBER OF POINTS WITHIN LIMITS =      7"})),
                  std::string::npos);

        const e2e::Cof cof = e2e::read_cof(job.read("fit.cof"));
        ASSERT_EQ(cof.knots, 25);  // the station with the missing datum is gone
        ASSERT_EQ(cof.dtrans, c.dtrans);
        const auto& sf = cof.surf[0];
        const double sqb = (std::sqrt(sf.mse) + std::sqrt(sf.var)) * 0.31332853432887503;

        // The fit on the transformed scale against the dense solution at its rho.
        e2e::Problem p;
        std::vector<std::vector<double>> rows;
        for (int i = 0; i < 25; ++i) {
            rows.push_back({data[i].x.v, data[i].y.v});
            p.z.push_back(forward(c.dtrans, data[i].z.v));
        }
        p.pts = e2e::make_points(rows, 2, 0);
        p.sigma.assign(25, 1.0);
        const e2e::Stats st = e2e::stats(p, sf.rho);
        EXPECT_NEAR(sf.msr, st.msr, 1e-6 * st.msr);
        for (int i = 0; i < 25; ++i)
            EXPECT_NEAR(e2e::surface_value(cof, 0, rows[static_cast<size_t>(i)]),
                        p.z[static_cast<size_t>(i)] - sf.rho * st.fit.c[static_cast<size_t>(i)], 1e-6);

        // Validation: back-transformed fitted values against the observed values as read,
        // then both on the transformed scale.
        std::vector<double> fb, ft, ob, ot;
        std::vector<std::string> site;
        for (size_t i = 0; i < 7; ++i) {
            if (i == 2) continue;
            const double f = e2e::surface_value(cof, 0, {valid[i].x.v, valid[i].y.v});
            fb.push_back(back(c.dtrans, f, sf.msr, sqb));
            ft.push_back(static_cast<float>(f));
            ob.push_back(valid[i].z.v);
            ot.push_back(forward(c.dtrans, valid[i].z.v));
            site.push_back(valid[i].label);
        }
        const std::string first =
            e2e::lines({"", " VALIDATION STATISTICS", " ---------------------"}) + valid_table(fb, ob, site);
        EXPECT_NE(r.out.find(first), std::string::npos) << first;
        std::string second = e2e::lines({"", " VALIDATION OF TRANSFORMED VALUES", " --------------------------------"});
        if (c.dtrans == 5) {
            int tp = 0, tn = 0, fp = 0, fn = 0;
            for (size_t i = 0; i < ft.size(); ++i) {
                const bool pred = ft[i] > 0.5, obs = ot[i] > 0.5;
                (pred && obs ? tp : !pred && !obs ? tn : pred ? fp : fn)++;
            }
            second += e2e::lines({" SURF  NPTS  TRUE POS  TRUE NEG FALSE POS FALSE NEG      DIFF      TRUE"}) +
                      Format("(I5,I6,4I10,2F10.1)")(1, 6, tp, tn, fp, fn, 100.0f * static_cast<float>(fp + fn) / 6.0f,
                                                    100.0f * static_cast<float>(tp + tn) / 6.0f);
        } else {
            second += valid_table(ft, ot, site);
        }
        EXPECT_NE(r.out.find(second), std::string::npos) << second;

        // Untransformed statistics for the logarithm and the square root only.
        const bool untransformed = r.out.find(" APPROXIMATE UNTRANSFORMED STATISTICS") != std::string::npos;
        EXPECT_EQ(untransformed, c.dtrans == 1 || c.dtrans == 2);

        // The data list on the data's own scale: layout B (a label), point 1.
        const auto lis = e2e::records(job.read("fit.lis"));
        ASSERT_EQ(lis.size(), 5u * 25u);
        const double f1 = e2e::surface_value(cof, 0, rows[0]);
        const double e1 = std::sqrt(sf.var * (1.0 - st.fit.ima(1, 1)));
        double z1 = data[0].z.v, fit1 = f1, se1 = e1;
        if (c.dtrans == 1) {
            fit1 = std::exp(f1 + 0.5 * sf.msr);
            se1 = std::exp(f1 + 0.5 * e1 * e1) * std::sqrt(std::exp(e1 * e1) - 1.0);
        } else if (c.dtrans == 2) {
            fit1 = f1 * f1 + sf.msr / (1.0 + std::exp(-f1 / sqb));
            se1 = 2.0 * e1 * std::sqrt(f1 * f1 + e1 * e1 / 2.0);
        } else {
            z1 = forward(5, z1);  // the data list shows occurrence data as fitted: 0 or 1
        }
        EXPECT_EQ(lis[0] + "\n", Format("(I6,1X,A, 2F10.3)")(1, data[0].label, data[0].x.v, data[0].y.v));
        EXPECT_NEAR(e2e::num(lis[1]), z1, 0.0051);
        EXPECT_NEAR(e2e::num(lis[2]), fit1, 0.0051);
        EXPECT_NEAR(e2e::num(lis[3]), se1, 0.0051);
    }
}

}  // namespace
