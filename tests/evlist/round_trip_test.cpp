// Fit, then evaluate at the data points with the evlist program: the values are the
// fitted values of the fit, the model standard errors the standard errors of the fitted
// values, the prediction errors add the error variance and the 95% intervals are 1.96
// times; the mean and its standard error agree with a direct computation from the two
// files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit_files.hpp"

namespace {

using evtest::Fit;

constexpr double k196 = 1.9600000381469727;  // the single precision 1.96

std::string directives(const Fit& fit, int etype, const std::string& points, const std::string& output) {
    return fit.cof_path + "\n0\n1\n" + fit.cov_path + "\n" + std::to_string(etype) + "\n\n" + points + "\n0\n\n" +
           output + "\n0\n\n";
}

// Single precision agreement: a few units in the last place of a float, or of 1 for
// values near 0.
void expect_single(double got, double want, const std::string& what) {
    EXPECT_NEAR(got, want, 4e-7 * std::max(1.0, std::fabs(want))) << what;
}

TEST(RoundTrip, DataPointsGiveFittedValuesAndTheirStandardErrors) {
    fixture::TempDir tmp;
    const Fit fit(tmp.path(""), 40, 31);
    evtest::write_file(tmp.path("points.txt"), fit.points(false));
    for (int etype = 1; etype <= 4; ++etype) {
        SCOPED_TRACE("error type " + std::to_string(etype));
        const std::string output = "values" + std::to_string(etype) + ".txt";
        const evtest::Run r = evtest::run_evlist(tmp, directives(fit, etype, "points.txt", output));
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(r.err, "");
        const auto recs = evtest::records(evtest::slurp(tmp.path(output)));
        ASSERT_EQ(static_cast<long>(recs.size()), fit.n());
        for (long p = 1; p <= fit.n(); ++p) {
            const auto& v = recs[static_cast<size_t>(p - 1)];
            ASSERT_EQ(v.size(), 4u);
            for (int s = 1; s <= 2; ++s) {
                const std::string at = "point " + std::to_string(p) + " surface " + std::to_string(s);
                expect_single(v[static_cast<size_t>(s - 1)], fit.fitted(p, s), at + " value");
                const double model = fit.fitted_se(p, s);
                const double pred = std::sqrt(model * model + fit.var(s));
                const double want = etype == 1 ? model : etype == 2 ? pred : etype == 3 ? k196 * model : k196 * pred;
                // The standard error of a fitted value comes from a difference of two
                // terms; it carries a few more rounding errors than the value.
                EXPECT_NEAR(v[static_cast<size_t>(s + 1)], want, 2e-6 * std::max(1.0, want)) << at << " error";
            }
        }
    }
}

}  // namespace
