#include "fulfit/full_knot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/blas.hpp"
#include "engine/covariance.hpp"
#include "engine/criteria.hpp"
#include "engine/decompose.hpp"
#include "engine/linpack.hpp"

namespace fulfit {

using engine::BlockReflector;

void ppara(long n, CMat t, int p, const double* aux, Mat w, long q, Mat d, double& rho0, engine::TridiagFactor* keep) {
    engine::dqrsl2(t, n, p, aux, w);
    Mat block = w.block(p + 1, p + 1, q, q);
    if (keep)
        engine::tridag_factor(block, q, d, *keep);
    else
        engine::tridag(block, q, d, block);
    double s = 0.0;
    for (long i = 1; i <= q; ++i) s += d(i, 1);
    rho0 = s / static_cast<double>(q);
}

void opara(CMat t, long n, int p, long q, const double* aux, Mat zz, int m, Mat w, Mat v,
           const engine::TridiagFactor* h) {
    for (int j = 1; j <= m; ++j) engine::dqrslb(t, n, p, aux, zz.col(j));
    if (h) {
        // U' applied to rows p+1..n of Q' z~ of all surfaces at once.
        for (int j = 1; j <= m; ++j) std::copy_n(&zz(p + 1, j), q, v.col(j));
        engine::tridag_apply(*h, true, v.block(1, 1, q, m), m);
        return;
    }

    // Projected data of all surfaces at once: U' times rows p+1..n of Q' z~.
    const int qi = static_cast<int>(q), mi = m, ni = static_cast<int>(n);
    const int ldw = static_cast<int>(w.ld), ldzz = static_cast<int>(zz.ld), ldv = static_cast<int>(v.ld);
    const double one = 1.0, zero = 0.0, mone = -1.0;
    if (m > 0)
        dgemm_("T", "N", &qi, &mi, &qi, &one, &w(p + 1, p + 1), &ldw, &zz(p + 1, 1), &ldzz, &zero, v.p, &ldv, 1, 1);

    // Columns p+1..n of w (rows 1..p zero) become Q times them: X - V F (V' X), where V' X
    // needs only rows p+1..n of X.
    const BlockReflector qb(t, n, p, aux);
    if (qb.kk < 1) return;
    const int kk = static_cast<int>(qb.kk);
    std::vector<double> y(static_cast<size_t>(qb.kk * q));
    double* x = &w(1, p + 1);
    dgemm_("T", "N", &kk, &qi, &qi, &one, &qb.v(p + 1, 1), &ni, &w(p + 1, p + 1), &ldw, &zero, y.data(), &kk, 1, 1);
    dtrmm_("L", "U", "N", "N", &kk, &qi, &one, qb.f.p, &kk, y.data(), &kk, 1, 1, 1, 1);
    dgemm_("N", "N", &ni, &qi, &kk, &mone, qb.v.p, &ni, y.data(), &kk, &one, x, &ldw, 1, 1);
}

void coeffa(CMat t, long n, int p, CMat w, long q, Mat v, int m, CMat d, const double* rho, CMat zz, Mat a,
            Mat wk, const engine::TridiagFactor* h, const double* aux) {
    if (m < 1) return;
    // x = (Tq + rho I)^-1 U' Q2' z~ for every surface, then c~ = Q2 U x for all at once.
    std::vector<double> xbuf(static_cast<size_t>(q * m));
    for (int j = 1; j <= m; ++j) {
        engine::trisol(q, rho[j - 1], d, v.col(j), 1, wk);
        std::copy_n(wk.col(3), q, xbuf.data() + (j - 1) * q);
    }
    const int ni = static_cast<int>(n), qi = static_cast<int>(q), mi = m, pi = p;
    const int ldw = static_cast<int>(w.ld), ldv = static_cast<int>(v.ld), lda = static_cast<int>(a.ld);
    const double one = 1.0, zero = 0.0, mone = -1.0;
    if (h) {
        // U x for all surfaces at once, then Q times [0; U x] column by column.
        engine::tridag_apply(*h, false, Mat(xbuf.data(), q, m, q), m);
        for (int j = 1; j <= m; ++j) {
            double* vj = v.col(j);
            std::fill_n(vj, p, 0.0);
            std::copy_n(xbuf.data() + (j - 1) * q, q, vj + p);
            engine::dqrsla(t, n, p, aux, vj);
        }
    } else {
        dgemm_("N", "N", &ni, &mi, &qi, &one, &w(1, p + 1), &ldw, xbuf.data(), &qi, &zero, v.p, &ldv, 1, 1);
    }

    // a = R^-1 (Q1' z~ - (K~ Q1)' c~).
    for (int j = 1; j <= m; ++j)
        for (long i = 1; i <= p; ++i) a(i, j) = zz(i, j);
    dgemm_("T", "N", &pi, &mi, &ni, &mone, w.p, &ldw, v.p, &ldv, &one, a.p, &lda, 1, 1);
    for (int j = 1; j <= m; ++j) engine::dtrsla(t, p, a.col(j));
}

void nullcov(int m, long n, long q, int p, CMat t, const double* aux, CMat w, Mat d, const engine::TridiagFactor& h,
             const double* rho, const double* var, Mat b, Mat wk) {
    d(1, 2) = 0.0;
    if (m < 1 || p < 1) return;
    // Y = U' Q2' K~ Q1: Q' applied to the columns of K~ Q1, then U' to their rows p+1..n.
    std::vector<double> xbuf(static_cast<size_t>(n * p));
    Mat x(xbuf.data(), n, p, n);
    for (int c = 1; c <= p; ++c) {
        std::copy_n(w.col(c), n, x.col(c));
        engine::dqrslb(t, n, p, aux, x.col(c));
    }
    const Mat y = x.block(p + 1, 1, q, p);
    engine::tridag_apply(h, true, y, p);

    std::vector<double> gbuf(static_cast<size_t>(q * p)), cbuf(static_cast<size_t>(p * p));
    Mat g(gbuf.data(), q, p, q), caa(cbuf.data(), p, p, p);
    const int qi = static_cast<int>(q), pi = p;
    const double one = 1.0;
    for (int j = 1; j <= m; ++j) {
        engine::quisol(q, rho[j - 1], d, wk);
        // G = P^-1 Y R^-T: forward substitution through the banded P, then R.
        for (int c = 1; c <= p; ++c)
            for (long k = 1; k <= q; ++k) {
                double s = y(k, c);
                if (k >= 2) s -= wk(k, 2) * g(k - 1, c);
                if (k >= 3) s -= wk(k, 3) * g(k - 2, c);
                g(k, c) = s / wk(k, 1);
            }
        for (long c = 1; c <= p; ++c)
            for (long k = 1; k <= p; ++k) caa(k, c) = k <= c ? t(k, c) : 0.0;
        dtrsm_("R", "U", "T", "N", &qi, &pi, &one, caa.p, &pi, g.p, &qi, 1, 1, 1, 1);

        // C_AA = (R'R)^-1 + G'G.
        engine::dtrinv(caa, p);
        dsyrk_("U", "T", &pi, &qi, &one, g.p, &qi, &one, caa.p, &pi, 1, 1);
        const double s2 = var[j - 1];
        const long b0 = static_cast<long>(j - 1) * b.ld;
        for (long c = 1; c <= p; ++c)
            for (long k = 1; k <= c; ++k) b(k, b0 + c) = s2 * caa(k, c);
    }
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
