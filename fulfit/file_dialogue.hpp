// The file-name dialogue of a full-knot fit: the data file and how to read it, and the
// optional output files.
#pragma once

#include <ostream>
#include <string>

#include "engine/fit_road.hpp"
#include "recio/textin.hpp"

namespace fulfit {

// Asks for every name in turn and tests it right after its echo: the data file must exist
// and no named output may exist; a full-knot fit names no bad data flag file. Nothing is opened or created. nnull is the null-space
// size, max_width the largest site label width; nhead, nsurfv, nsurf and nrelvar are the
// head variable, surface variable, surface and relative variance counts shown in the
// data format prompt.
void getfila(recio::TextIn& in, std::ostream& out, int nnull, int max_width, int nhead, int nsurfv, int nsurf,
             int nrelvar, engine::FitFiles& fn);

}  // namespace fulfit
