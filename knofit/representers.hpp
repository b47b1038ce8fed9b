// Representer rows of blocks of data points, formed together with level-3 products, and
// the small thread helper of the knot-subset routines.
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/linpack.hpp"
#include "knofit/knot_subset.hpp"

namespace knofit {

// Data points per block of the level-3 routines: a block's representer rows take n by
// kBlockRows doubles.
constexpr long kBlockRows = 128;

// Runs body(c) for c = 0..count-1 on up to `threads` plain threads that end with the call
// (idle threads of a persistent team would spin beside the BLAS threads that follow).
template <class Body>
void parallel_for(long count, int threads, Body body) {
    const long nt = std::min<long>(threads, count);
    if (nt <= 1) {
        for (long c = 0; c < count; ++c) body(c);
        return;
    }
    std::atomic<long> next{0};
    auto work = [&] {
        for (long c; (c = next.fetch_add(1)) < count;) body(c);
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(nt - 1));
    for (long t = 1; t < nt; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // run on the threads that could be started
        }
    }
    work();
    for (auto& th : pool) th.join();
}

// Threads for the kernel vectors: the OpenMP setting (OMP_NUM_THREADS, CPU affinity).
int kernel_threads();

// Forms representer rows w_i (or w_i / sigma_i) of blocks of data points:
//   a = R^-T T(i, :)'   for all points of the block (one triangular solve)
//   E = e_i - SA a      (kernel vectors on the cores, one product)
//   E = Q' E; E(p+1:n) = K22^-1 E(p+1:n); E(1:p) = a; E = Q E   (block reflector, two
//                                                              triangular solves)
// A knot point's row is the unit vector of its knot (over sigma).
class Representers {
public:
    Representers(const KnotModel& km, const KnotFactors& f);

    // Columns 1..cnt of out (n rows) become the rows of data points pts[0..cnt-1].
    void form(const PassPoints& pp, const long* pts, long cnt, bool divide_sigma, Mat out);

private:
    const KnotModel& km_;
    const KnotFactors& f_;
    engine::BlockReflector q_;
    int threads_;
    std::vector<long> other_;                  // block positions of the non-knot points
    std::vector<double> ebuf_, abuf_, ybuf_;   // n by cnt, p by cnt, kk by cnt
};

}  // namespace knofit
