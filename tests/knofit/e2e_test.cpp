// The knofit program end to end: with every data point a knot it makes fulfit's fit; the
// stops and edge cases of its road; its files read by critab and evlist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e_harness.hpp"
#include "recio/binfile.hpp"
#include "tests/common/knot_line_ends.hpp"
#include "tests/criterion/harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

using kfe::Directives;
using kfe::ProgramJob;
using kfe::range;
using kfe::section;

std::vector<std::vector<double>> cov_records(const std::string& path) {
    recio::SeqReader in(path);
    std::vector<std::vector<double>> out;
    std::vector<unsigned char> rec;
    bool header = true;
    while (in.ok() && in.read(rec) == recio::SeqReader::Status::ok) {
        if (header) {
            header = false;
            continue;
        }
        std::vector<double> x(rec.size() / sizeof(double));
        std::memcpy(x.data(), rec.data(), x.size() * sizeof(double));
        out.push_back(x);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Every data point a knot, in data order, unit variances, nothing flagged: the knot-subset
// fit is the full-knot fit. Two surfaces in one pass, one by GCV and one by GML. fulfit
// writes every file (so it forms the basis of its reduction); knofit runs with the error
// covariance file and the data list, with one of them, and with neither (then it forms no
// basis), and every file it writes matches fulfit's.

TEST(KnofitEndToEnd, EveryPointAKnotGivesTheFullKnotFit) {
    ProgramJob job;
    const auto pts = kfe::scatter(30, 2, 3);
    job.write("data.txt", kfe::data_text(pts));
    job.write("knots.txt", kfe::knot_text(range(1, 30)));
    Directives d;
    d.nsurf = 2;
    d.smoothing = {"2", "1", "4"};
    auto named = [](Directives x, const std::string& stem, bool list, bool cov) {
        x.resid = stem + ".res";
        x.opt = stem + ".opt";
        x.cof = stem + ".cof";
        if (list) x.list = stem + ".lis";
        if (cov) x.cov = stem + ".cov";
        return x;
    };
    const auto f = job.run(FULFIT_EXE, named(d, "f", true, true).fulfit());
    ASSERT_EQ(f.status, 0) << f.err;
    const auto cf = cov_records(job.path("f.cov"));
    ASSERT_EQ(cf.size(), 2u * (3 + 30));  // p + n records per surface, p = 3
    double scale = 0.0;
    for (const auto& r : cf)
        for (double x : r) scale = std::max(scale, std::fabs(x));

    const struct {
        const char* stem;
        bool list, cov;
    } runs[] = {{"k", true, true}, {"klist", true, false}, {"kcov", false, true}, {"kbare", false, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.stem);
        const std::string stem = run.stem;
        const auto k = job.run(KNOFIT_EXE, named(d, stem, run.list, run.cov).knofit());
        ASSERT_EQ(k.status, 0) << k.err << k.out;
        EXPECT_EQ(k.err, "");
        EXPECT_NE(k.out.find(" NUMBER OF KNOTS      =     30"), std::string::npos);
        EXPECT_NE(k.out.find(" MIN NUMBER OF POINTS WITH DATA =     30"), std::string::npos);

        const double rel = 1e-7;
        kfe::expect_same_numbers(section(f.out, "SURFACE STATISTICS", "RANKED ROOT MEAN SQUARE RESIDUALS"),
                                 section(k.out, "SURFACE STATISTICS", "RANKED ROOT MEAN SQUARE RESIDUALS"), rel, false,
                                 "statistics");
        EXPECT_FALSE(section(k.out, "SURFACE STATISTICS", "RANKED").empty());
        kfe::expect_same_numbers(job.read("f.cof"), job.read(stem + ".cof"), rel, false, "surface coefficients");
        kfe::expect_same_numbers(job.read("f.opt"), job.read(stem + ".opt"), rel, false, "optimisation parameters");
        kfe::expect_same_numbers(job.read("f.res"), job.read(stem + ".res"), rel, true, "large residuals");
        // The ranked lists: the same points, knot points with their index negated.
        const std::string ranked_f = section(f.out, "RANKED ROOT MEAN SQUARE RESIDUALS", "PROGRAM FULFIT");
        const std::string ranked_k = section(k.out, "RANKED ROOT MEAN SQUARE RESIDUALS", "PROGRAM KNOFIT");
        kfe::expect_same_numbers(ranked_f, ranked_k, rel, true, "ranked residuals");
        EXPECT_NE(ranked_k.find("    -"), std::string::npos);
        EXPECT_NE(job.read(stem + ".res").find("    -"), std::string::npos);
        EXPECT_EQ(job.files().count(stem + ".lis"), run.list ? 1u : 0u);
        EXPECT_EQ(job.files().count(stem + ".cov"), run.cov ? 1u : 0u);
        if (run.list) kfe::expect_same_numbers(job.read("f.lis"), job.read(stem + ".lis"), rel, true, "data list");
        if (!run.cov) continue;

        const auto ck = cov_records(job.path(stem + ".cov"));
        ASSERT_EQ(cf.size(), ck.size());
        for (size_t r = 0; r < cf.size(); ++r) {
            ASSERT_EQ(cf[r].size(), ck[r].size());
            for (size_t c = 0; c < cf[r].size(); ++c)
                EXPECT_NEAR(cf[r][c], ck[r][c], 1e-7 * std::max(std::fabs(cf[r][c]), 1e-3 * scale)) << r << "," << c;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The road's stops and edge cases on a small fixture: standard output, standard error, the
// exit status and the files the run leaves.

struct EdgeCase {
    const char* name;
    std::function<void(const ProgramJob&, Directives&)> setup;  // writes the inputs, changes answers
    int status;
    std::string err;                     // whole standard error
    std::vector<std::string> out_has;    // lines standard output must hold
    std::set<std::string> files;         // the work folder afterwards
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const std::set<std::string> kInputs = {"data.txt", "knots.txt"};
std::set<std::string> with(std::set<std::string> s, std::initializer_list<std::string> more) {
    s.insert(more);
    return s;
}

// Two surfaces of 24 points; knots every other point.
void two_surfaces(const ProgramJob& job, Directives& d) {
    auto pts = kfe::scatter(24, 2, 9);
    job.write("data.txt", kfe::data_text(pts));
    job.write("knots.txt", kfe::knot_text(kfe::range(1, 24, 2)));
    d.nsurf = 2;
    d.opt = "fit.opt";
    d.cof = "fit.cof";
}
// One surface of 24 points.
void one_surface(const ProgramJob& job, Directives&) {
    job.write("data.txt", kfe::data_text(kfe::scatter(24, 1, 5)));
    job.write("knots.txt", kfe::knot_text(range(1, 12)));
}
// An input bad data flag file flagging surface 2 of point S007.
void flag_one(const ProgramJob& job, Directives& d) {
    job.write("flags.txt", "S007   0 1\n");  // (A4,2X,3I2)
    d.flags_in = "flags.txt";
}

const std::string kTooMany = "knofit - too many knots\n";

const EdgeCase kEdgeCases[] = {
    {"flagged_datum_makes_one_pass_per_surface",
     [](const ProgramJob& job, Directives& d) {
         two_surfaces(job, d);
         flag_one(job, d);
     },
     0, "", {" MIN NUMBER OF POINTS WITH DATA =     23", " NUMBER OF KNOTS      =     12"},
     with(kInputs, {"flags.txt", "fit.opt", "fit.cof"})},
    {"common_smoothing_parameter_refused_before_any_output",
     [](const ProgramJob& job, Directives& d) {
         two_surfaces(job, d);
         flag_one(job, d);
         d.smoothing = {"0", "1"};
         d.cov = "fit.cov";
         d.flags_out = "flags.out";
     },
     1, "knofit - common smoothing parameter not permitted\n", {}, with(kInputs, {"flags.txt"})},
    {"coincident_knot_dropped",
     [](const ProgramJob& job, Directives&) {
         auto pts = kfe::scatter(24, 1, 5);
         pts[7] = pts[2];  // point 8 at point 3's place
         pts[7].z[0] += 0.1;
         job.write("data.txt", kfe::data_text(pts));
         job.write("knots.txt", kfe::knot_text({1, 3, 5, 8, 10, 12, 14, 16}));
     },
     0, "", {" KNOTS      3 S003 AND     8 S008 COINCIDE", " NUMBER OF KNOTS      =      7"}, kInputs},
    {"knots_outside_the_limits_or_the_data_passed_over",
     [](const ProgramJob& job, Directives&) {
         auto pts = kfe::scatter(24, 1, 5);
         pts[4].x = 11.5;  // point 5 outside [0, 10] with no margin
         job.write("data.txt", kfe::data_text(pts));
         job.write("knots.txt", kfe::knot_text({1, 3, 5, 7, 9, 11, 13, 40}));
     },
     0, "", {" NUMBER OF KNOTS      =      6"}, kInputs},
    {"more_knots_than_unflagged_data",
     [](const ProgramJob& job, Directives& d) {
         two_surfaces(job, d);
         flag_one(job, d);
         job.write("knots.txt", kfe::knot_text(range(1, 24)));
     },
     1, kTooMany, {" NUMBER OF KNOTS      =     24"}, with(kInputs, {"flags.txt"})},
    {"knots_no_more_than_the_null_space",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         job.write("knots.txt", kfe::knot_text({2, 4, 6}));
         d.opt = "fit.opt";
     },
     1, "KNOFIT - TOO FEW KNOTS\n", {" NUMBER OF KNOTS      =      3"}, kInputs},
    {"knots_on_a_line_refused_before_any_output",
     [](const ProgramJob& job, Directives& d) {
         auto pts = kfe::scatter(24, 1, 5);
         for (int i : {1, 3, 5, 7, 9}) pts[static_cast<size_t>(i - 1)].y = pts[static_cast<size_t>(i - 1)].x;
         job.write("data.txt", kfe::data_text(pts));
         job.write("knots.txt", kfe::knot_text({1, 3, 5, 7, 9}));
         d.opt = "fit.opt";
         d.cof = "fit.cof";
     },
     1, "KNOFIT - NULL SPACE RANK DEFICIENT AT THE KNOTS: SPLINE VARIABLES OR COVARIATES LINEARLY DEPENDENT\n",
     {" NUMBER OF KNOTS      =      5"}, kInputs},
    {"empty_knot_file",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         job.write("knots.txt", "");
     },
     1, "KNOFIT - TOO FEW KNOTS\n", {" NUMBER OF KNOTS      =      0"}, kInputs},
    {"one_data_point",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         job.write("data.txt", kfe::data_text(kfe::scatter(1, 1, 5)));
     },
     1, "KNOFIT - TOO FEW DATA POINTS\n", {" DATA SUMMARY"}, kInputs},
    {"more_knots_than_the_maximum",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.maxknots = "5";
     },
     1, "GETNOT - TOO MANY KNOTS\n", {}, kInputs},
    {"blank_knot_file_name",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.knots = "";
     },
     1, "GETFILB - INPUT KNOT FILE DOES NOT EXIST\n", {" KNOT INDEX FILE NAME:"}, kInputs},
    {"no_knot_points",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.maxknots = "0";
     },
     1, "GETFILB - TOO FEW KNOT POINTS\n", {" MAXIMUM NUMBER OF DATA KNOTS (AT LEAST  1):", "        0"}, kInputs},
    {"maximum_points_not_above_the_null_space",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.maxpts = "3";
     },
     1, "GETFILB - TOO FEW DATA POINTS\n", {" MAXIMUM NUMBER OF DATA POINTS (AT LEAST  3):"}, kInputs},
    {"missing_input_flag_file",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.flags_in = "none.txt";
     },
     1, "getfilb - input data flag file does not exist: none.txt\n",
     {" INPUT BAD DATA FLAG FILE NAME (BLANK IF NOT REQUIRED):", " none.txt"}, kInputs},
    {"existing_output_flag_file",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         job.write("old.flg", "x\n");
         d.flags_out = "old.flg";
     },
     1, "getfilb - output data flag file already exists: old.flg\n", {}, with(kInputs, {"old.flg"})},
    {"existing_output_file",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         job.write("old.cof", "x\n");
         d.cof = "old.cof";
     },
     1, "GETFILB - OUTPUT FILE ALREADY EXISTS: old.cof\n", {}, with(kInputs, {"old.cof"})},
    // A data format that could read no record, here not closed, is refused at its prompt
    // rather than blamed on the data's first record.
    {"unclosed_data_format",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.format = "(A4,2F8.3,F8.5";
     },
     1, "GETFILB - ERROR READING USER DIRECTIVE\n", {" (A4,2F8.3,F8.5"}, kInputs},
    {"unreadable_maximum_knots",
     [](const ProgramJob& job, Directives& d) {
         one_surface(job, d);
         d.maxknots = "many";
     },
     1, "GETFILB - ERROR READING USER DIRECTIVE\n", {}, kInputs},
};

class KnofitEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(KnofitEdge, StopsAndFiles) {
    const EdgeCase& c = GetParam();
    ProgramJob job;
    Directives d;
    c.setup(job, d);
    const auto r = job.run(KNOFIT_EXE, d.knofit());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    const auto lines = kfe::records(r.out);
    for (const auto& l : c.out_has) EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << r.out;
    EXPECT_EQ(job.files(), c.files);
    if (c.status == 0) {
        EXPECT_NE(r.out.find(" PROGRAM KNOFIT  VERSION 4.36  DATE dd/mm/yyyy"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KnofitEdge, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of the directive stream in the file-name dialogue.
TEST(KnofitEndToEnd, PrematureEndInTheFileNameDialogue) {
    ProgramJob job;
    Directives d;
    one_surface(job, d);
    const std::string full = d.knofit();
    const std::string cut = full.substr(0, full.find("knots.txt\n") + 10);  // up to the knot file name
    const auto r = job.run(KNOFIT_EXE, cut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "GETFILB - PREMATURE END OF INPUT COMMAND FILE\n");
}

// The largest 32-bit count of surface covariates after three spline variables: both
// fitting programs refuse it with the dialogue's message instead of wrapping the total.
TEST(KnofitEndToEnd, HugeVariableCountIsRefused) {
    for (const char* exe : {FULFIT_EXE, KNOFIT_EXE}) {
        ProgramJob job;
        const auto r = job.run(exe, "T\n0\n3\n0\n0\n2147483647\n");
        EXPECT_EQ(r.status, 1) << exe;
        EXPECT_EQ(r.err, "GETPOS  - ILEGAL NUMBER OF SURFACE COVARIATES\n") << exe;
        EXPECT_TRUE(job.files().empty()) << exe;
    }
}

// x divided by 1e308 (transformation code 1): the transformed coordinates are so small
// that the coefficient covariances overflow. Both fitting programs end the run instead of
// writing infinities into the error covariance file.
TEST(KnofitEndToEnd, OverflowingCovariancesAreRefused) {
    for (const bool knofit : {false, true}) {
        SCOPED_TRACE(knofit ? "knofit" : "fulfit");
        ProgramJob job;
        job.write("data.txt", kfe::data_text(kfe::scatter(20, 1, 5)));
        job.write("knots.txt", kfe::knot_text(kfe::range(1, 20, 2)));
        Directives d;
        d.vars = {"0 10 1\n1e308", "0 10"};
        d.cof = "fit.cof";
        d.cov = "fit.cov";
        const auto r = job.run(knofit ? KNOFIT_EXE : FULFIT_EXE, knofit ? d.knofit() : d.fulfit());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "STDERR - COVARIANCES NOT FINITE\n");
        EXPECT_EQ(job.files().count("fit.cof"), 0u);
    }
}

// A flagged datum: two passes of one surface each; the optimisation parameters file header
// says so and each pass block carries its own surface's count of unflagged data.
TEST(KnofitEndToEnd, FlaggedDatumPassBlocks) {
    ProgramJob job;
    Directives d;
    two_surfaces(job, d);
    flag_one(job, d);
    const auto r = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto recs = kfe::records(job.read("fit.opt"));
    ASSERT_GT(recs.size(), 3u);
    EXPECT_EQ(recs[1], "     2     2     1    24    12     9");
    EXPECT_EQ(kfe::tokens(recs[2]), (std::vector<std::string>{"1", "24", "12", "9"}));
    size_t second = 0;
    for (size_t i = 3; i < recs.size(); ++i)
        if (kfe::tokens(recs[i]) == std::vector<std::string>{"1", "23", "12", "9"}) second = i;
    EXPECT_GT(second, 3u) << job.read("fit.opt");
}

// Coincident data points are reported after the flags are read and before the data
// counts, each pair as " POINTS", the earlier point's data index (I6), a blank, its label,
// " AND", the later point's, " COINCIDE", ordered by the later point and then the earlier
// one. Record 1 lies outside the limits, so the data indices are record numbers, not
// positions. Records 4, 15 and 20 share a place, so do 9 and 12; record 17 shares only
// record 9's x. Nothing is removed: 23 points, one flagged datum.
TEST(KnofitEndToEnd, CoincidentDataPointsReportedAfterTheFlags) {
    ProgramJob job;
    Directives d;
    two_surfaces(job, d);
    flag_one(job, d);
    auto pts = kfe::scatter(24, 2, 9);
    pts[0].x = 11.5;
    for (int i : {15, 20}) {
        pts[static_cast<size_t>(i - 1)].x = pts[3].x;
        pts[static_cast<size_t>(i - 1)].y = pts[3].y;
    }
    pts[11].x = pts[8].x;
    pts[11].y = pts[8].y;
    pts[16].x = pts[8].x;
    pts[16].y = pts[8].y + 0.5;
    job.write("data.txt", kfe::data_text(pts));
    const auto r = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(section(r.out, " NUMBER OF DATA POINTS READ", "  SURF  MEAN RELATIVE VARIANCE"),
              testcommon::lines({" NUMBER OF DATA POINTS READ     =     24",
                                 " NUMBER OF POINTS WITHIN LIMITS =     23",
                                 "S007   0 1",
                                 " POINTS     9 S009 AND    12 S012 COINCIDE",
                                 " POINTS     4 S004 AND    15 S015 COINCIDE",
                                 " POINTS     4 S004 AND    20 S020 COINCIDE",
                                 " POINTS    15 S015 AND    20 S020 COINCIDE",
                                 " MIN NUMBER OF POINTS WITH DATA =     22",
                                 ""}));
}

// Knot index files whose last record has no line end (the table knoput and knocut run
// too): a complete index is read, a record cut inside its index ends the run naming it.
// 70 points, so that every record of the files is read.
TEST(KnofitEndToEnd, KnotIndexFileLineEnds) {
    for (const testcommon::KnotLineEndCase& c : testcommon::knot_line_end_cases()) {
        SCOPED_TRACE(c.what);
        ProgramJob job;
        Directives d;
        job.write("data.txt", kfe::data_text(kfe::scatter(70, 1, 5)));
        job.write("knots.txt", c.file);
        d.cof = "fit.cof";
        const auto r = job.run(KNOFIT_EXE, d.knofit());
        if (c.bad_record > 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "KNOFIT - ERROR READING KNOT INDEX FILE RECORD " + std::to_string(c.bad_record) + "\n");
            EXPECT_EQ(job.files().count("fit.cof"), 0u);
            continue;
        }
        char count[64];
        std::snprintf(count, sizeof count, "\n NUMBER OF KNOTS      =%7zu\n", c.knots.size());
        EXPECT_NE(r.out.find(count), std::string::npos) << r.out;
        // Two variables: a null space of three, so two knots are too few to fit.
        const bool fits = c.knots.size() > 3;
        EXPECT_EQ(r.status, fits ? 0 : 1);
        EXPECT_EQ(r.err, fits ? "" : "KNOFIT - TOO FEW KNOTS\n");
        if (fits) {
            EXPECT_EQ(e2e::read_cof(job.read("fit.cof")).knots, static_cast<int>(c.knots.size()));
        }
    }
}

// A knot index file naming point 5 twice: the second knot coincides with the first and is
// dropped, and point 5 stays one knot point: its index is negated once, in the data list,
// the ranked residuals and the large residual file alike. The fit and every file are
// those of the same knots named once. Point 5 is an outlier, so that it heads the ranked
// residuals.
TEST(KnofitEndToEnd, PointNamedTwiceIsOneKnot) {
    ProgramJob job;
    auto pts = kfe::scatter(24, 1, 5);
    pts[4].z[0] += 4.0;
    job.write("data.txt", kfe::data_text(pts));
    job.write("once.txt", kfe::knot_text({1, 5, 9, 13, 17}));
    job.write("twice.txt", kfe::knot_text({1, 5, 9, 5, 13, 17}));
    auto run = [&](const std::string& stem) {
        Directives d;
        d.knots = stem + ".txt";
        d.resid = stem + ".res";
        d.cof = stem + ".cof";
        d.list = stem + ".lis";
        return job.run(KNOFIT_EXE, d.knofit());
    };
    const auto once = run("once"), twice = run("twice");
    ASSERT_EQ(once.status, 0) << once.err;
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.err, "");
    std::vector<std::string> coincide;
    for (const std::string& l : kfe::records(twice.out))
        if (l.find("COINCIDE") != std::string::npos) coincide.push_back(l);
    EXPECT_EQ(coincide, std::vector<std::string>{" KNOTS      5 S005 AND     5 S005 COINCIDE"});
    EXPECT_NE(twice.out.find(" NUMBER OF KNOTS      =      5\n"), std::string::npos);
    for (const char* ext : {".res", ".cof", ".lis"}) EXPECT_EQ(job.read(std::string("twice") + ext), job.read(std::string("once") + ext)) << ext;
    EXPECT_EQ(section(twice.out, "RANKED ROOT MEAN SQUARE RESIDUALS", "PROGRAM KNOFIT"),
              section(once.out, "RANKED ROOT MEAN SQUARE RESIDUALS", "PROGRAM KNOFIT"));

    // The data list: one index line a point (index line, datum, fitted value, standard
    // error, blank); point 5's reads -5, once.
    const auto lis = kfe::records(job.read("twice.lis"));
    ASSERT_EQ(lis.size(), 5u * 24);
    std::vector<std::string> indices;
    for (size_t i = 0; i < 24; ++i) indices.push_back(kfe::tokens(lis[5 * i]).at(0));
    EXPECT_EQ(std::count(indices.begin(), indices.end(), "-5"), 1);
    EXPECT_EQ(std::count(indices.begin(), indices.end(), "5"), 0);
    EXPECT_EQ(indices[4], "-5");
    // The two ranked listings (rank, index, label, residual...), the overall one and the
    // surface's, and the large residual file start with the outlier, -5.
    const auto ranked = kfe::records(section(twice.out, "RANKED ROOT MEAN SQUARE RESIDUALS", "PROGRAM KNOFIT"));
    std::vector<std::string> listed;
    for (const std::string& l : ranked)
        if (const auto t = kfe::tokens(l); t.size() >= 4 && t[2].starts_with("S")) listed.push_back(t[1]);
    EXPECT_EQ(listed.size(), 5u + 24u) << twice.out;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "-5"), 2) << twice.out;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "5"), 0) << twice.out;
    EXPECT_EQ(kfe::tokens(kfe::records(job.read("twice.res")).at(0)).at(0), "-5");
}

// ---------------------------------------------------------------------------------------
// knofit's files in the programs that read them.

// A fit on every third point as a knot, values scaled so that the data list prints five
// figures: the fitted values and standard errors at the data points that the fit prints
// (its own fold and standard errors at the data points) are evlist's from the surface
// coefficients and error covariance files.
TEST(KnofitEndToEnd, EvlistEvaluatesTheSurfaceWithItsStandardErrors) {
    ProgramJob job;
    auto pts = kfe::scatter(40, 1, 21);
    for (auto& p : pts) p.z[0] *= 1000.0;
    job.write("data.txt", kfe::data_text(pts));
    job.write("knots.txt", kfe::knot_text(kfe::range(1, 40, 3)));
    Directives d;
    d.cof = "fit.cof";
    d.cov = "fit.cov";
    d.list = "fit.lis";
    const auto f = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find(" NUMBER OF KNOTS      =     14"), std::string::npos);

    // Surface 1, values on the fit's scale, model standard errors, points read from the
    // data file (label of 4, the two variables; the rest of each record is not read).
    const auto e = job.run(EVLIST_EXE, "fit.cof\n0\n1\nfit.cov\n1\n\ndata.txt\n4\n\npoints.out\n0\n\n");
    ASSERT_EQ(e.status, 0) << e.err;
    const auto ev = kfe::records(job.read("points.out"));
    const auto lis = kfe::records(job.read("fit.lis"));
    ASSERT_EQ(ev.size(), 40u);
    ASSERT_EQ(lis.size(), 5u * 40);  // per point: index line, datum, fitted value, standard error, blank
    for (size_t i = 0; i < 40; ++i) {
        const auto head = kfe::tokens(lis[5 * i]);
        const int index = std::stoi(head.at(0));
        EXPECT_EQ(index < 0, (i % 3) == 0) << "point " << i + 1 << ": knot points carry a negated index";
        const std::string fitted = kfe::tokens(lis[5 * i + 2]).at(0), se = kfe::tokens(lis[5 * i + 3]).at(0);
        const auto vals = kfe::tokens(ev[i]);
        ASSERT_EQ(vals.size(), 3u) << ev[i];
        EXPECT_NEAR(std::stod(vals[1]), std::stod(fitted), kfe::last_digit(fitted) * 1.0001) << "point " << i + 1;
        EXPECT_NEAR(std::stod(vals[2]), std::stod(se), kfe::last_digit(se) * 1.0001) << "point " << i + 1;
        EXPECT_GT(std::stod(vals[2]), 0.0);
    }
}

// critab reads knofit's optimisation parameters file of two passes (a flagged datum), and
// the smallest GCV of each surface's column lies within one step of the smoothing
// parameter the fit chose.
TEST(KnofitEndToEnd, CritabTabulatesTheOptimisationParametersFile) {
    ProgramJob job;
    Directives d;
    two_surfaces(job, d);
    flag_one(job, d);
    const auto f = job.run(KNOFIT_EXE, d.knofit());
    ASSERT_EQ(f.status, 0) << f.err;
    const auto c = job.run(CRITAB_EXE, "fit.opt\n1\nfit.gcv\n");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find(" NUMBER OF SURFACES  =     2"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find(" NUMBER OF KNOTS     =    12"), std::string::npos) << c.out;
    const auto rows = crit::rows(job.read("fit.gcv"));
    ASSERT_EQ(rows.size(), 201u);
    const auto cof = e2e::read_cof(job.read("fit.cof"));
    ASSERT_EQ(cof.surf.size(), 2u);
    for (size_t s = 0; s < 2; ++s) {
        ASSERT_EQ(rows[0].y.size(), 3u);
        size_t best = 0;
        for (size_t r = 1; r < rows.size(); ++r)
            if (rows[r].y[s] < rows[best].y[s]) best = r;
        EXPECT_GT(best, 0u);
        EXPECT_LT(best, 200u);
        EXPECT_NEAR(rows[best].l, std::log10(cof.surf[s].rho), 0.1 + 0.0005) << "surface " << s + 1;
        EXPECT_NEAR(rows[best].y[s], cof.surf[s].gcv, 0.05 * cof.surf[s].gcv) << "surface " << s + 1;
    }
}

}  // namespace
