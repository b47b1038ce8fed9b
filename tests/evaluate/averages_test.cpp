// Averages and their standard errors (calavg, calstd): means against the values at the
// points, standard errors of the mean against a direct double sum over pairs of points,
// the error types, the printed variance terms and the worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../engine/eval_fixture.hpp"
#include "../engine/eval_oracle.hpp"
#include "engine/evaluation.hpp"
#include "evaluate/averages.hpp"
#include "evaluate/errors.hpp"

namespace {

using namespace evaltest;

constexpr float kSpecial = -999.0f;

size_t count_lines(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

evaluate::ErrorSpec make_spec(const Fixture& fx, const std::vector<double>& cov, int etype, int errsw,
                              const std::vector<float>& errmax) {
    evaluate::ErrorSpec es;
    es.etype = etype;
    es.errsw = errsw;
    es.errmax = errmax.data();
    es.cov = cov.data();
    es.ldcov = fx.nb();
    es.var = fx.var.data();
    return es;
}

// A whole evaluation run of the points in `batches`: calrow when the choice of the
// evaluators says so, else calerw; then calavg (mean mode) and calstd.
struct RunResult {
    std::vector<double> mean, stderr_, znum;
    std::string printed;
};

RunResult run_all(Fixture& fx, const std::vector<int>& isel, int code, int etype, int errsw,
                  const std::vector<float>& errmax, int nout, std::vector<Points>& batches) {
    const long nsel = static_cast<long>(isel.size());
    const long w1 = (!fx.surface_vars && (code == 0 || code == 5) && errsw == 0) ? 1 : nsel;
    const long w2 = code == 0 || code == 5 ? 0 : fx.nb();
    Acc acc(nsel, fx.nb(), w1, w2);
    const std::vector<double> cov = fx.cov_slots(isel);
    const evaluate::ErrorSpec es = make_spec(fx, cov, etype, errsw, errmax);
    engine::EvalWork work;
    const int nerr = etype >= 1 ? static_cast<int>(nsel) : 0;
    for (Points& pts : batches) {
        engine::SurfaceSet s = fx.set();
        Matrix t(pts.ld, fx.nnull);
        FMatrix z(pts.ld, nsel), e(pts.ld, nsel);
        engine::EvalPoints ep = pts.view();
        if (etype == 0 && code == 0 && errsw == 0 && nout == 0) {
            engine::calrow(s, isel, code, ep, 1, t.view(), z.view(), nout, kSpecial, acc.rs(), acc.wt.view(), work);
        } else {
            evaluate::ErrorStats est{acc.emin.data(), acc.emax.data(), acc.esum.data()};
            evaluate::ErrorSums sums{acc.vsum.data(), acc.wt.view(), acc.wt2.view()};
            evaluate::calerw(s, isel, code, ep, 1, t.view(), z.view(), nout, e.view(), nerr, kSpecial, kSpecial,
                             acc.rs(), est, es, sums, work);
        }
    }
    RunResult r;
    if (nout == 0) evaluate::calavg(fx.nknots, fx.nnull, isel, code, fx.a.view(), fx.b.view(), acc.znum.data(),
                                    acc.zsum.data(), acc.wt.view());
    std::ostringstream out;
    evaluate::calstd(out, fx.nknots, fx.nnull, isel, code, es, acc.znum.data(), acc.vsum.data(), acc.wt.view(),
                     acc.wt2.view(), acc.stderr_.data());
    r.mean = acc.zsum;
    if (nout > 0)
        for (long j = 0; j < nsel; ++j) r.mean[j] /= acc.znum[j];
    r.stderr_ = acc.stderr_;
    r.znum = acc.znum;
    r.printed = out.str();
    return r;
}

// ---------------------------------------------------------------------------------------
// The mean value and its standard error against a direct computation over the points:
// the mean of the values, and the variance of the mean as the double sum over pairs of
// points of the covariances of their values (plus the independent errors of new
// observations for prediction).

TEST(Calstd, MeanAndStandardErrorAgainstDirectComputation) {
    struct Case {
        int code, etype, errsw, nout;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 2}, {0, 4, 1, 0}, {5, 3, 0, 0}, {1, 1, 0, 0},
        {1, 2, 0, 0}, {1, 4, 1, 2}, {2, 1, 0, 0}, {2, 2, 0, 0}, {2, 4, 1, 0}, {0, 0, 0, 2},
    };
    for (const bool sv : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(sv ? "surface variables" : "head variables") + " code " + std::to_string(c.code) +
                         " type " + std::to_string(c.etype) + " switch " + std::to_string(c.errsw) + " nout " +
                         std::to_string(c.nout));
            Fixture fx(sv, 15, 3, 201);
            const std::vector<int> isel{1, 3};
            std::vector<Points> batches{Points(fx, 12, 12, 2, 202, 5), Points(fx, 9, 12, 2, 203)};
            const std::vector<float> errmax{0.9f, 0.9f};
            const RunResult r = run_all(fx, isel, c.code, c.etype, c.errsw, errmax, c.nout, batches);
            const bool pred = c.etype == 2 || c.etype == 4;
            for (int ir = 1; ir <= 2; ++ir) {
                const int k = isel[ir - 1];
                const double V = fx.var[k - 1];
                // The counted points with their basis vectors, values and variances.
                std::vector<std::vector<double>> bs;
                std::vector<double> fs, mvs;
                for (Points& pts : batches)
                    for (long p = 1; p <= pts.n; ++p) {
                        if (pts.mask[p - 1]) continue;
                        auto w = dense_basis(fx, pts, p, k, ir);
                        const double mv = V * dense_quad(fx, w, k);
                        const double se = std::sqrt(pred ? mv + V : mv);
                        if (c.errsw && se > errmax[ir - 1]) continue;
                        fs.push_back(dense_value(fx, w, k));
                        mvs.push_back(mv);
                        bs.push_back(std::move(w));
                    }
                const double n = static_cast<double>(bs.size());
                ASSERT_EQ(r.znum[ir - 1], n);
                ASSERT_GT(n, 3);
                // Weights of each point in the linearised error of the mean.
                std::vector<double> g(bs.size()), h(bs.size());
                double mean = 0.0, q3 = 0.0;
                for (size_t i = 0; i < bs.size(); ++i) {
                    const double f = fs[i], mv = mvs[i], tv = pred ? mv + V : mv;
                    const double msr = fx.msr[k - 1], sqb = fx.sqb[k - 1];
                    switch (c.code) {
                    case 1:
                        mean += std::exp(f + 0.5 * msr);
                        g[i] = std::exp(f + 0.5 * V);
                        h[i] = g[i] * std::sqrt(mv);
                        q3 += (std::exp(V) - 1) * g[i] * g[i] * (std::exp(tv) + std::exp(mv) - 1);
                        break;
                    case 2: {
                        const double p = std::max(f, 0.0);
                        mean += p * p + msr / (1 + std::exp(-f / sqb));
                        g[i] = p;
                        h[i] = std::sqrt(mv);
                        // A new observation's error adds 4 VAR (p^2 + mv) + 2 VAR^2 to the
                        // variance of its squared value.
                        q3 += 4 * V * (p * p + mv) + 2 * V * V;
                        break;
                    }
                    default:
                        mean += f;
                        g[i] = 1.0;
                        h[i] = 0.0;
                        q3 += V;
                        break;
                    }
                }
                mean /= n;
                // Double sums over pairs of points of b_i' C b_j.
                double s1 = 0.0, s2 = 0.0, scale = 0.0;
                const long nb = fx.nb();
                for (size_t i = 0; i < bs.size(); ++i)
                    for (size_t j = 0; j < bs.size(); ++j) {
                        double bcb = 0.0;
                        for (long a = 1; a <= nb; ++a)
                            for (long b = 1; b <= nb; ++b)
                                bcb += bs[i][a - 1] * fx.cov(a, (k - 1) * nb + b) * bs[j][b - 1];
                        s1 += g[i] * g[j] * bcb;
                        s2 += h[i] * h[j] * bcb;
                        scale += std::abs(g[i] * g[j] * bcb) + std::abs(h[i] * h[j] * bcb);
                    }
                double var_mean;
                if (c.code == 1)
                    var_mean = V * s1 + 0.5 * V * s2 + (pred ? q3 : 0.0);
                else if (c.code == 2)
                    var_mean = 4 * V * s1 + 2 * V * s2 + (pred ? q3 : 0.0);
                else
                    var_mean = V * s1 + (pred ? q3 : 0.0);
                const double want = std::sqrt(var_mean) / n;
                // Written values are single precision: their mean is good to about 1e-7.
                EXPECT_NEAR(r.mean[ir - 1], mean, (c.nout > 0 ? 1e-6 : 1e-9) * (std::abs(mean) + 1.0));
                EXPECT_NEAR(r.stderr_[ir - 1], want, 1e-9 * want + 1e-9 * std::sqrt(4 * V * scale) / n);
            }
            // Back-transformed surfaces print their variance terms, one line per surface.
            const size_t lines = (c.code == 1 || c.code == 2) ? 2 : 0;
            EXPECT_EQ(count_lines(r.printed, "V1, V2, V3, SD ="), lines);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Worked cases on surfaces whose values are set by hand: f = x2 (the second spline
// variable, untransformed), knot coefficients 0, zero covariance unless said otherwise.

Fixture linear_fixture(int nsurf) {
    Fixture fx(false, 4, nsurf, 301);
    std::fill(fx.a.data.begin(), fx.a.data.end(), 0.0);
    std::fill(fx.b.data.begin(), fx.b.data.end(), 0.0);
    std::fill(fx.cov.data.begin(), fx.cov.data.end(), 0.0);
    for (int k = 1; k <= nsurf; ++k) fx.a(3, k) = 1.0;
    return fx;
}

Points points_at(const Fixture& fx, const std::vector<double>& x2) {
    const long n = static_cast<long>(x2.size());
    Points pts(fx, n, std::max(n, 1L), 2, 302);
    for (long p = 1; p <= n; ++p) pts.x0(p, 2) = x2[p - 1];
    return pts;
}

TEST(Calavg, MeanOfTheValues) {
    struct Case {
        const char* name;
        int code;
        std::vector<double> x2;
        std::vector<int> mask;
        double mean;
    };
    const std::vector<Case> cases = {
        {"two points with values 1 and 3", 0, {1.0, 3.0}, {0, 0}, 2.0},
        {"occurrence: the mean before the threshold", 5, {0.2, 0.6, 0.7}, {0, 0, 0}, 0.5},
        {"masked points stay out", 0, {1.0, 100.0, 3.0}, {0, 1, 0}, 2.0},
        {"no point: 0", 0, {1.0}, {1}, 0.0},
        {"square root, no point: the sum stays 0", 2, {1.0}, {1}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx = linear_fixture(1);
        fx.sqb[0] = 0.0;
        std::vector<Points> batches{points_at(fx, c.x2)};
        batches[0].mask = c.mask;
        const RunResult r = run_all(fx, {1}, c.code, 1, 0, {0.0f}, 0, batches);
        EXPECT_DOUBLE_EQ(r.mean[0], c.mean);
        if (c.mean == 0.0) {
            EXPECT_EQ(r.stderr_[0], 0.0);
        }
        EXPECT_EQ(r.printed, "");  // no counted point, or no back-transformation: no line
    }
}

// Without a back-transformation the mean is the surface at the mean basis vector: with
// the values written or not, and through calrow or calerw, the same mean and error.
TEST(Calstd, SameStandardErrorWithOrWithoutValues) {
    Fixture fx(false, 20, 2, 311);
    std::vector<Points> b1{Points(fx, 30, 30, 2, 312, 4)};
    std::vector<Points> b2 = b1;
    const RunResult summary = run_all(fx, {1, 2}, 0, 0, 0, {0.0f, 0.0f}, 0, b1);
    const RunResult values = run_all(fx, {1, 2}, 0, 0, 0, {0.0f, 0.0f}, 2, b2);
    for (int j = 0; j < 2; ++j) {
        EXPECT_GT(summary.stderr_[j], 0.0);
        EXPECT_NEAR(values.stderr_[j], summary.stderr_[j], 1e-12 * summary.stderr_[j]);
        EXPECT_NEAR(values.mean[j], summary.mean[j], 1e-6 * std::abs(summary.mean[j]));
    }
}

// b'Cb = 0 at every point: prediction gives sqrt(VAR/N), the model 0; types 0, 1 and 3
// agree, and 2 and 4 (the 95% factor is not applied to the mean).
TEST(Calstd, ErrorTypesWithZeroCovariance) {
    struct Case {
        int etype;
        double want;
    };
    const double v = 0.36, n = 4;
    const std::vector<Case> cases = {
        {0, 0.0}, {1, 0.0}, {3, 0.0}, {2, std::sqrt(v / n)}, {4, std::sqrt(v / n)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.etype);
        Fixture fx = linear_fixture(1);
        fx.var[0] = v;
        std::vector<Points> batches{points_at(fx, {1.0, 2.0, 3.0, 4.0})};
        const RunResult r = run_all(fx, {1}, 0, c.etype, 0, {0.0f}, 0, batches);
        EXPECT_DOUBLE_EQ(r.stderr_[0], c.want);
        EXPECT_DOUBLE_EQ(r.mean[0], 2.5);
    }
}

// Square root, prediction, zero covariance: each of the N new observations adds
// 4 VAR p^2 + 2 VAR^2 to the variance of the sum of the squared values.
TEST(Calstd, SquareRootPredictionOverSeveralPoints) {
    Fixture fx = linear_fixture(1);
    fx.var[0] = 0.25;
    fx.sqb[0] = 0.0;
    std::vector<Points> batches{points_at(fx, {1.0, 2.0, 3.0})};
    const RunResult r = run_all(fx, {1}, 2, 2, 0, {0.0f}, 0, batches);
    // 4*0.25*(1 + 4 + 9) + 3*2*0.0625 = 14.375; sqrt(14.375)/3
    EXPECT_DOUBLE_EQ(r.stderr_[0], std::sqrt(14.375) / 3.0);
    EXPECT_DOUBLE_EQ(r.mean[0], 14.0 / 3.0);
}

// The printed variance terms: one line per back-transformed surface with points, in
// selection order, with sqrt(q1)/N, sqrt(q2)/N, sqrt(q3)/N and the standard error.
TEST(Calstd, PrintedVarianceTerms) {
    Fixture fx = linear_fixture(3);
    fx.var = {0.25, 0.25, 1.0};
    fx.sqb = {0.0, 0.0, 0.0};
    std::vector<Points> batches{points_at(fx, {1.0, 2.0, 3.0})};
    const RunResult r = run_all(fx, {1, 3}, 2, 2, 0, {0.0f, 0.0f}, 0, batches);
    // Surface 1: q3 = 14.375 (above); surface 3, VAR 1: 4*14 + 6 = 62.
    const double s1 = std::sqrt(14.375) / 3, s3 = std::sqrt(62.0) / 3;
    EXPECT_DOUBLE_EQ(r.stderr_[0], s1);
    EXPECT_DOUBLE_EQ(r.stderr_[1], s3);
    // Expected text as gfortran writes (/,' SQUARE ROOT V1, V2, V3, SD =',4G12.4) with
    // 0, 0, sqrt(14.375)/3, sqrt(14.375)/3 and 0, 0, sqrt(62)/3, sqrt(62)/3.
    EXPECT_EQ(r.printed,
              "\n SQUARE ROOT V1, V2, V3, SD =   0.000       0.000       1.264       1.264    \n"
              "\n SQUARE ROOT V1, V2, V3, SD =   0.000       0.000       2.625       2.625    \n");
    Fixture fl = linear_fixture(1);
    std::vector<Points> b2{points_at(fl, {0.5})};
    const RunResult rl = run_all(fl, {1}, 1, 1, 0, {0.0f}, 0, b2);
    EXPECT_EQ(rl.printed.rfind("\n EXPONENTIAL V1, V2, V3, SD =", 0), 0u) << rl.printed;
}

}  // namespace
