// Column-major matrix views with 1-based element access, as the algorithms are written.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

// A view of a column-major block: element (i, j), 1-based, is p[(i-1) + (j-1)*ld].
// &a(i, j) hands a sub-block to BLAS or LAPACK with the same leading dimension.
template <class T>
struct MatView {
    T* p = nullptr;
    long rows = 0, cols = 0, ld = 0;

    MatView() = default;
    MatView(T* data, long r, long c, long lead) : p(data), rows(r), cols(c), ld(lead) {}
    MatView(T* data, long r, long c) : MatView(data, r, c, r) {}

    T& operator()(long i, long j) const { return p[(i - 1) + (j - 1) * ld]; }
    T* col(long j) const { return p + (j - 1) * ld; }
    // The block starting at (i, j) with r rows and c columns.
    MatView block(long i, long j, long r, long c) const { return MatView(&(*this)(i, j), r, c, ld); }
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
    double& operator()(long i, long j) { return data[static_cast<std::size_t>((i - 1) + (j - 1) * rows)]; }
    double operator()(long i, long j) const { return data[static_cast<std::size_t>((i - 1) + (j - 1) * rows)]; }
    Mat view() { return Mat(data.data(), rows, cols, rows); }
    CMat view() const { return CMat(data.data(), rows, cols, rows); }
};

}  // namespace engine
