#include "evgrid/row_loop.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <exception>
#include <string>

#include "engine/transform.hpp"
#include "evgrid/grid_rows.hpp"
#include "parallel/parallel.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace evgrid {

namespace {

// The message of a cell inside the limits but outside the domain of a transformation:
// `what` names the variable, `where` the cell, `instead` what else the user can give.
recio::Fatal outside_domain(const std::string& routine, const std::string& what, const std::string& where,
                            const std::string& instead) {
    return recio::Fatal(routine + " - " + what + " OUTSIDE THE DOMAIN OF ITS TRANSFORMATION " + where +
                        " - USE A MASK OR " + instead + " INSIDE THE DOMAIN");
}

// A grid variable by its place: k = 0 the first, 1 the second.
std::string grid_variable(int k) { return k == 0 ? "FIRST GRID VARIABLE" : "SECOND GRID VARIABLE"; }

// The shortest text that reads back to v, upper case.
std::string number_text(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string t(buf, r.ptr);
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

// Every output grid with its column of the batch.
struct Output {
    const OutputGrids* grids;
    GridFile* file;
    const float* values;  // the batch's values, one row after another
    std::span<const float> row(long k, int ncols) const {
        return std::span<const float>(values + k * ncols, static_cast<size_t>(ncols));
    }
};

// One run of the row loop: the grid walked from the top row down in batches of rows.
class RowLoop {
public:
    RowLoop(const engine::SurfaceSet& s, std::span<const int> ind, const evaluate::ErrorSpec& es,
            const GridGeometry& g, InputTables& in, OutputGrids& zgrids, OutputGrids& egrids, int mask,
            evaluate::RunStatistics& st);

    // Every batch: its rows read, evaluated, and written in order. A row that cannot be
    // read, or that holds a cell outside the domain of a transformation without masking,
    // ends the run.
    void run() {
        for (int r0 = 1; r0 <= nrows_; r0 += static_cast<int>(batch_rows_)) {
            const int r1 = static_cast<int>(std::min<long>(nrows_, r0 + batch_rows_ - 1));
            read_rows(r0, r1);
            evaluate_rows(r0, r1);
            format_rows(r0, r1);
            write_rows(r0, r1);
        }
    }

private:
    // The y coordinate of row r, counted from the top.
    double row_y(int r) const { return g_.first[1] + double(nrows_ - r) * g_.spacing[1]; }
    void read_rows(int r0, int r1);
    void evaluate_rows(int r0, int r1);
    void check_domain(int r0, long n) const;
    void format_rows(int r0, int r1);
    void write_rows(int r0, int r1);

    const engine::SurfaceSet& s_;
    const GridGeometry& g_;
    InputTables& in_;
    evaluate::RunStatistics& st_;
    int nsel_, nout_, nerr_, ncols_, nrows_, nsurf_;
    int flag_;               // 1: special values are left out of the statistics
    int colvar_ = 0;         // the head variables that take the cell coordinates
    int rowvar_ = 0;
    long batch_rows_;        // rows per batch
    engine::Matrix y_, yh_, ys_, t_;
    std::vector<float> z_, e_, zz_;
    std::vector<int> spflag_;
    evaluate::OutputColumns o_;
    engine::EvalWork work_;
    std::vector<Output> outs_;
    bool any_text_;
    std::vector<std::string> texts_;              // the text of each row of a text grid
    std::vector<std::exception_ptr> unwritable_;  // per text: the failure of its formatting
};

// The rows are taken in batches of about kEvalBatch values (points times selected
// surfaces), each batch evaluated with one call, so that the cores wait for each other once
// a batch rather than once a row; the arrays hold one batch of every variable, value and
// error.
RowLoop::RowLoop(const engine::SurfaceSet& s, std::span<const int> ind, const evaluate::ErrorSpec& es,
                 const GridGeometry& g, InputTables& in, OutputGrids& zgrids, OutputGrids& egrids, int mask,
                 evaluate::RunStatistics& st)
    : s_(s), g_(g), in_(in), st_(st),
      nsel_(static_cast<int>(ind.size())),
      nout_(static_cast<int>(zgrids.files.size())),
      nerr_(static_cast<int>(egrids.files.size())),
      ncols_(g.n[0]),
      nrows_(g.n[1]),
      nsurf_(s.nsurfvar),
      flag_((mask != 0 || es.errsw != 0) ? 1 : 0),
      batch_rows_(std::clamp<long>(engine::kEvalBatch / (long(std::max(ncols_, 1)) * std::max(nsel_, 1)), 1,
                                   std::max(nrows_, 1))) {
    for (int i = 1; i <= s.nhead; ++i) {
        if (in.index[static_cast<size_t>(i)] == -1) colvar_ = i;
        if (in.index[static_cast<size_t>(i)] == -2) rowvar_ = i;
    }
    const long np = batch_rows_ * ncols_;
    y_ = engine::Matrix(np, std::max(s.nvar, 1));
    yh_ = engine::Matrix(np, std::max(s.nhead, 1));
    ys_ = engine::Matrix(np, std::max(nsurf_ * nsel_, 1));
    t_ = engine::Matrix(np, std::max(s.nnull, 1));
    z_.resize(static_cast<size_t>(np) * static_cast<size_t>(std::max(nout_, 1)));
    e_.resize(static_cast<size_t>(np) * static_cast<size_t>(std::max(nerr_, 1)));
    zz_.resize(static_cast<size_t>(ncols_));
    spflag_.resize(static_cast<size_t>(np));
    o_ = evaluate::OutputColumns{engine::FMat(z_.data(), np, nout_, np), nout_, zgrids.special,
                                 engine::FMat(e_.data(), np, nerr_, np), nerr_, egrids.special};
    for (int k = 1; k <= nout_; ++k) outs_.push_back({&zgrids, &zgrids.files[static_cast<size_t>(k - 1)], o_.z.col(k)});
    for (int k = 1; k <= nerr_; ++k) outs_.push_back({&egrids, &egrids.files[static_cast<size_t>(k - 1)], o_.e.col(k)});
    any_text_ = std::any_of(outs_.begin(), outs_.end(), [](const Output& o) { return o.file->format.has_value(); });
}

// The batch's rows r0..r1 of the input grids, in order, and the cell coordinates.
void RowLoop::read_rows(int r0, int r1) {
    std::fill(spflag_.begin(), spflag_.end(), 0);
    for (int r = r0; r <= r1; ++r) {
        const long o = long(r - r0) * ncols_;
        const double yr = row_y(r);
        if (colvar_ > 0)
            for (int i = 1; i <= ncols_; ++i) yh_(o + i, colvar_) = g_.first[0] + double(i - 1) * g_.spacing[0];
        if (rowvar_ > 0)
            for (int i = 1; i <= ncols_; ++i) yh_(o + i, rowvar_) = yr;
        const std::span<int> flags(spflag_.data() + o, static_cast<size_t>(ncols_));
        getrow(r, 0, in_.index, in_.head, g_, yh_.view().block(o + 1, 1, ncols_, yh_.cols), zz_, flags);
        for (int k = 1; k <= nsel_ && nsurf_ > 0; ++k)
            getrow(r, 1, in_.indexs,
                   std::span<InputGrid>(in_.surf).subspan(static_cast<size_t>(k - 1) * static_cast<size_t>(nsurf_),
                                                          static_cast<size_t>(nsurf_)),
                   g_, ys_.view().block(o + 1, (k - 1) * nsurf_ + 1, ncols_, nsurf_), zz_, flags);
    }
}

// The surfaces, and their errors when asked for, at the cells of rows r0..r1; without
// masking, a cell left without a value ends a run that writes grids (check_domain).
void RowLoop::evaluate_rows(int r0, int r1) {
    engine::EvalPoints pts;
    pts.n = long(r1 - r0 + 1) * ncols_;
    pts.row = ncols_;
    pts.x = y_.view();
    pts.x0 = yh_.view();
    pts.x1 = ys_.view();
    pts.mask = spflag_.data();
    st_.add(pts, flag_, t_.view(), o_, work_);
    if (flag_ == 0 && !outs_.empty()) check_domain(r0, pts.n);
}

// Without masking no input grid marks a cell, so a cell the evaluation left out lies
// outside the domain of a variable's transformation, though inside the limits: it has no
// surface value to write, and no special value was asked for (a run without output
// grids writes nothing: the cell is only left out of the statistics). The run ends
// naming the first such cell (row order) and its variable, found by transforming the
// cell's variables again, for each selected surface's surface variables in turn.
void RowLoop::check_domain(int r0, long n) const {
    const auto first = std::find_if(spflag_.begin(), spflag_.begin() + n, [](int f) { return f != 0; });
    if (first == spflag_.begin() + n) return;
    const long p = (first - spflag_.begin()) + 1;
    const int row = r0 + static_cast<int>((p - 1) / ncols_);
    engine::Matrix x(1, s_.nvar);
    int bad = 0;
    for (int k = 1; k <= (nsurf_ > 0 ? nsel_ : 1) && bad == 0; ++k) {
        for (int j = 1; j <= s_.nhead; ++j) x(1, j) = yh_(p, j);
        for (int j = 1; j <= nsurf_; ++j) x(1, s_.nhead + j) = ys_(p, (k - 1) * nsurf_ + j);
        engine::maktrn(x.view(), 1, s_.nvar, s_.tcode, s_.tcoef);
        for (int j = 1; j <= s_.nvar && bad == 0; ++j)
            if (!std::isfinite(x(1, j))) bad = j;
    }
    const bool grid_var = bad != 0 && (bad == colvar_ || bad == rowvar_);
    const std::string what = grid_var ? grid_variable(bad == colvar_ ? 0 : 1)
                                      : "INDEPENDENT VARIABLE " + std::to_string(bad);
    const std::string where = "IN ROW " + std::to_string(row) + ", COLUMN " + std::to_string((p - 1) % ncols_ + 1);
    throw outside_domain("CALEGD", what, where, grid_var ? "LIMITS" : "VALUES");
}

// The rows of text grids formatted on the cores. A row whose formatting fails ends the
// run where it would be written, so that its message does not depend on the cores.
void RowLoop::format_rows(int r0, int r1) {
    if (!any_text_) return;
    const long cells = long(r1 - r0 + 1) * long(outs_.size());
    texts_.resize(static_cast<size_t>(std::max(cells, 1L)));
    unwritable_.assign(texts_.size(), nullptr);
    parallel::for_chunks(cells, 1, [&](int, long c0, long c1) {
        for (long c = c0; c < c1; ++c) {
            const Output& o = outs_[static_cast<size_t>(c % long(outs_.size()))];
            const long row = c / long(outs_.size());
            std::string& text = texts_[static_cast<size_t>(c)];
            text.clear();
            if (o.file->format) try {
                    const int r = r0 + int(row);
                    format_row(r, o.grids->mode, *o.file, g_, row_y(r), o.row(row, ncols_), flag_, o.grids->special,
                               text);
                } catch (...) {
                    unwritable_[static_cast<size_t>(c)] = std::current_exception();
                }
        }
    });
}

// Rows r0..r1 written in order: row after row, the surface grids before the error grids.
void RowLoop::write_rows(int r0, int r1) {
    const long cells = long(r1 - r0 + 1) * long(outs_.size());
    for (long c = 0; c < cells; ++c) {
        const Output& o = outs_[static_cast<size_t>(c % long(outs_.size()))];
        const long row = c / long(outs_.size());
        const int r = r0 + static_cast<int>(row);
        if (o.file->format) {
            if (unwritable_[static_cast<size_t>(c)]) std::rethrow_exception(unwritable_[static_cast<size_t>(c)]);
            write_text_row(r, *o.file, texts_[static_cast<size_t>(c)]);
        } else
            wrtrow(r, o.grids->mode, *o.file, g_, row_y(r), o.row(row, ncols_), flag_, o.grids->special);
    }
}

}  // namespace

void check_grid_domain(const engine::Variables& vars, const GridGeometry& g) {
    for (int k = 0; k < 2; ++k) {
        const int v = g.index[static_cast<size_t>(k)];
        if (v <= 0) continue;
        const std::span<const int> code(&vars.tcode[static_cast<size_t>(v - 1)], 1);
        if (code[0] == 7 || code[0] == 8) continue;
        // The coordinates as the row loop forms them; their order does not matter.
        const int n = g.n[static_cast<size_t>(k)];
        engine::Matrix x(n, 1);
        for (int i = 1; i <= n; ++i)
            x(i, 1) = g.first[static_cast<size_t>(k)] + double(i - 1) * g.spacing[static_cast<size_t>(k)];
        const engine::Matrix at = x;
        if (engine::maktrn(x.view(), n, 1, code, vars.tcoef.view().block(1, v, 2, 1)) == 0) continue;
        for (int i = 1; i <= n; ++i)
            if (!std::isfinite(x(i, 1)))
                throw outside_domain("EVGRID", grid_variable(k), "AT " + number_text(at(i, 1)), "LIMITS");
    }
}

void calegd(std::ostream& out, const engine::SurfaceSet& s, std::span<const int> ind, int btcode,
            const evaluate::ErrorSpec& es, const GridGeometry& g, InputTables& in, OutputGrids& zgrids,
            OutputGrids& egrids, int mask, evaluate::RunStatistics& st) {
    // Statistics and sums, started once for the whole grid.
    st.start(s, ind, btcode, es, static_cast<int>(zgrids.files.size()), static_cast<int>(egrids.files.size()));
    RowLoop(s, ind, es, g, in, zgrids, egrids, mask, st).run();

    // Means and standard errors of the means; the variance terms that calstd prints for
    // back-transformed surfaces stand before the summary heading.
    st.finish(out);
    static const recio::Format heading("(/,' EVGRID SUMMARY STATISTICS',/,' -------------------------')");
    recio::put(out, heading);
    st.print_summary(out, evaluate::Places::cells);
}

}  // namespace evgrid
