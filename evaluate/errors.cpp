#include "evaluate/errors.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model_codes.hpp"
#include "engine/surface_model.hpp"
#include "engine/transform.hpp"
#include "parallel/parallel.hpp"
#include "recio/error.hpp"

namespace evaluate {

using engine::CMat;
using engine::EvalWork;
using engine::FMat;
using engine::Mat;
using engine::SurfaceSet;
using engine::grow;

namespace {

// One errsur call: its arguments, what the error type and back-transform code ask of it,
// and the steps it takes for each block of points.
struct ErrsurCall : engine::EvalPass {
    const engine::EvalPoints& pts;
    Mat t;
    const OutputColumns& o;
    const ErrorSpec& es;
    const engine::RowStats& st;
    const ErrorSums& sums;
    EvalWork& work;
    long nb = s.nnull + s.nknots;
    long nsel = static_cast<long>(isel.size());
    bool predict = es.etype == 2 || es.etype == 4;
    bool interval = es.etype == 3 || es.etype == 4;
    bool shared_basis = (btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform) && es.errsw == 0;
    bool second = btcode == engine::kLogTransform || btcode == engine::kSqrtTransform;
    // Values with only the standard error of the mean need no variance per point.
    bool need_mv = es.errsw != 0 || o.nerr > 0 || second;

    void grow_work() const;
    void products(long nlive) const;
    void point_errors(long p, long q, long nlive) const;
    void add_basis(long nlive) const;
};

void ErrsurCall::grow_work() const {
    const long blk = std::min(pts.n, engine::kEvalBlock);
    grow(work.live, static_cast<size_t>(blk));
    grow(work.basis, static_cast<size_t>(nb * blk));
    grow(work.cb, static_cast<size_t>(nb * blk));
    grow(work.f, static_cast<size_t>(nsel * blk));
    grow(work.mv, static_cast<size_t>(nsel * blk));
    grow(work.w1, static_cast<size_t>(nsel * blk));
    grow(work.w2, static_cast<size_t>(nsel * blk));
    grow(work.use1, static_cast<size_t>(nsel * blk));
    grow(work.use2, static_cast<size_t>(nsel * blk));
}

// The block's basis vectors, values and b'Cb, the live points shared over the cores:
// each share of points has its kernel vectors formed and multiplied by every selected
// surface's covariance (one matrix product per surface).
void ErrsurCall::products(long nlive) const {
    const long* live = work.live.data();
    double* basis = work.basis.data();
    double* f = work.f.data();
    double* cbw = work.cb.data();
    double* mvw = work.mv.data();
    const long ops = 10 * (s.nknots + 1) + 2 * nb * nsel * (need_mv ? nb + 1 : 1);
    parallel::for_chunks(nlive, engine::eval_chunk(nlive, ops), [&](int, long q0, long q1) {
        const long nq = q1 - q0;
        double* bq = basis + q0 * nb;
        engine::basis_block(s, d, pts.x, t, engine::pass_knots(s, d, work), live + q0, nq, bq);
        engine::surface_values(s, isel, work.coef.data(), bq, nq, f + q0, nlive);
        for (long js = 0; js < nsel; ++js) {
            double* mv = mvw + js * nlive;
            if (!need_mv || nq == 0) {
                std::fill(mv + q0, mv + q1, 0.0);
                continue;
            }
            // b'Cb = 2 b'(U b) - sum of C(i,i) b(i)^2, with U the upper triangle of C
            // and its diagonal: a triangular product, half the work of C*b.
            const double* c = es.cov + js * es.ldcov * es.ldcov;
            double* cb = cbw + q0 * nb;
            std::memcpy(cb, bq, sizeof(double) * static_cast<size_t>(nb * nq));
            cblas_dtrmm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, static_cast<int>(nb),
                        static_cast<int>(nq), 1.0, c, static_cast<int>(es.ldcov), cb, static_cast<int>(nb));
            for (long q = 0; q < nq; ++q) {
                const double* bv = bq + q * nb;
                const double* ub = cb + q * nb;
                double sq = 0.0, dg = 0.0;
                for (long i = 0; i < nb; ++i) sq += bv[i] * ub[i];
                for (long i = 0; i < nb; ++i) dg += c[i + i * es.ldcov] * bv[i] * bv[i];
                mv[q0 + q] = 2.0 * sq - dg;
            }
        }
    });
}

// Live point p, the q-th of its block: for every position its value and error, the
// decision against the maximum standard error, the count and scalar sums; the weights of
// the summed basis vectors are noted for add_basis.
void ErrsurCall::point_errors(long p, long q, long nlive) const {
    for (long js = 0; js < nsel; ++js) {
        const long iq = q + js * nlive;
        work.use1[iq] = 0;
        work.use2[iq] = 0;
        const int k = isel[static_cast<size_t>(js)];
        const double var = es.var[k - 1];
        const double f = work.f[iq];
        // A variance made slightly negative by rounding is taken as zero.
        const double mv = std::max(var * work.mv[iq], 0.0);
        const double tv = predict ? mv + var : mv;
        const double se = std::sqrt(tv);
        if (es.errsw != 0 && !(se <= static_cast<double>(es.errmax[js]))) {
            if (o.nout > 0) o.z(p, js + 1) = o.zspecial;
            if (o.nerr > 0) o.e(p, js + 1) = o.especial;
            continue;
        }
        st.znum[js] += 1.0;
        double v = f, err = interval ? k196 * se : se;
        switch (btcode) {
        case engine::kLogTransform: {
            v = std::exp(f + 0.5 * s.msr[k - 1]);
            err = interval ? std::exp(k196 * se) : std::exp(f + 0.5 * tv) * std::sqrt(std::exp(tv) - 1.0);
            const double g = std::exp(f + 0.5 * var);
            work.w1[iq] = g;
            work.w2[iq] = g * std::sqrt(mv);
            work.use1[iq] = work.use2[iq] = 1;
            if (predict) sums.vsum[js] += g * g * (std::exp(tv) + std::exp(mv) - 1.0);
            break;
        }
        case engine::kSqrtTransform: {
            const double pf = std::max(f, 0.0);
            const double sq = s.sqb[k - 1];
            v = pf * pf + (sq > 0.0 ? s.msr[k - 1] / (1.0 + std::exp(-f / sq)) : 0.0);
            // The 95% half-width is 1.96 times the standard error of the squared value.
            const double sd = se * std::sqrt(4.0 * pf * pf + 2.0 * se * se);
            err = interval ? k196 * sd : sd;
            work.w1[iq] = pf;
            work.w2[iq] = std::sqrt(mv);
            work.use1[iq] = work.use2[iq] = 1;
            if (predict) sums.vsum[js] += pf * pf + mv;
            break;
        }
        default:  // 0 and 5: the value on the fitted scale
            work.w1[iq] = 1.0;
            work.use1[iq] = 1;
            break;
        }
        if (o.nout > 0) {
            o.z(p, js + 1) = static_cast<float>(v);
        } else if (second) {
            st.zsum[js] += v;
        }
        if (o.nerr > 0) o.e(p, js + 1) = static_cast<float>(err);
    }
}

// The block's basis vectors added to the summed basis vectors with the weights that
// point_errors noted, in point order.
void ErrsurCall::add_basis(long nlive) const {
    const double* basis = work.basis.data();
    if (shared_basis) {
        // Every unmasked point counts for every surface: one column serves them all.
        engine::add_columns(nb, basis, nlive, nullptr, work.use1.data(), sums.wt.col(1));
        return;
    }
    for (long js = 0; js < nsel; ++js) {
        const long o = js * nlive;
        engine::add_columns(nb, basis, nlive, second ? work.w1.data() + o : nullptr, work.use1.data() + o,
                            sums.wt.col(js + 1));
        if (second)
            engine::add_columns(nb, basis, nlive, work.w2.data() + o, work.use2.data() + o, sums.wt2.col(js + 1));
    }
}

}  // namespace

void errsur(const SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode, const engine::EvalPoints& pts,
            Mat t, const OutputColumns& o, const ErrorSpec& es, const engine::RowStats& st, const ErrorSums& sums,
            EvalWork& work) {
    engine::dcalt(pts.x, pts.n, nv, d, s.varmap, t, s.m, s.nnull);
    const ErrsurCall call{{s, d, isel, btcode}, pts, t, o, es, st, sums, work};
    call.grow_work();
    engine::gather_coef(s, isel, work);

    for (long p0 = 1, p1 = 0; p0 <= pts.n; p0 = p1 + 1) {
        p1 = engine::block_end(p0, pts.n, pts.row);
        long nlive = 0;
        for (long p = p0; p <= p1; ++p)
            if (pts.mask[p - 1] == 0) work.live[nlive++] = p;
        if (nlive > 0) call.products(nlive);
        // Point by point, in order: values, errors, masking, counts and scalar sums.
        long q = 0;
        for (long p = p0; p <= p1; ++p) {
            if (pts.mask[p - 1] != 0) {
                for (long js = 1; js <= o.nout; ++js) o.z(p, js) = o.zspecial;
                for (long js = 1; js <= o.nerr; ++js) o.e(p, js) = o.especial;
                continue;
            }
            call.point_errors(p, q, nlive);
            ++q;
        }
        if (nlive > 0) call.add_basis(nlive);
    }
}

void calerw(const SurfaceSet& s, std::span<const int> isel, int btcode, engine::EvalPoints& pts, int statflag, Mat t,
            FMat z, int nout, FMat e, int nerr, float zspecial, float especial, const engine::RowStats& st,
            const ErrorStats& est, const ErrorSpec& es, const ErrorSums& sums, EvalWork& work) {
    if (!engine::known_transform(btcode)) throw recio::Fatal("CALERW - ILLEGAL BACK-TRANSFORMATION CODE");
    const long n = pts.n;
    engine::for_each_pass(s, isel, pts, t, work, [&](long ir, int d, int nv) {
        if (ir == 0) {
            errsur(s, d, nv, isel, btcode, pts, t, OutputColumns{z, nout, zspecial, e, nerr, especial}, es, st, sums,
                   work);
            for (long j = 1; j <= nout; ++j)
                engine::rowstt(n, z.col(j), statflag, zspecial, st.zmin[j - 1], st.zmax[j - 1], st.zsum[j - 1]);
            for (long j = 1; j <= nerr; ++j)
                engine::rowstt(n, e.col(j), statflag, especial, est.emin[j - 1], est.emax[j - 1], est.esum[j - 1]);
            return;
        }
        // Position ir alone: its columns, its maximum, its covariance and its sums.
        ErrorSpec es1 = es;
        es1.errmax = es.errmax + (ir - 1);
        es1.cov = es.cov + (ir - 1) * es.ldcov * es.ldcov;
        const int nout1 = std::min(nout, 1), nerr1 = std::min(nerr, 1);
        const OutputColumns o1{nout1 > 0 ? z.block(1, ir, z.rows, 1) : FMat(), nout1, zspecial,
                               nerr1 > 0 ? e.block(1, ir, e.rows, 1) : FMat(), nerr1, especial};
        const engine::RowStats st1{st.zmin + ir - 1, st.zmax + ir - 1, st.zsum + ir - 1, st.znum + ir - 1};
        const ErrorSums sums1{sums.vsum + ir - 1, sums.wt.block(1, ir, sums.wt.rows, 1),
                              sums.wt2.cols >= ir ? sums.wt2.block(1, ir, sums.wt2.rows, 1) : Mat()};
        errsur(s, d, nv, isel.subspan(static_cast<size_t>(ir - 1), 1), btcode, pts, t, o1, es1, st1, sums1, work);
        if (nout > 0) engine::rowstt(n, z.col(ir), statflag, zspecial, st.zmin[ir - 1], st.zmax[ir - 1], st.zsum[ir - 1]);
        if (nerr > 0)
            engine::rowstt(n, e.col(ir), statflag, especial, est.emin[ir - 1], est.emax[ir - 1], est.esum[ir - 1]);
    });
}

}  // namespace evaluate
