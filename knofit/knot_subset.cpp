#include "knofit/knot_subset.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/linpack.hpp"
#include "knofit/representers.hpp"
#include "recio/error.hpp"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);

namespace knofit {

namespace {

// Factor columns per panel of the blocked fold.
constexpr long kPanel = 64;

// The rotation that drot applies: (x, y) <- (c x + s y, c y - s x), over len elements.
inline void rotate(double* x, double* y, long len, double c, double s) {
    for (long i = 0; i < len; ++i) {
        const double t = c * x[i] + s * y[i];
        y[i] = c * y[i] - s * x[i];
        x[i] = t;
    }
}

// The blocked fold of one block of rows into L (lower triangle of wa) and zz.
//
// A row-by-row fold makes, for row b and factor column j, one rotation from the current
// diagonal L(j, j) and the row's current entry E(j); rotation (j, b) depends only on
// (j, b-1) and (j-1, b). Taking the columns panel by panel and, within a panel, the rows in
// order and each row's columns in order respects both, so every rotation is formed from
// the same two numbers as in the row-by-row fold. Within the panel the rotations are
// applied at once to the panel's part of L and of the rows; they are also accumulated
// into one orthogonal matrix H (the panel's R rows and the active block rows: G = H'),
// which then updates the rest of L, of the rows and the data with matrix products.
//
// The first n rows of a pass are folded only into the columns before their own number r
// and then become column r of L (entries r..n), even when E(r) is 0; in terms of H that
// row takes the place of R row r.
class Folder {
public:
    Folder(long n, Mat wa, Mat zz, int nsurf) : n_(n), wa_(wa), zz_(zz), nsurf_(nsurf) {}

    // e: n by cnt, column b the row of block row b (global number r0 + b), first[b-1] the
    // column at which its fold starts.
    void fold(Mat e, long cnt, long r0, const long* first) {
        const long jlast = std::min(n_, r0 + cnt);
        long jmin = n_ + 1;
        for (long b = 0; b < cnt; ++b) {
            const long r = r0 + b + 1;
            jmin = std::min(jmin, r <= n_ ? std::min(first[b], r) : first[b]);
        }
        for (long j0 = std::max(1L, jmin - (jmin - 1) % kPanel); j0 <= jlast; j0 += kPanel)
            panel(e, cnt, r0, first, j0, std::min(j0 + kPanel - 1, jlast));
    }

private:
    void panel(Mat e, long cnt, long r0, const long* first, long j0, long j1) {
        const long w = j1 - j0 + 1;
        // Rows with work in this panel: a rotation, or taking their place as a column.
        act_.clear();
        for (long b = 1; b <= cnt; ++b) {
            const long r = r0 + b;
            const long js = std::max(j0, first[b - 1]);
            const bool installs = r <= n_ && r >= j0 && r <= j1;
            const long je = std::min(j1, r - 1);
            const bool finished = r <= n_ && r < j0;
            if (!finished && (js <= je || installs)) act_.push_back(b);
        }
        const long na = static_cast<long>(act_.size());
        if (na == 0) return;
        const long m = w + na;
        engine::grow(hbuf_, static_cast<size_t>(m * m));
        Mat h(hbuf_.data(), m, m, m);
        std::fill_n(h.p, m * m, 0.0);
        for (long i = 1; i <= m; ++i) h(i, i) = 1.0;
        installed_.assign(static_cast<size_t>(na), 0);

        for (long a = 1; a <= na; ++a) {
            const long b = act_[static_cast<size_t>(a - 1)];
            const long r = r0 + b;
            const long js = std::max(j0, first[b - 1]), je = std::min(j1, r - 1);
            double* eb = e.col(b);
            for (long j = js; j <= je; ++j) {
                double ca = wa_(j, j), cb = eb[j - 1], c = 0.0, s = 0.0;
                drotg_(&ca, &cb, &c, &s);
                rotate(&wa_(j, j), eb + (j - 1), j1 - j + 1, c, s);
                const long jl = j - j0 + 1;
                rotate(h.col(jl), h.col(w + a), jl, c, s);
                rotate(&h(w + 1, jl), &h(w + 1, w + a), a, c, s);
            }
            if (r <= n_ && r >= j0 && r <= j1) {
                // The row becomes column r of L: its panel part now, the rest through H.
                for (long i = r; i <= j1; ++i) wa_(i, r) = eb[i - 1];
                std::memcpy(h.col(r - j0 + 1), h.col(w + a), sizeof(double) * static_cast<size_t>(m));
                std::fill_n(h.col(w + a), m, 0.0);
                installed_[static_cast<size_t>(a - 1)] = 1;
            }
        }

        // The rest of L and of the active rows: [L(j1+1:n, j0:j1) E(j1+1:n, act)] H.
        const long nt = n_ - j1;
        if (nt > 0) {
            engine::grow(ybuf_, static_cast<size_t>(nt * m));
            engine::grow(zbuf_, static_cast<size_t>(nt * m));
            Mat y(ybuf_.data(), nt, m, nt), z(zbuf_.data(), nt, m, nt);
            for (long c = 1; c <= w; ++c) std::memcpy(y.col(c), &wa_(j1 + 1, j0 + c - 1), sizeof(double) * nt);
            for (long a = 1; a <= na; ++a)
                std::memcpy(y.col(w + a), &e(j1 + 1, act_[static_cast<size_t>(a - 1)]), sizeof(double) * nt);
            const int nti = static_cast<int>(nt), mi = static_cast<int>(m);
            const double one = 1.0, zero = 0.0;
            dgemm_("N", "N", &nti, &mi, &mi, &one, y.p, &nti, h.p, &mi, &zero, z.p, &nti, 1, 1);
            for (long c = 1; c <= w; ++c) std::memcpy(&wa_(j1 + 1, j0 + c - 1), z.col(c), sizeof(double) * nt);
            for (long a = 1; a <= na; ++a)
                std::memcpy(&e(j1 + 1, act_[static_cast<size_t>(a - 1)]), z.col(w + a), sizeof(double) * nt);
        }

        // The data: G [zz(j0:j1, :); zz(r_b, :)] = H' times it. A row that became a column
        // shares its data row with R row r, which is written last.
        if (nsurf_ > 0) {
            engine::grow(dbuf_, static_cast<size_t>(2 * m * nsurf_));
            Mat d0(dbuf_.data(), m, nsurf_, m), d1(dbuf_.data() + m * nsurf_, m, nsurf_, m);
            for (int s = 1; s <= nsurf_; ++s) {
                for (long c = 1; c <= w; ++c) d0(c, s) = zz_(j0 + c - 1, s);
                for (long a = 1; a <= na; ++a) d0(w + a, s) = zz_(r0 + act_[static_cast<size_t>(a - 1)], s);
            }
            const int mi = static_cast<int>(m), nsi = nsurf_;
            const double one = 1.0, zero = 0.0;
            dgemm_("T", "N", &mi, &nsi, &mi, &one, h.p, &mi, d0.p, &mi, &zero, d1.p, &mi, 1, 1);
            for (int s = 1; s <= nsurf_; ++s) {
                for (long a = 1; a <= na; ++a)
                    if (!installed_[static_cast<size_t>(a - 1)])
                        zz_(r0 + act_[static_cast<size_t>(a - 1)], s) = d1(w + a, s);
                for (long c = 1; c <= w; ++c) zz_(j0 + c - 1, s) = d1(c, s);
            }
        }
    }

    long n_;
    Mat wa_, zz_;
    int nsurf_;
    std::vector<long> act_;
    std::vector<char> installed_;
    std::vector<double> hbuf_, ybuf_, zbuf_, dbuf_;
};

}  // namespace

void nparb(long n, CMat s, int p, const double* saux, Mat w, Mat wa, Mat sa) {
    engine::dqrsl2(s, n, p, saux, w);
    for (int j = 1; j <= p; ++j) std::memcpy(sa.col(j), w.col(j), sizeof(double) * static_cast<size_t>(n));
    for (long j = 1; j <= n; ++j) std::fill_n(wa.col(j), wa.ld, 0.0);
    for (long j = p + 1; j <= n; ++j)
        for (long i = 1; i <= j - p; ++i) wa(i, j) = w(p + i, j);
    // Cholesky factor of K22 in place (LAPACK's blocked form of the same factorisation).
    const int qi = static_cast<int>(n - p), lda = static_cast<int>(wa.ld);
    int info = 0;
    if (qi > 0) dpotrf_("U", &qi, &wa(1, p + 1), &lda, &info, 1);
    if (info != 0) throw recio::Fatal("NPARB - CHOLESKY DECOMPOSITION FAILED");
}

void dqrcsz(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, Mat zz) {
    const long n = km.n;
    if (n < 1) return;
    // The lower triangle is written before it is read; clearing it keeps columns that a
    // block has not reached yet out of the products.
    for (long j = 1; j <= n; ++j) std::fill(&f.wa(j, j), &f.wa(n, j) + 1, 0.0);

    Representers rep(km, f);
    Folder folder(n, f.wa, zz, pp.nsurf);
    std::vector<double> ebuf(static_cast<size_t>(n * kBlockRows));
    Mat e(ebuf.data(), n, kBlockRows, n);
    std::vector<long> pts(static_cast<size_t>(kBlockRows)), first(static_cast<size_t>(kBlockRows));
    long r = 0;  // rows folded so far
    long i = 1;
    while (i <= pp.npts) {
        long cnt = 0;
        for (; i <= pp.npts && cnt < kBlockRows; ++i) {
            if (!pp.used(i)) continue;
            const int k = pp.kndex ? pp.kndex[i - 1] : 0;
            pts[static_cast<size_t>(cnt)] = i;
            first[static_cast<size_t>(cnt)] = k > 0 ? k : 1;
            ++cnt;
        }
        if (cnt == 0) break;
        rep.form(pp, pts.data(), cnt, true, e);
        folder.fold(e, cnt, r, first.data());
        r += cnt;
    }
}

void optpar(CMat sb, long n, int p, long q, const double* baux, Mat zz, double* zqz, long ndata, int nsurf, Mat w,
            Mat v) {
    for (int j = 1; j <= nsurf; ++j) {
        double s = 0.0;
        const double* zj = zz.col(j);
        for (long r = n; r < ndata; ++r) s += zj[r] * zj[r];
        zqz[j - 1] = s;
        engine::dqrslb(sb, n, p, baux, zz.col(j));
    }
    const int qi = static_cast<int>(q), mi = nsurf, ni = static_cast<int>(n);
    const int ldw = static_cast<int>(w.ld), ldzz = static_cast<int>(zz.ld), ldv = static_cast<int>(v.ld);
    const double one = 1.0, zero = 0.0, mone = -1.0;
    if (nsurf > 0 && q > 0)
        dgemm_("T", "N", &qi, &mi, &qi, &one, &w(p + 1, p + 1), &ldw, &zz(p + 1, 1), &ldzz, &zero, v.p, &ldv, 1, 1);

    // Columns p+1..n of w (rows 1..p zero) become Qb times them: X - V F (V' X).
    const engine::BlockReflector qb(sb, n, p, baux);
    if (qb.kk < 1 || q < 1) return;
    const int kk = static_cast<int>(qb.kk);
    std::vector<double> y(static_cast<size_t>(qb.kk * q));
    dgemm_("T", "N", &kk, &qi, &qi, &one, &qb.v(p + 1, 1), &ni, &w(p + 1, p + 1), &ldw, &zero, y.data(), &kk, 1, 1);
    dtrmm_("L", "U", "N", "N", &kk, &qi, &one, qb.f.p, &kk, y.data(), &kk, 1, 1, 1, 1);
    dgemm_("N", "N", &ni, &qi, &kk, &mone, qb.v.p, &ni, y.data(), &kk, &one, &w(1, p + 1), &ldw, 1, 1);
}

void coeffb(CMat sb, long n, int p, CMat w, CMat wa, long q, Mat v, int nsurf, CMat d, const double* rho, CMat zz,
            Mat a, Mat wk) {
    if (nsurf < 1) return;
    // x = (T + rho I)^-1 v for every surface, then u = Qb2 U x for all at once.
    std::vector<double> xbuf(static_cast<size_t>(q * nsurf));
    for (int j = 1; j <= nsurf; ++j) {
        engine::trisol(q, rho[j - 1], d, v.col(j), 1, wk);
        std::copy_n(wk.col(3), q, xbuf.data() + (j - 1) * q);
    }
    const int ni = static_cast<int>(n), qi = static_cast<int>(q), mi = nsurf, pi = p;
    const int ldw = static_cast<int>(w.ld), ldv = static_cast<int>(v.ld), lda = static_cast<int>(a.ld);
    const int ldwa = static_cast<int>(wa.ld);
    const double one = 1.0, zero = 0.0, mone = -1.0;
    dgemm_("N", "N", &ni, &mi, &qi, &one, &w(1, p + 1), &ldw, xbuf.data(), &qi, &zero, v.p, &ldv, 1, 1);

    // A = Rb^-1 (Qb1' y - (W0 Qb1)' u).
    for (int j = 1; j <= nsurf; ++j)
        for (int k = 1; k <= p; ++k) a(k, j) = zz(k, j);
    if (p > 0) {
        dgemm_("T", "N", &pi, &mi, &ni, &mone, w.p, &ldw, v.p, &ldv, &one, a.p, &lda, 1, 1);
        for (int j = 1; j <= nsurf; ++j) engine::dtrsla(sb, p, a.col(j));
    }
    // V = L u.
    dtrmm_("L", "L", "N", "N", &ni, &mi, &one, wa.p, &ldwa, v.p, &ldv, 1, 1, 1, 1);
}

}  // namespace knofit
