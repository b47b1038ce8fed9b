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
    parallel::for_chunks(n, std::max(64L, 65536 / std::max(nlive, 1L)), [&](int, long i0, long i1) {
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

long block_end(long p0, long n, long row) {
    long p1 = std::min(n, p0 + kEvalBlock - 1);
    if (row > 0) p1 = std::min(p1, ((p0 - 1) / row + 1) * row);
    return p1;
}

namespace {

// One calsur call: its arguments, and the steps it takes.
struct CalsurCall : EvalPass {
    CMat x;
    long n;
    const int* mask;
    Mat t;
    FMat z;
    int nout;
    float special;
    double* sumb;
    double* count;
    double* sum;
    EvalWork& work;
    long row;
    long nb = s.nnull + s.nknots;
    long nsel = static_cast<long>(isel.size());
    // The mean mode of codes 0 and 5 sums the basis vectors instead of forming values.
    bool mean_basis = nout <= 0 && (btcode == kNoTransform || btcode == kOccurrenceTransform);
    long ops = 10 * (s.nknots + 1) + (mean_basis ? 0 : 2 * nb * nsel);

    void finish(long p0, long p1, const double* f, long nlive) const;
    void sum_basis() const;
    void values() const;
};

// The value fv of surface k on the fitted scale, back-transformed by btcode.
double back_transform(const SurfaceSet& s, int btcode, int k, double fv) {
    switch (btcode) {
    case kLogTransform:
        return std::exp(fv + 0.5 * s.msr[k - 1]);
    case kSqrtTransform: {
        const double pf = std::max(fv, 0.0);
        const double sq = s.sqb[k - 1];
        return pf * pf + (sq > 0.0 ? s.msr[k - 1] / (1.0 + std::exp(-fv / sq)) : 0.0);
    }
    case kOccurrenceTransform:
        return fv > 0.5 ? 1.0 : 0.0;
    default:
        return fv;
    }
}

// Points p0..p1 one by one, in order: the counts and, unless the basis vectors are
// summed, the values (f: the block's live points by position, leading dimension nlive).
void CalsurCall::finish(long p0, long p1, const double* f, long nlive) const {
    long q = 0;
    for (long p = p0; p <= p1; ++p) {
        if (mask[p - 1] != 0) {
            if (nout > 0)
                for (long js = 1; js <= nout; ++js) z(p, js) = special;
            continue;
        }
        if (count)
            for (long js = 0; js < nsel; ++js) count[js] += 1.0;
        if (!mean_basis) {
            for (long js = 0; js < nsel; ++js) {
                const double v = back_transform(s, btcode, isel[js], f[q + js * nlive]);
                if (nout > 0)
                    z(p, js + 1) = static_cast<float>(v);
                else
                    sum[js] += v;
            }
        }
        ++q;
    }
}

// The mean mode of codes 0 and 5: each block's basis vectors are summed after its
// counts, one pool loop per block.
void CalsurCall::sum_basis() const {
    const long blk = std::min(n, kEvalBlock);
    grow(work.live, static_cast<size_t>(blk));
    grow(work.basis, static_cast<size_t>(nb * blk));
    grow(work.use1, static_cast<size_t>(blk));
    for (long p0 = 1, p1 = 0; p0 <= n; p0 = p1 + 1) {
        p1 = block_end(p0, n, row);
        long nlive = 0;
        for (long p = p0; p <= p1; ++p)
            if (mask[p - 1] == 0) work.live[nlive++] = p;
        double* basis = work.basis.data();
        const long* live = work.live.data();
        if (nlive > 0)
            parallel::for_chunks(nlive, eval_chunk(nlive, ops), [&](int, long q0, long q1) {
                basis_block(s, d, x, t, pass_knots(s, d, work), live + q0, q1 - q0, basis + q0 * nb);
            });
        finish(p0, p1, nullptr, nlive);
        if (nlive > 0) {
            std::fill(work.use1.begin(), work.use1.begin() + nlive, 1);
            add_columns(nb, basis, nlive, nullptr, work.use1.data(), sumb);
        }
    }
}

// Values: the blocks of up to kEvalBatch points go to one pool loop, each block cut into
// the shares that eval_chunk gives it, so that every value is formed as by a loop per
// block; each share's basis vectors are formed in its worker's own array and not kept.
// Then the points one by one, block after block.
void CalsurCall::values() const {
    const long span = std::min(n, kEvalBatch);
    grow(work.live, static_cast<size_t>(span));
    grow(work.f, static_cast<size_t>(nsel * span));
    gather_coef(s, isel, work);
    grow(work.share, static_cast<size_t>(parallel::cores()));
    for (long b0 = 1, b1 = 0; b0 <= n; b0 = b1 + 1) {
        // The blocks (first point, last point, first live index, live count) and their
        // shares (block, first and end live index within the block).
        work.blocks.clear();
        work.shares.clear();
        long nlive = 0;
        while (b1 < n) {
            const long p0 = b1 + 1, p1 = block_end(p0, n, row);
            if (p1 - b0 + 1 > kEvalBatch) break;
            const long lo = nlive;
            for (long p = p0; p <= p1; ++p)
                if (mask[p - 1] == 0) work.live[nlive++] = p;
            const long nl = nlive - lo;
            const long k = static_cast<long>(work.blocks.size() / 4);
            work.blocks.insert(work.blocks.end(), {p0, p1, lo, nl});
            const long g = nl > 0 ? eval_chunk(nl, ops) : 1;
            for (long q0 = 0; q0 < nl; q0 += g) work.shares.insert(work.shares.end(), {k, q0, std::min(nl, q0 + g)});
            b1 = p1;
        }
        const long* live = work.live.data();
        const long* blocks = work.blocks.data();
        const long* shares = work.shares.data();
        double* f = work.f.data();
        parallel::for_chunks(static_cast<long>(work.shares.size() / 3), 1, [&](int worker, long c0, long c1) {
            std::vector<double>& basis = work.share[static_cast<size_t>(worker)];
            for (long c = c0; c < c1; ++c) {
                const long* b = blocks + 4 * shares[3 * c];
                const long lo = b[2], nl = b[3], q0 = shares[3 * c + 1], nq = shares[3 * c + 2] - q0;
                grow(basis, static_cast<size_t>(nb * nq));
                basis_block(s, d, x, t, pass_knots(s, d, work), live + lo + q0, nq, basis.data());
                surface_values(s, isel, work.coef.data(), basis.data(), nq, f + nsel * lo + q0, nl);
            }
        });
        for (size_t k = 0; k < work.blocks.size(); k += 4) {
            const long* b = work.blocks.data() + k;
            finish(b[0], b[1], f + nsel * b[2], b[3]);
        }
    }
}

}  // namespace

void calsur(const SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode, CMat x, long n,
            const int* mask, Mat t, FMat z, int nout, float special, double* sumb, double* count, double* sum,
            EvalWork& work, long row) {
    dcalt(x, n, nv, d, s.varmap, t, s.m, s.nnull);
    const CalsurCall call{{s, d, isel, btcode}, x, n, mask, t, z, nout, special, sumb, count, sum, work, row};
    if (call.mean_basis)
        call.sum_basis();
    else
        call.values();
}

namespace {

// Copies the surface variables of position ir of the selection into columns
// nhead+1..nvar of pts.x.
void copy_surface_variables(const SurfaceSet& s, EvalPoints& pts, long ir) {
    copy_columns(pts.x1.block(1, (ir - 1) * s.nsurfvar + 1, pts.x1.rows, s.nsurfvar), pts.n, s.nsurfvar, pts.x,
                 s.nhead);
}

// Masks each unmasked point whose columns first..last of pts.x are not all finite.
void mask_not_finite(EvalPoints& pts, int first, int last) {
    for (long p = 1; p <= pts.n; ++p) {
        if (pts.mask[p - 1] != 0) continue;
        for (int j = first; j <= last; ++j) {
            if (!std::isfinite(pts.x(p, j))) {
                pts.mask[p - 1] = 1;
                break;
            }
        }
    }
}

}  // namespace

void transform_points(const SurfaceSet& s, EvalPoints& pts, long ir) {
    copy_columns(pts.x0, pts.n, s.nhead, pts.x, 0);
    int nv = s.nhead;
    if (s.nsurfvar > 0) {
        copy_surface_variables(s, pts, ir);
        nv = s.nvar;
    }
    if (maktrn(pts.x, pts.n, nv, s.tcode, s.tcoef) != 0) mask_not_finite(pts, 1, nv);
}

void mask_outside_domain(const SurfaceSet& s, long nsel, EvalPoints& pts) {
    // Without surface variables, or with one surface, the evaluation's own transformation
    // comes before any value. A head variable outside its domain is so for every surface,
    // and the first position's own transformation masks it before any value: here only
    // each position's surface variables are transformed.
    if (s.nsurfvar == 0 || nsel <= 1) return;
    const Mat xs = pts.x.block(1, s.nhead + 1, pts.x.rows, s.nsurfvar);
    const std::span<const int> codes = s.tcode.subspan(static_cast<size_t>(s.nhead));
    const CMat coef = s.tcoef.block(1, s.nhead + 1, 2, s.nsurfvar);
    for (long ir = 1; ir <= nsel; ++ir) {
        copy_surface_variables(s, pts, ir);
        if (maktrn(xs, pts.n, s.nsurfvar, codes, coef) != 0) mask_not_finite(pts, s.nhead + 1, s.nvar);
    }
}

void check_point_arrays(const EvalPoints& pts, CMat t) {
    // The dimension checks of dcalt, made before the points are copied into the arrays.
    if (pts.n > pts.x.ld) throw recio::Fatal("DCALT - X ARRAY DIMENSION EXCEEDED");
    if (pts.n > t.ld) throw recio::Fatal("DCALT - T ARRAY DIMENSION EXCEEDED");
}

void place_surface_knots(const SurfaceSet& s, int k, EvalWork& work) {
    grow(work.knots, static_cast<size_t>(s.nknots) * static_cast<size_t>(s.d));
    const Mat xk(work.knots.data(), s.nknots, s.d, s.nknots);
    copy_columns(s.xk, s.nknots, s.nhs, xk, 0);
    copy_columns(s.xk1.block(1, (k - 1) * s.xk1_cols + 1, s.nknots, s.d - s.nhs), s.nknots, s.d - s.nhs, xk, s.nhs);
}

CMat pass_knots(const SurfaceSet& s, int d, const EvalWork& work) {
    return d > s.nhs ? CMat(work.knots.data(), s.nknots, d, s.nknots) : s.xk;
}

void calrow(const SurfaceSet& s, std::span<const int> isel, int btcode, EvalPoints& pts, int statflag, Mat t,
            FMat z, int nout, float special, const RowStats& st, Mat sumb, EvalWork& work) {
    if (!known_transform(btcode)) throw recio::Fatal("CALROW - ILLEGAL BACK-TRANSFORMATION CODE");
    const long n = pts.n;
    // Statistics kept (st.znum set) or not; sumb serves only the mean mode.
    const bool keep = st.znum != nullptr;
    auto at = [](double* p, long k) { return p ? p + k : nullptr; };
    for_each_pass(s, isel, pts, t, work, [&](long ir, int d, int nv) {
        if (ir == 0) {
            calsur(s, d, nv, isel, btcode, pts.x, n, pts.mask, t, z, nout, special, nout > 0 ? nullptr : sumb.col(1),
                   st.znum, st.zsum, work, pts.row);
            for (long js = 1; js <= nout && keep; ++js)
                rowstt(n, z.col(js), statflag, special, st.zmin[js - 1], st.zmax[js - 1], st.zsum[js - 1]);
            return;
        }
        const int nout1 = std::min(nout, 1);
        FMat zc = nout1 > 0 ? z.block(1, ir, z.rows, 1) : z;
        calsur(s, d, nv, isel.subspan(static_cast<size_t>(ir - 1), 1), btcode, pts.x, n, pts.mask, t, zc, nout1,
               special, nout > 0 ? nullptr : sumb.col(ir), at(st.znum, ir - 1), at(st.zsum, ir - 1), work, pts.row);
        if (nout > 0 && keep)
            rowstt(n, z.col(ir), statflag, special, st.zmin[ir - 1], st.zmax[ir - 1], st.zsum[ir - 1]);
    });
}

}  // namespace engine
