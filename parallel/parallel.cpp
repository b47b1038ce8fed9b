#include "parallel/parallel.hpp"

#include "recio/run_signals.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

extern "C" {
void openblas_set_num_threads(int num_threads);
// OpenBLAS's own, in its threaded builds: stops its threads. Weak, so that a BLAS library
// without it still links.
int blas_thread_shutdown_(void) __attribute__((weak));
}

namespace parallel {

namespace detail {

int cpu_max_cores(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string quota;
    long long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
    long long q = 0;
    try {
        q = std::stoll(quota);
    } catch (...) {
        return 0;
    }
    if (q <= 0) return 0;
    return static_cast<int>(std::min<long long>((q + period - 1) / period, 1 << 20));
}

}  // namespace detail

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The smallest quota of the process's cgroup and its ancestors, in whole cores; 0 for none.
int cgroup_cores() {
    int best = 0;
    auto take = [&](int c) {
        if (c > 0 && (best == 0 || c < best)) best = c;
    };
    std::istringstream lines(read_file("/proc/self/cgroup"));
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path
        const auto a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string ctrl = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        if (ctrl.empty()) {  // v2: cpu.max in the group and each ancestor
            for (;;) {
                take(detail::cpu_max_cores(read_file("/sys/fs/cgroup" + path + "/cpu.max")));
                if (path.empty() || path == "/") break;
                path = path.substr(0, path.rfind('/'));
            }
        } else if (("," + ctrl + ",").find(",cpu,") != std::string::npos) {  // v1
            for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                for (std::string p = path;;) {
                    const std::string q = read_file(std::string(mount) + p + "/cpu.cfs_quota_us");
                    const std::string r = read_file(std::string(mount) + p + "/cpu.cfs_period_us");
                    if (!q.empty() && !r.empty()) take(detail::cpu_max_cores(q + " " + r));
                    if (p.empty() || p == "/") break;
                    p = p.substr(0, p.rfind('/'));
                }
            }
        }
    }
    return best;
}

int detect_cores() {
    int n = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (const int q = cgroup_cores(); q > 0) n = std::min(n, q);
    return std::max(n, 1);
}

std::atomic<int> forced{0};

int detected() {
    static const int n = detect_cores();
    return n;
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Spins on `ready` for about 30 microseconds: long enough to catch the next loop of a
// sequence of short ones, short enough not to take a core from other work for long.
template <class Ready>
bool spin(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
    for (;;) {
        for (int k = 0; k < 32; ++k) {
            if (ready()) return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() >= until) return ready();
    }
}

// The worker number of the loop body this thread is running: 0 on the caller of a loop,
// 1.. on the pool's workers, -1 outside any loop. A loop started inside a body runs inline
// under the body's number.
thread_local int loop_worker = -1;

class Pool {
public:
    ~Pool() {
        {
            std::lock_guard lk(m_);
            stop_ = true;
        }
        wake_seq_.fetch_add(1);
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Runs the loop on the caller and `helpers` workers.
    void run(long nchunks, int helpers, long count, long grain, detail::ChunkFn fn, void* ctx) {
        while (static_cast<int>(threads_.size()) < helpers) {
            const int index = static_cast<int>(threads_.size());
            // A worker starts with the signals that end a run blocked (it inherits the mask):
            // they are handled on the main thread, never in a loop body.
            sigset_t mask;
            const sigset_t run_signals = recio::run_signal_set();
            pthread_sigmask(SIG_BLOCK, &run_signals, &mask);
            threads_.emplace_back([this, index] { worker(index); });
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
        fn_ = fn;
        ctx_ = ctx;
        count_ = count;
        grain_ = grain;
        error_ = nullptr;
        failed_.store(false);
        done_.store(0);
        nchunks_ = nchunks;
        helpers_.store(helpers);
        const uint64_t gen = (ticket_.load() >> 32) + 1;
        limit_.store(gen << 32 | static_cast<uint64_t>(nchunks), std::memory_order_release);
        ticket_.store(gen << 32, std::memory_order_release);
        wake_seq_.fetch_add(1);
        if (sleepers_.load() > 0) {
            { std::lock_guard lk(m_); }
            cv_.notify_all();
        }
        take_chunks(0);
        if (!spin([&] { return done_.load(std::memory_order_acquire) == nchunks; })) {
            std::unique_lock lk(done_m_);
            caller_sleeping_.store(true);
            done_cv_.wait(lk, [&] { return done_.load() == nchunks; });
            caller_sleeping_.store(false);
        }
        if (error_) std::rethrow_exception(error_);
    }

private:
    void worker(int index) {
        loop_worker = index + 1;
        uint32_t seen = 0;
        for (;;) {
            if (!spin([&] { return wake_seq_.load(std::memory_order_acquire) != seen; })) {
                std::unique_lock lk(m_);
                sleepers_.fetch_add(1);
                cv_.wait(lk, [&] { return wake_seq_.load() != seen || stop_; });
                sleepers_.fetch_sub(1);
                if (stop_) return;
            }
            seen = wake_seq_.load(std::memory_order_acquire);
            if (index < helpers_.load()) take_chunks(index + 1);
        }
    }

    // Takes chunks of the current loop, as worker `id`, until none is left.
    void take_chunks(int id) {
        for (;;) {
            uint64_t t = ticket_.load(std::memory_order_acquire);
            const uint64_t l = limit_.load(std::memory_order_acquire);
            if ((t >> 32) != (l >> 32) || (t & 0xffffffffu) >= (l & 0xffffffffu)) return;
            if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
            // This chunk belongs to the loop being run: its fields stay put until it is done.
            const long k = static_cast<long>(t & 0xffffffffu);
            // Read before the chunk is counted done: after that the caller may start the next loop.
            const long total = nchunks_;
            if (!failed_.load(std::memory_order_relaxed)) {
                try {
                    fn_(ctx_, id, k * grain_, std::min(count_, (k + 1) * grain_));
                } catch (...) {
                    std::lock_guard lk(error_m_);
                    if (!error_) error_ = std::current_exception();
                    failed_.store(true);
                }
            }
            if (done_.fetch_add(1) + 1 == total && caller_sleeping_.load()) {
                { std::lock_guard lk(done_m_); }
                done_cv_.notify_one();
            }
        }
    }

    std::vector<std::thread> threads_;
    // The loop: ticket is (generation, next chunk), limit (generation, chunk count).
    std::atomic<uint64_t> ticket_{0}, limit_{0};
    std::atomic<long> done_{0};
    std::atomic<int> helpers_{0};
    std::atomic<bool> failed_{false};
    long nchunks_ = 0, count_ = 0, grain_ = 1;
    detail::ChunkFn fn_ = nullptr;
    void* ctx_ = nullptr;
    std::exception_ptr error_;
    std::mutex error_m_;
    // Waking the workers, and the caller waiting for the last chunk.
    std::atomic<uint32_t> wake_seq_{0};
    std::atomic<int> sleepers_{0};
    bool stop_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> caller_sleeping_{false};
    std::mutex done_m_;
    std::condition_variable done_cv_;
};

// One loop at a time runs on the pool; a second caller runs its loop inline.
std::mutex pool_use;

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

// OpenBLAS runs on one thread: its threaded routines split sums (of a product's inner
// dimension, of a symmetric or triangular product's partial results) by thread, so that
// their results depend on the number of threads. The pool runs blocks of the large
// products instead, each block one single-threaded call, whatever the core count.
//
// The threads the library started when it was loaded can then never get work; idle, they
// spin, calling sched_yield, for 2^28 processor cycles (about a tenth of a second) beside
// the pool's workers. They are stopped, once. The order matters: the library starts its
// threads again when its thread count is set while they are stopped, and a call on one
// thread never starts them.
void configure() {
    static std::once_flag once;
    std::call_once(once, [] {
        openblas_set_num_threads(1);
        if (blas_thread_shutdown_) blas_thread_shutdown_();
    });
}

int cores() {
    const int f = forced.load();
    return f > 0 ? f : detected();
}

void set_cores(int n) { forced.store(std::max(n, 0)); }

namespace detail {

void run_chunks(long count, long grain, ChunkFn fn, void* ctx) {
    // Chunk numbers fit the 32 bits the pool keeps for them.
    grain = std::max(grain, (count + 0x3fffffffL) / 0x40000000L);
    const long nchunks = (count + grain - 1) / grain;
    const int width = static_cast<int>(std::min<long>(cores(), nchunks));
    std::unique_lock lk(pool_use, std::defer_lock);
    if (width <= 1 || loop_worker >= 0 || !lk.try_lock()) {
        const int id = std::max(loop_worker, 0);
        for (long k = 0; k < nchunks; ++k) fn(ctx, id, k * grain, std::min(count, (k + 1) * grain));
        return;
    }
    loop_worker = 0;
    try {
        pool().run(nchunks, width - 1, count, grain, fn, ctx);
    } catch (...) {
        loop_worker = -1;
        throw;
    }
    loop_worker = -1;
}

}  // namespace detail

}  // namespace parallel
