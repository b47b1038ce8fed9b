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

// The large matrices: column-major with the row count as leading dimension, small and
// large ones alike (a large one lies on a 2 MB boundary), movable, empty when a dimension
// is not positive.
TEST(Memory, LargeMatrix) {
    for (long n : {3L, 600L}) {
        engine::LargeMatrix m(n, n);
        engine::Mat v = m.view();
        ASSERT_EQ(v.rows, n);
        ASSERT_EQ(v.ld, n);
        for (long j = 1; j <= n; ++j)
            for (long i = 1; i <= n; ++i) v(i, j) = static_cast<double>(i + 1000 * j);
        EXPECT_EQ(v.p[(2 - 1) + (3 - 1) * n], 3002.0);
        if (n * n * 8 >= (1L << 21)) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.p) % (1u << 21), 0u);
        }
        engine::LargeMatrix moved = std::move(m);
        EXPECT_EQ(moved.view().p, v.p);
        EXPECT_EQ(moved.view()(n, n), static_cast<double>(n + 1000 * n));
        EXPECT_EQ(m.view().p, nullptr);
    }
    EXPECT_EQ(engine::LargeMatrix(0, 5).view().p, nullptr);
    EXPECT_EQ(engine::LargeMatrix(-1, 5).view().p, nullptr);
}

}  // namespace
