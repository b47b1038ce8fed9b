// The file names of a full-knot fit: the data file and how to read it, and the optional
// output files.
#pragma once

#include <ostream>
#include <string>

#include "recio/textin.hpp"

namespace fulfit {

// The answers of getfila. Names and the format are left-adjusted with trailing blanks
// removed; an empty output name means that file is not written.
struct FileNames {
    std::string data;     // data file name: exists
    int maxpts = 0;       // maximum data points: above the null-space size
    int width = 0;        // site label width, clamped to 0..largest width
    std::string format;   // data format; empty: free-form records
    std::string resid;    // large residual file
    std::string opt;      // optimisation parameters file
    std::string cof;      // surface coefficients file
    std::string list;     // output data list file
    std::string cov;      // error covariance file
};

// Asks for every name in turn and tests it right after its echo: the data file must exist
// and no named output may exist. Nothing is opened or created. nnull is the null-space
// size, max_width the largest site label width; nhead, nsurfv, nsurf and nrelvar are the
// head variable, surface variable, surface and relative variance counts shown in the
// data format prompt.
void getfila(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, FileNames& fn);

}  // namespace fulfit
