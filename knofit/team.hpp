// The one place where the knot-subset routines start threads: a team that lives as long as
// a routine's call, whose idle workers sleep (they never spin beside other work on a
// shared machine), and whose caller takes part in every job, so that a job finishes even
// when the workers are slow to be scheduled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace knofit {

class Team {
public:
    // body(item, worker): worker 0 is the calling thread, 1..size()-1 the team's threads.
    using Body = std::function<void(long, int)>;

    // A team of `threads` threads, the caller included (fewer when the system refuses).
    explicit Team(int threads);
    ~Team();
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // Hands items 0..count-1 to the workers and returns at once; at most one job at a time.
    void start(long count, Body body);
    // The caller takes the items still waiting, then waits until every item is done; an
    // exception from an item is thrown here, once the others have ended.
    void wait();
    void run(long count, Body body) {
        start(count, std::move(body));
        wait();
    }

private:
    void work(int id);
    void take(int id);

    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::condition_variable wake_, idle_;
    Body body_;
    long count_ = 0;
    std::atomic<long> next_{0};
    long generation_ = 0;
    int busy_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
};

// Threads of the knot-subset routines: the cores the suite's pool uses (affinity mask and CPU quota).
int kernel_threads();

}  // namespace knofit
