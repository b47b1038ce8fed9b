// Input grids: the dialogue of the mask grid, head variables and surface variables, the
// opening of each kind of grid and the failure table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evgrid/input_grids.hpp"
#include "grid_harness.hpp"

namespace {

using dialogue_test::drive;
using dialogue_test::lines;
using gridtest::spec;

// Expected echo of the mask grid menu, which getind prints when var is 0; the tests with var 0
// compare the output against it, followed by the echoed answer.
const std::string kMaskMenu = lines({" MODE OF MASK GRID (0-3):", "   0 - MASK GRID NOT SUPPLIED", "   1 - GENERIC MASK GRID",
                                     "   2 - ARC/INFO MASK GRID", "   3 - IDRISI MASK IMAGE"});

// Expected menu for an independent variable, led by a blank line; ordinal is the text getind
// derives from var, such as "3RD" for 3, as OrdinalSuffixes checks.
std::string variable_menu(const std::string& ordinal) {
    return lines({"", " MODE OF " + ordinal + " INDEPENDENT VARIABLE (0-3):", "   0 - USER SUPPLIED CONSTANT",
                  "   1 - GENERIC INDEPENDENT VARIABLE GRID", "   2 - ARC/INFO INDEPENDENT VARIABLE GRID",
                  "   3 - IDRISI INDEPENDENT VARIABLE IMAGE"});
}

// Each test runs in a scratch directory where SetUp leaves four input grids holding the same 3 by
// 2 values, so directives can name them by bare file name.
class InputGrids : public gridtest::ScratchDir {
protected:
    // mode, mask and counter are passed by reference to getind and read back afterwards; sets gets
    // one InputGrid per entry of surfaces, in the same order.
    struct Result {
        dialogue_test::Run run;
        std::vector<evgrid::InputGrid> sets;
        int mode = 0, mask = 0, counter = 0;
    };
    // A grid of 3 columns and 2 rows at (0, 0), spacing 1 (dy to make cells non-square).
    static Result run_getind(const std::string& directives, int var, std::vector<int> surfaces = {0}, int ref_unit = 0,
                             int mode = 0, double dy = 1.0) {
        Result r;
        r.sets.resize(surfaces.size());
        r.mode = mode;
        // The unit counter starts at 2, so the first file getind opens gets unit 3 and the counter
        // becomes 3; a run that opens nothing leaves it at 2.
        r.counter = 2;
        // dy is 1 except in Failures, where 1.02 makes the cells 2% taller than they are wide.
        const auto g = spec(0, 0, 0, 1, 3, 2, dy);
        // drive feeds directives to getind as the command file and captures what it prints and any
        // fatal message; the lambda writes through r by reference, so the returned Result holds
        // getind's changes.
        r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
            evgrid::getind(r.counter, in, out, r.mask, var, surfaces, r.mode, g,
                           engine::MatView<evgrid::InputGrid>(r.sets.data(), 1, long(r.sets.size()), 1), ref_unit);
        });
        return r;
    }
    void SetUp() override {
        ScratchDir::SetUp();
        // Six values fill the 3 by 2 grid exactly; short.bin in Failures holds only five and is
        // refused as shorter than the grid.
        write_floats("g.bin", {1, 2, 3, 4, 5, 6});
        write("g.txt", "1 2 3\n4 5 6\n");
        // arc.asc declares NODATA_VALUE -1, which becomes the special value; plain.asc has no such
        // line, so no special value comes from it.
        write("arc.asc", "NCOLS 3\nNROWS 2\nXLLCENTER 0\nYLLCENTER 0\nCELLSIZE 1\nNODATA_VALUE -1\n1 2 3\n4 5 6\n");
        write("plain.asc", "NCOLS 3\nNROWS 2\nXLLCENTER 0\nYLLCENTER 0\nCELLSIZE 1\n1 2 3\n4 5 6\n");
    }
};

// Mask mode 0 reads nothing more: no file is opened, the counter stays at 2 and mask stays 0.
TEST_F(InputGrids, NoMaskGrid) {
    const auto r = run_getind("0\n", 0);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kMaskMenu + lines({"     0"}));
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.sets[0].off, 0);
    EXPECT_EQ(r.mask, 0);
    EXPECT_EQ(r.counter, 2);
    EXPECT_FALSE(r.sets[0].file.is_open());
}

TEST_F(InputGrids, GenericMaskGridWithoutSpecialValueMasksNothing) {
    // The directives answer mode 1, the file name, a blank row format meaning unformatted, and
    // special value option 0.
    const auto r = run_getind("1\ng.bin\n\n0\n", 0);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kMaskMenu + lines({"     1", " INPUT GRID FILE NAME:", " g.bin", "",
                                            " INPUT GRID ROW FORMAT (BLANK FOR UNFORMATTED):", " ", "",
                                            " SPECIAL VALUE OPTION (0-NO, 1-YES):", "     0"}));
    const auto& e = r.sets[0];
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(e.name, "g.bin");
    EXPECT_EQ(e.format, "");
    EXPECT_EQ(e.off, 0);
    // With the option off, con still holds -9999 while off stays 0, so mask stays 0; the
    // unformatted file is read through rows and takes unit 3.
    EXPECT_EQ(e.con, -9999.0f);
    EXPECT_EQ(r.mask, 0);
    EXPECT_EQ(r.counter, 3);
    EXPECT_EQ(e.file.unit, 3);
    EXPECT_TRUE(e.file.rows != nullptr);
}

TEST_F(InputGrids, ConstantOfAHeadVariable) {
    // var 3 asks for the third variable; the constant goes into con, and because no file is opened
    // the counter stays at 2.
    const auto r = run_getind("0\n12.5\n", 3, {0}, 1);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, variable_menu("3RD") + lines({"     0", " USER SUPPLIED CONSTANT:", "    12.50000    "}));
    EXPECT_EQ(r.sets[0].con, 12.5f);
    EXPECT_EQ(r.sets[0].off, 0);
    EXPECT_EQ(r.mask, 0);
    EXPECT_EQ(r.counter, 2);
}

TEST_F(InputGrids, SurfaceVariableGridsForTwoSurfaces) {
    // The mode is asked once; each surface has its own file, format and special value.
    const auto r = run_getind("1\ng.txt\n(3F8.2)\n1\n-1\ng.bin\n\n0\n", 1, {3, 7});
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, variable_menu("1ST") + lines({"     1",
                                                       " INPUT GRID FILE NAME FOR SURFACE  3:",
                                                       " g.txt",
                                                       "",
                                                       " INPUT GRID ROW FORMAT (BLANK FOR UNFORMATTED):",
                                                       " (3F8.2)",
                                                       "",
                                                       " SPECIAL VALUE OPTION (0-NO, 1-YES):",
                                                       "     1",
                                                       "",
                                                       " SPECIAL VALUE OF INPUT GRID:",
                                                       "   -1.000000    ",
                                                       " INPUT GRID FILE NAME FOR SURFACE  7:",
                                                       " g.bin",
                                                       "",
                                                       " INPUT GRID ROW FORMAT (BLANK FOR UNFORMATTED):",
                                                       " ",
                                                       "",
                                                       " SPECIAL VALUE OPTION (0-NO, 1-YES):",
                                                       "     0"}));
    // The special value of surface 3 sets mask to 1 even though surface 7 has none; the text grid
    // with a format is read through text_in, the unformatted one through rows, and units go 3 then
    // 4 in surface order.
    EXPECT_EQ(r.mask, 1);
    EXPECT_EQ(r.counter, 4);
    EXPECT_EQ(r.sets[0].file.unit, 3);
    EXPECT_EQ(r.sets[1].file.unit, 4);
    EXPECT_TRUE(r.sets[0].file.text_in != nullptr);
    EXPECT_TRUE(r.sets[1].file.rows != nullptr);
    EXPECT_EQ(r.sets[0].off, 1);
    EXPECT_EQ(r.sets[0].con, -1.0f);
    EXPECT_EQ(r.sets[1].off, 0);
}

TEST_F(InputGrids, SurfaceVariableConstantsForTwoSurfaces) {
    // One mode answer, then one constant per surface, read in surface order.
    const auto r = run_getind("0\n1.5\n-2\n", 2, {1, 2});
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, variable_menu("2ND") + lines({"     0", " USER SUPPLIED CONSTANT:", "    1.500000    ",
                                                       " USER SUPPLIED CONSTANT:", "   -2.000000    "}));
    EXPECT_EQ(r.sets[0].con, 1.5f);
    EXPECT_EQ(r.sets[1].con, -2.0f);
}

TEST_F(InputGrids, GridVariableAsksNothing) {
    // A mode of -1 on entry makes getind print and read nothing, so the empty command file raises
    // no premature-end error.
    const auto r = run_getind("", 1, {0}, 0, -1);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.mode, -1);
    EXPECT_EQ(r.counter, 2);
}

TEST_F(InputGrids, ArcInfoGridsTakeTheirSpecialValueFromTheHeader) {
    auto r = run_getind("2\narc.asc\n", 2);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, variable_menu("2ND") + lines({"     2", " INPUT GRID FILE NAME:", " arc.asc"}));
    // An Arc/Info grid asks only for the file name: format becomes "ascii", and the header's
    // NODATA_VALUE gives con -1 with off 1, which sets mask.
    EXPECT_EQ(r.sets[0].format, "ascii");
    EXPECT_EQ(r.sets[0].off, 1);
    EXPECT_EQ(r.sets[0].con, -1.0f);
    EXPECT_EQ(r.mask, 1);
    // The second run opens plain.asc as the mask grid (var 0); with no NODATA_VALUE line, off and
    // mask stay 0.
    r = run_getind("2\nplain.asc\n", 0);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.sets[0].off, 0);
    EXPECT_EQ(r.mask, 0);
}

TEST_F(InputGrids, UnitWarningForIdrisiImages) {
    // Builds the documentation file of the IDRISI image im; it is the same in every case except
    // for the value units line.
    auto doc = [](const char* value_units) {
        return lines({"file title  : im", "data type   : real", "file type   : binary", "columns     :      3",
                      "rows        :      2", "ref. system : plane", "ref. units  : m", "unit dist.  :  1.0",
                      "min. X      : -0.5", "max. X      : 2.5", "min. Y      : -0.5", "max. Y      : 1.5",
                      "pos'n error :  0.0", "resolution  : 1.0", "min. value  : 1", "max. value  : 6",
                      std::string("value units : ") + value_units, "value error : unknown", "flag value  : "});
    };
    write_floats("im", {1, 2, 3, 4, 5, 6});
    const std::string warning = lines({"", " ****WARNING - INCOMPATIBLE INDEPENDENT VARIABLE UNITS****"});
    const std::string head = variable_menu("1ST") + lines({"     3", " INPUT GRID FILE NAME:", " im"});
    struct Case {
        const char* value_units;
        int ref_unit;  // of the variable
        bool warned;
    };
    // Only units "m" with a variable ref_unit of 2 warn; the same units with ref_unit 1, blank
    // units with ref_unit 2, and "ft" with ref_unit 0 print no warning.
    const Case cases[] = {{"m", 2, true}, {"m", 1, false}, {"", 2, false}, {"ft", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value_units) + " " + std::to_string(c.ref_unit));
        write("im.doc", doc(c.value_units));
        const auto r = run_getind("3\nim\n", 1, {0}, c.ref_unit);
        ASSERT_EQ(r.run.fatal, "");
        // When the warning is printed, it follows the echoed file name and ends the output.
        EXPECT_EQ(r.run.out, head + (c.warned ? warning : ""));
    }
    // The mask grid is never compared.
    write("im.doc", doc("m"));
    // Same documentation and ref_unit as the warned case; only var, here 0, differs.
    const auto r = run_getind("3\nim\n", 0, {0}, 2);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out.find("WARNING"), std::string::npos);
}

TEST_F(InputGrids, OrdinalSuffixes) {
    struct Case {
        int var;
        const char* ordinal;
    };
    // 11, 12 and 13 take TH while 21, 22 and 43 take ST, ND and RD, so the suffix depends on the
    // last two digits, not on the last digit alone.
    const Case cases[] = {{1, "1ST"},   {2, "2ND"},   {3, "3RD"},   {4, "4TH"},   {10, "10TH"}, {11, "11TH"},
                          {12, "12TH"}, {13, "13TH"}, {21, "21ST"}, {22, "22ND"}, {43, "43RD"}};
    for (const auto& c : cases) {
        // Answering mode 0 and constant 1 lets each run finish; only the leading menu is compared.
        const auto r = run_getind("0\n1\n", c.var);
        ASSERT_EQ(r.run.fatal, "");
        EXPECT_EQ(r.run.out.substr(0, variable_menu(c.ordinal).size()), variable_menu(c.ordinal));
    }
}

// Each case gives the directives, var and the fatal message expected, which is empty when the run
// must succeed; the first word of the message names the routine that stops.
TEST_F(InputGrids, Failures) {
    write_floats("short.bin", {1, 2, 3, 4, 5});
    struct Case {
        const char* directives;
        int var;
        const char* message;
        double dy = 1.0;
    };
    // A mode that is not a number gives the mask grid message for var 2 as well as for var 0;
    // input that runs out right after a file name is reported by OPNIGD, which also reports the
    // special value errors.
    const Case cases[] = {
        {"", 0, "GETVAR - PREMATURE END OF INPUT COMMAND FILE"},
        {"one\n", 0, "GETVAR - ERROR READING MASK GRID MODE"},
        {"one\n", 2, "GETVAR - ERROR READING MASK GRID MODE"},
        {"4\n", 0, "GETVAR - ILLEGAL MODE"},
        {"-1\n", 1, "GETVAR - ILLEGAL MODE"},
        {"0\nhigh\n", 1, "GETVAR - ERROR READING CONSTANT"},
        {"0\n", 1, "GETVAR - PREMATURE END OF INPUT COMMAND FILE"},
        {"1\n", 1, "GETVAR - PREMATURE END OF INPUT COMMAND FILE"},
        {"1\ng.bin\n", 1, "OPNIGD - PREMATURE END OF INPUT COMMAND FILE"},
        {"1\nmissing\n\n0\n", 1, "OPNIGD - ERROR OPENING INPUT GRID FILE: missing"},
        {"1\nmissing\n(3F8.2)\n0\n", 1, "OPNIGD - ERROR OPENING INPUT GRID FILE: missing"},
        {"1\ng.bin\n\nyes\n", 1, "OPNIGD - ERROR READING SPECIAL VALUE OPTION"},
        {"1\ng.bin\n\n2\n", 1, "OPNIGD - ILLEGAL OPTION"},
        {"1\ng.bin\n\n1\nnone\n", 1, "OPNIGD - ERROR READING GRID SPECIAL VALUE"},
        {"1\nshort.bin\n\n0\n", 1, "OPNIGD - INPUT GRID FILE SHORTER THAN THE GRID"},
        {"2\nmissing\n", 1, "redhed - grid file not found: missing"},
        {"3\nmissing\n", 1, "REDDOC - NO IDRISI IMAGE DOCUMENTATION FILE DETECTED: missing.doc"},
        // The header fits the first spacing; the second makes the cells 2% taller.
        {"2\nplain.asc\n", 1, "GETVAR  - NON-SQUARE ARC/INFO OR IDRISI GRID CELL", 1.02},
        // Generic grids may have oblong cells.
        {"1\ng.txt\n(3F8.2)\n0\n", 1, "", 1.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directives);
        // Every case uses one surface, ref_unit 0 and mode 0, so only the directives, var and dy
        // vary.
        EXPECT_EQ(run_getind(c.directives, c.var, {0}, 0, 0, c.dy).run.fatal, c.message);
    }
}

}  // namespace
