#include "knofit/fitted_values.hpp"

#include <cmath>
#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/surface_model.hpp"
#include "knofit/representers.hpp"

namespace knofit {

void diagb(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, CMat w, CMat d, const double* rho,
           const double* var, Mat za, Mat wk) {
    const long n = km.n, q = km.q();
    const int p = km.p, ns = pp.nsurf;
    if (n < 1 || ns < 1) return;
    // The bidiagonal factor of T + rho_j I of each surface in columns 1 and 2 of its block.
    for (int j = 1; j <= ns; ++j) {
        Mat blk(wk.col(3 * (j - 1) + 1), n, 3, wk.ld);
        engine::trisol(q, rho[j - 1], d, nullptr, 0, blk);
    }
    Representers rep(km, f);
    std::vector<double> ebuf(static_cast<size_t>(n * kBlockRows)), gbuf(static_cast<size_t>(std::max<long>(q, 1) * kBlockRows));
    Mat e(ebuf.data(), n, kBlockRows, n);
    std::vector<long> pts(static_cast<size_t>(kBlockRows));
    const int ni = static_cast<int>(n), qi = static_cast<int>(q);
    const int ldwa = static_cast<int>(f.wa.ld), ldw = static_cast<int>(w.ld);
    const double one = 1.0, zero = 0.0;
    long r = 0;
    long i = 1;
    while (i <= pp.npts) {
        long cnt = 0;
        for (; i <= pp.npts && cnt < kBlockRows; ++i)
            if (pp.used(i)) pts[static_cast<size_t>(cnt++)] = i;
        if (cnt == 0) break;
        const int ci = static_cast<int>(cnt);
        rep.form(pp, pts.data(), cnt, false, e);
        // v = L^-1 w_i for the whole block, then g = (Qb2 U)' v.
        dtrsm_("L", "L", "N", "N", &ni, &ci, &one, f.wa.p, &ldwa, e.p, &ni, 1, 1, 1, 1);
        if (q > 0)
            dgemm_("T", "N", &qi, &ci, &ni, &one, &w(1, p + 1), &ldw, e.p, &ni, &zero, gbuf.data(), &qi, 1, 1);
        for (long c = 1; c <= cnt; ++c) {
            const double* vc = e.col(c);
            double s = 0.0;
            for (long m = 0; m < n; ++m) s += vc[m] * vc[m];
            const double* g = gbuf.data() + (c - 1) * q;
            for (int j = 1; j <= ns; ++j) {
                const double* c1 = wk.col(3 * (j - 1) + 1);
                const double* c2 = wk.col(3 * (j - 1) + 2);
                double h = 0.0, sh = 0.0;
                for (long k = 0; k < q; ++k) {
                    h = k == 0 ? g[0] / c1[0] : (g[k] - h * c2[k]) / c1[k];
                    sh += h * h;
                }
                const double prod = (s - rho[j - 1] * sh) * var[j - 1];
                za(r + c, j) = prod > 0.0 ? std::sqrt(prod) : 0.0;
            }
        }
        r += cnt;
    }
}

void calcb(const KnotModel& km, CMat x, long npts, Mat t, CMat a, int nsurf, CMat v, Mat zz) {
    engine::dcalt(x, npts, km.nvar, km.d, km.varmap, t, km.m, km.p);
    const long n = km.n;
    for (int j = 1; j <= nsurf; ++j)
        for (long i = 1; i <= npts; ++i) {
            double s = 0.0;
            for (int k = 1; k <= km.p; ++k) s += t(i, k) * a(k, j);
            zz(i, j) = s;
        }
    if (n < 1 || nsurf < 1) return;
    std::vector<double> ebuf(static_cast<size_t>(n * kBlockRows));
    const int threads = kernel_threads();
    const int ni = static_cast<int>(n), nsi = nsurf, ldv = static_cast<int>(v.ld), ldz = static_cast<int>(zz.ld);
    const double one = 1.0;
    for (long i0 = 1; i0 <= npts; i0 += kBlockRows) {
        const long cnt = std::min(kBlockRows, npts - i0 + 1);
        parallel_for(cnt, cnt * n >= 65536 ? threads : 1, [&](long c) {
            engine::emvec(km.d, km.m, km.ctype, km.kconst, km.varmap, x, i0 + c, km.knotmap, km.xx, n,
                          ebuf.data() + c * n);
        });
        const int ci = static_cast<int>(cnt);
        dgemm_("T", "N", &ci, &nsi, &ni, &one, ebuf.data(), &ni, v.p, &ldv, &one, &zz(i0, 1), &ldz, 1, 1);
    }
}

}  // namespace knofit
