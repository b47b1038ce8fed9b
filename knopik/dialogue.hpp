// The dialogue of knopik beyond the independent variables: the dependent variable
// transformation (selup0), the surfaces and relative variances (setup1) and the file
// names (getfils). Each routine prints its prompts, reads one answer at a time, echoes it
// and tests it; a failure ends the run with recio::Fatal carrying the routine's message.
#pragma once

#include <ostream>
#include <string>

#include "recio/textin.hpp"

namespace knopik {

// Dependent variable transformation code: 0, 1, 2 or 5.
int selup0(recio::TextIn& in, std::ostream& out);

// The answers of getfils; names and the format left-adjusted without trailing blanks.
struct FileNames {
    std::string data;      // data file: exists
    int maxpts = 0;        // maximum data points, as typed
    int width = 0;         // site label width, limited to 0..largest width
    std::string format;    // data format; empty: free-form records
    std::string knots;     // knot index file: not blank, does not exist
    std::string rejected;  // rejected points file; empty: not written
};

// Data file, maximum points, site label width, data format, knot index file and rejected
// points file. max_width is the largest site label width; nhead, nsurfv, nsurf and nrelvar
// fill the data format prompt. Each output name is tested as it is answered: one that
// exists ends the run with "GETFILS - OUTPUT FILE ALREADY EXISTS", the rejected points file
// named as the knot file with "GETFILS - OUTPUT FILE NAMED TWICE", each followed by the
// name. The files are made by knopik's run, after the dialogue and the data.
FileNames getfils(recio::TextIn& in, std::ostream& out, int max_width, int nhead, int nsurfv, int nsurf,
                  int nrelvar);

// The suggested range of the knot count prompt for n points, in tens: 10 x (n/30) to
// 10 x (n/20), each quotient rounded to the nearest whole number, halves up.
struct KnotRange {
    long low = 0, high = 0;
};
KnotRange suggested_knots(long n);

// The knot count: the prompt with the suggested range for n points, the answer, and the
// warning when it exceeds n, which it is then lowered to. Ends the run for an answer
// below 1, which leaves nothing to select.
int getknots(recio::TextIn& in, std::ostream& out, long n);

}  // namespace knopik
