// Whole fitting dialogues, in the order the fitting programs ask them: title and units,
// independent variables, surface directives. Each transcript is checked line for line,
// then the values returned.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dialogue_harness.hpp"
#include "engine/dialogue.hpp"

namespace {

using dialogue_test::code_tables;
using dialogue_test::dashes;
using dialogue_test::drive;
using dialogue_test::limits_prompt;
using dialogue_test::lines;

// Collects what one dialogue run leaves behind: the transcript and leftover input in run, and the
// values filled in by the dialogue steps.
struct Fit {
    dialogue_test::Run run;
    engine::SurfaceDirectives sd;
    engine::Variables v;
};

// Runs the five steps in the order the fitting programs ask them. getpos must come before setup0
// and setup1, because they take the spline, covariate and surface variable counts from its result.
// The lambda captures f by reference, so the steps write straight into the returned Fit.
Fit fitting_dialogue(const std::string& directives) {
    Fit f;
    f.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
        engine::gettle(in, out, f.sd);
        // The 10 is the ceiling echoed in the prompt "(0 TO 10)"; the later surface variable
        // prompts offer what is left of it.
        f.v = engine::getpos(in, out, 10);
        engine::setup0(in, out, f.v.nspl, f.v.ncov, f.sd);
        engine::setup1(in, out, f.v.nsurfvar, f.sd);
        engine::setup2(in, out, f.sd);
    });
    return f;
}

// Builds the expected transcript of gettle: the title prompt and echo, then the units table ending
// with the echo of the units line.
std::string title_and_units(const std::string& title_echo, const std::string& units_echo) {
    return lines({"", " TITLE OF FITTED SURFACES (60 CHARS):", " " + dashes(35), title_echo, "",
                  " SURFACE VALUE UNITS CODE AND MISSING DATA VALUE:", " " + dashes(47), "   0 - UNDEFINED",
                  "   1 - METRES", "   2 - FEET", "   3 - KILOMETRES", "   4 - MILES", "   5 - DEGREES",
                  "   6 - RADIANS", "   7 - MILLIMETRES", "   8 - MEGAJOULES", units_echo});
}

// Header and menu printed before the dependent variable transformation is read; the answer's echo
// follows in each test.
const std::string kDependent = lines({"", " SURFACE DIRECTIVES", " " + dashes(18), " DEPENDENT VARIABLE TRANSFORMATION:",
                                      "   0 - NO TRANSFORMATION", "   1 - NATURAL LOGARITHM", "   2 - SQUARE ROOT",
                                      "   5 - OCCURRENCE"});

// The surface variable ceilings follow from the first answers: 10 - 2 spline - 1 covariate leaves
// 7 for each surface prompt.
TEST(FittingDialogue, OneSurfaceOfTwoSplineVariablesAndACovariate) {
    // Each limits line holds lower, upper, transformation code, units code and optional margins.
    // "1 -50 junk" gives units 1 and missing value -50, and the trailing word is ignored.
    const std::string directives =
        "   Annual mean rainfall, southern ranges\n"
        "1 -50 junk\n"
        "2\n"
        "\n"
        "1 9\n"
        "0\n"
        "0\n"
        "140 155 0 5 0.5\n"
        "-40 -30 0 5 0.5 1.0\n"
        "0 2500 2 1\n"
        "0.001\n"
        "1\n"
        "2\n"
        "1\n"
        "0\n"
        "1\n"
        "1\n";
    const auto f = fitting_dialogue(directives);
    // Stops here on a fatal dialogue error, since the transcript and values below would be
    // meaningless.
    ASSERT_EQ(f.run.fatal, "");
    const std::string expected =
        title_and_units(" Annual mean rainfall, southern ranges", "     1 -50.00    ") +
        lines({"", " INDEPENDENT VARIABLES", " " + dashes(21), " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):",
               "     2", "", " NUMBER OF INDEPENDENT COVARIATES (0 TO  8):", "     1", "",
               " NUMBER OF SURFACE SPLINE VARIABLES (0 TO  7):", "     0", "",
               " NUMBER OF SURFACE COVARIATES (0 TO  7):", "     0"}) +
        code_tables() +
        lines({"", limits_prompt(1), "    140.000       155.000        0         5  0.5000    ", "", limits_prompt(2),
               "   -40.0000      -30.0000        0         5  0.5000       1.000    ", "", limits_prompt(3),
               "    0.00000       2500.00        2         1", " ENTER  1 TRANSFORMATION COEFFICIENT(S):",
               "   0.100000E-02"}) +
        kDependent +
        lines({"     1", "", " ORDER OF SPLINE (AT LEAST 2):", "     2", "", " NUMBER OF SURFACES (AT LEAST 1):",
               "     1", "", " NUMBER OF RELATIVE VARIANCES (0 OR 1):", "     0", "",
               " OPTIMIZATION DIRECTIVE (NORMALLY 1):", "   0 - COMMON SMOOTHING PARAMETER FOR ALL SURFACES",
               "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
               "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE", "     1", "",
               " SMOOTHING DIRECTIVE (NORMALLY 1):", "   0 - FIXED SMOOTHING PARAMETER FOR EACH SURFACE",
               "   1 - MINIMIZE GCV FOR EACH SURFACE", "   2 - MINIMIZE TRUE MEAN SQUARE ERROR FOR EACH SURFACE",
               "   3 - FIXED SIGNAL FOR EACH SURFACE", "   4 - MINIMIZE GML FOR EACH SURFACE", "     1"});
    EXPECT_EQ(f.run.out, expected);

    // The leading blanks of the input title are dropped, and the stored title is padded with
    // blanks.
    EXPECT_EQ(f.sd.title.substr(0, 38), "Annual mean rainfall, southern ranges ");
    EXPECT_EQ(f.sd.units, 1);
    EXPECT_EQ(f.sd.missing_on, 1);
    EXPECT_EQ(f.sd.missing, -50.0f);

    const auto& v = f.v;
    // nspl = 2 + 0 and ncov = 1 + 0, so nvar = 3. nhead counts the independent variables (2 + 1)
    // and nsurfvar counts the surface ones (0 + 0).
    EXPECT_EQ((std::vector<int>{v.nhs, v.nhc, v.nss, v.nsc, v.nspl, v.ncov, v.nhead, v.nsurfvar, v.nvar}),
              (std::vector<int>{2, 1, 0, 0, 2, 1, 3, 0, 3}));
    // A single margin serves both sides, so 140 - 0.5 = 139.5 and 155 + 0.5 = 155.5.
    EXPECT_EQ(v.margin(1, 1), 0.5);
    EXPECT_EQ(v.margin(2, 1), 0.5);
    EXPECT_EQ(v.wlower[0], 139.5);
    EXPECT_EQ(v.wupper[0], 155.5);
    // Two margins are taken as lower then upper: -40 - 0.5 = -40.5 and -30 + 1.0 = -29.0.
    EXPECT_EQ(v.margin(1, 2), 0.5);
    EXPECT_EQ(v.margin(2, 2), 1.0);
    EXPECT_EQ(v.wlower[1], -40.5);
    EXPECT_EQ(v.wupper[1], -29.0);
    // With no margin given, the window equals the limits.
    EXPECT_EQ(v.wlower[2], 0.0);
    EXPECT_EQ(v.wupper[2], 2500.0);
    EXPECT_EQ(v.tcode[2], 2);
    // Code 2 asked for one coefficient, stored in column 3 for the third variable.
    EXPECT_EQ(v.tcoef(1, 3), 0.001);
    EXPECT_EQ((std::vector<int>{v.unit[0], v.unit[1], v.unit[2]}), (std::vector<int>{5, 5, 1}));
    EXPECT_EQ((std::vector<int>{v.varmap[0], v.varmap[1], v.varmap[2]}), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(f.sd.dep_transform, 1);
    EXPECT_EQ(f.sd.order, 2);
    // For order 2 in two spline variables the null space is 1, x1 and x2, plus the covariate,
    // giving 4.
    EXPECT_EQ(f.sd.nnull, 4);
    // 1/(16π) for order 2 in two dimensions; the second test's order 3 gives -1/(256π).
    EXPECT_DOUBLE_EQ(f.sd.kconst, 1.0 / (16.0 * std::numbers::pi));
    // nrvcol is 1 even with no relative variances.
    EXPECT_EQ((std::vector<int>{f.sd.nsurf, f.sd.nrelvar, f.sd.nrvcol, f.sd.npass, f.sd.surfs_per_pass}),
              (std::vector<int>{1, 0, 1, 1, 1}));
    EXPECT_EQ(f.sd.optdir, 1);
    // A common directive gives one entry, 1 (GCV). No fixed parameter was asked for, so par stays
    // 0.
    EXPECT_EQ(f.sd.iopt, std::vector<int>{1});
    EXPECT_EQ(f.sd.par, std::vector<double>{0.0});
    // Empty leftover input shows that every directive line was consumed.
    EXPECT_EQ(f.run.rest, "");
}

TEST(FittingDialogue, TwoSurfacesWithAnAnisotropicPairAndASurfaceCovariate) {
    // Four counts: 2 spline variables, no covariate, no surface spline variable and 1 surface
    // covariate, so the surface prompts offer 10 - 2 = 8.
    const std::string directives =
        "Maximum temperature\n"
        "\n"  // blank units line: code 0, no missing data
        "2\n0\n0\n1\n"
        "0 1000 7 1\n"
        "30\n"
        "0 1000 8 1 10\n"
        "2\n"
        "1 100 3 0 0 0\n"
        "1 0\n"
        "2\n"
        "3\n"
        "2\n"
        "1\n"
        "2\n"
        "0\n"
        "0.5\n"
        "4\n";
    // The relative variance prompt here allows up to 2, the number of surfaces, against "(0 OR 1)"
    // for one surface.
    const auto f = fitting_dialogue(directives);
    ASSERT_EQ(f.run.fatal, "");
    const std::string expected =
        title_and_units(" Maximum temperature", "     0") +
        lines({"", " INDEPENDENT VARIABLES", " " + dashes(21), " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):",
               "     2", "", " NUMBER OF INDEPENDENT COVARIATES (0 TO  8):", "     0", "",
               " NUMBER OF SURFACE SPLINE VARIABLES (0 TO  8):", "     0", "",
               " NUMBER OF SURFACE COVARIATES (0 TO  8):", "     1"}) +
        code_tables() +
        lines({"", limits_prompt(1), "    0.00000       1000.00        7         1",
               " ENTER  1 TRANSFORMATION COEFFICIENT(S):", "    30.0000    ", "", limits_prompt(2),
               "    0.00000       1000.00        8         1   10.00    ", " ENTER  1 TRANSFORMATION COEFFICIENT(S):",
               "    2.00000    ", "", limits_prompt(3), "    1.00000       100.000        3         0",
               " ENTER  2 TRANSFORMATION COEFFICIENT(S):", "    1.00000       0.00000    "}) +
        kDependent +
        lines({"     2", "", " ORDER OF SPLINE (AT LEAST 2):", "     3", "", " NUMBER OF SURFACES (AT LEAST 1):",
               "     2", "", " NUMBER OF RELATIVE VARIANCES (0, 1 OR   2):", "     1", "",
               " OPTIMIZATION DIRECTIVE (NORMALLY 1):", "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
               "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE", "     2", "",
               " SMOOTHING DIRECTIVE FOR EACH SURFACE:", "   0 - FIXED SMOOTHING PARAMETER", "   1 - MINIMIZE GCV",
               "   2 - MINIMIZE TRUE MEAN SQUARE ERROR", "   3 - FIXED SIGNAL", "   4 - MINIMIZE GML", "",
               " INPUT SMOOTHING DIRECTIVE FOR SURFACE  1:", "     0", "", " INPUT SMOOTHING PARA",
               "   0.5000000    ", "", " INPUT SMOOTHING DIRECTIVE FOR SURFACE  2:", "     4"});
    EXPECT_EQ(f.run.out, expected);

    // The title is padded with blanks to the 60 characters its prompt allows.
    EXPECT_EQ(f.sd.title, "Maximum temperature" + std::string(41, ' '));
    EXPECT_EQ(f.sd.units, 0);
    EXPECT_EQ(f.sd.missing_on, 0);
    // A blank units line leaves the missing value at -9999 and switched off.
    EXPECT_EQ(f.sd.missing, -9999.0f);

    const auto& v = f.v;
    EXPECT_EQ((std::vector<int>{v.nhs, v.nhc, v.nss, v.nsc, v.nspl, v.ncov, v.nhead, v.nsurfvar, v.nvar}),
              (std::vector<int>{2, 0, 0, 1, 2, 1, 2, 1, 3}));
    // Code 7 takes an angle in degrees and stores its cosine and sine, here for 30.
    EXPECT_NEAR(v.tcoef(1, 1), std::sqrt(3.0) / 2, 1e-15);  // cos 30
    EXPECT_NEAR(v.tcoef(2, 1), 0.5, 1e-15);                 // sin 30
    // The code 8 coefficient 2 fills only the first row, and the second row stays 0.
    EXPECT_EQ(v.tcoef(1, 2), 2.0);
    EXPECT_EQ(v.tcoef(2, 2), 0.0);
    EXPECT_EQ(v.tcoef(1, 3), 1.0);
    EXPECT_EQ(v.tcoef(2, 3), 0.0);
    EXPECT_EQ(v.margin(1, 2), 10.0);
    EXPECT_EQ(v.margin(2, 2), 10.0);
    // The margin of 10 widens 0..1000 to -10..1010.
    EXPECT_EQ(v.wlower[1], -10.0);
    EXPECT_EQ(v.wupper[1], 1010.0);
    EXPECT_EQ((std::vector<int>{v.varmap[0], v.varmap[1], v.varmap[2]}), (std::vector<int>{1, 2, 3}));

    EXPECT_EQ(f.sd.dep_transform, 2);
    EXPECT_EQ(f.sd.order, 3);
    EXPECT_EQ(f.sd.nnull, 7);  // 1, x1, x2, x1^2, x1 x2, x2^2 and the covariate
    EXPECT_DOUBLE_EQ(f.sd.kconst, -0.0012433979929054324);
    // A surface variable gives every surface its own pass.
    EXPECT_EQ((std::vector<int>{f.sd.nsurf, f.sd.nrelvar, f.sd.nrvcol, f.sd.npass, f.sd.surfs_per_pass}),
              (std::vector<int>{2, 1, 1, 2, 1}));
    EXPECT_EQ(f.sd.optdir, 2);
    // Surface 1 chose 0 (fixed parameter) and was asked its value 0.5. Surface 2 chose 4 (GML), so
    // its par stays 0.
    EXPECT_EQ(f.sd.iopt, (std::vector<int>{0, 4}));
    EXPECT_EQ(f.sd.par, (std::vector<double>{0.5, 0.0}));
    EXPECT_EQ(f.run.rest, "");
}

}  // namespace
