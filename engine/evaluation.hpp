// Evaluation of fitted surfaces at points: a validation set, one grid row or one point
// batch. calrow prepares the points and calls calsur, which forms each point's basis
// vector (null-space row, then kernel values to the knots), applies the coefficients of
// every selected surface and back-transforms the values; rowstt keeps the running
// minimum, maximum and sum of an output column.
//
// The points are taken in blocks: the kernel vectors of a block are formed once, over
// the cores, as the columns of one basis matrix, and every selected surface is served
// from it with one matrix product. Values alone are formed for many blocks in one pool
// loop. Counts, sums and summed basis vectors are accumulated in point order, so they
// match a point-by-point evaluation to rounding.
#pragma once

#include <span>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/model_codes.hpp"

namespace engine {

using FMat = MatView<float>;

// The fitted surfaces as evaluation sees them: the model all surfaces share, the variable
// transformations, and each surface's coefficients, knots and error estimates. Arrays
// that hold one value or column per surface are indexed by the surface number.
struct SurfaceSet {
    int d = 0;         // spline variables (head, then surface)
    int nvar = 0;      // variables: head, then surface
    int nhs = 0;       // head spline variables
    int nhead = 0;     // head variables
    int nss = 0;       // surface spline variables
    int nsurfvar = 0;  // surface variables
    int nknots = 0;    // knot count
    int surfaces = 0;  // surface count
    int m = 0;         // order of spline
    int ctype = 0;     // covariance type
    double kconst = 0.0;
    int nnull = 0;     // null-space size
    const int* varmap = nullptr;   // model variable -> column of the point array (1-based)
    const int* knotmap = nullptr;  // spline variable -> column of the knot array (1-based)
    std::span<const int> tcode;    // transformation code per variable
    CMat tcoef;                    // 2 x variables: coefficients A and B
    CMat a;  // null-space coefficients, nnull rows
    CMat b;  // knot coefficients, nknots rows
    // Knot coordinates of the head spline variables, columns 1..nhs. A pass with surface
    // spline variables takes its knots from the evaluation's work (place_surface_knots).
    CMat xk;
    // Surface spline knot coordinates: variable j of surface s in column
    // (s-1)*xk1_cols + j (xk1_cols is nss in a surface coefficients file's arrays, the
    // surface variable count in the fitting programs').
    CMat xk1;
    long xk1_cols = 0;
    const double* msr = nullptr;  // mean square residual
    const double* sqb = nullptr;  // back-transform scale of the square root
};

// The points of one call. x0 and x1 are only read; x receives the transformed variables
// in the variable column order. All three have the same leading dimension.
struct EvalPoints {
    long n = 0;
    Mat x;
    CMat x0;                     // head variables as read
    CMat x1;                     // surface variables of position ir: column (ir-1)*nsurfvar + j
    // One per point: nonzero = not evaluated. The evaluation sets it for a point whose
    // variables lie outside the domain of their transformation (transform_points).
    int* mask = nullptr;
    // Points per row when the call holds several grid rows (0: one row of n points).
    // Evaluation blocks never straddle a row, so that a row's values do not depend on
    // how many rows a call takes.
    long row = 0;
};

// Running statistics per position in the selection, accumulated over calls: minimum,
// maximum and sum of the output values (the mean mode's sums of back-transformed values
// go into zsum as well) and the count of evaluated points. calrow keeps none when all are
// null (values alone, as validation takes them).
struct RowStats {
    double* zmin = nullptr;
    double* zmax = nullptr;
    double* zsum = nullptr;
    double* znum = nullptr;
};

// Work storage of the blocked evaluation, grown as needed and kept by the caller so that
// successive rows or batches allocate nothing.
struct EvalWork {
    std::vector<double> basis;  // basis vectors of a block, one column per live point
    std::vector<double> cb;     // covariance times the basis vectors
    std::vector<double> f;      // surface values: live point x position
    std::vector<double> mv;     // b'Cb: live point x position
    std::vector<double> coef;   // knot coefficients of the selected surfaces
    std::vector<double> w1, w2; // weights of the summed basis vectors
    std::vector<unsigned char> use1, use2;
    std::vector<long> live;     // rows of the block's unmasked points
    std::vector<std::vector<double>> share;  // basis vectors of one share, per worker
    std::vector<long> blocks, shares;        // the blocks and shares of one pool loop
    // The knots of a pass with surface spline variables, nknots x d: the head spline
    // coordinates, then those of the pass's surface (place_surface_knots).
    std::vector<double> knots;
};

// What one evaluation pass (calsur, errsur) evaluates: the surfaces, with d spline
// variables (nhs without surface variables, d with them), at the positions isel of the
// selection (surface numbers), back-transformed by btcode.
struct EvalPass {
    const SurfaceSet& s;
    int d;
    std::span<const int> isel;
    int btcode;
};

// Points per block: the basis matrix and its covariance product take
// 2 x (nnull + nknots) x kEvalBlock doubles. A batch of 1,000 points is one block.
constexpr long kEvalBlock = 1024;

// Points whose values one pool loop evaluates at most, over as many blocks as they
// fill: the cores then wait for each other once per loop, not once per block, and the
// values kept until the loop ends take nsel x kEvalBatch doubles.
constexpr long kEvalBatch = 64 * kEvalBlock;

// The last point of the block that starts at point p0 of 1..n, with rows of `row` points
// (0: one row): kEvalBlock points at most, and never past the end of p0's row.
long block_end(long p0, long n, long row);

// Points per share of a block that one core takes at a time, for about `ops_per_point`
// operations per point: about 16 shares per block, at most 128 points (a matrix product
// over fewer columns runs slower) and at least 16, and no share under 64k operations.
// Shares are handed out as cores come free, so that a core slowed by other work does not
// hold up the block. The shares do not depend on the core count, nor do the results.
long eval_chunk(long nlive, long ops_per_point);

// Columns 1..nlive of `basis` (leading dimension nnull + nknots) receive the basis
// vectors of the points live[0..nlive-1] (1-based rows of x and t): row p of t, then the
// kernel values from the point to the knots.
void basis_block(const SurfaceSet& s, int d, CMat x, CMat t, CMat xk, const long* live, long nlive,
                 double* basis);

// work.coef receives the knot coefficients of the selected surfaces, one column each.
void gather_coef(const SurfaceSet& s, std::span<const int> isel, EvalWork& work);

// f(q, js) (leading dimension ldf) for the basis vectors q = 1..nlive and the positions
// js = 1..nsel of the selection isel: the null-space sum and the knot sum (coef from
// gather_coef), formed separately and added.
void surface_values(const SurfaceSet& s, std::span<const int> isel, const double* coef, const double* basis,
                    long nlive, double* f, long ldf);

// Adds sum over q of w[q] * basis(., q) to acc (n entries), for the q with use[q] set, in
// the order of q, for every entry; w may be null for unit weights. Entries go over the
// cores.
void add_columns(long n, const double* basis, long nlive, const double* w, const unsigned char* use, double* acc);

// The running minimum, maximum and sum of the n values of row. With statflag nonzero a
// value equal to the special value is passed over. There is no count.
void rowstt(long n, const float* row, int statflag, float special, double& zmin, double& zmax, double& zsum);

// Values of the selected surfaces isel (surface numbers) at points 1..n of x, which holds
// the transformed variables (nv columns); d spline variables. z, count, sum and sumb are
// given from the first position the call concerns. With nout > 0 z(p, js) receives each
// unmasked point's value (back-transformed by btcode) and each masked point the special
// value; with nout <= 0 (the mean mode) nothing is written to z and the values are
// accumulated: btcode 0 and 5 add each basis vector once to sumb, 1 and 2 add the
// back-transformed values to sum. count(js) counts the unmasked points (count may be null
// with nout > 0: no count is kept). row: points per
// row (EvalPoints::row). The values of up to kEvalBatch points are formed in one pool
// loop; the mean mode of codes 0 and 5 takes a loop per block, whose basis vectors it sums.
void calsur(const SurfaceSet& s, int d, int nv, std::span<const int> isel, int btcode, CMat x, long n,
            const int* mask, Mat t, FMat z, int nout, float special, double* sumb, double* count, double* sum,
            EvalWork& work, long row = 0);

// Copies the points' variables into pts.x and transforms them: the head variables, and
// with surface variables those of position ir of the selection (1-based; ignored without
// them). A point whose transformed variables are not all finite (a logarithm or power of
// a negative value, an exponential beyond the double range) lies outside the domain of a
// transformation, though inside the limits: it is masked, as a point outside the limits
// is, so that it is neither evaluated nor counted.
void transform_points(const SurfaceSet& s, EvalPoints& pts, long ir);

// Masks, before any surface is evaluated, the points whose surface variables lie outside
// the domain of any selected surface's transformations, so that every surface leaves out
// the same points (the head variables, alike for every surface, are masked by the first
// transform_points).
void mask_outside_domain(const SurfaceSet& s, long nsel, EvalPoints& pts);

// Ends the run with "DCALT - X ARRAY DIMENSION EXCEEDED" (or "T ARRAY") when pts.x (or t)
// holds fewer rows than there are points.
void check_point_arrays(const EvalPoints& pts, CMat t);

// Fills work.knots with the knots of surface k: the head spline coordinates of s.xk in
// columns 1..nhs, surface k's surface spline coordinates in columns nhs+1..d.
void place_surface_knots(const SurfaceSet& s, int k, EvalWork& work);

// The knots of a pass with d spline variables: s.xk without surface spline variables,
// work.knots (place_surface_knots) with them.
CMat pass_knots(const SurfaceSet& s, int d, const EvalWork& work);

// The evaluation passes over the points of one call, shared by calrow and calerw: the
// arrays are checked (check_point_arrays) and the points outside the domain of any
// selected surface's transformations masked (mask_outside_domain). Without surface
// variables one pass serves every position: pass(0, nhs, nhead) after the head variables
// are transformed. With them each position ir = 1..nsel of the selection takes its own
// pass, pass(ir, d, nvar), with its surface's knots in work.knots and its variables
// transformed (the work array is refilled for every surface: the transformation replaces it).
template <class Pass>
void for_each_pass(const SurfaceSet& s, std::span<const int> isel, EvalPoints& pts, CMat t, EvalWork& work,
                   Pass&& pass) {
    const long nsel = static_cast<long>(isel.size());
    check_point_arrays(pts, t);
    mask_outside_domain(s, nsel, pts);
    if (s.nsurfvar == 0) {
        transform_points(s, pts, 0);
        pass(0L, s.nhs, s.nhead);
        return;
    }
    for (long ir = 1; ir <= nsel; ++ir) {
        place_surface_knots(s, isel[static_cast<size_t>(ir - 1)], work);
        transform_points(s, pts, ir);
        pass(ir, s.d, s.nvar);
    }
}

// Evaluates the selected surfaces at the points: copies and transforms the points'
// variables into pts.x, puts each surface's knot coordinates in work.knots when there are
// surface variables, and calls calsur (points outside a transformation's domain masked
// first: mask_outside_domain); with nout > 0 keeps the row statistics of each
// output column (rowstt). sumb: the summed basis vectors of the mean mode (nout <= 0),
// nnull + nknots rows, one column without surface variables, one per position with them;
// not read with nout > 0. t: null-space work matrix.
// Ends the run with "CALROW - ILLEGAL BACK-TRANSFORMATION CODE" for a code other than
// 0, 1, 2 or 5.
void calrow(const SurfaceSet& s, std::span<const int> isel, int btcode, EvalPoints& pts, int statflag, Mat t,
            FMat z, int nout, float special, const RowStats& st, Mat sumb, EvalWork& work);

}  // namespace engine
