// The parallel paths against the one-core path: the same fixtures run with the core count
// forced to 1, 2 and 7 give the same values. The evaluation shares and the kernel matrix
// columns do not depend on the core count, so those agree bit for bit; the tridiagonal
// reduction runs in BLAS, whose threads may sum in another order, so it agrees to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../engine/eval_fixture.hpp"
#include "../engine/eval_oracle.hpp"
#include "tests/support/solve_support.hpp"
#include "engine/decompose.hpp"
#include "engine/evaluation.hpp"
#include "evaluate/errors.hpp"
#include "parallel/parallel.hpp"

namespace {

using namespace evaltest;

constexpr float kSpecial = -999.0f;
constexpr int kCoreCounts[] = {1, 2, 7};

// Restores the detected core count when a test ends.
struct Cores {
    explicit Cores(int n) { parallel::set_cores(n); }
    ~Cores() { parallel::set_cores(0); }
};

// Everything an evaluation writes: output values, errors, statistics and summed vectors.
struct Outputs {
    std::vector<float> z, e;
    std::vector<std::vector<double>> sums;
};

// Values of two surfaces at rows x cols points (some masked), written (nout = 2) or
// accumulated (nout = 0), by calrow; with errors by calerw when `errors`. by_row: one
// call per row of `cols` points, else one call for all with rows of `cols` points.
Outputs evaluate_all(bool surface_vars, int code, int nout, bool errors, long rows = 1, long cols = 1500,
                     bool by_row = false) {
    Fixture fx(surface_vars, 120, 2, 501);
    const long n = rows * cols;
    Points pts(fx, n, n, 2, 502, 7);
    engine::SurfaceSet s = fx.set();
    Matrix t(n, fx.nnull);
    FMatrix z(n, 2, 5.0f), e(n, 2, 5.0f);
    const std::vector<int> isel{1, 2};
    const bool shared = !surface_vars && (code == 0 || code == 5);
    Acc acc(2, fx.nb(), shared ? 1 : 2, code == 0 || code == 5 ? 0 : fx.nb());
    engine::EvalWork work;
    const std::vector<double> cov = fx.cov_slots(isel);
    const std::vector<float> errmax{0.0f, 0.0f};
    evaluate::ErrorSpec es;
    es.etype = 2;
    es.errsw = 0;
    es.errmax = errmax.data();
    es.cov = cov.data();
    es.ldcov = fx.nb();
    es.var = fx.var.data();
    evaluate::ErrorStats est{acc.emin.data(), acc.emax.data(), acc.esum.data()};
    evaluate::ErrorSums sums{acc.vsum.data(), acc.wt.view(), acc.wt2.view()};
    // Points first..first + count - 1 in one call.
    auto call = [&](long first, long count, long row) {
        engine::EvalPoints ep = pts.view();
        ep.n = count;
        ep.row = row;
        ep.x = ep.x.block(first, 1, count, ep.x.cols);
        ep.x0 = ep.x0.block(first, 1, count, ep.x0.cols);
        ep.x1 = ep.x1.block(first, 1, count, ep.x1.cols);
        ep.mask += first - 1;
        const Mat tv = t.view().block(first, 1, count, t.cols);
        const FMat zv = z.view().block(first, 1, count, 2), ev = e.view().block(first, 1, count, 2);
        if (errors)
            evaluate::calerw(s, isel, code, ep, 1, tv, zv, nout, ev, nout, kSpecial, kSpecial, acc.rs(), est, es, sums,
                             work);
        else
            engine::calrow(s, isel, code, ep, 1, tv, zv, nout, kSpecial, acc.rs(), acc.wt.view(), work);
    };
    if (by_row)
        for (long r = 0; r < rows; ++r) call(r * cols + 1, cols, 0);
    else
        call(1, n, rows > 1 ? cols : 0);
    return {z.data, e.data, {acc.zmin, acc.zmax, acc.zsum, acc.znum, acc.vsum, acc.emin, acc.emax, acc.esum,
                             acc.wt.data, acc.wt2.data}};
}

struct Case {
    const char* name;
    bool surface_vars;
    int code, nout;
    bool errors;
};
const Case kCases[] = {
    {"values written", false, 0, 2, false},
    {"mean of the basis vectors", false, 0, 0, false},
    {"back-transformed means, surface variables", true, 1, 0, false},
    {"values and errors written", false, 1, 2, true},
    {"mean basis vectors with errors", false, 0, 0, true},
    {"square-root means with errors, surface variables", true, 2, 0, true},
};

TEST(ParallelPaths, EvaluationIsTheSameOnAnyNumberOfCores) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Outputs one;
        {
            const Cores cores(1);
            one = evaluate_all(c.surface_vars, c.code, c.nout, c.errors);
        }
        for (const int k : kCoreCounts) {
            SCOPED_TRACE(k);
            const Cores cores(k);
            const Outputs many = evaluate_all(c.surface_vars, c.code, c.nout, c.errors);
            EXPECT_EQ(many.z, one.z);
            EXPECT_EQ(many.e, one.e);
            EXPECT_EQ(many.sums, one.sums);
        }
    }
}

// Grid rows evaluated many to a call give what one call per row gives, bit for bit, on
// any number of cores: rows shorter than a block (which must not share one), rows longer
// than a block, and more points than one pool loop takes.
TEST(ParallelPaths, RowsTakenTogetherAsOneRowAtATime) {
    struct Grid {
        long rows, cols;
    };
    for (const Grid g : {Grid{7, 300}, Grid{3, 1100}, Grid{61, 1100}}) {
        for (const Case& c : kCases) {
            if (c.errors && g.rows * g.cols > engine::kEvalBatch) continue;  // the values path alone loops by batch
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(g.rows) + " rows of " + std::to_string(g.cols));
            Outputs one;
            {
                const Cores cores(1);
                one = evaluate_all(c.surface_vars, c.code, c.nout, c.errors, g.rows, g.cols, true);
            }
            for (const int k : kCoreCounts) {
                SCOPED_TRACE(k);
                const Cores cores(k);
                const Outputs many = evaluate_all(c.surface_vars, c.code, c.nout, c.errors, g.rows, g.cols);
                EXPECT_EQ(many.z, one.z);
                EXPECT_EQ(many.e, one.e);
                EXPECT_EQ(many.sums, one.sums);
            }
        }
    }
}

// The kernel matrix (its columns and both mirror copies) bit for bit, and the tridiagonal
// reduction that follows to rounding.
TEST(ParallelPaths, KernelMatrixAndReductionOnAnyNumberOfCores) {
    const long n = 700;
    const auto p = support::make_points(n, 2, 0, 601);
    double cst = 0.0;
    int nk = 0;
    engine::const_(2, 0, 2, nk, 0, cst);
    auto run = [&](int k) {
        const Cores cores(k);
        Matrix km(n, n), d(n, 2), z(n, n);
        engine::dcalks(p.x.view(), n, 2, p.varmap.data(), 2, 0, cst, nullptr, km.view(), 0);
        const Matrix kernel = km;
        engine::tridag(km.view(), n, d.view(), z.view());
        return std::vector<Matrix>{kernel, d, z};
    };
    const std::vector<Matrix> one = run(1);
    for (const int k : kCoreCounts) {
        SCOPED_TRACE(k);
        const std::vector<Matrix> many = run(k);
        EXPECT_EQ(many[0].data, one[0].data);
        // The tridiagonal form is not a continuous function of rounding where eigenvalues
        // cluster, so compare what any orthogonal reduction keeps: the trace and the sum
        // of squares of T, and the orthogonality of z.
        auto invariants = [&](const std::vector<Matrix>& r) {
            double tr = 0.0, sq = 0.0;
            for (long i = 1; i <= n; ++i) {
                tr += r[1](i, 1);
                sq += r[1](i, 1) * r[1](i, 1) + (i > 1 ? 2.0 * r[1](i, 2) * r[1](i, 2) : 0.0);
            }
            return std::pair{tr, sq};
        };
        const auto [tr1, sq1] = invariants(one);
        const auto [trk, sqk] = invariants(many);
        double frob = 0.0;
        for (double v : one[0].data) frob += v * v;
        EXPECT_NEAR(trk, tr1, 1e-12 * std::sqrt(frob) * n);
        EXPECT_NEAR(sqk, sq1, 1e-12 * frob);
        EXPECT_NEAR(sqk, frob, 1e-12 * frob);
        double worst = 0.0;
        for (long i = 1; i <= n; i += 37)
            for (long j = 1; j <= n; j += 41) {
                double s = 0.0;
                for (long r = 1; r <= n; ++r) s += many[2](r, i) * many[2](r, j);
                worst = std::max(worst, std::abs(s - (i == j ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst, 1e-12);
    }
}

}  // namespace
