#include "engine/opt_file.hpp"

#include <algorithm>
#include <vector>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace engine {

namespace {

// A count of more than five digits would fill its I6 field and run into the one
// before it, so a free-form reader would take two counts as one.
void check_counts(std::initializer_list<int> counts) {
    for (int c : counts)
        if (c > 99999 || c < -9999) throw recio::Fatal("WRTOPT - COUNT TOO LARGE FOR OPTIMIZATION PARAMETERS FILE");
}

void put_list(std::ostream& out, const recio::Format& fmt, const double* p, long n) {
    std::vector<recio::Item> items;
    items.reserve(static_cast<size_t>(std::max(n, 0L)));
    for (long i = 0; i < n; ++i) items.emplace_back(p[i]);
    recio::put(out, fmt, std::span<const recio::Item>(items));
}

void check_written(std::ostream& file) {
    file.flush();
    if (!file) throw recio::Fatal("WRTOPT - ERROR WRITING OPTIMIZATION PARAMETERS FILE");
}

}  // namespace

void wrtoph(std::ostream& file, float version, int nsurf, int npass, int nsp, int ndata, int nknots, int ntri) {
    static const recio::Format header("(\"OPTPR \",F6.1,/,6I6)");
    check_counts({nsurf, npass, nsp, ndata, nknots, ntri});
    recio::put(file, header, version, nsurf, npass, nsp, ndata, nknots, ntri);
    check_written(file);
}

void wrtopt(std::ostream& file, int nsp, int ndata, int nknots, int n, CMat d, double logdet,
            std::span<const double> zqz, CMat v) {
    static const recio::Format counts("(4I6)");
    static const recio::Format list8("(8E16.8)");
    check_counts({nsp, ndata, nknots, n});
    recio::put(file, counts, nsp, ndata, nknots, n);
    put_list(file, list8, d.col(1), n);
    put_list(file, list8, d.col(2), n);
    for (int j = 1; j <= nsp; ++j) {
        recio::put(file, list8, logdet, zqz[j - 1]);
        put_list(file, list8, v.col(j), n);
    }
    check_written(file);
}

}  // namespace engine
