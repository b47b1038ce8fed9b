/*
 * Drives one fitting run from directives to listings. `run_fit` reads the directives, allocates
 * arrays in stages against the program's memory limit, then reads, flags, screens and weights the
 * data. It then chooses knots, transforms the variables and checks the null space, and reserves
 * every output before reading validation data. Only then does it run the passes, each of which
 * loads, reduces, smooths, estimates errors and solves. `FitProblem` carries the state every step
 * shares: directives, variables, points, results, file names and the open pass files. `FitAlgebra`
 * supplies the program-specific steps between them, and each failure is thrown as `recio::Fatal`
 * with the program's name before its message.
 */
#include "engine/fit_road.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "engine/covariance.hpp"
#include "engine/criteria.hpp"
#include "engine/data_checks.hpp"
#include "engine/data_list.hpp"
#include "engine/data_reader.hpp"
#include "engine/data_stats.hpp"
#include "engine/decompose.hpp"
#include "engine/evaluation.hpp"
#include "engine/file_dialogue.hpp"
#include "engine/memory.hpp"
#include "engine/model_codes.hpp"
#include "engine/opt_file.hpp"
#include "engine/residuals.hpp"
#include "engine/search.hpp"
#include "engine/surface_file.hpp"
#include "engine/transform.hpp"
#include "engine/validation.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/program.hpp"

namespace engine {

namespace {

// Shared by data_statistics and report_fit, so that an overflow found before or after the passes
// ends the run with the same words.
const char* const kNotFinite = "CRITERION, STATISTICS OR COEFFICIENTS NOT FINITE: DATA VALUES TOO LARGE";

// Closes an output file and ends the run when what was written could not be stored.
void close_or_fail(const FitProblem& fp, recio::OutputFile& f, const std::string& name, std::string_view kind) {
    // Forwards with the program's name, so the message reads "PROGRAM - ERROR WRITING <kind> FILE"
    // followed by the file name.
    engine::close_or_fail(fp.program.name, f, name, kind);
}

std::string cannot_create(const FitProblem& fp, std::string_view kind) { return engine::cannot_create(fp.program.name, kind); }

// The file is made through fp.outputs, the run's output set. A file that is not ok ends the run
// with "PROGRAM - CANNOT CREATE <kind> FILE" and its name. The caller owns the returned file and
// closes it with close_or_fail.
std::unique_ptr<recio::OutputFile> create_text(const FitProblem& fp, const std::string& name, std::string_view kind) {
    auto f = std::make_unique<recio::OutputFile>(fp.outputs, name);
    if (!f->ok()) throw recio::Fatal(cannot_create(fp, kind), name);
    return f;
}

// A null result from TextIn::open ends the run with "PROGRAM - <what>" and the name, so callers
// never see a null pointer.
std::unique_ptr<recio::TextIn> open_input(const FitProblem& fp, const std::string& name, std::string_view what) {
    auto f = recio::TextIn::open(name);
    if (!f) fp.fail(what, name);
    return f;
}

// The head of the fit's surface coefficients file, for `knots` knots.
SurfaceHead surface_head(const FitProblem& fp, long knots) {
    // Copies directive fields into a fresh head. The knot count is narrowed from long to int for
    // the file head.
    const SurfaceDirectives& sd = fp.sd;
    SurfaceHead head;
    head.title = sd.title;
    head.units = sd.units;
    head.surfaces = sd.nsurf;
    head.order = sd.order;
    head.knots = static_cast<int>(knots);
    head.ctype = sd.ctype;
    head.dtrans = sd.dep_transform;
    head.nnull = sd.nnull;
    head.kconst = sd.kconst;
    return head;
}

// The number of values of the points' variables outside the domains of their
// transformations: the head variables, then each surface's surface variables, transformed
// in `work` (at least the points' rows and as many columns as either kind of variable), so
// that the points stay as read.
long untransformable(DataPoints& pts, const Variables& vars, Mat work) {
    // Each kind of variable is copied into columns from 0 of `work` and transformed there. Every
    // surface overwrites the same columns, so `work` needs only as many columns as the larger of
    // nhead and nsurfvar. Head counts are added once and surface counts once per surface: with 3
    // surfaces, one bad surface value repeated in each counts 3.
    copy_columns(pts.x.view(), pts.n, vars.nhead, work, 0);
    long bad = maktrn_head(work, pts.n, vars);
    for (int s = 1; s <= pts.nsurf && vars.nsurfvar > 0; ++s) {
        copy_columns(pts.xs_of(s), pts.n, vars.nsurfvar, work, 0);
        bad += maktrn_surface(work, pts.n, vars);
    }
    return bad;
}

// The validation arrays of the evaluation (allocation stage 5 after the points).
struct ValidationArrays {
    // spflag masks points during evaluation and ind lists the surfaces to evaluate. tt and zzt
    // receive the evaluation's null-space rows and fitted values.
    std::vector<int> spflag, ind;
    Matrix tt;
    std::vector<float> zzt;
};

}  // namespace

// Sizes the arrays in a local Stage and allocates them with make, without the memory limit that
// read_fit_directives applies through allocate.
SurfaceResults::SurfaceResults(int surfaces, int nrvcol, int nnull) {
    Stage arrays;
    describe(arrays, surfaces, nrvcol, nnull);
    arrays.make();
}

void SurfaceResults::describe(Stage& stage, int surfaces, int nrvcol, int nnull) {
    // nums and sixteen more vectors take one entry per surface. avvar takes one per relative
    // variance column, a is nnull by surfaces, and b is nnull by nnull times surfaces; with nnull
    // 3 and 2 surfaces, b is 3 by 6.
    stage.vector(nums, surfaces);
    for (auto* v : {&rho, &gcv, &msr, &var, &trace, &cof, &gml, &vml, &mse, &sqb, &zmean, &zvar, &gcvt, &msrt, &mset,
                    &zqz})
        stage.vector(*v, surfaces);
    stage.vector(avvar, nrvcol).matrix(a, nnull, surfaces).matrix(b, nnull, static_cast<long>(nnull) * surfaces);
}

SurfaceStats SurfaceResults::stats() const {
    SurfaceStats st;
    st.nums = nums;
    st.rho = rho;
    st.trace = trace;
    st.zmean = zmean;
    st.zvar = zvar;
    st.gcv = gcv;
    st.msr = msr;
    st.var = var;
    st.mse = mse;
    st.gml = gml;
    st.vml = vml;
    st.avvar = avvar;
    // ncol follows avvar's size, which describe set to nrvcol.
    st.ncol = static_cast<int>(avvar.size());
    return st;
}

// Builds "PROGRAM - what", the prefix every failure of the run carries.
std::string FitProblem::message(std::string_view what) const {
    std::string text = program.name;
    text += " - ";
    text += what;
    return text;
}

void FitProblem::fail(std::string_view what) const { throw recio::Fatal(message(what)); }

// Same message as the one-argument form, with the file's name attached to the Fatal.
void FitProblem::fail(std::string_view what, const std::string& file) const { throw recio::Fatal(message(what), file); }

// The directive groups are read in a fixed order from the same input: title, positions, setup0,
// setup1. Their counts then size the results, aux, iopt and par.
void read_fit_directives(FitProblem& fp, recio::TextIn& in, std::ostream& out) {
    SurfaceDirectives& sd = fp.sd;
    gettle(in, out, sd);
    fp.vars = getpos(in, out, fp.program.max_vars);
    setup0(in, out, fp.vars.nspl, fp.vars.ncov, sd);
    setup1(in, out, fp.vars.nsurfvar, sd);

    const int ns = sd.nsurf, nnull = sd.nnull;
    Stage stage;
    fp.res.describe(stage, ns, sd.nrvcol, nnull);
    stage.vector(fp.aux, nnull).reserve(sd.iopt, ns).reserve(sd.par, ns);
    // Allocation happens before setup2 reads on, so a surface or null-space count too large for
    // the memory limit ends the run there.
    stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY"));
    setup2(in, out, sd);
}

// `stage` arrives by value already holding the algebra's point arrays (see run_fit). Points and
// per-point arrays of maxpts rows are added, and all are allocated together against the limit.
void allocate_data(FitProblem& fp, Stage stage) {
    const long maxpts = fp.files.maxpts;
    const int ns = fp.sd.nsurf;
    const Variables& vars = fp.vars;
    fp.pts.describe(stage, maxpts, fp.files.width, vars.nhead, vars.nsurfvar, ns, fp.sd.nrvcol, vars.nvar);
    stage.vector(fp.indx, maxpts).matrix(fp.zz, maxpts, ns).matrix(fp.za, maxpts, ns).matrix(fp.bflag2, maxpts, ns);
    stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY FOR DATA"));
}

void read_validation_directives(FitProblem& fp, recio::TextIn& in, std::ostream& out) {
    const FitFiles& f = fp.files;
    // Each output name already given is passed on, so the validation data list name can be refused
    // when it names one of them.
    const std::string taken[] = {f.flags_out, f.resid, f.opt, f.cof, f.list, f.cov};
    getval(in, out, fp.program.max_width, fp.vars.nhead, fp.vars.nsurfvar, fp.sd.nsurf, fp.vd, taken);
}

// The outputs are made in the order the run would create them: the optimisation parameters
// and error covariance files before the first pass, the surface coefficients after the
// statistics (reserve_fit_outputs); the validation data list, large residual, bad data flag
// and data list files after the validation data are read (reserve_late_outputs). Both come
// before the work, so that a faulty output ends the run before the passes.
static void reserve_each(const FitProblem& fp, std::span<const std::pair<const std::string*, const char*>> outputs) {
    // An empty name is an output not asked for and is skipped. Any other name must not exist yet
    // and must be creatable, or the run ends with the matching message.
    for (const auto& [name, kind] : outputs)
        if (!name->empty())
            fp.outputs.reserve_or_fail(*name, std::string(fp.program.name) + " - OUTPUT FILE ALREADY EXISTS",
                                       cannot_create(fp, kind));
}

void reserve_fit_outputs(const FitProblem& fp) {
    const FitFiles& f = fp.files;
    const std::pair<const std::string*, const char*> outputs[] = {
        {&f.opt, "OPTIMIZATION PARAMETERS"}, {&f.cov, "ERROR COVARIANCE"}, {&f.cof, "SURFACE COEFFICIENTS"}};
    reserve_each(fp, outputs);
}

void reserve_late_outputs(const FitProblem& fp) {
    const FitFiles& f = fp.files;
    const std::pair<const std::string*, const char*> outputs[] = {{&fp.vd.list_file, "VALIDATION DATA LIST"},
                                                                  {&f.resid, "LARGE RESIDUAL"},
                                                                  {&f.flags_out, "OUTPUT BAD DATA FLAG"},
                                                                  {&f.list, "OUTPUT DATA LIST"}};
    reserve_each(fp, outputs);
}

// The data file is opened in an inner block so it is closed once rdata returns, before the point
// count is tested.
void read_data(FitProblem& fp, std::ostream& out) {
    {
        auto data = open_input(fp, fp.files.data, "CANNOT OPEN DATA FILE");
        recio::heading(out, "DATA SUMMARY");
        rdata(out, *data, fp.files.data, fp.files.format, fp.sd.nrelvar, fp.vars.wlower, fp.vars.wupper, fp.pts);
    }
    // At least the null-space size and never fewer than 2 points: nnull 1 needs 2, nnull 4 needs
    // 4.
    if (fp.pts.n < std::max(fp.sd.nnull, 2)) fp.fail("TOO FEW DATA POINTS");
}

void read_validation_data(FitProblem& fp, std::ostream& out, ValidationLimits limits) {
    const ValidationDirectives& vd = fp.vd;
    // No file name or a nonpositive maximum means no validation, and validate tests the same
    // condition.
    if (vd.file.empty() || vd.maxpts <= 0) return;
    const Variables& vars = fp.vars;
    ValidationPoints& val = fp.val;
    // The summary is held back rather than written to `out`: on success validate prints it later
    // under its heading, and on failure it is printed here before the error.
    std::ostringstream summary;
    try {
        Stage stage;
        val.pts.describe(stage, vd.maxpts, vd.width, vars.nhead, vars.nsurfvar, fp.sd.nsurf, 0);
        // xt has maxpts rows and nvar columns, enough for untransformable's work, so val.pts keep
        // their values as read.
        stage.matrix(val.xt, vd.maxpts, vars.nvar);
        stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY FOR VALIDATION DATA"));
        {
            auto vfile = open_input(fp, vd.file, "CANNOT OPEN VALIDATION DATA FILE");
            const bool widened = limits == ValidationLimits::kWidened;
            // kWidened reads against wlower and wupper, as the fit's own data are read; otherwise
            // the narrower lower and upper limits apply.
            rdata(summary, *vfile, vd.file, vd.format, 0, widened ? vars.wlower : vars.lower,
                  widened ? vars.wupper : vars.upper, val.pts);
        }
        // A point inside the limits but outside a transformation's domain would have no
        // fitted value to compare, as a data point would have none.
        if (untransformable(val.pts, vars, val.xt.view()) > 0)
            fp.fail("VALIDATION VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION");
    } catch (const recio::Fatal&) {
        // The partial summary shows how far reading got before the failure; the rethrow keeps the
        // original message.
        recio::heading(out, "VALIDATION DATA SUMMARY");
        out << summary.str();
        throw;
    }
    val.summary = summary.str();
}

void flag_data(FitProblem& fp, std::ostream& out) {
    DataPoints& pts = fp.pts;
    rdflag(out, fp.files.flags_in, pts);
    // bflag2 takes the flags as they stand after rdflag and before chkdat runs; resid2 later
    // receives it beside pts.flag.
    fp.bflag2.data = pts.flag.data;
    chkdat(fp.sd.dep_transform, pts.z.view(), pts.flag.view(), pts.n, fp.sd.nsurf, fp.sd.missing_on, fp.sd.missing);
}

void data_statistics(FitProblem& fp) {
    DataPoints& pts = fp.pts;
    // getdat1 fills nums, zmean and zvar per surface from the unflagged values.
    getdat1(pts.n, fp.res.nums, pts.z.view(), pts.flag.view(), fp.sd.nsurf, fp.res.zmean, fp.res.zvar);
    // Data near the top of the double range overflow their own mean or variance; the fit
    // of them would be no better. Refused before any output file is created.
    for (int s = 0; s < fp.sd.nsurf; ++s)
        if (!std::isfinite(fp.res.zmean[static_cast<size_t>(s)]) || !std::isfinite(fp.res.zvar[static_cast<size_t>(s)]))
            fp.fail(kNotFinite);
}

// Order matters: the dependent values are transformed in place by deptrn before getdat2 derives
// the fitted-scale arrays and avvar. intpar then uses those and the algebra's counts to set iopt,
// par and var.
void weight_data(FitProblem& fp, std::ostream& out, std::span<const int> counts) {
    DataPoints& pts = fp.pts;
    SurfaceDirectives& sd = fp.sd;
    const int ns = sd.nsurf;
    deptrn(sd.dep_transform, pts.z.view(), pts.flag.view(), pts.n, ns);
    getdat2(out, pts.n, pts.z.view(), fp.zz.view(), pts.flag.view(), ns, pts.sigma.view(), sd.nrvcol, fp.res.avvar);
    intpar(counts, ns, sd.nnull, fp.res.avvar, sd.nrvcol, sd.iopt, sd.par, fp.res.var);
}

void transform_data(FitProblem& fp) {
    // A value outside a transformation's domain would turn the whole fit into NaN without
    // a word.
    DataPoints& pts = fp.pts;
    // Transforms pts.x in place, unlike untransformable, so this runs once, after the knots have
    // been chosen from the untransformed points.
    long bad = maktrn_head(pts.x.view(), pts.n, fp.vars);
    for (int s = 1; s <= fp.sd.nsurf && fp.vars.nsurfvar > 0; ++s) bad += maktrn_surface(pts.xs_of(s), pts.n, fp.vars);
    if (bad > 0) fp.fail("VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION");
}

// An empty knot list means every data point is a knot, so nk is n. Otherwise point maps the
// 1-based k to the k-th entry of `knots`, itself a 1-based point index.
void check_null_space(const FitProblem& fp, std::span<const long> knots) {
    const DataPoints& pts = fp.pts;
    const Variables& vars = fp.vars;
    const long nk = knots.empty() ? pts.n : static_cast<long>(knots.size());
    Matrix x(nk, vars.nvar);
    Mat xv = x.view();
    CMat px = pts.x.view();
    auto point = [&](long k) { return knots.empty() ? k : knots[static_cast<size_t>(k - 1)]; };
    for (int j = 1; j <= vars.nhead; ++j)
        for (long k = 1; k <= nk; ++k) xv(k, j) = px(point(k), j);
    // Passes differ in their null space only through their surface variables.
    const int passes = vars.nsurfvar > 0 ? fp.plan.passes : 1;
    // Without surface variables one pass stands for all, since the head columns never change.
    for (int pass = 1; pass <= passes; ++pass) {
        const int surface = begin_pass(fp.sd, fp.plan, pass).first;
        for (int j = 1; j <= vars.nsurfvar; ++j) {
            // Surface s keeps its surface variables in xs columns j + (s - 1) * nsurfvar; with
            // nsurfvar 2 and surface 3 these are columns 5 and 6.
            const double* col = pts.xs.view().col(j + (surface - 1) * vars.nsurfvar);
            for (long k = 1; k <= nk; ++k) xv(k, vars.nhead + j) = col[point(k) - 1];
        }
        if (nulrnk(x.view(), nk, vars.nvar, vars.nspl, vars.varmap.data(), fp.sd.order, fp.sd.nnull) != 0)
            fp.fail("NULL SPACE RANK DEFICIENT AT THE KNOTS: SPLINE VARIABLES OR COVARIATES LINEARLY DEPENDENT");
    }
}

// Must run before the passes, since choose_smoothing writes each pass's line to opt_file. The
// file's counts are written as int.
void open_pass_files(FitProblem& fp, long knots, long q) {
    const SurfaceDirectives& sd = fp.sd;
    if (!fp.files.opt.empty()) {
        fp.opt_file = create_text(fp, fp.files.opt, "OPTIMIZATION PARAMETERS");
        wrtoph(fp.opt_file->stream(), kOptFileVersion, sd.nsurf, fp.plan.passes, fp.plan.surfaces,
               static_cast<int>(fp.pts.n), static_cast<int>(knots), static_cast<int>(q));
    }
    if (!fp.files.cov.empty()) {
        // The covariance file is written through a sequential writer rather than a text file, with
        // the same existence and creation rules.
        fp.cov_file = std::make_unique<recio::SeqWriter>(fp.outputs, fp.files.cov);
        if (!fp.cov_file->ok()) throw recio::Fatal(cannot_create(fp, "ERROR COVARIANCE"), fp.files.cov);
        wrcovh(*fp.cov_file, kCovFileVersion, cov_header(surface_head(fp, knots), fp.vars));
    }
}

// Moves the pass's first surface's variables into x after the head columns, n values per column.
// With nhead 2, nsurfvar 1 and surface 4, xs column 4 goes to x column 3.
void load_surface_variables(Mat x, CMat xs, long n, int nhead, int nsurfvar, int surface) {
    for (int j = 1; j <= nsurfvar; ++j)
        std::memcpy(x.col(nhead + j), xs.col(j + (surface - 1) * nsurfvar), sizeof(double) * static_cast<size_t>(n));
}

FitPass begin_pass(const SurfaceDirectives& sd, const PassPlan& plan, int number) {
    FitPass pass;
    pass.number = number;
    pass.surfaces = plan.surfaces;
    // Passes cover consecutive blocks of surfaces: with 3 surfaces per pass, pass 2 starts at
    // surface 4.
    pass.first = (number - 1) * pass.surfaces + 1;
    // Pass numbers beyond the last relative variance column reuse it; with nrvcol 1, every pass
    // uses column 1.
    pass.rv_column = std::min(number, sd.nrvcol);
    return pass;
}

void choose_smoothing(const SurfaceDirectives& sd, SurfaceResults& res, const FitPass& pass, Mat wk,
                      std::ostream* opt_file) {
    // e0 is the pass's offset into the per-surface arrays, so every pointer below starts at the
    // pass's first surface.
    const size_t e0 = pass.e0();
    if (opt_file)
        wrtopt(*opt_file, pass.surfaces, static_cast<int>(pass.data), static_cast<int>(pass.knots),
               static_cast<int>(pass.q), pass.d, pass.offset,
               std::span<const double>(res.zqz).subspan(e0, static_cast<size_t>(pass.surfaces)), pass.v, pass.largest);

    PassCriteria pc;
    // optdir 0 optimises one total criterion over all nsurf surfaces with totfun; any other value
    // runs opt1 with onefun over the pass's surfaces.
    pc.nsurf = sd.optdir == 0 ? sd.nsurf : pass.surfaces;
    pc.data = pass.data;
    pc.knots = pass.knots;
    pc.q = pass.q;
    pc.gcv = &res.gcv[e0];
    pc.msr = &res.msr[e0];
    pc.trace = &res.trace[e0];
    pc.cof = &res.cof[e0];
    pc.c = pass.offset;
    pc.gml = &res.gml[e0];
    pc.vml = &res.vml[e0];
    pc.d = pass.d;
    pc.v = pass.v;
    pc.zqz = &res.zqz[e0];
    pc.wk = wk;
    // The residual degrees of freedom cannot exceed the pass's data count less the
    // null-space size.
    const double taumax = static_cast<double>(pass.data - sd.nnull);
    if (sd.optdir == 0) opt0(&sd.iopt[e0], &sd.par[e0], &res.rho[e0], totfun, pass.rho0, taumax, pc);
    else opt1(&sd.iopt[e0], &sd.par[e0], &res.rho[e0], onefun, pass.rho0, taumax, pc);
}

void estimate_errors(SurfaceResults& res, const FitPass& pass) {
    const size_t e0 = pass.e0();
    // calmse writes mse and sqb for the pass's surfaces from its trace, msr and var.
    calmse(pass.data, pass.surfaces, &res.trace[e0], &res.msr[e0], &res.var[e0], &res.mse[e0], &res.sqb[e0]);
}

// Checks twelve result vectors plus, for every surface, a's nnull rows and v's rows for each knot.
// gcvt, msrt, mset, zqz, nums and avvar are not tested; gcvt, msrt and mset are only filled after
// this check.
bool fit_is_finite(const SurfaceResults& res, CMat v, long knots, int nsurf, int nnull) {
    auto finite = [](const std::vector<double>& a) {
        return std::all_of(a.begin(), a.end(), [](double x) { return std::isfinite(x); });
    };
    for (const auto* a : {&res.rho, &res.gcv, &res.msr, &res.var, &res.trace, &res.cof, &res.gml, &res.vml, &res.mse,
                          &res.sqb, &res.zmean, &res.zvar})
        if (!finite(*a)) return false;
    for (int s = 1; s <= nsurf; ++s) {
        for (int j = 1; j <= nnull; ++j)
            if (!std::isfinite(res.a(j, s))) return false;
        for (long i = 1; i <= knots; ++i)
            if (!std::isfinite(v(i, s))) return false;
    }
    return true;
}

void report_fit(FitProblem& fp, std::ostream& out, const FittedKnots& knots) {
    const SurfaceDirectives& sd = fp.sd;
    SurfaceResults& res = fp.res;
    const int ns = sd.nsurf, dtrans = sd.dep_transform;
    // Data near the top of the double range overflow the sums of the fit: such a fit is
    // refused rather than tabulated and written.
    if (!fit_is_finite(res, knots.v, knots.count, ns, sd.nnull))
        fp.fail(kNotFinite);
    const SurfaceStats st = res.stats();
    wrstat(out, ns, st, static_cast<int>(knots.count), sd.nnull, fp.vars.ncov, res.a.view(), res.b.view());
    // The pass files are closed only once the fit is known finite, so a refused fit never finishes
    // writing them.
    if (fp.opt_file) close_or_fail(fp, *fp.opt_file, fp.files.opt, "OPTIMIZATION PARAMETERS");
    // A failed close of the covariance writer ends the run with "PROGRAM - ERROR WRITING ERROR
    // COVARIANCE FILE" and its name.
    if (fp.cov_file && !fp.cov_file->close()) fp.fail("ERROR WRITING ERROR COVARIANCE FILE", fp.files.cov);

    if (!fp.files.cof.empty()) {
        auto cof = create_text(fp, fp.files.cof, "SURFACE COEFFICIENTS");
        wrcof(cof->stream(), kSurfaceFileVersion, surface_head(fp, knots.count), fp.vars, knots.x, knots.xs, st,
              res.a.view(), knots.v);
        close_or_fail(fp, *cof, fp.files.cof, "SURFACE COEFFICIENTS");
    }

    // Only the log and square-root transforms get statistics back-transformed to the data scale.
    if (dtrans == kLogTransform || dtrans == kSqrtTransform) {
        trstat(dtrans, ns, st, res.gcvt, res.msrt, res.mset);
        wrstat2(out, ns, st, res.gcvt, res.msrt, res.mset);
    }
}

void validate(FitProblem& fp, std::ostream& out, const FittedKnots& knots) {
    const ValidationDirectives& vd = fp.vd;
    // Same skip test as read_validation_data, so a skipped read is never evaluated.
    if (vd.file.empty() || vd.maxpts <= 0) return;
    DataPoints& vpts = fp.val.pts;
    const SurfaceDirectives& sd = fp.sd;
    const Variables& vars = fp.vars;
    const int ns = sd.nsurf, nnull = sd.nnull, dtrans = sd.dep_transform;
    const int nsurfvar = vars.nsurfvar, nspl = vars.nspl;
    const long nk = knots.count;

    recio::heading(out, "VALIDATION DATA SUMMARY");
    out << fp.val.summary;
    const long maxv = vd.maxpts;
    ValidationArrays va;
    Stage stage;
    // All of validation's arrays go in one stage, so any shortage ends the run before evaluation
    // starts.
    stage.vector(va.spflag, maxv)
        .vector(va.ind, ns)
        .matrix(va.tt, maxv, nnull);
    // Knot work is added only when vars.nss is positive.
    if (vars.nss > 0) stage.work(8, nk, nspl);  // the knots of a pass with surface spline variables
    stage.vector(va.zzt, maxv * ns)
        .work(8, nk + nnull, kEvalBlock + ns)       // evaluation work
        .work(8, std::min(maxv, kEvalBatch), ns);  // values of one evaluation loop
    stage.allocate(fp.program.memory_limit, fp.message("INSUFFICIENT MEMORY FOR VALIDATION DATA"));
    // ind lists surfaces 1 to ns, so every surface is evaluated.
    for (int s = 1; s <= ns; ++s) va.ind[static_cast<size_t>(s - 1)] = s;

    const long nv = vpts.n;
    rdflag(out, fp.files.flags_in, vpts);
    chkdat(dtrans, vpts.z.view(), vpts.flag.view(), nv, ns, sd.missing_on, sd.missing);

    // The evaluator's view of the fitted surfaces: directives, knots, null-space coefficients a
    // and knot coefficients v, with msr and sqb per surface.
    const SurfaceSet ss = surface_set(surface_head(fp, nk), vars, knots.knotmap, fp.res.a.view(), knots.v, knots.x,
                                      knots.xs, nsurfvar, fp.res.msr.data(), fp.res.sqb.data());

    EvalPoints ep;
    ep.n = nv;
    ep.x = fp.val.xt.view();
    ep.x0 = vpts.x.view();
    ep.x1 = vpts.xs.view();
    ep.mask = va.spflag.data();
    FMat zzt(va.zzt.data(), maxv, ns, maxv);
    EvalWork work;
    // Values alone: no statistics are kept, and no basis vectors summed.
    auto evaluate = [&](int btcode) {
        calrow(ss, va.ind, btcode, ep, 0, va.tt.view(), zzt, ns, 0.0f, RowStats{}, Mat(), work);
    };
    ValidationValues vals;
    vals.n = nv;
    vals.nsurf = ns;
    vals.zt = vpts.z.view();
    vals.zzt = zzt;
    vals.bflagt = vpts.flag.view();

    // Every point lies inside the domains of the transformations (read_validation_data):
    // none is masked.
    evaluate(dtrans);
    recio::heading(out, "VALIDATION STATISTICS");
    valid(out, vals, vpts.site, vpts.label_width);
    if (!vd.list_file.empty()) {
        auto list = create_text(fp, vd.list_file, "VALIDATION DATA LIST");
        lisval(list->stream(), vpts.z.view(), zzt, nv, ns, vpts.index, vpts.site, vpts.label_width);
        close_or_fail(fp, *list, vd.list_file, "VALIDATION DATA LIST");
    }
    // For a dependent transform, the observed values are transformed in place and evaluated again
    // with kNoTransform, comparing on the transformed scale. The occurrence transform has its own
    // comparison in valido.
    if (dtrans > kNoTransform) {
        deptrn(dtrans, vpts.z.view(), vpts.flag.view(), nv, ns);
        evaluate(kNoTransform);
        recio::heading(out, "VALIDATION OF TRANSFORMED VALUES");
        if (dtrans == kOccurrenceTransform) valido(out, vals);
        else valid(out, vals, vpts.site, vpts.label_width);
    }
}

// Only the first n entries of the algebra's work are used, shared by resid1 and resid2.
void list_residuals(FitProblem& fp, std::ostream& out, std::span<double> work) {
    const DataPoints& pts = fp.pts;
    const long n = pts.n;
    const int ns = fp.sd.nsurf;
    FittedPoints f;
    f.n = n;
    f.nsurf = ns;
    f.z = pts.z.view();
    f.zz = fp.zz.view();
    f.sigma = pts.sigma.view();
    f.nrvcol = fp.sd.nrvcol;
    f.bflag1 = pts.flag.view();
    f.index = pts.index;
    f.site = pts.site;
    f.width = pts.label_width;
    std::span<double> dwork = work.first(static_cast<size_t>(n));
    {
        // The residual file lives only in this block, so it is closed before the flag file is
        // created.
        std::unique_ptr<recio::OutputFile> resf;
        if (!fp.files.resid.empty()) resf = create_text(fp, fp.files.resid, "LARGE RESIDUAL");
        resid1(out, resf ? &resf->stream() : nullptr, f, resid1_count(n), fp.indx, dwork);
        if (resf) close_or_fail(fp, *resf, fp.files.resid, "LARGE RESIDUAL");
    }
    std::unique_ptr<recio::OutputFile> flagf;
    // The flag file is created whenever named, even when resid2 does not run because nlist is
    // below 2; it is then closed with nothing written by resid2.
    if (!fp.files.flags_out.empty()) flagf = create_text(fp, fp.files.flags_out, "OUTPUT BAD DATA FLAG");
    const int nlist = resid2_count(ns);
    if (nlist >= 2)
        resid2(out, flagf ? &flagf->stream() : nullptr, f, fp.sd.dep_transform, fp.bflag2.view(), fp.res.var, nlist,
               fp.indx, dwork);
    if (flagf) close_or_fail(fp, *flagf, fp.files.flags_out, "OUTPUT BAD DATA FLAG");
}

void list_data(FitProblem& fp) {
    // No data list name means no listing and no confit call.
    if (fp.files.list.empty()) return;
    DataPoints& pts = fp.pts;
    const int ns = fp.sd.nsurf;
    auto list = create_text(fp, fp.files.list, "OUTPUT DATA LIST");
    confit(fp.sd.dep_transform, pts.n, fp.res.nums, ns, pts.z.view(), fp.zz.view(), fp.za.view(), pts.flag.view(),
           fp.res.msr, fp.res.sqb);
    ListPoints lp;
    lp.n = pts.n;
    lp.nhead = fp.vars.nhead;
    lp.nsurfvar = fp.vars.nsurfvar;
    lp.nsurf = ns;
    lp.x = pts.x.view();
    lp.xs = pts.xs.view();
    lp.z = pts.z.view();
    lp.zz = fp.zz.view();
    lp.za = fp.za.view();
    lp.index = pts.index;
    lp.site = pts.site;
    lp.width = pts.label_width;
    lisfit(list->stream(), lp);
    close_or_fail(fp, *list, fp.files.list, "OUTPUT DATA LIST");
}

// A blank line, then the stamp made at the start of the run.
void finish_fit(std::ostream& out, std::string_view stamp) {
    out << '\n';
    recio::print_stamp(out, stamp);
}

void run_fit(std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs,
             const recio::ProgramInfo& info, int max_width, int max_vars, const FitOptions& options, FitAlgebra& algebra) {
    recio::print_banner(out, info);
    // The stamp is built from the start time now but printed only by finish_fit.
    const std::string stamp = recio::stamp_line(info, start);

    FitProblem fp(FitProgram{std::string(info.name), max_width, max_vars, options.memory_limit}, outputs);
    recio::TextIn in(is);
    read_fit_directives(fp, in, out);
    algebra.read_files(fp, in, out);
    Stage point_stage;
    // The algebra's point arrays go into a Stage that allocate_data completes, so both are
    // allocated together.
    algebra.point_arrays(fp, point_stage);
    allocate_data(fp, std::move(point_stage));
    algebra.allocate_arrays(fp);
    read_validation_directives(fp, in, out);

    read_data(fp, out);
    flag_data(fp, out);
    algebra.screen_data(fp, out);
    data_statistics(fp);
    weight_data(fp, out, algebra.data_counts(fp, out));
    const FitAlgebra::Knots knots = algebra.choose_knots(fp, out);
    transform_data(fp);

    // With 50 knots and nnull 3, q is 47; fewer knots than nnull + 1 end the run with the
    // algebra's message.
    const long q = knots.count - fp.sd.nnull;  // tridiagonal order
    if (q < 1) fp.fail(algebra.too_few_knots);
    fp.plan = {fp.sd.npass, fp.sd.surfs_per_pass};
    check_null_space(fp, knots.points);
    algebra.prepare_passes(fp);
    // Every input the fit reads before its first output file is in. The validation data,
    // read after the first outputs are made, are read here too, before the work: a file that
    // would end the run ends it before the passes.
    reserve_fit_outputs(fp);
    // Read between the two reservations, so the order in which a run would create its outputs is
    // kept while a bad validation file still ends the run before the passes.
    read_validation_data(fp, out, algebra.validation_limits);
    reserve_late_outputs(fp);
    open_pass_files(fp, knots.count, q);
    for (int number = 1; number <= fp.plan.passes; ++number) {
        FitPass pass = begin_pass(fp.sd, fp.plan, number);
        pass.knots = knots.count;
        pass.q = q;
        pass.largest = fp.pts.n;
        load_surface_variables(fp.pts.x.view(), fp.pts.xs.view(), fp.pts.n, fp.vars.nhead, fp.vars.nsurfvar,
                               pass.first);
        algebra.reduce_pass(fp, pass);
        // opt_file may be absent, so a null stream tells choose_smoothing to write nothing.
        choose_smoothing(fp.sd, fp.res, pass, pass.wk, fp.opt_file ? &fp.opt_file->stream() : nullptr);
        estimate_errors(fp.res, pass);
        algebra.solve_pass(fp, pass);
    }

    const FittedKnots fitted = algebra.fitted_knots(fp);
    report_fit(fp, out, fitted);
    // The algebra's matrices are released before validation and residual listing allocate their
    // own work.
    algebra.release_matrices();
    validate(fp, out, fitted);
    list_residuals(fp, out, algebra.residual_work());
    list_data(fp);
    // Commit follows every output's close; any earlier Fatal leaves it undone.
    outputs.commit();
    finish_fit(out, stamp);
}

}  // namespace engine
