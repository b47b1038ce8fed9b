// The grid specification dialogue: transcript, grid point counts, marks in the input grid
// table, the grid reference unit code and the failure table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_harness.hpp"

namespace {

using dialogue_test::drive;
using dialogue_test::lines;
using dialogue_test::Run;

// What one getlim run leaves: the transcript with any fatal message, the geometry filled in, and
// the per-variable index marks.
struct Result {
    Run run;
    evgrid::GridGeometry g;
    std::vector<int> index;
};

// Two head variables, both in metres (unit 1), widened limits -5 to 20 and 100 to 200;
// a third variable in feet for the unit tests.
Result run_getlim(const std::string& directives, int nhead = 2, std::vector<int> units = {0, 1, 1, 2}) {
    // One mark per head variable plus entry 0, all starting at zero; a variable chosen as a grid
    // axis gets minus that axis's number.
    Result r;
    r.index.assign(static_cast<size_t>(nhead + 1), 0);
    // Widened limits for head variables 1 to 3; the third pair is used only when nhead is 3. units
    // give entry 0 code 0, variables 1 and 2 metres (1) and variable 3 feet (2).
    const std::vector<double> wlower = {-5.0, 100.0, 0.0}, wupper = {20.0, 200.0, 50.0};
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
        evgrid::getlim(in, out, nhead, r.index, wlower, wupper, units, r.g);
    });
    return r;
}

// Corners, variable 1 from 0 to 10 by 1 (11 columns) and variable 2 from 100 to 104 by 2 (3 rows);
// the comma-separated limits read the same as blanks.
TEST(Getlim, Transcript) {
    const auto r = run_getlim("0\n1\n0 10 1\n2\n100,104,2\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, lines({"",
                                " GRID SPECIFICATIONS",
                                " -------------------",
                                " POSITION OPTION (0 - AT CELL CORNERS, 1 - AT CELL CENTRES):",
                                "     0",
                                "",
                                " INDEX OF FIRST GRID VARIABLE (NORMALLY 1):",
                                "     1",
                                "",
                                " LOWER LIMIT, UPPER LIMIT AND SPACING OF FIRST GRID VARIABLE:",
                                "    0.0000000000000       10.000000000000       1.000000    ",
                                "",
                                " INDEX OF SECOND GRID VARIABLE (NORMALLY 2):",
                                "     2",
                                "",
                                " LOWER LIMIT, UPPER LIMIT AND SPACING OF SECOND GRID VARIABLE:",
                                "    100.00000000000       104.00000000000       2.000000    ",
                                "",
                                " NUMBER OF COLUMNS =    11",
                                " NUMBER OF  ROWS   =     3"}));
    // Variable 1 is axis 1 and variable 2 is axis 2, so they are marked -1 and -2.
    EXPECT_EQ(r.index, (std::vector<int>{0, -1, -2}));
    EXPECT_EQ(r.g.option, 0);
    EXPECT_EQ(r.g.index, (std::array<int, 2>{1, 2}));
    EXPECT_EQ(r.g.n, (std::array<int, 2>{11, 3}));
    EXPECT_EQ(r.g.first, (std::array<double, 2>{0.0, 100.0}));
    EXPECT_EQ(r.g.last, (std::array<double, 2>{10.0, 104.0}));
    // At cell corners the lower and upper limits equal the first and last grid points.
    EXPECT_EQ(r.g.lower, (std::array<double, 2>{0.0, 100.0}));
    EXPECT_EQ(r.g.upper, (std::array<double, 2>{10.0, 104.0}));
    EXPECT_EQ(r.g.spacing, (std::array<double, 2>{1.0, 2.0}));
    // Both grid variables are in metres, so their common code 1 becomes the reference unit.
    EXPECT_EQ(r.g.ref_unit, 1);
    // The dialogue reads all five answers and leaves nothing.
    EXPECT_EQ(r.run.rest, "");
}

// The spacing must fit the range to within a tolerance: 10 by 3.334 passes and gives 4 corner
// points, while 10 by 3 fails below. At centres the first point lies half a spacing in and the
// last half a spacing before the upper limit.
TEST(Getlim, PointCountsAndFirstPoints) {
    // The second grid variable is index 0 with limits 0 and 1, spacing 1 at corners: 2 rows.
    struct Case {
        int option;
        const char* limits;
        int n;
        double first, last;
    };
    const Case cases[] = {
        {0, "0 10 1", 11, 0.0, 10.0},
        {1, "0 10 1", 10, 0.5, 9.5},
        {0, "0 10 3.334", 4, 0.0, 10.0},  // r = 2.9994: 0, 3.334, 6.668, 10.002
        {1, "0 1 1", 1, 0.5, 0.5},        // a single point at the cell centre
        {1, "0 0.995 1", 1, 0.5, 0.495},  // r = -0.005 lies within the tolerance
        {0, "-5 20 0.25", 101, -5.0, 20.0},  // the widened limits themselves pass
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limits);
        // Either choice gives two points on the second axis: corners 0 and 1, or centres 0.5 and
        // 1.5.
        const std::string second = c.option == 0 ? "0 1 1" : "0 2 1";
        const auto r = run_getlim(std::to_string(c.option) + "\n1\n" + c.limits + "\n0\n" + second + "\n");
        ASSERT_EQ(r.run.fatal, "");
        EXPECT_EQ(r.g.n[0], c.n);
        EXPECT_EQ(r.g.first[0], c.first);
        // Only the last point is compared within a few units in the last place; the first must be
        // exact.
        EXPECT_DOUBLE_EQ(r.g.last[0], c.last);
        EXPECT_EQ(r.g.n[1], 2);
    }
}

// A count beyond the six columns of its field is printed whole after one blank.
TEST(Getlim, CountBeyondItsFieldIsWidened) {
    // Index 0 has no widened limits, so the range 0 to 1000000 is accepted and yields 1000001
    // corner points.
    const auto r = run_getlim("0\n0\n0 1000000 1\n0\n0 1 1\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.g.n[0], 1000001);
    EXPECT_NE(r.run.out.find("\n NUMBER OF COLUMNS = 1000001\n NUMBER OF  ROWS   =     2\n"), std::string::npos)
        << r.run.out;
}

// Centres: -1000 to 1000 by 500 gives 4 points from -750, and -3 to 3 by 2 gives 3 from -2. Index
// 0 may serve both axes, marks no variable and gives reference unit 0.
TEST(Getlim, IndexZeroIsUnboundedAndMayRepeat) {
    const auto r = run_getlim("1\n0\n-1000 1000 500\n0 \n-3 3 2\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.index, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(r.g.index, (std::array<int, 2>{0, 0}));
    EXPECT_EQ(r.g.n, (std::array<int, 2>{4, 3}));
    EXPECT_EQ(r.g.first, (std::array<double, 2>{-750.0, -2.0}));
    EXPECT_EQ(r.g.ref_unit, 0);
}

// Only 2 is taken from the line "2 1" and only 1 from "1 2"; variable 2 then becomes axis 1 and is
// marked -1.
TEST(Getlim, IndexLineReadsOnlyTheFirstValue) {
    const auto r = run_getlim("0\n2 1\n100 110 5\n1 2\n0 10 5\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.g.index, (std::array<int, 2>{2, 1}));
    EXPECT_EQ(r.index, (std::vector<int>{0, -2, -1}));
    EXPECT_EQ(r.g.n, (std::array<int, 2>{3, 3}));
}

// With nhead 3, variable 3 (feet) is a valid index; the reference unit is the shared code of both
// axes, else 0.
TEST(Getlim, GridReferenceUnitIsTheCommonCode) {
    struct Case {
        const char* second;  // index and limits of the second grid variable
        int ref_unit;
    };
    const Case cases[] = {
        {"2\n100 110 5\n", 1},  // metres and metres
        {"3\n0 10 5\n", 0},     // metres and feet
        {"0\n0 10 5\n", 0},     // metres and no variable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        const auto r = run_getlim(std::string("0\n1\n0 10 5\n") + c.second, 3);
        ASSERT_EQ(r.run.fatal, "");
        EXPECT_EQ(r.g.ref_unit, c.ref_unit);
    }
}

// Each directive text ends at the first answer that fails, and that answer's check gives the fatal
// message. Limits beyond the widened -5 and 20 by 1e-9 already fail.
TEST(Getlim, Failures) {
    struct Case {
        const char* directives;
        const char* message;
    };
    const Case cases[] = {
        {"", "GETLIM - PREMATURE END OF INPUT COMMAND FILE"},
        {"x\n", "GETLIM - ERROR READING GRID POSITION OPTION"},
        {"2\n", "GETLIM - ILLEGAL OPTION"},
        {"-1\n", "GETLIM - ILLEGAL OPTION"},
        {"0\n", "GETLIM - PREMATURE END OF INPUT COMMAND FILE"},
        {"0\n1.5\n", "GETLIM - ERROR READING GRID VARIABLE INDEX"},
        {"0\n3\n", "GETLIM - ILLEGAL INDEX"},
        {"0\n-1\n", "GETLIM - ILLEGAL INDEX"},
        {"0\n1\n0 10\n", "GETLIM - PREMATURE END OF INPUT COMMAND FILE"},
        {"0\n1\n0 10 one\n", "GETLIM - ERROR READING GRID LIMITS AND SPACING"},
        {"0\n1\n10 10 1\n", "GETLIM - ILLEGAL VARIABLE LIMITS"},
        {"0\n1\n10 0 1\n", "GETLIM - ILLEGAL VARIABLE LIMITS"},
        {"0\n1\n-5.000000001 10 1\n", "GETLIM - LIMITS EXCEED SURFACE COORDINATE LIMITS"},
        {"0\n1\n0 20.000000001 1\n", "GETLIM - LIMITS EXCEED SURFACE COORDINATE LIMITS"},
        {"0\n1\n0 10 0\n", "GETLIM - ILLEGAL GRID SPACING"},
        {"0\n1\n0 10 -1\n", "GETLIM - ILLEGAL GRID SPACING"},
        {"0\n1\n0 10 3\n", "GETLIM - INCOMPATIBLE GRID SPACING"},  // r = 3.33
        {"1\n1\n0 0.5 1\n", "GETLIM - INCOMPATIBLE GRID SPACING"},  // r = -0.5
        {"0\n1\n0 10 1\n1\n", "GETLIM - INDEX ALREADY USED"},
        {"0\n0\n0 1E12 1E-3\n", "GETLIM - TOO MANY GRID POINTS"},
        {"0\n0\n-1E308 1E308 1\n", "GETLIM - TOO MANY GRID POINTS"},
        {"0\n1\n0 10 1\n2\n100 110 3\n", "GETLIM - INCOMPATIBLE GRID SPACING"},
    };
    // Only the fatal message is checked, not the transcript before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directives);
        EXPECT_EQ(run_getlim(c.directives).run.fatal, c.message);
    }
}

// Limits 10 and 0 are rejected only after they are written to the output.
TEST(Getlim, AnswersAreEchoedBeforeTheyAreTested) {
    const auto r = run_getlim("0\n1\n10 0 1\n");
    EXPECT_EQ(r.run.fatal, "GETLIM - ILLEGAL VARIABLE LIMITS");
    // The rejected answer is the last line written before the stop.
    EXPECT_EQ(dialogue_test::last_line(r.run.out), "    10.000000000000       0.0000000000000       1.000000    ");
}

}  // namespace
