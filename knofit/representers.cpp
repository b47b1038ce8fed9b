/*
 * Forms the representer columns of a block of data points at once. Knot points are set directly to
 * a scaled unit vector, and the other points share one sequence of level-3 BLAS calls. The
 * constructor builds the block reflector of the knot null-space QR once. form keeps its work
 * buffers in the object between calls.
 */
#include "knofit/representers.hpp"

#include <cstring>

#include "engine/blas.hpp"
#include "engine/surface_model.hpp"

namespace knofit {

Representers::Representers(const KnotModel& km, const KnotFactors& f)
    : km_(km), f_(f), q_(f.s, km.n, km.nnull, f.saux) {}

void Representers::form(const PassPoints& pp, const long* pts, long cnt, bool divide_sigma, Mat out) {
    const long n = km_.n, q = km_.q();
    const int nnull = km_.nnull;
    // other_ records the position in pts of each non-knot point, so the block's results go back to
    // their own columns of out; it is cleared on each call.
    other_.clear();
    for (long c = 0; c < cnt; ++c) {
        const long i = pts[c];
        const int k = pp.kndex ? pp.kndex[i - 1] : 0;
        if (k > 0) {
            double* col = out.col(c + 1);
            std::fill_n(col, n, 0.0);
            // A knot point's row is e_k, scaled by 1/sigma when asked; nothing else is computed
            // for it.
            col[k - 1] = divide_sigma ? 1.0 / pp.sigma[i - 1] : 1.0;
        } else {
            other_.push_back(c);
        }
    }
    const long nb = static_cast<long>(other_.size());
    // A block made only of knot points needs no solves.
    if (nb == 0) return;
    engine::grow(ebuf_, static_cast<size_t>(n * nb));
    // max(nnull, 1) keeps the buffer and its leading dimension nonzero when the null space is
    // empty.
    engine::grow(abuf_, static_cast<size_t>(std::max(nnull, 1) * nb));
    engine::grow(ybuf_, static_cast<size_t>(std::max<long>(q_.kk, 1) * nb));
    Mat e(ebuf_.data(), n, nb, n), a(abuf_.data(), nnull, nb, std::max(nnull, 1));
    const int ni = static_cast<int>(n), pi = nnull, qi = static_cast<int>(q), nbi = static_cast<int>(nb);
    const int lds = static_cast<int>(f_.s.ld), ldsa = static_cast<int>(f_.sa.ld), ldwa = static_cast<int>(f_.wa.ld);
    const double one = 1.0, zero = 0.0, mone = -1.0;

    // a = R^-T t_i.
    for (long c = 1; c <= nb; ++c) {
        const long i = pts[other_[static_cast<size_t>(c - 1)]];
        for (int j = 1; j <= nnull; ++j) a(j, c) = pp.t(i, j);
    }
    // Solves R' a = t, with R the upper triangle in the first nnull rows of s, one right-hand side
    // per point.
    if (nnull > 0) dtrsm_("L", "U", "T", "N", &pi, &nbi, &one, f_.s.p, &lds, a.p, &pi, 1, 1, 1, 1);

    // Kernel vectors, then E = E - SA a.
    for (long c = 1; c <= nb; ++c) {
        const long i = pts[other_[static_cast<size_t>(c - 1)]];
        engine::emvec(km_.nspl, km_.order, km_.ctype, km_.kconst, km_.varmap, pp.x, i, km_.knotmap, km_.xx, n,
                      e.col(c));
    }
    // E = e_i - K Q1 a must be complete before the projection, since Q' applies to the whole
    // difference.
    if (nnull > 0) dgemm_("N", "N", &ni, &nbi, &pi, &mone, f_.sa.p, &ldsa, a.p, &pi, &one, e.p, &ni, 1, 1);

    // E = Q' E = E - V F' V' E; then the solves with K22 = R2' R2 on rows nnull+1..n.
    const int kk = static_cast<int>(q_.kk);
    // Q' E = E - V F' V' E: Y = V' E (beta zero overwrites ybuf), Y = F' Y, then E -= V Y.
    if (kk > 0) {
        dgemm_("T", "N", &kk, &nbi, &ni, &one, q_.v.p, &ni, e.p, &ni, &zero, ybuf_.data(), &kk, 1, 1);
        dtrmm_("L", "U", "T", "N", &kk, &nbi, &one, q_.f.p, &kk, ybuf_.data(), &kk, 1, 1, 1, 1);
        dgemm_("N", "N", &ni, &nbi, &kk, &mone, q_.v.p, &ni, ybuf_.data(), &kk, &one, e.p, &ni, 1, 1);
    }
    // Rows nnull+1..n of Q' E are Q2' E; solving R2' y = Q2' E and then R2 x = y gives x = K22^-1
    // Q2' E, with R2(i, k) read from wa(i, nnull + k).
    if (q > 0) {
        const double* r2 = &f_.wa(1, nnull + 1);
        dtrsm_("L", "U", "T", "N", &qi, &nbi, &one, r2, &ldwa, &e(nnull + 1, 1), &ni, 1, 1, 1, 1);
        dtrsm_("L", "U", "N", "N", &qi, &nbi, &one, r2, &ldwa, &e(nnull + 1, 1), &ni, 1, 1, 1, 1);
    }
    // Rows 1..nnull of Q' E are discarded and replaced by a, giving [a; K22^-1 Q2'(e_i - K Q1 a)]
    // before Q is applied.
    for (long c = 1; c <= nb; ++c)
        for (int j = 1; j <= nnull; ++j) e(j, c) = a(j, c);
    // E = Q E = E - V F V' E.
    if (kk > 0) {
        dgemm_("T", "N", &kk, &nbi, &ni, &one, q_.v.p, &ni, e.p, &ni, &zero, ybuf_.data(), &kk, 1, 1);
        dtrmm_("L", "U", "N", "N", &kk, &nbi, &one, q_.f.p, &kk, ybuf_.data(), &kk, 1, 1, 1, 1);
        dgemm_("N", "N", &ni, &nbi, &kk, &mone, q_.v.p, &ni, ybuf_.data(), &kk, &one, e.p, &ni, 1, 1);
    }
    // Each result returns to the column of its point's position in pts, divided by that point's
    // sigma when asked.
    for (long c = 1; c <= nb; ++c) {
        const long pos = other_[static_cast<size_t>(c - 1)];
        double* col = out.col(pos + 1);
        const double* src = e.col(c);
        if (divide_sigma) {
            const double sg = pp.sigma[pts[pos] - 1];
            for (long r = 0; r < n; ++r) col[r] = src[r] / sg;
        } else {
            std::memcpy(col, src, sizeof(double) * static_cast<size_t>(n));
        }
    }
}

}  // namespace knofit
