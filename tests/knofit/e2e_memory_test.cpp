// knofit's allocation stages when the machine cannot hold them: the run ends with the
// stage's message on standard error and status 1, before any output file is created.
// Stages sized far beyond any machine are refused before they are allocated; stages that
// fit the machine but not an address space limit given to the run are refused by the
// system, and the run still ends with the stage's message rather than being killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "e2e_harness.hpp"
#include "knofit/run.hpp"
#include "recio/error.hpp"

namespace {

using kfe::Directives;
using kfe::ProgramJob;

// 250 MB of address space, one processor (so that the numerical library starts no threads
// of its own).
const char* const kLimit = "ulimit -v 250000; taskset -c 0";

struct MemoryCase {
    const char* name;
    std::function<void(const ProgramJob&, Directives&)> setup;
    const char* prefix;     // shell prefix of the run
    std::string err;
    std::string out_last;   // last line of standard output
};
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

// 30 points of one surface, every other point a knot, a surface coefficients file named.
void small_fit(const ProgramJob& job, Directives& d) {
    job.write("data.txt", kfe::data_text(kfe::scatter(30, 1, 3)));
    job.write("knots.txt", kfe::knot_text(kfe::range(1, 30, 2)));
    d.cof = "fit.cof";
}

// n points of one surface, every point a knot, a surface coefficients file named.
void every_point_a_knot(const ProgramJob& job, Directives& d, int n) {
    job.write("data.txt", kfe::data_text(kfe::scatter(n, 1, 3)));
    job.write("knots.txt", kfe::knot_text(kfe::range(1, n)));
    d.maxpts = std::to_string(n);
    d.maxknots = d.maxpts;
    d.cof = "fit.cof";
}

const MemoryCase kCases[] = {
    // Stage 2: the point arrays of two billion points, some hundreds of gigabytes.
    {"point_arrays", [](const ProgramJob& job, Directives& d) {
         small_fit(job, d);
         d.maxpts = "2000000000";
     },
     "", "KNOFIT - INSUFFICIENT MEMORY FOR DATA\n", " "},
    // Stage 5: the validation arrays of two billion points.
    {"validation_arrays", [](const ProgramJob& job, Directives& d) {
         small_fit(job, d);
         d.cof = "";  // written before the validation
         job.write("val.txt", "V001 5.0 5.0 1.0\n");
         d.validation = {"val.txt", "2000000000", "4", "", ""};
     },
     "", "KNOFIT - INSUFFICIENT MEMORY FOR VALIDATION DATA\n", " -----------------------"},
    // Stage 3: the knot arrays of three million knots, 430 MB.
    {"knot_arrays_refused_by_the_system", [](const ProgramJob& job, Directives& d) {
         small_fit(job, d);
         d.maxknots = "3000000";
     },
     kLimit, "KNOFIT - INSUFFICIENT MEMORY FOR SURFACES\n", " "},
    // Stage 4: three 4000 by 4000 matrices of 4000 knots, 384 MB (the error covariance file
    // needs the basis of the reduction).
    {"knot_matrices_refused_by_the_system", [](const ProgramJob& job, Directives& d) {
         every_point_a_knot(job, d, 4000);
         d.cov = "fit.cov";
     },
     kLimit, "KNOFIT - INSUFFICIENT MEMORY\n", " NUMBER OF KNOTS      =   4000"},
    // Stage 4 without the basis: two 4000 by 4000 matrices, 256 MB.
    {"two_knot_matrices_refused_by_the_system",
     [](const ProgramJob& job, Directives& d) { every_point_a_knot(job, d, 4000); }, kLimit,
     "KNOFIT - INSUFFICIENT MEMORY\n", " NUMBER OF KNOTS      =   4000"},
};

class KnofitMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(KnofitMemory, StageMessageAndStatusOne) {
    const MemoryCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves address space of its own.
    if (*c.prefix) GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
#endif
    ProgramJob job;
    Directives d;
    c.setup(job, d);
    const std::set<std::string> before = job.files();
    const auto r = job.run(KNOFIT_EXE, d.knofit(), c.prefix);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, c.err);
    const auto lines = kfe::records(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.out_last);
    EXPECT_EQ(job.files(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnofitMemory, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stage 4 asks for the third n by n matrix only when the error covariance file or the data
// list needs the basis of the reduction; without it, for the fold's blocks of rows that
// the third matrix would hold. 1000 knots, every point a knot: 30.2 MB with the basis (three
// 8 MB matrices and 6.2 MB of pass work), 25.3 MB without it (two matrices, the pass work and
// one 3.1 MB block of rows). A limit of 28 MB given to the run in-process lets the run
// without the basis through and stops the others.
TEST(KnofitMemoryLimit, ThirdMatrixOnlyForTheBasis) {
    ProgramJob job;
    const struct {
        bool list, cov;
        int status;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list ? "data list" : "") + (c.cov ? "error covariance file" : ""));
        Directives d;
        every_point_a_knot(job, d, 1000);
        if (c.list) d.list = "fit.lis";
        if (c.cov) d.cov = "fit.cov";
        std::istringstream in(d.knofit());
        std::ostringstream out, err;
        knofit::RunOptions opt;
        opt.memory_limit = 28'000'000;
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(job.path(""));
        const int status = recio::run_program(out, err, "KNOFIT", [&] {
            recio::RunOutputs outputs;
            knofit::run(in, out, recio::DateTime{}, outputs, opt);
        });
        std::filesystem::current_path(here);
        EXPECT_EQ(status, c.status) << err.str();
        EXPECT_EQ(err.str(), c.status ? "KNOFIT - INSUFFICIENT MEMORY\n" : "");
        EXPECT_EQ(job.files().count("fit.cof"), c.status ? 0u : 1u);
        std::filesystem::remove(job.path("fit.cof"));
    }
}

}  // namespace
