// Knot index file: the data points that serve as knots of a knot-subset fit, one record
// per knot in ascending data point index, no header and no trailer.
//
//   site label width 0:        (I6)        the data point index
//   site label width 1 to 20:  (I6,2X,A)   the index, two blanks, the first `width`
//                                          characters of the site label
//
// The data point index is the 1-based ordinal of the point's record in its data file,
// counting every record read. The file does not record the label width: each reader asks
// for it again. knopik, knoput and knocut write the file; knofit reads only the first
// integer of each record; knoput and knocut read the index and, when their width is above
// 0, the label as a free-form character value (cut at its first blank or comma, cut or
// padded to the width). knoput reads the head of a large residual file the same way, since
// its records also start with the index and the label (the large residual record is
// written by resid1, engine/residuals.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace engine {

// The widest site label a knot record holds.
constexpr int kMaxKnotLabel = 20;

// The columns of the leading index field that every record of a suite-written file holds:
// (I6) in a knot index file, (I7) in a large residual file. An index too large for them
// is widened (one blank, then the index whole), which free-form reading takes as it is.
constexpr int kKnotIndexColumns = 6;
constexpr int kResidualIndexColumns = 7;

// The records of one knot index file: (I6) when the label width is 0, else (I6,2X,A) with
// the label cut or padded to `width` characters (width limited to 0 to 20). When `largest`,
// the largest index the file can hold (the data record count), outgrows six columns, the
// index field of every record takes its widened width (one blank and its digits).
class KnotRecordWriter {
public:
    KnotRecordWriter(int width, std::int64_t largest);
    // Appends one record and its newline.
    void write(std::string& out, std::int32_t index, std::string_view label) const;

private:
    int width_;
    recio::Format layout_;
};

// One record of a file whose indices all fit six columns (KnotRecordWriter(width, 0)).
void write_knot_record(std::string& out, std::int32_t index, std::string_view label, int width);

// Reads one record free-form and takes its first value as the data point index; whatever
// follows it on the record is ignored; blank records are passed over. A complete index is
// read whether or not its record ends its line. end: no record left; error: the first
// value is not an integer, or the record is the last, without a line end, and either
// blank or beginning with a blank and shorter than `whole` columns: the file was cut
// inside the leading blanks or the digits of a right-adjusted index (`whole` is 0 for
// typed input, where nothing is cut). After an error in.records() is the ordinal of the
// record at fault.
recio::ReadStatus read_knot_index(recio::TextIn& in, std::int32_t& index, int whole = kKnotIndexColumns);

// Reads one record free-form: the index and, when width is above 0, the label as a
// character value of that width (blank when width is 0). A record that lacks its label
// continues on the next line, as free-form reading does. A last record cut inside its
// index field is an error, as for read_knot_index; so is, in a file (whole above 0), a
// last record whose label the file ends before.
recio::ReadStatus read_knot_record(recio::TextIn& in, int width, std::int32_t& index, std::string& label,
                                   int whole = kKnotIndexColumns);

}  // namespace engine
