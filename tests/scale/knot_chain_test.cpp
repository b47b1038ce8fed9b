// The knot-subset chain at the size it exists for: 1,100,000 data records, so that data
// point indices run past six digits. knopik picks the knots, knofit fits on them writing
// every output file, knoput adds the worst-fitted points from the large residual file,
// knofit fits again, critab tabulates the criterion and evlist and evgrid evaluate the
// surface with standard errors. Every knot index must be whole, ascending and named once,
// and knofit must fit on every knot the file names; every record of the knot index, rejected
// points and large residual files must split on blanks into the same fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"

namespace {

using testcommon::ProgramJob;
using testcommon::Result;

constexpr long kRecords = 1100000;

// Records "x y z" uniform on [0, 10]^2 from a fixed linear congruential sequence: a smooth
// surface plus a little noise.
void write_data(const std::string& path, long n) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    unsigned long long s = 20261213;
    auto uniform = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    };
    for (long i = 0; i < n; ++i) {
        const double x = 10.0 * uniform(), y = 10.0 * uniform();
        const double z = std::sin(0.7 * x) * std::cos(0.5 * y) + 0.05 * x * y + 0.1 * (uniform() - 0.5);
        std::fprintf(f, "%.6f %.6f %.5f\n", x, y, z);
    }
    ASSERT_EQ(std::fclose(f), 0);
}

// The first value of every record of a knot index file; a record whose first value is not
// an integer fails the test.
std::vector<long> knot_indices(const std::string& text) {
    std::vector<long> idx;
    std::istringstream in(text);
    std::string line;
    int record = 0;
    while (std::getline(in, line)) {
        ++record;
        std::istringstream l(line);
        long i = 0;
        EXPECT_TRUE(static_cast<bool>(l >> i)) << "knot record " << record << ": '" << line << "'";
        idx.push_back(i);
    }
    return idx;
}

// Whole, ascending, named once, within the data file.
void expect_sound_knots(const std::vector<long>& idx) {
    ASSERT_FALSE(idx.empty());
    for (size_t k = 0; k < idx.size(); ++k) {
        EXPECT_GE(idx[k], 1);
        EXPECT_LE(idx[k], kRecords);
        if (k > 0) {
            EXPECT_LT(idx[k - 1], idx[k]) << "record " << k + 1;
        }
    }
}

// Every record of a file the suite wrote at this size splits on blanks into the same
// number of fields and is as long as the others: its index field took one width for the
// whole file, so no field touches its neighbour and the columns line up.
void expect_fields_split(const std::string& text, long fields, const char* file) {
    std::istringstream in(text);
    std::string line;
    long record = 0, wrong = 0;
    size_t length = std::string::npos;
    while (std::getline(in, line)) {
        ++record;
        std::istringstream l(line);
        long n = 0;
        for (std::string f; l >> f;) ++n;
        if (length == std::string::npos) length = line.size();
        if (n != fields || line.size() != length) {
            if (++wrong <= 3) ADD_FAILURE() << file << " record " << record << ": '" << line << "'";
        }
    }
    EXPECT_GT(record, 0) << file;
    EXPECT_EQ(wrong, 0) << file << ": records that do not split into " << fields << " fields of the first's columns";
}

std::string lines(std::initializer_list<std::string> ls) { return testcommon::lines(ls); }

// knofit's answers: two spline variables on [0, 10], one surface, GCV, free-form records
// without labels, every output file but the bad data flag file.
std::string knofit_job(const std::string& knots, long maxknots, const std::string& stem) {
    return lines({"KNOT CHAIN", "0", "2", "0", "0", "0", "0 10 0 0", "0 10 0 0", "0", "2", "1", "0", "1", "1",
                  "data.txt", std::to_string(kRecords), "0", "", knots, std::to_string(maxknots), "", "",
                  stem + ".res", stem + ".opt", stem + ".cof", stem + ".lis", stem + ".cov", ""});
}

// The number knofit prints after "NUMBER OF KNOTS      =".
long printed_knots(const std::string& out) {
    const std::string tag = "NUMBER OF KNOTS      =";
    const auto at = out.find(tag);
    if (at == std::string::npos) return -1;
    return std::stol(out.substr(at + tag.size(), 12));
}

long count_lines(const std::string& text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

TEST(KnotChain, MillionRecordsFromKnotSelectionToGrids) {
    ProgramJob job;
    write_data(job.path("data.txt"), kRecords);

    // knopik: 300 knots out of 1,100,000 points.
    Result r = job.run(KNOPIK_EXE, lines({"2", "0", "0", "0", "0 10 0 0", "0 10 0 0", "0", "1", "0", "data.txt",
                                          std::to_string(kRecords), "0", "", "first.knt", "rejected.txt", "300"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<long> first = knot_indices(job.read("first.knt"));
    expect_sound_knots(first);
    EXPECT_GT(first.back(), 999999) << "the knots should reach past six digits";
    // Every point not a knot is a rejected point, named by its whole index.
    EXPECT_EQ(count_lines(job.read("rejected.txt")), kRecords - static_cast<long>(first.size()));
    // Both indices, the rank and the distance, at label width 0; one index per knot record.
    expect_fields_split(job.read("rejected.txt"), 4, "rejected.txt");
    expect_fields_split(job.read("first.knt"), 1, "first.knt");

    // knofit on them, every output file written.
    r = job.run(KNOFIT_EXE, knofit_job("first.knt", 400, "fit1"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed_knots(r.out), static_cast<long>(first.size()));
    for (const char* ext : {".res", ".opt", ".cof", ".lis", ".cov"}) EXPECT_FALSE(job.read(std::string("fit1") + ext).empty()) << ext;
    // The large residual file: the index and the residual.
    expect_fields_split(job.read("fit1.res"), 2, "fit1.res");
    // The data list: a block of three records and a blank one per point, each block headed
    // by the point's whole index.
    {
        std::istringstream lis(job.read("fit1.lis"));
        std::string line;
        long record = 0, wrong = 0;
        while (std::getline(lis, line)) {
            if (record % 4 == 0) {
                std::istringstream l(line);
                long i = 0;
                if (!(l >> i) || std::labs(i) != record / 4 + 1) ++wrong;  // a knot is listed negative
            }
            ++record;
        }
        EXPECT_EQ(record, 4 * kRecords);
        EXPECT_EQ(wrong, 0) << "data list blocks whose index is not the point's";
    }

    // knoput: the 20 worst-fitted points added from the large residual file.
    r = job.run(KNOPUT_EXE, lines({"first.knt", "400", "0", "fit1.res", "20", "second.knt"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<long> second = knot_indices(job.read("second.knt"));
    expect_sound_knots(second);
    expect_fields_split(job.read("second.knt"), 1, "second.knt");
    EXPECT_GT(second.size(), first.size());
    EXPECT_LE(second.size(), first.size() + 20);
    const std::set<long> grown(second.begin(), second.end());
    for (long i : first) EXPECT_TRUE(grown.count(i)) << "knot " << i << " lost by knoput";

    // knofit again, on every knot of the new file.
    r = job.run(KNOFIT_EXE, knofit_job("second.knt", 400, "fit2"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(printed_knots(r.out), static_cast<long>(second.size()));

    // critab reads the optimisation parameters file.
    r = job.run(CRITAB_EXE, lines({"fit2.opt", "1", "fit2.gcv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(job.read("fit2.gcv").empty());

    // evlist at 10,000 points with model standard errors.
    std::ostringstream pts;
    for (int i = 0; i < 10000; ++i) pts << 0.001 * (i % 100) * 100 << ' ' << 0.1 * (i / 100) << '\n';
    job.write("points.txt", pts.str());
    r = job.run(EVLIST_EXE, lines({"fit2.cof", "0", "1", "fit2.cov", "1", "", "points.txt", "0", "", "points.out", "1", ""}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines(job.read("points.out")), 10000);

    // evgrid: a 101 x 101 grid of binary rows, surface and standard errors.
    r = job.run(EVGRID_EXE, lines({"fit2.cof", "0", "1", "fit2.cov", "1", "", "0", "1", "0 10 0.1", "2", "0 10 0.1", "0",
                                   "1", "surface.grd", "", "1", "errors.grd", ""}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(job.read("surface.grd").size(), 101u * 101u * 4u);
    EXPECT_EQ(job.read("errors.grd").size(), 101u * 101u * 4u);
}

}  // namespace
