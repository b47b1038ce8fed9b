// The grid values and standard errors equal what evlist gives at the same points: the two
// evaluation programs read the same files and evaluate the same surfaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::Case;
using e2e::opening;

class WithEvlist : public e2e::Folder {};

TEST_F(WithEvlist, GridAgreesWithPointEvaluation) {
    const Case c(false, 2, 2, 606);  // square root transformed surfaces, back-transformed
    c.write_cof(path("s.cof"));
    c.write_cov(path("s.cov"));
    const int ncols = 9, nrows = 5;
    // Prediction standard errors of the back-transformed values, a covariate grid.
    std::vector<float> u;
    std::string points;
    for (int r = 1; r <= nrows; ++r)
        for (int i = 1; i <= ncols; ++i) {
            u.push_back(float(-1.75 + 0.375 * i - 0.125 * r));
            char rec[96];
            std::snprintf(rec, sizeof rec, "P%02d%02d %.17g %.17g %.9g\n", r, i, 0.125 + 0.1875 * (i - 1),
                          0.125 + 0.1875 * (nrows - r), double(u.back()));
            points += rec;
        }
    write_floats("u.bin", u);
    write("points.txt", points);

    std::vector<std::string> d = opening("1 2", "1", 1, "s.cov", 2);
    e2e::append(d, {"0", "1", "0.125 1.625 0.1875", "2", "0.125 0.875 0.1875"});
    e2e::append(d, {"0", "1", "u.bin", "", "0"});
    e2e::append(d, {"1", "z1", "z2", "", "1", "e1", "e2", ""});
    const e2e::Result grid = run(d);
    ASSERT_EQ(grid.status, 0) << grid.err;

    const std::string list = "s.cof\n1 2\n1\n1\ns.cov\n2\n\npoints.txt\n5\n\npoints.out\n0\n(A5,4E17.9)\n";
    const testcommon::Result listed = testcommon::run_program(dir_, dir_, EVLIST_EXE, list);
    ASSERT_EQ(listed.status, 0) << listed.err << listed.out;

    const auto z1 = read_floats("z1"), z2 = read_floats("z2"), e1 = read_floats("e1"), e2 = read_floats("e2");
    const auto recs = testutil::records(read("points.out"));
    ASSERT_EQ(recs.size(), size_t(ncols * nrows));
    for (size_t k = 0; k < recs.size(); ++k) {
        std::istringstream in(recs[k].substr(5));
        float v[4];
        in >> v[0] >> v[1] >> v[2] >> v[3];
        ASSERT_TRUE(in) << recs[k];
        // E17.9 gives every digit of a single precision value back.
        EXPECT_EQ(z1[k], v[0]) << recs[k];
        EXPECT_EQ(z2[k], v[1]) << recs[k];
        EXPECT_EQ(e1[k], v[2]) << recs[k];
        EXPECT_EQ(e2[k], v[3]) << recs[k];
    }
}

}  // namespace
