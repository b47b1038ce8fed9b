// The knot selection done pairwise, step by step as the rule is written: the first pass
// over all pairs, positions shifted down at every removal, NBR and WN recounted over all
// active positions before every choice, and the fresh search over every active position.
// It costs n**2 and serves as the oracle of the production selection.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "knopik/selection.hpp"
#include "recio/freeform.hpp"

namespace knopik::literal {

// Per-position arrays for the selection. Positions 1..active are still in play; each removal parks
// its point just above the shrinking active range, so the first point removed ends at position n,
// the next at n-1, and so on.
struct State {
    const SelectPoints& pts;
    // ip holds the point at each position. iw holds the neighbour's position while the point is
    // active, and the neighbour's point number once it is removed. nbr counts how many active
    // points name this position as their nearest.
    std::vector<int> ip, iw, nbr;      // 1-based: element 0 unused
    std::vector<double> w, wn, dm;
    long active = 0;
};

// Squared distance between points p and q, summed as written.
inline double dist(const SelectPoints& pts, long p, long q) {
    // Head spline squared differences plus the mean over the ns surfaces of the surface spline
    // squared differences. For example, 9 + (1 + 9) / 2 = 14. Surface covariate columns (k > nss)
    // are skipped.
    double h = 0.0;
    for (int k = 1; k <= pts.nhs; ++k) h += (pts.x(p, k) - pts.x(q, k)) * (pts.x(p, k) - pts.x(q, k));
    if (pts.nss == 0) return h;
    double s = 0.0;
    for (int sf = 1; sf <= pts.ns; ++sf)
        for (int k = 1; k <= pts.nss; ++k) {
            // Surface sf's block starts at (sf-1)*nsurfv. Its first nss columns are the spline
            // variables.
            const long c = k + static_cast<long>(sf - 1) * pts.nsurfv;
            s += (pts.xs(p, c) - pts.xs(q, c)) * (pts.xs(p, c) - pts.xs(q, c));
        }
    return h + s / pts.ns;
}

// Moves position r to the old last active position, shifting r+1.. down.
inline void move_out(State& st, long r) {
    const int p = st.ip[r];
    const double wr = st.w[r], dmr = st.dm[r];
    // The neighbour is saved as a point number before the shift, because positions move.
    const int nbp = st.ip[st.iw[r]];
    for (long k = r; k < st.active; ++k) {
        st.ip[k] = st.ip[k + 1];
        st.w[k] = st.w[k + 1];
        st.iw[k] = st.iw[k + 1];
        st.dm[k] = st.dm[k + 1];
    }
    st.ip[st.active] = p;
    st.w[st.active] = wr;
    st.iw[st.active] = nbp;
    st.dm[st.active] = dmr;
    --st.active;
}

// Called after move_out, so active is already one less. Neighbour positions above r shift down by
// one. Points whose neighbour was r search all active positions again; `<=` keeps the last of
// equally close candidates.
inline void refresh(State& st, long r) {
    for (long k = 1; k <= st.active; ++k) {
        const int m = st.iw[k];
        if (m > r) st.iw[k] = m - 1;
        else if (m == r) {
            double best = kFar;
            for (long c = 1; c <= st.active; ++c) {
                if (c == k) continue;
                const double v = dist(st.pts, st.ip[k], st.ip[c]);
                // Starting from kFar, any distance up to kFar is taken, so every point with
                // another active point gets a neighbour.
                if (v <= best) {
                    best = v;
                    st.iw[k] = static_cast<int>(c);
                    st.w[k] = v;
                }
            }
        }
    }
}

inline Selection select(std::ostream& out, const SelectPoints& pts, int knots) {
    const long n = pts.n;
    State st{pts, std::vector<int>(n + 1), std::vector<int>(n + 1), std::vector<int>(n + 1),
             std::vector<double>(n + 1), std::vector<double>(n + 1), std::vector<double>(n + 1), n};
    // hm holds the mean of each head column. sm holds the mean of each surface spline variable per
    // surface, at index k + s*(nss+1).
    std::vector<double> hm(pts.nhead + 1, 0.0), sm((pts.nss + 1) * (pts.ns + 1), 0.0);
    for (int k = 1; k <= pts.nhead; ++k) {
        for (long p = 1; p <= n; ++p) hm[k] += pts.x(p, k);
        hm[k] /= static_cast<double>(n);
    }
    auto smean = [&](int k, int s) -> double& { return sm[k + s * (pts.nss + 1)]; };
    for (int s = 1; s <= pts.ns && pts.nss > 0; ++s)
        for (int k = 1; k <= pts.nss; ++k) {
            for (long p = 1; p <= n; ++p) smean(k, s) += pts.xs(p, k + (s - 1) * pts.nsurfv);
            smean(k, s) /= static_cast<double>(n);
        }
    for (long i = 1; i <= n; ++i) {
        st.ip[i] = static_cast<int>(i);
        st.w[i] = kFar;
    }
    // One pass over all pairs i < j. Because of `<=`, the pair met later wins a tie for either
    // point.
    for (long j = 2; j <= n; ++j)
        for (long i = 1; i <= j - 1; ++i) {
            const double v = dist(pts, i, j);
            if (v <= st.w[i]) {
                st.w[i] = v;
                st.iw[i] = static_cast<int>(j);
            }
            if (v <= st.w[j]) {
                st.w[j] = v;
                st.iw[j] = static_cast<int>(i);
            }
        }
    double wmin = st.w[1];
    for (long i = 2; i <= n; ++i) wmin = std::min(wmin, st.w[i]);
    // A zero nearest distance means coincident points. Here dm is each point's squared distance
    // from the covariate means (columns nhs+1..nhead).
    if (wmin <= 0.0) {
        for (long i = 1; i <= n; ++i) {
            st.dm[i] = 0.0;
            for (int k = pts.nhs + 1; k <= pts.nhead; ++k) st.dm[i] += (pts.x(i, k) - hm[k]) * (pts.x(i, k) - hm[k]);
        }
        // rmties; the last point of a single location has no neighbour left and stays.
        while (st.active >= 2) {
            // The first active position still at distance 0 is taken.
            long i = 0;
            for (long c = 1; c <= st.active; ++c)
                if (st.w[c] <= 0.0) {
                    i = c;
                    break;
                }
            if (i == 0) break;
            const long j = st.iw[i];
            // The point with the larger dm goes. On equal dm, the neighbour j goes.
            const long r = st.dm[i] > st.dm[j] ? i : j;
            move_out(st, r);
            refresh(st, r);
        }
        // Knots cannot exceed the distinct points left after the ties are removed.
        if (knots > st.active) knots = static_cast<int>(st.active);
        std::string s;
        const recio::Item items[] = {recio::Item(std::string_view("num2")), recio::Item(static_cast<int>(st.active))};
        recio::write_free(s, items);
        out << s;
    }
    // dm is redefined as the squared spline distance from the spline means, for use as the last
    // key of the choice.
    for (long i = 1; i <= st.active; ++i) {
        const long p = st.ip[i];
        double h = 0.0;
        for (int k = 1; k <= pts.nhs; ++k) h += (pts.x(p, k) - hm[k]) * (pts.x(p, k) - hm[k]);
        if (pts.nss > 0) {
            double s = 0.0;
            for (int k = 1; k <= pts.nss; ++k)
                for (int sf = 1; sf <= pts.ns; ++sf) {
                    const double v = pts.xs(p, k + (sf - 1) * pts.nsurfv) - smean(k, sf);
                    s += v * v;
                }
            h += s / pts.ns;
        }
        st.dm[i] = h;
    }
    {  // rmpair
        std::string s;
        const recio::Item items[] = {recio::Item(std::string_view("rmpair n1 n n2")), recio::Item(static_cast<int>(n)),
                                     recio::Item(static_cast<int>(st.active)), recio::Item(knots)};
        recio::write_free(s, items);
        out << s;
        // One removal per step until knots positions are left.
        const long times = st.active - knots;
        for (long t = 0; t < times; ++t) {
            for (long i = 1; i <= n; ++i) {
                st.nbr[i] = 0;
                st.wn[i] = kFar;
            }
            // wn[m] is the smallest distance of a point whose neighbour is m while m's neighbour
            // is not that point.
            for (long i = 1; i <= st.active; ++i) {
                const int m = st.iw[i];
                ++st.nbr[m];
                if (st.iw[m] != i) st.wn[m] = std::min(st.wn[m], st.w[i]);
            }
            // The point removed has the smallest w. Ties go, in turn, to the larger variance, the
            // larger nbr, the smaller wn, and then the smaller dm, with the later position winning
            // a full tie.
            long b = 1;
            for (long c = 2; c <= st.active; ++c) {
                const double vc = pts.var[st.ip[c] - 1], vb = pts.var[st.ip[b] - 1];
                bool take;
                if (st.w[c] < st.w[b]) take = true;
                else if (st.w[c] > st.w[b]) take = false;
                else if (vc > vb) take = true;
                else if (vc < vb) take = false;
                else if (st.nbr[c] > st.nbr[b]) take = true;
                else if (st.nbr[c] < st.nbr[b]) take = false;
                else if (st.wn[c] < st.wn[b]) take = true;
                else if (st.wn[c] > st.wn[b]) take = false;
                else take = st.dm[c] <= st.dm[b];
                if (take) b = c;
            }
            move_out(st, b);
            refresh(st, b);
        }
    }
    Selection sel;
    sel.knots = knots;
    for (long q = 1; q <= n; ++q) {
        sel.ip.push_back(st.ip[q]);
        // Only removed positions carry a neighbour and a distance; knot positions get 0.
        sel.w.push_back(q > knots ? st.w[q] : 0.0);
        sel.iw.push_back(q > knots ? st.iw[q] : 0);
    }
    return sel;
}

}  // namespace knopik::literal
