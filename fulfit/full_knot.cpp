#include "fulfit/full_knot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/criteria.hpp"
#include "engine/decompose.hpp"

namespace fulfit {

void calfta(CMat z, long n, int nsurf, Mat v, Mat zz, const double* sigma, const double* rho) {
    for (int j = 1; j <= nsurf; ++j) {
        const double rj = rho[j - 1];
        const double* zj = z.col(j);
        double* vj = v.col(j);
        double* fj = zz.col(j);
        for (long r = 0; r < n; ++r) fj[r] = zj[r] - rj * sigma[r] * vj[r];
        for (long r = 0; r < n; ++r) vj[r] = vj[r] / sigma[r];
    }
}

void diaga(int nsurf, long n, long q, int nnull, CMat w, CMat d, const double* rho, const double* var, Mat za,
           const double* sigma, Mat wk) {
    if (nsurf < 1) return;
    // The bidiagonal factor L of Tq + rho I of every surface: diagonal, then subdiagonal.
    std::vector<double> lbuf(static_cast<size_t>(2 * q * nsurf));
    for (int j = 1; j <= nsurf; ++j) {
        engine::trisol(q, rho[j - 1], d, nullptr, 0, wk);
        std::copy_n(wk.col(1), q, lbuf.data() + 2 * (j - 1) * q);
        std::copy_n(wk.col(2), q, lbuf.data() + (2 * (j - 1) + 1) * q);
    }

    // The forward substitution of every row of sigma(r) W2 through L, a column of W2 at a
    // time for all rows and surfaces, so that W2 is read once; s(r) collects in za.
    std::vector<double> ybuf(static_cast<size_t>(n * nsurf), 0.0);
    for (int j = 1; j <= nsurf; ++j) std::fill_n(za.col(j), n, 0.0);
    for (long l = 1; l <= q; ++l) {
        const double* wc = &w(1, nnull + l);
        for (int j = 1; j <= nsurf; ++j) {
            const double ldiag = lbuf[static_cast<size_t>(2 * (j - 1) * q + (l - 1))];
            const double lsub = lbuf[static_cast<size_t>((2 * (j - 1) + 1) * q + (l - 1))];
            double* y = ybuf.data() + (j - 1) * n;
            double* s = za.col(j);
            if (l == 1) {
                for (long r = 0; r < n; ++r) {
                    const double u = sigma[r] * wc[r];
                    y[r] = u / ldiag;
                    s[r] += y[r] * y[r];
                }
            } else {
                for (long r = 0; r < n; ++r) {
                    const double u = sigma[r] * wc[r];
                    y[r] = (u - lsub * y[r]) / ldiag;
                    s[r] += y[r] * y[r];
                }
            }
        }
    }
    for (int j = 1; j <= nsurf; ++j) {
        const double rj = rho[j - 1], vj = var[j - 1];
        double* s = za.col(j);
        for (long r = 0; r < n; ++r) {
            const double diff = sigma[r] * sigma[r] - rj * s[r];
            s[r] = std::sqrt((diff > 0.0 ? diff : 0.0) * vj);
        }
    }
}

}  // namespace fulfit
