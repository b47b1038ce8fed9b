#include "evgrid/row_loop.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "engine/model_codes.hpp"
#include "evaluate/averages.hpp"
#include "evgrid/grid_rows.hpp"
#include "parallel/parallel.hpp"
#include "recio/dialogue.hpp"
#include "recio/format.hpp"

namespace evgrid {

namespace {

// The starting minimum and maximum: the single precision 1.0E20, widened.
constexpr double kBig = static_cast<double>(1.0e20f);

long nint(double v) { return std::lround(v); }

// The summary table of every selected surface, by whether surface values were written
// and by the type of error calculation. Each surface's block ends with a blank line.
void summary(std::ostream& out, std::span<const int> ind, int nout, int etype, const GridStats& st) {
    static const recio::Format heading("(/,' EVGRID SUMMARY STATISTICS',/,' -------------------------')");
    static const recio::Format mean_only(
        "(' GRID FOR SURFACE',I4,/,' NUMBER OF CELLS =',I8,'      AVERAGE VALUE =',G12.3,/)");
    static const recio::Format mean_stderr(
        "(' GRID FOR SURFACE   ',I6,'      NUMBER OF CELLS =',I8,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR  =',G12.2,/)");
    static const recio::Format errors_only(
        "(' OUTPUT ERROR GRID FOR SURFACE',I4,/,' NUMBER OF CELLS =',I8,'      MEAN ERROR     =',G12.2,/,"
        "' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)");
    static const recio::Format values_only(
        "(' OUTPUT GRID FOR SURFACE',I4,/,' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE =',G12.3,/,"
        "' NUMBER OF CELLS =',I8,'      AVERAGE VALUE =',G12.3,/)");
    static const recio::Format values_stderr(
        "(' OUTPUT GRID FOR SURFACE',I4,'   NUMBER OF CELLS =',I8,/,"
        "' MINIMUM VALUE   =  ',G10.3,' MAXIMUM VALUE   =',G12.3,/,"
        "' MEAN SURF VALUE =  ',G10.3,' STANDARD ERROR  =',G12.2,/)");
    static const recio::Format values_errors(
        "(' OUTPUT SURFACE AND ERROR GRIDS FOR SURFACE',I4,/,"
        "' NUMBER OF CELLS =',I8,'      MEAN ERROR     =',G12.2,/,"
        "' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,"
        "' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE  =',G12.3,/,"
        "' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)");
    recio::put(out, heading);
    for (size_t k = 0; k < ind.size(); ++k) {
        const int s = ind[k];
        const long n = nint(st.znum[k]);
        if (nout == 0) {
            if (etype < 0)
                recio::put(out, mean_only, s, n, st.zsum[k]);
            else if (etype == 0)
                recio::put(out, mean_stderr, s, n, st.zsum[k], st.stderr_[k]);
            else
                recio::put(out, errors_only, s, n, st.esum[k], st.emin[k], st.emax[k], st.zsum[k], st.stderr_[k]);
        } else {
            if (etype < 0)
                recio::put(out, values_only, s, st.zmin[k], st.zmax[k], n, st.zsum[k]);
            else if (etype == 0)
                recio::put(out, values_stderr, s, n, st.zmin[k], st.zmax[k], st.zsum[k], st.stderr_[k]);
            else
                recio::put(out, values_errors, s, n, st.esum[k], st.emin[k], st.emax[k], st.zmin[k], st.zmax[k],
                           st.zsum[k], st.stderr_[k]);
        }
    }
}

}  // namespace

void stats_columns(const engine::SurfaceSet& s, int nsel, int btcode, int errsw, long& w1, long& w2) {
    const bool mean_basis = btcode == engine::kNoTransform || btcode == engine::kOccurrenceTransform;
    w1 = (s.nsurfvar == 0 && mean_basis && errsw == 0) ? 1 : nsel;
    w2 = btcode == engine::kNoTransform ? 0 : s.nnull + s.nknots;
}

void calegd(std::ostream& out, const engine::SurfaceSet& s, std::span<const int> ind, int btcode,
            const evaluate::ErrorSpec& es, const GridGeometry& g, InputTables& in, OutputGrids& zgrids,
            OutputGrids& egrids, int mask, GridStats& st) {
    const int nsel = static_cast<int>(ind.size());
    const int nout = static_cast<int>(zgrids.files.size());
    const int nerr = static_cast<int>(egrids.files.size());
    const int ncols = g.n[0], nrows = g.n[1];
    const int nhead = s.nhead, nsurf = s.nsurfvar;
    const long nb = s.nnull + s.nknots;
    const int flag = (mask != 0 || es.errsw != 0) ? 1 : 0;

    // The head variables that take the cell coordinates.
    int colvar = 0, rowvar = 0;
    for (int i = 1; i <= nhead; ++i) {
        if (in.index[static_cast<size_t>(i)] == -1) colvar = i;
        if (in.index[static_cast<size_t>(i)] == -2) rowvar = i;
    }

    // Statistics and sums, started once for the whole grid.
    const auto n = static_cast<size_t>(nsel);
    st.zmin.assign(n, kBig);
    st.zmax.assign(n, -kBig);
    st.zsum.assign(n, 0.0);
    st.vsum.assign(n, 0.0);
    st.znum.assign(n, 0.0);
    st.emin.assign(n, kBig);
    st.emax.assign(n, -kBig);
    st.esum.assign(n, 0.0);
    st.stderr_.assign(n, 0.0);
    long w1 = 0, w2 = 0;
    stats_columns(s, nsel, btcode, es.errsw, w1, w2);
    st.wt = engine::Matrix(nb, w1);
    st.wt2 = engine::Matrix(std::max<long>(w2, 1), nsel);

    // The rows are taken in batches of about kEvalBatch values (points times selected
    // surfaces), each batch evaluated with one call, so that the cores wait for each other
    // once a batch rather than once a row; the arrays hold one batch of every variable,
    // value and error.
    const long batch_rows = std::clamp<long>(engine::kEvalBatch / (long(std::max(ncols, 1)) * std::max(nsel, 1)), 1,
                                             std::max(nrows, 1));
    const long np = batch_rows * ncols;
    engine::Matrix y(np, std::max(s.nvar, 1));
    engine::Matrix yh(np, std::max(nhead, 1));
    engine::Matrix ys(np, std::max(nsurf * nsel, 1));
    engine::Matrix t(np, std::max(s.nnull, 1));
    std::vector<float> z(static_cast<size_t>(np) * static_cast<size_t>(std::max(nout, 1)));
    std::vector<float> e(static_cast<size_t>(np) * static_cast<size_t>(std::max(nerr, 1)));
    std::vector<float> zz(static_cast<size_t>(ncols));
    std::vector<int> spflag(static_cast<size_t>(np));
    const engine::FMat zv(z.data(), np, nout, np);
    const engine::FMat ev(e.data(), np, nerr, np);
    engine::EvalWork work;

    // Without covariances, or when only the standard error of plain averages is wanted,
    // the values alone are evaluated; otherwise the values with their errors.
    const bool values_only =
        es.etype < 0 || (es.etype == 0 && btcode == engine::kNoTransform && es.errsw == 0 && nout == 0);
    const engine::RowStats rs{st.zmin.data(), st.zmax.data(), st.zsum.data(), st.znum.data()};
    const evaluate::ErrorStats est{st.emin.data(), st.emax.data(), st.esum.data()};
    const evaluate::ErrorSums sums{st.vsum.data(), st.wt.view(), st.wt2.view()};
    auto row_y = [&](int r) { return g.first[1] + double(nrows - r) * g.spacing[1]; };

    // Every output grid with its column of the batch; the text of each row of a text grid.
    struct Output {
        const OutputGrids* grids;
        GridFile* file;
        const float* values;  // the batch's values, one row after another
        std::span<const float> row(long k, int ncols) const {
            return std::span<const float>(values + k * ncols, static_cast<size_t>(ncols));
        }
    };
    std::vector<Output> outs;
    for (int k = 1; k <= nout; ++k) outs.push_back({&zgrids, &zgrids.files[static_cast<size_t>(k - 1)], zv.col(k)});
    for (int k = 1; k <= nerr; ++k) outs.push_back({&egrids, &egrids.files[static_cast<size_t>(k - 1)], ev.col(k)});
    const bool any_text = std::any_of(outs.begin(), outs.end(), [](const Output& o) { return o.file->format.has_value(); });
    std::vector<std::string> texts;
    std::vector<std::exception_ptr> unwritable;  // per text: the failure of its formatting

    for (int r0 = 1; r0 <= nrows; r0 += static_cast<int>(batch_rows)) {
        const int r1 = static_cast<int>(std::min<long>(nrows, r0 + batch_rows - 1));
        std::fill(spflag.begin(), spflag.end(), 0);
        // The batch's rows of the input grids, in order. A row that cannot be read ends the
        // run after the rows before it are written, as when every row was written in turn.
        int read_to = r0 - 1;
        std::exception_ptr failure;
        try {
            for (int r = r0; r <= r1; ++r) {
                const long o = long(r - r0) * ncols;
                const double yr = row_y(r);
                if (colvar > 0)
                    for (int i = 1; i <= ncols; ++i) yh(o + i, colvar) = g.first[0] + double(i - 1) * g.spacing[0];
                if (rowvar > 0)
                    for (int i = 1; i <= ncols; ++i) yh(o + i, rowvar) = yr;
                const std::span<int> flags(spflag.data() + o, static_cast<size_t>(ncols));
                getrow(r, 0, in.index, in.head, g, yh.view().block(o + 1, 1, ncols, yh.cols), zz, flags);
                for (int k = 1; k <= nsel && nsurf > 0; ++k)
                    getrow(r, 1, in.indexs,
                           std::span<InputGrid>(in.surf).subspan(static_cast<size_t>(k - 1) * static_cast<size_t>(nsurf),
                                                                 static_cast<size_t>(nsurf)),
                           g, ys.view().block(o + 1, (k - 1) * nsurf + 1, ncols, nsurf), zz, flags);
                read_to = r;
            }
        } catch (...) {
            failure = std::current_exception();
        }

        if (read_to >= r0) {
            engine::EvalPoints pts;
            pts.n = long(read_to - r0 + 1) * ncols;
            pts.row = ncols;
            pts.x = y.view();
            pts.x0 = yh.view();
            pts.x1 = ys.view();
            pts.mask = spflag.data();
            if (values_only)
                engine::calrow(s, ind, btcode, pts, flag, t.view(), zv, nout, zgrids.special, rs, st.wt.view(), work);
            else
                evaluate::calerw(s, ind, btcode, pts, flag, t.view(), zv, nout, ev, nerr, zgrids.special,
                                 egrids.special, rs, est, es, sums, work);
        }

        // The rows read, those of text grids formatted on the cores, then all written in
        // order: row after row, the surface grids before the error grids.
        const long cells = long(read_to - r0 + 1) * long(outs.size());
        // A row whose formatting fails ends the run where it would be written, so that the
        // rows before it are written and its message does not depend on the cores.
        if (any_text) {
            texts.resize(static_cast<size_t>(std::max(cells, 1L)));
            unwritable.assign(texts.size(), nullptr);
            parallel::for_chunks(cells, 1, [&](int, long c0, long c1) {
                for (long c = c0; c < c1; ++c) {
                    const Output& o = outs[static_cast<size_t>(c % long(outs.size()))];
                    const long row = c / long(outs.size());
                    std::string& text = texts[static_cast<size_t>(c)];
                    text.clear();
                    if (o.file->format) try {
                            format_row(o.grids->mode, *o.file, g, row_y(r0 + int(row)), o.row(row, ncols), flag,
                                       o.grids->special, text);
                        } catch (...) {
                            unwritable[static_cast<size_t>(c)] = std::current_exception();
                        }
                }
            });
        }
        for (long c = 0; c < cells; ++c) {
            const Output& o = outs[static_cast<size_t>(c % long(outs.size()))];
            const long row = c / long(outs.size());
            const int r = r0 + static_cast<int>(row);
            if (o.file->format) {
                if (unwritable[static_cast<size_t>(c)]) std::rethrow_exception(unwritable[static_cast<size_t>(c)]);
                write_text_row(r, *o.file, texts[static_cast<size_t>(c)]);
            } else
                wrtrow(r, o.grids->mode, *o.file, g, row_y(r), o.row(row, ncols), flag, o.grids->special);
        }
        if (failure) std::rethrow_exception(failure);
    }

    // Means and standard errors of the means; the variance terms that calstd prints for
    // back-transformed surfaces stand before the summary heading.
    if (nout == 0)
        evaluate::calavg(s.nknots, s.nnull, ind, btcode, s.a, s.b, st.znum.data(), st.zsum.data(), st.wt.view());
    if (es.etype >= 0)
        evaluate::calstd(out, s.nknots, s.nnull, ind, btcode, es, st.znum.data(), st.vsum.data(), st.wt.view(),
                         st.wt2.view(), st.stderr_.data());
    for (int k = 0; k < nout; ++k)
        if (nint(st.znum[static_cast<size_t>(k)]) > 0) st.zsum[static_cast<size_t>(k)] /= st.znum[static_cast<size_t>(k)];
    for (int k = 0; k < nerr; ++k)
        if (nint(st.znum[static_cast<size_t>(k)]) > 0) st.esum[static_cast<size_t>(k)] /= st.znum[static_cast<size_t>(k)];
    summary(out, ind, nout, es.etype, st);
}

}  // namespace evgrid
