// Every way a run can stop: the file-name and validation dialogues, the data, and the
// allocation stages. Each stop prints its message alone on standard error, leaves the exit
// status 1, and leaves no file beside its inputs (an output written before the stop is
// removed with the run); an existing file is never touched.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "fulfit/run.hpp"
#include "recio/error.hpp"
#include "tests/fulfit/e2e_harness.hpp"

namespace {

using e2e::Directives;

// Twelve points of one surface on a grid, values smooth.
std::string grid_data(int nsurf = 1) {
    std::ostringstream t;
    for (int i = 0; i < 12; ++i) {
        const double x = i % 4 * 3.0 + 0.5, y = i / 4 * 3.0 + 1.0;
        t << x << " " << y;
        for (int s = 0; s < nsurf; ++s) t << " " << 1.0 + 0.3 * x + 0.2 * y * (s + 1) + 0.1 * (i % 3);
        t << "\n";
    }
    return t.str();
}

// n points on a square grid of spacing h, one surface.
std::string square_grid(int n, int per_row, double h) {
    std::ostringstream t;
    for (int i = 0; i < n; ++i) t << i % per_row * h << " " << i / per_row * h << " " << i % 7 << "\n";
    return t.str();
}

// An answer that cuts the directive stream there.
const char* const kCut = "<end of the directives>";

struct Case {
    const char* what;
    std::function<void(Directives&, e2e::Job&)> setup;
    const char* message;
    std::string last;  // the last line of standard output (empty: not checked)
};

TEST(FulfitFailures, EveryStop) {
    const Case cases[] = {
        // The file-name dialogue.
        {"no data file",
         [](Directives& d, e2e::Job&) { d.data = "none.txt"; },
         "GETFILA - INPUT DATA FILE DOES NOT EXIST: none.txt",
         " none.txt"},
        {"blank data file name",
         [](Directives& d, e2e::Job&) { d.data = ""; },
         "GETFILA - INPUT DATA FILE DOES NOT EXIST",
         " "},
        {"maximum points equal to the null-space size",
         [](Directives& d, e2e::Job&) { d.maxpts = "3"; },
         "GETFILA - TOO FEW DATA POINTS",
         "        3"},
        {"unreadable maximum",
         [](Directives& d, e2e::Job&) { d.maxpts = "many"; },
         "GETFILA - ERROR READING USER DIRECTIVE",
         " MAXIMUM NUMBER OF DATA POINTS (AT LEAST  3):"},
        // A data format that could read no record, here not closed, is refused at its
        // prompt rather than blamed on the data's first record.
        {"an unclosed data format",
         [](Directives& d, e2e::Job&) {
             d.format = "(2F10.3,F10.3";
             d.cof = "fit.cof";
         },
         "GETFILA - ERROR READING USER DIRECTIVE",
         " (2F10.3,F10.3"},
        {"an existing output",
         [](Directives& d, e2e::Job&) { d.cof = "old.txt"; },
         "GETFILA - OUTPUT FILE ALREADY EXISTS: old.txt",
         " old.txt"},
        {"one output named twice",
         [](Directives& d, e2e::Job&) {
             d.resid = "a.out";
             d.cov = "./a.out";
         },
         "GETFILA - OUTPUT FILE NAMED TWICE: ./a.out",
         " ./a.out"},
        {"end of the directives in the file names",
         [](Directives& d, e2e::Job&) { d.cov = kCut; },
         "GETFILA - PREMATURE END OF INPUT COMMAND FILE",
         " OUTPUT ERROR COVARIANCE FILE NAME (BLANK IF NOT REQUIRED):"},
        // The validation dialogue.
        {"no validation file",
         [](Directives& d, e2e::Job&) { d.validation = {"none.txt"}; },
         "GETVAL - INPUT VALIDATION FILE DOES NOT EXIST: none.txt",
         " none.txt"},
        {"no validation points",
         [](Directives& d, e2e::Job&) {
             d.validation = {"data.txt", "0"};
         },
         "GETVAL - TOO FEW VALIDATION POINTS",
         "        0"},
        {"unreadable validation maximum",
         [](Directives& d, e2e::Job&) {
             d.validation = {"data.txt", "x"};
         },
         "GETVAL - ERROR READING USER DIRECTIVE",
         " MAXIMUM NUMBER OF VALIDATION DATA POINTS:"},
        {"existing validation list",
         [](Directives& d, e2e::Job&) {
             d.validation = {"data.txt", "20", "0", "", "old.txt"};
         },
         "GETVAL - OUTPUT FILE ALREADY EXISTS: old.txt",
         " old.txt"},
        {"validation list named as the coefficients file",
         [](Directives& d, e2e::Job&) {
             d.cof = "fit.cof";
             d.validation = {"data.txt", "20", "0", "", "fit.cof"};
         },
         "GETVAL - OUTPUT FILE NAMED TWICE: fit.cof",
         " fit.cof"},
        {"end of the directives in validation",
         [](Directives& d, e2e::Job&) {
             d.validation = {"data.txt", "20"};
         },
         "GETVAL - PREMATURE END OF INPUT COMMAND FILE",
         " NO. OF CHARACTERS IN SITE LABEL (0 TO 20):"},
        // The data.
        {"two points",
         [](Directives& d, e2e::Job& j) {
             d.opt = "fit.opt";
             j.write("data.txt", "1 1 1\n2 3 4\n");
         },
         "FULFIT - TOO FEW DATA POINTS",
         " NUMBER OF POINTS WITHIN LIMITS =      2"},
        {"a point missing one of two surfaces",
         [](Directives& d, e2e::Job& j) {
             d.units = "0 -99";
             d.nsurf = 2;
             d.cof = "fit.cof";
             j.write("data.txt", grid_data(2) + "5 5 -99 3\n");
         },
         "FULFIT - POINTS WITH MISSING DATA",
         " NUMBER OF POINTS WITHIN LIMITS =     13"},
        {"coincident points leave no more points than the null space",
         [](Directives& d, e2e::Job& j) {
             d.cov = "fit.cov";
             j.write("data.txt", "1 1 1\n2 5 2\n7 3 4\n1 1 2\n");
         },
         "FULFIT - TOO FEW DATA POINTS",
         "     1                1.00               1.00    "},
        {"two points left after a coincident one is removed, one spline variable",
         [](Directives& d, e2e::Job& j) {
             d.nhs = 1;
             d.vars = {"0 10"};
             j.write("data.txt", "1 5\n2 6\n1 7\n");
         },
         "getdat1 - too few data points",
         " POINTS     1  AND     3  COINCIDE"},
        {"an unreadable record",
         [](Directives& d, e2e::Job& j) {
             d.cof = "fit.cof";
             j.write("data.txt", grid_data() + "1 2 x\n");
         },
         "RDATA - INPUT DATA FILE ERROR: data.txt",
         " ERROR READING DATA POINT      13"},
        {"a variable outside the domain of its transformation",
         [](Directives& d, e2e::Job& j) {
             d.vars = {"-2 10 3 0", "1 0", "0 10"};
             d.cof = "fit.cof";
             j.write("data.txt", grid_data() + "-1 2 3\n");
         },
         "FULFIT - VARIABLE OUTSIDE THE DOMAIN OF ITS TRANSFORMATION",
         "     1                1.00               1.00    "},
        // An output that passed the dialogue but cannot be created: the run stops when the
        // dialogue is over, before the data are read, and the outputs made before are taken
        // back with it.
        {"surface coefficients file in a missing folder",
         [](Directives& d, e2e::Job&) {
             d.opt = "fit.opt";
             d.cof = "nowhere/fit.cof";
         },
         "FULFIT - CANNOT CREATE SURFACE COEFFICIENTS FILE: nowhere/fit.cof",
         ""},
        {"validation data list in a missing folder",
         [](Directives& d, e2e::Job&) { d.validation = {"data.txt", "20", "0", "", "nowhere/valid.lis"}; },
         "FULFIT - CANNOT CREATE VALIDATION DATA LIST FILE: nowhere/valid.lis",
         ""},
        // Allocation stages of dimensions no machine holds.
        {"a thousand million surfaces",
         [](Directives& d, e2e::Job&) { d.nsurf = 1000000000; },
         "FULFIT - INSUFFICIENT MEMORY",
         "     0"},
        {"two thousand million data points of ten surfaces",
         [](Directives& d, e2e::Job&) {
             d.nsurf = 10;
             d.smoothing = {"1", "1"};
             d.maxpts = "2000000000";
         },
         "FULFIT - INSUFFICIENT MEMORY FOR DATA",
         " "},
        {"a null space of five thousand terms",
         [](Directives& d, e2e::Job&) {
             d.nhs = 1;
             d.vars = {"0 10"};
             d.order = 5000;
             d.maxpts = "5000001";
         },
         "FULFIT - INSUFFICIENT MEMORY FOR SURFACES",
         " "},
        {"two thousand million validation points of ten surfaces",
         [](Directives& d, e2e::Job& j) {
             d.nsurf = 10;
             d.cof = "fit.cof";
             std::ostringstream t;
             for (int i = 0; i < 12; ++i) {
                 t << i % 4 * 3.0 + 0.5 << " " << i / 4 * 3.0 + 1.0;
                 for (int s = 0; s < 10; ++s) t << " " << i * 0.7 + s + (i * s) % 5;
                 t << "\n";
             }
             j.write("data.txt", t.str());
             d.validation = {"data.txt", "2000000000", "0", "", ""};
         },
         "FULFIT - INSUFFICIENT MEMORY FOR VALIDATION DATA",
         " -----------------------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Job job;
        job.write("data.txt", grid_data());
        job.write("old.txt", "an existing file\n");
        Directives d;
        c.setup(d, job);
        std::string text = d.text();
        if (const size_t cut = text.find(kCut); cut != std::string::npos) text.resize(cut);
        const auto r = job.run(text);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        if (!c.last.empty()) {
            EXPECT_EQ(e2e::last_line(r.out), c.last);
        }
        // A failed run leaves nothing beside its inputs, not even a hidden temporary.
        EXPECT_EQ(job.files(), (std::set<std::string>{"data.txt", "old.txt"}));
        EXPECT_EQ(job.read("old.txt"), "an existing file\n");
        EXPECT_EQ(r.out.find("PROGRAM FULFIT"), std::string::npos);  // no stamp line after a stop
    }
}

// A normal end: exit status 0, nothing on standard error, the stamp line last.
TEST(FulfitFailures, NormalEnd) {
    e2e::Job job;
    job.write("data.txt", grid_data());
    const auto r = job.run(Directives().text());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(e2e::last_line(e2e::mask_stamp(r.out)), e2e::kStamp);
    EXPECT_EQ(job.files(), (std::set<std::string>{"data.txt"}));
}

// The two n by n matrices of the passes: the stage is refused before it is allocated when
// it does not fit the memory there is (here a limit given to the run in-process).
TEST(FulfitFailures, MatricesOfThePassesDoNotFit) {
    e2e::Job job;
    job.write("data.txt", square_grid(400, 20, 0.5));
    Directives d;
    d.data = job.path("data.txt");
    d.maxpts = "500";
    d.cof = job.path("fit.cof");
    std::istringstream in(d.text());
    std::ostringstream out, err;
    fulfit::RunOptions opt;
    opt.memory_limit = 1 << 20;  // stages 1 to 3 need about 60 kB, stage 4 1.3 MB
    const int status = recio::run_program(out, err, "FULFIT", [&] {
        recio::RunOutputs outputs;
        fulfit::run(in, out, recio::DateTime{}, outputs, opt);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "FULFIT - INSUFFICIENT MEMORY\n");
    EXPECT_EQ(e2e::last_line(out.str()), "     1                1.00               1.00    ");
    EXPECT_FALSE(job.exists("fit.cof"));
}

// The same stage in the program when the system refuses the memory: an address space
// limit makes the allocation fail, and the run ends with the stage's message rather than
// being killed. (AddressSanitizer reserves address space of its own, so not under it.)
TEST(FulfitFailures, AllocationRefusedBySystem) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
#endif
    e2e::Job job;
    job.write("data.txt", square_grid(6000, 80, 0.125));
    Directives d;
    d.maxpts = "6000";
    // Stage 4 asks for one 6000 by 6000 matrix (no file needs the basis): 288 MB.
    const auto r = job.run(d.text(), "ulimit -v 250000; taskset -c 0");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FULFIT - INSUFFICIENT MEMORY\n");
    EXPECT_EQ(e2e::last_line(r.out), "     1                1.00               1.00    ");
}

}  // namespace
