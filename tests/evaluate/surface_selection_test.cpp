// The surface selection dialogue: getsur, selsur and getztp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../engine/dialogue_harness.hpp"
#include "evaluate/dialogue.hpp"

namespace {

namespace fs = std::filesystem;
using dialogue_test::drive;
using dialogue_test::last_line;
using dialogue_test::lines;
using dialogue_test::Run;

const std::string kSurfaceFilePrompt = lines({"", " SURFACE FILE NAME:", " -----------------"});
const std::string kTypePrompt =
    lines({"", " TYPE OF SURFACE CALCULATION (0-1):", "   0 - SUMMARY STATISTICS ONLY", "   1 - ALL SURFACE VALUES"});
const std::string kTransformPrompt = lines({"", " TRANSFORM SURFACE VALUES (0-NO, 1-YES):"});

// A scratch directory of its own for each test.
class SurfaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("eval_getsur_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    fs::path dir_;
};

struct Getsur {
    Run run;
    evaluate::SurfaceFile sf;
};

Getsur run_getsur(const std::string& directives) {
    Getsur g;
    g.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) { g.sf = evaluate::getsur(in, out); });
    return g;
}

// ---------------------------------------------------------------------------------------
// getsur

TEST_F(SurfaceFileTest, OpensTheNamedFileLeftAdjusted) {
    const std::string path = write("rain.cof", "first record\nsecond\n");
    // Typed with leading and trailing blanks: echoed and opened without them.
    const auto g = run_getsur("   " + path + "    \nnext\n");
    ASSERT_EQ(g.run.fatal, "");
    EXPECT_EQ(g.run.out, kSurfaceFilePrompt + lines({" " + path}));
    EXPECT_EQ(g.run.rest, "next\n");
    EXPECT_EQ(g.sf.name, path);
    EXPECT_EQ(g.sf.bytes, 20u);
    ASSERT_NE(g.sf.file, nullptr);
    std::string_view rec;
    ASSERT_TRUE(g.sf.file->next(rec));
    EXPECT_EQ(rec, "first record");
}

TEST_F(SurfaceFileTest, Failures) {
    write("there.cof", "x\n");
    struct Case {
        std::string directives, echo, message;
    };
    const std::string missing = (dir_ / "missing.cof").string();
    const Case cases[] = {
        {missing + "\n", " " + missing, "GETSUR - ERROR OPENING SURFACE FILE: " + missing},
        {"\n", " ", "GETSUR - ERROR OPENING SURFACE FILE"},      // a blank name
        {"     \n", " ", "GETSUR - ERROR OPENING SURFACE FILE"},
        {dir_.string() + "\n", " " + dir_.string(), "GETSUR - ERROR OPENING SURFACE FILE: " + dir_.string()},  // a directory
        {"", "", "GETSUR - PREMATURE END OF INPUT COMMAND FILE"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.directives);
        const auto g = run_getsur(k.directives);
        EXPECT_EQ(g.run.fatal, k.message);
        EXPECT_EQ(g.run.out, kSurfaceFilePrompt + (k.echo.empty() ? "" : k.echo + "\n"));
    }
}

// ---------------------------------------------------------------------------------------
// selsur

struct Selsur {
    Run run;
    evaluate::Selection sel;
};

Selsur run_selsur(const std::string& directives, int nsurf, int dtrans) {
    Selsur s;
    s.sel.count = -7;  // shows when nothing was set
    s.run = drive(directives,
                  [&](recio::TextIn& in, std::ostream& out) { evaluate::selsur(in, out, nsurf, dtrans, s.sel); });
    return s;
}

TEST(Selsur, Transcript) {
    const auto s = run_selsur("  2, 5   \nnext\n", 6, 0);
    ASSERT_EQ(s.run.fatal, "");
    EXPECT_EQ(s.run.out, lines({"", " SURFACE NUMBERS (0 T0  6):", "   2, 5"}));
    EXPECT_EQ(s.run.rest, "next\n");
    EXPECT_EQ(s.sel.count, 2);
    EXPECT_EQ(s.sel.ind, (std::vector<std::int32_t>{2, 5}));
    EXPECT_EQ(s.sel.back, 0);
}

TEST(Selsur, SurfaceCountInPrompt) {
    struct Case {
        int nsurf;
        const char* prompt;
    };
    const Case cases[] = {{1, " SURFACE NUMBERS (0 T0  1):"},
                          {12, " SURFACE NUMBERS (0 T0 12):"},
                          {999, " SURFACE NUMBERS (0 T0999):"},
                          // Beyond three columns the count is shown whole after one blank.
                          {1000, " SURFACE NUMBERS (0 T0 1000):"}};
    for (const auto& k : cases) {
        const auto s = run_selsur("0\n", k.nsurf, 0);
        ASSERT_EQ(s.run.fatal, "");
        EXPECT_EQ(s.run.out, lines({"", k.prompt, " 0"}));
        EXPECT_EQ(s.sel.count, k.nsurf);
        EXPECT_EQ(s.sel.ind.size(), static_cast<size_t>(k.nsurf));
        EXPECT_EQ(s.sel.ind.back(), k.nsurf);
    }
}

TEST(Selsur, Selections) {
    struct Case {
        int nsurf;
        std::string line;
        std::vector<std::int32_t> ind;  // empty: the run ends with `message`
        std::string message;
    };
    const std::string ok;
    const Case cases[] = {
        {6, "0", {1, 2, 3, 4, 5, 6}, ok},
        {6, "0 5 2", {1, 2, 3, 4, 5, 6}, ok},  // 0 first: everything, the rest is not looked at
        {6, "2 5", {2, 5}, ok},
        {6, "1, 3, 0, 5", {1, 3}, ok},  // the 0 ends the list
        {6, "1 3 -2 5", {1, 3}, ok},    // so does a negative number
        {6, "4", {4}, ok},
        {6, "1 2 3 4 5 6", {1, 2, 3, 4, 5, 6}, ok},
        {6, "6", {6}, ok},
        {6, "\t3\t4", {3, 4}, ok},
        {2, "1 2 3", {1, 2}, ok},      // the third value is not read
        {2, "1 2 junk", {1, 2}, ok},
        {6, "2 x 5", {2}, ok},         // reading ends at a value that is not a number
        {6, "2 3.5 5", {2}, ok},       // nor is 3.5 a surface number
        {6, "2,,5", {2}, ok},          // a null value stays -1 and ends the list
        {6, "2 / 5", {2}, ok},         // a slash ends the record
        {6, "2 3*4", {}, "SELSUR - NON-INCREASING SURFACE NUMBERS"},  // 3*4 is 4, 4, 4
        {6, "3 2", {}, "SELSUR - NON-INCREASING SURFACE NUMBERS"},
        {6, "2 2", {}, "SELSUR - NON-INCREASING SURFACE NUMBERS"},
        {6, "7 3", {}, "SELSUR - NON-INCREASING SURFACE NUMBERS"},  // order is tested first
        {6, "7", {}, "SELSUR - ILLEGAL SURFACE NUMBER"},
        {6, "3 7", {}, "SELSUR - ILLEGAL SURFACE NUMBER"},
        {1, "2", {}, "SELSUR - ILLEGAL SURFACE NUMBER"},
        {6, "-1", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},
        {6, "-1 3", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},
        {6, "", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},
        {6, "    ", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},
        {6, "all", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},
        {6, "1.0", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},
        {6, "99999999999", {}, "SELSUR - ILLEGAL SUFACE NUMBER"},  // does not fit a 32-bit integer
        // The line is read as 255 characters: a value past them is not seen.
        {6, "1" + std::string(254, ' ') + "5", {1}, ok},
        {6, "1" + std::string(253, ' ') + "5", {1, 5}, ok},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("nsurf " + std::to_string(k.nsurf) + " line [" + k.line + "]");
        const auto s = run_selsur(k.line + "\nnext\n", k.nsurf, 0);
        EXPECT_EQ(s.run.fatal, k.message);
        // The line (its first 255 characters) is echoed as typed, without its trailing
        // blanks, before it is tested.
        const std::string field = k.line.substr(0, 255);
        const size_t end = field.find_last_not_of(' ');
        EXPECT_EQ(last_line(s.run.out), " " + (end == std::string::npos ? "" : field.substr(0, end + 1)));
        EXPECT_EQ(s.run.rest, "next\n");  // one line read, whatever it holds
        if (k.message.empty()) {
            EXPECT_EQ(s.sel.ind, k.ind);
            EXPECT_EQ(s.sel.count, static_cast<int>(k.ind.size()));
        } else {
            EXPECT_EQ(s.sel.count, -7);
        }
    }
}

TEST(Selsur, BackTransformQuestion) {
    struct Case {
        int dtrans;
        std::string answers;
        int back;             // when the run goes on
        std::string message;  // else
        std::string echo;     // "-": nothing asked; "": asked, no echo
    };
    const Case cases[] = {
        {0, "", 0, "", "-"},  // no transformation: nothing asked
        {1, "1", 1, "", "     1"},
        {1, "0", 0, "", "     0"},
        {2, "1", 2, "", "     1"},
        {2, "0", 0, "", "     0"},
        {5, "1", 5, "", "     1"},
        {5, "0", 0, "", "     0"},
        {1, "\n\n 1 9", 1, "", "     1"},  // lines with no value are passed over; extra values ignored
        {1, "2", 0, "SELSUR - ILLEGAL OPTION", "     2"},
        {1, "-1", 0, "SELSUR - ILLEGAL OPTION", "    -1"},
        {1, "yes", 0, "SELSUR - ERROR READING SURFACE TRANSFORMATION OPTION", ""},
        {1, "1.0", 0, "SELSUR - ERROR READING SURFACE TRANSFORMATION OPTION", ""},
        // Codes 3 and 4 have no back-transformation: the values can only stay as they are.
        {3, "0", 0, "", "     0"},
        {3, "1", 0, "SELSUR - SURFACE VALUES CANNOT BE BACK-TRANSFORMED", "     1"},
        {4, "1", 0, "SELSUR - SURFACE VALUES CANNOT BE BACK-TRANSFORMED", "     1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("dtrans " + std::to_string(k.dtrans) + " answers [" + k.answers + "]");
        const auto s = run_selsur("2 3\n" + k.answers + "\n", 4, k.dtrans);
        EXPECT_EQ(s.run.fatal, k.message);
        std::string expect = lines({"", " SURFACE NUMBERS (0 T0  4):", " 2 3"});
        if (k.echo != "-") expect += kTransformPrompt + (k.echo.empty() ? "" : k.echo + "\n");
        EXPECT_EQ(s.run.out, expect);
        if (k.message.empty()) {
            EXPECT_EQ(s.sel.back, k.back);
            EXPECT_EQ(s.sel.ind, (std::vector<std::int32_t>{2, 3}));
        } else {
            EXPECT_EQ(s.sel.count, -7);
        }
    }
}

TEST(Selsur, EndOfStream) {
    auto s = run_selsur("", 3, 0);
    EXPECT_EQ(s.run.fatal, "SELSUR - PREMATURE END OF INPUT COMMAND FILE");
    EXPECT_EQ(s.run.out, lines({"", " SURFACE NUMBERS (0 T0  3):"}));
    s = run_selsur("1\n\n  \n", 3, 2);
    EXPECT_EQ(s.run.fatal, "SELSUR - PREMATURE END OF INPUT COMMAND FILE");
    EXPECT_EQ(s.run.out, lines({"", " SURFACE NUMBERS (0 T0  3):", " 1"}) + kTransformPrompt);
}

// A surface file of no surfaces passes the reader; there is nothing to select from it.
TEST(Selsur, NoSurfaces) {
    const auto s = run_selsur("0\n", 0, 0);
    EXPECT_EQ(s.run.fatal, "SELSUR - NO SURFACES TO SELECT");
    EXPECT_EQ(s.run.out, "");
    EXPECT_EQ(s.run.rest, "0\n");
}

// ---------------------------------------------------------------------------------------
// getztp

TEST(Getztp, Answers) {
    struct Case {
        std::string answers;
        int type;
        std::string echo, message;
    };
    const Case cases[] = {
        {"0", 0, "     0", ""},
        {"1", 1, "     1", ""},
        {"\n 1, 0", 1, "     1", ""},
        {"2", -1, "     2", "GETZTP - ILLEGAL TYPE"},
        {"-1", -1, "    -1", "GETZTP - ILLEGAL TYPE"},
        {"all", -1, "", "GETZTP - ERROR READING TYPE OF SURFACE CALCULATION"},
        {"", -1, "", "GETZTP - PREMATURE END OF INPUT COMMAND FILE"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answers);
        int type = -1;
        const dialogue_test::Run r = drive(k.answers.empty() ? "" : k.answers + "\n",
                            [&](recio::TextIn& in, std::ostream& out) { type = evaluate::getztp(in, out); });
        EXPECT_EQ(r.fatal, k.message);
        EXPECT_EQ(r.out, kTypePrompt + (k.echo.empty() ? "" : k.echo + "\n"));
        EXPECT_EQ(type, k.type);
    }
}

}  // namespace
