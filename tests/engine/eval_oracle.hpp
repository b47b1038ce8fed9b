// The point-by-point evaluation, literally as the algorithm is written: one point at a
// time, its basis vector from dcalt and emvec, one dot product per surface, C*b as a plain
// double loop, every sum in point order. The blocked routines must agree with it to
// rounding.
#pragma once

#include <cmath>
#include <vector>

#include "eval_fixture.hpp"

namespace evaltest {

// Running statistics and sums of an evaluation run, started as the callers start them.
struct Acc {
    // One entry per selected position; the minima and maxima start at 1.0e20f and -1.0e20f widened
    // to double, so a statistic that no point touched compares equal to those values.
    std::vector<double> zmin, zmax, zsum, znum, vsum, emin, emax, esum, stderr_;
    // wt sums basis vectors, nb rows and one column per pass or position; wt2 sums basis vectors
    // weighted by the model standard error, one column per position.
    Matrix wt, wt2;
    // w1 and w2 are raised to at least 1, so the matrices have a column even when none is asked
    // for.
    Acc(long nsel, long nb, long w1, long w2)
        : zmin(nsel, static_cast<double>(1.0e20f)),
          zmax(nsel, static_cast<double>(-1.0e20f)),
          zsum(nsel, 0.0),
          znum(nsel, 0.0),
          vsum(nsel, 0.0),
          emin(nsel, static_cast<double>(1.0e20f)),
          emax(nsel, static_cast<double>(-1.0e20f)),
          esum(nsel, 0.0),
          stderr_(nsel, 0.0),
          wt(nb, std::max(w1, 1L)),
          wt2(std::max(w2, 1L), nsel) {}
    // The pointers alias the vectors, so the routine updates this Acc in place; the vectors must
    // not be resized while the view is in use.
    engine::RowStats rs() { return {zmin.data(), zmax.data(), zsum.data(), znum.data()}; }
};

// Running minimum, maximum and sum over n floats, skipping the special value only when flag is
// nonzero; an empty row leaves all three as they were.
inline void oracle_rowstt(long n, const float* row, int flag, float special, double& mn, double& mx, double& sum) {
    for (long i = 0; i < n; ++i) {
        if (flag != 0 && row[i] == special) continue;
        if (row[i] <= mn) mn = row[i];
        if (row[i] > mx) mx = row[i];
        sum = sum + row[i];
    }
}

// What the error routines add to the values: the error dialogue's choices.
struct OracleErrors {
    // 2 or 4 adds the residual variance to the model variance; 3 or 4 scales the error by 1.96.
    int etype = 0;
    // Nonzero: a value whose standard error exceeds errmax of its position is written as special
    // and not counted.
    int errsw = 0;
    std::vector<float> errmax;
    // Error output, written only when nerr > 0.
    FMatrix* e = nullptr;
    int nerr = 0;
    float especial = -999.0f;
};

// One evaluation call (calrow without errors, calerw with them) done point by point.
// fx is a copy: its knot array is overwritten as the routines overwrite theirs.
inline void oracle_eval(Fixture fx, const std::vector<int>& isel, int code, const Points& pts, int statflag,
                        FMatrix& z, int nout, float special, Acc& acc, const OracleErrors* err = nullptr) {
    engine::SurfaceSet s = fx.set();
    const long n = pts.n, nb = fx.nb();
    const long nsel = static_cast<long>(isel.size());
    const bool sv = fx.surface_vars;
    // With surface variables each selected position has its own point-variable column and knot
    // set, so it gets its own pass. With head variables, one pass covers every position; for
    // example, nsel 2 gives passes covering positions 1 and 2, or a single pass covering 1 to 2.
    const int npass = sv ? static_cast<int>(nsel) : 1;
    std::vector<double> w(static_cast<size_t>(nb)), wk2(static_cast<size_t>(nb));
    for (int pass = 1; pass <= npass; ++pass) {
        const long pos0 = sv ? pass : 1, pos1 = sv ? pass : nsel;  // positions of the pass
        // A fresh x each pass, since maktrn transforms it in place.
        Matrix x(pts.ld, 3);
        for (long p = 1; p <= n; ++p) {
            x(p, 1) = pts.x0(p, 1);
            if (sv) {
                x(p, 2) = pts.x1(p, pass);
            } else {
                x(p, 2) = pts.x0(p, 2);
                x(p, 3) = pts.x0(p, 3);
            }
        }
        engine::maktrn(x.view(), n, s.nvar, fx.tcode, fx.tcoef.view());
        // Column 2 of the copy's knots becomes the knots of surface isel(pass).
        if (sv)
            for (int k = 1; k <= fx.nknots; ++k) fx.xk(k, 2) = fx.xk1(k, isel[static_cast<size_t>(pass - 1)]);
        Matrix t(pts.ld, fx.nnull);
        engine::dcalt(x.view(), n, s.nvar, 2, fx.varmap.data(), t.view(), 2, fx.nnull);
        for (long p = 1; p <= n; ++p) {
            // A masked point gets the special value in every position of the pass and enters no
            // count or sum.
            if (pts.mask[static_cast<size_t>(p - 1)] != 0) {
                for (long js = pos0; js <= pos1; ++js) {
                    if (nout > 0) z(p, js) = special;
                    if (err && err->nerr > 0) (*err->e)(p, js) = err->especial;
                }
                continue;
            }
            for (int i = 1; i <= fx.nnull; ++i) w[i - 1] = t(p, i);
            // emvec writes the knot terms after the nnull null-space terms.
            engine::emvec(2, 2, 0, fx.kconst, fx.varmap.data(), x.view(), p, fx.knotmap.data(), fx.xk.view(),
                          fx.nknots, w.data() + fx.nnull);
            if (!err) {
                for (long js = pos0; js <= pos1; ++js) acc.znum[js - 1] += 1.0;
                // Mean mode with codes 0 and 5 only sums the basis vector into column pass; no
                // value is formed.
                if (nout <= 0 && (code == 0 || code == 5)) {
                    for (long i = 0; i < nb; ++i) acc.wt(i + 1, pass) += w[i];
                    continue;
                }
            } else if (err->errsw == 0 && (code == 0 || code == 5)) {
                for (long i = 0; i < nb; ++i) acc.wt(i + 1, pass) += w[i];
            }
            for (long js = pos0; js <= pos1; ++js) {
                const int k = isel[static_cast<size_t>(js - 1)];
                // The null-space and knot sums are formed separately and then added, the order the
                // blocked routines must match.
                double fa = 0.0, fb = 0.0;
                for (int i = 1; i <= fx.nnull; ++i) fa += fx.a(i, k) * w[i - 1];
                for (int i = 1; i <= fx.nknots; ++i) fb += fx.b(i, k) * w[fx.nnull + i - 1];
                const double f = fa + fb;
                if (!err) {
                    double v = f;
                    // For example, f 0 and msr 0.2 give exp(0.1).
                    if (code == 1) v = std::exp(f + 0.5 * fx.msr[k - 1]);
                    // For example, f 2, msr 0.5 and sqb 1 give 4 + 0.5/(1 + e^-2) = 4.4404; with
                    // sqb 0 or below only max(f,0)^2 remains.
                    if (code == 2)
                        v = std::max(f, 0.0) * std::max(f, 0.0) +
                            (fx.sqb[k - 1] > 0.0 ? fx.msr[k - 1] / (1.0 + std::exp(-f / fx.sqb[k - 1])) : 0.0);
                    // Strictly above 0.5: f exactly 0.5 gives 0.
                    if (code == 5) v = f > 0.5 ? 1.0 : 0.0;
                    if (nout > 0)
                        z(p, js) = static_cast<float>(v);
                    else
                        acc.zsum[js - 1] += v;
                    continue;
                }
                // C*b and the variances.
                const double vr = fx.var[k - 1];
                // wk2 = C_k w, so btcb = w'Cw; mv clamps a slightly negative rounded product to 0.
                for (long i = 1; i <= nb; ++i) {
                    double sum = 0.0;
                    for (long j = 1; j <= nb; ++j) sum += fx.cov(i, (k - 1) * nb + j) * w[j - 1];
                    wk2[i - 1] = sum;
                }
                double btcb = 0.0;
                for (long i = 0; i < nb; ++i) btcb += w[i] * wk2[i];
                const double mv = std::max(vr * btcb, 0.0);
                const bool pred = err->etype == 2 || err->etype == 4;
                const bool ci = err->etype == 3 || err->etype == 4;
                const double tv = pred ? mv + vr : mv;
                const double se = std::sqrt(tv);
                if (err->errsw != 0 && se > static_cast<double>(err->errmax[static_cast<size_t>(js - 1)])) {
                    if (nout > 0) z(p, js) = special;
                    if (err->nerr > 0) (*err->e)(p, js) = err->especial;
                    continue;
                }
                // Only points that pass the error test are counted.
                acc.znum[js - 1] += 1.0;
                // The factor is the float 1.96 widened to double.
                double v = f, e = ci ? 1.9600000381469727 * se : se;
                // Sums go to the pass column with surface variables, otherwise to the position
                // column.
                const long col = sv ? pass : js;
                if (code == 0 || code == 5) {
                    if (err->errsw != 0)
                        for (long i = 0; i < nb; ++i) acc.wt(i + 1, col) += w[i];
                } else if (code == 1) {
                    v = std::exp(f + 0.5 * fx.msr[k - 1]);
                    e = ci ? std::exp(1.9600000381469727 * se) : std::exp(f + 0.5 * tv) * std::sqrt(std::exp(tv) - 1.0);
                    const double g = std::exp(f + 0.5 * vr);
                    for (long i = 0; i < nb; ++i) acc.wt(i + 1, col) += g * w[i];
                    for (long i = 0; i < nb; ++i) acc.wt2(i + 1, js) += g * std::sqrt(mv) * w[i];
                    if (pred) acc.vsum[js - 1] += g * g * (std::exp(tv) + std::exp(mv) - 1.0);
                } else if (code == 2) {
                    const double pf = std::max(f, 0.0);
                    v = pf * pf + (fx.sqb[k - 1] > 0.0 ? fx.msr[k - 1] / (1.0 + std::exp(-f / fx.sqb[k - 1])) : 0.0);
                    const double sd = se * std::sqrt(4.0 * pf * pf + 2.0 * se * se);
                    e = ci ? 1.9600000381469727 * sd : sd;
                    for (long i = 0; i < nb; ++i) acc.wt(i + 1, col) += pf * w[i];
                    for (long i = 0; i < nb; ++i) acc.wt2(i + 1, js) += std::sqrt(mv) * w[i];
                    if (pred) acc.vsum[js - 1] += pf * pf + mv;
                }
                if (nout > 0)
                    z(p, js) = static_cast<float>(v);
                else if (code == 1 || code == 2)
                    acc.zsum[js - 1] += v;
                if (err->nerr > 0) (*err->e)(p, js) = static_cast<float>(e);
            }
        }
        // Row statistics are taken only when values were written; the bound becomes 0 when nout is
        // 0, so the loop is empty in mean mode.
        for (long js = pos0; js <= std::min<long>(pos1, nout > 0 ? nsel : 0); ++js)
            oracle_rowstt(n, &z(1, js), statflag, special, acc.zmin[js - 1], acc.zmax[js - 1], acc.zsum[js - 1]);
        // Error statistics likewise only when errors were written.
        if (err)
            for (long js = pos0; js <= std::min<long>(pos1, err->nerr > 0 ? nsel : 0); ++js)
                oracle_rowstt(n, &(*err->e)(1, js), statflag, err->especial, acc.emin[js - 1], acc.emax[js - 1],
                              acc.esum[js - 1]);
    }
}

}  // namespace evaltest
