#include "engine/evaluation.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model_codes.hpp"
#include "engine/surface_model.hpp"
#include "engine/transform.hpp"
#include "parallel/parallel.hpp"
#include "recio/error.hpp"

namespace engine {

long eval_chunk(long nlive, long ops_per_point) {
    // About 16 chunks per block, so that a core slowed by other work holds back a small
    // share; at least 64k operations each, so that small blocks stay on one core.
    const long want = std::clamp<long>((nlive + 15) / 16, 16, 128);
    return std::max(want, 65536 / std::max(ops_per_point, 1L) + 1);
}

bool known_back_transform(int code) {
    return code == kNoTransform || code == kLogTransform || code == kSqrtTransform || code == kOccurrenceTransform;
}

void basis_block(const SurfaceSet& s, int d, CMat x, CMat t, CMat xk, const long* live, long nlive,
                 double* basis) {
    const long nb = s.nnull + s.nknots;
    for (long q = 0; q < nlive; ++q) {
        const long p = live[q];
        double* col = basis + q * nb;
        for (int i = 1; i <= s.nnull; ++i) col[i - 1] = t(p, i);
        emvec(d, s.m, s.ctype, s.kconst, s.varmap, x, p, s.knotmap, xk, s.nknots, col + s.nnull);
    }
}

void gather_coef(const SurfaceSet& s, std::span<const int> isel, EvalWork& work) {
    const long nsel = static_cast<long>(isel.size());
    grow(work.coef, static_cast<size_t>(std::max<long>(s.nknots * nsel, 1)));
    for (long js = 0; js < nsel; ++js)
        std::memcpy(work.coef.data() + js * s.nknots, s.b.col(isel[js]), sizeof(double) * s.nknots);
}

void surface_values(const SurfaceSet& s, std::span<const int> isel, const double* coef, const double* basis,
                    long nlive, double* f, long ldf) {
    const long nb = s.nnull + s.nknots;
    const long nsel = static_cast<long>(isel.size());
    if (nlive <= 0 || nsel <= 0) return;
    // Knot sums of every point and surface as one product.
    if (s.nknots > 0) {
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, static_cast<int>(nlive), static_cast<int>(nsel),
                    s.nknots, 1.0, basis + s.nnull, static_cast<int>(nb), coef, s.nknots, 0.0, f,
                    static_cast<int>(ldf));
    } else {
        for (long js = 0; js < nsel; ++js) std::fill(f + js * ldf, f + js * ldf + nlive, 0.0);
    }
    // The null-space sum, then the two added.
    for (long js = 0; js < nsel; ++js) {
        const double* a = s.a.col(isel[js]);
        for (long q = 0; q < nlive; ++q) {
            const double* b = basis + q * nb;
            double sn = 0.0;
            for (int i = 0; i < s.nnull; ++i) sn += a[i] * b[i];
            f[q + js * ldf] = sn + f[q + js * ldf];
        }
    }
}

void add_columns(long n, const double* basis, long nlive, const double* w, const unsigned char* use, double* acc) {
    // Each entry sums over the points in their order; entries are independent.
    parallel::for_chunks(n, std::max(64L, 65536 / std::max(nlive, 1L)), [&](long i0, long i1) {
        for (long i = i0; i < i1; ++i) {
            double a = acc[i];
            const double* b = basis + i;
            for (long q = 0; q < nlive; ++q) {
                if (!use[q]) continue;
                a += w ? w[q] * b[q * n] : b[q * n];
            }
            acc[i] = a;
        }
    });
}

void rowstt(long n, const float* row, int statflag, float special, double& zmin, double& zmax, double& zsum) {
    for (long i = 0; i < n; ++i) {
        const float v = row[i];
        if (statflag != 0 && v == special) continue;
        if (v <= zmin) zmin = v;
        if (v > zmax) zmax = v;
        zsum += v;
    }
}

void calsur(const SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode, CMat x, long n,
            const int* mask, Mat t, FMat z, int nout, float special, double* sumb, double* count, double* sum,
            EvalWork& work) {
    dcalt(x, n, nv, d, s.varmap, t, s.m, s.nnull);
    const long nb = s.nnull + s.nknots;
    const long nsel = static_cast<long>(isel.size());
    const bool mean_basis = nout <= 0 && (btcode == kNoTransform || btcode == kOccurrenceTransform);
    const bool need_f = !mean_basis;
    grow(work.live, static_cast<size_t>(std::min(n, kEvalBlock)));
    grow(work.basis, static_cast<size_t>(nb * std::min(n, kEvalBlock)));
    if (need_f) grow(work.f, static_cast<size_t>(nsel * std::min(n, kEvalBlock)));
    if (mean_basis) grow(work.use1, static_cast<size_t>(std::min(n, kEvalBlock)));
    if (need_f) gather_coef(s, isel, work);

    for (long p0 = 1; p0 <= n; p0 += kEvalBlock) {
        const long p1 = std::min(n, p0 + kEvalBlock - 1);
        long nlive = 0;
        for (long p = p0; p <= p1; ++p)
            if (mask[p - 1] == 0) work.live[nlive++] = p;
        if (nlive > 0) {
            // The kernel vectors and values of the block, the points split over the cores.
            double* basis = work.basis.data();
            double* f = work.f.data();
            const long* live = work.live.data();
            const long ops = 10 * (s.nknots + 1) + (need_f ? 2 * nb * nsel : 0);
            parallel::for_chunks(nlive, eval_chunk(nlive, ops), [&](long q0, long q1) {
                basis_block(s, d, x, t, s.xk, live + q0, q1 - q0, basis + q0 * nb);
                if (need_f) surface_values(s, isel, work.coef.data(), basis + q0 * nb, q1 - q0, f + q0, nlive);
            });
        }
        // Point by point, in order.
        long q = 0;
        for (long p = p0; p <= p1; ++p) {
            if (mask[p - 1] != 0) {
                if (nout > 0)
                    for (long js = 1; js <= nout; ++js) z(p, js) = special;
                continue;
            }
            for (long js = 0; js < nsel; ++js) count[js] += 1.0;
            if (!mean_basis) {
                for (long js = 0; js < nsel; ++js) {
                    const int k = isel[js];
                    const double f = work.f[q + js * nlive];
                    double v = f;
                    switch (btcode) {
                    case kLogTransform:
                        v = std::exp(f + 0.5 * s.msr[k - 1]);
                        break;
                    case kSqrtTransform: {
                        const double pf = std::max(f, 0.0);
                        const double sq = s.sqb[k - 1];
                        v = pf * pf + (sq > 0.0 ? s.msr[k - 1] / (1.0 + std::exp(-f / sq)) : 0.0);
                        break;
                    }
                    case kOccurrenceTransform:
                        v = f > 0.5 ? 1.0 : 0.0;
                        break;
                    default:
                        break;
                    }
                    if (nout > 0)
                        z(p, js + 1) = static_cast<float>(v);
                    else
                        sum[js] += v;
                }
            }
            ++q;
        }
        if (mean_basis && nlive > 0) {
            std::fill(work.use1.begin(), work.use1.begin() + nlive, 1);
            add_columns(nb, work.basis.data(), nlive, nullptr, work.use1.data(), sumb);
        }
    }
}

void calrow(const SurfaceSet& s, std::span<const int> isel, int btcode, EvalPoints& pts, int statflag, Mat t,
            FMat z, int nout, float special, const RowStats& st, Mat sumb, EvalWork& work) {
    if (!known_back_transform(btcode)) throw recio::Fatal("CALROW - ILLEGAL BACK-TRANSFORMATION CODE");
    const long n = pts.n;
    const long nsel = static_cast<long>(isel.size());
    // The dimension checks of dcalt, made before the points are copied into the arrays.
    if (n > pts.x.ld) throw recio::Fatal("DCALT - X ARRAY DIMENSION EXCEEDED");
    if (n > t.ld) throw recio::Fatal("DCALT - T ARRAY DIMENSION EXCEEDED");
    if (s.nsurfvar == 0) {
        copy_columns(pts.x0, n, s.nhead, pts.x, 0);
        maktrn(pts.x, n, s.nhead, s.tcode, s.tcoef);
        calsur(s, s.nhs, s.nhead, isel, btcode, pts.x, n, pts.mask, t, z, nout, special, sumb.col(1), st.znum,
               st.zsum, work);
        if (nout > 0)
            for (long js = 1; js <= nout; ++js)
                rowstt(n, z.col(js), statflag, special, st.zmin[js - 1], st.zmax[js - 1], st.zsum[js - 1]);
        return;
    }
    for (long ir = 1; ir <= nsel; ++ir) {
        const int k = isel[ir - 1];
        for (int j = 1; j <= s.d - s.nhs; ++j)
            std::memcpy(s.xk.col(s.nhs + j), s.xk1.col((k - 1) * s.xk1_cols + j), sizeof(double) * s.nknots);
        // The work array is refilled for every surface: the transformation replaces it.
        copy_columns(pts.x0, n, s.nhead, pts.x, 0);
        copy_columns(pts.x1.block(1, (ir - 1) * s.nsurfvar + 1, pts.x1.rows, s.nsurfvar), n, s.nsurfvar, pts.x, s.nhead);
        maktrn(pts.x, n, s.nvar, s.tcode, s.tcoef);
        const int nout1 = std::min(nout, 1);
        FMat zc = nout1 > 0 ? z.block(1, ir, z.rows, 1) : z;
        calsur(s, s.d, s.nvar, isel.subspan(static_cast<size_t>(ir - 1), 1), btcode, pts.x, n, pts.mask, t, zc,
               nout1, special, sumb.col(ir), st.znum + ir - 1, st.zsum + ir - 1, work);
        if (nout > 0) rowstt(n, z.col(ir), statflag, special, st.zmin[ir - 1], st.zmax[ir - 1], st.zsum[ir - 1]);
    }
}

}  // namespace engine
