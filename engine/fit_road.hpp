// The road of a fit, shared by the fitting programs: one FitProblem carries the fit from
// stage to stage, and each stage is a plain function. run_fit writes the order of the
// stages once; a program brings its own steps through a FitAlgebra (in brackets):
//
//   banner and stamp line
//   read_fit_directives   gettle, getpos, setup0, setup1, allocation stage 1, setup2
//   [read_files]          its file-name dialogue, filling FitProblem::files
//   allocate_data         allocation stage 2: the point arrays, [point_arrays] beside them
//   [allocate_arrays]     allocation stage 3: its arrays sized by the maximum points or knots
//   read_validation_directives   getval
//   read_data             DATA SUMMARY, rdata, the too-few-points stop
//   flag_data             input bad data flags, a copy kept apart, chkdat
//   [screen_data]         what it does with flagged or coincident points
//   data_statistics       getdat1
//   [data_counts]         each surface's data count for intpar
//   weight_data           deptrn, getdat2, intpar
//   [choose_knots]        its knots; allocation stage 4, the knots by knots matrices
//   transform_data        maktrn of the data points' variables
//   the tridiagonal order q = knots - nnull must be positive ([too_few_knots] otherwise)
//   check_null_space      the rank test of the null space at the knots, in every pass of
//                         FitProblem::plan (the dialogue's passes)
//   [prepare_passes]      what it does once before the passes; may change FitProblem::plan
//   reserve_fit_outputs   the optimisation parameters, error covariance and surface
//                         coefficients files made now (hidden temporaries): after every input
//                         the road reads before its first output file
//   read_validation_data  the validation points read and checked, [validation_limits]
//   reserve_late_outputs  the validation data list, large residual, output bad data flag and
//                         data list files; every output is made before the work
//   open_pass_files       optimisation parameters and error covariance headers
//   for each pass: begin_pass, load_surface_variables of the data points,
//                  [reduce_pass] its pass algebra up to the tridiagonal matrix and projected
//                  data, choose_smoothing, estimate_errors, [solve_pass] its coefficients,
//                  fitted values, standard errors and covariances
//   report_fit            statistics tables, pass files closed, surface coefficients file,
//                         untransformed statistics; then [release_matrices]
//   validate              validation against independent data
//   list_residuals        ranked residuals, large residual and output bad data flag files
//   list_data             the output data list
//   the commit            every output moved into place (recio::RunOutputs::commit)
//   finish_fit            the closing stamp line
//
// Names of the fitting code (engine/, fulfit/, knofit/), each with one meaning:
//   npts    data points read: rows 1..npts of the point arrays (DataPoints::n)
//   ndata   data of a pass: its unflagged points, all points in a full-knot fit
//           (FitPass::data, PassCriteria::data)
//   n       knots, the order of a pass's kernel matrix (FitPass::knots,
//           PassCriteria::knots); in a full-knot fit the knots are the data points and
//           n = npts. Routines on the data points alone (reader, checks, residual lists)
//           call their point count n.
//   nnull   null-space size: the polynomial terms and covariates of the model
//   q       tridiagonal order, q = n - nnull
//   nspl    spline variables; nvar all variables (spline variables and covariates)
//   order   order of the spline (the derivative of the roughness penalty)
//   nsurf   surfaces a routine works on (a pass routine: the surfaces of the pass)
//   d       the tridiagonal matrix, q by 2: d(:, 1) its diagonal, d(l, 2) the entry
//           between rows l-1 and l (d(1, 2) = 0)
//   rho     smoothing parameters; var error variances; sigma relative standard deviations
// The kernel's own formulas (engine/surface_model.*) keep the letters of the mathematics
// (d spline variables, m the order), and the private kernels of the blocked tridiagonal
// reduction (engine/decompose.cpp) those of LAPACK's (m rows, k panel width).
// Matrices are column-major with 1-based element access (engine/matrix.hpp).
//
// Every fatal condition ends the run with recio::Fatal; messages of the road carry the
// program's name ("FULFIT - TOO FEW DATA POINTS").
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data_points.hpp"
#include "engine/dialogue.hpp"
#include "engine/matrix.hpp"
#include "engine/memory.hpp"
#include "engine/statistics.hpp"
#include "engine/variables.hpp"
#include "recio/binfile.hpp"
#include "recio/program.hpp"
#include "recio/file.hpp"
#include "recio/textin.hpp"

namespace engine {

// The fitting program on the road.
struct FitProgram {
    std::string name;                // upper-case name that starts the road's messages
    int max_width = 0;               // largest site label width
    int max_vars = 0;                // most variables a fit takes
    std::uint64_t memory_limit = 0;  // bytes the allocation stages may take; 0: what is available
};

// What a caller may set of a fitting run besides its dialogue.
struct FitOptions {
    // Bytes that the allocation stages may take; 0 means the memory the machine has
    // available at each stage. Tests set it to reach the insufficient-memory stops.
    std::uint64_t memory_limit = 0;
};

// The files of a fit, as the program's file-name dialogue accepted them. Names are trimmed;
// an empty name means the file is not read or not written.
struct FitFiles {
    std::string data;       // data file: exists
    int maxpts = 0;         // maximum data points
    int width = 0;          // site label width, clamped to 0..largest width
    std::string format;     // data format; empty: free-form records
    std::string flags_in;   // input bad data flag file
    std::string flags_out;  // output bad data flag file
    std::string resid;      // large residual file
    std::string opt;        // optimisation parameters file
    std::string cof;        // surface coefficients file
    std::string list;       // output data list file
    std::string cov;        // error covariance file

    // The error covariance file and the standard errors of the data list need the basis
    // of the tridiagonal reduction; other runs keep its reflectors.
    bool needs_basis() const { return !list.empty() || !cov.empty(); }
};

// The per-surface results of a fit (element s-1 belongs to surface s): the search, the
// error estimates and the data statistics fill them, SurfaceStats views them.
struct SurfaceResults {
    std::vector<int> nums;  // unflagged data per surface
    std::vector<double> rho, gcv, msr, var, trace, cof, gml, vml, mse, sqb, zmean, zvar, gcvt, msrt, mset, zqz;
    std::vector<double> avvar;  // mean relative variance per relative variance column
    Matrix a;                   // null-space coefficients, one column per surface
    Matrix b;                   // null-space covariances: nnull by nnull per surface

    SurfaceResults() = default;
    SurfaceResults(int surfaces, int nrvcol, int nnull);

    // Adds the arrays of `surfaces` surfaces to `stage`, which creates them here.
    void describe(Stage& stage, int surfaces, int nrvcol, int nnull);

    // The view of the results that the tables and the surface coefficients file read.
    SurfaceStats stats() const;
};

// The fitting passes a run takes: the dialogue's (SurfaceDirectives::npass and
// surfs_per_pass), or those the program's prepare_passes makes of them.
struct PassPlan {
    int passes = 0;    // fitting passes
    int surfaces = 0;  // surfaces per pass
};

// The validation points, read and checked before the fit.
struct ValidationPoints {
    DataPoints pts;       // as read
    Matrix xt;            // work: their variables transformed
    std::string summary;  // the reader's count lines, printed under VALIDATION DATA SUMMARY
};

// A fit on its way from stage to stage.
struct FitProblem {
    FitProblem(FitProgram program_, recio::RunOutputs& outputs_) : program(std::move(program_)), outputs(outputs_) {}

    FitProgram program;
    recio::RunOutputs& outputs;    // the run's outputs: every output file is made through them
    SurfaceDirectives sd;          // the dialogue's answers, as typed
    Variables vars;
    PassPlan plan;                 // the passes, from sd before check_null_space
    SurfaceResults res;            // allocation stage 1
    std::vector<double> aux;       // the null-space factor's auxiliary vector (stage 1)
    FitFiles files;
    ValidationDirectives vd;
    DataPoints pts;                // the data points; pts.flag are the fit's flags (stage 2)
    std::vector<int> indx;         // integer work of the residual ranking
    Matrix zz;                     // weighted data, then fitted values
    Matrix za;                     // standard errors of the fitted values
    FlagMatrix bflag2;             // input flags alone, then with the large-residual flags
    ValidationPoints val;          // allocation stage 5, its points
    std::unique_ptr<recio::OutputFile> opt_file;
    std::unique_ptr<recio::SeqWriter> cov_file;

    // "NAME - what".
    std::string message(std::string_view what) const;
    [[noreturn]] void fail(std::string_view what) const;
    // The same for a message about the file `file`, which it names.
    [[noreturn]] void fail(std::string_view what, const std::string& file) const;
};

// Title, variables, transformation and order, surfaces; allocation stage 1 (the
// per-surface results and the auxiliary vector, "NAME - INSUFFICIENT MEMORY"); the
// smoothing directives.
void read_fit_directives(FitProblem& fp, recio::TextIn& in, std::ostream& out);

// Allocation stage 2, "NAME - INSUFFICIENT MEMORY FOR DATA": the point arrays for
// files.maxpts points, with the program's own arrays of the stage already in `stage`.
void allocate_data(FitProblem& fp, Stage stage);

// The validation dialogue; its list file may not take a name the file-name dialogue took.
void read_validation_directives(FitProblem& fp, recio::TextIn& in, std::ostream& out);

// Reserve the outputs the dialogues named (recio::RunOutputs::reserve) in the order the run
// creates them, so that one that cannot be made ends the run before the fit, with the message
// the run's order meets first: "NAME - CANNOT CREATE <kind> FILE" and the file's name;
// "NAME - OUTPUT FILE ALREADY EXISTS" and the name when the name was taken since it was
// answered.
// reserve_fit_outputs: the optimisation parameters, error covariance and surface coefficients
// files, once the data, flags and knots are in. reserve_late_outputs: the validation data
// list, large residual, output bad data flag and output data list files, once the validation
// data are in.
void reserve_fit_outputs(const FitProblem& fp);
void reserve_late_outputs(const FitProblem& fp);

// Prints the DATA SUMMARY heading and reads the data file; ends the run with "NAME - TOO
// FEW DATA POINTS" below max(nnull, 2) points.
void read_data(FitProblem& fp, std::ostream& out);

// The limits within which validation points are read: widened by the margins (fulfit) or
// as typed (knofit).
enum class ValidationLimits { kWidened, kPlain };

// The validation data file, when one is named with points, read and checked before the
// work, so that a file that would end the run ends it before the fit: the points' part of
// allocation stage 5 ("NAME - INSUFFICIENT MEMORY FOR VALIDATION DATA"), rdata within
// `limits`, and every point's variables inside the domains of their transformations
// ("NAME - VALIDATION VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION": the point would
// have no fitted value). A good file's count lines are kept for validate to print in their
// place; a failure prints the VALIDATION DATA SUMMARY heading and what the reader printed.
void read_validation_data(FitProblem& fp, std::ostream& out, ValidationLimits limits);

// The fit's flags: those of the input bad data flag file (none without one), copied into
// bflag2, then chkdat's missing and untransformable values.
void flag_data(FitProblem& fp, std::ostream& out);

// getdat1: per surface the unflagged count, mean and variance of the data; "NAME -
// CRITERION, STATISTICS OR COEFFICIENTS NOT FINITE: DATA VALUES TOO LARGE" when a mean or
// variance overflows.
void data_statistics(FitProblem& fp);

// The dependent transformation, the weighted data and the smoothing values the search
// uses; `counts` is each surface's data count for intpar.
void weight_data(FitProblem& fp, std::ostream& out, std::span<const int> counts);

// The independent variable transformations of the data points (head variables, then every
// surface's surface variables); "NAME - VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION"
// when a value lies outside its transformation's domain.
void transform_data(FitProblem& fp);

// The null space at the knots (1-based data point indices; empty: every data point) must
// have full column rank in every pass, tested by nulrnk with each pass's surface variables
// (knots on a line or a plane, a constant covariate): otherwise the null-space coefficients
// would be rounding noise magnified to any size. Ends the run with "NAME - NULL SPACE RANK
// DEFICIENT AT THE KNOTS: SPLINE VARIABLES OR COVARIATES LINEARLY DEPENDENT". Called after
// transform_data and before any output file is created.
void check_null_space(const FitProblem& fp, std::span<const long> knots = {});

// Creates the named optimisation parameters and error covariance files and writes their
// headers, for `knots` knots, tridiagonal order q and the passes of fp.plan.
void open_pass_files(FitProblem& fp, long knots, long q);

// Copies surface `surface`'s surface variables (columns of xs) into the columns of x after
// its nhead head variables, rows 1..n.
void load_surface_variables(Mat x, CMat xs, long n, int nhead, int nsurfvar, int surface);

// One fitting pass as the road sees it. begin_pass sets the first four, run_fit the knot
// count, q and the largest count; the program's reduce_pass sets the rest before
// choose_smoothing.
struct FitPass {
    int number = 1;      // pass number
    int first = 1;       // first surface of the pass
    int surfaces = 1;    // surfaces of the pass
    int rv_column = 1;   // relative variance column of the pass
    long data = 0;       // data count of the pass
    long largest = 0;    // the run's data point count: bounds the counts of every pass
    long knots = 0;      // knot count
    long q = 0;          // tridiagonal order
    double rho0 = 0.0;   // mean diagonal of the tridiagonal matrix: the search's start
    double offset = 0.0; // log-determinant offset
    CMat d;              // tridiagonal matrix, q by 2
    CMat v;              // projected data, one column per surface of the pass
    Mat wk;              // the search's work: four columns, leading dimension at least q

    size_t e0() const { return static_cast<size_t>(first - 1); }  // element of the first surface
};

// Pass `number` of the passes of `plan`.
FitPass begin_pass(const SurfaceDirectives& sd, const PassPlan& plan, int number);

// The smoothing parameter of each surface of the pass, or one common to all surfaces
// (optimisation directive 0, one pass): writes the pass block to `opt_file` when given,
// then searches with the pass's tridiagonal matrix and projected data, filling rho and the
// criteria of res. wk: work of four columns (leading dimension at least q).
void choose_smoothing(const SurfaceDirectives& sd, SurfaceResults& res, const FitPass& pass, Mat wk,
                      std::ostream* opt_file);

// calmse for the pass's surfaces: the error variance where it is estimated, MSE and SQB.
void estimate_errors(SurfaceResults& res, const FitPass& pass);

// The knots and kernel coefficients of the fitted surfaces, as the surface coefficients
// file and the evaluation read them.
struct FittedKnots {
    Mat x;                          // knots: head variables, in the data points' column layout
    CMat xs;                        // surface variables of the knots, every surface's
    long count = 0;                 // knot count
    const int* knotmap = nullptr;   // spline variable -> column of x
    CMat v;                         // kernel coefficients, one column per surface
};

// True when the criteria, statistics and null-space coefficients of every surface and the
// kernel coefficients v (knots rows, one column per surface) are all finite.
bool fit_is_finite(const SurfaceResults& res, CMat v, long knots, int nsurf, int nnull);

// Ends the run with "NAME - CRITERION, STATISTICS OR COEFFICIENTS NOT FINITE: DATA VALUES
// TOO LARGE" when fit_is_finite fails; then the SURFACE STATISTICS tables; closes the pass files; writes the surface coefficients
// file; the approximate untransformed statistics of transformations 1 and 2.
void report_fit(FitProblem& fp, std::ostream& out, const FittedKnots& knots);

// Validation at the points read_validation_data read, when a validation data file is named
// with points: their summary, the rest of allocation stage 5 ("NAME - INSUFFICIENT MEMORY
// FOR VALIDATION DATA"), the statistics on both scales and the validation data list.
void validate(FitProblem& fp, std::ostream& out, const FittedKnots& knots);

// The ranked residuals with the large residual file, then the per-surface lists, which add
// large-residual flags to bflag2 and write the output bad data flag file when named.
// work: at least the data count of doubles.
void list_residuals(FitProblem& fp, std::ostream& out, std::span<double> work);

// The output data list on the data's own scale, when named (confit turns z, zz and za back
// to that scale).
void list_data(FitProblem& fp);

// A blank line and the stamp line: the end of a fit's output.
void finish_fit(std::ostream& out, std::string_view stamp);

// What a fitting program brings to the road: its file dialogue, arrays, treatment of
// flagged data, knots and pass algebra. run_fit calls each step once in the road's order,
// reduce_pass and solve_pass once per pass.
class FitAlgebra {
public:
    // The knots of the fit: their count and, for the null-space rank test, their data
    // points (1-based; empty: every data point is a knot).
    struct Knots {
        long count = 0;
        std::vector<long> points;
    };

    virtual ~FitAlgebra() = default;

    // The program's file-name dialogue: fills fp.files (and files of its own).
    virtual void read_files(FitProblem& fp, recio::TextIn& in, std::ostream& out) = 0;
    // Its arrays of allocation stage 2, added to the road's point arrays.
    virtual void point_arrays(const FitProblem& fp, Stage& stage) = 0;
    // Allocation stage 3.
    virtual void allocate_arrays(const FitProblem& fp) = 0;
    // After the data are read and flagged, before their statistics.
    virtual void screen_data(FitProblem& fp, std::ostream& out) = 0;
    // After the statistics: each surface's data count for the smoothing values.
    virtual std::vector<int> data_counts(FitProblem& fp, std::ostream& out) = 0;
    // The knots, and allocation stage 4 for them.
    virtual Knots choose_knots(FitProblem& fp, std::ostream& out) = 0;
    // After the knots passed the rank test, before the pass files are created; may
    // change fp.plan.
    virtual void prepare_passes(FitProblem& fp) = 0;
    // One pass up to the search: `pass` comes from begin_pass with knots and q set, the
    // data points hold the pass's surface variables. Sets the pass's data count, rho0,
    // offset, tridiagonal matrix, projected data and the search's work.
    virtual void reduce_pass(FitProblem& fp, FitPass& pass) = 0;
    // The rest of the pass, after the search and the error estimates: coefficients,
    // fitted values, standard errors and covariances.
    virtual void solve_pass(FitProblem& fp, const FitPass& pass) = 0;
    // The fitted surfaces' knots and coefficients, after the last pass.
    virtual FittedKnots fitted_knots(FitProblem& fp) = 0;
    // After report_fit: the knots by knots matrices are no longer needed.
    virtual void release_matrices() = 0;
    // At least the data count of doubles for the residual ranking.
    virtual std::span<double> residual_work() = 0;

    // The message when the knots leave no tridiagonal order, and the limits within which
    // validation points are read.
    std::string_view too_few_knots;
    ValidationLimits validation_limits;

protected:
    FitAlgebra(std::string_view too_few, ValidationLimits limits) : too_few_knots(too_few), validation_limits(limits) {}
};

// The whole fit of program `info` (site labels up to max_width characters, at most
// max_vars variables) on the directives of `is`, transcript to `out`: every stage of the
// road in order, the program's steps from `algebra`. The run's outputs are made through
// `outputs` and moved into place (committed) only when it succeeds.
void run_fit(std::istream& is, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs,
             const recio::ProgramInfo& info, int max_width, int max_vars, const FitOptions& options,
             FitAlgebra& algebra);

}  // namespace engine
