#include "knofit/knot_subset.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

#include "engine/blas.hpp"
#include "engine/criteria.hpp"
#include "engine/decompose.hpp"
#include "engine/evaluation.hpp"
#include "engine/linpack.hpp"
#include "knofit/representers.hpp"
#include "knofit/rotations.hpp"
#include "parallel/parallel.hpp"
#include "recio/error.hpp"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);

namespace knofit {

namespace {

// The blocked fold: factor columns per panel, representer rows per task.
constexpr long kPanel = 64;
constexpr long kRepChunk = 64;

// The rotations of a panel are kept, as the factor rows below the panel take them, in an
// array of doubles: rotation k's cosine at 2k and sine at 2k + 1.
// The rotations begin..end-1 of one folded row y, in order; the k-th of them acts on the
// factor column x0 + k ld.
struct Seg {
    double* y;
    double* x0;
    long begin, end;
};

// The rotations of one panel of factor columns, kept for the factor rows below it.
class PanelRots {
public:
    // cs: room for kFoldRows * kPanel rotations (twice as many doubles). The rotations
    // run in the kernels of the chosen level.
    void reset(double* cs, long ld) {
        kernels_ = rotation_kernels();
        cs_ = cs;
        used_ = 0;
        ld_ = ld;
        segs_.clear();
    }
    // Folds one row (eb, data row r) into the factor columns js..je of the panel j0..j1 of
    // wa: each rotation formed from the current diagonal and the row's current entry, as
    // the row-by-row fold forms it, and applied to the panel's rows of the column, of the
    // row and of the data; the rotations are kept for the rows below.
    void fold_row(Mat wa, Mat zz, int nsurf, long j1, long js, long je, double* eb, long r) {
        const long begin = used_;
        for (long j = js; j <= je; ++j) {
            double c, s;
            rotg(wa(j, j), eb[j - 1], c, s);
            kernels_.rotate(&wa(j, j), eb + (j - 1), j1 - j + 1, c, s);
            for (int k = 1; k <= nsurf; ++k) rotate_pair(zz(j, k), zz(r, k), c, s);
            cs_[2 * used_] = c;
            cs_[2 * used_ + 1] = s;
            ++used_;
        }
        if (used_ > begin) segs_.push_back({eb, wa.col(js), begin, used_});
    }
    // The last folded row now lives in y (it became a column of the factor).
    void moved(const double* from, double* y) {
        if (!segs_.empty() && segs_.back().y == from) segs_.back().y = y;
    }
    // Rows lo..hi-1 (0-based) of the columns and of the folded rows take the rotations.
    // The rows go kRotationRows at a time through every folded row in order, so that the
    // panel's columns over those rows stay in the first-level cache.
    void apply(long lo, long hi) const {
        for (long i = lo; i < hi; i += kRotationRows) {
            const long e = std::min(hi, i + kRotationRows);
            for (const Seg& g : segs_) kernels_.apply(cs_ + 2 * g.begin, g.end - g.begin, g.x0, ld_, g.y, i, e);
        }
    }

private:
    RotationKernels kernels_{};
    double* cs_ = nullptr;
    long used_ = 0, ld_ = 0;
    std::vector<Seg> segs_;
};

// The first n rows of a pass, folded block by block: within a panel of columns the
// calling thread forms the rotations, then the factor rows below the panel take them on
// the cores, every element in the row-by-row order.
//
// A row-by-row fold makes, for row b and factor column j, one rotation from the current
// diagonal L(j, j) and the row's current entry E(j); rotation (j, b) depends only on
// (j, b-1) and (j-1, b). Taking the columns panel by panel and, within a panel, the rows in
// order and each row's columns in order respects both, so every rotation is formed from
// the same two numbers as in the row-by-row fold.
//
// Row r of the first n is folded only into the columns before its own number and then
// becomes column r of L (entries r..n), even when E(r) is 0: its entries move into the
// factor, where the panel's later rotations find them.
void fold_head(Mat wa, Mat zz, int nsurf, Mat e, long cnt, long r0, const long* first) {
    const long n = wa.rows;
    const long jlast = std::min(n, r0 + cnt);
    long jmin = n + 1;
    for (long b = 0; b < cnt; ++b) jmin = std::min({jmin, first[b], r0 + b + 1});
    std::vector<double> cs(static_cast<size_t>(2 * kFoldRows * kPanel));
    PanelRots pr;
    for (long j0 = std::max(1L, jmin); j0 <= jlast; j0 += kPanel) {
        const long j1 = std::min(j0 + kPanel - 1, jlast);
        pr.reset(cs.data(), wa.ld);
        for (long b = 1; b <= cnt; ++b) {
            const long r = r0 + b;
            if (r < j0) continue;  // already a column of L
            double* eb = e.col(b);
            pr.fold_row(wa, zz, nsurf, j1, std::max(j0, first[b - 1]), std::min(j1, r - 1), eb, r);
            if (r <= j1) {
                for (long i = r; i <= n; ++i) wa(i, r) = eb[i - 1];
                pr.moved(eb, wa.col(r));
            }
        }
        if (j1 < n) parallel::for_chunks(n - j1, 4 * kRotationRows, [&](int, long b, long en) { pr.apply(j1 + b, j1 + en); });
    }
}

// The rows after the first n, folded as a graph of tasks on the cores. The rows go in
// blocks of kFoldRows and the factor in panels of kPanel columns; tile (t, panel, slab) of
// block t takes the rotations of that panel over the factor rows of the slab (the rows of
// panel number slab). Tile (t, panel, panel) forms the rotations (the panel itself); tile
// (t, panel, slab > panel) applies them below. A tile waits for exactly what the
// row-by-row fold has done before it:
//   (t, panel, panel) after (t, panel-1, panel) [or block t's rows formed] and
//                     (t-1, panel, panel);
//   (t, panel, slab)  after (t, panel, panel), (t, panel-1, slab) [or formed] and
//                     (t-1, panel, slab).
// So every rotation is formed from the same two numbers and every element takes the same
// rotations in the same order as in the row-by-row fold, on any number of cores; and block
// t+1 folds into a panel while block t folds into the next. A tile is handed out only when
// ready, older blocks first; the workers sleep when none is.
//
// A ring of block buffers bounds the memory: each holds the block's rows (n by kFoldRows)
// and its rotations (kFoldRows by n pairs of doubles). Block t + ring opens when block t is done.
class Pipeline {
public:
    // Doubles of one ring buffer.
    static long buffer_size(long n) { return 3 * n * kFoldRows; }

    // reps: one per core; the loop of run() hands one to each of its chunks.
    Pipeline(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, Mat zz, const std::vector<long>& rows,
             long from, std::vector<std::unique_ptr<Representers>>& reps, double* buf, long ring)
        : n_(km.n),
          wa_(f.wa),
          zz_(zz),
          pp_(pp),
          rows_(rows),
          from_(from),
          blocks_((static_cast<long>(rows.size()) - from + kFoldRows - 1) / kFoldRows),
          panels_((km.n + kPanel - 1) / kPanel),
          ring_(std::min(blocks_, ring)),
          buf_(buf),
          reps_(reps) {
        for (long s = 0; s < ring_; ++s) slots_.push_back(std::make_unique<Slot>(panels_));
        tiles_ = panels_ * (panels_ + 1) / 2;
        for (long t = 0; t < blocks_; ++t) total_ += tiles_ + (count(t) + kRepChunk - 1) / kRepChunk;
    }

    void run() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            for (long t = 0; t < ring_; ++t) open(t);
        }
        parallel::for_chunks(static_cast<long>(reps_.size()), 1, [&](int, long w, long) {
            Representers& rep = *reps_[static_cast<size_t>(w)];
            std::unique_lock<std::mutex> lk(mu_);
            for (;;) {
                wake_.wait(lk, [&] { return failed_ || !ready_.empty() || done_ == total_; });
                if (failed_ || ready_.empty()) return;
                const Task k = ready_.top();
                ready_.pop();
                lk.unlock();
                try {
                    execute(k, rep);
                } catch (...) {
                    lk.lock();
                    failed_ = true;
                    wake_.notify_all();
                    throw;
                }
                lk.lock();
                complete(k);
            }
        });
    }

private:
    struct Task {
        long key;  // smaller first: older blocks, then lower slabs, a panel before the tiles of its slab
        long t;
        int panel, slab;  // panel < 0: representer rows, chunk slab
        bool operator<(const Task& o) const { return key > o.key; }
    };
    struct Slot {
        explicit Slot(long panels)
            : deps(static_cast<size_t>(panels * panels)),
              done(static_cast<size_t>(panels * panels)),
              rots(static_cast<size_t>(panels)),
              first(static_cast<size_t>(kFoldRows)) {}
        long t = -1, tiles_done = 0;
        int forms_left = 0;
        std::vector<int> deps;
        std::vector<char> done;
        std::vector<PanelRots> rots;
        std::vector<long> first;
    };

    long count(long t) const {
        return std::min<long>(kFoldRows, static_cast<long>(rows_.size()) - from_ - t * kFoldRows);
    }
    Slot& slot(long t) { return *slots_[static_cast<size_t>(t % ring_)]; }
    double* rowbuf(long t) { return buf_ + (t % ring_) * buffer_size(n_); }
    // The rotations of block t's panel: after the block's rows, 2 kFoldRows kPanel doubles a panel.
    double* rotbuf(long t, long panel) { return rowbuf(t) + n_ * kFoldRows + 2 * panel * kFoldRows * kPanel; }
    size_t at(long panel, long slab) const { return static_cast<size_t>(panel * panels_ + slab); }
    long key(long t, long panel, long slab) const {
        return (t * (panels_ + 1) + slab + 1) * 2 + (panel == slab ? 0 : 1);
    }
    void push(long t, int panel, int slab) {
        ready_.push({panel < 0 ? key(t, -1, -1) : key(t, panel, slab), t, panel, slab});
        wake_.notify_one();
    }

    // Under the lock: block t takes its ring buffer; its tiles count what they wait for.
    void open(long t) {
        Slot& sl = slot(t);
        sl.t = t;
        sl.tiles_done = 0;
        const long cnt = count(t);
        const long* pts = rows_.data() + from_ + t * kFoldRows;
        for (long b = 0; b < cnt; ++b) sl.first[static_cast<size_t>(b)] = pp_.first_column(pts[b]);
        // Block t-1 keeps its buffer until block t-1+ring opens; with a ring of one it is done.
        const Slot* prev = t > 0 && ring_ > 1 ? &slot(t - 1) : nullptr;
        for (long panel = 0; panel < panels_; ++panel)
            for (long slab = panel; slab < panels_; ++slab) {
                sl.done[at(panel, slab)] = 0;
                sl.deps[at(panel, slab)] =
                    1 + (slab > panel ? 1 : 0) + (prev && !prev->done[at(panel, slab)] ? 1 : 0);
            }
        sl.forms_left = static_cast<int>((cnt + kRepChunk - 1) / kRepChunk);
        for (int c = 0; c < sl.forms_left; ++c) push(t, -1, c);
    }

    // Under the lock: one dependency of tile (t, panel, slab) is met.
    void release(long t, long panel, long slab) {
        if (--slot(t).deps[at(panel, slab)] == 0) push(t, static_cast<int>(panel), static_cast<int>(slab));
    }

    void complete(const Task& k) {
        ++done_;
        Slot& sl = slot(k.t);
        if (k.panel < 0) {
            if (--sl.forms_left == 0)
                for (long slab = 0; slab < panels_; ++slab) release(k.t, 0, slab);
        } else {
            const long panel = k.panel, slab = k.slab;
            sl.done[at(panel, slab)] = 1;
            if (panel == slab)
                for (long r = slab + 1; r < panels_; ++r) release(k.t, panel, r);
            else
                release(k.t, panel + 1, slab);
            if (k.t + 1 < blocks_ && slot(k.t + 1).t == k.t + 1) release(k.t + 1, panel, slab);
            if (++sl.tiles_done == tiles_ && k.t + ring_ < blocks_) open(k.t + ring_);
        }
        if (done_ == total_) wake_.notify_all();
    }

    void execute(const Task& k, Representers& rep) {
        const long t = k.t;
        Mat e(rowbuf(t), n_, kFoldRows, n_);
        if (k.panel < 0) {
            const long c0 = k.slab * kRepChunk, len = std::min(kRepChunk, count(t) - c0);
            rep.form(pp_, rows_.data() + from_ + t * kFoldRows + c0, len, true, e.block(1, c0 + 1, n_, len));
            return;
        }
        Slot& sl = slot(t);
        PanelRots& pr = sl.rots[static_cast<size_t>(k.panel)];
        const long j0 = k.panel * kPanel + 1, j1 = std::min(j0 + kPanel - 1, n_);
        if (k.panel == k.slab) {
            pr.reset(rotbuf(t, k.panel), wa_.ld);
            const long cnt = count(t), r0 = from_ + t * kFoldRows;
            for (long b = 1; b <= cnt; ++b)
                pr.fold_row(wa_, zz_, pp_.nsurf, j1, std::max(j0, sl.first[static_cast<size_t>(b - 1)]), j1, e.col(b),
                            r0 + b);
        } else {
            pr.apply(k.slab * kPanel, std::min((k.slab + 1) * kPanel, n_));
        }
    }

    long n_;
    Mat wa_, zz_;
    const PassPoints& pp_;
    const std::vector<long>& rows_;
    long from_, blocks_, panels_, ring_, tiles_ = 0, total_ = 0, done_ = 0;
    double* buf_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<Representers>>& reps_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::priority_queue<Task> ready_;
    bool failed_ = false;
};

}  // namespace

void nparb(long n, CMat s, int nnull, const double* saux, Mat w, Mat wa, Mat sa) {
    engine::dqrsl2(s, n, nnull, saux, w);
    for (int j = 1; j <= nnull; ++j) std::memcpy(sa.col(j), w.col(j), sizeof(double) * static_cast<size_t>(n));
    // wa cleared and K22's upper triangle copied in, column by column on the cores: this is
    // the first touch of wa's pages, which costs more than the copy.
    parallel::for_chunks(n, 64, [&](int, long b, long e) {
        for (long j = b + 1; j <= e; ++j) {
            std::fill_n(wa.col(j), wa.ld, 0.0);
            for (long i = 1; i <= j - nnull; ++i) wa(i, j) = w(nnull + i, j);
        }
    });
    // Cholesky factor of K22 in place (LAPACK's blocked form of the same factorisation).
    const int qi = static_cast<int>(n - nnull), lda = static_cast<int>(wa.ld);
    int info = 0;
    if (qi > 0) dpotrf_("U", &qi, &wa(1, nnull + 1), &lda, &info, 1);
    if (info != 0) throw recio::Fatal("NPARB - CHOLESKY DECOMPOSITION FAILED");
}

namespace {

// Ring buffers of the fold: one for the first n rows alone, else as many as the spare
// holds, kFoldRing at least.
long fold_ring(long n, long nrows, long room) {
    return nrows > n ? std::max(kFoldRing, room / Pipeline::buffer_size(n)) : 1;
}

}  // namespace

long fold_own_doubles(long n, long nrows, long room) {
    if (n < 1) return 0;
    const long size = fold_ring(n, nrows, room) * Pipeline::buffer_size(n);
    return size > room ? size : 0;
}

void dqrcsz(const KnotModel& km, const KnotFactors& f, const PassPoints& pp, Mat zz, Mat spare) {
    const long n = km.n;
    if (n < 1) return;
    // The lower triangle is written before it is read; clearing it keeps columns that a
    // block has not reached yet well defined.
    for (long j = 1; j <= n; ++j) std::fill(&f.wa(j, j), &f.wa(n, j) + 1, 0.0);

    const std::vector<long> rows = pp.rows();
    const long nrows = static_cast<long>(rows.size());

    // The blocks of rows in the spare array, or in one of our own when the spare holds too
    // few: one block for the first n rows, the ring for the rest.
    const long room = spare.p ? spare.ld * spare.cols : 0;
    const long ring = fold_ring(n, nrows, room);
    std::vector<double> own(static_cast<size_t>(fold_own_doubles(n, nrows, room)));
    double* buf = own.empty() ? spare.p : own.data();

    // The first n rows, block by block; their representer rows formed on the cores.
    std::vector<std::unique_ptr<Representers>> reps;
    for (int t = 0; t < parallel::cores(); ++t) reps.push_back(std::make_unique<Representers>(km, f));
    {
        Mat e(buf, n, kFoldRows, n);
        std::vector<long> first(static_cast<size_t>(kFoldRows));
        const long nhead = std::min(n, nrows);
        for (long r0 = 0; r0 < nhead; r0 += kFoldRows) {
            const long cnt = std::min(kFoldRows, nhead - r0);
            for (long b = 0; b < cnt; ++b)
                first[static_cast<size_t>(b)] = pp.first_column(rows[static_cast<size_t>(r0 + b)]);
            parallel::for_chunks(cnt, kRepChunk, [&](int worker, long b, long en) {
                reps[static_cast<size_t>(worker)]->form(pp, rows.data() + r0 + b, en - b, true,
                                                                    e.block(1, b + 1, n, en - b));
            });
            fold_head(f.wa, zz, pp.nsurf, e, cnt, r0, first.data());
        }
    }

    // The rest as a graph of tasks.
    if (nrows > n) Pipeline(km, f, pp, zz, rows, n, reps, buf, ring).run();
}

void optpar(CMat sb, long n, int nnull, long q, const double* baux, Mat zz, double* zqz, long ndata, int nsurf, Mat w,
            Mat v, const engine::TridiagFactor* h) {
    for (int j = 1; j <= nsurf; ++j) {
        double s = 0.0;
        const double* zj = zz.col(j);
        for (long r = n; r < ndata; ++r) s += zj[r] * zj[r];
        zqz[j - 1] = s;
    }
    engine::project_data(sb, n, nnull, q, baux, zz, nsurf, w, v, h);
}

void coeffb(CMat sb, long n, int nnull, CMat w, CMat wa, long q, Mat v, int nsurf, CMat d, const double* rho, CMat zz,
            Mat a, Mat wk, const engine::TridiagFactor* h, const double* baux) {
    if (nsurf < 1) return;
    // u = Qb2 U (T + rho I)^-1 v and A = Rb^-1 (Qb1' y - (W0 Qb1)' u), then V = L u.
    engine::solve_coefficients(sb, n, nnull, w, q, v, nsurf, d, rho, zz, a, wk, h, baux);
    const int ni = static_cast<int>(n), mi = nsurf, ldv = static_cast<int>(v.ld), ldwa = static_cast<int>(wa.ld);
    const double one = 1.0;
    dtrmm_("L", "L", "N", "N", &ni, &mi, &one, wa.p, &ldwa, v.p, &ldv, 1, 1, 1, 1);
}

}  // namespace knofit
