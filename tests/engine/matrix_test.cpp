// Matrix views: in the sanitizer tree every element index is checked, and an index outside
// the view stops the program with the index and the extent.
#include <gtest/gtest.h>

#include <vector>

#include "engine/matrix.hpp"

namespace {

TEST(MatrixView, ElementsAndBlocksAddressColumnMajorStorage) {
    std::vector<double> a(12);
    for (int k = 0; k < 12; ++k) a[static_cast<size_t>(k)] = k;
    // A 3 by 3 view with leading dimension 4 over 12 numbers: (i, j) is a[(i-1) + 4(j-1)].
    const engine::Mat v(a.data(), 3, 3, 4);
    EXPECT_EQ(v(1, 1), 0.0);
    EXPECT_EQ(v(3, 1), 2.0);
    EXPECT_EQ(v(2, 3), 9.0);
    const engine::Mat b = v.block(2, 2, 2, 2);
    EXPECT_EQ(b(1, 1), 5.0);
    EXPECT_EQ(b(2, 2), 10.0);
    // An empty block addresses nothing, wherever it starts.
    EXPECT_EQ(v.block(4, 1, 0, 3).rows, 0);
    EXPECT_EQ(engine::Mat().block(1, 1, 0, 0).p, nullptr);
}

#ifdef ENGINE_CHECKED_ACCESS
TEST(MatrixViewDeathTest, IndexOutsideTheViewStops) {
    std::vector<double> a(12);
    const engine::Mat v(a.data(), 3, 2, 4);
    EXPECT_DEATH(v(0, 1), R"(matrix index \(0, 1\) outside 3 x 2)");
    EXPECT_DEATH(v(4, 1), R"(matrix index \(4, 1\) outside 3 x 2)");
    EXPECT_DEATH(v(1, 3), R"(matrix index \(1, 3\) outside 3 x 2)");
    // Within the leading dimension but outside the view's rows.
    EXPECT_DEATH(v.block(2, 1, 2, 1)(3, 1), R"(matrix index \(3, 1\) outside 2 x 1)");
    engine::Matrix m(2, 2);
    EXPECT_DEATH(m(3, 2) = 1.0, R"(matrix index \(3, 2\) outside 2 x 2)");
}
#endif

}  // namespace
