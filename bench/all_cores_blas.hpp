// OpenBLAS on all the process's cores for the lifetime of an AllCoresBlas, then on one
// again: the library's own threaded speed, the yardstick some benchmarks report beside
// the programs, which keep it on one thread (parallel::configure).
#pragma once

#include "parallel/parallel.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

struct AllCoresBlas {
    AllCoresBlas() { openblas_set_num_threads(parallel::cores()); }
    ~AllCoresBlas() { openblas_set_num_threads(1); }
    AllCoresBlas(const AllCoresBlas&) = delete;
    AllCoresBlas& operator=(const AllCoresBlas&) = delete;
};
