#include "evaluate/surface_reader.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/model_codes.hpp"
#include "engine/transform.hpp"
#include "engine/surface_model.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace evaluate {

namespace {

using recio::Format;
using recio::put;
using recio::ReadStatus;
using recio::Target;

// The writer fills every numeric field: one the record does not hold whole was cut with
// the file, and is an unreadable record rather than digits read as blanks.
constexpr Format::ShortField kWhole = Format::ShortField::error;

// Reads values 1..n of one column with a list layout (recio::read_values). A list cut
// short by the end of the file is reported like an unreadable one: either way the record
// the counts require is not there.
bool read_list(recio::TextIn& file, const Format& fmt, double* p, long n) {
    return recio::read_values(file, fmt, p, n) == ReadStatus::ok;
}

// Records a list of n values takes in a layout of `per` values a record; an empty list
// still takes one (empty) record.
long long list_records(long long n, int per) { return n <= 0 ? 1 : (n + per - 1) / per; }

// The binomial part of the null-space size, (m+d-1 choose d), in floating point so that an
// absurd order or variable count from a damaged file cannot overflow.
double null_terms(int d, int m) {
    double nb = m;
    for (int i = 1; i <= d - 1; ++i) nb = nb * (m + i) / (i + 1);
    return nb;
}

}  // namespace

const char* units_name(int code) {
    static const char* const names[] = {"   ", "m  ", "ft ", "km ", "mi ", "deg", "rad", "mm ", "MJ "};
    return code >= 0 && code <= 8 ? names[code] : "   ";
}

namespace {

// The tag line of a surface coefficients file, or what stands for it in an untagged file.
struct FileTag {
    float version = 0.0f;
    std::int32_t units = 0;
    std::string title;
};

// Reads the tag line; a first record that does not read as one, or lacks the tag, starts
// an untagged file of the earlier layout and is read again as the counts line.
FileTag read_tag(std::ostream& out, recio::TextIn& file) {
    static const Format version_line("(/,' VERSION OF SURFACE COEFFICIENTS FILE =',F5.2)");
    FileTag ft;
    std::string tag;
    const Target t[] = {Target(tag, 8), Target(ft.version), Target(ft.units), Target(ft.title, 60)};
    ReadStatus rs = engine::surface_records().tag_read.read(file, t);
    if (rs == ReadStatus::end) throw recio::Fatal("RDSRF1 - EMPTY SURFACE COEFFICIENT FILE");
    if (rs == ReadStatus::ok && tag == "KOVARTEX") {
        if (std::trunc(ft.version) > 4.0f) {
            put(out, version_line, ft.version);
            throw recio::Fatal("RDSRF1 ERROR - INCOMPATIBLE SURFACE VERSION");
        }
    } else {
        ft.units = 0;
        ft.version = 1.0f;
        put(out, version_line, ft.version);
        ft.title.assign(60, ' ');
        file.back();
    }
    return ft;
}

// The counts line.
struct Counts {
    int nsurfaces, order, knots, nhs, nhead, ctype, dtrans, nss, nsv;
    int nhc() const { return nhead - nhs; }
    int nsc() const { return nsv - nss; }
    int nvar() const { return nhead + nsv; }
    int d() const { return nhs + nss; }
    int ncov() const { return nhc() + nsc(); }
};

Counts read_counts(recio::TextIn& file, float version) {
    std::int32_t c[9] = {};
    const Target t[] = {Target(c[0]), Target(c[1]), Target(c[2]), Target(c[3]), Target(c[4]),
                        Target(c[5]), Target(c[6]), Target(c[7]), Target(c[8])};
    if (engine::surface_records().counts.read(file, t, kWhole) != ReadStatus::ok)
        throw recio::Fatal("RDSRF1 - ERPOR READING SURFACE NUMBERS");
    Counts n{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
    // Files of the first version wrote the square root transformation as 1.
    if (version == 1.0f && n.dtrans == engine::kLogTransform) n.dtrans = engine::kSqrtTransform;
    if (n.ctype < 0 || n.ctype > 10) throw recio::Fatal("RDSRF1 - ILLEGAL COVARIANCE CODE");
    if (n.dtrans < engine::kNoTransform || n.dtrans > engine::kOccurrenceTransform) throw recio::Fatal("RDSRF1 - ILLEGAL TRANSFORMATION CODE");
    return n;
}

void print_counts(std::ostream& out, const Counts& n) {
    static const Format counts1(
        "(/,' NUMBER OF SURFACES  =',I5,/,' ORDER OF DERIVATIVE =',I5,/,' NUMBER OF KNOTS     =',I5)", recio::widen_ints);
    static const Format ctype_line("(/,' COVARIANCE TYPE (0=SPLINE)          =',I4)", recio::widen_ints);
    static const Format dtrans_line("(' DEPENDENT VARIABLE TRANSFORMATION   =',I4)", recio::widen_ints);
    static const Format dtrans_line2("(/,' DEPENDENT VARIABLE TRANSFORMATION   =',I4)", recio::widen_ints);
    static const Format head_counts(
        "(/,' NUMBER OF SPLINE INDEPENDENT VARIABLES =',I4,/,' NUMBER OF INDEPENDENT COVARIATES       =',I4)");
    static const Format all_counts(
        "(/,' NUMBER OF HEAD SPLINE INDEPENDENT VARIABLES =',I4,/,"
        "' NUMBER OF HEAD INDEPENDENT COVARIATES       =',I4,/,"
        "' NUMBER OF SURFACE SPLINE INDEP VARIABLES    =',I4,/,"
        "' NUMBER OF SURFACE INDEPENDENT COVARIATES    =',I4)");
    put(out, counts1, n.nsurfaces, n.order, n.knots);
    if (n.ctype > 0) {
        put(out, ctype_line, n.ctype);
        if (n.dtrans > engine::kNoTransform) put(out, dtrans_line, n.dtrans);
    } else if (n.dtrans > engine::kNoTransform) {
        put(out, dtrans_line2, n.dtrans);
    }
    if (n.nsv <= 0) put(out, head_counts, n.nhs, n.nhc());
    else put(out, all_counts, n.nhs, n.nhc(), n.nss, n.nsc());
}

// Refuses counts that no writer makes, then returns the null-space size (and sets kconst).
// Such counts (negative, more spline variables than variables, no spline variable, a null
// space beyond any real model) would size the caller's arrays absurdly or negatively:
// they are refused before anything is derived from them. Every record the
// counts call for takes at least one byte of the file, so counts that need more records
// than the file has bytes cannot be right; this bounds what the caller allocates by the
// size of the file.
int check_counts(const Counts& n, int max_vars, std::uintmax_t file_bytes, double& kconst) {
    if (n.nsurfaces < 0 || n.order < 0 || n.knots < 0 || n.nhs < 0 || n.nss < 0 || n.nhc() < 0 || n.nsc() < 0 ||
        n.d() < 1 || null_terms(n.d(), n.order) + n.ncov() > 1.0e6)
        throw recio::Fatal("RDSRF1 - ILLEGAL SURFACE NUMBERS");

    int nnull = 0;
    engine::const_(n.d(), n.ncov(), n.order, nnull, n.ctype, kconst);
    if (n.nvar() > max_vars) throw recio::Fatal("RDSRF1 - TOO MANY INDEPENDENT VARIABLES");

    const long long lk = list_records(n.knots, 5);
    const long long per_surface = (n.ctype > 0 ? 1 : 0) + 1 + n.nss * lk + list_records(nnull, 5) + lk;
    const long long need = n.nvar() + n.nhs * lk + n.nsurfaces * per_surface;
    if (static_cast<std::uintmax_t>(need) > file_bytes) throw recio::Fatal("RDSRF1 - SURFACE COEFFICIENT FILE TOO SHORT");
    return nnull;
}

// The counts into head and vars, with the index maps (Variables::set_counts).
void store_counts(const Counts& n, int nnull, engine::SurfaceHead& head, engine::Variables& vars) {
    head.surfaces = n.nsurfaces;
    head.order = n.order;
    head.knots = n.knots;
    head.ctype = n.ctype;
    head.dtrans = n.dtrans;
    head.nnull = nnull;
    vars.set_counts(n.nhs, n.nhc(), n.nss, n.nsc());
}

// The record of variable i and its transformation coefficients, printed with print > 0.
void read_variable(std::ostream& out, recio::TextIn& file, int print, engine::Variables& vars, int i) {
    static const Format var_line("(1X,I3,2G14.6,I8,5X,A3,2X,2G12.4)", recio::widen_ints);
    static const Format coef_line("('    TRANSFORMATION CONSTANT',A1,' =',2G14.6)");
    const engine::SurfaceRecords& rec = engine::surface_records();
    std::int32_t code = 0, unit = 0;
    const Target t[] = {Target(vars.lower[i - 1]), Target(vars.upper[i - 1]), Target(code),
                        Target(vars.margin(1, i)), Target(vars.margin(2, i)), Target(unit)};
    if (rec.variable.read(file, t, kWhole) != ReadStatus::ok) throw recio::Fatal("RDSRF1 - ERROR READING INDEPENDENT VARIABLE LIMITS");
    if (code < 0 || code > 8) throw recio::Fatal("RDSRF1 - ILLEGAL TRANSFORMATION CODE");
    if (unit < 0 || unit > 8) throw recio::Fatal("RDSRF1 - ILLEGAL REF UNITS CODE");
    vars.tcode[i - 1] = code;
    vars.unit[i - 1] = unit;
    const int n = code > 0 ? engine::tcoef_count(code) : 0;
    if (n > 0) {
        const Target t1[] = {Target(vars.tcoef(1, i))};
        const Target t2[] = {Target(vars.tcoef(1, i)), Target(vars.tcoef(2, i))};
        ReadStatus rs = n == 1 ? rec.transform.read(file, t1, kWhole) : rec.transform.read(file, t2, kWhole);
        if (rs != ReadStatus::ok) throw recio::Fatal("RDSRF1 - ERROR READING TRANSFORMATION COEFFICIENTS");
        if (!engine::tcoef_legal(code, vars.tcoef(1, i), vars.tcoef(2, i)))
            throw recio::Fatal("RDSRF1 - ILLEGAL ZERO TRANSFORMATION COEFFICIENT");
    }
    if (print > 0) {
        put(out, var_line, i, vars.lower[i - 1], vars.upper[i - 1], code, units_name(unit), vars.margin(1, i),
            vars.margin(2, i));
        if (n == 1) put(out, coef_line, " ", vars.tcoef(1, i));
        else if (n == 2) put(out, coef_line, "S", vars.tcoef(1, i), vars.tcoef(2, i));
    }
}

}  // namespace

void rdsrf1(std::ostream& out, recio::TextIn& file, std::uintmax_t file_bytes, int print, engine::SurfaceHead& head,
            engine::Variables& vars) {
    static const Format title_lines("(/,' SURFACE TITLE = ',A,/,' SURFACE UNITS = ',A)");
    static const Format var_heading("(/,' VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS')");
    static const Format surf_heading(
        "(/,' SURFACE INDEP VARIABLES:',/,' VAR   LOWER LIMIT   UPPER LIMIT  TRANSF     UNITS   MARGINS')");

    const FileTag ft = read_tag(out, file);
    if (ft.units < 0 || ft.units > 8) throw recio::Fatal("RDSRF1 - ILLEGAL SURFACE UNITS CODE");
    head.title = ft.title;
    head.units = ft.units;
    if (print > 0) put(out, title_lines, recio::trim_right(ft.title), units_name(ft.units));

    const Counts n = read_counts(file, ft.version);
    if (print > 0) print_counts(out, n);
    const int nnull = check_counts(n, vars.max_vars, file_bytes, head.kconst);
    store_counts(n, nnull, head, vars);

    if (print > 0) put(out, var_heading);
    for (int i = 1; i <= n.nhead; ++i) read_variable(out, file, print, vars, i);
    if (n.nsv > 0) {
        if (print > 0) put(out, surf_heading);
        for (int i = n.nhead + 1; i <= n.nvar(); ++i) read_variable(out, file, print, vars, i);
    }
}

void rdsrf2(recio::TextIn& file, const engine::Variables& vars, engine::SurfaceHead& head,
            const SurfaceStatistics& st, engine::Mat x, engine::Mat xs, engine::Mat a, engine::Mat v) {
    const Format& list5 = engine::surface_records().coefficients;
    const Format& list6 = engine::surface_records().statistics;
    const int knots = head.knots, nsurfaces = head.surfaces, nnull = head.nnull;
    const int nhs = vars.nhs, nss = vars.nss;

    if (knots > x.ld || x.cols < nhs || (nss > 0 && nsurfaces > 0 && (knots > xs.ld || xs.cols < nss * nsurfaces)))
        throw recio::Fatal("RDSRF2 - X ARRAY TOO SMALL");
    if (nnull > a.ld || a.cols < nsurfaces) throw recio::Fatal("RDSRF2 - A ARRAY TOO SMALL");
    if (knots > v.ld || v.cols < nsurfaces) throw recio::Fatal("RDSRF2 - V ARRAY TOO SMALL");
    for (auto s : {st.rho, st.gcv, st.msr, st.var, st.mse, st.sqb, st.avr})
        if (s.size() < static_cast<size_t>(nsurfaces))
            throw std::invalid_argument("rdsrf2: statistics arrays shorter than the surface count");

    for (int j = 1; j <= nhs; ++j)
        if (!read_list(file, list5, x.col(j), knots)) throw recio::Fatal("RDSRF2 - ERROR READING HEAD INDEPENDENT VARIABLES");

    // sqrt(2 pi) / 8 applied as a division by its reciprocal.
    const double root_scale = 8.0 / std::sqrt(8.0 * std::atan(1.0));
    for (int s = 1; s <= nsurfaces; ++s) {
        const size_t i = static_cast<size_t>(s - 1);
        if (head.ctype > 0) {
            const Target t[] = {Target(head.kconst)};
            if (list6.read(file, t, kWhole) != ReadStatus::ok) throw recio::Fatal("RDSRF2 - ERROR READING COVARIANCE FUNCTION CONSTANT");
        }
        {
            const Target t[] = {Target(st.rho[i]), Target(st.gcv[i]), Target(st.msr[i]),
                                Target(st.var[i]), Target(st.mse[i]), Target(st.avr[i])};
            if (list6.read(file, t, kWhole) != ReadStatus::ok) throw recio::Fatal("RDSRF2 - ERROR READING SURFACE STATISTICS");
        }
        st.sqb[i] = (std::sqrt(st.var[i]) + std::sqrt(st.mse[i])) / root_scale;
        for (int j = 1; j <= nss; ++j)
            if (!read_list(file, list5, xs.col((s - 1) * nss + j), knots))
                throw recio::Fatal("RDSRF2 - ERROR READING SURFACE INDEPENDENT VARIABLES");
        if (!read_list(file, list5, a.col(s), nnull) || !read_list(file, list5, v.col(s), knots))
            throw recio::Fatal("RDSRF2 - ERROR READING SURFACE COEFFICIENTS");
    }
}

void read_surfaces(recio::TextIn& file, const engine::Variables& vars, engine::SurfaceHead& head,
                   SurfaceArrays& s) {
    const size_t ns = static_cast<size_t>(head.surfaces);
    for (auto* p : {&s.rho, &s.gcv, &s.msr, &s.var, &s.mse, &s.sqb, &s.avr}) p->assign(ns, 0.0);
    s.x = engine::Matrix(head.knots, std::max(vars.nvar, 1));
    s.xs = engine::Matrix(head.knots, std::max(static_cast<long>(vars.nss) * head.surfaces, 1L));
    s.a = engine::Matrix(head.nnull, head.surfaces);
    s.v = engine::Matrix(head.knots, head.surfaces);
    rdsrf2(file, vars, head, SurfaceStatistics{s.rho, s.gcv, s.msr, s.var, s.mse, s.sqb, s.avr}, s.x.view(),
           s.xs.view(), s.a.view(), s.v.view());
}

engine::SurfaceSet SurfaceArrays::set(const engine::SurfaceHead& head, const engine::Variables& vars) {
    return engine::surface_set(head, vars, vars.knotmap.data(), a.view(), v.view(), x.view(), xs.view(), vars.nss,
                               msr.data(), sqb.data());
}

}  // namespace evaluate
