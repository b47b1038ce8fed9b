#include "knofit/fitted_values.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/evaluation.hpp"
#include "engine/surface_model.hpp"
#include "knofit/representers.hpp"
#include "parallel/parallel.hpp"

namespace knofit {

namespace {

// Data points per task of the standard errors and the fitted values.
constexpr long kChunk = 64;

}  // namespace

void diagb(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, CMat w, CMat d, const double* rho,
           const double* var, Mat za, Mat wk) {
    const long n = km.n, q = km.q();
    const int nnull = km.nnull, ns = pp.nsurf;
    if (n < 1 || ns < 1) return;
    // The bidiagonal factor of T + rho_j I of each surface in columns 1 and 2 of its block.
    for (int j = 1; j <= ns; ++j) {
        Mat blk(wk.col(3 * (j - 1) + 1), n, 3, wk.ld);
        engine::trisol(q, rho[j - 1], d, nullptr, 0, blk);
    }
    // Tasks of kChunk points, each with the work arrays of its thread.
    struct Work {
        std::unique_ptr<Representers> rep;
        std::vector<double> e, g;
    };
    std::vector<Work> works(static_cast<size_t>(parallel::cores()));
    for (Work& x : works) {
        x.rep = std::make_unique<Representers>(km, f);
        x.e.resize(static_cast<size_t>(n * kChunk));
        x.g.resize(static_cast<size_t>(std::max<long>(q, 1) * kChunk));
    }
    const std::vector<long> pts = pp.rows();
    const int ni = static_cast<int>(n), qi = static_cast<int>(q);
    const int ldwa = static_cast<int>(f.wa.ld), ldw = static_cast<int>(w.ld);
    parallel::for_chunks(static_cast<long>(pts.size()), kChunk, [&](int worker, long c0, long c1) {
        Work& x = works[static_cast<size_t>(worker)];
        const long len = c1 - c0;
        const int ci = static_cast<int>(len);
        const double one = 1.0, zero = 0.0;
        Mat e(x.e.data(), n, len, n);
        x.rep->form(pp, pts.data() + c0, len, false, e);
        // v = L^-1 w_i for the chunk, then g = (Qb2 U)' v.
        dtrsm_("L", "L", "N", "N", &ni, &ci, &one, f.wa.p, &ldwa, e.p, &ni, 1, 1, 1, 1);
        if (q > 0)
            dgemm_("T", "N", &qi, &ci, &ni, &one, &w(1, nnull + 1), &ldw, e.p, &ni, &zero, x.g.data(), &qi, 1, 1);
        for (long c = 1; c <= len; ++c) {
            const double* vc = e.col(c);
            double s = 0.0;
            for (long r = 0; r < n; ++r) s += vc[r] * vc[r];
            const double* g = x.g.data() + (c - 1) * q;
            for (int j = 1; j <= ns; ++j) {
                const double* c1 = wk.col(3 * (j - 1) + 1);
                const double* c2 = wk.col(3 * (j - 1) + 2);
                double h = 0.0, sh = 0.0;
                for (long kk = 0; kk < q; ++kk) {
                    h = kk == 0 ? g[0] / c1[0] : (g[kk] - h * c2[kk]) / c1[kk];
                    sh += h * h;
                }
                const double prod = (s - rho[j - 1] * sh) * var[j - 1];
                za(c0 + c, j) = prod > 0.0 ? std::sqrt(prod) : 0.0;
            }
        }
    });
}

void calcb(const KnotModel& km, CMat x, long npts, Mat t, CMat a, int nsurf, CMat v, Mat zz) {
    engine::dcalt(x, npts, km.nvar, km.nspl, km.varmap, t, km.order, km.nnull);
    const long n = km.n;
    for (int j = 1; j <= nsurf; ++j)
        for (long i = 1; i <= npts; ++i) {
            double s = 0.0;
            for (int k = 1; k <= km.nnull; ++k) s += t(i, k) * a(k, j);
            zz(i, j) = s;
        }
    if (n < 1 || nsurf < 1 || npts < 1) return;
    // Per task kChunk points, one at a time: its kernel vector in a buffer of the thread's
    // (n doubles, kept in cache; blocks of points would take fresh pages whose first touch
    // costs more than the kernel values), then its dot product with each column of V (a
    // level-1 call: a matrix product per point would take the BLAS library's buffer lock
    // once per point on every core).
    std::vector<std::vector<double>> ebuf(static_cast<size_t>(parallel::cores()),
                                          std::vector<double>(static_cast<size_t>(n)));
    const int ni = static_cast<int>(n), inc = 1;
    parallel::for_chunks(npts, kChunk, [&](int worker, long b, long en) {
        double* e = ebuf[static_cast<size_t>(worker)].data();
        for (long i = 1 + b; i <= en; ++i) {
            engine::emvec(km.nspl, km.order, km.ctype, km.kconst, km.varmap, x, i, km.knotmap, km.xx, n, e);
            for (int j = 1; j <= nsurf; ++j) zz(i, j) += ddot_(&ni, e, &inc, v.col(j), &inc);
        }
    });
}

}  // namespace knofit
