/*
 * Prints the fitted surfaces' statistics tables, and computes and prints approximate statistics on
 * the untransformed scale. wrstat writes a table of smoothing parameter, data count, error and
 * signal degrees of freedom, mean and standard deviation. It follows with two root tables and,
 * when there are covariates, their coefficients with standard errors. trstat fills gcvt, msrt and
 * mset for log or square root transformed data, and wrstat2 prints them through the same
 * root_table helper, so trstat must run first. Every routine reads the SurfaceStats spans as
 * surface s at element s - 1, for s from 1 to nsurf.
 */
#include "engine/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/model_codes.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"

namespace engine {

namespace {

using recio::Format;
using recio::put;

// Plain mean of the first n entries; every caller uses it only when there are at least two
// surfaces.
double mean_of(std::span<const double> x, int n) {
    double sum = 0.0;
    for (int s = 0; s < n; ++s) sum += x[s];
    return sum / n;
}

// Mean relative variance of the column that surface s (1-based) uses.
double avvar_of(const SurfaceStats& st, int s) { return st.avvar[std::min(s, st.ncol) - 1]; }

// Error variance estimated from the mean square residual, on the scale of the data.
double var_from_msr(const SurfaceStats& st, double msr, int s) {
    // VAR = MSR * n / trace / avvar; e.g. msr 2, nums 100, trace 50, avvar 1 gives 4. A trace of
    // zero or below gives 0 instead of a division.
    double t = st.trace[s - 1];
    if (t <= 0.0) return 0.0;
    return msr * st.nums[s - 1] / t / avvar_of(st, s);
}

// One GCV-style table: rows of three values and their square roots, then the AVG row.
void root_table(std::ostream& out, int nsurf, std::span<const double> x1, std::span<const double> x2,
                std::span<const double> x3) {
    static const Format row("(I5,4X,3G10.3,I5,2X,3G10.3)", recio::widen_ints);
    static const Format avg("(\"  AVG\",4X,3G10.3,7X,3G10.3)");
    // Each row prints the surface number twice, once before the three values and once before their
    // square roots.
    for (int s = 1; s <= nsurf; ++s) {
        double a = x1[s - 1], b = x2[s - 1], c = x3[s - 1];
        put(out, row, s, a, b, c, s, std::sqrt(a), std::sqrt(b), std::sqrt(c));
    }
    // The AVG row is printed only for two or more surfaces, so mean_of never sees a count of one
    // or less.
    if (nsurf >= 2) {
        double a = mean_of(x1, nsurf), b = mean_of(x2, nsurf), c = mean_of(x3, nsurf);
        put(out, avg, a, b, c, std::sqrt(a), std::sqrt(b), std::sqrt(c));
    }
}

}  // namespace

void wrstat(std::ostream& out, int nsurf, const SurfaceStats& st, int nknots, int nnull, int ncov, CMat a,
            CMat b) {
    static const Format head1("(/,\" SURFACE STATISTICS\",/,\" ------------------\")");
    static const Format row1_layout("(I5,E10.3,I8,2F10.1,1X,A1,1X,I5,G13.5,G12.4)", recio::widen_ints);
    static const Format avg1_layout("(\"  AVG\",E10.3,I8,2F10.1,8X,G13.5,G12.4)", recio::widen_ints);
    static const Format cols2("(/,\" SURF       GCV       MSR       VAR    \",\" SURF   RTGCV     RTMSR     RTVAR\")");
    static const Format cols3("(/,\" SURF       GML       MSE       VAR    \",\" SURF   RTGML     RTMSE     RTVAR\")");
    static const Format head4("(/,\" SURF   COVARIATES AND STANDARD ERRORS\")");

    // The range limits are formed in single precision, as the constants 0.05 and 0.9 are
    // single precision values: an integer count plus or times such a constant.
    const double low = static_cast<float>(nnull) + 0.05f;
    // E.g. nnull 3 and nknots 100 give low 3.05 and high 90; a signal outside that range is
    // flagged with "*".
    const double high = 0.9f * static_cast<float>(nknots);

    std::vector<double> signal(static_cast<size_t>(std::max(nsurf, 0)));
    // The signal is the data count less the error degrees of freedom, e.g. 100 data with trace 80
    // give 20.
    for (int s = 1; s <= nsurf; ++s) signal[s - 1] = st.nums[s - 1] - st.trace[s - 1];

    // The NPTS column takes the width of the largest data count in every row.
    long most = 0;
    for (int s = 0; s < nsurf; ++s) most = std::max(most, static_cast<long>(st.nums[s]));
    // The row and AVG layouts, and the heading below, are widened from the same largest count so
    // that the columns stay lined up.
    const Format row1 = row1_layout.widened({0, most}), avg1 = avg1_layout.widened({most});
    put(out, head1);
    out << recio::widened_heading(" SURF       RHO    NPTS     ERROR    SIGNAL    SURF     MEAN     STD DEV\n", 15, 8, most);
    for (int s = 1; s <= nsurf; ++s) {
        double sig = signal[s - 1];
        const char* flag = (sig < low || sig > high) ? "*" : " ";
        put(out, row1, s, st.rho[s - 1], st.nums[s - 1], st.trace[s - 1], sig, flag, s, st.zmean[s - 1],
            std::sqrt(st.zvar[s - 1]));
    }
    if (nsurf >= 2) {
        long sum = 0;
        // The average count is the integer mean, truncated: counts 10 and 11 give 10.
        for (int s = 0; s < nsurf; ++s) sum += st.nums[s];
        put(out, avg1, mean_of(st.rho, nsurf), static_cast<long>(sum / nsurf), mean_of(st.trace, nsurf),
            mean_of(signal, nsurf), mean_of(st.zmean, nsurf), std::sqrt(mean_of(st.zvar, nsurf)));
    }

    std::vector<double> var(signal.size());
    // This table's VAR column is recomputed from each surface's MSR, not taken from st.var; the
    // GML table uses st.vml as it is.
    for (int s = 1; s <= nsurf; ++s) var[s - 1] = var_from_msr(st, st.msr[s - 1], s);
    put(out, cols2);
    root_table(out, nsurf, st.gcv, st.msr, var);

    put(out, cols3);
    root_table(out, nsurf, st.gml, st.mse, st.vml);

    if (ncov > 0) {
        put(out, head4);
        // The row layout is built from the covariate count, as the table has one column
        // pair per covariate.
        static const Format layout("(\"(I5,2X,\",I2,\"G11.3,2X,\",I2,\"G11.3)\")");
        // The format is built by writing ncov into a format text: e.g. ncov 2 yields a row of I5,
        // two G11.3 coefficients, then two G11.3 standard errors.
        std::string text = layout(ncov, ncov);
        text.pop_back();  // the record's newline
        const Format row4(text, recio::widen_ints);
        std::vector<recio::Item> items;
        items.reserve(static_cast<size_t>(2 * ncov + 1));
        std::vector<double> se(static_cast<size_t>(ncov));
        for (int s = 1; s <= nsurf; ++s) {
            items.clear();
            items.emplace_back(s);
            // The covariate rows are the last ncov of the nnull rows: nnull 5 and ncov 2 give rows
            // 4 and 5.
            for (int k = nnull - ncov + 1; k <= nnull; ++k) items.emplace_back(a(k, s));
            for (int k = nnull - ncov + 1; k <= nnull; ++k) {
                // Surface s's block of b starts at column (s - 1) * ld + 1, so the diagonal entry
                // k of that block is at row k, column (s - 1) * ld + k.
                se[k - (nnull - ncov + 1)] = std::sqrt(b(k, (s - 1) * b.ld + k));
            }
            for (double v : se) items.emplace_back(v);
            put(out, row4, std::span<const recio::Item>(items));
        }
    }
}

void trstat(int dtrans, int nsurf, const SurfaceStats& st, std::span<double> gcvt, std::span<double> msrt,
            std::span<double> mset) {
    auto untransformed = [dtrans](double x, double m) {
        // Logarithm: (e^x - 1) e^x m^2; square root: x (2x + 4m), where m is the surface's mean
        // before transformation.
        if (dtrans == kLogTransform) return (std::exp(x) - 1.0) * std::exp(x) * m * m;
        return x * (2.0 * x + 4.0 * m);
    };
    // For any other transformation the output spans are left as the caller had them.
    if (dtrans != kLogTransform && dtrans != kSqrtTransform) return;
    for (int s = 0; s < nsurf; ++s) {
        double m = st.zmean[s];
        gcvt[s] = untransformed(st.gcv[s], m);
        msrt[s] = untransformed(st.msr[s], m);
        mset[s] = untransformed(st.mse[s], m);
    }
}

void wrstat2(std::ostream& out, int nsurf, const SurfaceStats& st, std::span<const double> gcvt,
             std::span<const double> msrt, std::span<const double> mset) {
    static const Format head1(
        "(/,\" APPROXIMATE UNTRANSFORMED STATISTICS\",/,\" ------------------------------------\")");
    static const Format cols1("(\" SURF       GCV       MSR       VAR    \",\" SURF   RTGCV     RTMSR     RTVAR\")");
    static const Format cols2("(/,\" SURF       MSE     RTMSE\")");
    static const Format row2("(I5,4X,2G10.3)", recio::widen_ints);
    static const Format avg2("(\"  AVG\",4X,2G10.3)");

    std::vector<double> var(static_cast<size_t>(std::max(nsurf, 0)));
    // The VAR column here is formed from the untransformed MSR, with the same trace, count and
    // relative variance as wrstat.
    for (int s = 1; s <= nsurf; ++s) var[s - 1] = var_from_msr(st, msrt[s - 1], s);
    put(out, head1);
    put(out, cols1);
    root_table(out, nsurf, gcvt, msrt, var);

    put(out, cols2);
    // MSE is printed in its own two-column table, with its own AVG row for two or more surfaces.
    for (int s = 1; s <= nsurf; ++s) put(out, row2, s, mset[s - 1], std::sqrt(mset[s - 1]));
    if (nsurf >= 2) {
        double m = mean_of(mset, nsurf);
        put(out, avg2, m, std::sqrt(m));
    }
}

}  // namespace engine
