// The full-knot fit on the shared fit road: every stage but the fitting pass is the
// road's; the pass is the full-knot algebra, where every data point is a knot.
#include "fulfit/run.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/data_checks.hpp"
#include "engine/decompose.hpp"
#include "engine/fit_road.hpp"
#include "engine/matrix.hpp"
#include "engine/memory.hpp"
#include "engine/model_codes.hpp"
#include "fulfit/file_dialogue.hpp"
#include "fulfit/full_knot.hpp"
#include "recio/file.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace fulfit {

namespace {

using engine::FitProblem;
using engine::Mat;
using engine::Matrix;

const recio::ProgramInfo kProgram{"FULFIT", "17/07/06", "THIN PLATE SMOOTHING SPLINE SURFACES, EVERY DATA POINT A KNOT",
                                  {5, 2}, {5, 2}};

// The largest site label width the dialogues allow, and the most variables a fit takes.
constexpr int kMaxWidth = 20;
constexpr int kMaxVars = 10;

// Work of one fitting pass beyond its two n by n matrices, in doubles per data point:
// the column blocks of the covariance records, the block reflector of the null-space
// factor and the workspace of the tridiagonal reduction.
constexpr long kPassWorkPerPoint = 256 + 64;

// The full-knot steps of the road and the arrays of its passes.
class FullKnotAlgebra final : public engine::FitAlgebra {
public:
    FullKnotAlgebra() : FitAlgebra("TOO FEW DATA POINTS", engine::ValidationLimits::kWidened) {}

    void read_files(FitProblem& fp, recio::TextIn& in, std::ostream& out) override {
        getfila(in, out, fp.sd.nnull, fp.program.max_width, fp.vars.nhead, fp.vars.nsurfvar, fp.sd.nsurf, fp.sd.nrelvar,
                fp.files);
    }
    void point_arrays(const FitProblem&, engine::Stage&) override {}

    // Stage 3: the arrays of the passes that the maximum data points size.
    void allocate_arrays(const FitProblem& fp) override {
        const long maxpts = fp.files.maxpts;
        engine::Stage stage;
        stage.matrix(v_, maxpts, fp.sd.nsurf)
            .matrix(t_, maxpts, fp.sd.nnull)
            .matrix(d_, maxpts, 2)
            .vector(wk_, maxpts * 4);
        stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY FOR SURFACES"));
    }

    // Every point with a flagged datum is removed, so that every pass fits all the points
    // left.
    void screen_data(FitProblem& fp, std::ostream& out) override {
        if (engine::remdat(out, fp.pts) != 0) fp.fail("POINTS WITH MISSING DATA");
    }
    std::vector<int> data_counts(FitProblem& fp, std::ostream&) override {
        return std::vector<int>(static_cast<size_t>(fp.sd.nsurf), static_cast<int>(fp.pts.n));
    }

    // The data points are the knots. Stage 4: the two n by n matrices of the passes.
    Knots choose_knots(FitProblem& fp, std::ostream&) override {
        const long n = fp.pts.n;
        engine::Stage stage;
        stage.matrix(w_, n, n);
        if (!fp.files.cov.empty()) stage.matrix(ww_, n, n);  // the second serves only the covariance file
        stage.work(8, n, kPassWorkPerPoint + 4 * fp.sd.nnull);
        stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY"));
        return {n, {}};
    }
    void prepare_passes(FitProblem&) override {}

    void reduce_pass(FitProblem& fp, engine::FitPass& pass) override;
    void solve_pass(FitProblem& fp, const engine::FitPass& pass) override;

    engine::FittedKnots fitted_knots(FitProblem& fp) override {
        return {fp.pts.x.view(), fp.pts.xs.view(), fp.pts.n, fp.vars.knotmap.data(), v_.view()};
    }
    void release_matrices() override {
        u_ = {};
        w_ = {};
        ww_ = {};
    }
    std::span<double> residual_work() override { return wk_; }

private:
    Matrix v_;                // projected data, then kernel coefficients, one column per surface
    Matrix t_;                // the weighted null-space matrix and its QR factor
    Matrix d_;                // the tridiagonal matrix
    std::vector<double> wk_;  // work of four columns
    engine::LargeMatrix w_, ww_;
    engine::TridiagFactor u_;  // the pass's reduction, from reduce_pass to solve_pass
};

// One full-knot pass up to the search: the null-space factor and the kernel at the data
// points, the tridiagonal reduction and projected data.
void FullKnotAlgebra::reduce_pass(FitProblem& fp, engine::FitPass& pass) {
    const engine::SurfaceDirectives& sd = fp.sd;
    const engine::Variables& vars = fp.vars;
    engine::DataPoints& pts = fp.pts;
    const long n = pts.n, q = pass.q, maxpts = fp.files.maxpts;
    const int nnull = sd.nnull;
    const double* sigma = pts.sigma.view().col(pass.rv_column);
    Mat x = pts.x.view(), w = w_.view(), t = t_.view(), d = d_.view();
    Mat zz = fp.zz.view().block(1, pass.first, maxpts, pass.surfaces);
    Mat v = v_.view().block(1, pass.first, maxpts, pass.surfaces);

    engine::dcalts(x, n, vars.nvar, vars.nspl, vars.varmap.data(), t, sd.order, nnull, fp.aux.data(), sigma,
                   engine::kNullSigmaWeightedQr);
    engine::dcalks(x, n, vars.nspl, vars.varmap.data(), sd.order, sd.ctype, sd.kconst, sigma, w,
                   engine::kKernelSigmaWeighted);
    // Everything the printed results and the surface and optimisation files hold comes from
    // the reflectors of the reduction, whether or not a file needs the basis, so that both
    // runs give the same numbers.
    u_ = {};
    engine::pospar(n, t, nnull, fp.aux.data(), w, q, d, pass.rho0, &u_);
    engine::project_data(t, n, nnull, q, fp.aux.data(), zz, pass.surfaces, w, v, &u_);
    pass.data = n;
    pass.d = d;
    pass.v = v;
    pass.wk = Mat(wk_.data(), n, 4, n);
}

// The rest of a full-knot pass: the coefficients, fitted values, standard errors and
// coefficient covariances.
void FullKnotAlgebra::solve_pass(FitProblem& fp, const engine::FitPass& pass) {
    const engine::SurfaceDirectives& sd = fp.sd;
    engine::SurfaceResults& res = fp.res;
    engine::DataPoints& pts = fp.pts;
    const long n = pts.n, q = pass.q, maxpts = fp.files.maxpts;
    const int nnull = sd.nnull;

    const int s0 = pass.first, nsp = pass.surfaces;
    const size_t e0 = pass.e0();
    const double* sigma = pts.sigma.view().col(pass.rv_column);
    Mat w = w_.view(), t = t_.view(), d = d_.view(), wk = pass.wk;
    Mat zz = fp.zz.view().block(1, s0, maxpts, nsp);
    Mat v = v_.view().block(1, s0, maxpts, nsp);
    Mat z = pts.z.view().block(1, s0, maxpts, nsp);
    Mat b = res.b.view().block(1, 1 + (s0 - 1) * nnull, nnull, static_cast<long>(nnull) * nsp);
    Mat a = res.a.view().block(1, s0, nnull, nsp);
    engine::solve_coefficients(t, n, nnull, w, q, v, nsp, d, &res.rho[e0], zz, a, wk, &u_, fp.aux.data());
    calfta(z, n, nsp, v, zz, sigma, &res.rho[e0]);
    engine::nullcov(nsp, n, q, nnull, t, fp.aux.data(), w, d, u_, &res.rho[e0], &res.var[e0], b, wk);
    if (!fp.files.needs_basis()) return;
    engine::form_basis(t, n, nnull, q, fp.aux.data(), w, u_);
    if (!fp.files.list.empty())
        diaga(nsp, n, q, nnull, w, d, &res.rho[e0], &res.var[e0], fp.za.view().block(1, s0, maxpts, nsp), sigma, wk);
    if (fp.cov_file)
        engine::stderr_(fp.cov_file.get(), nsp, n, q, nnull, w, d, &res.rho[e0], t, Mat(), ww_.view(), &res.var[e0],
                        sigma, engine::kScaleBySigma, wk, fp.files.cov);
}

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs,
         const RunOptions& options) {
    FullKnotAlgebra algebra;
    engine::run_fit(is, out, start, outputs, kProgram, kMaxWidth, kMaxVars, options, algebra);
}

}  // namespace fulfit
