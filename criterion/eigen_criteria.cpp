/*
 * Evaluates the GCV of each surface of a diagonalised pass at one smoothing parameter, then sweeps
 * that over the grid. calgcvb calls totfnb once per grid row, and totfnb calls onefnb for every
 * surface of the pass. onefnb leaves its statistics in the shared EigenStats, and calgcvb copies
 * the GCV from there into the caller's columns.
 */
#include "criterion/eigen_criteria.hpp"

#include <cmath>

namespace critkn {

double onefnb(int /*code*/, int s, double rho, double& tr, const OldBlock& b, EigenStats& st) {
    const size_t m = static_cast<size_t>(b.nk);
    const double* v = b.v.data() + static_cast<size_t>(s - 1) * m;
    const double n = b.ndata;
    double t = n - b.npcv, rss = b.zqz[static_cast<size_t>(s - 1)];
    for (size_t i = 0; i < m; ++i) {
        const double di = b.d[i] + rho;
        t += rho / di;
        rss -= (b.d[i] + 2.0 * rho) * v[i] * v[i] / (di * di);
    }
    // The negated test also turns a NaN residual sum into 0.
    if (!(rss > 0.0)) rss = 0.0;
    const size_t k = static_cast<size_t>(s - 1);
    st.trace[k] = t;
    st.msr[k] = rss / n;
    st.cof[k] = rss / (t * rho);
    st.gcv[k] = n * rss / (t * t);
    tr = t;
    const double crit = st.gcv[k];
    return crit > 0.0 ? crit : 0.0;
}

double totfnb(int code, double rho, double& tr, const OldBlock& b, EigenStats& st) {
    double sum = 0.0;
    for (int s = 1; s <= b.nsp; ++s) sum += onefnb(code, s, rho, tr, b, st);
    return sum;
}

void calgcvb(const OldBlock& b, const std::vector<double>& logs, double* y) {
    EigenStats st(b.nsp);
    const size_t rows = logs.size();
    for (size_t k = 0; k < rows; ++k) {
        double tr = 0.0;
        totfnb(1, std::pow(10.0, logs[k]), tr, b, st);
        // y is column-major with logs.size() rows, so surface j's value at row k lands at
        // j*rows+k, one column per surface.
        for (size_t j = 0; j < static_cast<size_t>(b.nsp); ++j) y[j * rows + k] = st.gcv[j];
    }
}

}  // namespace critkn
