// The column block of the symmetric matrix-vector product of the tridiagonal reduction's
// pooled column step, and the step's small products, in kernels for SSE2 (every x86-64;
// portable vectors elsewhere), AVX2 and AVX-512, at the level engine::simd chooses (the
// overloads that take a level run that one). Every kernel does the same arithmetic in the
// same order, so the result is the same bytes whichever runs.
//
// A column's dot product with v keeps eight partial sums, the rows r = l (mod 8) in
// lane l in increasing order, combined as ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)):
// one AVX-512 register, two AVX2 or four SSE2 registers per column. The columns go in
// groups of eight (then four, then one), each row's products with the block's part of v
// added as two sums of four in order, so that AVX-512's one pass over eight columns and the
// others' two passes over four give the same bytes. Multiplications and additions are
// separate roundings (no fused multiply-add), as everywhere in the build.
#pragma once

#include "engine/simd.hpp"

namespace engine {

// Column block c0..c0+cw-1 (0-based, cw >= 1) of the product with a symmetric matrix held
// in the upper triangle of a (leading dimension lda, order c0 + cw and more):
//   y(c0:c0+cw-1) = A(0:c0+cw-1, c0:c0+cw-1)' v(0:c0+cw-1), the columns down to the diagonal
//                   and their mirror images in the diagonal block;
//   part(0:c0-1)  = A(0:c0-1, c0:c0+cw-1) v(c0:c0+cw-1), the columns above the diagonal
//                   block times the block's part of v (part is overwritten);
// and returns the block's share of v' A v, xb' (D xb + 2 S' v(0:c0-1)), xb = v(c0:c0+cw-1),
// D the diagonal block and S the columns above it. The columns are read once for both
// products, formed here rather than by BLAS calls, whose work buffers a library may hand
// out under a lock that all threads contend for. Only y(c0:c0+cw-1) and part(0:c0-1) are
// written.
double symv_block(const double* a, long lda, long c0, long cw, const double* v, double* y, double* part);
double symv_block(simd::Level k, const double* a, long lda, long c0, long cw, const double* v, double* y,
                  double* part);

// Rows r0..r1-1 of the pooled column step's second half (0-based): y(r) takes the parts
// parts + c ldp (r), c = 0..nparts-1, in that order; then out(r - r0) becomes
//     tau (y(r) - U(r, :) p - Wp(r, :) q) + alpha v(r),
// the products subtracted column by column, U's k columns (leading dimension ldu) first,
// then Wp's (ldw). Every row is done on its own, so any kernel gives the same bytes; out
// may be y + r0.
struct ColumnRows {
    const double* parts;
    long nparts, ldp;
    const double *u, *wp, *p, *q, *v;
    long ldu, ldw;
    int k;
    double tau, alpha;
};
void column_rows(const ColumnRows& c, long r0, long r1, double* y, double* out);
void column_rows(simd::Level k, const ColumnRows& c, long r0, long r1, double* y, double* out);

// out(j) = m(0:n-1, j)' x for the k columns of m (leading dimension ld), each in the
// eight lanes of the columns' dot products above: any kernel gives the same bytes.
void column_dots(const double* m, long ld, int k, const double* x, long n, double* out);
void column_dots(simd::Level kern, const double* m, long ld, int k, const double* x, long n, double* out);

// Rows r0..r1-1 (0-based) of col lose the products of two matrices' rows with two vectors:
//     col(r) -= a(r, 0) x(0), ..., a(r, k-1) x(k-1), then b(r, 0) z(0), ..., b(r, k-1) z(k-1),
// one subtraction at a time in that order, each row on its own.
struct RowProducts {
    const double *a, *x, *b, *z;
    long lda, ldb;
    int k;
};
void subtract_row_products(const RowProducts& p, long r0, long r1, double* col);
void subtract_row_products(simd::Level kern, const RowProducts& p, long r0, long r1, double* col);

}  // namespace engine
