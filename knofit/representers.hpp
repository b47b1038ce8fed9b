// Representer rows of blocks of data points, formed together with level-3 products.
#pragma once

#include <vector>

#include "engine/linpack.hpp"
#include "knofit/knot_subset.hpp"

namespace knofit {

// Forms representer rows w_i (or w_i / sigma_i) of blocks of data points:
//   a = R^-T T(i, :)'   for all points of the block (one triangular solve)
//   E = e_i - SA a      (kernel vectors, one product)
//   E = Q' E; E(nnull+1:n) = K22^-1 E(nnull+1:n); E(1:nnull) = a; E = Q E   (block reflector, two
//                                                              triangular solves)
// A knot point's row is the unit vector of its knot (over sigma). One object per thread:
// it keeps its work arrays.
class Representers {
public:
    Representers(const KnotModel& km, const KnotFactors& f);

    // Columns 1..cnt of out (n rows) become the rows of data points pts[0..cnt-1].
    void form(const PassPoints& pp, const long* pts, long cnt, bool divide_sigma, Mat out);

private:
    const KnotModel& km_;
    const KnotFactors& f_;
    engine::BlockReflector q_;
    std::vector<long> other_;                  // block positions of the non-knot points
    std::vector<double> ebuf_, abuf_, ybuf_;   // n by cnt, nnull by cnt, kk by cnt
};

}  // namespace knofit
