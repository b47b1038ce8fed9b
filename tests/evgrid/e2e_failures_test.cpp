// evgrid end to end, bad input: each run ends with its one message on standard error and
// exit status 1, and no file that existed before the run is changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::Case;
using e2e::opening;

// Grid answers for the dialogue: x from 0.25 to 1.75 and y from 0.25 to 0.75 in steps of 0.25.
// That gives 7 columns and 3 rows, so a full binary grid is 21 floats or 84 bytes, and 80 bytes is
// one cell short.
const std::vector<std::string> kGrid = {"0", "1", "0.25 1.75 0.25", "2", "0.25 0.75 0.25"};
// An Arc/Info text header that matches that grid. Its first two lines take 16 characters and its
// first four take 46; the cases cut it at those points to swap in another NROWS or CELLSIZE.
const std::string kArcHeader = "NCOLS 7\nNROWS 3\nXLLCENTER 0.25\nYLLCENTER 0.25\nCELLSIZE 0.25\n";
// One grid row of seven values; three of these make a complete text grid.
const std::string kRow = "1 2 3 4 5 6 7\n";

// Each test starts with s.cof and s.cov in its folder, made from the head layout with its
// covariate u.
class Failures : public e2e::Folder {
protected:
    void SetUp() override {
        Folder::SetUp();
        // Head layout, two surfaces, no dependent transformation, seed 31; the loop below rebuilds
        // the same file after clearing the folder.
        const Case c(false, 2, 0, 31);
        c.write_cof(path("s.cof"));
        c.write_cov(path("s.cov"));
    }
};

TEST_F(Failures, EachEndsWithItsMessage) {
    struct Bad {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // made before the run
        std::vector<std::string> u;                     // the covariate's answers
        std::vector<std::string> outputs;               // the output grids' answers
        std::string message;
    };
    using Files = std::vector<std::pair<std::string, std::string>>;
    // Gives each brace list the Files type, so the nested braces of a case are read as one list of
    // (name, contents) pairs.
    auto files = [](Files f) { return f; };
    const std::vector<std::string> xyz = {"0", "z.xyz", "(3F10.4)"};
    // For example, "NCOLS 7\nNROWS 4\n" plus kArcHeader from character 16 gives a header that
    // differs from the grid only in NROWS.
    const Bad cases[] = {
        {"arc grid missing", files({}), {"2", "u.asc"}, xyz, "redhed - grid file not found: u.asc"},
        {"arc header missing", files({{"u.flt", std::string(84, '\0')}}), {"2", "u.flt"}, xyz,
         "redhed - grid header file not found: u.hdr"},
        {"arc header of another grid", files({{"u.asc", "NCOLS 7\nNROWS 4\n" + kArcHeader.substr(16) + kRow}}),
         {"2", "u.asc"}, xyz, "CHKHED - INCOMPATIBLE NROWS"},
        {"arc header with another cell size", files({{"u.asc", kArcHeader.substr(0, 46) + "CELLSIZE 0.3\n"}}),
         {"2", "u.asc"}, xyz, "CHKHED - INCOMPATIBLE GRID SPACING"},
        {"binary grid shorter than the grid", files({{"u.bin", std::string(80, '\0')}}), {"1", "u.bin", "", "0"}, xyz,
         "OPNIGD - INPUT GRID FILE SHORTER THAN THE GRID"},
        {"generic grid missing", files({}), {"1", "u.txt", "*", "0"}, xyz, "OPNIGD - ERROR OPENING INPUT GRID FILE: u.txt"},
        {"idrisi documentation missing", files({{"u", std::string(84, '\0')}}), {"3", "u"}, xyz,
         "REDDOC - NO IDRISI IMAGE DOCUMENTATION FILE DETECTED: u.doc"},
        {"output grid exists", files({{"z.xyz", "keep me\n"}}), {"0", "1"}, xyz, "GETOUT - OUTPUT GRID ALREADY EXISTS: z.xyz"},
        {"idrisi image exists", files({{"z.img", "keep me\n"}}), {"0", "1"}, {"3", "z", ""},
         "GETOUT - OUTPUT IDRISI IMAGE ALREADY EXISTS: z.img"},
        {"idrisi documentation exists", files({{"z.doc", "keep me\n"}}), {"0", "1"}, {"3", "z", ""},
         "GETOUT - OUTPUT IDRSI DOC FILE ALREADY EXISTS: z.doc"},
        {"text grid shorter than the grid", files({{"u.txt", kRow + kRow}}), {"1", "u.txt", "*", "0"}, xyz,
         "GETROW - END OF INPUT GRID FILE IN ROW 3: u.txt"},
        {"row that cannot be read", files({{"u.txt", kRow + "1 2 3 x 5 6 7\n" + kRow}}), {"1", "u.txt", "*", "0"},
         xyz, "GETROW - ERROR READING INPUT GRID ROW 2: u.txt"},
        {"arc text grid shorter than its header", files({{"u.asc", kArcHeader + kRow}}), {"2", "u.asc"}, xyz,
         "GETROW - END OF INPUT GRID FILE IN ROW 2: u.asc"},
        // x = 1 is the first coordinate of the top row that F3.2 cannot hold (0.25 is .25).
        {"value that does not fit the output format", files({{"u.txt", kRow + kRow + kRow}}), {"1", "u.txt", "*", "0"},
         {"0", "z.xyz", "(F3.2,F5.2,E14.6)"}, "WRTROW - VALUE 1 DOES NOT FIT OUTPUT FORMAT (F3.2,F5.2,E14.6)"},
        {"exponent digits beyond their bound", files({{"u.txt", kRow + kRow + kRow}}), {"1", "u.txt", "*", "0"},
         {"0", "z.xyz", "(2F6.2,E12.3E1000)"}, "OPNGRD - ILLEGAL OUTPUT GRID FORMAT"},
        {"scale factor beyond its bound", files({{"u.txt", kRow + kRow + kRow}}), {"1", "u.txt", "*", "0"},
         {"1", "z.xyz", "(-5000P,7E12.5)"}, "OPNGRD - ILLEGAL OUTPUT GRID FORMAT"},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.what);
        // The folder is emptied for each case, so a file made for an earlier case, such as the
        // kept z.xyz, cannot change the next one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const Case c(false, 2, 0, 31);
        // Only s.cof is rewritten, since the opening below names no covariance file.
        c.write_cof(path("s.cof"));
        for (const auto& [name, text] : b.files) write(name, text);
        // Every file present before the run, with its contents, so that each can be compared once
        // the run is over.
        std::vector<std::pair<std::string, std::string>> before;
        for (const auto& f : std::filesystem::directory_iterator(dir_))
            before.emplace_back(f.path().filename().string(), read(f.path().filename().string()));
        // One surface, calculation type 1 and no covariance file; then come the grid, no mask, the
        // covariate's answers and the output answers, in the order the dialogue asks for them.
        std::vector<std::string> d = opening("1", "", 1, "");
        e2e::append(d, kGrid);
        d.push_back("0");  // no mask
        e2e::append(d, b.u);
        e2e::append(d, b.outputs);
        const e2e::Result res = run(d);
        EXPECT_EQ(res.status, 1);
        // The message must be the whole of standard error, ending in one newline.
        EXPECT_EQ(res.err, b.message + "\n");
        // Neither the summary statistics nor the PROGRAM EVGRID text may reach standard output.
        EXPECT_EQ(res.out.find("EVGRID SUMMARY STATISTICS"), std::string::npos);
        EXPECT_EQ(res.out.find("PROGRAM EVGRID"), std::string::npos);
        for (const auto& [name, text] : before) EXPECT_EQ(read(name), text) << name;
        // No output is left: one that failed in the row loop was incomplete and is removed.
        if (b.message.find("EXISTS") == std::string::npos) {
            // Cases whose message says an output exists are skipped here, since there the file
            // made before the run is checked against its old contents above.
            EXPECT_FALSE(exists("z.xyz"));
        }
    }
}

// A surface file of one independent variable spans no grid: the run ends after the
// surface summary is printed.
TEST_F(Failures, TooFewIndependentVariables) {
    // A surface file with one head spline variable on [0, 1], two knots and two null-space terms,
    // written with the same writer the harness uses.
    engine::SurfaceHead head;
    head.title = "One variable";
    head.surfaces = 1;
    head.order = 2;
    head.knots = 2;
    head.nnull = 2;
    engine::Variables vars(10);
    vars.nhs = vars.nspl = vars.nhead = vars.nvar = 1;
    vars.lower[0] = 0.0;
    vars.upper[0] = 1.0;
    vars.varmap[0] = vars.knotmap[0] = 1;
    engine::Matrix xk(2, 1), xks(2, 1), a(2, 1), v(2, 1);
    // Puts the second knot at 1, apart from the first.
    xk(2, 1) = 1.0;
    const double one[] = {1.0};
    engine::SurfaceStats st;
    // Every statistic gets the single value 1.0, one entry for the one surface.
    st.rho = st.gcv = st.msr = st.var = st.mse = st.avvar = one;
    std::filesystem::remove(path("s.cof"));
    {
        // The inner block closes the stream, so the file is complete before the program reads it.
        std::ofstream f(path("s.cof"));
        engine::wrcof(f, engine::kSurfaceFileVersion, head, vars, xk.view(), xks.view(), st, a.view(), v.view());
    }
    // File name, surface 1, calculation type 1 and no covariance file.
    const e2e::Result res = run({"s.cof", "1", "1", ""});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "EVGRID - TOO FEW INDEPENDENT VARIABLES\n");
    // The surface summary with its count of spline variables is printed before the failure, but
    // the surface-numbers text is not.
    EXPECT_NE(res.out.find(" NUMBER OF SPLINE INDEPENDENT VARIABLES =   1\n"), std::string::npos) << res.out;
    EXPECT_EQ(res.out.find("SURFACE NUMBERS"), std::string::npos);
}

// The end of the directive stream in the middle of the dialogue, and a grid outside the
// surfaces' limits, end the run before any file is created.
TEST_F(Failures, DialogueStops) {
    std::vector<std::string> d = opening("1", "", 1, "");
    // The x upper limit of 2.25 exceeds 2.0, the upper limit the Case gives x1, so the limits
    // check fails before the y answers are needed.
    e2e::append(d, {"0", "1", "0.25 2.25 0.25"});
    e2e::Result res = run(d);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "GETLIM - LIMITS EXCEED SURFACE COORDINATE LIMITS\n");

    d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    // No mask, the covariate u held at 1.5, and binary output to z.bin; the stream then ends where
    // the next output answer is due.
    e2e::append(d, {"0", "0", "1.5", "1", "z.bin"});
    res = run(d);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "GETOUT - PREMATURE END OF INPUT COMMAND FILE\n");
    // The run stops before z.bin is created, so no output file is left.
    EXPECT_FALSE(exists("z.bin"));
}

}  // namespace
