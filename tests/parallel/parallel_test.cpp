// The pool: every index once in the fixed chunks on 1, 2 and 7 cores, each thread of a
// loop under a number of its own, nested loops, errors thrown by a body, BLAS on one
// thread whatever the core count, BLAS's own threads stopped, the workers' blocked
// signals, and the core count from a cgroup quota.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/parallel.hpp"
#include "recio/run_signals.hpp"

extern "C" {
int openblas_get_num_threads(void);
// OpenBLAS's own: nonzero while its threads run. Weak, as in parallel::configure.
extern int blas_server_avail __attribute__((weak));
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t ta_len, std::size_t tb_len);
}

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
            std::vector<std::pair<std::thread::id, int>> ids;  // (thread, its worker number)
            parallel::for_chunks(c.count, c.grain, [&](int worker, long b, long e) {
                if (b % grain != 0 || e != std::min(c.count, b + grain)) ++bad;
                for (long i = b; i < e; ++i) ++hits[static_cast<size_t>(i)];
                std::lock_guard lk(m);
                ids.emplace_back(std::this_thread::get_id(), worker);
            });
            EXPECT_EQ(bad.load(), 0);
            for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            EXPECT_LE(ids.size(), static_cast<size_t>(k));
            // One number per thread, below the core count, and no two threads sharing one:
            // work arrays kept per number are never used by two threads at once.
            std::vector<int> numbers;
            for (size_t t = 0; t < ids.size(); ++t) {
                if (t > 0) {
                    EXPECT_NE(ids[t].first, ids[t - 1].first) << "a thread under two numbers";
                }
                EXPECT_GE(ids[t].second, 0);
                EXPECT_LT(ids[t].second, k);
                numbers.push_back(ids[t].second);
            }
            std::sort(numbers.begin(), numbers.end());
            EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end()) << "two threads under one number";
        }
    }
}

TEST(ForChunks, NestedLoopsRunInline) {
    const Cores cores(7);
    std::vector<long> sums(64, 0);
    parallel::for_chunks(64, 1, [&](int outer_worker, long b, long) {
        const auto outer = std::this_thread::get_id();
        parallel::for_chunks(100, 3, [&](int worker, long i0, long i1) {
            EXPECT_EQ(std::this_thread::get_id(), outer);
            EXPECT_EQ(worker, outer_worker);
            for (long i = i0; i < i1; ++i) sums[static_cast<size_t>(b)] += i;
        });
    });
    for (long s : sums) EXPECT_EQ(s, 4950);
}

TEST(ForChunks, AnErrorInABodyReachesTheCallerAndThePoolGoesOn) {
    for (const int k : {1, 2, 7}) {
        const Cores cores(k);
        EXPECT_THROW(parallel::for_chunks(1000, 1,
                                          [&](int, long b, long) {
                                              if (b == 500) throw std::runtime_error("chunk 500");
                                          }),
                     std::runtime_error);
        std::atomic<long> n{0};
        parallel::for_chunks(1000, 1, [&](int, long, long) { ++n; });
        EXPECT_EQ(n.load(), 1000);
    }
}

// A threaded BLAS call splits its sums by thread: BLAS stays on one thread, inside the
// pool's loops and outside them, whatever the core count.
// The signals that end a run are blocked in every worker, so that they reach the thread
// that removes the run's outputs, never a worker in the middle of a chunk. The first chunk
// waits until another thread has taken the second, so that a worker runs one.
TEST(ForChunks, WorkersBlockTheSignalsThatEndARun) {
    Cores cores(4);
    std::atomic<int> started{0};
    std::mutex m;
    std::vector<std::pair<int, sigset_t>> masks;  // of the threads other than the caller
    parallel::for_chunks(2, 1, [&](int worker, long begin, long) {
        ++started;
        if (worker != 0) {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            std::lock_guard<std::mutex> lock(m);
            masks.emplace_back(worker, mask);
        }
        for (int k = 0; begin == 0 && started < 2 && k < 20000; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_FALSE(masks.empty()) << "no worker ran a chunk";
    for (const auto& [worker, mask] : masks)
        for (const int sig : recio::kRunSignals) EXPECT_TRUE(sigismember(&mask, sig)) << "worker " << worker << ", signal " << sig;
}

TEST(ForChunks, BlasOnOneThreadOnAnyCoreCount) {
    for (const int k : {1, 3, 8}) {
        const Cores cores(k);
        EXPECT_EQ(openblas_get_num_threads(), 1) << k;
        std::atomic<int> most{0};
        parallel::for_chunks(64, 1, [&](int, long, long) {
            const int t = openblas_get_num_threads();
            int m = most.load();
            while (t > m && !most.compare_exchange_weak(m, t)) {
            }
        });
        EXPECT_EQ(most.load(), 1) << k;
        EXPECT_EQ(openblas_get_num_threads(), 1) << k;
    }
}

// The threads of this process, from /proc.
long thread_count() {
    long n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
}

// The threads the BLAS library started when it was loaded are stopped, and a large product,
// on the caller or inside a pool loop, starts none again.
TEST(Blas, ItsThreadsStoppedAndNotStartedAgain) {
    if (&blas_server_avail == nullptr) GTEST_SKIP() << "a BLAS library without a thread server";
    EXPECT_EQ(blas_server_avail, 0);
    const int m = 600;
    std::vector<double> a(static_cast<size_t>(m) * m, 1.0), c(a.size());
    const double one = 1.0, zero = 0.0;
    parallel::for_chunks(2, 1, [](int, long, long) {});
    const long threads = thread_count();
    dgemm_("N", "N", &m, &m, &m, &one, a.data(), &m, a.data(), &m, &zero, c.data(), &m, 1, 1);
    EXPECT_EQ(c[0], m);
    parallel::for_chunks(2, 1, [&](int, long k, long) {
        std::vector<double> ck(a.size());
        dgemm_("N", "N", &m, &m, &m, &one, a.data(), &m, a.data(), &m, &zero, ck.data(), &m, 1, 1);
        EXPECT_EQ(ck[0], m) << k;
    });
    EXPECT_EQ(blas_server_avail, 0);
    EXPECT_EQ(thread_count(), threads);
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
