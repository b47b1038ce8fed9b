// One way to run work on the cores for the whole suite: a persistent pool of workers that
// spin for a few microseconds after a task and then sleep, and a loop that hands out
// chunks of indices to whichever worker is free, so that a core taken by other work holds
// back one chunk, not a fixed share.
//
// The number of cores is the number the process may run on: its affinity mask (taskset,
// cpusets) and the CPU quota of its cgroup (v2 cpu.max, v1 cfs quota), never more than
// the machine has. OpenBLAS runs on one thread, set by configure(), which each program's
// main calls before anything else: a threaded BLAS call splits its sums by thread, so its
// result would depend on the number of cores. Large products are split instead into
// fixed blocks run on the pool, one single-threaded BLAS call each.
//
// Usage:
//     parallel::configure();   // once, at the start of main
//     parallel::for_chunks(n, 64, [&](int worker, long begin, long end) {
//         for (long i = begin; i < end; ++i) ...;   // 0-based indices begin..end-1
//     });
// Chunks are [k*grain, min(n, (k+1)*grain)) whatever the core count: a body whose result
// depends only on its chunk gives the same result bit for bit on any number of cores.
#pragma once

#include <string_view>
#include <type_traits>

namespace parallel {

// Cores this process uses (at least 1): set_cores if set, else what it may run on.
int cores();

// Puts OpenBLAS on one thread and stops the threads it started when it was loaded. Each
// program's main calls it once before its road; later calls do nothing.
void configure();

// Forces the core count (tests); 0 returns to the detected count. Not for use while a loop
// runs.
void set_cores(int n);

// Calls body(worker, begin, end) for the chunks [k*grain, min(count, (k+1)*grain)) of
// 0..count-1, on up to cores() threads, the caller among them, and returns when all are
// done. `worker` numbers the thread running the chunk, 0..cores()-1 (0 for the caller);
// the threads of one loop have distinct numbers, so a body may keep work arrays per
// number. Runs inline (on the caller, chunk by chunk in order) with one core, one chunk,
// or when called from inside another loop, whose body's number the chunks then get. The
// first exception thrown by a body is rethrown here after the remaining chunks are
// abandoned.
template <class Body>
void for_chunks(long count, long grain, Body&& body);

namespace detail {

using ChunkFn = void (*)(void* ctx, int worker, long begin, long end);
void run_chunks(long count, long grain, ChunkFn fn, void* ctx);

// Whole cores allowed by a cgroup v2 cpu.max text ("max 100000", "150000 100000"),
// rounded up; 0 for no limit or an unreadable text.
int cpu_max_cores(std::string_view text);

}  // namespace detail

template <class Body>
void for_chunks(long count, long grain, Body&& body) {
    if (count <= 0) return;
    if (grain < 1) grain = 1;
    using B = std::remove_reference_t<Body>;
    detail::run_chunks(
        count, grain,
        [](void* ctx, int worker, long begin, long end) { (*static_cast<B*>(ctx))(worker, begin, end); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace parallel
