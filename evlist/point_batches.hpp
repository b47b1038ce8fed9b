// The point loop of evlist: the input point file is read in batches of up to 1,000 points;
// each batch is marked against the surface limits, evaluated (values, and errors when
// asked for) and its points within the limits written to the output point file (a point
// outside the domain of a variable transformation counts as outside them); after the
// last batch come the point counts and the summary statistics of every selected surface.
//
// Input point record: the site label (when its width is above 0), the head variables, then
// for each surface variable k one value per selected surface j, j running fastest.
// Output point record, for each point within the widened limits: the label; with the
// include-variables option the variables as read, in the input order; the values of the
// selected surfaces (type of surface calculation 1); their errors (type of error
// calculation 1 to 4). Free-form output quotes the label so that a free-form reader takes
// it as one value.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "engine/evaluation.hpp"
#include "engine/matrix.hpp"
#include "evaluate/errors.hpp"
#include "evaluate/run_statistics.hpp"
#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace evlist {

// Points per batch.
constexpr long kBatch = 1000;

// The value and error given to a point whose standard error exceeds its surface's maximum.
constexpr float kSpecial = -999.0f;

// The surfaces to evaluate and the choices of the dialogue.
struct EvalSpec {
    engine::SurfaceSet* set = nullptr;  // knot columns of the surface spline variables are work space
    std::span<const int> isel;          // selected surface numbers
    int back = 0;                       // back-transform code
    int nout = 0;                       // output surface count: the selected surface count or 0
    int nerr = 0;                       // output error count: the selected surface count or 0
    evaluate::ErrorSpec es;             // the error choice: es.etype -1 without covariance file
    std::span<const double> wlower, wupper;  // limits widened by the margins, per variable
};

// The point files as the dialogue named them, opened.
struct PointStreams {
    recio::TextIn* in = nullptr;  // the input point file
    std::string infmt;            // blank: free-form records
    int nchar = 0;                // site label width
    std::ostream* out = nullptr;  // the output point file; null when none is written
    std::string outfmt;           // blank: free-form records
    int include = 0;              // 1: the output records repeat the variables
};

// One batch of points as read.
struct PointBatch {
    long n = 0;                       // points read into the batch
    int nchar = 0;                    // site label width
    std::vector<std::string> labels;  // kBatch labels of nchar characters
    engine::Matrix yh;                // kBatch x head variable count
    engine::Matrix ys;                // kBatch x (surface variable count x selected surfaces): (ir-1)*nsurf + k
    std::vector<int> spflag;          // kBatch: 1 outside the widened limits, or (once evaluated)
                                      // outside the domain of a transformation
    int nsurf = 0;                    // surface variables
    int nsel = 0;                     // selected surfaces

    PointBatch(int nhead, int nsurf_, int nsel_, int nchar_);
};

// The point counts and the running statistics of a run, per selected surface position.
struct PointSummary : evaluate::RunStatistics {
    long read = 0;    // points read
    long within = 0;  // points within the widened limits and the transformations' domains
};

// Writes the records of the batch's unmasked points (b.spflag 0), in batch order, to `out`
// (free-form when fmt is null) and adds one to `within` for each. With out null the points
// are counted all the same. z, e: values and errors of the batch (nout, nerr columns).
// Fatal "WRTPNT - ERROR WRITING OUTPUT POINT FILE" when the file cannot be written, and
// "WRTPNT - VALUE v DOES NOT FIT OUTPUT FORMAT (...)" when fmt throws recio::FieldOverflow
// (calept makes the user's format so) for a value that does not fit its field.
void wrtpnt(std::ostream* out, const recio::Format* fmt, const PointBatch& b, int include, engine::FMat z, int nout,
            engine::FMat e, int nerr, long& within);

// Reads, evaluates and writes every point of the input point file and prints the counts
// and the summary on `out`. An unreadable point record prints
// (/,' CALPNT - ERROR READING POINT',I6) with its ordinal on `out` and ends the run with
// recio::Reported (nothing on standard error); the records of earlier batches have been
// written.
PointSummary calept(std::ostream& out, const EvalSpec& ev, const PointStreams& ps);

}  // namespace evlist
