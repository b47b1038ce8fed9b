// The thread team of the knot-subset routines: every item runs once, a job started and
// waited for later overlaps the caller's own work, and a failure in an item reaches the
// caller after the other items have ended.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "knofit/team.hpp"

namespace {

TEST(Team, EveryItemOnceForAnyTeamSize) {
    for (int threads : {1, 2, 5}) {
        knofit::Team team(threads);
        for (long count : {0L, 1L, 7L, 1000L}) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
            team.run(count, [&](long k, int w) {
                EXPECT_GE(w, 0);
                EXPECT_LT(w, team.size());
                ++hits[static_cast<size_t>(k)];
            });
            for (long k = 0; k < count; ++k) EXPECT_EQ(hits[static_cast<size_t>(k)].load(), 1) << threads << " " << k;
        }
    }
}

TEST(Team, StartThenWaitAfterOtherWork) {
    knofit::Team team(3);
    std::vector<long> out(500, 0);
    team.start(500, [&](long k, int) { out[static_cast<size_t>(k)] = k * k; });
    long mine = 0;
    for (long k = 0; k < 1000; ++k) mine += k;  // the caller's own work meanwhile
    team.wait();
    EXPECT_EQ(mine, 499500);
    for (long k = 0; k < 500; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], k * k);
}

TEST(Team, FailureReachesTheCaller) {
    knofit::Team team(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(team.run(200,
                          [&](long k, int) {
                              ++ran;
                              if (k == 37) throw std::runtime_error("item failed");
                          }),
                 std::runtime_error);
    EXPECT_GE(ran.load(), 1);
    // The team serves the next job whole.
    std::atomic<long> sum{0};
    team.run(100, [&](long k, int) { sum += k; });
    EXPECT_EQ(sum.load(), 4950);
}

}  // namespace
