#include "engine/covariance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/blas.hpp"
#include "engine/decompose.hpp"
#include "engine/linpack.hpp"
#include "engine/model_codes.hpp"
#include "parallel/parallel.hpp"
#include "recio/error.hpp"

namespace engine {

// The records hold the numbers as they are in memory.
static_assert(std::endian::native == std::endian::little, "the error covariance file is little-endian");

namespace {

// Width of the column blocks of C_VV formed at once: wide enough for level-3 speed, with
// a buffer of n times this many doubles.
constexpr long kBlock = 256;
// Rows of one task of such a block, above its diagonal block.
constexpr long kCovRows = 512;

}  // namespace

std::array<std::int32_t, 9> CovHeader::counts() const {
    return {surfaces, nnull, knots, nhs, nhead, ctype, dtrans, nss, nsurfvar};
}

bool cov_surface_bytes(unsigned long long n, unsigned long long surfaces, unsigned long long& bytes) {
    unsigned long long pairs = 0, per = 0;
    if (__builtin_mul_overflow(n, n + 1, &pairs) || __builtin_mul_overflow(pairs, 4ULL, &per) ||
        __builtin_add_overflow(per, 8 * n, &per))
        return false;
    return !__builtin_mul_overflow(per, surfaces, &bytes);
}

CovHeader cov_header(const SurfaceHead& head, const Variables& vars) {
    return {.surfaces = head.surfaces, .nnull = head.nnull, .knots = head.knots, .nhs = vars.nhs,
            .nhead = vars.nhead, .ctype = head.ctype, .dtrans = head.dtrans, .nss = vars.nss,
            .nsurfvar = vars.nsurfvar};
}

void wrcovh(recio::SeqWriter& file, float version, const CovHeader& h) {
    const std::array<std::int32_t, 9> counts = h.counts();
    static_assert(sizeof version + sizeof counts == kCovHeaderBytes);
    if (!file.write({{&version, sizeof version}, {counts.data(), sizeof counts}}))
        throw recio::Fatal("WRCOVH - ERROR WRITING ERROR COVARIANCE FILE");
}

bool rdcovh(std::span<const unsigned char> rec, float& version, std::array<std::int32_t, 9>& counts) {
    if (rec.size() < kCovHeaderBytes) return false;
    std::memcpy(&version, rec.data(), sizeof version);
    std::memcpy(counts.data(), rec.data() + sizeof version, sizeof counts);
    return true;
}

void quisol(long q, double rho, CMat d, Mat wk) {
    // Tq's off-diagonal, with e(1) and e(q+1) taken as 0.
    auto e = [&](long k) { return (k <= 1 || k > q) ? 0.0 : d(k, 2); };
    auto mkk = [&](long k) { return d(k, 1) * (d(k, 1) + rho) + e(k) * e(k) + e(k + 1) * e(k + 1); };
    auto mk1 = [&](long k) { return e(k) * (d(k - 1, 1) + d(k, 1) + rho); };
    auto mk2 = [&](long k) { return e(k) * e(k - 1); };

    wk(1, 1) = std::sqrt(mkk(1));
    wk(1, 2) = 0.0;
    wk(1, 3) = 0.0;
    if (q < 2) return;
    wk(2, 3) = 0.0;
    wk(2, 2) = mk1(2) / wk(1, 1);
    wk(2, 1) = std::sqrt(mkk(2) - wk(2, 2) * wk(2, 2));
    for (long k = 3; k <= q; ++k) {
        wk(k, 3) = mk2(k) / wk(k - 2, 1);
        wk(k, 2) = (mk1(k) - wk(k, 3) * wk(k - 1, 2)) / wk(k - 1, 1);
        wk(k, 1) = std::sqrt(mkk(k) - wk(k, 3) * wk(k, 3) - wk(k, 2) * wk(k, 2));
    }
}

void dtrinv(Mat a, long n) {
    // R^-1 in place, column by column.
    for (long k = 1; k <= n; ++k) {
        a(k, k) = 1.0 / a(k, k);
        double t = -a(k, k);
        for (long i = 1; i <= k - 1; ++i) a(i, k) = t * a(i, k);
        for (long j = k + 1; j <= n; ++j) {
            t = a(k, j);
            a(k, j) = 0.0;
            for (long i = 1; i <= k; ++i) a(i, j) = a(i, j) + t * a(i, k);
        }
    }
    // R^-1 R^-T, in the upper triangle.
    for (long j = 1; j <= n; ++j) {
        for (long k = 1; k <= j - 1; ++k) {
            const double t = a(k, j);
            for (long i = 1; i <= k; ++i) a(i, k) = a(i, k) + t * a(i, j);
        }
        const double t = a(j, j);
        for (long i = 1; i <= j; ++i) a(i, j) = t * a(i, j);
    }
}

namespace {

// C_AA = (R'R)^-1 + G'G in the upper triangle of caa (R there on entry; G q by p), and var
// times it into the upper triangle of surface j's p by p block of b (unless b is empty).
void null_block(Mat caa, int nnull, CMat g, long q, double var, Mat b, int j) {
    dtrinv(caa, nnull);
    const int pi = nnull, qi = static_cast<int>(q), ldc = static_cast<int>(caa.ld), ldg = static_cast<int>(g.ld);
    const double one = 1.0;
    dsyrk_("U", "T", &pi, &qi, &one, g.p, &ldg, &one, caa.p, &ldc, 1, 1);
    if (!b.p) return;
    const long b0 = static_cast<long>(j - 1) * b.ld;
    for (long c = 1; c <= nnull; ++c)
        for (long k = 1; k <= c; ++k) b(k, b0 + c) = var * caa(k, c);
}

}  // namespace

void stderr_(recio::SeqWriter* file, int nsurf, long n, long q, int nnull, CMat w, Mat d, const double* rho, CMat r,
             Mat b,
             Mat ww, const double* var, const double* scale, int job, Mat wk, const std::string& name) {
    d(1, 2) = 0.0;
    const int ni = static_cast<int>(n), qi = static_cast<int>(q), pi = nnull;
    const int ldw = static_cast<int>(w.ld), ldww = static_cast<int>(ww.ld);
    const double one = 1.0, zero = 0.0, mone = -1.0;

    Mat caa = ww.block(1, 1, nnull, nnull);      // R, then (R'R)^-1, then C_AA (upper triangles)
    Mat g = ww.block(nnull + 1, 1, q, nnull);    // G
    Mat h = ww.block(1, nnull + 1, n, q);    // H0, then H
    CMat w1 = w.block(1, 1, n, nnull);
    CMat w2 = w.block(1, nnull + 1, n, q);

    std::vector<double> cbuf, gbuf;
    const long nb = std::min(n, kBlock);
    if (file) {
        cbuf.assign(static_cast<size_t>(n * nb), 0.0);
        gbuf.assign(static_cast<size_t>(nnull * nb), 0.0);
    }

    for (int j = 1; j <= nsurf; ++j) {
        quisol(q, rho[j - 1], d, wk);

        // H0 = W2 P^-T: the forward substitution of every row through P, done a column at
        // a time for all rows together.
        for (long k = 1; k <= q; ++k) {
            const double pkk = wk(k, 1);
            const double* wc = w2.col(k);
            double* hk = h.col(k);
            if (k == 1) {
                for (long i = 0; i < n; ++i) hk[i] = wc[i] / pkk;
            } else if (k == 2) {
                const double p1 = wk(k, 2);
                const double* h1 = h.col(k - 1);
                for (long i = 0; i < n; ++i) hk[i] = (wc[i] - p1 * h1[i]) / pkk;
            } else {
                const double p1 = wk(k, 2), p2 = wk(k, 3);
                const double* h1 = h.col(k - 1);
                const double* h2 = h.col(k - 2);
                for (long i = 0; i < n; ++i) hk[i] = (wc[i] - p1 * h1[i] - p2 * h2[i]) / pkk;
            }
        }

        // R into the leading block, its strict lower triangle cleared.
        for (long c = 1; c <= nnull; ++c)
            for (long k = 1; k <= nnull; ++k) caa(k, c) = k <= c ? r(k, c) : 0.0;

        // G = H0' W1 R^-T.
        gemm_blocks("T", "N", qi, pi, ni, 1.0, h.p, ldww, w1.p, ldw, 0.0, g.p, ldww);
        dtrsm_("R", "U", "T", "N", &qi, &pi, &one, caa.p, &ldww, g.p, &ldww, 1, 1, 1, 1);

        // H = F H0.
        if (job == kScaleByFactor) {
            trmm_blocks("L", "L", "N", ni, qi, scale, ldw, h.p, ldww);
        } else {
            for (long k = 1; k <= q; ++k) {
                double* hk = h.col(k);
                for (long i = 0; i < n; ++i) hk[i] = hk[i] / scale[i];
            }
        }

        // C_AA = (R'R)^-1 + G'G, and the null-space block of B.
        null_block(caa, nnull, g, q, var[j - 1], b, j);

        if (!file) continue;
        // A covariance that overflowed (a transformation or data near the top of the double
        // range) is refused before it is written: a reader would take it for a number.
        auto put = [&](std::initializer_list<recio::SeqWriter::Piece> pieces) {
            for (const auto& piece : pieces) {
                const double* v = static_cast<const double*>(piece.data);
                if (!std::all_of(v, v + piece.bytes / sizeof(double), [](double x) { return std::isfinite(x); }))
                    throw recio::Fatal("STDERR - COVARIANCES NOT FINITE");
            }
            if (!file->write(pieces)) throw recio::Fatal("STDERR - ERROR WRITING ERROR COVARIANCE FILE", name);
        };
        for (long c = 1; c <= nnull; ++c) put({{caa.col(c), static_cast<size_t>(c) * sizeof(double)}});

        // Records nnull + r0 .. nnull + r1 from one block of columns of C_VV (rows 1..r1) and of
        // C_AV: on the pool, the rows above the diagonal block in blocks of kCovRows, the
        // diagonal block and the block of C_AV one task each.
        for (long r0 = 1; r0 <= n; r0 += nb) {
            const long bw = std::min(nb, n - r0 + 1);
            const int bwi = static_cast<int>(bw), ldc = ni;
            const double* hb = &h(r0, 1);
            const long above = r0 - 1, nabove = (above + kCovRows - 1) / kCovRows;
            parallel::for_chunks(2 + nabove, 1, [&](int, long c, long) {
                if (c == 0) {
                    dsyrk_("U", "N", &bwi, &qi, &one, hb, &ldww, &zero, cbuf.data() + (r0 - 1), &ldc, 1, 1);
                } else if (c == 1) {
                    dgemm_("T", "T", &pi, &bwi, &qi, &mone, g.p, &ldww, hb, &ldww, &zero, gbuf.data(), &pi, 1, 1);
                } else {
                    const long a0 = (c - 2) * kCovRows;
                    const int rows = static_cast<int>(std::min(kCovRows, above - a0));
                    dgemm_("N", "T", &rows, &bwi, &qi, &one, h.p + a0, &ldww, hb, &ldww, &zero, cbuf.data() + a0,
                           &ldc, 1, 1);
                }
            });
            for (long i = 0; i < bw; ++i) {
                const long row = r0 + i;
                put({{gbuf.data() + i * nnull, static_cast<size_t>(nnull) * sizeof(double)},
                     {cbuf.data() + i * n, static_cast<size_t>(row) * sizeof(double)}});
            }
        }
    }
}

void nullcov(int nsurf, long n, long q, int nnull, CMat t, const double* aux, CMat w, Mat d, const TridiagFactor& h,
             const double* rho, const double* var, Mat b, Mat wk) {
    d(1, 2) = 0.0;
    if (nsurf < 1 || nnull < 1) return;
    // Y = U' Q2' W1: Q' applied to the columns of W1, then U' to their rows nnull+1..n.
    std::vector<double> xbuf(static_cast<size_t>(n * nnull));
    Mat x(xbuf.data(), n, nnull, n);
    for (int c = 1; c <= nnull; ++c) {
        std::copy_n(w.col(c), n, x.col(c));
        dqrslb(t, n, nnull, aux, x.col(c));
    }
    const Mat y = x.block(nnull + 1, 1, q, nnull);
    tridag_apply(h, true, y, nnull);

    std::vector<double> gbuf(static_cast<size_t>(q * nnull)), cbuf(static_cast<size_t>(nnull * nnull));
    Mat g(gbuf.data(), q, nnull, q), caa(cbuf.data(), nnull, nnull, nnull);
    const int qi = static_cast<int>(q), pi = nnull;
    const double one = 1.0;
    for (int j = 1; j <= nsurf; ++j) {
        quisol(q, rho[j - 1], d, wk);
        // G = P^-1 Y R^-T: forward substitution through the banded P, then R.
        for (int c = 1; c <= nnull; ++c)
            for (long k = 1; k <= q; ++k) {
                double s = y(k, c);
                if (k >= 2) s -= wk(k, 2) * g(k - 1, c);
                if (k >= 3) s -= wk(k, 3) * g(k - 2, c);
                g(k, c) = s / wk(k, 1);
            }
        for (long c = 1; c <= nnull; ++c)
            for (long k = 1; k <= nnull; ++k) caa(k, c) = k <= c ? t(k, c) : 0.0;
        dtrsm_("R", "U", "T", "N", &qi, &pi, &one, caa.p, &pi, g.p, &qi, 1, 1, 1, 1);

        null_block(caa, nnull, g, q, var[j - 1], b, j);
    }
}

}  // namespace engine
