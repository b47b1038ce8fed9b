// The file-name dialogue of a knot-subset fit: the data file and how to read it, the knot
// index file and the most knots it may name, the bad data flag files and the optional
// output files.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/fit_road.hpp"
#include "recio/textin.hpp"

namespace knofit {

// The knot index file as the dialogue accepted it.
struct KnotFile {
    std::string name;           // exists
    std::int32_t maxknots = 0;  // at least 1
};

// Asks for every name in turn and tests it right after its echo: the data and knot index
// files must exist, a named input bad data flag file must exist and no named output may
// exist. Nothing is opened or created. nnull is the null-space size, max_width the largest
// site label width; nhead, nsurfv, nsurf and nrelvar are the head variable, surface
// variable, surface and relative variance counts shown in the data format prompt.
void getfilb(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, engine::FitFiles& fn, KnotFile& knots);

}  // namespace knofit
