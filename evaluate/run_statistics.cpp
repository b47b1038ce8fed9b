/*
 * Keeps the per-surface statistics of one evaluation run and prints them. start sizes and resets
 * every array and the two summed-basis matrices, and stores the run's surfaces, selection and
 * error choice. add then hands each batch to calrow or calerw with views over those arrays. finish
 * turns the sums into means and standard errors, and print_summary writes one block per selected
 * surface. The calls must come in that order, because add, finish and print_summary read the
 * pointer and span that start stores.
 */
#include "evaluate/run_statistics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/model_codes.hpp"
#include "evaluate/averages.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"

namespace evaluate {

namespace {

// The starting minimum and maximum: the single precision 1.0E20, widened.
constexpr double kBig = static_cast<double>(1.0e20f);

}  // namespace

// This matches errsur's shared basis. With nsurfvar 0, code 0, errsw 0 and nsel 3, the result is 1
// column, and errsur writes only column 1. Any surface variable, maxima switch, or code 1 or 2
// gives 3 columns, one per position.
long summed_basis_columns(int nsurfvar, int btcode, int errsw, int nsel) {
    const bool mean_basis = btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform;
    return nsurfvar == 0 && mean_basis && errsw == 0 ? 1 : nsel;
}

// Only code 0 gets a single row; every other code, 5 included, gets nnull + nknots rows.
long second_sum_rows(const engine::SurfaceSet& s, int btcode) {
    return btcode == engine::kNoTransform ? 1 : s.nnull + s.nknots;
}

// etype -1 marks a run without a covariance file. With etype 0, code 0, errsw 0 and nout 0 the
// result is true, so calrow's mean mode is used; the same with nout 1 gives false, so calerw is
// used.
bool values_only(const ErrorSpec& es, int btcode, int nout) {
    return es.etype < 0 || (es.etype == 0 && btcode == engine::kNoTransform && es.errsw == 0 && nout == 0);
}

void RunStatistics::start(const engine::SurfaceSet& s, std::span<const int> isel, int btcode, const ErrorSpec& es,
                          int nout, int nerr) {
    s_ = &s;
    isel_ = isel;
    btcode_ = btcode;
    es_ = es;
    nout_ = nout;
    nerr_ = nerr;
    const auto n = isel.size();
    zmin.assign(n, kBig);
    zmax.assign(n, -kBig);
    zsum.assign(n, 0.0);
    vsum.assign(n, 0.0);
    znum.assign(n, 0.0);
    emin.assign(n, kBig);
    emax.assign(n, -kBig);
    esum.assign(n, 0.0);
    stderr_.assign(n, 0.0);
    const int nsel = static_cast<int>(n);
    // The matrices are rebuilt on every start, so their shapes follow this run's selection and
    // codes.
    wt = engine::Matrix(s.nnull + s.nknots, summed_basis_columns(s.nsurfvar, btcode, es.errsw, nsel));
    wt2 = engine::Matrix(second_sum_rows(s, btcode), nsel);
}

void RunStatistics::add(engine::EvalPoints& pts, int statflag, engine::Mat t, const OutputColumns& o,
                        engine::EvalWork& work) {
    // These are raw pointers into the vectors, so start must have sized them for the selection
    // before any add.
    const engine::RowStats rs{zmin.data(), zmax.data(), zsum.data(), znum.data()};
    if (values_only(es_, btcode_, o.nout)) {
        engine::calrow(*s_, isel_, btcode_, pts, statflag, t, o.z, o.nout, o.zspecial, rs, wt.view(), work);
        return;
    }
    const ErrorStats est{emin.data(), emax.data(), esum.data()};
    const ErrorSums sums{vsum.data(), wt.view(), wt2.view()};
    calerw(*s_, isel_, btcode_, pts, statflag, t, o.z, o.nout, o.e, o.nerr, o.zspecial, o.especial, rs, est, es_,
           sums, work);
}

void RunStatistics::finish(std::ostream& out) {
    const engine::SurfaceSet& s = *s_;
    // In the mean mode calavg forms the averages. The division loop below runs over nout_, which
    // is 0 here, so zsum is not divided twice.
    if (nout_ == 0) calavg(s.nknots, s.nnull, isel_, btcode_, s.a, s.b, znum.data(), zsum.data(), wt.view());
    // etype 0 or above means a covariance file was named.
    if (es_.etype >= 0)
        calstd(out, s.nknots, s.nnull, isel_, btcode_, es_, znum.data(), vsum.data(), wt.view(), wt2.view(),
               stderr_.data());
    // For example, znum 4 and zsum 10 give 2.5. A count that rounds to 0 leaves the sum as it is.
    // The errors divide by the same znum, the per-position count of points that passed.
    for (size_t k = 0; k < static_cast<size_t>(nout_); ++k)
        if (std::lround(znum[k]) > 0) zsum[k] /= znum[k];
    for (size_t k = 0; k < static_cast<size_t>(nerr_); ++k)
        if (std::lround(znum[k]) > 0) esum[k] /= znum[k];
}

namespace {

// The six summary blocks, in the order mean only, mean and standard error, errors only,
// values only, values and standard error, values and errors.
enum Block { kMeanOnly, kMeanStderr, kErrorsOnly, kValuesOnly, kValuesStderr, kValuesErrors };

// The titles of the six blocks and the word for the count, as each program prints them.
struct Wording {
    std::array<std::string_view, 6> title;
    // Five characters keep "PNTS " and "CELLS" the same width in every block.
    std::string_view count;  // five characters
};
constexpr Wording kPointWords{{"POINTS FOR SURFACE", "PNTS FOR SURFACE   ", "OUTPUT ERROR VALUES FOR SURFACE",
                               "OUTPUT POINTS FOR SURFACE", "OUTPUT PNTS FOR SURFACE",
                               "OUTPUT SURFACE AND ERROR VALUES FOR SURFACE"},
                              "PNTS "};
constexpr Wording kCellWords{{"GRID FOR SURFACE", "GRID FOR SURFACE   ", "OUTPUT ERROR GRID FOR SURFACE",
                              "OUTPUT GRID FOR SURFACE", "OUTPUT GRID FOR SURFACE",
                              "OUTPUT SURFACE AND ERROR GRIDS FOR SURFACE"},
                             "CELLS"};

std::array<recio::Format, 6> summary_formats(const Wording& w) {
    // With "PNTS " this builds "' NUMBER OF PNTS  =',I8".
    const std::string count = "' NUMBER OF " + std::string(w.count) + " =',I8";
    auto title = [&w](Block b) { return "(' " + std::string(w.title[b]) + "',"; };
    const std::string errors = "'      MEAN ERROR     =',G12.2,/,' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,";
    const std::string mean = "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)";
    auto make = [](const std::string& text) { return recio::Format(text, recio::widen_ints); };
    // substr(1) drops the count's opening quote, because the preceding literal has already opened
    // one. The count then continues the same quoted string on the surface number's line.
    return {make(title(kMeanOnly) + "I4,/," + count + ",'      AVERAGE VALUE =',G12.3,/)"),
            make(title(kMeanStderr) + "I6,'     " + count.substr(1) +
                 ",/,' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR  =',G12.2,/)"),
            make(title(kErrorsOnly) + "I4,/," + count + "," + errors + mean),
            make(title(kValuesOnly) + "I4,/,' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE =',G12.3,/," + count +
                 ",'      AVERAGE VALUE =',G12.3,/)"),
            make(title(kValuesStderr) + "I4,'  " + count.substr(1) +
                 ",/,' MINIMUM VALUE   =  ',G10.3,' MAXIMUM VALUE   =',G12.3,/,"
                 "' MEAN SURF VALUE =  ',G10.3,' STANDARD ERROR  =',G12.2,/)"),
            make(title(kValuesErrors) + "I4,/," + count + "," + errors +
                 "' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE  =',G12.3,/," + mean)};
}

}  // namespace

void RunStatistics::print_summary(std::ostream& out, Places places) const {
    // The static arrays are built once, on the first call, and reused by later calls.
    static const std::array<recio::Format, 6> point_formats = summary_formats(kPointWords);
    static const std::array<recio::Format, 6> cell_formats = summary_formats(kCellWords);
    const auto& f = places == Places::points ? point_formats : cell_formats;
    for (size_t k = 0; k < isel_.size(); ++k) {
        const int s = isel_[k];
        const long n = std::lround(znum[k]);
        if (nout_ == 0) {
            // The argument order follows each format's fields. For example, kValuesOnly prints the
            // minimum and maximum before the count, so n comes after zmax there.
            if (es_.etype < 0)
                recio::put(out, f[kMeanOnly], s, n, zsum[k]);
            else if (es_.etype == 0)
                recio::put(out, f[kMeanStderr], s, n, zsum[k], stderr_[k]);
            else
                recio::put(out, f[kErrorsOnly], s, n, esum[k], emin[k], emax[k], zsum[k], stderr_[k]);
        } else {
            if (es_.etype < 0)
                recio::put(out, f[kValuesOnly], s, zmin[k], zmax[k], n, zsum[k]);
            else if (es_.etype == 0)
                recio::put(out, f[kValuesStderr], s, n, zmin[k], zmax[k], zsum[k], stderr_[k]);
            else
                recio::put(out, f[kValuesErrors], s, n, esum[k], emin[k], emax[k], zmin[k], zmax[k], zsum[k],
                           stderr_[k]);
        }
    }
}

}  // namespace evaluate
