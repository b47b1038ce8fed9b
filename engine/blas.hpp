// The BLAS and LAPACK routines the engine calls, with the Fortran calling convention:
// trailing underscore, every argument by pointer, and one hidden length (size_t) per
// character argument, appended at the end.
#pragma once

#include <cstddef>
#include <string>

#include "recio/error.hpp"

extern "C" {

// Level 1.
double dnrm2_(const int* n, const double* x, const int* incx);
void drot_(const int* n, double* x, const int* incx, double* y, const int* incy, const double* c, const double* s);
void drotg_(double* a, double* b, double* c, double* s);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);

// Level 2.
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t trans_len);
void dsymv_(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda, const double* x,
            const int* incx, const double* beta, double* y, const int* incy, std::size_t uplo_len);

// Level 3.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t side_len,
            std::size_t uplo_len, std::size_t transa_len, std::size_t diag_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t side_len,
            std::size_t uplo_len, std::size_t transa_len, std::size_t diag_len);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc, std::size_t uplo_len,
            std::size_t trans_len);
void dsyr2k_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
             const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc,
             std::size_t uplo_len, std::size_t trans_len);

// LAPACK: an elementary reflector, and the unblocked reduction to tridiagonal form.
void dlarfg_(const int* n, double* alpha, double* x, const int* incx, double* tau);
void dsytd2_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau, int* info,
             std::size_t uplo_len);

// LAPACK: Householder reduction of a symmetric matrix to tridiagonal form, and the
// orthogonal matrix of that reduction.
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info, std::size_t uplo_len);
void dorgtr_(const char* uplo, const int* n, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info, std::size_t uplo_len);
// LAPACK: the pieces of the orthogonal matrix of a QL factorisation (the form the
// reduction's reflectors take): the triangular factor of a block of reflectors, the block
// applied to a matrix, and the unblocked generation of a few columns.
void dlarft_(const char* direct, const char* storev, const int* n, const int* k, const double* v, const int* ldv,
             const double* tau, double* t, const int* ldt, std::size_t direct_len, std::size_t storev_len);
void dlarfb_(const char* side, const char* trans, const char* direct, const char* storev, const int* m, const int* n,
             const int* k, const double* v, const int* ldv, const double* t, const int* ldt, double* c, const int* ldc,
             double* work, const int* ldwork, std::size_t side_len, std::size_t trans_len, std::size_t direct_len,
             std::size_t storev_len);
void dorg2l_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             int* info);
// LAPACK: applies the orthogonal matrix of the tridiagonal reduction, kept as its
// reflectors, to a matrix.
void dormtr_(const char* side, const char* uplo, const char* trans, const int* m, const int* n, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             std::size_t side_len, std::size_t uplo_len, std::size_t trans_len);
}

namespace engine {

// OpenBLAS runs on one thread (parallel::configure): these split a large product into
// blocks fixed by its dimensions alone and run them on the pool, one single-threaded call
// each, so that the result is the same bits on any number of cores.

// C = alpha op(A) op(B) + beta C, C m by n, the inner order k: blocks of columns of C, or
// of rows when C has few columns.
void gemm_blocks(const char* transa, const char* transb, int m, int n, int k, double alpha, const double* a, int lda,
                 const double* b, int ldb, double beta, double* c, int ldc);

// B = op(A) B (side "L": blocks of columns of B) or B op(A) (side "R": blocks of rows), B
// m by n, A triangular with a non-unit diagonal.
void trmm_blocks(const char* side, const char* uplo, const char* transa, int m, int n, const double* a, int lda,
                 double* b, int ldb);

// Ends the run when a LAPACK routine reports a failure through INFO: a negative INFO is
// an argument the routine refused, a positive one a failure of its computation. Either
// way its results are not to be used.
inline void check_info(const char* routine, int info) {
    if (info != 0) throw recio::Fatal(std::string(routine) + " - LAPACK ROUTINE FAILED, INFO = " + std::to_string(info));
}

}  // namespace engine
