// The running statistics that evlist and evgrid share: the shape of the summed basis
// vectors, the choice between values alone and values with errors, and the averages at
// the end of a run, and the summary blocks that both programs print.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/evaluation.hpp"
#include "evaluate/errors.hpp"
#include "evaluate/run_statistics.hpp"

namespace {

// Three selected surfaces.
const std::vector<int> kThree{1, 2, 3};

// One summed column serves every surface only when every point counts for every surface
// with the same basis: no surface variables, back-transform code 0 or 5, no maxima.
TEST(RunStatistics, SummedBasisShape) {
    struct Case {
        int nsurfvar, btcode, errsw;
        long cols, rows2;  // wt columns; wt2 rows (nb = 2 + 5 = 7 for a transformed run)
    };
    const Case cases[] = {
        {0, 0, 0, 1, 1}, {0, 5, 0, 1, 7}, {0, 1, 0, 3, 7}, {0, 2, 0, 3, 7},
        {0, 0, 1, 3, 1}, {0, 5, 1, 3, 7}, {1, 0, 0, 3, 1}, {2, 5, 0, 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nsurfvar << ' ' << c.btcode << ' ' << c.errsw);
        engine::SurfaceSet s;
        s.nnull = 2;
        s.nknots = 5;
        s.nsurfvar = c.nsurfvar;
        evaluate::ErrorSpec es;
        es.errsw = c.errsw;
        evaluate::RunStatistics st;
        st.start(s, kThree, c.btcode, es, 0, 0);
        EXPECT_EQ(st.wt.rows, 7);
        EXPECT_EQ(st.wt.cols, c.cols);
        EXPECT_EQ(st.wt2.rows, c.rows2);
        EXPECT_EQ(st.wt2.cols, 3);
        EXPECT_EQ(st.znum, std::vector<double>(3, 0.0));
        EXPECT_EQ(st.zmin, std::vector<double>(3, static_cast<double>(1.0e20f)));
        EXPECT_EQ(st.emax, std::vector<double>(3, -static_cast<double>(1.0e20f)));
    }
}

// Values alone serve a run without a covariance file, and the mean's standard error of
// untransformed surfaces without maxima or output values; anything else needs the errors.
TEST(RunStatistics, ValuesOnlyChoice) {
    struct Case {
        int etype, btcode, errsw, nout;
        bool values_only;
    };
    const Case cases[] = {
        {-1, 0, 0, 2, true}, {-1, 2, 0, 0, true}, {0, 0, 0, 0, true},  {0, 0, 0, 2, false},
        {0, 5, 0, 0, false}, {0, 1, 0, 0, false}, {0, 0, 1, 0, false}, {1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        evaluate::ErrorSpec es;
        es.etype = c.etype;
        es.errsw = c.errsw;
        EXPECT_EQ(evaluate::values_only(es, c.btcode, c.nout), c.values_only)
            << c.etype << ' ' << c.btcode << ' ' << c.errsw << ' ' << c.nout;
    }
}

// With values written, the averages are the sums over the counts; a surface without a
// point keeps its sum.
TEST(RunStatistics, AveragesOfWrittenValues) {
    engine::SurfaceSet s;
    s.nnull = 1;
    s.nknots = 1;
    evaluate::ErrorSpec es;
    es.etype = -1;
    evaluate::RunStatistics st;
    st.start(s, kThree, 0, es, 3, 3);
    st.zsum = {6.0, 5.0, -1.5};
    st.esum = {0.9, 0.4, 3.0};
    st.znum = {3.0, 0.0, 2.0};
    std::ostringstream out;
    st.finish(out);
    EXPECT_EQ(st.zsum, (std::vector<double>{2.0, 5.0, -0.75}));
    EXPECT_EQ(st.esum, (std::vector<double>{0.3, 0.4, 1.5}));
    EXPECT_TRUE(out.str().empty());
}

// The summary block's count stays in its eight columns while it fits, and a count beyond
// them (a grid of more than 99,999,999 cells) is written whole after one blank, never as
// asterisks; each program's wording titles the block.
TEST(RunStatistics, SummaryCountsWidenedNotStarred) {
    struct Case {
        evaluate::Places places;
        int nout;
        double count;
        std::string expected;
    };
    const Case cases[] = {
        {evaluate::Places::points, 0, 42.0,
         " POINTS FOR SURFACE   3\n NUMBER OF PNTS  =      42      AVERAGE VALUE =    2.50    \n\n"},
        {evaluate::Places::cells, 0, 42.0,
         " GRID FOR SURFACE   3\n NUMBER OF CELLS =      42      AVERAGE VALUE =    2.50    \n\n"},
        {evaluate::Places::cells, 0, 123456789.0,
         " GRID FOR SURFACE   3\n NUMBER OF CELLS = 123456789      AVERAGE VALUE =    2.50    \n\n"},
        {evaluate::Places::points, 1, 123456789.0,
         " OUTPUT POINTS FOR SURFACE   3\n MINIMUM VALUE   =    1.00      MAXIMUM VALUE =    4.00    \n"
         " NUMBER OF PNTS  = 123456789      AVERAGE VALUE =    2.50    \n\n"},
    };
    const engine::SurfaceSet s;
    const std::vector<int> isel{3};
    evaluate::ErrorSpec es;
    es.etype = -1;
    for (const Case& c : cases) {
        evaluate::RunStatistics st;
        st.start(s, isel, 0, es, c.nout, 0);
        st.zsum = {2.5};
        st.zmin = {1.0};
        st.zmax = {4.0};
        st.znum = {c.count};
        std::ostringstream out;
        st.print_summary(out, c.places);
        EXPECT_EQ(out.str(), c.expected) << c.count;
    }
}

}  // namespace
