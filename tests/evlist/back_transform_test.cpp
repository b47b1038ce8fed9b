// Back-transformed surfaces through the whole program: the question is asked only for a
// transformed fit, the values and errors follow the logarithm and the square root, and
// the variance terms of each mean are printed before the summary. Surfaces 1 + 2x and -x
// with error variance 0.25 and b'Cb = 1 and x^2 (line_files.hpp); MSR and MSE are 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fit_files.hpp"
#include "line_files.hpp"

namespace {

std::string directives(const evtest::LineFiles& f, const std::string& answer, const std::string& points,
                       const std::string& out) {
    return f.cof + "\n1\n" + answer + "1\n" + f.cov + "\n1\n\n" + points + "\n0\n\n" + out + "\n0\n\n";
}

TEST(BackTransform, LogarithmAndSquareRoot) {
    struct Case {
        int dtrans, answer;
    } cases[] = {{1, 1}, {1, 0}, {2, 1}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("transformation " + std::to_string(c.dtrans) + " answer " + std::to_string(c.answer));
        fixture::TempDir dir;
        const evtest::LineFiles f(dir, false, c.dtrans);
        evtest::write_file(dir.path("p.txt"), "0.25\n1\n");
        const std::string out = dir.path("o.txt");
        const std::string answer = c.answer < 0 ? "" : std::to_string(c.answer) + "\n";
        const evtest::InProcess r = evtest::run_in_process(directives(f, answer, dir.path("p.txt"), out));
        ASSERT_EQ(r.failure, "") << r.out;
        EXPECT_EQ(r.out.find("TRANSFORM SURFACE VALUES (0-NO, 1-YES):") != std::string::npos, c.dtrans > 0);
        const auto recs = evtest::records(evtest::slurp(out));
        ASSERT_EQ(recs.size(), 2u);
        const int back = c.answer == 1 ? c.dtrans : 0;
        for (size_t i = 0; i < 2; ++i) {
            const double x = i == 0 ? 0.25 : 1.0, f1 = 1 + 2 * x, se = 0.5;
            double v = f1, e = se;
            if (back == 1) {
                v = std::exp(f1);  // exp(f + MSR/2)
                e = std::exp(f1 + 0.5 * 0.25) * std::sqrt(std::exp(0.25) - 1.0);
            } else if (back == 2) {
                v = f1 * f1;  // max(f, 0)^2; MSR is 0
                e = se * std::sqrt(4 * f1 * f1 + 2 * se * se);
            }
            EXPECT_EQ(static_cast<float>(recs[i][0]), static_cast<float>(v)) << "point " << i + 1;
            EXPECT_NEAR(recs[i][1], e, 1e-6 * e) << "point " << i + 1;
        }
        // The variance terms of the mean come before the summary heading.
        const size_t terms = r.out.find(back == 1 ? " EXPONENTIAL V1, V2, V3, SD =" : " SQUARE ROOT V1, V2, V3, SD =");
        EXPECT_EQ(terms != std::string::npos, back != 0);
        if (back != 0) {
            EXPECT_LT(terms, r.out.find(" EVLIST SUMMARY STATISTICS"));
        }
    }
}

}  // namespace
