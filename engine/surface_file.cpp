/*
 * Writes the surface coefficients file and builds the view that evaluation uses. wrcof first
 * checks that every count and code fits its integer field, so a failing file is refused before any
 * record is written. It then writes the records in order: tag, counts, variables with
 * transformation coefficients, head knot coordinates, and for each surface its statistics and
 * coefficient columns. The layouts come from surface_records, shared with the reader. surface_set
 * copies the scalars from head and vars and keeps pointers and views to the caller's arrays, which
 * must outlive the set.
 */
#include "engine/surface_file.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace engine {

namespace {

// True when v fits an integer field of that width, one character going to a minus sign. Width 3
// gives -99 to 999; width 5 gives -9999 to 99999.
bool fits(long v, int width) {
    long hi = 1, lo = 1;
    for (int i = 0; i < width; ++i) hi *= 10;
    for (int i = 0; i < width - 1; ++i) lo *= 10;
    return v < hi && v > -lo;
}

}  // namespace

const SurfaceRecords& surface_records() {
    // A function-local static, so the layouts are parsed on the first call and shared afterwards.
    static const SurfaceRecords records;
    return records;
}

int tcoef_count(int code) { return (code == 1 || code == 2 || code == 8) ? 1 : 2; }

void wrcof(std::ostream& file, float version, const SurfaceHead& head, const Variables& vars, CMat xk, CMat xks,
           const SurfaceStats& st, CMat a, CMat v) {
    const SurfaceRecords& rec = surface_records();

    // A count that does not fit its field could not be read back; refuse it before
    // anything is written rather than leave a file that no reader can use.
    const int counts_line[9] = {head.surfaces, head.order, head.knots, vars.nhs,   vars.nhead,
                                head.ctype,    head.dtrans, vars.nss,  vars.nsurfvar};
    bool ok = fits(head.units, 3);
    for (int c : counts_line) ok = ok && fits(c, 5);
    for (int i = 0; i < vars.nvar; ++i) ok = ok && fits(vars.tcode[i], 5) && fits(vars.unit[i], 5);
    if (!ok) throw recio::Fatal("WRCOF - COUNT TOO LARGE FOR SURFACE COEFFICIENTS FILE");

    std::string_view title = head.title;
    // The title is cut to 60 characters and then stripped of trailing blanks before it is written.
    title = recio::trim_right(title.substr(0, std::min<size_t>(title.size(), 60)));
    recio::put(file, rec.tag, version, head.units, title);
    recio::put(file, rec.counts, counts_line[0], counts_line[1], counts_line[2], counts_line[3], counts_line[4],
               counts_line[5], counts_line[6], counts_line[7], counts_line[8]);

    for (int i = 1; i <= vars.nvar; ++i) {
        const int code = vars.tcode[i - 1];
        recio::put(file, rec.variable, vars.lower[i - 1], vars.upper[i - 1], code, vars.margin(1, i), vars.margin(2, i),
                   vars.unit[i - 1]);
        // A variable with code 0 or below has no transformation record; otherwise one or two
        // coefficients follow as tcoef_count says.
        if (code > 0) {
            if (tcoef_count(code) == 1) recio::put(file, rec.transform, vars.tcoef(1, i));
            else recio::put(file, rec.transform, vars.tcoef(1, i), vars.tcoef(2, i));
        }
    }

    for (int j = 1; j <= vars.nhs; ++j) recio::put_values(file, rec.coefficients, xk.col(j), head.knots);

    for (int s = 1; s <= head.surfaces; ++s) {
        // The covariance constant precedes each surface's statistics, and only when the covariance
        // type is above 0.
        if (head.ctype > 0) recio::put(file, rec.statistics, head.kconst);
        const double avr = st.avvar[std::min(s, st.ncol) - 1];
        recio::put(file, rec.statistics, st.rho[s - 1], st.gcv[s - 1], st.msr[s - 1], st.var[s - 1], st.mse[s - 1], avr);
        // Surface s's spline variables start at column (s - 1) * nsurfvar + 1 of xks. Only the
        // first nss of them are written.
        for (int j = 1; j <= vars.nss; ++j) recio::put_values(file, rec.coefficients, xks.col((s - 1) * vars.nsurfvar + j), head.knots);
        recio::put_values(file, rec.coefficients, a.col(s), head.nnull);
        recio::put_values(file, rec.coefficients, v.col(s), head.knots);
    }

    // The flush comes before the stream check, so a failure writing buffered output is reported
    // too.
    file.flush();
    if (!file) throw recio::Fatal("WRCOF - ERROR WRITING SURFACE COEFFICIENTS FILE");
}

SurfaceSet surface_set(const SurfaceHead& head, const Variables& vars, const int* knotmap, CMat a, CMat b, CMat xk,
                       CMat xk1, long xk1_cols, const double* msr, const double* sqb) {
    SurfaceSet set;
    set.d = vars.nspl;
    set.nvar = vars.nvar;
    set.nhs = vars.nhs;
    set.nhead = vars.nhead;
    set.nss = vars.nss;
    set.nsurfvar = vars.nsurfvar;
    set.nknots = head.knots;
    set.surfaces = head.surfaces;
    set.m = head.order;
    set.ctype = head.ctype;
    set.kconst = head.kconst;
    set.nnull = head.nnull;
    // The set points into vars' storage, so vars must not be resized or destroyed while the set is
    // used.
    set.varmap = vars.varmap.data();
    set.knotmap = knotmap;
    set.tcode = std::span<const int>(vars.tcode.data(), static_cast<size_t>(vars.nvar));
    set.tcoef = vars.tcoef.view();
    set.a = a;
    set.b = b;
    set.xk = xk;
    set.xk1 = xk1;
    set.xk1_cols = xk1_cols;
    set.msr = msr;
    set.sqb = sqb;
    return set;
}

}  // namespace engine
