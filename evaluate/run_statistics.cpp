#include "evaluate/run_statistics.hpp"

#include <algorithm>
#include <cmath>

#include "engine/model_codes.hpp"
#include "evaluate/averages.hpp"

namespace evaluate {

namespace {

// The starting minimum and maximum: the single precision 1.0E20, widened.
constexpr double kBig = static_cast<double>(1.0e20f);

}  // namespace

long summed_basis_columns(int nsurfvar, int btcode, int errsw, int nsel) {
    const bool mean_basis = btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform;
    return nsurfvar == 0 && mean_basis && errsw == 0 ? 1 : nsel;
}

long second_sum_rows(const engine::SurfaceSet& s, int btcode) {
    return btcode == engine::kNoTransform ? 1 : s.nnull + s.nknots;
}

bool values_only(const ErrorSpec& es, int btcode, int nout) {
    return es.etype < 0 || (es.etype == 0 && btcode == engine::kNoTransform && es.errsw == 0 && nout == 0);
}

void RunStatistics::start(const engine::SurfaceSet& s, int nsel, int btcode, int errsw) {
    const auto n = static_cast<size_t>(nsel);
    zmin.assign(n, kBig);
    zmax.assign(n, -kBig);
    zsum.assign(n, 0.0);
    vsum.assign(n, 0.0);
    znum.assign(n, 0.0);
    emin.assign(n, kBig);
    emax.assign(n, -kBig);
    esum.assign(n, 0.0);
    stderr_.assign(n, 0.0);
    wt = engine::Matrix(s.nnull + s.nknots, summed_basis_columns(s.nsurfvar, btcode, errsw, nsel));
    wt2 = engine::Matrix(second_sum_rows(s, btcode), nsel);
}

void RunStatistics::add(const engine::SurfaceSet& s, std::span<const int> isel, int btcode, const ErrorSpec& es,
                        engine::EvalPoints& pts, int statflag, engine::Mat t, const OutputColumns& o,
                        engine::EvalWork& work) {
    const engine::RowStats rs{zmin.data(), zmax.data(), zsum.data(), znum.data()};
    if (values_only(es, btcode, o.nout)) {
        engine::calrow(s, isel, btcode, pts, statflag, t, o.z, o.nout, o.zspecial, rs, wt.view(), work);
        return;
    }
    const ErrorStats est{emin.data(), emax.data(), esum.data()};
    const ErrorSums sums{vsum.data(), wt.view(), wt2.view()};
    calerw(s, isel, btcode, pts, statflag, t, o.z, o.nout, o.e, o.nerr, o.zspecial, o.especial, rs, est, es, sums,
           work);
}

void RunStatistics::finish(std::ostream& out, const engine::SurfaceSet& s, std::span<const int> isel, int btcode,
                           const ErrorSpec& es, int nout, int nerr) {
    if (nout == 0) calavg(s.nknots, s.nnull, isel, btcode, s.a, s.b, znum.data(), zsum.data(), wt.view());
    if (es.etype >= 0)
        calstd(out, s.nknots, s.nnull, isel, btcode, es, znum.data(), vsum.data(), wt.view(), wt2.view(),
               stderr_.data());
    for (size_t k = 0; k < static_cast<size_t>(nout); ++k)
        if (std::lround(znum[k]) > 0) zsum[k] /= znum[k];
    for (size_t k = 0; k < static_cast<size_t>(nerr); ++k)
        if (std::lround(znum[k]) > 0) esum[k] /= znum[k];
}

}  // namespace evaluate
