#include "engine/blas.hpp"

#include <algorithm>

#include "parallel/parallel.hpp"

namespace engine {

namespace {

// Columns and rows of one block: a block is a product of order kBlockCols (or kBlockRows)
// by the other dimension by the inner one, long enough for the library's kernels and small
// enough to spread over the cores.
constexpr long kBlockCols = 128;
constexpr long kBlockRows = 512;

bool is(const char* op, char c) { return *op == c || *op == c + ('a' - 'A'); }

}  // namespace

void gemm_blocks(const char* transa, const char* transb, int m, int n, int k, double alpha, const double* a, int lda,
                 const double* b, int ldb, double beta, double* c, int ldc) {
    if (m < 1 || n < 1) return;
    if (n >= 2 * kBlockCols) {
        // Columns c0.. of C take columns c0.. of op(B).
        parallel::for_chunks(n, kBlockCols, [&](int, long c0, long c1) {
            const int w = static_cast<int>(c1 - c0);
            const double* bb = is(transb, 'N') ? b + c0 * ldb : b + c0;
            dgemm_(transa, transb, &m, &w, &k, &alpha, a, &lda, bb, &ldb, &beta, c + c0 * ldc, &ldc, 1, 1);
        });
    } else {
        // Rows r0.. of C take rows r0.. of op(A); a C of fewer than two blocks of rows is
        // one call.
        parallel::for_chunks(m, kBlockRows, [&](int, long r0, long r1) {
            const int h = static_cast<int>(r1 - r0);
            const double* ab = is(transa, 'N') ? a + r0 : a + r0 * lda;
            dgemm_(transa, transb, &h, &n, &k, &alpha, ab, &lda, b, &ldb, &beta, c + r0, &ldc, 1, 1);
        });
    }
}

void trmm_blocks(const char* side, const char* uplo, const char* transa, int m, int n, const double* a, int lda,
                 double* b, int ldb) {
    if (m < 1 || n < 1) return;
    const double one = 1.0;
    if (is(side, 'L')) {
        parallel::for_chunks(n, kBlockCols, [&](int, long c0, long c1) {
            const int w = static_cast<int>(c1 - c0);
            dtrmm_(side, uplo, transa, "N", &m, &w, &one, a, &lda, b + c0 * ldb, &ldb, 1, 1, 1, 1);
        });
    } else {
        parallel::for_chunks(m, kBlockRows, [&](int, long r0, long r1) {
            const int h = static_cast<int>(r1 - r0);
            dtrmm_(side, uplo, transa, "N", &h, &n, &one, a, &lda, b + r0, &ldb, 1, 1, 1, 1);
        });
    }
}

}  // namespace engine
