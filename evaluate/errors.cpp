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

void errsur(const SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode, CMat x, long n,
            const int* mask, Mat t, FMat z, int nout, FMat e, int nerr, float zspecial, float especial,
            const ErrorSpec& es, double* znum, double* zsum, double* vsum, Mat wt, Mat wt2, EvalWork& work,
            long row) {
    engine::dcalt(x, n, nv, d, s.varmap, t, s.m, s.nnull);
    const long nb = s.nnull + s.nknots;
    const long nsel = static_cast<long>(isel.size());
    const long blk = std::min(n, engine::kEvalBlock);
    const bool predict = es.etype == 2 || es.etype == 4;
    const bool interval = es.etype == 3 || es.etype == 4;
    const bool shared_basis =
        (btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform) && es.errsw == 0;
    const bool second = btcode == engine::kLogTransform || btcode == engine::kSqrtTransform;
    // Values with only the standard error of the mean need no variance per point.
    const bool need_mv = es.errsw != 0 || nerr > 0 || second;
    grow(work.live, static_cast<size_t>(blk));
    grow(work.basis, static_cast<size_t>(nb * blk));
    grow(work.cb, static_cast<size_t>(nb * blk));
    grow(work.f, static_cast<size_t>(nsel * blk));
    grow(work.mv, static_cast<size_t>(nsel * blk));
    grow(work.w1, static_cast<size_t>(nsel * blk));
    grow(work.w2, static_cast<size_t>(nsel * blk));
    grow(work.use1, static_cast<size_t>(nsel * blk));
    grow(work.use2, static_cast<size_t>(nsel * blk));
    engine::gather_coef(s, isel, work);

    for (long p0 = 1, p1 = 0; p0 <= n; p0 = p1 + 1) {
        p1 = engine::block_end(p0, n, row);
        long nlive = 0;
        for (long p = p0; p <= p1; ++p)
            if (mask[p - 1] == 0) work.live[nlive++] = p;
        double* basis = work.basis.data();
        if (nlive > 0) {
            // The block's basis vectors, values and b'Cb, the points shared over the cores:
            // each share of points has its kernel vectors formed and multiplied by every
            // selected surface's covariance (one matrix product per surface).
            const long* live = work.live.data();
            double* f = work.f.data();
            double* cbw = work.cb.data();
            double* mvw = work.mv.data();
            const long ops = 10 * (s.nknots + 1) + 2 * nb * nsel * (need_mv ? nb + 1 : 1);
            parallel::for_chunks(nlive, engine::eval_chunk(nlive, ops), [&](int, long q0, long q1) {
                const long nq = q1 - q0;
                double* bq = basis + q0 * nb;
                engine::basis_block(s, d, x, t, s.xk, live + q0, nq, bq);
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
        // Point by point, in order: values, errors, masking, counts and scalar sums; the
        // weights of the summed basis vectors are noted and added below in the same order.
        long q = 0;
        for (long p = p0; p <= p1; ++p) {
            if (mask[p - 1] != 0) {
                for (long js = 1; js <= nout; ++js) z(p, js) = zspecial;
                for (long js = 1; js <= nerr; ++js) e(p, js) = especial;
                continue;
            }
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
                    if (nout > 0) z(p, js + 1) = zspecial;
                    if (nerr > 0) e(p, js + 1) = especial;
                    continue;
                }
                znum[js] += 1.0;
                double v = f, err = interval ? k196 * se : se;
                switch (btcode) {
                case engine::kLogTransform: {
                    v = std::exp(f + 0.5 * s.msr[k - 1]);
                    err = interval ? std::exp(k196 * se) : std::exp(f + 0.5 * tv) * std::sqrt(std::exp(tv) - 1.0);
                    const double g = std::exp(f + 0.5 * var);
                    work.w1[iq] = g;
                    work.w2[iq] = g * std::sqrt(mv);
                    work.use1[iq] = work.use2[iq] = 1;
                    if (predict) vsum[js] += g * g * (std::exp(tv) + std::exp(mv) - 1.0);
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
                    if (predict) vsum[js] += pf * pf + mv;
                    break;
                }
                default:  // 0 and 5: the value on the fitted scale
                    work.w1[iq] = 1.0;
                    work.use1[iq] = 1;
                    break;
                }
                if (nout > 0) {
                    z(p, js + 1) = static_cast<float>(v);
                } else if (second) {
                    zsum[js] += v;
                }
                if (nerr > 0) e(p, js + 1) = static_cast<float>(err);
            }
            ++q;
        }
        if (nlive == 0) continue;
        if (shared_basis) {
            // Every unmasked point counts for every surface: one column serves them all.
            engine::add_columns(nb, basis, nlive, nullptr, work.use1.data(), wt.col(1));
        } else {
            for (long js = 0; js < nsel; ++js) {
                const long o = js * nlive;
                engine::add_columns(nb, basis, nlive, second ? work.w1.data() + o : nullptr, work.use1.data() + o,
                                    wt.col(js + 1));
                if (second)
                    engine::add_columns(nb, basis, nlive, work.w2.data() + o, work.use2.data() + o, wt2.col(js + 1));
            }
        }
    }
}

void calerw(const SurfaceSet& s, std::span<const int> isel, int btcode, engine::EvalPoints& pts, int statflag, Mat t,
            FMat z, int nout, FMat e, int nerr, float zspecial, float especial, const engine::RowStats& st,
            const ErrorStats& est, const ErrorSpec& es, const ErrorSums& sums, EvalWork& work) {
    if (!engine::known_transform(btcode)) throw recio::Fatal("CALERW - ILLEGAL BACK-TRANSFORMATION CODE");
    const long n = pts.n;
    const long nsel = static_cast<long>(isel.size());
    // The dimension checks of dcalt, made before the points are copied into the arrays.
    if (n > pts.x.ld) throw recio::Fatal("DCALT - X ARRAY DIMENSION EXCEEDED");
    if (n > t.ld) throw recio::Fatal("DCALT - T ARRAY DIMENSION EXCEEDED");
    engine::mask_outside_domain(s, nsel, pts);
    if (s.nsurfvar == 0) {
        engine::transform_points(s, pts, 0);
        errsur(s, s.nhs, s.nhead, isel, btcode, pts.x, n, pts.mask, t, z, nout, e, nerr, zspecial, especial, es,
               st.znum, st.zsum, sums.vsum, sums.wt, sums.wt2, work, pts.row);
        for (long j = 1; j <= nout; ++j)
            engine::rowstt(n, z.col(j), statflag, zspecial, st.zmin[j - 1], st.zmax[j - 1], st.zsum[j - 1]);
        for (long j = 1; j <= nerr; ++j)
            engine::rowstt(n, e.col(j), statflag, especial, est.emin[j - 1], est.emax[j - 1], est.esum[j - 1]);
        return;
    }
    for (long ir = 1; ir <= nsel; ++ir) {
        const int k = isel[static_cast<size_t>(ir - 1)];
        for (int j = 1; j <= s.d - s.nhs; ++j)
            std::memcpy(s.xk.col(s.nhs + j), s.xk1.col((k - 1) * s.xk1_cols + j), sizeof(double) * s.nknots);
        engine::transform_points(s, pts, ir);
        ErrorSpec es1 = es;
        es1.errmax = es.errmax + (ir - 1);
        es1.cov = es.cov + (ir - 1) * es.ldcov * es.ldcov;
        const int nout1 = std::min(nout, 1), nerr1 = std::min(nerr, 1);
        const FMat zc = nout1 > 0 ? z.block(1, ir, z.rows, 1) : FMat();
        const FMat ec = nerr1 > 0 ? e.block(1, ir, e.rows, 1) : FMat();
        const Mat wt2c = sums.wt2.cols >= ir ? sums.wt2.block(1, ir, sums.wt2.rows, 1) : Mat();
        errsur(s, s.d, s.nvar, isel.subspan(static_cast<size_t>(ir - 1), 1), btcode, pts.x, n, pts.mask, t, zc, nout1,
               ec, nerr1, zspecial, especial, es1, st.znum + ir - 1, st.zsum + ir - 1,
               sums.vsum + ir - 1, sums.wt.block(1, ir, sums.wt.rows, 1), wt2c, work, pts.row);
        if (nout > 0) engine::rowstt(n, z.col(ir), statflag, zspecial, st.zmin[ir - 1], st.zmax[ir - 1], st.zsum[ir - 1]);
        if (nerr > 0)
            engine::rowstt(n, e.col(ir), statflag, especial, est.emin[ir - 1], est.emax[ir - 1], est.esum[ir - 1]);
    }
}

}  // namespace evaluate
