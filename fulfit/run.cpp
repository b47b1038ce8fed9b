// The main road of the full-knot fit: dialogue, staged allocation, data preparation, one
// decomposition and smoothing-parameter search per fitting pass, tables, output files,
// validation, residual lists, data list and the stamp line.
#include "fulfit/run.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/covariance.hpp"
#include "engine/criteria.hpp"
#include "engine/data_checks.hpp"
#include "engine/data_list.hpp"
#include "engine/data_points.hpp"
#include "engine/data_reader.hpp"
#include "engine/data_stats.hpp"
#include "engine/decompose.hpp"
#include "engine/dialogue.hpp"
#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "engine/memory.hpp"
#include "engine/opt_file.hpp"
#include "engine/output_file.hpp"
#include "engine/residuals.hpp"
#include "engine/search.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/transform.hpp"
#include "engine/validation.hpp"
#include "fulfit/file_dialogue.hpp"
#include "fulfit/full_knot.hpp"
#include "recio/binfile.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace fulfit {

namespace {

using engine::Bytes;
using engine::CMat;
using engine::Mat;
using engine::Matrix;

// The largest site label width the dialogues allow, and the most variables a fit takes.
constexpr int kMaxWidth = 20;
constexpr int kMaxVars = 10;

// Work of one fitting pass beyond its two n by n matrices, in doubles per data point:
// the column blocks of the covariance records, the block reflector of the null-space
// factor and the workspace of the tridiagonal reduction.
constexpr long kPassWorkPerPoint = 256 + 64;

// The per-surface arrays (allocation stage 1): element s-1 belongs to surface s.
struct SurfaceArrays {
    std::vector<int> nums;
    std::vector<double> rho, gcv, msr, var, trace, cof, gml, vml, mse, sqb, zmean, zvar, gcvt, msrt, mset, zqz;
    std::vector<double> avvar;  // per relative variance column
    std::vector<double> aux;    // the null-space factor's auxiliary vector
    Matrix a;                   // null-space coefficients, one column per surface
    Matrix b;                   // null-space covariances: nnull x nnull per surface

    SurfaceArrays(int ns, int nrvcol, int nnull)
        : nums(ns, 0),
          rho(ns, 0.0), gcv(ns, 0.0), msr(ns, 0.0), var(ns, 0.0), trace(ns, 0.0), cof(ns, 0.0), gml(ns, 0.0),
          vml(ns, 0.0), mse(ns, 0.0), sqb(ns, 0.0), zmean(ns, 0.0), zvar(ns, 0.0), gcvt(ns, 0.0), msrt(ns, 0.0),
          mset(ns, 0.0), zqz(ns, 0.0),
          avvar(nrvcol, 0.0),
          aux(nnull, 0.0),
          a(nnull, ns),
          b(nnull, static_cast<long>(nnull) * ns) {}

    engine::SurfaceStats stats(int nrvcol) const {
        engine::SurfaceStats st;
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
        st.ncol = nrvcol;
        return st;
    }
};

// The point arrays of the fit beyond those the reader fills (allocation stages 2 and 3).
struct FitArrays {
    std::vector<int> indx;  // integer work of the residual ranking
    Matrix zz, za;          // weighted data, then fitted values; standard errors
    engine::FlagMatrix bflag2;
    Matrix v, t, d;         // coefficients; null-space factor; tridiagonal matrix
    std::vector<double> wk; // work of four columns
};

// The validation arrays (allocation stage 5).
struct ValidationArrays {
    engine::DataPoints pts;  // INDTX, SITT, XTH, XTS, ZT, BFLAGT
    std::vector<int> spflag, ind;
    Matrix xt, tt, wt, xk;
    std::vector<float> zzt;
    std::vector<double> zmin, zmax, zsum, znum;
};

[[noreturn]] void fail(const std::string& message) { throw recio::Fatal(message); }

// Closes an output file and ends the run when what was written could not be stored.
void close_or_fail(engine::OutputFile& f, const char* kind) {
    if (!f.close()) fail(std::string("FULFIT - ERROR WRITING ") + kind + " FILE");
}

std::unique_ptr<engine::OutputFile> create_text(const std::string& name, const char* kind) {
    auto f = std::make_unique<engine::OutputFile>(name);
    if (!f->ok()) fail(std::string("FULFIT - CANNOT CREATE ") + kind + " FILE");
    return f;
}

std::unique_ptr<recio::TextIn> open_input(const std::string& name, const char* message) {
    auto f = recio::TextIn::open(name);
    if (!f) fail(message);
    return f;
}

}  // namespace

void run(std::istream& is, std::ostream& out, const recio::DateTime& start, const RunOptions& options) {
    const std::uint64_t limit = options.memory_limit;

    // 1. Banner and stamp line.
    static const recio::Format banner(
        "(' FULFIT  VERSION',F5.2,'  17/07/06',/,' THIN PLATE SMOOTHING SPLINE SURFACES, EVERY DATA POINT A KNOT')");
    recio::put(out, banner, kVersion);
    const std::string stamp = recio::stamp_line("FULFIT", recio::format_real('F', kVersion, 5, 2), start);

    // 2. Surface directives.
    recio::TextIn in(is);
    engine::SurfaceDirectives sd;
    engine::gettle(in, out, sd);
    const engine::Variables vars = engine::getpos(in, out, kMaxVars);
    engine::setup0(in, out, vars.nspl, vars.ncov, sd);
    engine::setup1(in, out, vars.nsurf, sd);

    const int ns = sd.nsurf, nnull = sd.nnull, nrvcol = sd.nrvcol, dtrans = sd.dep_transform;
    const int nhead = vars.nhead, nsurfv = vars.nsurf, nvar = vars.nvar;

    // 3. Allocation stage 1: the per-surface arrays.
    std::unique_ptr<SurfaceArrays> sa;
    engine::allocate_stage(Bytes()
                               .add(4, ns, 2)            // IOPT, NUMS
                               .add(8, ns, 17)           // PAR and the sixteen statistics
                               .add(8, nrvcol)           // AVVAR
                               .add(8, nnull, ns + 1)    // A, AUX
                               .add(8, nnull, nnull, ns) // B
                               .value(),
                           limit, "FULFIT - INSUFFICIENT MEMORY", [&] {
                               sa = std::make_unique<SurfaceArrays>(ns, nrvcol, nnull);
                               sd.iopt.reserve(static_cast<size_t>(ns));
                               sd.par.reserve(static_cast<size_t>(ns));
                           });

    // 4, 5. Smoothing directives; file names.
    engine::setup2(in, out, sd);
    FileNames fn;
    getfila(in, out, nnull, kMaxWidth, nhead, nsurfv, ns, sd.nrelvar, fn);
    const long maxpts = fn.maxpts;

    // 6. Allocation stages 2 and 3: the point arrays.
    engine::DataPoints pts;
    FitArrays fa;
    engine::allocate_stage(Bytes()
                               .add(4, maxpts, 2)          // INDEX, INDX
                               .add(kMaxWidth, maxpts)     // SITE
                               .add(8, maxpts, nvar)       // X
                               .add(8, maxpts, nsurfv, ns) // XS
                               .add(8, maxpts, ns, 3)      // Z, ZZ, ZA
                               .add(8, maxpts, nrvcol)     // SIGMA
                               .add(1, maxpts, ns, 2)      // BFLAG1, BFLAG2
                               .value(),
                           limit, "FULFIT - INSUFFICIENT MEMORY FOR DATA", [&] {
                               pts = engine::DataPoints(maxpts, fn.width, nhead, nsurfv, ns, nrvcol, nvar);
                               fa.indx.assign(static_cast<size_t>(maxpts), 0);
                               fa.zz = Matrix(maxpts, ns);
                               fa.za = Matrix(maxpts, ns);
                               fa.bflag2 = engine::FlagMatrix(maxpts, ns);
                           });
    engine::allocate_stage(Bytes()
                               .add(8, maxpts, ns)    // V
                               .add(8, maxpts, nnull) // T
                               .add(8, maxpts, 2 + 4) // D, WK
                               .value(),
                           limit, "FULFIT - INSUFFICIENT MEMORY FOR SURFACES", [&] {
                               fa.v = Matrix(maxpts, ns);
                               fa.t = Matrix(maxpts, nnull);
                               fa.d = Matrix(maxpts, 2);
                               fa.wk.assign(static_cast<size_t>(maxpts) * 4, 0.0);
                           });

    // 7. Validation dialogue. Its list file may not take a name given above.
    engine::ValidationDirectives vd;
    const std::string taken[] = {fn.resid, fn.opt, fn.cof, fn.list, fn.cov};
    engine::getval(in, out, kMaxWidth, nhead, nsurfv, ns, vd, taken);

    // 8, 9. The data file.
    {
        auto data = open_input(fn.data, "FULFIT - CANNOT OPEN DATA FILE");
        recio::heading(out, "DATA SUMMARY");
        engine::rdata(out, *data, fn.format, sd.nrelvar, vars.wlower, vars.wupper, pts);
    }
    if (pts.n < std::max(nnull, 2)) fail("FULFIT - TOO FEW DATA POINTS");

    // 10, 11. Flags and point removal.
    pts.flag.clear();
    fa.bflag2.clear();
    engine::chkdat(dtrans, pts.z.view(), pts.flag.view(), pts.n, ns, sd.missing_on, sd.missing);
    if (engine::remdat(out, pts) != 0) fail("FULFIT - POINTS WITH MISSING DATA");
    const long n = pts.n;

    // 12. Statistics, transformation, weights and smoothing values.
    engine::getdat1(n, sa->nums, pts.z.view(), pts.flag.view(), ns, sa->zmean, sa->zvar);
    engine::deptrn(dtrans, pts.z.view(), pts.flag.view(), n, ns);
    engine::getdat2(out, n, pts.z.view(), fa.zz.view(), pts.flag.view(), ns, pts.sigma.view(), nrvcol, sa->avvar);
    {
        const std::vector<int> counts(static_cast<size_t>(ns), static_cast<int>(n));
        engine::intpar(counts, ns, nnull, sa->avvar, nrvcol, sd.iopt, sd.par, sa->var);
    }

    // 13. Allocation stage 4: the two n by n matrices of the passes. The basis of the
    // reduction, and the second matrix, serve only the error covariance file and the
    // standard errors of the data list.
    const bool basis = options.basis_always || !fn.cov.empty() || !fn.list.empty();
    engine::LargeMatrix w, ww;
    engine::allocate_stage(Bytes().add(8, n, n, basis ? 2 : 1).add(8, n, kPassWorkPerPoint + 4 * nnull).value(),
                           limit, "FULFIT - INSUFFICIENT MEMORY", [&] {
                               w = engine::LargeMatrix(n, n);
                               if (basis) ww = engine::LargeMatrix(n, n);
                           });

    // 14. Independent variable transformations. A value outside a transformation's domain
    // would turn the whole fit into NaN without a word.
    long bad = engine::maktrn_head(pts.x.view(), n, vars);
    for (int s = 1; s <= ns && nsurfv > 0; ++s) bad += engine::maktrn_surface(pts.xs_of(s), n, vars);
    if (bad > 0) fail("FULFIT - VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION");

    // 15. Tridiagonal order.
    const long q = n - nnull;
    if (q < 1) fail("FULFIT - TOO FEW DATA POINTS");

    // 16. The optimisation parameters and error covariance files, with their headers.
    std::unique_ptr<engine::OutputFile> optf;
    if (!fn.opt.empty()) {
        optf = create_text(fn.opt, "OPTIMIZATION PARAMETERS");
        engine::wrtoph(optf->stream(), engine::kOptFileVersion, ns, sd.npass, sd.surfs_per_pass, static_cast<int>(n),
                       static_cast<int>(n), static_cast<int>(q));
    }
    std::unique_ptr<recio::SeqWriter> covf;
    if (!fn.cov.empty()) {
        covf = std::make_unique<recio::SeqWriter>(fn.cov);
        if (!covf->ok()) fail("FULFIT - CANNOT CREATE ERROR COVARIANCE FILE");
        engine::CovHeader h;
        h.surfaces = ns;
        h.nnull = nnull;
        h.knots = static_cast<int>(n);
        h.nhs = vars.nhs;
        h.nhead = nhead;
        h.ctype = sd.ctype;
        h.dtrans = dtrans;
        h.nss = vars.nss;
        h.nsurf = nsurfv;
        engine::wrcovh(*covf, engine::kCovFileVersion, h);
    }

    // 17. The fitting passes.
    const int nsp = sd.surfs_per_pass;
    Mat x = pts.x.view(), wv = w.view(), wwv = ww.view(), tv = fa.t.view(), dv = fa.d.view();
    Mat wk(fa.wk.data(), n, 4, n);
    for (int pass = 1; pass <= sd.npass; ++pass) {
        const int s0 = (pass - 1) * nsp + 1;   // first surface of the pass
        const size_t e0 = static_cast<size_t>(s0 - 1);
        const int k = std::min(pass, nrvcol);  // relative variance column
        const double* sigma = pts.sigma.view().col(k);
        Mat zz = fa.zz.view().block(1, s0, maxpts, nsp);
        Mat v = fa.v.view().block(1, s0, maxpts, nsp);
        Mat z = pts.z.view().block(1, s0, maxpts, nsp);

        // With surface variables the columns after the head variables hold this surface's.
        for (int j = 1; j <= nsurfv; ++j)
            std::memcpy(x.col(nhead + j), pts.xs.view().col(j + (s0 - 1) * nsurfv), sizeof(double) * n);

        engine::dcalts(x, n, nvar, vars.nspl, vars.varmap.data(), tv, sd.order, nnull, sa->aux.data(), sigma, 11);
        engine::dcalks(x, n, vars.nspl, vars.varmap.data(), sd.order, sd.ctype, sd.kconst, sigma, wv, 1);
        double rho0 = 0.0;
        engine::TridiagFactor u;
        engine::TridiagFactor* factor = basis ? nullptr : &u;
        ppara(n, tv, nnull, sa->aux.data(), wv, q, dv, rho0, factor);
        opara(tv, n, nnull, q, sa->aux.data(), zz, nsp, wv, v, factor);
        if (optf)
            engine::wrtopt(optf->stream(), nsp, static_cast<int>(n), static_cast<int>(n), static_cast<int>(q), dv,
                           0.0, std::span<const double>(sa->zqz).subspan(e0, static_cast<size_t>(nsp)), v);

        // The smoothing parameter: common to all surfaces (directive 0, one pass), or one
        // per surface of the pass.
        engine::PassCriteria pc;
        pc.nsurf = sd.optdir == 0 ? ns : nsp;
        pc.n = n;
        pc.p = n;
        pc.q = q;
        pc.gcv = &sa->gcv[e0];
        pc.msr = &sa->msr[e0];
        pc.trace = &sa->trace[e0];
        pc.cof = &sa->cof[e0];
        pc.c = 0.0;
        pc.gml = &sa->gml[e0];
        pc.vml = &sa->vml[e0];
        pc.d = dv;
        pc.v = v;
        pc.zqz = &sa->zqz[e0];
        pc.wk = wk;
        const double taumax = static_cast<double>(q);
        if (sd.optdir == 0)
            engine::opt0(&sd.iopt[e0], &sd.par[e0], &sa->rho[e0], engine::totfun, rho0, taumax, pc);
        else
            engine::opt1(&sd.iopt[e0], &sd.par[e0], &sa->rho[e0], engine::onefun, rho0, taumax, pc);

        Mat a = sa->a.view().block(1, s0, nnull, nsp);
        coeffa(tv, n, nnull, wv, q, v, nsp, dv, &sa->rho[e0], zz, a, wk, factor, sa->aux.data());
        engine::calmse(n, nsp, &sa->trace[e0], &sa->msr[e0], &sa->var[e0], &sa->mse[e0], &sa->sqb[e0]);
        calfta(z, n, nsp, v, zz, sigma, &sa->rho[e0]);
        if (!fn.list.empty())
            diaga(nsp, n, q, nnull, wv, dv, &sa->rho[e0], &sa->var[e0], fa.za.view().block(1, s0, maxpts, nsp),
                  sigma, wk);
        Mat b = sa->b.view().block(1, 1 + (s0 - 1) * nnull, nnull, static_cast<long>(nnull) * nsp);
        if (basis)
            engine::stderr_(covf.get(), nsp, n, q, nnull, wv, dv, &sa->rho[e0], tv, b, wwv, &sa->var[e0], sigma, 0, wk);
        else
            nullcov(nsp, n, q, nnull, tv, sa->aux.data(), wv, dv, u, &sa->rho[e0], &sa->var[e0], b, wk);
    }

    // 18, 19. Statistics tables; the pass files are complete.
    const engine::SurfaceStats st = sa->stats(nrvcol);
    engine::wrstat(out, ns, st, static_cast<int>(n), nnull, vars.ncov, sa->a.view(), sa->b.view());
    if (optf) close_or_fail(*optf, "OPTIMIZATION PARAMETERS");
    if (covf && !covf->close()) fail("FULFIT - ERROR WRITING ERROR COVARIANCE FILE");

    // 20. The surface coefficients file: the data points are the knots.
    if (!fn.cof.empty()) {
        auto cof = create_text(fn.cof, "SURFACE COEFFICIENTS");
        engine::SurfaceHead head;
        head.title = sd.title;
        head.units = sd.units;
        head.surfaces = ns;
        head.order = sd.order;
        head.knots = static_cast<int>(n);
        head.ctype = sd.ctype;
        head.dtrans = dtrans;
        head.nnull = nnull;
        head.kconst = sd.kconst;
        engine::wrcof(cof->stream(), engine::kSurfaceFileVersion, head, vars, pts.x.view(), pts.xs.view(), st,
                      sa->a.view(), fa.v.view());
        close_or_fail(*cof, "SURFACE COEFFICIENTS");
    }

    // 21. Statistics of the untransformed data.
    if (dtrans == 1 || dtrans == 2) {
        engine::trstat(dtrans, ns, st, sa->gcvt, sa->msrt, sa->mset);
        engine::wrstat2(out, ns, st, sa->gcvt, sa->msrt, sa->mset);
    }

    // 22. Validation against independent data.
    if (!vd.file.empty() && vd.maxpts > 0) {
        recio::heading(out, "VALIDATION DATA SUMMARY");
        const long maxv = vd.maxpts;
        const int nspl = vars.nspl;
        const bool own_knots = vars.nss > 0;  // calrow writes surface knots into its knot array
        ValidationArrays va;
        engine::allocate_stage(Bytes()
                                   .add(4, maxv, 2)                     // INDTX, SPFLAG
                                   .add(kMaxWidth, maxv)                // SITT
                                   .add(8, maxv, nvar + nhead + nnull)  // XT, XTH, TT
                                   .add(8, maxv, nsurfv, ns)            // XTS
                                   .add(8 + 4 + 1, maxv, ns)            // ZT, ZZT, BFLAGT
                                   .add(8 * 4 + 4, ns)                  // ZMIN, ZMAX, ZSUM, ZNUM, IND
                                   .add(8, n + nnull, nsurfv > 0 ? ns : 1)  // WT
                                   .add(8, own_knots ? n : 0, nspl)     // knot array
                                   .add(8, n + nnull, engine::kEvalBlock + ns)  // evaluation work
                                   .value(),
                               limit, "FULFIT - INSUFFICIENT MEMORY FOR VALIDATION DATA", [&] {
                                   va.pts = engine::DataPoints(maxv, vd.width, nhead, nsurfv, ns, 0);
                                   va.spflag.assign(static_cast<size_t>(maxv), 0);
                                   va.ind.resize(static_cast<size_t>(ns));
                                   va.xt = Matrix(maxv, nvar);
                                   va.tt = Matrix(maxv, nnull);
                                   va.wt = Matrix(n + nnull, nsurfv > 0 ? ns : 1);
                                   if (own_knots) va.xk = Matrix(n, nspl);
                                   va.zzt.assign(static_cast<size_t>(maxv) * static_cast<size_t>(ns), 0.0f);
                                   va.zmin.assign(static_cast<size_t>(ns), 1.0e20);
                                   va.zmax.assign(static_cast<size_t>(ns), -1.0e20);
                                   va.zsum.assign(static_cast<size_t>(ns), 0.0);
                                   va.znum.assign(static_cast<size_t>(ns), 0.0);
                               });
        for (int s = 1; s <= ns; ++s) va.ind[static_cast<size_t>(s - 1)] = s;

        {
            auto vfile = open_input(vd.file, "FULFIT - CANNOT OPEN VALIDATION DATA FILE");
            engine::rdata(out, *vfile, vd.format, 0, vars.wlower, vars.wupper, va.pts);
        }
        const long nv = va.pts.n;
        va.pts.flag.clear();
        engine::chkdat(dtrans, va.pts.z.view(), va.pts.flag.view(), nv, ns, sd.missing_on, sd.missing);

        // The knots: the data points' transformed spline coordinates. With surface spline
        // variables they get an array of their own, columns 1..nspl, so that the head
        // covariates of X, which the data list prints, stay as they are.
        Mat xk = pts.x.view();
        if (own_knots) {
            xk = va.xk.view();
            for (int j = 1; j <= vars.nhs; ++j) std::memcpy(xk.col(j), pts.x.view().col(j), sizeof(double) * n);
        }
        engine::SurfaceSet ss;
        ss.d = nspl;
        ss.nvar = nvar;
        ss.nhs = vars.nhs;
        ss.nhead = nhead;
        ss.nss = vars.nss;
        ss.nsurf = nsurfv;
        ss.nknots = static_cast<int>(n);
        ss.surfaces = ns;
        ss.m = sd.order;
        ss.ctype = sd.ctype;
        ss.kconst = sd.kconst;
        ss.nnull = nnull;
        ss.varmap = vars.varmap.data();
        ss.knotmap = vars.knotmap.data();
        ss.tcode = vars.tcode;
        ss.tcoef = vars.tcoef.view();
        ss.a = sa->a.view();
        ss.b = fa.v.view();
        ss.xk = xk;
        ss.xk1 = pts.xs.view();
        ss.xk1_cols = nsurfv;
        ss.msr = sa->msr.data();
        ss.sqb = sa->sqb.data();

        engine::EvalPoints ep;
        ep.n = nv;
        ep.x = va.xt.view();
        ep.x0 = va.pts.x.view();
        ep.x1 = va.pts.xs.view();
        ep.mask = va.spflag.data();
        engine::FMat zzt(va.zzt.data(), maxv, ns, maxv);
        engine::RowStats rs{va.zmin.data(), va.zmax.data(), va.zsum.data(), va.znum.data()};
        engine::EvalWork work;
        auto evaluate = [&](int btcode) {
            engine::calrow(ss, va.ind, btcode, ep, 0, va.tt.view(), zzt, ns, 0.0f, rs, va.wt.view(), work);
        };
        engine::ValidationValues vals;
        vals.n = nv;
        vals.nsurf = ns;
        vals.zt = va.pts.z.view();
        vals.zzt = zzt;
        vals.bflagt = va.pts.flag.view();

        evaluate(dtrans);
        recio::heading(out, "VALIDATION STATISTICS");
        engine::valid(out, vals, va.pts.site, va.pts.label_width);
        if (!vd.list_file.empty()) {
            auto list = create_text(vd.list_file, "VALIDATION DATA LIST");
            engine::lisval(list->stream(), va.pts.z.view(), zzt, nv, ns, va.pts.index, va.pts.site,
                           va.pts.label_width);
            close_or_fail(*list, "VALIDATION DATA LIST");
        }
        if (dtrans > 0) {
            engine::deptrn(dtrans, va.pts.z.view(), va.pts.flag.view(), nv, ns);
            evaluate(0);
            recio::heading(out, "VALIDATION OF TRANSFORMED VALUES");
            if (dtrans == 5) engine::valido(out, vals);
            else engine::valid(out, vals, va.pts.site, va.pts.label_width);
        }
    }

    // 23, 24. Ranked residuals, and the large residual file.
    engine::FittedPoints fp;
    fp.n = n;
    fp.nsurf = ns;
    fp.z = pts.z.view();
    fp.zz = fa.zz.view();
    fp.sigma = pts.sigma.view();
    fp.nrvcol = nrvcol;
    fp.bflag1 = pts.flag.view();
    fp.index = pts.index;
    fp.site = pts.site;
    fp.width = pts.label_width;
    std::span<double> dwork(fa.wk.data(), static_cast<size_t>(n));
    {
        std::unique_ptr<engine::OutputFile> resf;
        if (!fn.resid.empty()) resf = create_text(fn.resid, "LARGE RESIDUAL");
        engine::resid1(out, resf ? &resf->stream() : nullptr, fp, engine::resid1_count(n), fa.indx, dwork);
        if (resf) close_or_fail(*resf, "LARGE RESIDUAL");
    }
    const int nlist = engine::resid2_count(ns);
    if (nlist >= 2) engine::resid2(out, nullptr, fp, dtrans, fa.bflag2.view(), sa->var, nlist, fa.indx, dwork);

    // 25. The output data list, on the data's own scale.
    if (!fn.list.empty()) {
        auto list = create_text(fn.list, "OUTPUT DATA LIST");
        engine::confit(dtrans, n, sa->nums, ns, pts.z.view(), fa.zz.view(), fa.za.view(), pts.flag.view(), sa->msr,
                       sa->sqb);
        engine::ListPoints lp;
        lp.n = n;
        lp.nhead = nhead;
        lp.nsurfv = nsurfv;
        lp.nsurf = ns;
        lp.x = pts.x.view();
        lp.xs = pts.xs.view();
        lp.z = pts.z.view();
        lp.zz = fa.zz.view();
        lp.za = fa.za.view();
        lp.index = pts.index;
        lp.site = pts.site;
        lp.width = pts.label_width;
        engine::lisfit(list->stream(), lp);
        close_or_fail(*list, "OUTPUT DATA LIST");
    }

    // 26. The stamp line ends the output.
    out << '\n';
    recio::print_stamp(out, stamp);
}

}  // namespace fulfit
