// Surface values with standard errors (calerw, errsur): errors against a direct b'Cb from
// the model formula, against the point-by-point evaluation, every error type and
// back-transform code, and the maximum standard errors.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../engine/eval_fixture.hpp"
#include "../engine/eval_oracle.hpp"
#include "engine/evaluation.hpp"
#include "evaluate/errors.hpp"
#include "recio/error.hpp"

namespace {

using namespace evaltest;

// Marks the values and errors of points that are skipped, and is passed to calerw as both special
// values; the tests compare outputs against it exactly.
constexpr float kSpecial = -999.0f;
// 1.96 rounded to single precision and widened back to double, so the expected interval widths use
// the same factor as code held in float.
constexpr double k196 = 1.9600000381469727;  // the single precision 1.96

// Everything one calerw call needs, for a fixture and a selection.
struct ErrRun {
    // Held by reference: the Fixture must outlive the ErrRun, and the covariance slots are copied
    // from it once, at construction.
    Fixture& fx;
    std::vector<int> isel;
    int code, etype, errsw;
    std::vector<float> errmax;
    int nout, nerr;
    std::vector<double> cov;
    // Declared after isel, code and errsw on purpose: its initializer calls w1() and w2(), which
    // read those members, so they must already be set.
    Acc acc;
    engine::EvalWork work;

    // The covariance is taken from f.cov_slots for the selected surfaces only, so slot j of cov
    // belongs to isel[j] and has fx.nb() rows.
    ErrRun(Fixture& f, std::vector<int> sel, int btcode, int type, int sw, std::vector<float> mx, int no, int ne)
        : fx(f),
          isel(std::move(sel)),
          code(btcode),
          etype(type),
          errsw(sw),
          errmax(std::move(mx)),
          nout(no),
          nerr(ne),
          cov(f.cov_slots(isel)),
          acc(static_cast<long>(isel.size()), f.nb(), w1(), w2()) {
        // An empty list of maxima becomes one 0 per selected surface, so spec().errmax always
        // points at nsel entries.
        if (errmax.empty()) errmax.assign(isel.size(), 0.0f);
    }
    long nsel() const { return static_cast<long>(isel.size()); }
    // Passed to Acc as a column count: it is 1 only for head variables, with code 0 or 5 and no
    // maximum; otherwise it is one per selected surface.
    long w1() const {
        return (!fx.surface_vars && (code == 0 || code == 5) && errsw == 0) ? 1 : static_cast<long>(isel.size());
    }
    // Also passed to Acc: 0 for codes 0 and 5, and fx.nb() for every other code.
    long w2() const { return code == 0 || code == 5 ? 0 : fx.nb(); }
    // The spec holds raw pointers into this object's vectors, so it is valid only while this
    // ErrRun lives and those vectors are not resized.
    evaluate::ErrorSpec spec() const {
        evaluate::ErrorSpec es;
        es.etype = etype;
        es.errsw = errsw;
        es.errmax = errmax.data();
        es.cov = cov.data();
        es.ldcov = fx.nb();
        es.var = fx.var.data();
        return es;
    }
    // The same error settings in the oracle's form, so the oracle and calerw decide identically
    // which points go and what the special value is.
    OracleErrors oracle_errors(FMatrix* e) const {
        OracleErrors o;
        o.etype = etype;
        o.errsw = errsw;
        o.errmax = errmax;
        o.e = e;
        o.nerr = nerr;
        o.especial = kSpecial;
        return o;
    }
    // Each call builds a fresh work matrix of pts.ld rows by nnull and sends the results into the
    // same acc, so repeated calls accumulate statistics.
    void call(Points& pts, FMatrix& z, FMatrix& e) {
        engine::SurfaceSet s = fx.set();
        Matrix t(pts.ld, fx.nnull);
        engine::EvalPoints ep = pts.view();
        evaluate::ErrorStats est{acc.emin.data(), acc.emax.data(), acc.esum.data()};
        evaluate::ErrorSums sums{acc.vsum.data(), acc.wt.view(), acc.wt2.view()};
        evaluate::calerw(s, isel, code, ep, 1, t.view(), z.view(), nout, e.view(), nerr, kSpecial, kSpecial, acc.rs(),
                         est, spec(), sums, work);
    }
};

// The value and error of one point by the definitions, from f and b'Cb.
struct Expect {
    double v, err;
};
// Clamps var*b'Cb at 0 and adds var for prediction types 2 and 4; types 3 and 4 scale by k196.
// Example: code 0, type 2, var 0.25, b'Cb 0 gives tv 0.25, se 0.5, and 0.98 for type 4.
Expect expected(int code, int etype, double f, double btcb, double var, double msr, double sqb) {
    const double mv = std::max(var * btcb, 0.0);
    const bool pred = etype == 2 || etype == 4, ci = etype == 3 || etype == 4;
    const double tv = pred ? mv + var : mv;
    const double se = std::sqrt(tv);
    // Code 1 is the log case: value exp(f + MSR/2); the interval is a factor exp(1.96 se). Code 2
    // squares max(f, 0), adds a logistic term only when SQB > 0, and takes se*sqrt(4p² + 2tv) as
    // the error.
    switch (code) {
    case 1:
        return {std::exp(f + 0.5 * msr), ci ? std::exp(k196 * se) : std::exp(f + 0.5 * tv) * std::sqrt(std::exp(tv) - 1.0)};
    case 2: {
        const double p = std::max(f, 0.0);
        const double sd = se * std::sqrt(4 * p * p + 2 * tv);
        return {p * p + (sqb > 0 ? msr / (1 + std::exp(-f / sqb)) : 0.0), ci ? k196 * sd : sd};
    }
    // Codes 0 and 5, and any other code, take f unchanged and the plain standard error.
    default:
        return {f, ci ? k196 * se : se};
    }
}

// ---------------------------------------------------------------------------------------
// Against b'Cb computed directly from the model formula

TEST(Calerw, ValuesAndErrorsAgreeWithDirectQuadraticForm) {
    for (const int code : {0, 1, 2, 5}) {
        for (const int etype : {1, 2, 3, 4}) {
            SCOPED_TRACE("code " + std::to_string(code) + " type " + std::to_string(etype));
            Fixture fx(false, 30, 3, 101);
            Points pts(fx, 25, 25, 2, 102, 6);
            ErrRun run(fx, {1, 3}, code, etype, 0, {}, 2, 2);
            // Only the upper triangle of a covariance is read: a NaN below it shows otherwise.
            const long nb = fx.nb();
            for (long j = 0; j < 2; ++j)
                for (long c = 1; c <= nb; ++c)
                    for (long r = c + 1; r <= nb; ++r) run.cov[j * nb * nb + (c - 1) * nb + (r - 1)] = std::nan("");
            FMatrix z(25, 2), e(25, 2);
            run.call(pts, z, e);
            for (long js = 1; js <= 2; ++js) {
                const int k = run.isel[js - 1];
                for (long p = 1; p <= 25; ++p) {
                    // Masked points must carry kSpecial in both outputs and are left out of the
                    // count checked below.
                    if (pts.mask[p - 1]) {
                        EXPECT_EQ(z(p, js), kSpecial);
                        EXPECT_EQ(e(p, js), kSpecial);
                        continue;
                    }
                    const auto w = dense_basis(fx, pts, p, k, static_cast<int>(js));
                    double fs = 0.0, qs = 0.0;
                    const double f = dense_value(fx, w, k, &fs);
                    const double q = dense_quad(fx, w, k, &qs);
                    auto ex = [&](double df, double dq) {
                        return expected(code, etype, f + df, q + dq, fx.var[k - 1], fx.msr[k - 1], fx.sqb[k - 1]);
                    };
                    // Tolerance: how far the definitions move when f and b'Cb move by
                    // their rounding bounds in another summation order.
                    const double df = 1e-12 * fs, dq = 1e-12 * qs;
                    const Expect x = ex(0, 0), hi = ex(df, dq), lo = ex(-df, -dq);
                    EXPECT_NEAR(z(p, js), x.v, fulp(x.v) + std::abs(hi.v - lo.v)) << p;
                    EXPECT_NEAR(e(p, js), x.err, fulp(x.err) + std::abs(hi.err - lo.err)) << p;
                }
            }
            // znum for each surface should count exactly the unmasked points, since no maximum is
            // set in this test.
            long live = 0;
            for (long p = 1; p <= 25; ++p) live += pts.mask[p - 1] == 0;
            EXPECT_EQ(run.acc.znum[0], live);
            EXPECT_EQ(run.acc.znum[1], live);
        }
    }
}

// The median standard error of surface k at the first 41 points, position ir.
float median_se(const Fixture& fx, const Points& pts, int k, int ir, int etype) {
    // With 41 values, nth_element at index 20 puts the middle one in place, so half the probe
    // points lie on each side of the returned maximum.
    std::vector<double> se;
    for (long p = 1; p <= 41; ++p) {
        const double mv = fx.var[k - 1] * dense_quad(fx, dense_basis(fx, pts, p, k, ir), k);
        se.push_back(std::sqrt(etype == 2 || etype == 4 ? mv + fx.var[k - 1] : mv));
    }
    std::nth_element(se.begin(), se.begin() + 20, se.end());
    return static_cast<float>(se[20]);
}

// ---------------------------------------------------------------------------------------
// Against the point-by-point evaluation: both layouts, every code, maximum standard errors
// on and off, values written or the mean mode, two calls accumulating.

TEST(Calerw, AgreesWithPointByPointEvaluation) {
    // Cycles etype through 1 to 4 across the 32 combinations, so each type meets each layout
    // without a fourth nested loop.
    int round = 0;
    for (const bool sv : {false, true}) {
        for (const int code : {0, 1, 2, 5}) {
            for (const int errsw : {0, 1}) {
                for (const int nout : {2, 0}) {
                    const int etype = 1 + (round++ % 4);
                    SCOPED_TRACE(std::string(sv ? "surface variables" : "head variables") + ", code " +
                                 std::to_string(code) + ", switch " + std::to_string(errsw) + ", nout " +
                                 std::to_string(nout) + ", type " + std::to_string(etype));
                    Fixture fx(sv, 120, 3, 111);
                    // Maxima at the median standard errors, so that some points go.
                    const Points probe(fx, 41, 41, 2, 121);
                    // Maxima at the median standard errors make both kept and dropped points
                    // likely, so the errsw path is exercised both ways.
                    ErrRun got(fx, {2, 3}, code, etype, errsw,
                               {median_se(fx, probe, 2, 1, etype), median_se(fx, probe, 3, 2, etype)}, nout, 2);
                    // A copy of the starting accumulators, so the oracle builds its totals
                    // independently of calerw across the same two calls.
                    Acc want = got.acc;
                    for (int call = 1; call <= 2; ++call) {
                        // The second call fills only 90 rows of a 600-row buffer, testing
                        // accumulation across calls and a partly used buffer.
                        const long n = call == 1 ? 600 : 90;
                        Points pts(fx, n, 600, 2, 120 + call, 8);
                        Points opts = pts;
                        // The outputs start at 55, so rows and columns that neither side writes
                        // (for example with nout 0) still compare equal only if both leave them
                        // alone.
                        FMatrix z(600, 2, 55.0f), e(600, 2, 55.0f), zo(600, 2, 55.0f), eo(600, 2, 55.0f);
                        got.call(pts, z, e);
                        OracleErrors oe = got.oracle_errors(&eo);
                        oracle_eval(fx, got.isel, code, opts, 1, zo, nout, kSpecial, want, &oe);
                        for (long js = 1; js <= 2; ++js)
                            for (long p = 1; p <= n; ++p) {
                                const double sz = 1e-10 * std::max(1.0, std::abs(static_cast<double>(zo(p, js))));
                                const double se = 1e-10 * std::max(1.0, std::abs(static_cast<double>(eo(p, js))));
                                ASSERT_NEAR(z(p, js), zo(p, js), fulp(zo(p, js)) + sz) << p;
                                ASSERT_NEAR(e(p, js), eo(p, js), fulp(eo(p, js)) + se) << p;
                            }
                    }
                    const Acc& g = got.acc;
                    EXPECT_EQ(g.znum, want.znum);
                    if (errsw) {  // some points went, some stayed
                        // Every count must be positive and below a bound under the 690 points of
                        // both calls, so some points were dropped and some kept.
                        for (double c : g.znum) EXPECT_TRUE(c > 0 && c < 690.0 - 690.0 / 8) << c;
                    }
                    // Tolerance is relative to the largest magnitude in the expected vector, at
                    // least 1, so sums near 0 are not held to a relative bound.
                    auto near = [](const std::vector<double>& a, const std::vector<double>& b, double rel) {
                        ASSERT_EQ(a.size(), b.size());
                        double scale = 1.0;
                        for (double v : b) scale = std::max(scale, std::abs(v));
                        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], rel * scale) << i;
                    };
                    near(g.zsum, want.zsum, 1e-6);
                    near(g.esum, want.esum, 1e-6);
                    near(g.vsum, want.vsum, 1e-10);
                    near(g.wt.data, want.wt.data, 1e-10);
                    near(g.wt2.data, want.wt2.data, 1e-10);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Worked cases on constant surfaces (knot coefficients 0) with a zero covariance, so that
// f = a1 and b'Cb = 0 exactly.

struct EdgeCase {
    const char* name;
    int code, etype;
    double f, var, msr, sqb;
    // A maximum of 0 also sets errsw to 0 in the run below, so no point is dropped.
    float errmax;  // 0: no maximum
    float z, e;
    // Points kept for each of the 3 points, 1 or 0; znum is checked against 3 times it.
    double count;
};

// Example: "log prediction error" has f 0.3, MSR 0.2 and tv 0.25, giving value exp(0.3 + 0.1) =
// exp(0.4) and error exp(0.425)*sqrt(exp(0.25) - 1).
TEST(Calerw, WorkedCases) {
    const float sp = kSpecial;
    const std::vector<EdgeCase> cases = {
        {"prediction: VAR 0.25 gives 0.5", 0, 2, 1.0, 0.25, 0, 0, 0, 1.0f, 0.5f, 1},
        {"model: b'Cb 0 gives 0", 0, 1, 1.0, 0.25, 0, 0, 0, 1.0f, 0.0f, 1},
        {"95% model interval of 0", 0, 3, 1.0, 0.25, 0, 0, 0, 1.0f, 0.0f, 1},
        {"95% prediction interval 0.98", 0, 4, 1.0, 0.25, 0, 0, 0, 1.0f, 0.98f, 1},
        {"standard error equal to the maximum is kept", 0, 2, 1.0, 0.25, 0, 0, 0.5f, 1.0f, 0.5f, 1},
        {"standard error above the maximum goes", 0, 2, 1.0, 0.5000001 * 0.5000001, 0, 0, 0.5f, sp, sp, 0},
        {"log: f 0, MSR 0, no variance: 1 and 0", 1, 1, 0.0, 0.25, 0.0, 0, 0, 1.0f, 0.0f, 1},
        {"log prediction error", 1, 2, 0.3, 0.25, 0.2, 0, 0, static_cast<float>(std::exp(0.4)),
         static_cast<float>(0.8151804536545525), 1},
        {"log 95%: a factor exp(1.96 se)", 1, 4, 0.3, 0.25, 0.2, 0, 0, static_cast<float>(std::exp(0.4)),
         static_cast<float>(2.6644562927498874), 1},
        {"square root f -1, SQB 0: value 0", 2, 1, -1.0, 0.25, 0.5, 0.0, 0, 0.0f, 0.0f, 1},
        {"square root f -1: the logistic term", 2, 1, -1.0, 0.25, 0.5, 1.0, 0, static_cast<float>(0.13447071068499755),
         0.0f, 1},
        {"square root f 2, se 0.5", 2, 2, 2.0, 0.25, 0.0, 0.0, 0, 4.0f, static_cast<float>(2.03100960115899), 1},
        {"square root 95%: 1.96 times the error", 2, 4, 2.0, 0.25, 0.0, 0.0, 0,
         4.0f, static_cast<float>(3.9807788957484886), 1},
        {"square root f -1, se 0.5: error of the squared value", 2, 2, -1.0, 0.25, 0.0, 0.0, 0, 0.0f,
         static_cast<float>(0.5 * std::sqrt(0.5)), 1},
        {"occurrence values are not thresholded", 5, 1, 0.73, 0.25, 0, 0, 0, 0.73f, 0.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx(false, 6, 1, 131);
        // Zero knot coefficients and covariance leave f = a(1,1) and b'Cb = 0 at every point,
        // whatever the point coordinates.
        std::fill(fx.a.data.begin(), fx.a.data.end(), 0.0);
        std::fill(fx.b.data.begin(), fx.b.data.end(), 0.0);
        std::fill(fx.cov.data.begin(), fx.cov.data.end(), 0.0);
        fx.a(1, 1) = c.f;
        fx.var[0] = c.var;
        fx.msr[0] = c.msr;
        fx.sqb[0] = c.sqb;
        Points pts(fx, 3, 3, 1, 132);
        ErrRun run(fx, {1}, c.code, c.etype, c.errmax > 0 ? 1 : 0, {c.errmax}, 1, 1);
        FMatrix z(3, 1), e(3, 1);
        run.call(pts, z, e);
        for (long p = 1; p <= 3; ++p) {
            EXPECT_EQ(z(p, 1), c.z);
            EXPECT_EQ(e(p, 1), c.e);
        }
        EXPECT_EQ(run.acc.znum[0], 3 * c.count);
        // When every point is dropped the accumulators keep their starting values: zmin 1e20f,
        // emax -1e20f, and zero sums and weights.
        if (c.count == 0) {
            EXPECT_EQ(run.acc.zmin[0], static_cast<double>(1.0e20f));
            EXPECT_EQ(run.acc.emax[0], static_cast<double>(-1.0e20f));
            EXPECT_EQ(run.acc.zsum[0], 0.0);
            for (double v : run.acc.wt.data) EXPECT_EQ(v, 0.0);
        }
    }
}

// With surface variables each surface has its own maximum: standard errors of 1.5 go
// against a maximum of 1.0 and stay against 2.0.
TEST(Calerw, MaximumStandardErrorPerSurface) {
    Fixture fx(true, 6, 2, 141);
    std::fill(fx.b.data.begin(), fx.b.data.end(), 0.0);
    std::fill(fx.cov.data.begin(), fx.cov.data.end(), 0.0);
    // With b'Cb 0 and type 2, the standard error is sqrt(2.25) = 1.5: above 1.0 for surface 1,
    // below 2.0 for surface 2, so esum for surface 2 is 4 × 1.5 = 6.
    fx.var = {2.25, 2.25};
    Points pts(fx, 4, 4, 2, 142);
    ErrRun run(fx, {1, 2}, 0, 2, 1, {1.0f, 2.0f}, 2, 2);
    FMatrix z(4, 2), e(4, 2);
    run.call(pts, z, e);
    for (long p = 1; p <= 4; ++p) {
        EXPECT_EQ(z(p, 1), kSpecial);
        EXPECT_EQ(e(p, 1), kSpecial);
        EXPECT_NE(z(p, 2), kSpecial);
        EXPECT_EQ(e(p, 2), 1.5f);
    }
    EXPECT_EQ(run.acc.znum, (std::vector<double>{0.0, 4.0}));
    EXPECT_EQ(run.acc.esum, (std::vector<double>{0.0, 6.0}));
}

TEST(Calerw, UnknownBackTransformationEndsTheRun) {
    Fixture fx(false, 6, 1, 151);
    Points pts(fx, 3, 3, 1, 152);
    // Codes outside 0, 1, 2 and 5 must throw recio::Fatal; z keeping its fill of 2.0 shows that
    // nothing was written before the throw.
    for (const int code : {3, 4, -1}) {
        ErrRun run(fx, {1}, code, 1, 0, {}, 1, 1);
        FMatrix z(3, 1, 2.0f), e(3, 1, 2.0f);
        std::string msg;
        try {
            run.call(pts, z, e);
        } catch (const recio::Fatal& ex) {
            msg = ex.what();
        }
        EXPECT_EQ(msg, "CALERW - ILLEGAL BACK-TRANSFORMATION CODE");
        for (float v : z.data) EXPECT_EQ(v, 2.0f);
    }
}

}  // namespace

namespace {

// A batch of no points (a point file whose length is a multiple of the batch) changes
// nothing, with or without errors.
TEST(Calerw, EmptyBatchChangesNothing) {
    // The no-errors branch calls engine::calrow directly with the same surfaces and accumulators,
    // so both paths are checked on a zero-point batch.
    for (const bool errors : {false, true}) {
        SCOPED_TRACE(errors);
        Fixture fx(false, 8, 2, 161);
        // A count of 0 in a buffer of 4 rows: every output cell must keep its fill of 3.0 and
        // every accumulator its starting value.
        Points pts(fx, 0, 4, 2, 162);
        ErrRun run(fx, {1, 2}, 0, 1, 0, {}, 2, 2);
        const Acc before = run.acc;
        FMatrix z(4, 2, 3.0f), e(4, 2, 3.0f);
        if (errors) {
            run.call(pts, z, e);
        } else {
            engine::SurfaceSet s = fx.set();
            Matrix t(4, fx.nnull);
            engine::EvalPoints ep = pts.view();
            engine::calrow(s, run.isel, 0, ep, 1, t.view(), z.view(), 2, kSpecial, run.acc.rs(), run.acc.wt.view(),
                           run.work);
        }
        for (float v : z.data) EXPECT_EQ(v, 3.0f);
        for (float v : e.data) EXPECT_EQ(v, 3.0f);
        EXPECT_EQ(run.acc.znum, before.znum);
        EXPECT_EQ(run.acc.zmin, before.zmin);
        EXPECT_EQ(run.acc.zmax, before.zmax);
        EXPECT_EQ(run.acc.zsum, before.zsum);
        EXPECT_EQ(run.acc.esum, before.esum);
        EXPECT_EQ(run.acc.wt.data, before.wt.data);
    }
}

}  // namespace
