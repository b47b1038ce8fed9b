#include "knofit/knot_subset.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/evaluation.hpp"
#include "engine/linpack.hpp"
#include "knofit/representers.hpp"
#include "knofit/team.hpp"
#include "parallel/parallel.hpp"
#include "recio/error.hpp"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);

namespace knofit {

namespace {

// The blocked fold: rows per block, factor columns per panel, representer rows per task,
// and factor rows taken together by the trailing update.
constexpr long kPanel = 64;
constexpr long kRepChunk = 16;
constexpr long kLanes = 16;

// The rotation that drot applies: (x, y) <- (c x + s y, c y - s x), over len elements.
[[gnu::always_inline]] inline void rotate_body(double* __restrict__ x, double* __restrict__ y, long len, double c,
                                               double s) {
    for (long i = 0; i < len; ++i) {
        const double t = c * x[i] + s * y[i];
        y[i] = c * y[i] - s * x[i];
        x[i] = t;
    }
}

// One rotation of a panel, as it acts on the factor rows below the panel: x is the column
// (indexed by 0-based factor row) that holds factor column j there.
struct Rot {
    double* x;
    double c, s;
};
// The rotations of one folded row, in order; y its representer row.
struct Seg {
    double* y;
    long begin, end;
};

// Four doubles at any 8-byte boundary.
typedef double V4 __attribute__((vector_size(32), aligned(8)));

// Applies the rotations rot[0..nr-1] of one folded row to rows lo..hi-1 (0-based) of the
// columns they name and of y, each element taking the rotations in order as the row-by-row
// fold applies them. kLanes rows at a time keep the row's entries in registers.
[[gnu::always_inline]] inline void apply_row_body(const Rot* rot, long nr, double* y, long lo, long hi) {
    constexpr int nv = static_cast<int>(kLanes / 4);
    long i = lo;
    for (; i + kLanes <= hi; i += kLanes) {
        V4 yv[nv];
        for (int u = 0; u < nv; ++u) yv[u] = *reinterpret_cast<const V4*>(y + i + 4 * u);
        for (long k = 0; k < nr; ++k) {
            double* x = rot[k].x + i;
            const double c = rot[k].c, s = rot[k].s;
            for (int u = 0; u < nv; ++u) {
                const V4 xv = *reinterpret_cast<const V4*>(x + 4 * u);
                *reinterpret_cast<V4*>(x + 4 * u) = c * xv + s * yv[u];
                yv[u] = c * yv[u] - s * xv;
            }
        }
        for (int u = 0; u < nv; ++u) *reinterpret_cast<V4*>(y + i + 4 * u) = yv[u];
    }
    for (; i < hi; ++i) {
        double yi = y[i];
        for (long k = 0; k < nr; ++k) {
            double& x = rot[k].x[i];
            const double c = rot[k].c, s = rot[k].s;
            const double t = c * x + s * yi;
            yi = c * yi - s * x;
            x = t;
        }
        y[i] = yi;
    }
}

// The two kernels for processors with and without AVX2 and FMA, chosen once.
[[gnu::target("avx2,fma")]] void rotate_avx2(double* x, double* y, long len, double c, double s) {
    rotate_body(x, y, len, c, s);
}
void rotate_base(double* x, double* y, long len, double c, double s) { rotate_body(x, y, len, c, s); }
[[gnu::target("avx2,fma")]] void apply_row_avx2(const Rot* rot, long nr, double* y, long lo, long hi) {
    apply_row_body(rot, nr, y, lo, hi);
}
void apply_row_base(const Rot* rot, long nr, double* y, long lo, long hi) { apply_row_body(rot, nr, y, lo, hi); }

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}
void rotate(double* x, double* y, long len, double c, double s) {
    (has_avx2() ? rotate_avx2 : rotate_base)(x, y, len, c, s);
}
void apply_row(const Rot* rot, long nr, double* y, long lo, long hi) {
    (has_avx2() ? apply_row_avx2 : apply_row_base)(rot, nr, y, lo, hi);
}

// The rotations of one panel, kept for the rows below it.
struct PanelRots {
    long j1 = 0;
    std::vector<Rot> rots;
    std::vector<Seg> segs;
    std::vector<std::pair<long, const double*>> installs;  // (r, row): rows that became column r

    void apply(long lo, long hi) const {
        for (const Seg& g : segs) apply_row(rots.data() + g.begin, g.end - g.begin, g.y, lo, hi);
    }
};

// The blocked fold of one block of rows into L (lower triangle of wa) and zz.
//
// A row-by-row fold makes, for row b and factor column j, one rotation from the current
// diagonal L(j, j) and the row's current entry E(j); rotation (j, b) depends only on
// (j, b-1) and (j-1, b). Taking the columns panel by panel and, within a panel, the rows in
// order and each row's columns in order respects both, so every rotation is formed from
// the same two numbers as in the row-by-row fold. Within the panel the calling thread
// forms the rotations and applies them to the panel's rows of L, of the block and of the
// data. The factor rows below the panel then take the panel's rotations in slabs on the
// team, every element in the row-by-row order: the next panel's rows first on the calling
// thread, which then works on the next panel while the team updates the rows below it.
//
// The first n rows of a pass are folded only into the columns before their own number r
// and then become column r of L (entries r..n), even when E(r) is 0. Below the panel
// such a row's entries stay in its block column until the panel's rotations are done.
class Folder {
public:
    Folder(long n, Mat wa, Mat zz, int nsurf, Team& team) : n_(n), wa_(wa), zz_(zz), nsurf_(nsurf), team_(team) {}

    // e: n by cnt, column b the row of block row b (global number r0 + b), first[b-1] the
    // column at which its fold starts.
    void fold(Mat e, long cnt, long r0, const long* first) {
        const long jlast = std::min(n_, r0 + cnt);
        long jmin = n_ + 1;
        for (long b = 0; b < cnt; ++b) {
            const long r = r0 + b + 1;
            jmin = std::min(jmin, r <= n_ ? std::min(first[b], r) : first[b]);
        }
        PanelRots* pending = nullptr;
        int cur = 0;
        for (long j0 = std::max(1L, jmin); j0 <= jlast; j0 += kPanel, cur ^= 1) {
            const long j1 = std::min(j0 + kPanel - 1, jlast);
            PanelRots& pr = buf_[cur];
            panel(e, cnt, r0, first, j0, j1, pr);
            if (pending) finish(*pending);
            pending = nullptr;
            // The next panel's rows now, the rows below them on the team.
            const long la = j1 < jlast ? std::min(j1 + kPanel, jlast) : j1;
            pr.apply(j1, la);
            if (la < n_) {
                const long nt = n_ - la, th = team_.size();
                const long slab = std::clamp((nt / (2 * th) + kLanes - 1) / kLanes * kLanes, 2 * kLanes, 16 * kLanes);
                const PanelRots* prp = &pr;
                const long n = n_;
                team_.start((nt + slab - 1) / slab, [prp, la, slab, n](long k, int) {
                    prp->apply(la + k * slab, std::min(n, la + (k + 1) * slab));
                });
                pending = &pr;
            } else {
                copy_installs(pr);
            }
        }
        if (pending) finish(*pending);
    }

private:
    void finish(const PanelRots& pr) {
        team_.wait();
        copy_installs(pr);
    }
    void copy_installs(const PanelRots& pr) {
        if (pr.j1 >= n_) return;
        for (const auto& [r, row] : pr.installs)
            std::memcpy(&wa_(pr.j1 + 1, r), row + pr.j1, sizeof(double) * static_cast<size_t>(n_ - pr.j1));
    }

    void panel(Mat e, long cnt, long r0, const long* first, long j0, long j1, PanelRots& pr) {
        pr.j1 = j1;
        pr.rots.clear();
        pr.segs.clear();
        pr.installs.clear();
        cols_.resize(static_cast<size_t>(j1 - j0 + 1));
        for (long j = j0; j <= j1; ++j) cols_[static_cast<size_t>(j - j0)] = wa_.col(j);
        for (long b = 1; b <= cnt; ++b) {
            const long r = r0 + b;
            if (r <= n_ && r < j0) continue;  // already a column of L
            const long js = std::max(j0, first[b - 1]), je = std::min(j1, r - 1);
            double* eb = e.col(b);
            const long begin = static_cast<long>(pr.rots.size());
            for (long j = js; j <= je; ++j) {
                double ca = wa_(j, j), cb = eb[j - 1], c = 0.0, s = 0.0;
                drotg_(&ca, &cb, &c, &s);
                rotate(&wa_(j, j), eb + (j - 1), j1 - j + 1, c, s);
                for (int k = 1; k <= nsurf_; ++k) {
                    double& x = zz_(j, k);
                    double& y = zz_(r, k);
                    const double t = c * x + s * y;
                    y = c * y - s * x;
                    x = t;
                }
                pr.rots.push_back({cols_[static_cast<size_t>(j - j0)], c, s});
            }
            const long end = static_cast<long>(pr.rots.size());
            if (end > begin) pr.segs.push_back({eb, begin, end});
            if (r <= n_ && r >= j0 && r <= j1) {
                // The row becomes column r of L: its panel part now, the rest when the
                // panel's rotations have reached it.
                for (long i = r; i <= j1; ++i) wa_(i, r) = eb[i - 1];
                cols_[static_cast<size_t>(r - j0)] = eb;
                pr.installs.emplace_back(r, eb);
            }
        }
    }

    long n_;
    Mat wa_, zz_;
    int nsurf_;
    Team& team_;
    PanelRots buf_[2];
    std::vector<double*> cols_;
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
    // block has not reached yet well defined.
    for (long j = 1; j <= n; ++j) std::fill(&f.wa(j, j), &f.wa(n, j) + 1, 0.0);

    // Every thread calls BLAS on its own share.
    const parallel::BlasThreads one_blas(1);
    Team team(kernel_threads());
    std::vector<std::unique_ptr<Representers>> reps;
    for (int t = 0; t < team.size(); ++t) reps.push_back(std::make_unique<Representers>(km, f));
    Folder folder(n, f.wa, zz, pp.nsurf, team);
    std::vector<double> ebuf(static_cast<size_t>(n * kFoldRows));
    Mat e(ebuf.data(), n, kFoldRows, n);
    std::vector<long> pts(static_cast<size_t>(kFoldRows)), first(static_cast<size_t>(kFoldRows));
    long r = 0;  // rows folded so far
    long i = 1;
    while (i <= pp.npts) {
        long cnt = 0;
        for (; i <= pp.npts && cnt < kFoldRows; ++i) {
            if (!pp.used(i)) continue;
            const int k = pp.kndex ? pp.kndex[i - 1] : 0;
            pts[static_cast<size_t>(cnt)] = i;
            first[static_cast<size_t>(cnt)] = k > 0 ? k : 1;
            ++cnt;
        }
        if (cnt == 0) break;
        team.run((cnt + kRepChunk - 1) / kRepChunk, [&](long k, int t) {
            const long c0 = k * kRepChunk, len = std::min(kRepChunk, cnt - c0);
            reps[static_cast<size_t>(t)]->form(pp, pts.data() + c0, len, true, Mat(e.col(c0 + 1), n, len, n));
        });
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
