// Column-major matrix views with 1-based element access, as the algorithms are written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace engine {

// Element access is checked in the sanitizer tree (ENGINE_CHECKED_ACCESS): an index
// outside the view stops the program at once with the index and the extent, where an
// unchecked access would read or write a neighbouring array without a word. So are a
// column (col) and a non-empty block, which must lie inside the view.
#ifdef ENGINE_CHECKED_ACCESS
[[noreturn]] inline void index_fault(long i, long j, long rows, long cols) {
    std::fprintf(stderr, "matrix index (%ld, %ld) outside %ld x %ld\n", i, j, rows, cols);
    std::abort();
}
[[noreturn]] inline void column_fault(long j, long cols) {
    std::fprintf(stderr, "matrix column %ld outside %ld columns\n", j, cols);
    std::abort();
}
[[noreturn]] inline void block_fault(long i, long j, long r, long c, long rows, long cols) {
    std::fprintf(stderr, "matrix block (%ld, %ld) of %ld x %ld outside %ld x %ld\n", i, j, r, c, rows, cols);
    std::abort();
}
#define ENGINE_CHECK_INDEX(i, j, rows, cols) \
    ((i) < 1 || (i) > (rows) || (j) < 1 || (j) > (cols) ? ::engine::index_fault(i, j, rows, cols) : void())
#define ENGINE_CHECK_COLUMN(j, cols) ((j) < 1 || (j) > (cols) ? ::engine::column_fault(j, cols) : void())
#define ENGINE_CHECK_BLOCK(i, j, r, c, rows, cols)                                                     \
    ((i) < 1 || (j) < 1 || (i) - 1 > (rows) - (r) || (j) - 1 > (cols) - (c)                           \
         ? ::engine::block_fault(i, j, r, c, rows, cols)                                               \
         : void())
#else
#define ENGINE_CHECK_INDEX(i, j, rows, cols) void()
#define ENGINE_CHECK_COLUMN(j, cols) void()
#define ENGINE_CHECK_BLOCK(i, j, r, c, rows, cols) void()
#endif

// A view of a column-major block: element (i, j), 1-based, is p[(i-1) + (j-1)*ld].
// &a(i, j) hands a sub-block to BLAS or LAPACK with the same leading dimension.
template <class T>
struct MatView {
    T* p = nullptr;
    long rows = 0, cols = 0, ld = 0;

    MatView() = default;
    MatView(T* data, long r, long c, long lead) : p(data), rows(r), cols(c), ld(lead) {}
    MatView(T* data, long r, long c) : MatView(data, r, c, r) {}

    T& operator()(long i, long j) const {
        ENGINE_CHECK_INDEX(i, j, rows, cols);
        return p[(i - 1) + (j - 1) * ld];
    }
    T* col(long j) const {
        ENGINE_CHECK_COLUMN(j, cols);
        return p + (j - 1) * ld;
    }
    // The block starting at (i, j) with r rows and c columns. An empty block addresses no
    // element: its start may lie past the view, or the view may have no storage at all.
    MatView block(long i, long j, long r, long c) const {
        if (r <= 0 || c <= 0 || p == nullptr) return MatView(p, r, c, ld);
        ENGINE_CHECK_BLOCK(i, j, r, c, rows, cols);
        return MatView(p + (i - 1) + (j - 1) * ld, r, c, ld);
    }
    operator MatView<const T>() const { return MatView<const T>(p, rows, cols, ld); }
};

using Mat = MatView<double>;
using CMat = MatView<const double>;

// An owning column-major matrix.
struct Matrix {
    long rows = 0, cols = 0;
    std::vector<double> data;

    Matrix() = default;
    Matrix(long r, long c, double fill = 0.0) : rows(r), cols(c), data(static_cast<std::size_t>(r * c), fill) {}
    double& operator()(long i, long j) {
        ENGINE_CHECK_INDEX(i, j, rows, cols);
        return data[static_cast<std::size_t>((i - 1) + (j - 1) * rows)];
    }
    double operator()(long i, long j) const {
        ENGINE_CHECK_INDEX(i, j, rows, cols);
        return data[static_cast<std::size_t>((i - 1) + (j - 1) * rows)];
    }
    Mat view() { return Mat(data.data(), rows, cols, rows); }
    CMat view() const { return CMat(data.data(), rows, cols, rows); }
};

// Copies rows 1..n of columns 1..k of `from` into columns c0+1..c0+k of `to`.
inline void copy_columns(CMat from, long n, long k, Mat to, long c0) {
    for (long j = 1; j <= k; ++j) std::memcpy(to.col(c0 + j), from.col(j), sizeof(double) * static_cast<std::size_t>(n));
}

// Grows a work vector to at least n elements and returns its data; it never shrinks, so
// that repeated calls reuse one allocation.
template <class T>
T* grow(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

}  // namespace engine
