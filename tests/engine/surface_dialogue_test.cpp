// The surface directives dialogue: gettle, setup0, setup1 and setup2.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "dialogue_harness.hpp"
#include "engine/dialogue.hpp"

namespace {

using dialogue_test::dashes;
using dialogue_test::drive;
using dialogue_test::last_line;
using dialogue_test::lines;
using dialogue_test::Run;
using engine::SurfaceDirectives;

// Pairs what the harness recorded for one routine call with the directives that routine filled in.
// The tests read the fatal message, the printed output and the unread input from the Run part.
struct Result {
    Run run;
    SurfaceDirectives sd;
};

// The lambda captures r by reference, so gettle writes straight into r.sd while drive supplies the
// directives text as input and captures what is printed.
Result run_gettle(const std::string& directives) {
    Result r;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) { engine::gettle(in, out, r.sd); });
    return r;
}

// setup0 receives the spline variable count and covariate count as arguments rather than from the
// directives structure, so each case can vary them freely.
Result run_setup0(const std::string& directives, int nspl, int ncov) {
    Result r;
    r.run = drive(directives,
                  [&](recio::TextIn& in, std::ostream& out) { engine::setup0(in, out, nspl, ncov, r.sd); });
    return r;
}

// The surface-variable count is passed in; a non-zero value changes how setup1 splits the surfaces
// into passes (see FittingPasses).
Result run_setup1(const std::string& directives, int nsurfv) {
    Result r;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) { engine::setup1(in, out, nsurfv, r.sd); });
    return r;
}

// setup2 reads the pass and surface counts from sd, where setup1 would normally have stored them.
// Presetting them here tests setup2 on its own: npass above 1 hides option 0, and nsurf sets how
// many per-surface prompts follow.
Result run_setup2(const std::string& directives, int npass, int nsurf) {
    Result r;
    r.sd.npass = npass;
    r.sd.nsurf = nsurf;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) { engine::setup2(in, out, r.sd); });
    return r;
}

// The unit-code menu gettle prints between the title echo and the units echo. The Title test cuts
// the transcript at this text, and codes outside 0 to 8 are rejected in Failures.
const std::string kUnitsList = lines({"", " SURFACE VALUE UNITS CODE AND MISSING DATA VALUE:", " " + dashes(47),
                                      "   0 - UNDEFINED", "   1 - METRES", "   2 - FEET", "   3 - KILOMETRES",
                                      "   4 - MILES", "   5 - DEGREES", "   6 - RADIANS", "   7 - MILLIMETRES",
                                      "   8 - MEGAJOULES"});

// ---------------------------------------------------------------------------------------
// gettle

TEST(Gettle, Transcript) {
    // The title has blanks on both sides. The units line carries a code, a missing data value and
    // a trailing word that is never read.
    const auto r = run_gettle("   Annual mean rainfall, southern ranges   \n1 -50 junk\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, lines({"", " TITLE OF FITTED SURFACES (60 CHARS):", " " + dashes(35),
                                " Annual mean rainfall, southern ranges"}) +
                             kUnitsList + lines({"     1 -50.00    "}));
    // The title loses its leading blanks and is padded to 60: the text is 37 characters, so 23
    // blanks follow.
    EXPECT_EQ(r.sd.title, "Annual mean rainfall, southern ranges" + std::string(23, ' '));
    EXPECT_EQ(r.sd.units, 1);
    // -50 lies above the -9999.0 default, which is what switches missing data on.
    EXPECT_EQ(r.sd.missing_on, 1);
    EXPECT_EQ(r.sd.missing, -50.0f);
}

// Title handling is traced through the stored 60-character field and the echoed line. A blank
// title echoes as a lone space.
TEST(Gettle, Title) {
    struct Case {
        std::string line, title, echo;
    };
    // With two leading blanks this is a 64-character line. The first 60 characters are 2 blanks
    // and 58 X, and left-adjusting them leaves 58 X.
    const std::string x62(62, 'X');
    const Case cases[] = {
        {"Rain", "Rain", " Rain"},
        {"", "", " "},
        {"   ", "", " "},
        // Longer than 60: the first 60 characters are kept.
        {std::string(58, 'A') + "BCDE", std::string(58, 'A') + "BC", " " + std::string(58, 'A') + "BC"},
        // The 60 characters are taken first, then left-adjusted.
        {"  " + x62, std::string(58, 'X'), " " + std::string(58, 'X')},
    };
    for (const auto& k : cases) {
        // The "0" line is a valid units line, so gettle finishes and only the title handling
        // varies.
        const auto r = run_gettle(k.line + "\n0\n");
        ASSERT_EQ(r.run.fatal, "");
        // Whatever its length, the stored title is always padded with blanks to exactly 60
        // characters.
        EXPECT_EQ(r.sd.title, k.title + std::string(60 - k.title.size(), ' ')) << k.line;
        // Only the part before the units menu is compared: the blank line, the prompt, its 35-dash
        // underline and the title echo.
        EXPECT_EQ(r.run.out.substr(0, r.run.out.find(kUnitsList)),
                  lines({"", " TITLE OF FITTED SURFACES (60 CHARS):", " " + dashes(35), k.echo}))
            << k.line;
    }
}

// The missing data flag comes on only for a value strictly above -9999.0. The echo shows the value
// only when the flag is on.
TEST(Gettle, UnitsLine) {
    struct Case {
        std::string line;
        int units, missing_on;
        float missing;
        const char* echo;
    };
    // Each row gives a units line, the code and missing data state gettle should leave, and the
    // echoed line.
    const Case cases[] = {
        {"", 0, 0, -9999.0f, "     0"},                       // blank: code 0, no missing data value
        {"3", 3, 0, -9999.0f, "     3"},                      // code alone
        {"2 -9999.0", 2, 0, -9999.0f, "     2"},              // exactly the default: no missing data
        {"2 -12000", 2, 0, -12000.0f, "     2"},              // below it: no missing data either
        {"2 -9998.9", 2, 1, -9998.9f, "     2 -9999.    "},   // just above: missing data on
        {"4,0", 4, 1, 0.0f, "     4  0.000    "},
        {"7 25.5 99 junk", 7, 1, 25.5f, "     7  25.50    "},  // extra values ignored
        {"  ,  -50", 0, 1, -50.0f, "     0 -50.00    "},      // null code keeps its default
        // An unreadable value ends the reading: it and what follows keep their defaults.
        {"1 x", 1, 0, -9999.0f, "     1"},
        {"m -50", 0, 0, -9999.0f, "     0"},
        {"5 1e39", 5, 0, -9999.0f, "     5"},  // out of single precision range
        // The line is read as 80 characters: a value past them is not seen.
        {"3" + std::string(78, ' ') + "-5", 3, 0, -9999.0f, "     3"},
        {"3" + std::string(77, ' ') + "-5", 3, 1, -5.0f, "     3 -5.000    "},
    };
    for (const auto& k : cases) {
        // A title line, the line under test, then a sentinel line that must stay unread.
        const auto r = run_gettle("T\n" + k.line + "\nnext\n");
        ASSERT_EQ(r.run.fatal, "") << k.line;
        EXPECT_EQ(r.sd.units, k.units) << k.line;
        EXPECT_EQ(r.sd.missing_on, k.missing_on) << k.line;
        EXPECT_EQ(r.sd.missing, k.missing) << k.line;
        // The echo is the last printed line: the code in a five-character field, then the missing
        // value only if the flag was set.
        EXPECT_EQ(last_line(r.run.out), k.echo) << k.line;
        // gettle consumes exactly one units line even when it is blank, so the sentinel is always
        // left over.
        EXPECT_EQ(r.run.rest, "next\n") << k.line;  // one line read, blank or not
    }
}

// ---------------------------------------------------------------------------------------
// setup0

TEST(Setup0, Transcript) {
    // The blank first line is passed over: the echo of 1 follows the menu directly, and "1 0"
    // yields transformation 1 with the 0 unused.
    const auto r = run_setup0("\n1 0\n2\n", 2, 1);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, lines({"", " SURFACE DIRECTIVES", " " + dashes(18), " DEPENDENT VARIABLE TRANSFORMATION:",
                                "   0 - NO TRANSFORMATION", "   1 - NATURAL LOGARITHM", "   2 - SQUARE ROOT",
                                "   5 - OCCURRENCE", "     1", "", " ORDER OF SPLINE (AT LEAST 2):", "     2"}));
    EXPECT_EQ(r.sd.dep_transform, 1);
    EXPECT_EQ(r.sd.order, 2);
    EXPECT_EQ(r.sd.ctype, 0);
    // The null-space size matches the count of monomials of degree below the order in the spline
    // variables, plus the covariates. For 2 variables at order 2 that is 3 monomials plus 1
    // covariate, giving 4.
    EXPECT_EQ(r.sd.nnull, 4);  // 1, x1, x2 and the covariate
    // kconst depends only on the spline dimension and order, here 2 and 2; the transformation
    // answer does not enter it.
    EXPECT_DOUBLE_EQ(r.sd.kconst, 1.0 / (16.0 * std::numbers::pi));
}

// Across these rows the advertised minimum order is the smallest order m with 2m greater than the
// spline count: 1 for one variable, 2 for two or three, 3 for four or five.
TEST(Setup0, MinimumOrderAndModel) {
    struct Case {
        int nspl, ncov;
        const char* answers;
        const char* prompt;
        int idep, order, nnull;
        double c;
    };
    // The nnull column repeats the monomial count from the Transcript test, for example 3
    // variables at order 3 give 10. The kconst values change sign with order and dimension as
    // listed.
    const Case cases[] = {
        {1, 0, "0\n1\n", " ORDER OF SPLINE (AT LEAST 1):", 0, 1, 1, -0.5},
        {1, 2, "5\n2\n", " ORDER OF SPLINE (AT LEAST 1):", 5, 2, 4, 0.08333333333333333},
        {2, 0, "2\n3\n", " ORDER OF SPLINE (AT LEAST 2):", 2, 3, 6, -0.0012433979929054324},
        {3, 0, "0\n2\n", " ORDER OF SPLINE (AT LEAST 2):", 0, 2, 4, -0.039788735772973836},
        {3, 0, "0\n3\n", " ORDER OF SPLINE (AT LEAST 2):", 0, 3, 10, 0.003315727981081153},
        {4, 0, "0\n3\n", " ORDER OF SPLINE (AT LEAST 3):", 0, 3, 15, 1.0 / (128.0 * std::numbers::pi * std::numbers::pi)},
        {5, 0, "0\n3\n", " ORDER OF SPLINE (AT LEAST 3):", 0, 3, 21, -1.0 / (64.0 * std::numbers::pi * std::numbers::pi)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "d=" << k.nspl << " answers " << k.answers);
        const auto r = run_setup0(k.answers, k.nspl, k.ncov);
        ASSERT_EQ(r.run.fatal, "");
        // The prompt must appear on its own line after a blank line, carrying the minimum for this
        // spline count.
        EXPECT_NE(r.run.out.find(std::string("\n\n") + k.prompt + "\n"), std::string::npos);
        EXPECT_EQ(r.sd.dep_transform, k.idep);
        EXPECT_EQ(r.sd.order, k.order);
        EXPECT_EQ(r.sd.nnull, k.nnull);
        EXPECT_DOUBLE_EQ(r.sd.kconst, k.c);
    }
}

// ---------------------------------------------------------------------------------------
// setup1

TEST(Setup1, Transcripts) {
    // With one surface the relative-variance prompt offers only 0 or 1. With more, it names the
    // surface count as the third choice.
    auto r = run_setup1("1\n0\n", 0);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, lines({"", " NUMBER OF SURFACES (AT LEAST 1):", "     1", "",
                                " NUMBER OF RELATIVE VARIANCES (0 OR 1):", "     0"}));
    r = run_setup1("2\n2\n", 0);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, lines({"", " NUMBER OF SURFACES (AT LEAST 1):", "     2", "",
                                " NUMBER OF RELATIVE VARIANCES (0, 1 OR   2):", "     2"}));
    // The surface count sits in a three-character field, so 12 prints as " 12".
    r = run_setup1("12\n12\n", 0);
    EXPECT_NE(r.run.out.find(" NUMBER OF RELATIVE VARIANCES (0, 1 OR  12):\n"), std::string::npos);
}

// The expected values follow one rule set, shown by the table. The number of relative variance
// columns equals nrelvar when nrelvar equals the surface count, and is 1 otherwise. Each surface
// gets its own pass when there are surface variables or one relative variance per surface;
// otherwise all surfaces share one pass. The surfaces per pass are the surface count divided by
// the pass count, for example 2 surfaces with 1 relative variance give 1 pass of 2.
TEST(Setup1, FittingPasses) {
    struct Case {
        int nsurfv;
        const char* answers;
        int nsurf, nrelvar, nrvcol, npass, per_pass;
    };
    // The last row also shows that a trailing value on the surface line is ignored and a blank
    // line before the relative variance count is passed over.
    const Case cases[] = {
        {0, "1\n0\n", 1, 0, 1, 1, 1},
        {0, "1\n1\n", 1, 1, 1, 1, 1},
        {0, "2\n2\n", 2, 2, 2, 2, 1},  // one relative variance per surface: a pass each
        {0, "2\n1\n", 2, 1, 1, 1, 2},  // one pass of two surfaces
        {0, "2\n0\n", 2, 0, 1, 1, 2},
        {1, "3\n0\n", 3, 0, 1, 3, 1},  // surface variables: a pass per surface
        {1, "3\n1\n", 3, 1, 1, 3, 1},
        {2, "3\n3\n", 3, 3, 3, 3, 1},
        {0, "12 5\n\n12\n", 12, 12, 12, 12, 1},
    };
    for (const auto& k : cases) {
        const auto r = run_setup1(k.answers, k.nsurfv);
        ASSERT_EQ(r.run.fatal, "") << k.answers;
        // The five counts are compared as one vector, so a failing case shows every count
        // together.
        EXPECT_EQ((std::vector<int>{r.sd.nsurf, r.sd.nrelvar, r.sd.nrvcol, r.sd.npass, r.sd.surfs_per_pass}),
                  (std::vector<int>{k.nsurf, k.nrelvar, k.nrvcol, k.npass, k.per_pass}))
            << k.nsurfv << " / " << k.answers;
    }
}

// ---------------------------------------------------------------------------------------
// setup2

const std::string kOptionsAll = lines({"", " OPTIMIZATION DIRECTIVE (NORMALLY 1):",
                                       "   0 - COMMON SMOOTHING PARAMETER FOR ALL SURFACES",
                                       "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
                                       "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE"});
// The menu printed when npass exceeds 1: option 0 is not offered, and answering 0 then fails (see
// Failures).
const std::string kOptionsNoCommon = lines({"", " OPTIMIZATION DIRECTIVE (NORMALLY 1):",
                                            "   1 - COMMON SMOOTHING DIRECTIVE FOR ALL SURFACES",
                                            "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE"});
// The smoothing menu that follows optimization directive 0, where one parameter or target serves
// all surfaces.
const std::string kCommonParameterList =
    lines({"", " SMOOTHING DIRECTIVE (NORMALLY 1):", "   0 - FIXED SMOOTHING PARAMETER", "   1 - MINIMIZE AVERAGE GCV",
           "   2 - MINIMIZE AVERAGE TRUE MEAN SQUARE ERROR", "   3 - FIXED COMMON SIGNAL",
           "   4 - MINIMIZE AVERAGE GML"});
// The smoothing menu that follows directive 1, where one directive is applied to each surface
// separately.
const std::string kCommonDirectiveList =
    lines({"", " SMOOTHING DIRECTIVE (NORMALLY 1):", "   0 - FIXED SMOOTHING PARAMETER FOR EACH SURFACE",
           "   1 - MINIMIZE GCV FOR EACH SURFACE", "   2 - MINIMIZE TRUE MEAN SQUARE ERROR FOR EACH SURFACE",
           "   3 - FIXED SIGNAL FOR EACH SURFACE", "   4 - MINIMIZE GML FOR EACH SURFACE"});
// The menu that follows directive 2, after which each surface is prompted for its own directive.
const std::string kEachSurfaceList =
    lines({"", " SMOOTHING DIRECTIVE FOR EACH SURFACE:", "   0 - FIXED SMOOTHING PARAMETER", "   1 - MINIMIZE GCV",
           "   2 - MINIMIZE TRUE MEAN SQUARE ERROR", "   3 - FIXED SIGNAL", "   4 - MINIMIZE GML"});

// The chosen directive determines which values are read and how far they spread. Under
// optimization 0, a fixed parameter or a signal is read once and copied to every surface, while an
// error standard deviation is read once per surface. Under optimization 1 a signal is read per
// surface. Directives 1 and 4 read nothing and leave 0.
TEST(Setup2, Transcripts) {
    struct Case {
        const char* what;
        int npass, nsurf;
        const char* answers;
        std::string out;
        int optdir;
        std::vector<int> iopt;
        std::vector<double> par;
    };
    // For example, with optimization 0 and directive 2 over 3 surfaces, three standard deviation
    // prompts fill par with 0.5, 2.0 and 1.5.
    const Case cases[] = {
        {"common error standard deviation directive: one value prompt per surface", 1, 3, "0\n2\n0.5\n2\n1.5\n",
         kOptionsAll + lines({"     0"}) + kCommonParameterList +
             lines({"     2", "", " INPUT ERROR STD DEV:", "   0.5000000    ", "", " INPUT ERROR STD DEV:",
                    "    2.000000    ", "", " INPUT ERROR STD DEV:", "    1.500000    "}),
         0, {2, 2, 2}, {0.5, 2.0, 1.5}},
        {"common fixed smoothing parameter: one value for all surfaces", 1, 2, "0\n0\n1e-3\n",
         kOptionsAll + lines({"     0"}) + kCommonParameterList +
             lines({"     0", "", " INPUT SMOOTHING PARA", "   0.1000000E-02"}),
         0, {0, 0}, {1e-3, 1e-3}},
        {"common signal", 1, 2, "0\n3\n12.5\n",
         kOptionsAll + lines({"     0"}) + kCommonParameterList +
             lines({"     3", "", " INPUT SIGNAL:", "    12.50000    "}),
         0, {3, 3}, {12.5, 12.5}},
        {"common GCV: no value", 1, 2, "0\n1\n", kOptionsAll + lines({"     0"}) + kCommonParameterList + lines({"     1"}),
         0, {1, 1}, {0, 0}},
        {"one directive, a signal per surface", 2, 2, "1\n3\n100\n0.25\n",
         kOptionsNoCommon + lines({"     1"}) + kCommonDirectiveList +
             lines({"     3", "", " INPUT SIGNAL:", "    100.0000    ", "", " INPUT SIGNAL:", "   0.2500000    "}),
         1, {3, 3}, {100, 0.25}},
        {"one directive, GML", 1, 1, "1\n4\n", kOptionsAll + lines({"     1"}) + kCommonDirectiveList + lines({"     4"}),
         1, {4}, {0}},
        {"a directive per surface", 2, 2, "2\n0\n0.5\n4\n",
         kOptionsNoCommon + lines({"     2"}) + kEachSurfaceList +
             lines({"", " INPUT SMOOTHING DIRECTIVE FOR SURFACE  1:", "     0", "", " INPUT SMOOTHING PARA",
                    "   0.5000000    ", "", " INPUT SMOOTHING DIRECTIVE FOR SURFACE  2:", "     4"}),
         2, {0, 4}, {0.5, 0}},
    };
    for (const auto& k : cases) {
        const auto r = run_setup2(k.answers, k.npass, k.nsurf);
        ASSERT_EQ(r.run.fatal, "") << k.what;
        EXPECT_EQ(r.run.out, k.out) << k.what;
        EXPECT_EQ(r.sd.optdir, k.optdir) << k.what;
        EXPECT_EQ(r.sd.iopt, k.iopt) << k.what;
        EXPECT_EQ(r.sd.par, k.par) << k.what;
        // No input is left over, so each case supplies exactly the answers setup2 reads.
        EXPECT_EQ(r.run.rest, "") << k.what;
    }
}

// This checks the per-surface prompt for surfaces numbered above 9 and that only directives 0, 2
// and 3 read a value.
TEST(Setup2, DirectivePerSurfaceForManySurfaces) {
    // Surface numbers are printed in I2; directives 1 and 4 leave their value at 0.0.
    std::string answers = "2\n";
    std::vector<int> want_iopt;
    std::vector<double> want_par;
    for (int s = 1; s <= 11; ++s) {
        // For surfaces 1 to 11 this cycles the directives 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1.
        const int d = s % 5;
        answers += std::to_string(d) + "\n";
        want_iopt.push_back(d);
        // Only these directives are followed by a value line, so answers and want_par stay aligned
        // with setup2's reads.
        if (d == 0 || d == 2 || d == 3) {
            // The value for surface s is s.5, for example 7.5 for surface 7, so each surface's
            // value is distinct.
            answers += std::to_string(s) + ".5\n";
            want_par.push_back(s + 0.5);
        } else {
            want_par.push_back(0.0);
        }
    }
    // With 11 passes option 0 is hidden, but the answer 2 is still legal.
    const auto r = run_setup2(answers, 11, 11);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.sd.iopt, want_iopt);
    EXPECT_EQ(r.sd.par, want_par);
    EXPECT_NE(r.run.out.find("\n INPUT SMOOTHING DIRECTIVE FOR SURFACE 11:\n"), std::string::npos);
    EXPECT_NE(r.run.out.find("\n INPUT SMOOTHING DIRECTIVE FOR SURFACE  9:\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Failures of the four routines

TEST(SurfaceDialogue, Failures) {
    // Selects which of the four routines a failure case drives, through the same runners as the
    // tests above.
    enum Routine { GETTLE, SETUP0, SETUP1, SETUP2 };
    struct Case {
        const char* what;
        Routine routine;
        int a, b;  // setup0: nspl, ncov; setup1: surface variables; setup2: passes, surfaces
        const char* answers;
        const char* message;
        // When a value is read but rejected, this is its echo, because the echo is printed before
        // the check. When reading itself fails, it is the prompt or menu line before the answer.
        const char* last;  // the last printed line: the echo of the answer at fault
    };
    // setup2's directive and option rejections carry no routine prefix, unlike its read and
    // end-of-input failures.
    const Case cases[] = {
        {"no title", GETTLE, 0, 0, "", "GETTLE - PREMATURE END OF INPUT COMMAND FILE", " -----------------------------------"},
        {"no units line", GETTLE, 0, 0, "T\n", "GETTLE - PREMATURE END OF INPUT COMMAND FILE", "   8 - MEGAJOULES"},
        {"units code 9", GETTLE, 0, 0, "T\n9\n", "GETTLE - ILLEGAL VALUE UNIT CODE", "     9"},
        {"units code -1 with a missing data value", GETTLE, 0, 0, "T\n-1 5\n", "GETTLE - ILLEGAL VALUE UNIT CODE",
         "    -1  5.000    "},

        {"no transformation", SETUP0, 2, 0, "", "SETUP0 - PREMATURE END OF INPUT COMMAND FILE", "   5 - OCCURRENCE"},
        {"unreadable transformation", SETUP0, 2, 0, "log\n", "SETUP0 - ERROR READING USER DIRECTIVE", "   5 - OCCURRENCE"},
        {"transformation 3", SETUP0, 2, 0, "3\n", "SETUP0 - ILLEGAL TRANSFORMATION", "     3"},
        {"transformation 4", SETUP0, 2, 0, "4\n", "SETUP0 - ILLEGAL TRANSFORMATION", "     4"},
        {"transformation 6", SETUP0, 2, 0, "6\n", "SETUP0 - ILLEGAL TRANSFORMATION", "     6"},
        {"transformation -1", SETUP0, 2, 0, "-1\n", "SETUP0 - ILLEGAL TRANSFORMATION", "    -1"},
        {"no order", SETUP0, 2, 0, "0\n", "SETUP0 - PREMATURE END OF INPUT COMMAND FILE", " ORDER OF SPLINE (AT LEAST 2):"},
        {"unreadable order", SETUP0, 2, 0, "0\n2.0\n", "SETUP0 - ERROR READING USER DIRECTIVE",
         " ORDER OF SPLINE (AT LEAST 2):"},
        {"order 1 for two spline variables", SETUP0, 2, 0, "0\n1\n", "SETUP0 - ORDER TOO SMALL", "     1"},
        {"order 1 for three spline variables", SETUP0, 3, 0, "0\n1\n", "SETUP0 - ORDER TOO SMALL", "     1"},
        {"order 2 for four spline variables", SETUP0, 4, 0, "0\n2\n", "SETUP0 - ORDER TOO SMALL", "     2"},
        {"order 0 for one spline variable", SETUP0, 1, 0, "0\n0\n", "SETUP0 - ORDER TOO SMALL", "     0"},

        {"no surface count", SETUP1, 0, 0, "", "SETUP1 - PREMATURE END OF INPUT COMMAND FILE",
         " NUMBER OF SURFACES (AT LEAST 1):"},
        {"unreadable surface count", SETUP1, 0, 0, "one\n", "SETUP1 - ERROR READING USER DIRECTIVE",
         " NUMBER OF SURFACES (AT LEAST 1):"},
        {"no surface", SETUP1, 0, 0, "0\n", "SETUP1 - TOO FEW SURFACES", "     0"},
        {"negative relative variances", SETUP1, 0, 0, "1\n-1\n", "SETUP1 - TOO FEW RELATIVE VARIANCES", "    -1"},
        {"two relative variances for one surface", SETUP1, 0, 0, "1\n2\n",
         "SETUP1 - ILLEGAL NUMBER OF RELATIVE VARIANCES", "     2"},
        {"two relative variances for three surfaces", SETUP1, 0, 0, "3\n2\n",
         "SETUP1 - ILLEGAL NUMBER OF RELATIVE VARIANCES", "     2"},
        {"no relative variance count", SETUP1, 0, 0, "2\n", "SETUP1 - PREMATURE END OF INPUT COMMAND FILE",
         " NUMBER OF RELATIVE VARIANCES (0, 1 OR   2):"},
        {"unreadable relative variance count", SETUP1, 0, 0, "2\nx\n", "SETUP1 - ERROR READING USER DIRECTIVE",
         " NUMBER OF RELATIVE VARIANCES (0, 1 OR   2):"},

        {"no optimization directive", SETUP2, 1, 1, "", "SETUP2 - PREMATURE END OF INPUT COMMAND FILE",
         "   2 - DIFFERENT SMOOTHING DIRECTIVE FOR EACH SURFACE"},
        {"common parameter not offered with two passes", SETUP2, 2, 2, "0\n", "ILLEGAL DIRECTIVE", "     0"},
        {"optimization directive 3", SETUP2, 1, 1, "3\n", "ILLEGAL DIRECTIVE", "     3"},
        {"optimization directive -1", SETUP2, 1, 1, "-1\n", "ILLEGAL DIRECTIVE", "    -1"},
        {"common smoothing directive 5 under 0", SETUP2, 1, 2, "0\n5\n", "ILLEGAL DIRECTIVE", "     5"},
        {"common smoothing directive 5 under 1", SETUP2, 1, 2, "1\n5\n", "ILLEGAL DIRECTIVE", "     5"},
        {"common smoothing directive -1 under 1", SETUP2, 2, 2, "1\n-1\n", "ILLEGAL DIRECTIVE", "    -1"},
        {"smoothing directive 5 for the second surface", SETUP2, 2, 2, "2\n1\n5\n", "ILLEGAL OPTION", "     5"},
        {"smoothing directive -1 for a surface", SETUP2, 1, 1, "2\n-1\n", "ILLEGAL OPTION", "    -1"},
        {"unreadable smoothing value", SETUP2, 1, 1, "0\n0\nabc\n", "SETUP2 - ERROR READING USER DIRECTIVE",
         " INPUT SMOOTHING PARA"},
        {"end before the second error standard deviation", SETUP2, 1, 3, "0\n2\n1.0\n",
         "SETUP2 - PREMATURE END OF INPUT COMMAND FILE", " INPUT ERROR STD DEV:"},
        {"unreadable smoothing directive", SETUP2, 1, 1, "1\nGCV\n", "SETUP2 - ERROR READING USER DIRECTIVE",
         "   4 - MINIMIZE GML FOR EACH SURFACE"},
    };
    for (const auto& k : cases) {
        // r is built once and then replaced by whichever runner the switch chooses, so every enum
        // value must have a case.
        Result r;
        switch (k.routine) {
        case GETTLE: r = run_gettle(k.answers); break;
        case SETUP0: r = run_setup0(k.answers, k.a, k.b); break;
        case SETUP1: r = run_setup1(k.answers, k.a); break;
        case SETUP2: r = run_setup2(k.answers, k.a, k.b); break;
        }
        // The fatal message is compared exactly, and the routine must stop on it before printing
        // anything further.
        EXPECT_EQ(r.run.fatal, k.message) << k.what;
        EXPECT_EQ(last_line(r.run.out), k.last) << k.what;
    }
}

}  // namespace
