// Matrix views: in the sanitizer tree every element index, column and block is checked,
// and one outside the view stops the program with the index and the extent.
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

TEST(MatrixViewDeathTest, ColumnOrBlockOutsideTheViewStops) {
    std::vector<double> a(12);
    const engine::Mat v(a.data(), 3, 2, 4);
    // Column 3 lies within the storage (leading dimension 4, 12 numbers) but not the view.
    EXPECT_DEATH(v.col(3), R"(matrix column 3 outside 2 columns)");
    EXPECT_DEATH(v.col(0), R"(matrix column 0 outside 2 columns)");
    // A block whose start is inside but whose extent is not, in rows or in columns.
    EXPECT_DEATH(v.block(2, 1, 3, 1), R"(matrix block \(2, 1\) of 3 x 1 outside 3 x 2)");
    EXPECT_DEATH(v.block(1, 2, 1, 2), R"(matrix block \(1, 2\) of 1 x 2 outside 3 x 2)");
    EXPECT_DEATH(v.block(0, 1, 1, 1), R"(matrix block \(0, 1\) of 1 x 1 outside 3 x 2)");
    // The whole view, its last column and an empty block past its end are inside.
    EXPECT_EQ(v.block(1, 1, 3, 2).p, a.data());
    EXPECT_EQ(v.col(2), a.data() + 4);
    EXPECT_EQ(v.block(4, 3, 0, 0).rows, 0);
}
#endif

}  // namespace
