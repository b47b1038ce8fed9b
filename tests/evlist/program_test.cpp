// The evlist program run as a process: a whole run, and every kind of bad input ending
// with its message on standard error and exit status 1 (a bad point record: on standard
// output, with nothing on standard error).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fit_files.hpp"
#include "line_files.hpp"

namespace {

// A whole run: the dialogue echoed, the counts, the summary and the stamp line as the last
// line; the output point file written; nothing on standard error.
TEST(Program, WholeRun) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    evtest::write_file(tmp.path("p.txt"), "S1 1\nS2 2\nS3 99\n");
    const evtest::Run r = evtest::run_evlist(
        tmp, f.cof + "\n0\n1\n" + f.cov + "\n2\n\np.txt\n2\n\nout.txt\n0\n(A2,2F8.3,2F8.4)\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = evtest::mask_stamp(r.out);
    EXPECT_EQ(out.rfind(" EVLIST  VERSION  4.36  17/07/06\n"
                        " EVALUATION OF FITTED SURFACES AT THE POINTS OF A FILE\n\n SURFACE FILE NAME:\n",
                        0),
              0u);
    const std::string end = " NUMBER OF POINTS READ                  =       3\n"
                            " NUMBER OF POINTS WITHIN SURFACE LIMITS =       2\n";
    EXPECT_NE(out.find(end), std::string::npos);
    const std::string stamp = " PROGRAM EVLIST  VERSION  4.4  DATE dd/mm/yyyy  TIME hh.mm.ss\n";
    ASSERT_GE(out.size(), stamp.size());
    EXPECT_EQ(out.substr(out.size() - stamp.size()), stamp);
    // Prediction errors: sqrt(0.25 + 0.25) and sqrt(0.25 x^2 + 0.25).
    EXPECT_EQ(evtest::slurp(tmp.path("out.txt")),
              "S1   3.000  -1.000  0.7071  0.7071\nS2   5.000  -2.000  0.7071  1.1180\n");
}

// Bad input of every kind: the message, exit status 1, no output point file left with
// records it should not have.
TEST(Program, BadInputEndsWithItsMessage) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    const std::string cof = evtest::slurp(f.cof), cov = evtest::slurp(f.cov);
    evtest::write_file(tmp.path("p.txt"), "1\n2\n");
    evtest::write_file(tmp.path("bad.txt"), "1\n2\nthree\n4\n");
    evtest::write_file(tmp.path("exists.txt"), "keep\n");
    // Damaged copies of the two files.
    evtest::write_file(tmp.path("half.cof"), cof.substr(0, cof.size() / 2));
    std::string letter = cof;
    letter[letter.rfind('E') - 3] = 'Z';  // a digit of the last knot coefficient
    evtest::write_file(tmp.path("letter.cof"), letter);
    evtest::write_file(tmp.path("short.cov"), cov.substr(0, cov.size() - 12));
    // The covariance file of another fit.
    const evtest::Fit other(tmp.path(""), 12, 5);
    std::filesystem::rename(other.cov_path, tmp.path("other.cov"));
    struct Case {
        std::string what, directives, err;
    } cases[] = {
        {"missing surface file", "none.cof\n", "GETSUR - ERROR OPENING SURFACE FILE: none.cof"},
        {"truncated surface file", "half.cof\n", "RDSRF2 - ERROR READING SURFACE STATISTICS"},
        {"corrupted surface file", "letter.cof\n0\n1\n\np.txt\n0\n\no.txt\n0\n\n", "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {"covariance file of another fit", f.cof + "\n0\n1\nother.cov\n",
         "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE"},
        {"truncated covariance file", f.cof + "\n0\n1\nshort.cov\n1\n", "SELCOV - PREMATURE END OF COVARIANCE FILE"},
        {"site label width 21", f.cof + "\n0\n1\n\np.txt\n21\n", "GETFMT - ILLEGAL NCHAR"},
        {"existing output file", f.cof + "\n0\n1\n\np.txt\n0\n\nexists.txt\n", "GETFMT - OUTPUT POINT FILE ALREADY EXISTS: exists.txt"},
        {"point file that is a folder", f.cof + "\n0\n1\n\n" + tmp.path("") + "\n0\n\no.txt\n0\n\n",
         "EVLIST - ERROR OPENING INPUT POINT FILE: " + tmp.path("")},
        {"output point file in no folder", f.cof + "\n0\n1\n\np.txt\n0\n\nnowhere/o.txt\n0\n\n",
         "EVLIST - ERROR OPENING OUTPUT POINT FILE: nowhere/o.txt"},
        {"missing point file", f.cof + "\n0\n1\n\nnone.txt\n0\n\no.txt\n0\n\n",
         "EVLIST - ERROR OPENING INPUT POINT FILE: none.txt"},
        {"directive stream ends", f.cof + "\n0\n", "GETZTP - PREMATURE END OF INPUT COMMAND FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const evtest::Run r = evtest::run_evlist(tmp, c.directives);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + "\n");
        EXPECT_EQ(r.out.find("PROGRAM EVLIST"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(tmp.path("o.txt")));
    }
    EXPECT_EQ(evtest::slurp(tmp.path("exists.txt")), "keep\n");

    // A bad point record: its ordinal on standard output and on standard error, and a
    // failure.
    const evtest::Run r = evtest::run_evlist(tmp, f.cof + "\n0\n1\n\nbad.txt\n0\n\no.txt\n0\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "CALPNT - ERROR READING POINT     3\n");
    EXPECT_TRUE(r.out.ends_with("\n\n CALPNT - ERROR READING POINT     3\n")) << r.out;
    EXPECT_EQ(evtest::slurp(tmp.path("o.txt")), "");  // the first batch is not written
}

}  // namespace
