// The independent variables dialogue: transcripts, the limits line, coefficients, index
// maps and the failure cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dialogue_harness.hpp"
#include "engine/dialogue.hpp"

namespace {

using dialogue_test::code_tables;
using dialogue_test::drive;
using dialogue_test::last_line;
using dialogue_test::limits_prompt;
using dialogue_test::lines;
using dialogue_test::Run;

struct Result {
    Run run;
    engine::Variables v;
};

// getpos's result is assigned inside the callback. After a fatal failure r.v keeps its
// default-built value, and the tests then look only at the transcript.
Result run_getpos(const std::string& directives, int max_vars = 10) {
    Result r;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) { r.v = engine::getpos(in, out, max_vars); });
    return r;
}

// The head of every transcript with max_vars and the four counts answered as given.
std::string counts_transcript(int max_vars, int nhs, int nhc, int nss, int nsc) {
    // Right-aligns in six characters, e.g. 50 becomes "    50".
    auto i5 = [](int v) {
        std::string s = std::to_string(v);
        return std::string(6 - s.size(), ' ') + s;
    };
    // Right-aligns in three characters, so a bound of 9 prints as "  9" and 50 as " 50".
    auto i3 = [](int v) {
        std::string s = std::to_string(v);
        return std::string(3 - s.size(), ' ') + s;
    };
    return lines({"", " INDEPENDENT VARIABLES", " ---------------------",
                  " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO" + i3(max_vars) + "):", i5(nhs), "",
                  " NUMBER OF INDEPENDENT COVARIATES (0 TO" + i3(max_vars - nhs) + "):", i5(nhc), "",
                  " NUMBER OF SURFACE SPLINE VARIABLES (0 TO" + i3(max_vars - nhs - nhc) + "):", i5(nss), "",
                  " NUMBER OF SURFACE COVARIATES (0 TO" + i3(max_vars - nhs - nhc - nss) + "):", i5(nsc)}) +
           code_tables();
}

TEST(Getpos, TranscriptWithEveryKindOfVariableForFiftyVariables) {
    // The answers in order are the four counts (head spline, head covariate, surface spline,
    // surface covariate), then one limits line per variable in that input order, then the one
    // coefficient asked for by code 1 of variable 4.
    const std::string directives =
        "1\n"
        "1, 7\n"  // a value after the one asked for is ignored
        "\n"      // a line holding no value is passed over
        "1\n"
        "1\n"
        "0 1\n"
        "-5 5 0 3\n"
        "10,20\n"
        "100 200 1 4 2.5\n"
        "2\n";
    const auto r = run_getpos(directives, 50);
    ASSERT_EQ(r.run.fatal, "");
    // Variable 4 gives one margin, 2.5. Its echo shows that margin once, and a coefficient prompt
    // follows because its code is above 0.
    EXPECT_EQ(r.run.out, counts_transcript(50, 1, 1, 1, 1) + lines({"", limits_prompt(1),
                                                                     "    0.00000       1.00000        0         0",
                                                                     "", limits_prompt(2),
                                                                     "   -5.00000       5.00000        0         3",
                                                                     "", limits_prompt(3),
                                                                     "    10.0000       20.0000        0         0",
                                                                     "", limits_prompt(4),
                                                                     "    100.000       200.000        1         4   2.500    ",
                                                                     " ENTER  1 TRANSFORMATION COEFFICIENT(S):",
                                                                     "    2.00000    "}));
    const auto& v = r.v;
    EXPECT_EQ(v.max_vars, 50);
    EXPECT_EQ((std::vector<int>{v.nhs, v.nhc, v.nss, v.nsc, v.nspl, v.ncov, v.nhead, v.nsurfvar, v.nvar}),
              (std::vector<int>{1, 1, 1, 1, 2, 2, 2, 2, 4}));
    EXPECT_EQ(std::vector<double>(v.lower.begin(), v.lower.begin() + 4), (std::vector<double>{0, -5, 10, 100}));
    EXPECT_EQ(std::vector<double>(v.upper.begin(), v.upper.begin() + 4), (std::vector<double>{1, 5, 20, 200}));
    EXPECT_EQ(std::vector<int>(v.tcode.begin(), v.tcode.begin() + 4), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(std::vector<int>(v.unit.begin(), v.unit.begin() + 4), (std::vector<int>{0, 3, 0, 4}));
    // A single margin serves both sides: wlower = 100 - 2.5 = 97.5 and wupper = 200 + 2.5 = 202.5.
    EXPECT_EQ(v.margin(1, 4), 2.5);
    EXPECT_EQ(v.margin(2, 4), 2.5);
    EXPECT_EQ(v.wlower[3], 97.5);
    EXPECT_EQ(v.wupper[3], 202.5);
    EXPECT_EQ(v.tcoef(1, 4), 2.0);
    // Code 1 takes one coefficient, so the second slot stays 0.0.
    EXPECT_EQ(v.tcoef(2, 4), 0.0);
    // Model order: head spline (1), surface spline (3), head covariate (2), surface covariate (4).
    EXPECT_EQ(std::vector<int>(v.varmap.begin(), v.varmap.begin() + 4), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(std::vector<int>(v.knotmap.begin(), v.knotmap.begin() + 2), (std::vector<int>{1, 2}));
    // Every slot past the variable count, up to the maximum, is 0.0.
    for (int i = 5; i <= 50; ++i) {
        EXPECT_EQ(v.tcoef(1, i), 0.0);
        EXPECT_EQ(v.tcoef(2, i), 0.0);
    }
    EXPECT_EQ(r.run.rest, "");
}

// varmap lists input positions in model order: head splines, then surface splines, then head
// covariates, then surface covariates. For counts 1, 2, 1, 1 the inputs are spline 1, covariates 2
// and 3, surface spline 4 and surface covariate 5, giving {1, 4, 2, 3, 5}. In every case knotmap
// runs 1 to nspl.
TEST(Getpos, IndexMaps) {
    struct Case {
        int nhs, nhc, nss, nsc;
        std::vector<int> varmap, knotmap;
    };
    const Case cases[] = {
        {1, 0, 0, 0, {1}, {1}},
        {2, 1, 0, 0, {1, 2, 3}, {1, 2}},
        {1, 2, 1, 1, {1, 4, 2, 3, 5}, {1, 2}},
        {0, 1, 2, 1, {2, 3, 1, 4}, {1, 2}},
        {0, 0, 3, 0, {1, 2, 3}, {1, 2, 3}},
        {2, 0, 0, 3, {1, 2, 3, 4, 5}, {1, 2}},
        {2, 2, 2, 2, {1, 2, 5, 6, 3, 4, 7, 8}, {1, 2, 3, 4}},
    };
    for (const auto& k : cases) {
        const int nvar = k.nhs + k.nhc + k.nss + k.nsc;
        std::string d = std::to_string(k.nhs) + "\n" + std::to_string(k.nhc) + "\n" + std::to_string(k.nss) + "\n" +
                        std::to_string(k.nsc) + "\n";
        // Each variable gets the limits 0 and 1 with no code, so no coefficient prompt is added.
        for (int i = 0; i < nvar; ++i) d += "0 1\n";
        const auto r = run_getpos(d);
        ASSERT_EQ(r.run.fatal, "");
        SCOPED_TRACE(::testing::Message() << k.nhs << ' ' << k.nhc << ' ' << k.nss << ' ' << k.nsc);
        EXPECT_EQ(r.v.nvar, nvar);
        EXPECT_EQ(r.v.nspl, k.nhs + k.nss);
        EXPECT_EQ(r.v.ncov, k.nhc + k.nsc);
        EXPECT_EQ(r.v.nhead, k.nhs + k.nhc);
        EXPECT_EQ(r.v.nsurfvar, k.nss + k.nsc);
        EXPECT_EQ(std::vector<int>(r.v.varmap.begin(), r.v.varmap.begin() + nvar), k.varmap);
        EXPECT_EQ(std::vector<int>(r.v.knotmap.begin(), r.v.knotmap.begin() + r.v.nspl), k.knotmap);
        // Entries past the counts stay 0.
        for (size_t i = static_cast<size_t>(nvar); i < r.v.varmap.size(); ++i) EXPECT_EQ(r.v.varmap[i], 0);
    }
}

// With ten spline variables under a maximum of ten, each later bound is 0, and the dialogue still
// goes on to ask for all ten limits lines.
TEST(Getpos, AllVariablesAsSplineVariablesLeaveNoRoomForCovariates) {
    std::string d = "10\n0\n0\n0\n";
    for (int i = 0; i < 10; ++i) d += "0 1\n";
    const auto r = run_getpos(d);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_NE(r.run.out.find(" NUMBER OF INDEPENDENT COVARIATES (0 TO  0):\n"), std::string::npos);
    EXPECT_EQ(r.v.nvar, 10);
    EXPECT_EQ(last_line(r.run.out), "    0.00000       1.00000        0         0");
    // The prompt for variable 10 is written out in full, while limits_prompt builds the one for
    // variable 9.
    EXPECT_NE(r.run.out.find(limits_prompt(9) + "\n"), std::string::npos);
    EXPECT_NE(r.run.out.find(" LOWER & UPPER LIMITS, TRANSF CODE, REF UNIT, MARGIN(S) FOR VARIABLE 10:\n"),
              std::string::npos);
}

// One variable: its limits line and, for a code above 0, its coefficient answer.
Result one_variable(const std::string& limits, const std::string& coefficients = "") {
    return run_getpos("1\n0\n0\n0\n" + limits + "\n" + coefficients);
}

// The echo of the limits line: the line after its prompt.
std::string limits_echo(const std::string& out) {
    const std::string p = limits_prompt(1) + "\n";
    const size_t at = out.find(p);
    if (at == std::string::npos) return "<no prompt>";
    const size_t b = at + p.size();
    return out.substr(b, out.find('\n', b) - b);
}

// The line's fields are lower, upper, code, unit, lower margin and upper margin. The widened
// limits are wl = lower - lower margin and wu = upper + upper margin. For example, "0 10 0 1 2 5"
// gives wl -2 and wu 15.
TEST(Getpos, LimitsLine) {
    struct Case {
        const char* line;
        double lo, hi;
        int code, unit;
        double lm, um, wl, wu;
        const char* echo;
    };
    const Case cases[] = {
        {"0 10", 0, 10, 0, 0, 0, 0, 0, 10, "    0.00000       10.0000        0         0"},
        {"0 10 0 1 5", 0, 10, 0, 1, 5, 5, -5, 15, "    0.00000       10.0000        0         1   5.000    "},
        {"0 10 0 1 2 5", 0, 10, 0, 1, 2, 5, -2, 15,
         "    0.00000       10.0000        0         1   2.000       5.000    "},
        // The larger lower margin is echoed alone, but both are kept.
        {"0 10 0 1 5 2", 0, 10, 0, 1, 5, 2, -5, 12, "    0.00000       10.0000        0         1   5.000    "},
        {"0 10 0 0 -3", 0, 10, 0, 0, 0, 0, 0, 10, "    0.00000       10.0000        0         0"},
        // Margins are echoed as typed; a negative lower margin becomes 0.
        {"0 10 0 0 -3 4", 0, 10, 0, 0, 0, 4, 0, 14, "    0.00000       10.0000        0         0  -3.000       4.000    "},
        // A lower margin not given shows as its marker -9 when the upper one is echoed; it is stored as 0.
        {"0,10,,,,5", 0, 10, 0, 0, 0, 5, 0, 15, "    0.00000       10.0000        0         0  -9.000       5.000    "},
        // An upper margin of 0 is given, so it is kept.
        {"0 10 0 1 2 0", 0, 10, 0, 1, 2, 0, -2, 10, "    0.00000       10.0000        0         1   2.000    "},
        // A null value keeps its default.
        {"0,10,,2", 0, 10, 0, 2, 0, 0, 0, 10, "    0.00000       10.0000        0         2"},
        // Values after the six asked for are ignored.
        {"0 10 0 0 1 2 99 junk", 0, 10, 0, 0, 1, 2, -1, 12,
         "    0.00000       10.0000        0         0   1.000       2.000    "},
        {"  -1.5e3   2.5D+03", -1500, 2500, 0, 0, 0, 0, -1500, 2500, "   -1500.00       2500.00        0         0"},
        // An unreadable value ends the reading: it and what follows keep their defaults.
        {"0 10 x 1 5", 0, 10, 0, 0, 0, 0, 0, 10, "    0.00000       10.0000        0         0"},
        {"0 10 1.5 1 5", 0, 10, 0, 0, 0, 0, 0, 10, "    0.00000       10.0000        0         0"},
        {"0 10 0 1 5 y", 0, 10, 0, 1, 5, 5, -5, 15, "    0.00000       10.0000        0         1   5.000    "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        const auto r = one_variable(k.line);
        ASSERT_EQ(r.run.fatal, "");
        EXPECT_EQ(limits_echo(r.run.out), k.echo);
        const auto& v = r.v;
        EXPECT_EQ(v.lower[0], k.lo);
        EXPECT_EQ(v.upper[0], k.hi);
        EXPECT_EQ(v.tcode[0], k.code);
        EXPECT_EQ(v.unit[0], k.unit);
        EXPECT_EQ(v.margin(1, 1), k.lm);
        EXPECT_EQ(v.margin(2, 1), k.um);
        EXPECT_EQ(v.wlower[0], k.wl);
        EXPECT_EQ(v.wupper[0], k.wu);
    }
    // The line is read as 255 characters: a value past them is not seen.
    const auto r = one_variable("0 10 0 0" + std::string(247, ' ') + "7");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.v.margin(1, 1), 0.0);
    const auto r2 = one_variable("0 10 0 0" + std::string(246, ' ') + "7");
    EXPECT_EQ(r2.v.margin(1, 1), 7.0);
}

// Codes 1, 2 and 8 ask for one coefficient and codes 3 to 6 ask for two. Values beyond those asked
// for are dropped. An answer may continue onto later lines, with blank lines passed over, and the
// empty rest shows that every line was read.
TEST(Getpos, TransformationCoefficients) {
    struct Case {
        int code;
        const char* answer;
        const char* prompt;
        const char* echo;
        double a, b;
    };
    const char* one = " ENTER  1 TRANSFORMATION COEFFICIENT(S):";
    const char* two = " ENTER  2 TRANSFORMATION COEFFICIENT(S):";
    const Case cases[] = {
        {1, "4\n", one, "    4.00000    ", 4, 0},
        {2, "0.5 7\n", one, "   0.500000    ", 0.5, 0},  // slot 2 stays 0.0
        {3, "2 0\n", two, "    2.00000       0.00000    ", 2, 0},  // B of code 3 may be 0
        {4, "2\n\n2\n", two, "    2.00000       2.00000    ", 2, 2},  // continued over lines
        {5, "1, 3\n", two, "    1.00000       3.00000    ", 1, 3},
        {6, "-2 0.5\n", two, "   -2.00000      0.500000    ", -2, 0.5},
        {8, "2\n", one, "    2.00000    ", 2, 0},  // a factor with no angle before it
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.code);
        const auto r = one_variable("0 10 " + std::to_string(k.code), k.answer);
        ASSERT_EQ(r.run.fatal, "");
        EXPECT_EQ(r.run.out.substr(r.run.out.find(limits_prompt(1))),
                  lines({limits_prompt(1),
                         "    0.00000       10.0000        " + std::to_string(k.code) + "         0", k.prompt,
                         k.echo}));
        EXPECT_EQ(r.v.tcoef(1, 1), k.a);
        EXPECT_EQ(r.v.tcoef(2, 1), k.b);
        EXPECT_EQ(r.run.rest, "");
    }
}

// The angle is typed in degrees and echoed as typed. It is stored as its cosine in tcoef row 1 and
// its sine in row 2, and the small tolerance allows for cos 90 degrees computed in floating point
// not being exactly 0.
TEST(Getpos, AnisotropyAngleIsStoredAsCosineAndSine) {
    struct Case {
        const char* angle;
        const char* echo;
        double c, s;
    };
    const Case cases[] = {
        {"90", "    90.0000    ", 0.0, 1.0},
        {"30", "    30.0000    ", std::sqrt(3.0) / 2, 0.5},
        {"0", "    0.00000    ", 1.0, 0.0},
        {"-45", "   -45.0000    ", std::sqrt(0.5), -std::sqrt(0.5)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.angle);
        // Two head spline variables: variable 1 has code 7 and is followed by its angle, and
        // variable 2 has code 8 with factor 2.
        const auto r = run_getpos(std::string("2\n0\n0\n0\n0 10 7\n") + k.angle + "\n0 10 8\n2\n");
        ASSERT_EQ(r.run.fatal, "");
        // One coefficient is asked for the angle, one for the factor.
        EXPECT_EQ(r.run.out.substr(r.run.out.find(limits_prompt(1))),
                  lines({limits_prompt(1), "    0.00000       10.0000        7         0",
                         " ENTER  1 TRANSFORMATION COEFFICIENT(S):", k.echo, "", limits_prompt(2),
                         "    0.00000       10.0000        8         0", " ENTER  1 TRANSFORMATION COEFFICIENT(S):",
                         "    2.00000    "}));
        EXPECT_NEAR(r.v.tcoef(1, 1), k.c, 1e-15);
        EXPECT_NEAR(r.v.tcoef(2, 1), k.s, 1e-15);
        EXPECT_EQ(r.v.tcoef(1, 2), 2.0);
        EXPECT_EQ(r.v.tcoef(2, 2), 0.0);
    }
    // Two pairs in a row: every angle asks for exactly one coefficient.
    const auto r = run_getpos("4\n0\n0\n0\n0 1 7\n60\n0 1 8\n3\n0 1 7\n90\n0 1 8\n4\n");
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_NEAR(r.v.tcoef(1, 3), 0.0, 1e-15);
    EXPECT_EQ(r.v.tcoef(2, 3), 1.0);
    EXPECT_NEAR(r.v.tcoef(1, 1), 0.5, 1e-15);
    EXPECT_EQ(r.v.tcoef(1, 4), 4.0);
    // A pair inside the surface variables is accepted.
    const auto s = run_getpos("1\n0\n2\n0\n0 1\n0 1 7\n10\n0 1 8\n2\n");
    EXPECT_EQ(s.run.fatal, "");
}

// max_vars defaults to 10, the limit most cases run under.
struct FailCase {
    const char* what;
    std::string directives;
    const char* message;
    std::string last;  // the last printed line: the echo of the answer at fault
    int max_vars = 10;
};

// The last lines show the order of the checks. A whole limits line is echoed before any value in
// it is tested, limits are tested before the unit code, and the unit code before the
// transformation code. A blank limits line leaves both limits 0, which makes them equal and
// therefore illegal.
TEST(Getpos, Failures) {
    const char* end = "GETPOS - PREMATURE END OF INPUT COMMAND FILE";
    const char* unreadable = "GETPOS - ERROR READING USER DIRECTIVE";
    const char* limits = "GETPOS - ILLEGAL LIMITS";
    const char* aniso = "GETPOS - INCONSISTENT GEOMETRIC ANISOTROPY INDICES";
    const char* zero = "GETPOS - ILLEGAL ZERO TRANSFORMATION COEFFICIENT";
    const std::string one = "1\n0\n0\n0\n";  // one spline variable
    const FailCase cases[] = {
        {"no answer", "", end, " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):"},
        {"only blank lines", "\n\n", end, " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):"},
        {"a word for a count", "two\n", unreadable, " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):"},
        {"a fraction for a count", "2.5\n", unreadable, " NUMBER OF INDEPENDENT SPLINE VARIABLES (0 TO 10):"},
        {"negative spline count", "-1\n", "GETPOS - ILLEGAL NUMBER OF SPLINE VARIABLES", "    -1"},
        {"spline count above 10", "11\n", "GETPOS - ILLEGAL NUMBER OF SPLINE VARIABLES", "    11"},
        {"spline count above 50", "51\n", "GETPOS - ILLEGAL NUMBER OF SPLINE VARIABLES", "    51", 50},
        {"no room left for a covariate", "10\n1\n", "GETPOS  - ILEGAL NUMBER OF COVARIATES", "     1"},
        {"negative covariates", "2\n-1\n", "GETPOS  - ILEGAL NUMBER OF COVARIATES", "    -1"},
        {"too many surface spline variables", "5\n5\n1\n", "GETPOS  - ILEGAL NUMBER OF SURFACE SPLINE VARIABLES",
         "     1"},
        {"negative surface spline variables", "1\n0\n-2\n", "GETPOS  - ILEGAL NUMBER OF SURFACE SPLINE VARIABLES",
         "    -2"},
        {"too many surface covariates", "1\n2\n3\n5\n", "GETPOS  - ILEGAL NUMBER OF SURFACE COVARIATES", "     5"},
        {"no spline variable, after all four counts", "0\n2\n0\n1\n", "GETCOV - MUST BE AT LEAST ONE SPLINE VARIABLE",
         "     1"},
        {"end before a count", "1\n0\n0\n", end, " NUMBER OF SURFACE COVARIATES (0 TO  9):"},
        {"end at the limits line", one, end, dialogue_test::limits_prompt(1)},
        {"blank limits line", one + "\n", limits, "    0.00000       0.00000        0         0"},
        {"equal limits", one + "5 5\n", limits, "    5.00000       5.00000        0         0"},
        {"reversed limits", one + "10 0\n", limits, "    10.0000       0.00000        0         0"},
        {"a limits line is not continued on the next line", one + "0\n1\n", limits,
         "    0.00000       0.00000        0         0"},
        {"unit code 9", one + "0 1 0 9\n", "GETPOS - ILLEGAL REF UNITS CODE",
         "    0.00000       1.00000        0         9"},
        {"unit code -1", one + "0 1 0 -1\n", "GETPOS - ILLEGAL REF UNITS CODE",
         "    0.00000       1.00000        0        -1"},
        {"transformation code 9", one + "0 1 9\n", "GETPOS - ILLEGAL TRANSFORMATION CODE",
         "    0.00000       1.00000        9         0"},
        {"transformation code -1", one + "0 1 -1\n", "GETPOS - ILLEGAL TRANSFORMATION CODE",
         "    0.00000       1.00000       -1         0"},
        {"limits are tested before the unit code", one + "1 0 9 9\n", limits,
         "    1.00000       0.00000        9         9"},
        {"the unit code before the transformation code", one + "0 1 9 9\n", "GETPOS - ILLEGAL REF UNITS CODE",
         "    0.00000       1.00000        9         9"},
        {"an angle as the last variable", one + "0 1 7\n", aniso, "    0.00000       1.00000        7         0"},
        {"an angle followed by no factor", "2\n0\n0\n0\n0 1 7\n30\n0 1 0\n", aniso,
         "    0.00000       1.00000        0         0"},
        {"two angles in a row", "3\n0\n0\n0\n0 1 7\n30\n0 1 7\n", aniso,
         "    0.00000       1.00000        7         0"},
        {"a pair split between head spline and surface spline variables", "2\n0\n1\n0\n0 1\n0 1 7\n", aniso,
         "    0.00000       1.00000        7         0"},
        {"a pair split between head covariate and surface spline variable", "1\n1\n1\n0\n0 1\n0 1 7\n", aniso,
         "    0.00000       1.00000        7         0"},
        {"code 1 with A = 0", one + "0 1 1\n0\n", zero, "    0.00000    "},
        {"code 2 with A = 0", one + "0 1 2\n0.0\n", zero, "    0.00000    "},
        {"code 3 with A = 0", one + "0 1 3\n0 1\n", zero, "    0.00000       1.00000    "},
        {"code 4 with B = 0", one + "0 1 4\n2 0\n", zero, "    2.00000       0.00000    "},
        {"code 5 with B = 0", one + "0 1 5\n2 0\n", zero, "    2.00000       0.00000    "},
        {"code 6 with B = 0", one + "0 1 6\n2 0\n", zero, "    2.00000       0.00000    "},
        {"a factor of 0", one + "0 1 8\n0\n", zero, "    0.00000    "},
        {"an unreadable coefficient", one + "0 1 1\nfour\n", unreadable, " ENTER  1 TRANSFORMATION COEFFICIENT(S):"},
        {"end at the coefficients", one + "0 1 3\n2\n", end, " ENTER  2 TRANSFORMATION COEFFICIENT(S):"},
    };
    for (const auto& k : cases) {
        const auto r = run_getpos(k.directives, k.max_vars);
        EXPECT_EQ(r.run.fatal, k.message) << k.what;
        EXPECT_EQ(last_line(r.run.out), k.last) << k.what;
    }
    // The line after a one-value limits line stays unread.
    EXPECT_EQ(run_getpos(one + "0\n1\n").run.rest, "1\n");
}

// A count near the top of the 32-bit range must not wrap the running total into a legal
// one: each is refused with its own message, for both maxima.
TEST(Getpos, HugeCountsAreIllegal) {
    // 2147483647 is the largest 32-bit int. Adding it to any earlier count above 0 would leave the
    // range, as in the case 1, 1, 1 followed by this value.
    const std::string big = "2147483647\n";
    const struct {
        std::string directives;
        const char* message;
    } cases[] = {
        {big, "GETPOS - ILLEGAL NUMBER OF SPLINE VARIABLES"},
        {"3\n" + big, "GETPOS  - ILEGAL NUMBER OF COVARIATES"},
        {"3\n0\n" + big, "GETPOS  - ILEGAL NUMBER OF SURFACE SPLINE VARIABLES"},
        {"3\n0\n0\n" + big, "GETPOS  - ILEGAL NUMBER OF SURFACE COVARIATES"},
        {"1\n1\n1\n" + big, "GETPOS  - ILEGAL NUMBER OF SURFACE COVARIATES"},
        {"1\n2147483646\n", "GETPOS  - ILEGAL NUMBER OF COVARIATES"},
    };
    // Each case is run under both maxima, 10 and 50, and must give the same message.
    for (const int max_vars : {10, 50})
        for (const auto& c : cases)
            EXPECT_EQ(run_getpos(c.directives, max_vars).run.fatal, c.message) << c.directives << max_vars;
}

}  // namespace
