// Allocation stages: byte counts that saturate, the stage refused before it is allocated,
// and a failed allocation turned into the stage's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "engine/memory.hpp"

namespace {

TEST(Memory, ByteCounts) {
    EXPECT_EQ(engine::Bytes().add(8, 10, 3).add(4, 7).add(1, 5, 2, 3).value(), 240u + 28u + 30u);
    // A negative or zero count is an empty array.
    EXPECT_EQ(engine::Bytes().add(8, -4, 3).add(8, 5, 0).value(), 0u);
    // Absurd dimensions saturate rather than wrap around to a small number.
    const long long big = 2147483647;
    EXPECT_EQ(engine::Bytes().add(8, big, big, big).value(), engine::Bytes::kMax);
    EXPECT_EQ(engine::Bytes().add(8, big, big, 4).add(8, big, big, 4).add(8, big, big, 4).value(),
              engine::Bytes::kMax);
}

TEST(Memory, AvailableIsPlausible) {
    const std::uint64_t a = engine::memory_available();
    EXPECT_GT(a, std::uint64_t{16} << 20);  // a machine that builds the suite has 16 MB to spare
    EXPECT_LT(a, engine::Bytes::kMax);
}

std::string stage(std::uint64_t bytes, std::uint64_t limit, bool throw_bad_alloc, bool& ran) {
    ran = false;
    try {
        engine::allocate_stage(bytes, limit, "STAGE MESSAGE", [&] {
            ran = true;
            if (throw_bad_alloc) throw std::bad_alloc();
        });
    } catch (const recio::Fatal& f) {
        return f.what();
    }
    return "";
}

TEST(Memory, Stages) {
    bool ran = false;
    EXPECT_EQ(stage(1000, 1000, false, ran), "");
    EXPECT_TRUE(ran);
    EXPECT_EQ(stage(1001, 1000, false, ran), "STAGE MESSAGE");
    EXPECT_FALSE(ran);  // refused before anything is allocated
    EXPECT_EQ(stage(10, 1000, true, ran), "STAGE MESSAGE");
    EXPECT_TRUE(ran);
    // Without a limit the machine's memory decides: more than any machine has is refused.
    EXPECT_EQ(stage(engine::Bytes::kMax, 0, false, ran), "STAGE MESSAGE");
    EXPECT_FALSE(ran);
    EXPECT_EQ(stage(1024, 0, false, ran), "");
}

}  // namespace
