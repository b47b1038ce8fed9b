// Inputs for which evgrid would write wrong or unreadable grids: each run ends with its
// message on standard error and exit status 1, and leaves the folder as it found it: no
// output grid (an output created before the failure is never moved into place), no file
// changed.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::Case;
using e2e::opening;

const std::vector<std::string> kGrid = {"0", "1", "0.25 1.75 0.25", "2", "0.25 0.75 0.25"};  // 7 by 3 cells
const std::string kArcHeader = "NCOLS 7\nNROWS 3\nXLLCENTER 0.25\nYLLCENTER 0.25\nCELLSIZE 0.25\n";

class EvgridBadInputs : public e2e::Folder {};

// 21 covariate cells, one of them replaced by `bad` at row r, column 4.
std::vector<float> ugrid(int r, float bad) {
    std::vector<float> u(21);
    for (size_t k = 0; k < u.size(); ++k) u[k] = -1.5f + 0.125f * static_cast<float>(k);
    u[static_cast<size_t>((r - 1) * 7 + 3)] = bad;
    return u;
}

TEST_F(EvgridBadInputs, EndWithMessageAndNoOutput) {
    struct Bad {
        const char* what;
        std::vector<std::string> directives;
        std::string message;
    };
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        e2e::append(a, b);
        return a;
    };
    // Surface 1 values with no covariance file, the grid, no mask, then the covariate's answers and the outputs.
    const auto run_of = [&](const std::vector<std::string>& u, const std::vector<std::string>& outputs) {
        return with(with(with({"s.cof", "1", "1", ""}, kGrid), with({"0"}, u)), outputs);
    };
    // The same with a mask grid whose special value -9999 switches masking on.
    const auto masked = [&](const std::vector<std::string>& outputs) {
        return with(with(with({"s.cof", "1", "1", ""}, kGrid), {"1", "m.bin", "", "1", "-9999"}),
                    with({"1", "u.bin", "", "0"}, outputs));
    };
    const std::vector<std::string> u_bin = {"1", "u.bin", "", "0"};
    const std::vector<std::string> xyz = {"0", "z.xyz", "(3F10.4)"};
    const Case c(false, 2, 0, 31);
    c.write_cof(path("s.cof"));
    c.write_cov(path("s.cov"));
    const std::string cof = read("s.cof");
    write("cut.cof", cof.substr(0, cof.size() - 30));
    // The coefficient record of x1 (X/A, A = 2) follows its variable record.
    std::string zero = cof;
    const size_t coef = zero.find("  0.20000000E+01\n");
    ASSERT_NE(coef, std::string::npos);
    zero.replace(coef, 16, "  0.00000000E+00");
    write("zero.cof", zero);
    write_floats("u.bin", ugrid(1, 0.5f));
    write_floats("nan.bin", ugrid(2, std::numeric_limits<float>::quiet_NaN()));
    write_floats("ninf.bin", ugrid(1, -std::numeric_limits<float>::infinity()));
    write_floats("inf.flt", ugrid(3, std::numeric_limits<float>::infinity()));
    write("inf.hdr", kArcHeader + "BYTEORDER LSBFIRST\n");
    std::vector<float> m(21, 1.0f);
    m[4] = -9999.0f;
    write_floats("m.bin", m);
    // Surface 1 at row 1, column 2 with the covariate of u.bin, from a binary grid of the
    // run; E8.2 fills its field with any value, so that it touches the field before it.
    const e2e::Result binary = run(run_of(u_bin, {"1", "zb.bin", ""}));
    ASSERT_EQ(binary.status, 0) << binary.err;
    char value[32];
    const auto end = std::to_chars(value, value + sizeof value, read_floats("zb.bin").at(1)).ptr;
    const std::string touch = "WRTROW - VALUE " + std::string(value, end) +
                              " IN ROW 1, COLUMN 2 HAS NO BLANK OR COMMA BEFORE IT IN OUTPUT FORMAT (7E8.2): ";
    const Bad cases[] = {
        {"surface file cut inside its last line", {"cut.cof"}, "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {"transformation coefficient 0", {"zero.cof"}, "RDSRF1 - ILLEGAL ZERO TRANSFORMATION COEFFICIENT"},
        {"NaN cell in a generic binary grid, Arc/Info text output",
         run_of({"1", "nan.bin", "", "0"}, {"2", "z.asc", "(7(1X,F10.3))"}),
         "GETROW - ERROR READING INPUT GRID ROW 2: nan.bin"},
        {"infinite cell in an Arc/Info binary grid, IDRISI binary output", run_of({"2", "inf.flt"}, {"3", "z", ""}),
         "GETROW - ERROR READING INPUT GRID ROW 3: inf.flt"},
        {"infinite cell in a generic binary grid, Arc/Info binary output", run_of({"1", "ninf.bin", "", "0"}, {"2", "z.flt", ""}),
         "GETROW - ERROR READING INPUT GRID ROW 1: ninf.bin"},
        {"output grid name of 256 characters", run_of(u_bin, {"0", std::string(256, 'z'), "(3F10.4)"}),
         "GETOUT - ERROR READING OUTPUT GRID FILE NAME"},
        {"special value wider than its field", masked({"1", "-99999", "z.grd", "(7F7.1)"}),
         "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: z.grd"},
        // The surface grids' format holds it and the error grids' does not: the message
        // names the error grid, after the surface grid was made.
        {"special value wider than the error grids' field",
         with(with(with({"s.cof", "1", "1", "s.cov", "1", ""}, kGrid), {"1", "m.bin", "", "1", "-9999"}),
              with(u_bin, {"1", "-99999", "z.grd", "(7F10.1)", "1", "-99999", "e.grd", "(7F7.1)"})),
         "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: e.grd"},
        {"special values that run together", masked({"1", "-9999", "z.grd", "(7F9.3)"}),
         "OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO SEPARATOR: z.grd"},
        // A special value its field rounds away would make every cell written alike a
        // masked one: 0.0004 in F8.3 is 0.000, every zero of the grid.
        {"special value the format rounds to another number, generic grid",
         masked({"1", "0.0004", "z.grd", "(7(1X,F8.3))"}),
         "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: z.grd"},
        {"special value the format rounds to another number, Arc/Info text grid",
         masked({"2", "0.0004", "z.asc", "(7(1X,F8.3))"}),
         "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: z.asc"},
        {"special value the format rounds to another number, IDRISI text image",
         masked({"3", "0.0004", "z", "(7(1X,F8.3))"}),
         "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: z.img"},
        // One header number cannot be both -123456.8 and -123456.781.
        {"special value written as two numbers in a grid with a header",
         masked({"2", "-123456.78", "z.asc", "(1X,F10.1,6(1X,F12.3))"}),
         "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: z.asc"},
        {"Arc/Info text fields that touch", run_of(u_bin, {"2", "z.asc", "(7E8.2)"}), touch + "z.asc"},
        {"IDRISI text fields that touch", run_of(u_bin, {"3", "z", "(7E8.2)"}), touch + "z.img"},
        {"an error grid that exists, after the surface grid was created",
         with(with(with({"s.cof", "1", "1", "s.cov", "1", ""}, kGrid), with({"0"}, u_bin)), with(xyz, {"0", "old.txt", "(3F10.4)"})),
         "GETOUT - OUTPUT GRID ALREADY EXISTS: old.txt"},
    };

    write("old.txt", "keep me\n");
    std::map<std::string, std::string> before;
    for (const auto& f : std::filesystem::directory_iterator(dir_))
        before[f.path().filename().string()] = read(f.path().filename().string());

    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        const e2e::Result res = run(b.directives);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.err, b.message + "\n");
        std::map<std::string, std::string> after;
        for (const auto& f : std::filesystem::directory_iterator(dir_))
            after[f.path().filename().string()] = read(f.path().filename().string());
        EXPECT_EQ(after, before);
        for (const auto& [name, text] : after)  // so that one case's leftovers do not fail the next
            if (!before.count(name)) std::filesystem::remove(path(name));
    }
}

}  // namespace
