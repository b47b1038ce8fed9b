// Inputs that evlist cannot read whole, or whose values would be wrong: each run ends with
// its message on standard error and exit status 1, leaves no output point file (not even
// when a bad point record comes after records were written) and changes no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fit_files.hpp"
#include "line_files.hpp"

namespace {

// The records of a text, each with its newline.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> r;
    for (size_t p = 0; p < text.size();) {
        const size_t nl = text.find('\n', p);
        r.push_back(text.substr(p, nl - p + 1));
        p = nl + 1;
    }
    return r;
}

TEST(EvlistBadInputs, EndWithMessageAndNoOutput) {
    fixture::TempDir tmp;
    const evtest::LineFiles f(tmp);
    const std::string cof = evtest::slurp(f.cof);
    // The last record holds the two knot coefficients of surface 2 (two E24.16 fields).
    evtest::write_file(tmp.path("cut_inside.cof"), cof.substr(0, cof.size() - 30));
    evtest::write_file(tmp.path("cut_between.cof"), cof.substr(0, cof.size() - 25));
    // Variable x given transformation code 1 (X/A) with A = 0, which the fit's dialogue
    // refuses.
    std::vector<std::string> recs = lines_of(cof);
    ASSERT_EQ(recs[2].substr(32, 5), "    0");
    recs[2].replace(32, 5, "    1");
    recs.insert(recs.begin() + 3, "  0.00000000E+00\n");
    std::string zero;
    for (const auto& r : recs) zero += r;
    evtest::write_file(tmp.path("zero.cof"), zero);
    // The covariance of surface 1's constant term (the first 1.0 of the file, its first
    // covariance record) made infinite, and the same as a NaN.
    const std::string cov = evtest::slurp(f.cov);
    const std::string one("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8);
    const size_t at = cov.find(one);
    ASSERT_NE(at, std::string::npos);
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"inf.cov", std::string("\x00\x00\x00\x00\x00\x00\xf0\x7f", 8)},
                                      {"nan.cov", std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8)}}) {
        std::string bad = cov;
        bad.replace(at, 8, bytes);
        evtest::write_file(tmp.path(name), bad);
    }
    evtest::write_file(tmp.path("p.txt"), "1\n2\n");
    evtest::write_file(tmp.path("bad.txt"), "1\n2\nthree\n4\n");

    const std::string points = "\n0\n1\n\np.txt\n0\n\no.txt\n0\n\n";
    struct Case {
        const char* what;
        std::string directives, err;
    } cases[] = {
        {"surface file cut inside its last field", "cut_inside.cof" + points,
         "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {"surface file cut between the fields of its last line", "cut_between.cof" + points,
         "RDSRF2 - ERROR READING SURFACE COEFFICIENTS"},
        {"transformation coefficient 0", "zero.cof" + points, "RDSRF1 - ILLEGAL ZERO TRANSFORMATION COEFFICIENT"},
        {"surface file name of 256 characters", std::string(256, 's') + "\n", "GETSUR - ERROR READING SURFACE FILE NAME"},
        {"output point file name of 256 characters", f.cof + "\n0\n1\n\np.txt\n0\n\n" + std::string(256, 'o') + "\n0\n\n",
         "GETFMT - ERROR READING FILE NAME OR FORMAT"},
        {"an infinite covariance", f.cof + "\n0\n1\ninf.cov\n1\n\np.txt\n0\n\no.txt\n0\n\n",
         "SELCOV - ERROR READING ERROR COVARIANCE FILE"},
        {"a NaN covariance", f.cof + "\n0\n1\nnan.cov\n1\n\np.txt\n0\n\no.txt\n0\n\n",
         "SELCOV - ERROR READING ERROR COVARIANCE FILE"},
        {"surface number 2147483647", f.cof + "\n2147483647\n", "SELSUR - ILLEGAL SURFACE NUMBER"},
        {"a point file without line ends", f.cof + "\n0\n1\n\n/dev/zero\n0\n\no.txt\n0\n\n",
         "CALPNT - ERROR READING POINT     1"},
        {"a bad point record", f.cof + "\n0\n1\n\nbad.txt\n0\n\no.txt\n0\n\n", "CALPNT - ERROR READING POINT     3"},
        // A format that parses but has no field for the point's values reads no point.
        {"an input point format without a data edit descriptor", f.cof + "\n0\n1\n\np.txt\n0\n(1X)\no.txt\n0\n\n",
         "CALPNT - ERROR READING POINT     1"},
    };
    std::set<std::string> inputs;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path(""))) inputs.insert(e.path().filename());
    std::map<std::string, std::string> before;
    for (const auto& name : inputs) before[name] = evtest::slurp(tmp.path(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const evtest::Run r = evtest::run_evlist(tmp, c.directives);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + "\n");
        std::set<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path(""))) files.insert(e.path().filename());
        // No output is left, not even the point file of a run that failed after writing
        // records to it, nor a hidden temporary.
        EXPECT_EQ(files, inputs);
        for (const auto& [name, text] : before) EXPECT_EQ(evtest::slurp(tmp.path(name)), text) << name;
    }
}

}  // namespace
