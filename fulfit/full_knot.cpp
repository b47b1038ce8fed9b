#include "fulfit/full_knot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/criteria.hpp"
#include "engine/decompose.hpp"

namespace fulfit {

void ppara(long n, CMat t, int p, const double* aux, Mat w, long q, Mat d, double& rho0, engine::TridiagFactor* keep) {
    engine::pospar(n, t, p, aux, w, q, d, rho0, keep);
}

void opara(CMat t, long n, int p, long q, const double* aux, Mat zz, int m, Mat w, Mat v,
           const engine::TridiagFactor* h) {
    engine::project_data(t, n, p, q, aux, zz, m, w, v, h);
}

void coeffa(CMat t, long n, int p, CMat w, long q, Mat v, int m, CMat d, const double* rho, CMat zz, Mat a,
            Mat wk, const engine::TridiagFactor* h, const double* aux) {
    engine::solve_coefficients(t, n, p, w, q, v, m, d, rho, zz, a, wk, h, aux);
}

void calfta(CMat z, long n, int m, Mat v, Mat zz, const double* sigma, const double* rho) {
    for (int j = 1; j <= m; ++j) {
        const double rj = rho[j - 1];
        const double* zj = z.col(j);
        double* vj = v.col(j);
        double* fj = zz.col(j);
        for (long r = 0; r < n; ++r) fj[r] = zj[r] - rj * sigma[r] * vj[r];
        for (long r = 0; r < n; ++r) vj[r] = vj[r] / sigma[r];
    }
}

void diaga(int m, long n, long q, int p, CMat w, CMat d, const double* rho, const double* var, Mat za,
           const double* sigma, Mat wk) {
    if (m < 1) return;
    // The bidiagonal factor L of Tq + rho I of every surface: diagonal, then subdiagonal.
    std::vector<double> lbuf(static_cast<size_t>(2 * q * m));
    for (int j = 1; j <= m; ++j) {
        engine::trisol(q, rho[j - 1], d, nullptr, 0, wk);
        std::copy_n(wk.col(1), q, lbuf.data() + 2 * (j - 1) * q);
        std::copy_n(wk.col(2), q, lbuf.data() + (2 * (j - 1) + 1) * q);
    }

    // The forward substitution of every row of sigma(r) W2 through L, a column of W2 at a
    // time for all rows and surfaces, so that W2 is read once; s(r) collects in za.
    std::vector<double> ybuf(static_cast<size_t>(n * m), 0.0);
    for (int j = 1; j <= m; ++j) std::fill_n(za.col(j), n, 0.0);
    for (long l = 1; l <= q; ++l) {
        const double* wc = &w(1, p + l);
        for (int j = 1; j <= m; ++j) {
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
    for (int j = 1; j <= m; ++j) {
        const double rj = rho[j - 1], vj = var[j - 1];
        double* s = za.col(j);
        for (long r = 0; r < n; ++r) {
            const double diff = sigma[r] * sigma[r] - rj * s[r];
            s[r] = std::sqrt((diff > 0.0 ? diff : 0.0) * vj);
        }
    }
}

}  // namespace fulfit
