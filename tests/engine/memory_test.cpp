// Allocation stages: byte counts that saturate, the stage refused before it is allocated,
// and a failed allocation turned into the stage's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "engine/data_points.hpp"
#include "engine/fit_road.hpp"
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

// A stage's estimate is the sum of the shapes it names, and allocating it creates exactly
// those arrays: 10 by 3 doubles (240 bytes), 7 ints (28), 5 by 6 flags (30), room for 4
// doubles (32) and work of 2 by 5 doubles (80) that it does not allocate: 410 bytes.
TEST(Memory, StageDescribesItsArraysOnce) {
    engine::Matrix m;
    std::vector<int> ints;
    engine::FlagMatrix flags;
    std::vector<double> room;
    engine::Stage stage;
    stage.matrix(m, 10, 3).vector(ints, 7, 9).matrix(flags, 5, 6).reserve(room, 4).work(8, 2, 5);
    EXPECT_EQ(stage.bytes(), 410u);

    stage.allocate(410, "STAGE MESSAGE");
    EXPECT_EQ(m.rows, 10);
    EXPECT_EQ(m.cols, 3);
    EXPECT_EQ(m.data.size(), 30u);
    EXPECT_EQ(ints, std::vector<int>(7, 9));
    EXPECT_EQ(flags.data.size(), 30u);
    EXPECT_TRUE(room.empty());
    EXPECT_GE(room.capacity(), 4u);

    // One byte short: refused before any array is touched.
    engine::Matrix untouched;
    engine::Stage short_stage;
    short_stage.matrix(untouched, 10, 3).work(8, 2, 5);
    try {
        short_stage.allocate(319, "STAGE MESSAGE");
        ADD_FAILURE() << "a stage above its limit was allocated";
    } catch (const recio::Fatal& f) {
        EXPECT_STREQ(f.what(), "STAGE MESSAGE");
    }
    EXPECT_TRUE(untouched.data.empty());
}

// The point arrays of 100 points (label width 8, 3 head variables in 5 columns, 2 surface
// variables, 2 surfaces, 1 relative variance column): index 400, labels 100 * 20 = 2000,
// x 100 * 5 * 8 = 4000, xs 100 * 4 * 8 = 3200, z 1600, sigma 800, flags 200 bytes; and the
// estimate is what the arrays hold.
TEST(Memory, PointArraysEstimateIsWhatTheyHold) {
    engine::DataPoints pts;
    engine::Stage stage;
    pts.describe(stage, 100, 8, 3, 2, 2, 1, 5);
    EXPECT_EQ(stage.bytes(), 12200u);
    stage.allocate(12200, "STAGE MESSAGE");
    const std::uint64_t held = pts.index.size() * sizeof(int) + pts.site.size() * sizeof(engine::SiteLabel) +
                               (pts.x.data.size() + pts.xs.data.size() + pts.z.data.size() + pts.sigma.data.size()) *
                                   sizeof(double) +
                               pts.flag.data.size();
    EXPECT_EQ(held, 12200u);
    EXPECT_EQ(pts.ld, 100);
    EXPECT_EQ(pts.label_width, 8);
    EXPECT_EQ(pts.x.cols, 5);
    EXPECT_EQ(pts.xs.cols, 4);

    // The constructor makes the same arrays.
    const engine::DataPoints made(100, 8, 3, 2, 2, 1, 5);
    EXPECT_EQ(made.x.data.size(), pts.x.data.size());
    EXPECT_EQ(made.site.size(), pts.site.size());
    EXPECT_EQ(made.flag.data.size(), pts.flag.data.size());
}

// The per-surface results of 3 surfaces, 2 relative variance columns and a null space of
// 4: counts 3 * 4 = 12, sixteen statistics 16 * 3 * 8 = 384, mean relative variances 16,
// null-space coefficients 4 * 3 * 8 = 96 and their covariances 4 * 4 * 3 * 8 = 384 bytes.
TEST(Memory, SurfaceResultsEstimate) {
    engine::SurfaceResults res;
    engine::Stage stage;
    res.describe(stage, 3, 2, 4);
    EXPECT_EQ(stage.bytes(), 892u);
    stage.make();
    EXPECT_EQ(res.nums.size(), 3u);
    EXPECT_EQ(res.zqz.size(), 3u);
    EXPECT_EQ(res.avvar.size(), 2u);
    EXPECT_EQ(res.b.cols, 12);
}

}  // namespace
