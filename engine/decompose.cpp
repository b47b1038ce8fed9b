#include "engine/decompose.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/linpack.hpp"
#include "engine/model_codes.hpp"
#include "engine/surface_model.hpp"
#include "engine/symv.hpp"
#include "parallel/parallel.hpp"

namespace engine {

namespace {

constexpr long kBlock = 64;  // tile of the in-place mirror copies

// Runs body(i) for i = 1..count on the suite's pool, in chunks of `chunk` indices handed
// out as cores come free; loops under 2 * min_per_thread indices stay on the caller.
template <class Body>
void parallel_for(long count, long chunk, long min_per_thread, Body body) {
    if (count < 2 * min_per_thread) {
        for (long i = 1; i <= count; ++i) body(i);
        return;
    }
    parallel::for_chunks(count, chunk, [&](int, long i0, long i1) {
        for (long i = i0 + 1; i <= i1; ++i) body(i);
    });
}

// Copies the strict upper triangle of a (order n) into the strict lower one, tile by tile.
void mirror_upper_to_lower(Mat a, long n) {
    const long nb = (n + kBlock - 1) / kBlock;
    parallel_for(nb, 1, 4, [&](long jb1) {
        const long jb = jb1 - 1;
        const long j0 = jb * kBlock + 1, j1 = std::min(n, j0 + kBlock - 1);
        for (long ib = 0; ib <= jb; ++ib) {
            const long i0 = ib * kBlock + 1, i1 = std::min(n, i0 + kBlock - 1);
            for (long i = i0; i <= i1; ++i)
                for (long j = std::max(j0, i + 1); j <= j1; ++j) a(j, i) = a(i, j);
        }
    });
}

// Copies the strict lower triangle of a into the strict upper one. Adding 0.0 turns a
// negative zero into a positive one, so that the sign of each subdiagonal element of the
// reduction follows from the value alone.
void mirror_lower_to_upper(Mat a, long n) {
    const long nb = (n + kBlock - 1) / kBlock;
    parallel_for(nb, 1, 4, [&](long jb1) {
        const long jb = jb1 - 1;
        const long j0 = jb * kBlock + 1, j1 = std::min(n, j0 + kBlock - 1);
        for (long ib = 0; ib <= jb; ++ib) {
            const long i0 = ib * kBlock + 1, i1 = std::min(n, i0 + kBlock - 1);
            for (long j = j0; j <= j1; ++j)
                for (long i = i0; i <= std::min(i1, j - 1); ++i) a(i, j) = a(j, i) + 0.0;
        }
    });
}

// The reduction of the upper triangle to tridiagonal form, blocked as LAPACK's: panels of
// kPanel columns from the last one leftwards, each followed by a rank-2k update of the
// matrix left of it, and the unblocked reduction of the first few columns. The steps that
// read the whole trailing matrix run on the suite's pool in blocks of rows or columns, BLAS
// on one thread in each: OpenBLAS's own threads, woken by every one of the many products of
// a panel and waiting for the slowest of them, cost more than they gain, most of all on a
// loaded machine. The blocks do not depend on the core count, so neither does the result.
constexpr int kPanel = 32;
constexpr long kRows = 128;
constexpr int kParallelOrder = 512;  // smaller columns and updates run as single calls

// Work arrays of the pooled columns and updates, kept from panel to panel.
struct PanelScratch {
    std::vector<double> part, tpart, dpart, p, wrow, arow, vw, wv;
};

// A(1:m, 1:m) -= V W' + W V' on the upper triangle, V (leading dimension lda) and W (ldw)
// m by k. Columns c0..c1 take their diagonal block and, above it, one product of [V W]
// with [W V] of inner order 2k; the widest blocks, the last ones, are handed out first.
// The copies into [V W] and [W V] are a pool loop too, so that the workers, just done with
// the panel's last column, stay awake for the update.
void rank2k_upper(double* a, int lda, int m, int k, const double* v, const double* w, int ldw, PanelScratch& s) {
    const double one = 1.0, mone = -1.0;
    if (m < kParallelOrder) {
        dsyr2k_("U", "N", &m, &k, &mone, v, &lda, w, &ldw, &one, a, &lda, 1, 1);
        return;
    }
    const long rows = m, k2 = 2L * k;
    double* vw = grow(s.vw, static_cast<size_t>(rows * k2));
    double* wv = grow(s.wv, static_cast<size_t>(rows * k2));
    parallel::for_chunks(k, 1, [&](int, long j0, long j1) {
        for (long j = j0; j < j1; ++j) {
            std::copy_n(v + j * lda, rows, vw + j * rows);
            std::copy_n(w + j * ldw, rows, vw + (k + j) * rows);
            std::copy_n(w + j * ldw, rows, wv + j * rows);
            std::copy_n(v + j * lda, rows, wv + (k + j) * rows);
        }
    });
    const long nblocks = (rows + kRows - 1) / kRows;
    parallel::for_chunks(nblocks, 1, [&](int, long b0, long b1) {
        for (long b = b0; b < b1; ++b) {
            const long c0 = (nblocks - 1 - b) * kRows;
            const int cw = static_cast<int>(std::min(kRows, rows - c0)), above = static_cast<int>(c0);
            const int ki = k, k2i = static_cast<int>(k2), mi = m;
            if (above > 0)
                dgemm_("N", "T", &above, &cw, &k2i, &mone, vw, &mi, wv + c0, &mi, &one, a + c0 * lda,
                       &lda, 1, 1);
            dsyr2k_("U", "N", &cw, &ki, &mone, v + c0, &lda, w + c0, &ldw, &one, a + c0 + c0 * lda, &lda, 1, 1);
        }
    });
}

// Column blocks of the symmetric product and row blocks of the pooled column steps.
constexpr long kCols = 64;

// One column of a panel on the pool. Column i of the upper triangle of a holds the
// reflector v in rows 1..m (m = i - 1, v(m) = 1); U = A(1:m, i+1:i+k) and Wp = W(1:m,
// iw+1:iw+k) are the panel's earlier reflectors and their W columns. Forms
//     y = W(1:m, iw) = tau (A v - U (Wp' v) - Wp (U' v)),  y += -tau/2 (y' v) v,
// leaving U' v in W(m+2:m+k+1, iw), as the step on one thread does; with `next`, also
// brings column i-1 (rows 1..m) up to date with the reflectors of columns i..i+k.
//
// The step takes two loops over fixed blocks, with only the sums of a few numbers per block
// between them: the symmetric product by column blocks (as below), each block also giving
// its rows of Wp' v and U' v and its share of v' A v, from which y' v follows without a
// pass of its own; then, by row blocks, the product's sums, the panel's corrections, the
// scaling and the last correction of y, and the next column's update. So the workers,
// spinning a few microseconds between loops, catch the next one instead of going to sleep
// between the single-threaded products a column would otherwise take, and a column waits
// only twice for the slowest worker (one whose core other work has taken).
//
// The symmetric product: column block c0..c1 gives y(c0:c1) its diagonal block and the
// columns above it, and those columns times v(c0:c1) to its own part of y(1:c0-1) in
// `part` (m entries a block), which the second loop adds up, block by block in order.
// Each block streams long columns, as a one-call product does; the widest blocks are
// handed out first. Both loops run in the vector kernel the processor allows
// (engine/symv.hpp), every kernel with the same arithmetic in the same order.
void column_pooled(double* a, int lda, int m, int k, double* w, int ldw, int iw, double tau, bool next,
                   PanelScratch& s) {
    const int k1 = k + 1;
    double* v = a + static_cast<long>(m) * lda;  // column i = m + 1
    const double* u = v + lda;
    double* y = w + static_cast<long>(iw - 1) * ldw;
    const double* wp = y + ldw;
    double* q = y + m + 1;  // W(i+1:i+k, iw)
    const long nblocks = (m + kCols - 1) / kCols, k2 = 2L * k;
    double* part = grow(s.part, static_cast<size_t>(nblocks * m));
    double* tpart = grow(s.tpart, static_cast<size_t>(nblocks * k2));
    double* dpart = grow(s.dpart, static_cast<size_t>(nblocks));
    double* p = grow(s.p, static_cast<size_t>(k1));
    double* wrow = grow(s.wrow, static_cast<size_t>(k1));
    double* arow = grow(s.arow, static_cast<size_t>(k1));

    parallel::for_chunks(nblocks, 1, [&](int, long b0, long b1) {
        for (long kb = b0; kb < b1; ++kb) {
            const long b = nblocks - 1 - kb, c0 = b * kCols;
            const int cw = static_cast<int>(std::min<long>(kCols, m - c0));
            dpart[b] = symv_block(a, lda, c0, cw, v, y, part + b * m);
            column_dots(wp + c0, ldw, k, v + c0, cw, tpart + b * k2);
            column_dots(u + c0, lda, k, v + c0, cw, tpart + b * k2 + k);
        }
    });
    // p = Wp' v, q = U' v and v' A v, block by block in order. Then y' v, without y:
    // tau (v' A v - v' U p - v' Wp q) = tau (v' A v - 2 p' q).
    double vav = 0.0, pq = 0.0;
    for (long b = 0; b < nblocks; ++b) vav += dpart[b];
    for (int j = 0; j < k; ++j) {
        double sp = 0.0, sq = 0.0;
        for (long b = 0; b < nblocks; ++b) {
            sp += tpart[b * k2 + j];
            sq += tpart[b * k2 + k + j];
        }
        p[j] = sp;
        q[j] = sq;
        pq += sp * sq;
    }
    const double alpha = -0.5 * tau * (tau * (vav - 2.0 * pq));

    // Per row block: y(r) takes the later blocks' parts, then y(r) <- tau (y(r) - U(r, :) p -
    // Wp(r, :) q) + alpha v(r), row by row in the kernel the processor runs.
    ColumnRows rows{part, 0, m, u, wp, p, q, v, lda, ldw, k, tau, alpha};
    // Column i-1 takes A(1:m, i:i+k) W(m, iw:iw+k)' + W(1:m, iw:iw+k) A(m, i:i+k)': row m
    // of W, y(m) as the loop below leaves it (the last block takes no sums), gathered here.
    if (next) {
        column_rows(rows, m - 1, m, y, wrow);
        for (int j = 0; j < k1; ++j) {
            if (j > 0) wrow[j] = wp[m - 1 + static_cast<long>(j - 1) * ldw];
            arow[j] = v[m - 1 + static_cast<long>(j) * lda];
        }
    }
    double* col = v - lda;  // column i-1
    const RowProducts update{v, wrow, y, arow, lda, ldw, k1};
    parallel::for_chunks(nblocks, 1, [&](int, long b0, long b1) {
        for (long b = b0; b < b1; ++b) {
            const long r0 = b * kCols, r1 = std::min<long>(m, r0 + kCols);
            ColumnRows rb = rows;
            rb.parts = part + (b + 1) * m;
            rb.nparts = nblocks - 1 - b;
            column_rows(rb, r0, r1, y, y + r0);
            if (next) subtract_row_products(update, r0, r1, col);
        }
    });
}

// Reduces the last nb columns of the upper triangle of a (order n) and returns in w (n by
// nb) what the update of columns 1..n-nb needs: the panel step of LAPACK's blocked
// reduction, its columns of order kParallelOrder and more on the pool. Which form a column
// takes depends on its order alone, never on the core count: the two sum in different
// orders.
void panel_upper(double* a, int lda, int n, int nb, double* e, double* tau, double* w, int ldw, PanelScratch& s) {
    auto A = [&](int i, int j) { return a + (i - 1) + static_cast<long>(j - 1) * lda; };
    auto W = [&](int i, int j) { return w + (i - 1) + static_cast<long>(j - 1) * ldw; };
    const double one = 1.0, mone = -1.0, zero = 0.0;
    const int inc = 1;
    bool updated = false;  // column i already brought up to date by the pooled step of column i+1
    for (int i = n; i >= n - nb + 1; --i) {
        const int iw = i - n + nb, k = n - i;
        if (i < n && !updated) {  // column i brought up to date with the reflectors of the panel so far
            dgemv_("N", &i, &k, &mone, A(1, i + 1), &lda, W(i, iw + 1), &ldw, &one, A(1, i), &inc, 1);
            dgemv_("N", &i, &k, &mone, W(1, iw + 1), &ldw, A(i, i + 1), &lda, &one, A(1, i), &inc, 1);
        }
        updated = false;
        if (i == 1) break;
        const int im1 = i - 1;
        double& t = tau[i - 2];
        dlarfg_(&im1, A(i - 1, i), A(1, i), &inc, &t);
        e[i - 2] = *A(i - 1, i);
        *A(i - 1, i) = 1.0;
        if (im1 >= kParallelOrder) {  // on any number of cores, one core included
            updated = i > n - nb + 1;
            column_pooled(a, lda, im1, k, w, ldw, iw, t, updated, s);
            continue;
        }
        dsymv_("U", &im1, &one, a, &lda, A(1, i), &inc, &zero, W(1, iw), &inc, 1);
        if (i < n) {
            dgemv_("T", &im1, &k, &one, W(1, iw + 1), &ldw, A(1, i), &inc, &zero, W(i + 1, iw), &inc, 1);
            dgemv_("N", &im1, &k, &mone, A(1, i + 1), &lda, W(i + 1, iw), &inc, &one, W(1, iw), &inc, 1);
            dgemv_("T", &im1, &k, &one, A(1, i + 1), &lda, A(1, i), &inc, &zero, W(i + 1, iw), &inc, 1);
            dgemv_("N", &im1, &k, &mone, W(1, iw + 1), &ldw, W(i + 1, iw), &inc, &one, W(1, iw), &inc, 1);
        }
        dscal_(&im1, &t, W(1, iw), &inc);
        const double alpha = -0.5 * t * ddot_(&im1, W(1, iw), &inc, A(1, i), &inc);
        daxpy_(&im1, &alpha, A(1, i), &inc, W(1, iw), &inc);
    }
}

// The upper triangle of a (order n) reduced to tridiagonal form: d the diagonal, e the
// superdiagonal, the reflectors in a and tau, as LAPACK's reduction leaves them.
void reduce_upper(Mat mat, long n, double* d, double* e, double* tau) {
    double* a = mat.p;
    const int ni = static_cast<int>(n), lda = static_cast<int>(mat.ld), nb = kPanel;
    int kk = ni;  // columns left to the unblocked reduction
    if (ni > nb) {
        kk = ni - ((ni - nb + nb - 1) / nb) * nb;
        std::vector<double> w(static_cast<size_t>(n * nb));
        PanelScratch scratch;
        for (int i = ni - nb + 1; i >= kk + 1; i -= nb) {
            panel_upper(a, lda, i + nb - 1, nb, e, tau, w.data(), ni, scratch);
            rank2k_upper(a, lda, i - 1, nb, &mat(1, i), w.data(), ni, scratch);
            for (int j = i; j <= i + nb - 1; ++j) {
                mat(j - 1, j) = e[j - 2];
                d[j - 1] = mat(j, j);
            }
        }
    }
    int info = 0;
    dsytd2_("U", &kk, a, &lda, d, e, tau, &info, 1);
    check_info("DSYTD2", info);
}

// Whether the lower triangle of l (order n) is diagonal: its strict lower triangle all
// zero. The upper triangle is not read.
bool diagonal_lower(CMat l, long n) {
    for (long j = 1; j < n; ++j) {
        const double* c = &l(j + 1, j);
        for (long i = 0; i < n - j; ++i)
            if (c[i] != 0.0) return false;
    }
    return true;
}

// Columns nnull+1..n of w (rows 1..nnull zero, U in the trailing block) become Q times
// them, the basis Q2 U: X - V F (V' X), where V' X needs only rows nnull+1..n of X.
void q_times_basis(CMat t, long n, int nnull, long q, const double* aux, Mat w) {
    const BlockReflector qb(t, n, nnull, aux);
    if (qb.kk < 1 || q < 1) return;
    const int kk = static_cast<int>(qb.kk), qi = static_cast<int>(q), ni = static_cast<int>(n);
    const int ldw = static_cast<int>(w.ld);
    std::vector<double> y(static_cast<size_t>(qb.kk * q));
    gemm_blocks("T", "N", kk, qi, qi, 1.0, &qb.v(nnull + 1, 1), ni, &w(nnull + 1, nnull + 1), ldw, 0.0, y.data(), kk);
    trmm_blocks("L", "U", "N", kk, qi, qb.f.p, kk, y.data(), kk);
    gemm_blocks("N", "N", ni, qi, kk, -1.0, qb.v.p, ni, y.data(), kk, 1.0, &w(1, nnull + 1), ldw);
}

// The orthogonal matrix of the reduction in place of its reflectors (upper storage, tau
// from reduce_upper), as LAPACK's dorgtr and dorgql form it: blocks of kQlBlock
// reflectors from the first to the last, each applied to the columns on its left, whose
// application is almost all the work. The columns go in blocks of kQlCols, one
// single-threaded call each, on the pool; in the same loop the block's own columns are
// generated (from a copy of its reflectors) and the next block's triangular factor is
// formed, neither of which the columns on the left read or write.
constexpr int kQlBlock = 32;
constexpr int kQlCross = 128;  // a matrix of order m takes its first m - kk columns unblocked
constexpr long kQlCols = 128;

void orthogonal_upper(Mat z, long n, const double* tau) {
    if (n < 1) return;
    // The reflectors one column to the left; the last row and column those of the identity.
    for (long j = 1; j <= n - 1; ++j) {
        for (long i = 1; i <= j - 1; ++i) z(i, j) = z(i, j + 1);
        z(n, j) = 0.0;
    }
    for (long i = 1; i <= n - 1; ++i) z(i, n) = 0.0;
    z(n, n) = 1.0;
    // The leading block of order m: m reflectors, the first m - kk columns unblocked.
    const int m = static_cast<int>(n - 1), lda = static_cast<int>(z.ld);
    if (m < 1) return;
    int kk = 0;
    if (kQlBlock < m && kQlCross < m) {
        kk = std::min(m, ((m - kQlCross + kQlBlock - 1) / kQlBlock) * kQlBlock);
        for (long j = 1; j <= m - kk; ++j)
            for (long i = m - kk + 1; i <= m; ++i) z(i, j) = 0.0;
    }
    const int m0 = m - kk;
    int info = 0;
    std::vector<double> work(static_cast<size_t>(m));
    dorg2l_(&m0, &m0, &m0, z.p, &lda, tau, work.data(), &info);
    check_info("DORG2L", info);
    if (kk == 0) return;

    const int nb = kQlBlock;
    std::vector<double> tcur(static_cast<size_t>(nb * nb)), tnext(tcur.size()), vcopy(static_cast<size_t>(n * nb));
    std::vector<std::vector<double>> wbuf(static_cast<size_t>(parallel::cores()),
                                          std::vector<double>(static_cast<size_t>(kQlCols * nb)));
    std::vector<double> gwork(static_cast<size_t>(nb));
    // The triangular factor of the block of reflectors i..i+ib-1 (rows 1..i+ib-1).
    auto factor = [&](int i, double* t) {
        const int ib = std::min(nb, m - i + 1), rows = i + ib - 1;
        dlarft_("B", "C", &rows, &ib, &z(1, i), &lda, tau + (i - 1), t, &nb, 1, 1);
    };
    const int first = m - kk + 1;
    if (first > 1) factor(first, tcur.data());
    for (int i = first; i <= m; i += nb) {
        const int ib = std::min(nb, m - i + 1), rows = i + ib - 1, left = i - 1, next = i + nb;
        for (int c = 0; c < ib; ++c) std::copy_n(&z(1, i + c), rows, vcopy.data() + static_cast<long>(c) * rows);
        const long nblocks = (left + kQlCols - 1) / kQlCols;
        parallel::for_chunks(2 + nblocks, 1, [&](int worker, long b, long) {
            if (b == 0) {  // the block's own columns, then their rows below the block cleared
                int inf = 0;
                dorg2l_(&rows, &ib, &ib, &z(1, i), &lda, tau + (i - 1), gwork.data(), &inf);
                check_info("DORG2L", inf);  // rethrown by the loop
                for (int c = 0; c < ib; ++c)
                    for (long r = rows + 1; r <= m; ++r) z(r, i + c) = 0.0;
            } else if (b == 1) {
                if (next <= m) factor(next, tnext.data());
            } else {
                const long c0 = (b - 2) * kQlCols;
                const int w = static_cast<int>(std::min<long>(kQlCols, left - c0));
                dlarfb_("L", "N", "B", "C", &rows, &w, &ib, vcopy.data(), &rows, tcur.data(), &nb, &z(1, c0 + 1), &lda,
                        wbuf[static_cast<size_t>(worker)].data(), &w, 1, 1, 1, 1);
            }
        });
        std::swap(tcur, tnext);
    }
}

}  // namespace

void dcalts(CMat x, long n, int nvar, int nspl, const int* varmap, Mat t, int order, int nnull, double* qraux,
            const double* w, int mode) {
    dcalt(x, n, nvar, nspl, varmap, t, order, nnull);
    // The tens digit names the weighting as a dcalks mode does.
    switch ((mode / 10) % 10) {
    case kKernelSigmaWeighted:
        for (int j = 1; j <= nnull; ++j)
            for (long i = 1; i <= n; ++i) t(i, j) = t(i, j) / w[i - 1];
        break;
    case kKernelFactorWeighted: {
        // T <- L' T for all columns at once, so that L is read once.
        const int ni = static_cast<int>(n), nc = nnull, ldt = static_cast<int>(t.ld);
        const double one = 1.0;
        if (n > 0 && nnull > 0) dtrmm_("L", "L", "T", "N", &ni, &nc, &one, w, &ni, t.p, &ldt, 1, 1, 1, 1);
        break;
    }
    default:
        break;
    }
    if (mode % 10 == kNullQr) dqrdc(t, n, nnull, qraux);
}

int nulrnk(CMat x, long n, int nvar, int nspl, const int* varmap, int order, int nnull) {
    if (nnull < 1) return 0;
    if (n < nnull) return n + 1;  // fewer points than terms: column n + 1 cannot be independent
    Matrix t(n, nnull);
    Mat tv = t.view();
    dcalt(x, n, nvar, nspl, varmap, tv, order, nnull);
    std::vector<double> norm(static_cast<size_t>(nnull)), qraux(static_cast<size_t>(nnull));
    for (int j = 1; j <= nnull; ++j) {
        double s = 0.0;
        for (long i = 1; i <= n; ++i) s += tv(i, j) * tv(i, j);
        norm[static_cast<size_t>(j - 1)] = std::sqrt(s);
    }
    dqrdc(tv, n, nnull, qraux.data());
    for (int j = 1; j <= nnull; ++j) {
        const double r = std::fabs(tv(j, j));
        if (!(r > kNullRankTol * norm[static_cast<size_t>(j - 1)])) return j;
    }
    return 0;
}

void dcalks(CMat x, long n, int nspl, const int* varmap, int order, int ctype, double c, const double* w, Mat k,
            int mode) {
    if (ctype < 0 || n < 1) return;
    // Column j, rows 1..j: kernel values from point j to points 1..j. Column j costs j
    // values, so the columns are handed out dynamically.
    parallel_for(n, 16, 64, [&](long j) {
        emvec(nspl, order, ctype, c, varmap, x, j, varmap, x, j, &k(1, j));
        if (mode == kKernelSigmaWeighted) {
            const double wj = w[j - 1];
            for (long i = 1; i <= j; ++i) k(i, j) = k(i, j) / (w[i - 1] * wj);
        }
    });
    mirror_upper_to_lower(k, n);
    if (mode == kKernelFactorWeighted) {
        const CMat l(w, n, n, n);
        if (diagonal_lower(l, n)) {
            // A diagonal L (every folded row the unit vector of its own knot, as when every
            // point is a knot in knot order): L' K L scales the rows and then the columns,
            // the same products the triangular ones form, without their n^3 zero terms.
            parallel_for(n, 16, 64, [&](long j) {
                const double lj = l(j, j);
                double* kj = &k(1, j);
                for (long i = 1; i <= n; ++i) kj[i - 1] = (l(i, i) * kj[i - 1]) * lj;
            });
            return;
        }
        // K <- L' K L, L the lower triangle of w, with two triangular products and no copy.
        const int ni = static_cast<int>(n), ldk = static_cast<int>(k.ld);
        trmm_blocks("L", "L", "T", ni, ni, w, ni, k.p, ldk);
        trmm_blocks("R", "L", "N", ni, ni, w, ni, k.p, ldk);
    }
}

void pospar(long n, CMat t, int nnull, const double* qraux, Mat k, long q, Mat d, double& mean_diag,
            TridiagFactor* keep) {
    if (k.ld <= 0) return;
    dqrsl2(t, n, nnull, qraux, k);
    Mat block = k.block(nnull + 1, nnull + 1, q, q);
    if (keep)
        tridag_factor(block, q, d, *keep);
    else
        tridag(block, q, d, block);
    double s = 0.0;
    for (long i = 1; i <= q; ++i) s += d(i, 1);
    mean_diag = s / static_cast<double>(q);
}

void project_data(CMat t, long n, int nnull, long q, const double* aux, Mat zz, int nsurf, Mat w, Mat v,
                  const TridiagFactor* h) {
    for (int j = 1; j <= nsurf; ++j) dqrslb(t, n, nnull, aux, zz.col(j));
    if (h) {
        // U' applied to rows nnull+1..n of Q' z of all surfaces at once.
        for (int j = 1; j <= nsurf; ++j) std::copy_n(&zz(nnull + 1, j), q, v.col(j));
        tridag_apply(*h, true, v.block(1, 1, q, nsurf), nsurf);
        return;
    }

    // Projected data of all surfaces at once: U' times rows nnull+1..n of Q' z.
    const int qi = static_cast<int>(q), mi = nsurf;
    const int ldw = static_cast<int>(w.ld), ldzz = static_cast<int>(zz.ld), ldv = static_cast<int>(v.ld);
    if (nsurf > 0 && q > 0)
        gemm_blocks("T", "N", qi, mi, qi, 1.0, &w(nnull + 1, nnull + 1), ldw, &zz(nnull + 1, 1), ldzz, 0.0, v.p, ldv);
    q_times_basis(t, n, nnull, q, aux, w);
}

void form_basis(CMat t, long n, int nnull, long q, const double* aux, Mat w, TridiagFactor& h) {
    tridag_basis(h);
    q_times_basis(t, n, nnull, q, aux, w);
}

void solve_coefficients(CMat t, long n, int nnull, CMat w, long q, Mat v, int nsurf, CMat d, const double* rho, CMat zz,
                        Mat a, Mat wk, const TridiagFactor* h, const double* aux) {
    if (nsurf < 1) return;
    // x = (Tq + rho I)^-1 v for every surface, then c = Q2 U x for all at once.
    std::vector<double> xbuf(static_cast<size_t>(q * nsurf));
    for (int j = 1; j <= nsurf; ++j) {
        trisol(q, rho[j - 1], d, v.col(j), 1, wk);
        std::copy_n(wk.col(3), q, xbuf.data() + (j - 1) * q);
    }
    const int ni = static_cast<int>(n), qi = static_cast<int>(q), mi = nsurf, pi = nnull;
    const int ldw = static_cast<int>(w.ld), ldv = static_cast<int>(v.ld), lda = static_cast<int>(a.ld);
    if (h) {
        // U x for all surfaces at once, then Q times [0; U x] column by column.
        tridag_apply(*h, false, Mat(xbuf.data(), q, nsurf, q), nsurf);
        for (int j = 1; j <= nsurf; ++j) {
            double* vj = v.col(j);
            std::fill_n(vj, nnull, 0.0);
            std::copy_n(xbuf.data() + (j - 1) * q, q, vj + nnull);
            dqrsla(t, n, nnull, aux, vj);
        }
    } else {
        gemm_blocks("N", "N", ni, mi, qi, 1.0, &w(1, nnull + 1), ldw, xbuf.data(), qi, 0.0, v.p, ldv);
    }

    // a = R^-1 (Q1' z - (K Q1)' c).
    if (nnull < 1) return;
    for (int j = 1; j <= nsurf; ++j)
        for (long i = 1; i <= nnull; ++i) a(i, j) = zz(i, j);
    gemm_blocks("T", "N", pi, mi, ni, -1.0, w.p, ldw, v.p, ldv, 1.0, a.p, lda);
    for (int j = 1; j <= nsurf; ++j) dtrsla(t, nnull, a.col(j));
}

void tridag(Mat a, long n, Mat d, Mat z) {
    if (n < 1) return;
    if (a.p != z.p)
        for (long j = 1; j <= n; ++j)
            for (long i = j; i <= n; ++i) z(i, j) = a(i, j);
    TridiagFactor h;
    tridag_factor(z, n, d, h);
    tridag_basis(h);
}

void tridag_factor(Mat a, long n, Mat d, TridiagFactor& h) {
    h.a = a;
    h.n = n;
    h.tau.assign(static_cast<size_t>(std::max<long>(n - 1, 1)), 0.0);
    h.flip.assign(static_cast<size_t>(n + 1), 0);
    h.any_flip = false;
    if (n < 1) return;
    // LAPACK's reduction of the upper triangle works from the last column to the first,
    // which is the order (and the sign choice: the new subdiagonal element has the sign
    // opposite to the element it replaces, minus for zero) of the row-wise reduction of
    // the lower triangle from the last row upwards. So the lower triangle is mirrored into
    // the upper one and reduced there.
    mirror_lower_to_upper(a, n);
    double e_dummy = 0.0;
    double* e = n >= 2 ? &d(2, 2) : &e_dummy;  // e(i) couples rows i and i+1: d(i+1, 2)
    reduce_upper(a, n, &d(1, 1), e, h.tau.data());

    // A step whose entries to annihilate have squares summing to at most 2^-126 makes no
    // transformation here, whereas LAPACK reflects whenever they are not all zero; with
    // entries that small the reflection is, to rounding, a change of sign of coordinate i.
    // Undo those sign changes (in the matrix here, in Z by F) so that the matrix and Z are
    // the same as without it. Step i annihilates a(1:i-1, i+1); v(1:i-1) = x / (alpha -
    // beta) is stored there and |alpha - beta| = |beta tau|, so |x| = |v| |beta tau|.
    const double tol = 1.1754943508222875e-38;
    for (long i = 2; i <= n - 1; ++i) {
        const double ti = h.tau[i - 1];
        if (ti == 0.0) continue;
        const int len = static_cast<int>(i - 1), one = 1;
        const double xnorm = dnrm2_(&len, &a(1, i + 1), &one) * std::fabs(e[i - 1] * ti);
        if (xnorm * xnorm <= tol) {
            h.flip[i] = 1;
            h.any_flip = true;
            d(i, 2) = -d(i, 2);
            d(i + 1, 2) = -d(i + 1, 2);
        }
    }
    d(1, 2) = 0.0;
}

void tridag_basis(TridiagFactor& h) {
    const long n = h.n;
    if (n < 1) return;
    Mat z = h.a;
    orthogonal_upper(z, n, h.tau.data());
    if (h.any_flip)
        for (long i = 2; i <= n - 1; ++i)
            if (h.flip[i])
                for (long r = 1; r <= n; ++r) z(r, i) = -z(r, i);
}

void tridag_apply(const TridiagFactor& h, bool trans, Mat x, long ncols) {
    const long n = h.n;
    if (n < 2 || ncols < 1) return;
    // Z = H F: Z' x = F (H' x), Z x = H (F x).
    auto signs = [&] {
        if (h.any_flip)
            for (long i = 2; i <= n - 1; ++i)
                if (h.flip[i])
                    for (long j = 1; j <= ncols; ++j) x(i, j) = -x(i, j);
    };
    if (!trans) signs();
    const int ni = static_cast<int>(n), mi = static_cast<int>(ncols), lda = static_cast<int>(h.a.ld);
    const int ldx = static_cast<int>(x.ld);
    const char* op = trans ? "T" : "N";
    int info = 0, lwork = -1;
    double wsize = 0.0;
    dormtr_("L", "U", op, &ni, &mi, h.a.p, &lda, h.tau.data(), x.p, &ldx, &wsize, &lwork, &info, 1, 1, 1);
    check_info("DORMTR", info);
    lwork = std::max(1, static_cast<int>(wsize));
    std::vector<double> work(static_cast<size_t>(lwork));
    dormtr_("L", "U", op, &ni, &mi, h.a.p, &lda, h.tau.data(), x.p, &ldx, work.data(), &lwork, &info, 1, 1, 1);
    check_info("DORMTR", info);
    if (trans) signs();
}

}  // namespace engine
