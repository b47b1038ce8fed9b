// The knot-subset fit on the shared fit road: every stage but the fitting pass is the
// road's; the pass folds every unflagged data point into a factor of knot-count order.
#include "knofit/run.hpp"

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
#include "engine/surface_model.hpp"
#include "engine/transform.hpp"
#include "knofit/file_dialogue.hpp"
#include "knofit/fitted_values.hpp"
#include "knofit/knot_subset.hpp"
#include "knofit/knots.hpp"
#include "knofit/representers.hpp"
#include "recio/file.hpp"
#include "recio/error.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"
#include "recio/program.hpp"
#include "recio/textin.hpp"

namespace knofit {

namespace {

using engine::FitProblem;
using engine::Matrix;

const recio::ProgramInfo kProgram{"KNOFIT", "31/07/06",
                                  "THIN PLATE SMOOTHING SPLINE SURFACES, A SUBSET OF THE DATA POINTS AS KNOTS", {5, 2},
                                  {5, 2}};

// The largest site label width the dialogues allow, and the most variables a fit takes.
constexpr int kMaxWidth = 20;
constexpr int kMaxVars = 10;

// Work of one pass beyond its three n by n matrices, in doubles per knot: the representer
// rows of a block of data points and their solves, and the column blocks of the covariance
// records.
constexpr long kPassWorkPerKnot = 4 * kFoldRows + 256;

// The arrays of the knot-subset passes, by allocation stage: 2 (beside the road's point
// arrays), 3 (sized by the maximum knots) and 4 (the three n by n matrices).
struct KnotSubsetArrays {
    std::vector<int> kndex, notind;  // knot of each data point; data point of each knot
    Matrix t;                        // null-space matrix at the data points
    std::vector<double> wk2;         // work of the residual ranking, one per point
    std::vector<double> baux;        // auxiliary vector of the weighted null-space QR

    Matrix xx, xxs;      // knots: head (then the pass's surface) variables; every surface's surface variables
    Matrix v;            // projected data, then knot coefficients, one column per surface
    Matrix s, sa, sb;    // null-space QR at the knots, K Q1, the QR of L' S0
    Matrix d;            // the tridiagonal matrix
    Matrix wk;           // work of max(4, 3 * surfaces) columns
    engine::TridiagFactor u;  // the pass's reduction when the basis is not formed

    engine::LargeMatrix wa, w, ww;
    engine::LargeMatrix fold;  // the fold's blocks of rows when w is too small to hold them
    KnotSet knots;
};

long work_columns(int nsurf) { return std::max(4, 3 * nsurf); }

// Stage 2 beside the road's point arrays: the knot index of each point, the null-space
// matrix at the points and the ranking work; NOTIND of the maximum knots; and BAUX.
void describe_point_arrays(const FitProblem& fp, long maxknots, KnotSubsetArrays& ka, engine::Stage& stage) {
    const long maxpts = fp.files.maxpts;
    const int nnull = fp.sd.nnull;
    stage.vector(ka.kndex, maxpts)
        .vector(ka.notind, maxknots)
        .matrix(ka.t, maxpts, nnull)
        .vector(ka.wk2, maxpts)
        .vector(ka.baux, nnull);
}

// Stage 3: the knot arrays that the maximum knots size.
void allocate_knot_arrays(const FitProblem& fp, long maxk, KnotSubsetArrays& ka) {
    const int ns = fp.sd.nsurf, nnull = fp.sd.nnull;
    const engine::Variables& vars = fp.vars;
    engine::Stage stage;
    stage.matrix(ka.xx, maxk, vars.nvar)
        .matrix(ka.xxs, maxk, static_cast<long>(vars.nsurfvar) * ns)
        .matrix(ka.v, maxk, ns)
        .matrix(ka.s, maxk, nnull)
        .matrix(ka.sa, maxk, nnull)
        .matrix(ka.sb, maxk, nnull)
        .matrix(ka.d, maxk, 2)
        .matrix(ka.wk, maxk, work_columns(ns));
    stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY FOR SURFACES"));
    ka.knots.maxknots = maxk;
    ka.knots.xx = ka.xx.view();
    ka.knots.xxs = ka.xxs.view();
    ka.knots.notind = ka.notind.data();
    ka.knots.kndex = ka.kndex.data();
}

// Stage 4: the n by n matrices of the passes (three with the basis, else two), and the
// blocks of rows of the fold (the most rows a pass folds is the largest count of points
// with data). The fold holds its blocks in w, which it does not use (the knot set-up is
// done with it, and the pass writes it after the fold), or when w is too small in an array
// of their own, allocated here in huge pages like the matrices: fresh small pages would
// cost the fold more in first touches than its rotations.
void allocate_knot_matrices(const FitProblem& fp, KnotSubsetArrays& ka) {
    const long n = ka.knots.n;
    const long rows = *std::max_element(fp.res.nums.begin(), fp.res.nums.end());
    const long fold = fold_own_doubles(n, rows, n * n);
    engine::Stage stage;
    stage.matrix(ka.wa, n, n).matrix(ka.w, n, n);
    if (fp.files.needs_basis()) stage.matrix(ka.ww, n, n);
    stage.work(8, n, kPassWorkPerKnot + 4 * fp.sd.nnull);
    if (fold > 0) stage.matrix(ka.fold, fold, 1);
    stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY"));
}

// Reads the knot index file into the knot set (data point indices of knots negated).
void read_knots(FitProblem& fp, std::ostream& out, const std::string& name, KnotSubsetArrays& ka) {
    auto file = recio::TextIn::open(name);
    if (!file) fp.fail("CANNOT OPEN KNOT INDEX FILE");
    getnot(out, *file, fp.pts, fp.pts.flag.view(), ka.knots);
}

// The variable transformations of the knots: head variables, then every surface's surface
// variables, as the data points' were.
void transform_knots(const FitProblem& fp, KnotSubsetArrays& ka) {
    const engine::Variables& vars = fp.vars;
    const long n = ka.knots.n;
    engine::maktrn_head(ka.xx.view(), n, vars);
    for (int s = 1; s <= fp.sd.nsurf && vars.nsurfvar > 0; ++s)
        engine::maktrn_surface(ka.xxs.view().block(1, 1 + (s - 1) * vars.nsurfvar, ka.xxs.rows, vars.nsurfvar), n,
                               vars);
}

KnotModel knot_model(const FitProblem& fp, const KnotSubsetArrays& ka) {
    KnotModel km;
    km.nspl = fp.vars.nspl;
    km.nvar = fp.vars.nvar;
    km.order = fp.sd.order;
    km.ctype = fp.sd.ctype;
    km.kconst = fp.sd.kconst;
    km.varmap = fp.vars.varmap.data();
    km.knotmap = fp.vars.varmap.data();  // the knots have the data points' column layout
    km.xx = ka.xx.view();
    km.n = ka.knots.n;
    km.nnull = fp.sd.nnull;
    return km;
}

KnotFactors knot_factors(FitProblem& fp, KnotSubsetArrays& ka) {
    KnotFactors f;
    f.s = ka.s.view();
    f.saux = fp.aux.data();
    f.sa = ka.sa.view();
    f.wa = ka.wa.view();
    return f;
}

// The knot set-up: the null-space QR and the kernel between the knots, then the knot
// kernel factor (nparb).
void knot_setup(FitProblem& fp, KnotSubsetArrays& ka) {
    const KnotModel km = knot_model(fp, ka);
    engine::dcalts(km.xx, km.n, km.nvar, km.nspl, km.varmap, ka.s.view(), km.order, km.nnull, fp.aux.data(), nullptr,
                   engine::kNullQr);
    engine::dcalks(km.xx, km.n, km.nspl, km.varmap, km.order, km.ctype, km.kconst, nullptr, ka.w.view(),
                   engine::kKernelUnweighted);
    nparb(km.n, ka.s.view(), km.nnull, fp.aux.data(), ka.w.view(), ka.wa.view(), ka.sa.view());
}

// Flagged data: every surface gets a pass of its own, so that within a pass all surfaces
// share their unflagged points. A common smoothing parameter needs one pass.
void one_surface_per_pass(FitProblem& fp) {
    const engine::SurfaceDirectives& sd = fp.sd;
    if (fp.plan.passes >= sd.nsurf) return;
    const auto& flags = fp.pts.flag;
    bool flagged = false;
    for (int s = 1; s <= sd.nsurf && !flagged; ++s)
        for (long i = 1; i <= fp.pts.n && !flagged; ++i) flagged = flags(i, s) != 0;
    if (!flagged) return;
    if (sd.optdir == 0) throw recio::Fatal("knofit - common smoothing parameter not permitted");
    fp.plan = {sd.nsurf, 1};
}

// Whether the pass forms the basis of the reduction (Qb2 U), and the third matrix: they
// serve only the error covariance file and the standard errors of the data list; other
// runs keep the reflectors.
engine::TridiagFactor* pass_factor(const FitProblem& fp, KnotSubsetArrays& ka) {
    return fp.files.needs_basis() ? nullptr : &ka.u;
}

// The model, factors, data points and arrays of a pass, as both of its halves take them.
struct PassArrays {
    KnotModel km;
    KnotFactors f;
    PassPoints pp;      // the data points, as the fold and the fitted values read them
    engine::Mat zz, v;  // the pass's columns of the weighted data and the projected data
    engine::Mat w, wa, sb, d;
};

PassArrays pass_arrays(FitProblem& fp, KnotSubsetArrays& ka, const engine::FitPass& pass) {
    PassArrays a{knot_model(fp, ka), knot_factors(fp, ka), {}, {}, {}, {}, {}, {}, {}};
    a.pp.x = fp.pts.x.view();
    a.pp.npts = fp.pts.n;
    a.pp.t = ka.t.view();
    a.pp.sigma = fp.pts.sigma.view().col(pass.rv_column);
    a.pp.kndex = ka.kndex.data();
    a.pp.flags = &fp.pts.flag(1, pass.first);
    a.pp.nsurf = pass.surfaces;
    a.zz = fp.zz.view().block(1, pass.first, fp.files.maxpts, pass.surfaces);
    a.v = ka.v.view().block(1, pass.first, ka.knots.maxknots, pass.surfaces);
    a.w = ka.w.view();
    a.wa = ka.wa.view();
    a.sb = ka.sb.view();
    a.d = ka.d.view();
    return a;
}

// One knot-subset pass up to the search: the data folded into the data factor, the
// reduction to the tridiagonal matrix and projected data.
void reduce_pass(FitProblem& fp, KnotSubsetArrays& ka, engine::FitPass& pass) {
    const engine::Variables& vars = fp.vars;
    const long n = pass.knots;
    const int nnull = fp.sd.nnull;
    if (vars.nsurfvar > 0) {
        engine::load_surface_variables(ka.xx.view(), ka.xxs.view(), n, vars.nhead, vars.nsurfvar, pass.first);
        knot_setup(fp, ka);
    }
    const PassArrays a = pass_arrays(fp, ka, pass);
    const KnotModel& km = a.km;

    engine::dcalt(fp.pts.x.view(), fp.pts.n, vars.nvar, vars.nspl, vars.varmap.data(), ka.t.view(), fp.sd.order,
                  nnull);
    dqrcsz(km, a.f, a.pp, a.zz, ka.fold.view().p ? ka.fold.view() : a.w);
    pass.offset = 0.0;
    engine::dcalts(km.xx, n, km.nvar, km.nspl, km.varmap, a.sb, km.order, nnull, ka.baux.data(), a.wa.p,
                   engine::kNullFactorWeightedQr);
    engine::dcalks(km.xx, n, km.nspl, km.varmap, km.order, km.ctype, km.kconst, a.wa.p, a.w,
                   engine::kKernelFactorWeighted);
    engine::TridiagFactor* factor = pass_factor(fp, ka);
    if (factor) *factor = {};
    engine::pospar(n, a.sb, nnull, ka.baux.data(), a.w, pass.q, a.d, pass.rho0, factor);
    pass.data = fp.res.nums[pass.e0()];
    optpar(a.sb, n, nnull, pass.q, ka.baux.data(), a.zz, &fp.res.zqz[pass.e0()], pass.data, pass.surfaces, a.w, a.v,
           factor);
    pass.d = a.d;
    pass.v = a.v;
    pass.wk = engine::Mat(ka.wk.data.data(), n, work_columns(pass.surfaces), n);
}

// The rest of a knot-subset pass: the coefficients, standard errors at the data points,
// coefficient covariances and fitted values.
void solve_pass(FitProblem& fp, KnotSubsetArrays& ka, const engine::FitPass& pass) {
    engine::SurfaceResults& res = fp.res;
    const long n = pass.knots, q = pass.q;
    const int nnull = fp.sd.nnull, s0 = pass.first, nsp = pass.surfaces;
    const size_t e0 = pass.e0();
    const PassArrays a = pass_arrays(fp, ka, pass);
    const engine::Mat wk = pass.wk;
    engine::TridiagFactor* factor = pass_factor(fp, ka);

    const engine::Mat c = res.a.view().block(1, s0, nnull, nsp);
    coeffb(a.sb, n, nnull, a.w, a.wa, q, a.v, nsp, a.d, &res.rho[e0], a.zz, c, wk, factor, ka.baux.data());
    if (!fp.files.list.empty())
        diagb(a.km, a.f, a.pp, a.w, a.d, &res.rho[e0], &res.var[e0], fp.za.view().block(1, s0, fp.files.maxpts, nsp),
              wk);
    const engine::Mat b = res.b.view().block(1, 1 + (s0 - 1) * nnull, nnull, static_cast<long>(nnull) * nsp);
    if (!factor)
        engine::stderr_(fp.cov_file.get(), nsp, n, q, nnull, a.w, a.d, &res.rho[e0], a.sb, b, ka.ww.view(),
                        &res.var[e0], a.wa.p, engine::kScaleByFactor, wk, fp.files.cov);
    else
        engine::nullcov(nsp, n, q, nnull, a.sb, ka.baux.data(), a.w, a.d, *factor, &res.rho[e0], &res.var[e0], b, wk);
    calcb(a.km, fp.pts.x.view(), fp.pts.n, ka.t.view(), c, nsp, a.v, a.zz);
}

// The knot-subset steps of the road.
class KnotSubsetAlgebra final : public engine::FitAlgebra {
public:
    KnotSubsetAlgebra() : FitAlgebra("TOO FEW KNOTS", engine::ValidationLimits::kPlain) {}

    void read_files(FitProblem& fp, recio::TextIn& in, std::ostream& out) override {
        getfilb(in, out, fp.sd.nnull, fp.program.max_width, fp.vars.nhead, fp.vars.nsurfvar, fp.sd.nsurf, fp.sd.nrelvar,
                fp.files, knot_file_);
    }
    void point_arrays(const FitProblem& fp, engine::Stage& stage) override {
        describe_point_arrays(fp, knot_file_.maxknots, ka_, stage);
    }
    void allocate_arrays(const FitProblem& fp) override { allocate_knot_arrays(fp, knot_file_.maxknots, ka_); }

    // Flagged data stay in the arrays and are passed over by the passes. Coincident points
    // are reported, not removed: their data fit as data at one place.
    void screen_data(FitProblem& fp, std::ostream& out) override { engine::check(out, fp.pts); }

    std::vector<int> data_counts(FitProblem& fp, std::ostream& out) override {
        static const recio::Format min_count("(' MIN NUMBER OF POINTS WITH DATA =',I7)", recio::widen_ints);
        min_nums_ = *std::min_element(fp.res.nums.begin(), fp.res.nums.end());
        recio::put(out, min_count, min_nums_);
        return fp.res.nums;
    }

    Knots choose_knots(FitProblem& fp, std::ostream& out) override {
        read_knots(fp, out, knot_file_.name, ka_);
        const long n = ka_.knots.n;
        if (n > min_nums_) throw recio::Fatal("knofit - too many knots");
        allocate_knot_matrices(fp, ka_);
        // The null space must have full rank at the knots, not only at the data.
        return {n, std::vector<long>(ka_.notind.begin(), ka_.notind.begin() + n)};
    }

    void prepare_passes(FitProblem& fp) override {
        transform_knots(fp, ka_);
        if (fp.vars.nsurfvar == 0) knot_setup(fp, ka_);
        one_surface_per_pass(fp);
    }

    void reduce_pass(FitProblem& fp, engine::FitPass& pass) override { knofit::reduce_pass(fp, ka_, pass); }
    void solve_pass(FitProblem& fp, const engine::FitPass& pass) override { knofit::solve_pass(fp, ka_, pass); }

    engine::FittedKnots fitted_knots(FitProblem& fp) override {
        return {ka_.xx.view(), ka_.xxs.view(), ka_.knots.n, fp.vars.knotmap.data(), ka_.v.view()};
    }
    void release_matrices() override {
        ka_.u = {};
        ka_.wa = {};
        ka_.w = {};
        ka_.ww = {};
        ka_.fold = {};
    }
    std::span<double> residual_work() override { return ka_.wk2; }

private:
    KnotFile knot_file_;
    KnotSubsetArrays ka_;
    int min_nums_ = 0;
};

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs,
         const RunOptions& options) {
    KnotSubsetAlgebra algebra;
    engine::run_fit(is, out, start, outputs, kProgram, kMaxWidth, kMaxVars, options, algebra);
}

}  // namespace knofit
