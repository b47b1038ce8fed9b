// The point arrays of a data or validation file: what the reader fills, the checks flag
// and prune, and the statistics and fitting passes work on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/memory.hpp"

namespace engine {

// A site label: a character field of 20, blank padded. With a label width w only the
// first w characters belong to the label.
struct SiteLabel {
    static constexpr int kWidth = 20;
    std::array<char, kWidth> c;

    SiteLabel() { c.fill(' '); }
    explicit SiteLabel(std::string_view s) { set(s); }
    // Stores s cut or padded to the field.
    void set(std::string_view s) {
        const size_t k = std::min(s.size(), c.size());
        std::copy_n(s.data(), k, c.data());
        std::fill(c.begin() + static_cast<long>(k), c.end(), ' ');
    }
    std::string_view text(int w) const { return {c.data(), static_cast<size_t>(std::clamp(w, 0, kWidth))}; }
};

// One-byte bad data flags, one per point and surface: 0 uses the datum, a positive value
// leaves it out.
using Flag = std::int8_t;
using FlagView = MatView<Flag>;
using CFlagView = MatView<const Flag>;

struct FlagMatrix {
    long rows = 0, cols = 0;
    std::vector<Flag> data;

    FlagMatrix() = default;
    FlagMatrix(long r, long c) : rows(r), cols(c), data(static_cast<size_t>(r * c), 0) {}
    Flag& operator()(long i, long j) { return data[static_cast<size_t>((i - 1) + (j - 1) * rows)]; }
    Flag operator()(long i, long j) const { return data[static_cast<size_t>((i - 1) + (j - 1) * rows)]; }
    FlagView view() { return FlagView(data.data(), rows, cols, rows); }
    CFlagView view() const { return CFlagView(data.data(), rows, cols, rows); }
    void clear() { std::fill(data.begin(), data.end(), Flag{0}); }
};

// The point arrays of one file, each with the maximum number of points as its leading
// dimension. Points 1..n are in use.
//   x:     head variables in columns 1..nhead (the caller may give it more columns, which
//          the reader and the checks leave alone)
//   xs:    surface variable k of surface s in column k + (s-1)*nsurfvar
//   z:     data value of surface s in column s
//   sigma: relative variances, one column per relative variance column (may be none)
//   flag:  bad data flags, one column per surface
struct DataPoints {
    long ld = 0;  // maximum number of points
    long n = 0;   // point count
    int nhead = 0, nsurfvar = 0, nsurf = 0, nrvcol = 0;
    int label_width = 0;  // 0..20

    std::vector<int> index;  // data point index: ordinal of the record in its file
    std::vector<SiteLabel> site;
    Matrix x, xs, z, sigma;
    FlagMatrix flag;

    DataPoints() = default;
    // A maximum below 0 allocates nothing; the reader refuses a maximum below 1.
    DataPoints(long max_points, int label_width_, int nhead_, int nsurfvar_, int nsurf_, int nrvcol_,
               int xcols = -1) {
        Stage arrays;
        describe(arrays, max_points, label_width_, nhead_, nsurfvar_, nsurf_, nrvcol_, xcols);
        arrays.make();
    }

    // Sets the counts and adds the point arrays to `stage`, which creates them here: x has
    // xcols columns (nhead when negative).
    void describe(Stage& stage, long max_points, int label_width_, int nhead_, int nsurfvar_, int nsurf_,
                  int nrvcol_, int xcols = -1) {
        ld = std::max(max_points, 0L);
        n = 0;
        nhead = nhead_;
        nsurfvar = nsurfvar_;
        nsurf = nsurf_;
        nrvcol = nrvcol_;
        label_width = std::clamp(label_width_, 0, SiteLabel::kWidth);
        stage.vector(index, ld)
            .vector(site, ld)
            .matrix(x, ld, xcols < 0 ? nhead_ : xcols)
            .matrix(xs, ld, static_cast<long>(nsurfvar_) * nsurf_)
            .matrix(z, ld, nsurf_)
            .matrix(sigma, ld, nrvcol_)
            .matrix(flag, ld, nsurf_);
    }

    // Surface variable k of surface s at point i.
    double& xsv(long i, int k, int s) { return xs(i, k + (s - 1) * nsurfvar); }
    double xsv(long i, int k, int s) const { return xs(i, k + (s - 1) * nsurfvar); }
    // The surface variables of surface s: nsurfvar columns.
    Mat xs_of(int s) { return xs.view().block(1, 1 + (s - 1) * nsurfvar, ld, nsurfvar); }

    // The widest index of points 1..n (engine::widest_index).
    std::int64_t widest_index() const;
};

// The widest of the data point indices `index` for the index field of a file or table
// that lists them: the largest magnitude, negative when a knot (a negative index) is among
// them. Every record of such a file takes the width this value needs
// (recio::Format::widened), so its columns line up.
inline std::int64_t widest_index(std::span<const int> index) {
    std::int64_t largest = 0;
    bool negative = false;
    for (const int i : index) {
        const std::int64_t v = i;
        largest = std::max(largest, v < 0 ? -v : v);
        negative = negative || v < 0;
    }
    return negative ? -largest : largest;
}

inline std::int64_t DataPoints::widest_index() const {
    return engine::widest_index(std::span<const int>(index.data(), static_cast<size_t>(n)));
}

}  // namespace engine
