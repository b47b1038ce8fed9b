#include "knofit/team.hpp"

#include "parallel/parallel.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace knofit {

int kernel_threads() { return parallel::cores(); }

Team::Team(int threads) {
    for (int t = 1; t < threads; ++t) {
        try {
            workers_.emplace_back([this, t] { work(t); });
        } catch (const std::system_error&) {
            break;  // run on the threads that could be started
        }
    }
}

Team::~Team() {
    {
        std::lock_guard<std::mutex> lk(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& th : workers_) th.join();
}

void Team::take(int id) {
    try {
        for (long k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) body_(k, id);
    } catch (...) {
        // The first failure ends the job: no item is started after it, and wait() throws it.
        next_.store(count_, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lk(mu_);
        if (!error_) error_ = std::current_exception();
    }
}

void Team::work(int id) {
    std::unique_lock<std::mutex> lk(mu_);
    long seen = 0;
    for (;;) {
        wake_.wait(lk, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        ++busy_;
        lk.unlock();
        take(id);
        lk.lock();
        if (--busy_ == 0) idle_.notify_all();
    }
}

void Team::start(long count, Body body) {
    {
        // A worker late for the previous job may still be looking at it.
        std::unique_lock<std::mutex> lk(mu_);
        idle_.wait(lk, [&] { return busy_ == 0; });
        body_ = std::move(body);
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        ++generation_;
    }
    if (!workers_.empty() && count > 1) wake_.notify_all();
}

void Team::wait() {
    take(0);
    std::unique_lock<std::mutex> lk(mu_);
    idle_.wait(lk, [&] { return busy_ == 0; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

}  // namespace knofit
