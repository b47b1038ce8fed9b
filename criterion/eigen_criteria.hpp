// The GCV criterion of a system already diagonalised (eigenvalues D_i, data coordinates
// v_i along the eigenvectors), for critkn. With n data, p parameters, m eigenvalues:
//   TR  = (n - p) + sum rho / (D_i + rho)                 trace of the residual operator
//   RSS = zqz - sum (D_i + 2 rho) v_i^2 / (D_i + rho)^2    (taken as 0 when not above 0)
//   MSR = RSS / n, COF = RSS / (TR rho), GCV = n RSS / TR^2.
#pragma once

#include <vector>

#include "criterion/old_opt_file.hpp"

namespace critkn {

// The statistics of the surfaces of one pass at the latest evaluation.
struct EigenStats {
    std::vector<double> gcv, msr, trace, cof;
    explicit EigenStats(int nsp)
        : gcv(static_cast<size_t>(nsp)), msr(static_cast<size_t>(nsp)), trace(static_cast<size_t>(nsp)),
          cof(static_cast<size_t>(nsp)) {}
};

// Surface s (1-based) at rho: fills its statistics and returns the criterion of `code`
// (GCV for every code), 0 when it is not above 0; `tr` returns TR.
double onefnb(int code, int s, double rho, double& tr, const OldBlock& b, EigenStats& st);

// The sum of the onefnb criteria of the pass's surfaces at rho; `tr` that of the last.
double totfnb(int code, double rho, double& tr, const OldBlock& b, EigenStats& st);

// The GCV of each surface of the pass over the grid `logs` into its column of `y` (one
// column of logs.size() values a surface of the pass).
void calgcvb(const OldBlock& b, const std::vector<double>& logs, double* y);

}  // namespace critkn
