// The running statistics of an evaluation run, kept across its batches of points or rows
// of a grid: per selected surface the minimum, maximum and sum of the output values and
// errors, the count of evaluated points and the sums that the mean value and its standard
// error need; then, after the last batch, the means and standard errors.
#pragma once

#include <ostream>
#include <span>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "evaluate/errors.hpp"

namespace evaluate {

// Columns of the summed basis vectors: one summed column serves every surface when every
// point counts for every surface with the same basis (no surface variables, back-transform
// code 0 or 5, no maximum standard errors); else one column per selected surface.
long summed_basis_columns(int nsurfvar, int btcode, int errsw, int nsel);

// Rows of the second weighted sums: nnull + nknots for a back-transformed run, else 1
// (the sums are then not used).
long second_sum_rows(const engine::SurfaceSet& s, int btcode);

// Values alone serve a run without errors, and the standard error of the mean of
// untransformed surfaces without maxima when no values are written: the mean mode of
// calrow sums the basis vectors that it needs. Otherwise calerw forms the errors too.
bool values_only(const ErrorSpec& es, int btcode, int nout);

// What the summary blocks call the evaluated places: evlist's points, evgrid's grid cells.
enum class Places { points, cells };

// Per position in the selection: minimum, maximum and sum (then average) of the output
// values and errors, the count of evaluated points, the prediction sums of
// back-transformed surfaces and the standard error of the average; wt and wt2 are the
// summed basis vectors (nnull + nknots rows, summed_basis_columns columns) and the second
// weighted sums (second_sum_rows rows, one column per position).
struct RunStatistics {
    std::vector<double> zmin, zmax, zsum, vsum, znum, emin, emax, esum, stderr_;
    engine::Matrix wt, wt2;

    // Starts the statistics of a run over the selected surfaces isel of s, back-transformed
    // by btcode, with the error choice es, writing nout values and nerr errors a point:
    // sizes every entry for the positions of isel and starts it, minima 1.0E20, maxima
    // -1.0E20 (single precision, widened), sums and counts 0. The run's choices are kept
    // for the calls below; s, isel and the arrays es points to must outlive them.
    void start(const engine::SurfaceSet& s, std::span<const int> isel, int btcode, const ErrorSpec& es, int nout,
               int nerr);

    // Evaluates one batch of points (calrow when values_only says so, else calerw) into
    // o (nout values and nerr errors a point) and these statistics.
    void add(engine::EvalPoints& pts, int statflag, engine::Mat t, const OutputColumns& o, engine::EvalWork& work);

    // After the last batch: the means (calavg in the mean mode, nout 0; else the sums of the
    // output values and errors divided by the counts, a zero count leaving the sum) and,
    // with an error covariance file (es.etype 0 and above), the standard errors of the
    // means (calstd, which prints the variance terms of back-transformed surfaces on out).
    void finish(std::ostream& out);

    // After finish: the summary block of every selected surface, by whether surface values
    // were written and by the type of error calculation, each block ending with a blank
    // line. A count that outgrows its field is widened, never starred.
    void print_summary(std::ostream& out, Places places) const;

private:
    const engine::SurfaceSet* s_ = nullptr;
    std::span<const int> isel_;
    int btcode_ = 0;
    ErrorSpec es_;
    int nout_ = 0, nerr_ = 0;
};

}  // namespace evaluate
