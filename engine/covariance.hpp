// Coefficient covariances of the fitted surfaces and the error covariance file.
//
// For a fitting pass reduced to the tridiagonal matrix Tq (order q = n - nnull) and a
// surface with smoothing parameter rho, the coefficient vector [A; V] (nnull null-space
// coefficients, n knot coefficients) has, up to the error variance, the covariance
//   C_AA = (R'R)^-1 + G'G,  C_AV = -G'H',  C_VV = H H',
// with P the banded Cholesky factor of M = Tq (Tq + rho I), H0 = W2 P^-T, G = H0' W1 R^-T
// and H = F H0 (W1, W2 the two column blocks of the pass's work matrix, R the null-space
// triangular factor, F the back-scaling of the fit).
//
// The error covariance file holds sequential binary records (recio::SeqWriter framing):
//   header: the version (4-byte float) and nine 4-byte integers: surface count, null-space
//     size, knot count, head spline variable count, head variable count, covariance type,
//     dependent variable transformation, surface spline variable count, surface variable
//     count;
//   then for each surface in order, nnull + n records: record s holds the s doubles
//     C(1, s) .. C(s, s), the upper triangle of C by columns (records 1..nnull: C_AA;
//     record nnull + r: C_AV(1..nnull, r) followed by C_VV(1..r, r)).
// Numbers are stored little-endian. Files of an earlier layout have no header record.
// The layout is spelled here once: wrcovh and stderr_ write it, the evaluation programs'
// getcov and selcov (evaluate/error_covariance.cpp) read it with rdcovh, CovHeader and
// cov_record_bytes / cov_surface_bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/decompose.hpp"
#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "recio/binfile.hpp"
#include "recio/program.hpp"

namespace engine {

// The version the fitting programs write in the header.
constexpr float kCovFileVersion = recio::kSuiteVersion;

// The counts of the header record, in the order they are written.
struct CovHeader {
    int surfaces = 0;
    int nnull = 0;   // null-space size
    int knots = 0;   // knot count (the data point count of a full-knot fit)
    int nhs = 0;     // head spline variables
    int nhead = 0;   // head variables
    int ctype = 0;   // covariance type
    int dtrans = 0;  // dependent variable transformation
    int nss = 0;     // surface spline variables
    int nsurfvar = 0;  // surface variables

    // The nine counts in the order the header record holds them.
    std::array<std::int32_t, 9> counts() const;
};

// Bytes of the header record's contents: the version and the nine counts.
constexpr std::size_t kCovHeaderBytes = 4 + 9 * 4;

// Bytes of the contents of covariance record r of a surface: r doubles.
constexpr std::size_t cov_record_bytes(long r) { return static_cast<std::size_t>(r) * sizeof(double); }

// Bytes that the covariance records of `surfaces` surfaces with n = null-space size + knot
// count records each take in the file, framing included: the sum over r = 1..n of
// (8 + 8 r). False when the figure overflows, which no file on any disk can hold.
bool cov_surface_bytes(unsigned long long n, unsigned long long surfaces, unsigned long long& bytes);

// The header of the error covariance file that belongs to the surface coefficients file of
// head and vars.
CovHeader cov_header(const SurfaceHead& head, const Variables& vars);

// Writes the header record. Fatal "WRCOVH - ERROR WRITING ERROR COVARIANCE FILE" when the
// record cannot be written.
void wrcovh(recio::SeqWriter& file, float version, const CovHeader& h);

// Reads the contents of a header record: the version and the counts in the order of
// CovHeader::counts(). False (nothing set) when the record is too short to be one.
bool rdcovh(std::span<const unsigned char> rec, float& version, std::array<std::int32_t, 9>& counts);

// Banded Cholesky factor P of M = Tq (Tq + rho I), Tq of order q with diagonal d(:, 1) and
// off-diagonal d(k, 2) between rows k-1 and k (d(1, 2) is not read): wk(k, 1) = P(k, k),
// wk(k, 2) = P(k, k-1), wk(k, 3) = P(k, k-2); wk(1, 2), wk(1, 3) and wk(2, 3) are 0.
void quisol(long q, double rho, CMat d, Mat wk);

// Replaces the upper triangular factor R in the upper triangle of a (order n) by the upper
// triangle of (R'R)^-1. The strict lower triangle is not touched.
void dtrinv(Mat a, long n);

// Coefficient covariances of the nsurf surfaces of a fitting pass. The C_VV block is
// formed in column blocks by level-3 products and streamed to the file record by record;
// C itself is never held whole. Fatal "STDERR - COVARIANCES NOT FINITE" when a record holds
// a number that is not finite, "STDERR - ERROR WRITING ERROR COVARIANCE FILE: name" when a
// record cannot be written.
//   file   [in,out] the error covariance file, or nullptr when none is named: then
//                   nothing is written
//   nsurf  [in]     surfaces of the pass
//   n      [in]     knots; q [in] tridiagonal order, q = n - nnull; nnull [in] null-space size
//   w      [in]     n by n, leading dimension w.ld: columns 1..nnull W1, columns nnull+1..n
//                   the basis vectors W2
//   d      [in,out] q by 2: the tridiagonal matrix; d(1, 2) is set to 0
//   rho    [in]     nsurf smoothing parameters
//   r      [in]     R in the upper triangle of its leading nnull by nnull block
//   b      [out]    nnull by nnull * nsurf, leading dimension b.ld (surface j from column
//                   (j-1) nnull + 1): var(j) C_AA in its upper triangle; the strict lower
//                   triangle keeps what it held. An empty b (no data) receives nothing:
//                   the caller has the block from nullcov
//   ww     [out]    n by n work, leading dimension ww.ld >= n
//   var    [in]     nsurf error variances
//   scale  [in]     the back-scaling F: job 0, F = diag(1/scale(r)), scale the n relative
//                   standard deviations; job 2, F = L, the lower triangle of the n by n
//                   array scale with leading dimension w.ld
//   wk     [out]    work of three columns, leading dimension wk.ld >= q
//   name   [in]     the file's name, for the message of a failed write
void stderr_(recio::SeqWriter* file, int nsurf, long n, long q, int nnull, CMat w, Mat d, const double* rho, CMat r,
             Mat b, Mat ww, const double* var, const double* scale, int job, Mat wk, const std::string& name = {});

// The null-space block of the coefficient covariances of the nsurf surfaces of a fitting
// pass without the basis W2 (pospar with its factor kept): b receives var(j) C_AA as
// stderr_ forms it. C_AA = (R'R)^-1 + G'G with G = P^-1 Y R^-T, Y = U' Q2' W1 = W2' W1:
// Q' (t, aux) and U' (the factor h) are applied to the nnull columns of W1 in w; P is the
// banded factor of Tq (Tq + rho I).
//   nsurf   [in]     surfaces of the pass; nothing is done below 1, nor when nnull < 1
//   n, q, nnull [in] knots, tridiagonal order (q = n - nnull), null-space size
//   t, aux  [in]     the null-space QR factor: n by nnull, leading dimension t.ld; nnull
//   w       [in]     n by n, leading dimension w.ld: W1 = K Q1 in columns 1..nnull
//   d       [in,out] q by 2: the tridiagonal matrix; d(1, 2) is set to 0
//   h       [in]     U as pospar kept it
//   rho, var [in]    nsurf smoothing parameters and error variances
//   b       [out]    as for stderr_: var(j) C_AA in the upper triangle of surface j's block
//   wk      [out]    work of three columns, leading dimension wk.ld >= q
void nullcov(int nsurf, long n, long q, int nnull, CMat t, const double* aux, CMat w, Mat d, const TridiagFactor& h,
             const double* rho, const double* var, Mat b, Mat wk);

}  // namespace engine
