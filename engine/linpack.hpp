// Dense linear algebra of the fitting engine: Householder QR without pivoting (LINPACK
// behaviour), and the engine's routines that apply the QR factor or solve with a
// triangular matrix in place.
//
// QR storage (as LINPACK dqrdc leaves it): for X = Q R with N rows and K columns, R stands
// in the upper triangle of the first K columns of X; below the diagonal, column j holds
// components j+1..N of the Householder vector u_j, whose component j is qraux(j).
// H_j = I - u_j u_j' / u_j(j), Q = H_1 H_2 ... H_K; qraux(j) = 0 means H_j is the identity.
// Only the first min(N-1, K) transformations exist.
//
// Triangular matrices are read from one triangle of a square array (diagonal included);
// the other triangle is never read. All indices are 1-based; qraux[j-1] is qraux(j).
#pragma once

#include <vector>

#include "engine/matrix.hpp"

namespace engine {

// Householder QR of columns 1..k, rows 1..n of x, in place, without column pivoting.
void dqrdc(Mat x, long n, long k, double* qraux);

// y <- Q y (transformations min(n-1, k) down to 1).
void dqrsla(CMat x, long n, long k, const double* qraux, double* y);
// y <- Q' y (transformations 1 up to min(n-1, k)).
void dqrslb(CMat x, long n, long k, const double* qraux, double* y);

// Projection of a symmetric n by n matrix a by the QR factor (x, qraux) of k columns.
// Afterwards columns 1..k hold a*Q1 (all n rows); rows 1..k of columns k+1..n are zero;
// rows and columns k+1..n hold Q2' a Q2. Blocked: Q is applied as I - V T V'.
void dqrsl2(CMat x, long n, long k, const double* qraux, Mat a);

// Solves T z = x for an upper triangular t of order n, x overwritten by z.
void dtrsla(CMat t, long n, double* x);

// The Householder transformations of the QR factor (t, aux) in block form:
// Q = H_1 ... H_kk = I - V F V', kk = min(n-1, nnull); V (n by kk) holds the vectors u_j (zero
// above row j), F is upper triangular with F(j, j) = 1 / u_j(j). A transformation that is
// the identity has a zero vector and a zero column of F. v and f view the object's own
// storage, so it is neither copied nor moved: a copy's views would point into the source.
struct BlockReflector {
    long kk = 0;
    std::vector<double> vbuf, fbuf;
    Mat v, f;

    BlockReflector(CMat t, long n, int nnull, const double* aux);
    BlockReflector(const BlockReflector&) = delete;
    BlockReflector& operator=(const BlockReflector&) = delete;
};

}  // namespace engine
