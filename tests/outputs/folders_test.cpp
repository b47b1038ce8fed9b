// The outputs' names and folders, through the real programs: hundreds of grids under the
// usual limit of open files, folders a user may write but not list (drop boxes), a folder
// moved or replaced while the run works, and a symbolic link under an output's name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/common/program_job.hpp"
#include "tests/outputs/run_process.hpp"

namespace {

namespace fs = std::filesystem;
using testcommon::ProgramJob;
using namespace testoutputs;

// Every entry of a folder, hidden ones too.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

const char* const kRainfall[] = {"rainfall.res", "rainfall.opt", "rainfall.cof", "rainfall.lis", "rainfall.cov"};

// The rainfall fit with its outputs in `dir`.
std::string rainfall_in(const std::string& dir) {
    std::string job = example("rainfall");
    for (const char* name : kRainfall) job = replace(job, std::string("\n") + name, "\n" + dir + "/" + name);
    return job;
}

// evgrid holds one descriptor per output and one per folder: 400 surfaces with their error
// grids (800 Arc/Info text grids) fit under a limit of 1024 open files, and under a soft
// limit of 512 below a hard limit of 1024 or more, which the program raises to the hard one.
// The fit is small: 14 points of two variables, 400 surfaces.
TEST(OutputFolders, EightHundredGridsUnderTheUsualLimit) {
    constexpr int kSurfaces = 400;
    ProgramJob job;
    std::string data;
    for (int k = 0; k < 14; ++k) {
        const double x = 1 + (k * 7) % 9 + 0.13 * k, y = 1 + (k * 5) % 8 * 1.1 + 0.07 * k;
        char head[64];
        std::snprintf(head, sizeof head, "P%04d %.3f %.3f", k, x, y);
        data += head;
        for (int s = 0; s < kSurfaces; ++s) {
            char v[32];
            std::snprintf(v, sizeof v, " %.3f", std::sin(0.3 * x + 0.01 * s) + std::cos(0.2 * y * (1 + s % 7)) +
                                                    0.05 * ((k * 31 + s * 17) % 11 - 5));
            data += v;
        }
        data += "\n";
    }
    job.write("many.txt", data);
    const testcommon::Result fit = job.run(
        FULFIT_EXE, "many surfaces\n0\n2\n0\n0\n0\n0 12 0 0\n0 12 0 0\n0\n2\n400\n0\n1\n1\nmany.txt\n100\n5\n\n\n\nm.cof\n\nm.cov\n\n");
    ASSERT_EQ(fit.status, 0) << fit.err;
    struct rlimit lim {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    for (const char* limit : {"ulimit -n 1024;", "ulimit -S -n 512;"}) {
        SCOPED_TRACE(limit);
        if (std::string(limit).find("-S") != std::string::npos && lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 1024) {
            std::printf("skipped: the hard limit of open files is below 1024 here\n");
            continue;
        }
        fs::remove_all(job.path("grids"));
        fs::create_directory(job.path("grids"));
        std::string grid = "m.cof\n0\n1\nm.cov\n1\n\n0\n1\n0 12 0.5\n2\n0 12 0.5\n0\n2\n";
        for (int s = 1; s <= kSurfaces; ++s) grid += "grids/z" + std::to_string(s) + ".asc\n";
        grid += "(25(1X,F8.3))\n2\n";
        for (int s = 1; s <= kSurfaces; ++s) grid += "grids/e" + std::to_string(s) + ".asc\n";
        grid += "(25(1X,F8.4))\n";
        const testcommon::Result r = job.run(EVGRID_EXE, grid, limit);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::set<std::string> grids = entries(job.path("grids"));
        EXPECT_EQ(grids.size(), 2u * kSurfaces);  // and no hidden temporary
        for (const std::string& name : grids) EXPECT_NE(name[0], '.') << name;
        // Each grid whole: 5 header lines (no NODATA_VALUE: nothing is masked) and 25 rows
        // (0 to 12 by 0.5).
        for (const char* name : {"grids/z1.asc", "grids/e400.asc"}) {
            const std::string text = job.read(name);
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5 + 25) << name;
        }
    }
}

// Runs `exe` as an unprivileged user (nobody, through setpriv) where the test runs as root;
// false when that cannot be done here.
bool run_as_nobody(const ProgramJob& job, const char* exe, const std::string& directives, testcommon::Result& r) {
    std::string prefix;
    if (::geteuid() == 0) {
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) return false;
        fs::permissions(job.path(".."), fs::perms::all);
        fs::permissions(job.path(""), fs::perms::all);
        const std::string probe = std::string("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '") + exe +
                                  "' -a -r '" EXAMPLES_DIR "/data/north_american_precipitation_fit.txt'";
        if (std::system(probe.c_str()) != 0) return false;
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    }
    r = job.run(exe, directives, prefix);
    return true;
}

// A folder the user may write but not list (0333, and the drop box 1733) cannot be flushed:
// that counts as done, so the run keeps its outputs, each byte for byte that of a run
// elsewhere, and no temporary stays.
TEST(OutputFolders, DropBoxKeepsAFinishedRun) {
    // One job folder (a test has one): the reference run in ref/, each drop box beside it.
    ProgramJob job;
    job.write("old.opt", "CRITKN   4.2\n     1     1     1     5     1     3\n"
                         "1 5 1 3\n  1.00000000E+00\n  1.00000000E+01\n  2.00000000E+00\n");
    fs::create_directory(job.path("ref"));
    ASSERT_EQ(job.run(FULFIT_EXE, rainfall_in("ref")).status, 0);
    ASSERT_EQ(job.run(CRITKN_EXE, "old.opt\nref/old.gcv\n").status, 0);
    for (const auto& [dir, mode] : {std::pair<std::string, fs::perms>{"drop0333", fs::perms(0333)},
                                    std::pair<std::string, fs::perms>{"drop1733", fs::perms(01733)}}) {
        SCOPED_TRACE(dir);
        fs::create_directory(job.path(dir));
        fs::permissions(job.path(dir), mode);
        testcommon::Result r;
        if (!run_as_nobody(job, FULFIT_EXE, rainfall_in(dir), r)) GTEST_SKIP() << "no unprivileged user";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(run_as_nobody(job, CRITKN_EXE, "old.opt\n" + dir + "/old.gcv\n", r));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        fs::permissions(job.path(dir), fs::perms::owner_all, fs::perm_options::add);
        std::set<std::string> want{"old.gcv"};
        for (const char* name : kRainfall) want.insert(name);
        EXPECT_EQ(entries(job.path(dir)), want);
        for (const std::string& name : want) {
            const std::string mine = job.read(dir + "/" + name), theirs = job.read("ref/" + name);
            EXPECT_TRUE(!mine.empty() && mine == theirs) << name;
        }
    }
}

// The outputs' folder moved away (mv D D2; mkdir D) or replaced by another folder while the
// fit works: the run ends with the moving message for its first output, and nothing is
// left in either folder (the other folder keeps its own file only).
TEST(OutputFolders, FolderMovedOrReplacedLeavesNothing) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "moved");
        ProgramJob job;
        fs::create_directory(job.path("D"));
        if (replaced) {
            fs::create_directory(job.path("other"));
            job.write("other/keep.txt", "keep\n");
        }
        const pid_t pid = start(job, FULFIT_EXE, rainfall_in("D"));
        for (int k = 0; k < 20000 && entries(job.path("D")).empty(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(entries(job.path("D")).empty()) << "no temporary appeared";
        ::kill(pid, SIGSTOP);
        fs::rename(job.path("D"), job.path("D2"));
        if (replaced) fs::rename(job.path("other"), job.path("D"));
        else fs::create_directory(job.path("D"));
        ::kill(pid, SIGCONT);
        const int status = wait_for(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(job.read("../stderr.txt"), "FULFIT - ERROR MOVING OUTPUT FILE INTO PLACE: D/rainfall.opt\n");
        EXPECT_EQ(entries(job.path("D2")), std::set<std::string>{});
        EXPECT_EQ(entries(job.path("D")), replaced ? std::set<std::string>{"keep.txt"} : std::set<std::string>{});
    }
}

// A symbolic link under an output's name, dangling or not, is a file that exists: the run
// ends at that answer with the dialogue's own message (nothing printed after the echo of the
// name), and the link and the folder stay as they were.
TEST(OutputFolders, LinkUnderAnOutputsNameEndsTheRunAtTheAnswer) {
    ProgramJob job;
    ASSERT_EQ(job.run(KNOPIK_EXE, example("rainfall_knopik")).status, 0);
    ASSERT_EQ(job.run(KNOFIT_EXE, example("rainfall_knofit")).status, 0);
    job.write("old.opt", "CRITKN   4.2\n     1     1     1     5     1     3\n"
                         "1 5 1 3\n  1.00000000E+00\n  1.00000000E+01\n  2.00000000E+00\n");
    std::string records;
    {
        const std::string all = testcommon::slurp(std::string(EXAMPLES_DIR) + "/data/north_american_precipitation_fit.txt");
        size_t at = 0;
        for (int k = 0; k < 10; ++k) at = all.find('\n', at) + 1;
        records = all.substr(0, at);
    }
    job.write("val.txt", records);
    const std::string rainfall = example("rainfall");
    struct Case {
        const char* what;
        const char* exe;
        std::string directives;
        std::string name;  // the output name the link takes
        bool dangling;
        std::string err;
    } cases[] = {
        {"fulfit, large residual file", FULFIT_EXE, rainfall, "rainfall.res", true,
         "GETFILA - OUTPUT FILE ALREADY EXISTS: rainfall.res"},
        {"fulfit, validation list", FULFIT_EXE, rainfall.substr(0, rainfall.size() - 1) + "val.txt\n100\n6\n\nval.lis\n",
         "val.lis", true, "GETVAL - OUTPUT FILE ALREADY EXISTS: val.lis"},
        {"knofit, large residual file", KNOFIT_EXE,
         replace(example("rainfall_knofit"), "\nrainfall_knofit.res", "\nk.res"), "k.res", true,
         "GETFILB - OUTPUT FILE ALREADY EXISTS: k.res"},
        {"knoput, new knot file", KNOPUT_EXE, example("rainfall_knoput"), "rainfall2.knt", true,
         "KNOPUT - OUTPUT KNOT FILE ALREADY EXISTS: rainfall2.knt"},
        {"critkn, GCV file", CRITKN_EXE, "old.opt\nold.gcv\n", "old.gcv", true,
         "CRITKN - OUTPUT GCV FILE ALREADY EXISTS: old.gcv"},
        {"critkn, GCV file, a link to a file", CRITKN_EXE, "old.opt\nold.gcv\n", "old.gcv", false,
         "CRITKN - OUTPUT GCV FILE ALREADY EXISTS: old.gcv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.dangling) job.write("target.txt", "target\n");
        fs::create_symlink(c.dangling ? "nowhere" : "target.txt", job.path(c.name));
        const std::set<std::string> before = job.files();
        const testcommon::Result r = job.run(c.exe, c.directives);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err + "\n");
        const std::string echo = " " + c.name + "\n";
        EXPECT_TRUE(r.out.size() >= echo.size() && r.out.compare(r.out.size() - echo.size(), echo.size(), echo) == 0)
            << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(job.files(), before);
        EXPECT_FALSE(fs::exists(job.path("nowhere")));
        if (!c.dangling) {
            EXPECT_EQ(job.read("target.txt"), "target\n");
        }
        fs::remove(job.path(c.name));
        fs::remove(job.path("target.txt"));
    }
}

}  // namespace
