// The full-knot fit on the shared fit road: every stage but the fitting pass is the
// road's; the pass is the full-knot algebra, where every data point is a knot.
#include "fulfit/run.hpp"

#include <algorithm>
#include <memory>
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
#include "parallel/parallel.hpp"
#include "recio/file.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace fulfit {

namespace {

using engine::Bytes;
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

// The arrays of the full-knot passes: allocation stage 3 (sized by the maximum data
// points) and stage 4 (the two n by n matrices).
struct FullKnotArrays {
    Matrix v;                // projected data, then kernel coefficients, one column per surface
    Matrix t;                // the weighted null-space matrix and its QR factor
    Matrix d;                // the tridiagonal matrix
    std::vector<double> wk;  // work of four columns
    engine::LargeMatrix w, ww;
    // The basis of the reduction serves only the error covariance file and the standard
    // errors of the data list, the second matrix only the covariance file.
    bool basis = true, cov_work = true;
};

// Stage 3: the arrays of the passes that the maximum data points size.
void allocate_pass_arrays(const FitProblem& fp, FullKnotArrays& fk) {
    const long maxpts = fp.files.maxpts;
    const int ns = fp.sd.nsurf, nnull = fp.sd.nnull;
    engine::allocate_stage(Bytes()
                               .add(8, maxpts, ns)     // v
                               .add(8, maxpts, nnull)  // t
                               .add(8, maxpts, 2 + 4)  // d, wk
                               .value(),
                           fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY FOR SURFACES"), [&] {
                               fk.v = Matrix(maxpts, ns);
                               fk.t = Matrix(maxpts, nnull);
                               fk.d = Matrix(maxpts, 2);
                               fk.wk.assign(static_cast<size_t>(maxpts) * 4, 0.0);
                           });
}

// Stage 4: the two n by n matrices of the passes.
void allocate_pass_matrices(const FitProblem& fp, FullKnotArrays& fk) {
    const long n = fp.pts.n;
    engine::allocate_stage(
        Bytes().add(8, n, n, fk.cov_work ? 2 : 1).add(8, n, kPassWorkPerPoint + 4 * fp.sd.nnull).value(),
        fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY"), [&] {
            fk.w = engine::LargeMatrix(n, n);
            if (fk.cov_work) fk.ww = engine::LargeMatrix(n, n);
        });
}

// One full-knot pass: the null-space factor and the kernel at the data points, the
// tridiagonal reduction and projected data, the road's smoothing search, then the
// coefficients, fitted values, standard errors and coefficient covariances.
void fit_pass(FitProblem& fp, FullKnotArrays& fk, int number, long q) {
    const engine::SurfaceDirectives& sd = fp.sd;
    const engine::Variables& vars = fp.vars;
    engine::SurfaceResults& res = fp.res;
    engine::DataPoints& pts = fp.pts;
    const long n = pts.n, maxpts = fp.files.maxpts;
    const int nnull = sd.nnull;

    engine::FitPass pass = engine::begin_pass(sd, number);
    const int s0 = pass.first, nsp = pass.surfaces;
    const size_t e0 = pass.e0();
    const double* sigma = pts.sigma.view().col(pass.rv_column);
    Mat x = pts.x.view(), w = fk.w.view(), t = fk.t.view(), d = fk.d.view();
    Mat wk(fk.wk.data(), n, 4, n);
    Mat zz = fp.zz.view().block(1, s0, maxpts, nsp);
    Mat v = fk.v.view().block(1, s0, maxpts, nsp);
    Mat z = pts.z.view().block(1, s0, maxpts, nsp);
    engine::load_surface_variables(x, pts.xs.view(), n, vars.nhead, vars.nsurfvar, s0);

    engine::dcalts(x, n, vars.nvar, vars.nspl, vars.varmap.data(), t, sd.order, nnull, fp.aux.data(), sigma,
                   engine::kNullSigmaWeightedQr);
    engine::dcalks(x, n, vars.nspl, vars.varmap.data(), sd.order, sd.ctype, sd.kconst, sigma, w,
                   engine::kKernelSigmaWeighted);
    // Everything the printed results and the surface and optimisation files hold comes from
    // the reflectors of the reduction, whether or not a file needs the basis, so that both
    // runs give the same numbers. Without the orthogonal matrix no BLAS call of that part
    // is big enough to gain from OpenBLAS's threads (the reduction runs on the pool), and
    // each threaded call would wake them.
    engine::TridiagFactor u;
    Mat b = res.b.view().block(1, 1 + (s0 - 1) * nnull, nnull, static_cast<long>(nnull) * nsp);
    {
        const parallel::BlasThreads blas1(1);
        ppara(n, t, nnull, fp.aux.data(), w, q, d, pass.rho0, &u);
        opara(t, n, nnull, q, fp.aux.data(), zz, nsp, w, v, &u);

        pass.data = n;
        pass.knots = n;
        pass.q = q;
        pass.d = d;
        pass.v = v;
        engine::choose_smoothing(sd, res, pass, wk, fp.opt_file ? &fp.opt_file->stream() : nullptr);

        Mat a = res.a.view().block(1, s0, nnull, nsp);
        coeffa(t, n, nnull, w, q, v, nsp, d, &res.rho[e0], zz, a, wk, &u, fp.aux.data());
        engine::estimate_errors(res, pass);
        calfta(z, n, nsp, v, zz, sigma, &res.rho[e0]);
        engine::nullcov(nsp, n, q, nnull, t, fp.aux.data(), w, d, u, &res.rho[e0], &res.var[e0], b, wk);
    }
    if (!fk.basis) return;

    // The standard errors of the data list and the error covariance file need the basis.
    engine::form_basis(t, n, nnull, q, fp.aux.data(), w, u);
    if (!fp.files.list.empty())
        diaga(nsp, n, q, nnull, w, d, &res.rho[e0], &res.var[e0], fp.za.view().block(1, s0, maxpts, nsp), sigma, wk);
    if (fp.cov_file)
        engine::stderr_(fp.cov_file.get(), nsp, n, q, nnull, w, d, &res.rho[e0], t, Mat(), fk.ww.view(),
                        &res.var[e0], sigma, engine::kScaleBySigma, wk);
}

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start, const RunOptions& options) {
    recio::RunOutputs outputs;  // the run's outputs, moved into place only when it succeeds
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    FitProblem fp(engine::FitProgram{"FULFIT", kMaxWidth, kMaxVars, options.memory_limit});
    recio::TextIn in(is);
    engine::read_fit_directives(fp, in, out);
    getfila(in, out, fp.sd.nnull, kMaxWidth, fp.vars.nhead, fp.vars.nsurfvar, fp.sd.nsurf, fp.sd.nrelvar, fp.files);
    FullKnotArrays fk;
    engine::allocate_data(fp);
    allocate_pass_arrays(fp, fk);
    engine::read_validation_directives(fp, in, out);

    // The data: every point with a flagged datum is removed, so that every pass fits all
    // the points left.
    engine::read_data(fp, out);
    engine::flag_data(fp, out);
    if (engine::remdat(out, fp.pts) != 0) fp.fail("POINTS WITH MISSING DATA");
    const long n = fp.pts.n;
    engine::data_statistics(fp);
    engine::weight_data(fp, out, std::vector<int>(static_cast<size_t>(fp.sd.nsurf), static_cast<int>(n)));
    fk.cov_work = !fp.files.cov.empty();
    fk.basis = fk.cov_work || !fp.files.list.empty();
    allocate_pass_matrices(fp, fk);
    engine::transform_data(fp);

    const long q = n - fp.sd.nnull;  // tridiagonal order
    if (q < 1) fp.fail("TOO FEW DATA POINTS");
    engine::check_null_space(fp);
    engine::open_pass_files(fp, n, q);
    for (int pass = 1; pass <= fp.sd.npass; ++pass) fit_pass(fp, fk, pass, q);

    // The data points are the knots.
    const engine::FittedKnots knots{fp.pts.x.view(), fp.pts.xs.view(), n, fp.vars.knotmap.data(), fk.v.view()};
    engine::report_fit(fp, out, knots);
    engine::validate(fp, out, knots, engine::ValidationLimits::kWidened);
    engine::list_residuals(fp, out, fk.wk);
    engine::list_data(fp);
    engine::finish_fit(out, stamp);
}

}  // namespace fulfit
