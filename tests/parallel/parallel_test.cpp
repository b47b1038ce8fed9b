// The pool: every index once in the fixed chunks on 1, 2 and 7 cores, nested loops, errors
// thrown by a body, BLAS kept on one thread inside a loop, and the core count from a
// cgroup quota.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallel/parallel.hpp"

extern "C" int openblas_get_num_threads(void);

namespace {

struct Cores {
    explicit Cores(int n) { parallel::set_cores(n); }
    ~Cores() { parallel::set_cores(0); }
};

TEST(ForChunks, EveryIndexOnceInTheFixedChunks) {
    struct Case {
        long count, grain;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {5, 1}, {7, 7}, {100, 7}, {1000, 1}, {100000, 64}, {10, 0}};
    for (const int k : {1, 2, 7}) {
        const Cores cores(k);
        EXPECT_EQ(parallel::cores(), k);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(k) + " cores, count " + std::to_string(c.count));
            const long grain = std::max(c.grain, 1L);
            std::vector<std::atomic<int>> hits(static_cast<size_t>(c.count));
            std::atomic<long> bad{0};
            std::mutex m;
            std::vector<std::thread::id> ids;
            parallel::for_chunks(c.count, c.grain, [&](long b, long e) {
                if (b % grain != 0 || e != std::min(c.count, b + grain)) ++bad;
                for (long i = b; i < e; ++i) ++hits[static_cast<size_t>(i)];
                std::lock_guard lk(m);
                ids.push_back(std::this_thread::get_id());
            });
            EXPECT_EQ(bad.load(), 0);
            for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
            std::sort(ids.begin(), ids.end());
            EXPECT_LE(std::unique(ids.begin(), ids.end()) - ids.begin(), k);
        }
    }
}

TEST(ForChunks, NestedLoopsRunInline) {
    const Cores cores(7);
    std::vector<long> sums(64, 0);
    parallel::for_chunks(64, 1, [&](long b, long) {
        const auto outer = std::this_thread::get_id();
        parallel::for_chunks(100, 3, [&](long i0, long i1) {
            EXPECT_EQ(std::this_thread::get_id(), outer);
            for (long i = i0; i < i1; ++i) sums[static_cast<size_t>(b)] += i;
        });
    });
    for (long s : sums) EXPECT_EQ(s, 4950);
}

TEST(ForChunks, AnErrorInABodyReachesTheCallerAndThePoolGoesOn) {
    for (const int k : {1, 2, 7}) {
        const Cores cores(k);
        EXPECT_THROW(parallel::for_chunks(1000, 1,
                                          [&](long b, long) {
                                              if (b == 500) throw std::runtime_error("chunk 500");
                                          }),
                     std::runtime_error);
        std::atomic<long> n{0};
        parallel::for_chunks(1000, 1, [&](long, long) { ++n; });
        EXPECT_EQ(n.load(), 1000);
    }
}

TEST(ForChunks, BlasStaysOnOneThreadInsideALoop) {
    const Cores cores(4);
    EXPECT_EQ(openblas_get_num_threads(), 4);
    std::atomic<int> most{0};
    parallel::for_chunks(64, 1, [&](long, long) {
        const int t = openblas_get_num_threads();
        int m = most.load();
        while (t > m && !most.compare_exchange_weak(m, t)) {
        }
    });
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(openblas_get_num_threads(), 4);
    {
        const parallel::BlasThreads two(2);
        EXPECT_EQ(openblas_get_num_threads(), 2);
    }
    EXPECT_EQ(openblas_get_num_threads(), 4);
}

TEST(Cores, AtMostTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(parallel::cores(), 1);
    EXPECT_LE(parallel::cores(), CPU_COUNT(&set));
}

TEST(Cores, CgroupQuotaInWholeCores) {
    struct Case {
        const char* text;
        int cores;
    };
    const Case cases[] = {
        {"max 100000\n", 0},      {"100000 100000\n", 1}, {"150000 100000\n", 2}, {"50000 100000", 1},
        {"800000 100000\n", 8},   {"", 0},                {"garbage", 0},         {"-1 100000", 0},
        {"100000 0", 0},          {"max", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parallel::detail::cpu_max_cores(c.text), c.cores) << c.text;
}

}  // namespace
