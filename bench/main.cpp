// The main routine of the benchmarks: the process set up for parallel work as the suite's
// programs set up theirs, then every benchmark.
#include <benchmark/benchmark.h>

#include "parallel/parallel.hpp"

int main(int argc, char** argv) {
    parallel::configure();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
