// The knot index file readers: knoput's and knocut's reader of an old knot file at the
// label widths 0, 8 and 20, and knofit's, which takes the knots from eight data points
// (indices 11 to 18, the third and sixth in the same place, the fifth flagged in every
// surface) into room for six knots.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data_points.hpp"
#include "engine/matrix.hpp"
#include "fuzz_support.hpp"
#include "knofit/knots.hpp"
#include "knotedit/knot_list.hpp"
#include "recio/textin.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::text(data, size));
    for (int width : {0, 8, 20})
        fuzz::run([&] {
            std::istringstream stream(input);
            recio::TextIn file(stream);
            std::ostringstream out;
            (void)knotedit::read_old_knots(file, width, 1000, out,
                                           {" ERROR READING OLD KNOT", 5, "OLD KNOT FILE TOO LARGE", "NOT ASCENDING", "ILLEGAL INDEX"});
        });

    fuzz::run([&] {
        engine::DataPoints pts(10, 2, 2, 1, 2, 0);
        pts.n = 8;
        for (long i = 1; i <= pts.n; ++i) {
            const long at = i == 6 ? 3 : i;
            pts.index[static_cast<size_t>(i - 1)] = static_cast<int>(i + 10);
            pts.x(i, 1) = 1.0 * at;
            pts.x(i, 2) = 2.0 * at;
            pts.xs(i, 1) = 3.0 * at;
            pts.xs(i, 2) = 4.0 * at;
        }
        pts.flag(5, 1) = pts.flag(5, 2) = 1;
        constexpr long kMaxKnots = 6;
        engine::Matrix xx(kMaxKnots, 2), xxs(kMaxKnots, 2);
        std::vector<int> notind(kMaxKnots), kndex(static_cast<size_t>(pts.ld));
        knofit::KnotSet ks;
        ks.maxknots = kMaxKnots;
        ks.xx = xx.view();
        ks.xxs = xxs.view();
        ks.notind = notind.data();
        ks.kndex = kndex.data();
        std::istringstream stream(input);
        recio::TextIn file(stream);
        std::ostringstream out;
        knofit::getnot(out, file, pts, pts.flag.view(), ks);
    });
    return 0;
}
