// knopik run as a program: the transcript, the knot index file and the rejected points
// file of a small fixture worked out by hand, and the refusals with their messages, exit
// status 1 and no output file left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"
#include "tests/common/stamp_mask.hpp"

namespace {

namespace fs = std::filesystem;

using testcommon::Result;
using testcommon::slurp;

// A fresh folder per job; the program runs in it with the data fixture copied in.
class Job {
public:
    Job() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(::testing::TempDir()) /
                ("knopik_e2e_" + std::to_string(::getpid()) + "_" + info->name() + "_" + std::to_string(count_++));
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        fs::copy_file(fs::path(TEST_DATA_DIR) / "seven_points.txt", root_ / "work" / "data.txt");
    }
    ~Job() { fs::remove_all(root_); }
    fs::path path(const std::string& f) const { return root_ / "work" / f; }
    std::vector<std::string> files() const {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(root_ / "work")) r.push_back(e.path().filename());
        std::sort(r.begin(), r.end());
        return r;
    }
    Result run(const std::string& directives) const {
        return testcommon::run_program(root_ / "work", root_, KNOPIK_EXE, directives);
    }

private:
    static inline int count_ = 0;
    fs::path root_;
};

// The answers of one run: two spline variables on [0, 10], no covariates.
struct Answers {
    std::string dtrans = "1", nsurf = "1", nrelvar = "0", data = "data.txt", maxpts = "100", width = "4",
                format = "", knots_file = "knots.txt", rejected = "rejected.txt", knots = "3";
    std::string text() const {
        return "2\n0\n0\n0\n0 10 0 0\n0 10 0 0\n" + dtrans + "\n" + nsurf + "\n" + nrelvar + "\n" + data + "\n" +
               maxpts + "\n" + width + "\n" + format + "\n" + knots_file + "\n" + rejected + "\n" + knots + "\n";
    }
};

// Points 1..6 (records 1, 2, 3, 4, 6, 7; record 5 lies outside the limits): 3 and 4
// coincide, so 4 (the neighbour of 3, equal DM) goes first at distance 0. Then 1 and 2 are
// the closest (distance 1); 2 is the neighbour of two points, so it goes. Then 1-3 and 5-6
// are all at distance 3; point 5 (record 6) has the datum 0, which the logarithm cannot
// take, so its mean relative variance is 2 and it goes.
TEST(KnopikProgram, SelectsAndWritesBothFiles) {
    Job job;
    const Result r = job.run(Answers().text());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = testcommon::mask_stamp(r.out);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), " KNOPIK  VERSION  4.36  17/07/06\n");
    const std::string tail =
        "\n"
        " SURFACE DIRECTIVES\n"
        " ------------------\n"
        " DEPENDENT VARIABLE TRANSFORMATION:\n"
        "   0 - NO TRANSFORMATION\n"
        "   1 - NATURAL LOGARITHM\n"
        "   2 - SQUARE ROOT\n"
        "   5 - OCCURRENCE\n"
        "     1\n"
        "\n"
        " NUMBER OF SURFACES (AT LEAST 1):\n"
        "     1\n"
        "\n"
        " NUMBER OF ERROR VARIANCES (0 OR 1):\n"
        "     0\n"
        "\n"
        " DATA FILE NAME:\n"
        " data.txt\n"
        "\n"
        " MAXIMUM NUMBER OF DATA POINTS:\n"
        "      100\n"
        "\n"
        " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):\n"
        "     4\n"
        "\n"
        " DATA FORMAT (LABEL,  2 INDEP VARS,  1 SURFACES,  0 REL VARIANCES):\n"
        " \n"
        "\n"
        " OUTPUT KNOT FILE:\n"
        " knots.txt\n"
        "\n"
        " OUTPUT REJECTED POINTS FILE (BLANK IF NOT REQUIRED):\n"
        " rejected.txt\n"
        " NUMBER OF DATA POINTS READ     =      7\n"
        " NUMBER OF POINTS WITHIN LIMITS =      6\n"
        "\n"
        " NUMBER OF KNOTS (APPROX.    0 TO    0):\n"
        "     3\n"
        " num2 5\n"
        " rmpair n1 n n2 6 5 3\n"
        "\n"
        " PROGRAM KNOPIK  VERSION  4.36  DATE dd/mm/yyyy  TIME hh.mm.ss\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(slurp(job.path("knots.txt")), "     1  P001\n     3  P003\n     7  P007\n");
    EXPECT_EQ(slurp(job.path("rejected.txt")),
              "     6     7  P006  P007     3   3.00000\n"
              "     2     1  P002  P001     2   1.00000\n"
              "     4     3  P004  P003     1   0.00000\n");
}

TEST(KnopikProgram, TooManyKnotsAreLoweredWithAWarning) {
    // Ten knots for six points: the warning, then the coincident point still goes.
    Job job;
    Answers a;
    a.knots = "10";
    const Result r = job.run(a.text());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("    10\n\n KNOPIK - KNOTS REDUCED TO NUMBER OF DATA POINTS\n num2 5\n rmpair n1 n n2 6 5 5\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(slurp(job.path("knots.txt")), "     1  P001\n     2  P002\n     3  P003\n     6  P006\n     7  P007\n");
    EXPECT_EQ(slurp(job.path("rejected.txt")), "     4     3  P004  P003     1   0.00000\n");
}

TEST(KnopikProgram, NoRejectedPointsFileWhenNoneIsNamed) {
    Job job;
    Answers a;
    a.rejected = "";
    a.width = "0";
    a.data = "plain.txt";
    a.knots = "2";
    std::ofstream(job.path("plain.txt")) << "0 0 1\n2 0 1\n2 1 1\n";
    const Result r = job.run(a.text());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(job.files(), (std::vector<std::string>{"data.txt", "knots.txt", "plain.txt"}));
    // 2-3 are the closest pair; point 2 is also the nearest neighbour of point 1, so it goes.
    EXPECT_EQ(slurp(job.path("knots.txt")), "     1\n     3\n");
}

TEST(KnopikProgram, RefusalsEndWithTheirMessageAndLeaveNoFile) {
    struct Refusal {
        const char* name;
        Answers answers;
        std::string message;
    };
    auto with = [](auto change) {
        Answers a;
        change(a);
        return a;
    };
    const Refusal refusals[] = {
        {"transformation 3", with([](Answers& a) { a.dtrans = "3"; }), "SETUP0 - ILLEGAL TRANSFORMATION"},
        {"transformation 6", with([](Answers& a) { a.dtrans = "6"; }), "SETUP0 - ILLEGAL TRANSFORMATION"},
        {"unreadable transformation", with([](Answers& a) { a.dtrans = "x"; }), "SELUP0 - ERROR READING USER DIRECTIVE"},
        {"no surface", with([](Answers& a) { a.nsurf = "0"; }), "SETUP1 - TOO FEW SURFACES"},
        {"negative variances", with([](Answers& a) { a.nrelvar = "-1"; }), "SETUP1 - TOO FEW ERROR VARIANCES"},
        {"two variances, one surface", with([](Answers& a) { a.nrelvar = "2"; }),
         "SETUP1 - ILLEGAL NUMBER OF ERROR VARIANCES"},
        {"unreadable surfaces", with([](Answers& a) { a.nsurf = "one"; }), "SETUP1 - ERROR READING USER DIRECTIVE"},
        // Any readable count goes through the dialogue; the largest 32-bit one, far beyond
        // the fitting programs' bound, ends at the memory test.
        {"the largest 32-bit surface count", with([](Answers& a) { a.nsurf = "2147483647"; }),
         "KNOPIK - INSUFFICIENT MEMORY"},
        {"no data file", with([](Answers& a) { a.data = "missing.txt"; }),
         "GETFILS - INPUT DATA FILE DOES NOT EXIST: missing.txt"},
        {"blank data file", with([](Answers& a) { a.data = ""; }), "GETFILS - INPUT DATA FILE DOES NOT EXIST"},
        {"unreadable maximum", with([](Answers& a) { a.maxpts = "many"; }), "GETFILS - ERROR READING USER DIRECTIVE"},
        {"unclosed data format", with([](Answers& a) { a.format = "(A4,2F4.0,F4.0"; }),
         "GETFILS - ERROR READING USER DIRECTIVE"},
        {"data format without the label", with([](Answers& a) { a.format = "(3F4.0)"; }),
         "GETFILS - ERROR READING USER DIRECTIVE"},
        {"knot file exists", with([](Answers& a) { a.knots_file = "data.txt"; }),
         "GETFILS - OUTPUT FILE ALREADY EXISTS: data.txt"},
        {"rejected file exists", with([](Answers& a) { a.rejected = "data.txt"; }),
         "GETFILS - OUTPUT FILE ALREADY EXISTS: data.txt"},
        {"blank knot file", with([](Answers& a) { a.knots_file = ""; }), "GETFILS - OUTPUT KNOT FILE NAME IS BLANK"},
        {"one name twice", with([](Answers& a) { a.rejected = "./knots.txt"; }), "GETFILS - OUTPUT FILE NAMED TWICE: ./knots.txt"},
        {"maximum 0", with([](Answers& a) { a.maxpts = "0"; }), "RDATA - TOO MANY DATA POINTS"},
        {"zero knots", with([](Answers& a) { a.knots = "0"; }), "KNOPIK - NUMBER OF KNOTS LESS THAN 1"},
        {"negative knots", with([](Answers& a) { a.knots = "-5"; }), "KNOPIK - NUMBER OF KNOTS LESS THAN 1"},
        {"unreadable knots", with([](Answers& a) { a.knots = "some"; }), "KNOPIK - ERROR READING USER DIRECTIVE"},
    };
    for (const Refusal& f : refusals) {
        SCOPED_TRACE(f.name);
        Job job;
        const Result r = job.run(f.answers.text());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.message + "\n");
        EXPECT_EQ(job.files(), std::vector<std::string>{"data.txt"});
    }
}

TEST(KnopikProgram, EndOfDirectivesAndTooFewPoints) {
    struct Cut {
        const char* name;
        std::string directives;
        std::string message;
    };
    const std::string full = Answers().text();
    auto upto = [&](int answers) {  // the first `answers` lines of the directive stream
        size_t p = 0;
        for (int k = 0; k < answers; ++k) p = full.find('\n', p) + 1;
        return full.substr(0, p);
    };
    const Cut cuts[] = {
        {"before the transformation", upto(6), "SELUP0 - PREMATURE END OF INPUT COMMAND FILE"},
        {"before the variances", upto(8), "SETUP1 - PREMATURE END OF INPUT COMMAND FILE"},
        {"before the format", upto(12), "GETFILS - PREMATURE END OF INPUT COMMAND FILE"},
        {"before the knot count", upto(15), "KNOPIK - PREMATURE END OF INPUT COMMAND FILE"},
        // A count that would wrap the running total of the variable counts.
        {"the largest 32-bit count", "3\n0\n0\n2147483647\n", "GETPOS  - ILEGAL NUMBER OF SURFACE COVARIATES"},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        Job job;
        const Result r = job.run(c.directives);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(job.files(), std::vector<std::string>{"data.txt"});
    }
    // One point within the limits: nothing to select from.
    Job job;
    Answers a;
    a.data = "one.txt";
    std::ofstream(job.path("one.txt")) << "P1 1 1 1\nP2 50 1 1\n";
    const Result r = job.run(a.text());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "SELECT - N1 LESS THAN 2\n");
    EXPECT_EQ(job.files(), (std::vector<std::string>{"data.txt", "one.txt"}));
}

}  // namespace
