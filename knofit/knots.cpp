/*
 * Builds the knot set from a knot index file: each record names a data point by its index, and
 * that point becomes a knot unless every surface flags it. Knots are appended in record order, and
 * their head and surface variables are copied into xx and xxs. getnot then calls remnot. remnot
 * drops any knot that sits exactly where an earlier kept knot is, compacts the arrays and points
 * kndex at the kept knot. Only then is the count printed.
 */
#include "knofit/knots.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/knot_index.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace knofit {

namespace {

const recio::Format& count_line() {
    static const recio::Format f("(/,' NUMBER OF KNOTS      =',I7)", recio::widen_ints);
    return f;
}

// Both index fields of every line take the width of the points' largest index.
recio::Format coincide_line(const engine::DataPoints& pts) {
    static const recio::Format f("(' KNOTS ',I6,1X,A,' AND',I6,1X,A,' COINCIDE')", recio::widen_ints);
    const std::int64_t largest = std::abs(pts.widest_index());  // the lines print |index|
    return f.widened({largest, largest});
}

// Whether knots i and j have the same head and surface variables.
bool same_place(const KnotSet& k, const engine::DataPoints& pts, long i, long j) {
    for (int c = 1; c <= pts.nhead; ++c)
        if (k.xx(i, c) != k.xx(j, c)) return false;
    const long ns = static_cast<long>(pts.nsurfvar) * pts.nsurf;
    for (long c = 1; c <= ns; ++c)
        if (k.xxs(i, c) != k.xxs(j, c)) return false;
    return true;
}

}  // namespace

void getnot(std::ostream& out, recio::TextIn& file, engine::DataPoints& pts, engine::CFlagView bflag1,
            KnotSet& knots) {
    // Every point position starts as no knot, not only the pts.n positions in use, so kndex reads
    // 0 for any point that no record names.
    for (long i = 0; i < pts.ld; ++i) knots.kndex[i] = 0;
    knots.n = 0;
    const long ns = static_cast<long>(pts.nsurfvar) * pts.nsurf;
    for (long rec = 1; rec <= pts.n + 1; ++rec) {
        std::int32_t k = 0;
        const recio::ReadStatus st = engine::read_knot_index(file, k);
        if (st == recio::ReadStatus::end) break;
        // A record that is not an index would drop its knot and every one after it.
        if (st == recio::ReadStatus::error)
            throw recio::Fatal("KNOFIT - ERROR READING KNOT INDEX FILE RECORD " + std::to_string(file.records()));
        // The first point whose index matches in absolute value; the match still holds after a
        // knot point's index is negated below, so a point named again is found again.
        long i = 0;
        for (long c = 1; c <= pts.n; ++c)
            if (std::abs(pts.index[static_cast<size_t>(c - 1)]) == k) {
                i = c;
                break;
            }
        // An index that matches no point drops its record without a message.
        if (i == 0) continue;
        // With no surfaces a point counts as unflagged; otherwise it is passed over only when
        // flagged in every surface, so flags 1 and 0 in two surfaces keep it.
        bool all_flagged = pts.nsurf > 0;
        for (int s = 1; s <= pts.nsurf && all_flagged; ++s) all_flagged = bflag1(i, s) != 0;
        if (all_flagged) continue;
        // The count is raised before the check, so the fatal error comes at the record that would
        // make maxknots + 1 knots.
        if (++knots.n > knots.maxknots) throw recio::Fatal("GETNOT - TOO MANY KNOTS");
        const long kn = knots.n;
        knots.notind[kn - 1] = static_cast<int>(i);
        knots.kndex[i - 1] = static_cast<int>(kn);
        // A point named twice stays marked: its second knot coincides with its first and
        // is dropped as any coincident knot is.
        pts.index[static_cast<size_t>(i - 1)] = -std::abs(pts.index[static_cast<size_t>(i - 1)]);
        for (int c = 1; c <= pts.nhead; ++c) knots.xx(kn, c) = pts.x(i, c);
        for (long c = 1; c <= ns; ++c) knots.xxs(kn, c) = pts.xs(i, c);
    }
    // Removal comes before the count is printed, so the printed count is the number of knots kept.
    remnot(out, pts, knots);
    out << count_line()(knots.n);
}

void remnot(std::ostream& out, const engine::DataPoints& pts, KnotSet& knots) {
    if (knots.n < 2) return;
    const long ns = static_cast<long>(pts.nsurfvar) * pts.nsurf;
    const int w = pts.label_width;
    auto point_of = [&](long knot) { return static_cast<long>(knots.notind[knot - 1]); };
    const recio::Format line = coincide_line(pts);
    // Knot 1 is always kept; rows 1..kept hold the kept knots compacted, and each later knot is
    // compared only with them.
    long kept = 1;
    for (long i = 2; i <= knots.n; ++i) {
        long j = 0;
        for (long c = 1; c <= kept; ++c)
            if (same_place(knots, pts, i, c)) {
                j = c;
                break;
            }
        const long pi = point_of(i);
        // Coincident: the kept knot's point is printed first, then the dropped one's, and the
        // dropped knot's point takes the kept knot's number. Example: with knots 1, 2, 3 and knot
        // 2 at knot 1's place, knot 2's point gets kndex 1, knot 3 moves to row 2 with kndex 2,
        // and n becomes 2.
        if (j > 0) {
            const long pj = point_of(j);
            out << line(std::abs(pts.index[static_cast<size_t>(pj - 1)]),
                                   pts.site[static_cast<size_t>(pj - 1)].text(w),
                                   std::abs(pts.index[static_cast<size_t>(pi - 1)]),
                                   pts.site[static_cast<size_t>(pi - 1)].text(w));
            knots.kndex[pi - 1] = static_cast<int>(j);
            continue;
        }
        ++kept;
        // After a drop kept < i, so moving row i down overwrites only a dropped or already moved
        // row, and pi was read from notind before the move.
        if (kept != i) {
            for (int c = 1; c <= pts.nhead; ++c) knots.xx(kept, c) = knots.xx(i, c);
            for (long c = 1; c <= ns; ++c) knots.xxs(kept, c) = knots.xxs(i, c);
            knots.notind[kept - 1] = knots.notind[i - 1];
        }
        // Set even when nothing moved, since a kept knot's number can end up smaller than the one
        // getnot gave it.
        knots.kndex[pi - 1] = static_cast<int>(kept);
    }
    knots.n = kept;
}

}  // namespace knofit
