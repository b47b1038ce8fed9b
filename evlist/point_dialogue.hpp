// The point-file dialogue of evlist: the input point file, its site label width and
// format, and, when anything is written per point, the output point file, whether it
// repeats the variables, and its format.
#pragma once

#include <ostream>
#include <string>

#include "recio/textin.hpp"

namespace evlist {

// What getfmt returns. Names and formats are left-adjusted with trailing blanks removed;
// a blank format means free-form records.
struct PointFiles {
    int nchar = 0;         // site label width, 0..20
    std::string input;     // input point file name
    std::string infmt;     // input point format
    std::string output;    // output point file name; empty when no output file is asked for
    std::string outfmt;    // output point format
    int include = 0;       // 1: the output records repeat the variables
};

// The largest site label width.
constexpr int kMaxLabel = 20;

// The message of an output point file that cannot be made (followed by its name).
constexpr const char* kCannotOpenOutput = "EVLIST - ERROR OPENING OUTPUT POINT FILE";

// Asks for the point files. nhead, nsurf: head and surface variable counts; nsel: selected
// surface count; nout, nerr: output surface and error counts (the output point file is
// asked for only when their sum is above 0).
//
// A non-blank format that cannot be parsed, or an output format that cannot write the
// record it will be given, ends the run here, before any file is opened, with
// "GETFMT - ILLEGAL INPUT POINT FORMAT" or "GETFMT - ILLEGAL OUTPUT POINT FORMAT". An
// output point file name that exists ends the run with "GETFMT - OUTPUT POINT FILE ALREADY
// EXISTS" and the name; the file is made later, after the input point file is opened
// (evlist's run: kCannotOpenOutput and the name when it cannot be made).
PointFiles getfmt(recio::TextIn& in, std::ostream& out, int nhead, int nsurf, int nsel, int maxchar, int nout,
                  int nerr);

}  // namespace evlist
