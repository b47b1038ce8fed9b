// critab: rows of the table against the criterion computed independently (the dense
// solution of the same fit, or the tridiagonal matrix of a hand-made file solved densely),
// the minimum at the fit's own smoothing parameter, the mean column and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "criterion/critab_run.hpp"
#include "recio/error.hpp"
#include "tests/common/stamp_mask.hpp"
#include "tests/criterion/harness.hpp"
#include "tests/fulfit/e2e_oracle.hpp"

namespace {

constexpr int kN = 20;

// A small fit of `nsurf` surfaces on kN scattered points; `rv` adds a relative variance
// column per surface (one pass per surface).
struct Fixture {
    std::vector<std::vector<double>> rows;
    std::vector<e2e::Problem> p;
    std::string text;
    Fixture(int nsurf, bool rv, std::uint64_t seed) : p(static_cast<size_t>(nsurf)) {
        support::Rng rng(seed);
        std::vector<std::vector<double>> vars(static_cast<size_t>(nsurf));
        for (int i = 0; i < kN; ++i) {
            const e2e::Value x = e2e::value(10.0 * rng.uniform(), "%.4f"), y = e2e::value(10.0 * rng.uniform(), "%.4f");
            rows.push_back({x.v, y.v});
            text += x.text + " " + y.text;
            std::string rvtext;
            for (int k = 0; k < nsurf; ++k) {
                const double f = 20.0 * std::sin(0.3 * x.v + k) + 3.0 * y.v * (k + 1);
                const e2e::Value z = e2e::value(f + 30.0 * (rng.uniform() - 0.5), "%.3f");
                p[static_cast<size_t>(k)].z.push_back(z.v);
                text += " " + z.text;
                if (rv) {
                    const e2e::Value v = e2e::value(0.5 + 2.0 * rng.uniform(), "%.4f");
                    vars[static_cast<size_t>(k)].push_back(v.v);
                    rvtext += " " + v.text;
                }
            }
            text += rvtext + "\n";
        }
        for (int k = 0; k < nsurf; ++k) {
            auto& q = p[static_cast<size_t>(k)];
            q.pts = e2e::make_points(rows, 2, 0);
            q.sigma = rv ? e2e::relative_sd(vars[static_cast<size_t>(k)]) : std::vector<double>(kN, 1.0);
        }
    }
};

// Runs fulfit on the fixture, writing fit.opt and fit.cof.
void fit(const e2e::Job& job, const Fixture& f, int nsurf, bool rv, const std::vector<std::string>& smoothing) {
    job.write("data.txt", f.text);
    e2e::Directives d;
    d.nsurf = nsurf;
    d.nrelvar = rv ? nsurf : 0;
    d.smoothing = smoothing;
    d.opt = "fit.opt";
    d.cof = "fit.cof";
    const auto r = job.run(d.text());
    ASSERT_EQ(r.status, 0) << r.err;
}

// The mean of the first pass's diagonal, from the file's text.
double mean_diagonal(const std::string& opt) {
    const auto recs = e2e::records(opt);
    const auto counts = e2e::numbers(recs.at(1));
    const long q = static_cast<long>(counts.at(5));
    size_t r = 3;
    const auto diag = e2e::take(recs, r, q);
    double s = 0.0;
    for (double x : diag) s += x;
    return s / static_cast<double>(q);
}

// Every row: k, the logarithm of the grid and the criterion of each surface against the
// dense solution at that smoothing parameter. Rows where the dense solution loses the
// digits (rho below 1e-7 of the mean diagonal: interpolation, a trace of order 1e-7)
// are left out.
void check_rows(const std::vector<crit::Row>& rows, double dbar, const std::vector<e2e::Problem>& p, int directive) {
    ASSERT_EQ(rows.size(), 201u);
    for (int k = 1; k <= 201; ++k) {
        const crit::Row& r = rows[static_cast<size_t>(k - 1)];
        EXPECT_EQ(r.k, k);
        const double l = std::log10(dbar) - 10.0 + 0.1 * (k - 1);
        EXPECT_NEAR(r.l, l, 0.0005 + 1e-9) << "row " << k;
        ASSERT_EQ(r.y.size(), p.size() == 1 ? 1u : p.size() + 1) << "row " << k;
        if (k < 31) continue;
        double mean = 0.0;
        for (size_t j = 0; j < p.size(); ++j) {
            const double want = e2e::criterion(e2e::stats(p[j], std::pow(10.0, l)), directive, 0.0, kN);
            EXPECT_NEAR(r.y[j], want, crit::e12_4_tolerance(want)) << "row " << k << " surface " << j + 1;
            mean += want / static_cast<double>(p.size());
        }
        // The last column of two or more surfaces: their mean.
        if (p.size() > 1) {
            EXPECT_NEAR(r.y.back(), mean, crit::e12_4_tolerance(mean)) << "row " << k << " mean";
        }
    }
}

std::string critab_job(const std::string& opt, int option, const std::string& out) {
    return opt + "\n" + std::to_string(option) + "\n" + out + "\n";
}

TEST(CritabEndToEnd, OneSurfaceGcvAgainstDenseFitWithItsMinimumAtTheFit) {
    Fixture f(1, false, 7);
    e2e::Job job;
    fit(job, f, 1, false, {"1", "1"});
    const auto r = crit::run(job, CRITAB_EXE, critab_job("fit.opt", 1, "fit.gcv"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testcommon::mask_stamp(r.out),
              e2e::lines({" CRITAB  VERSION 4.3  12/02/04", " THE SMOOTHING CRITERION AGAINST THE SMOOTHING PARAMETER", "",
                          " OPTIMISATION PARAMETERS FILE:", " fit.opt", "", " GCV(1) OR GML(4):", "     1", "",
                          " NUMBER OF SURFACES  =     1", " NUMBER OF POS CALCS =     1",
                          " NUMBER OF DATA PNTS =    20", " NUMBER OF KNOTS     =    20", "", " OUTPUT FILE NAME:",
                          " fit.gcv", "", " PROGRAM CRITAB  VERSION 4.3  DATE dd/mm/yyyy  TIME hh.mm.ss"}));
    const std::string gcv = job.read("fit.gcv");
    const auto rows = crit::rows(gcv);
    EXPECT_EQ(e2e::records(gcv).at(0).size(), 24u);
    check_rows(rows, mean_diagonal(job.read("fit.opt")), f.p, 1);

    // The smallest criterion of the table lies within one step of the fit's choice.
    const double rho = e2e::read_cof(job.read("fit.cof")).surf.at(0).rho;
    size_t best = 0;
    for (size_t k = 1; k < rows.size(); ++k)
        if (rows[k].y[0] < rows[best].y[0]) best = k;
    EXPECT_NEAR(rows[best].l, std::log10(rho), 0.1 + 0.0005);
    EXPECT_GT(best, 0u);
    EXPECT_LT(best, 200u);
}

// Three surfaces in one pass, GML: four columns, the last their mean.
TEST(CritabEndToEnd, ThreeSurfacesGmlWithMeanColumn) {
    Fixture f(3, false, 11);
    e2e::Job job;
    fit(job, f, 3, false, {"1", "4"});
    const auto r = crit::run(job, CRITAB_EXE, critab_job("fit.opt", 4, "fit.gcv"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = crit::rows(job.read("fit.gcv"));
    check_rows(rows, mean_diagonal(job.read("fit.opt")), f.p, 4);
}

// A relative variance per surface: one pass per surface; pass 2 fills column 2 on the
// grid of pass 1.
TEST(CritabEndToEnd, OnePassPerSurface) {
    Fixture f(2, true, 13);
    e2e::Job job;
    fit(job, f, 2, true, {"1", "1"});
    EXPECT_EQ(e2e::records(job.read("fit.opt")).at(1), "     2     2     1    20    20    17");
    const auto r = crit::run(job, CRITAB_EXE, critab_job("fit.opt", 1, "fit.gcv"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = crit::rows(job.read("fit.gcv"));
    check_rows(rows, mean_diagonal(job.read("fit.opt")), f.p, 1);
}

// ---------------------------------------------------------------------------------------
// A hand-made file of the layout a knot-subset fit writes: two passes of one surface,
// each block with its own count of data, a residual sum of squares outside the knot space,
// and a log-determinant offset. The table against the tridiagonal matrix solved densely.

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

struct Block {
    int ndata;
    std::vector<double> diag, off, v;
    double logdet, zqz;
};

// GCV and GML of one surface from T + rho I solved by Gaussian elimination: x = (T +
// rho I)^-1 b, s2 its trace of the inverse, the log-determinant from the pivots.
std::pair<double, double> direct(const Block& b, int p, double rho) {
    const int q = static_cast<int>(b.diag.size()), nrhs = q + 1;
    std::vector<double> a(static_cast<size_t>(q * q), 0.0), r(static_cast<size_t>(q * nrhs), 0.0);
    for (int i = 0; i < q; ++i) {
        a[static_cast<size_t>(i + i * q)] = b.diag[static_cast<size_t>(i)] + rho;
        if (i > 0) a[static_cast<size_t>(i + (i - 1) * q)] = a[static_cast<size_t>(i - 1 + i * q)] = b.off[static_cast<size_t>(i)];
        r[static_cast<size_t>(i + i * q)] = 1.0;
        r[static_cast<size_t>(i + q * q)] = b.v[static_cast<size_t>(i)];
    }
    std::vector<int> piv(static_cast<size_t>(q));
    int info = 0;
    dgesv_(&q, &nrhs, a.data(), &q, piv.data(), r.data(), &q, &info);
    EXPECT_EQ(info, 0);
    double s1 = 0, s2 = 0, quad = 0, logdet = 0;
    for (int i = 0; i < q; ++i) {
        const double x = r[static_cast<size_t>(i + q * q)];
        s1 += x * x;
        quad += x * b.v[static_cast<size_t>(i)];
        s2 += r[static_cast<size_t>(i + i * q)];
        logdet += std::log(std::fabs(a[static_cast<size_t>(i + i * q)]));
    }
    const double n = b.ndata;
    const double msr = (rho * rho * s1 + b.zqz) / n, trace = rho * s2 + n - p;
    const double gcv = b.ndata == p ? p * s1 / (s2 * s2) : msr / ((trace / n) * (trace / n));
    const double gml = quad / q * std::exp((logdet + 2.0 * b.logdet) / q);
    return {gcv, gml};
}

// `counts` lays out the four counts of a block record (surfaces, data, knots, order).
std::string knot_subset_file(const std::vector<Block>& blocks, int ndata, int p,
                             const char* counts = "%6d%6d%6d%6d\n") {
    const int q = static_cast<int>(blocks[0].diag.size());
    char buf[128];
    std::snprintf(buf, sizeof buf, "OPTPR    4.4\n%6d%6d%6d%6d%6d%6d\n", static_cast<int>(blocks.size()),
                  static_cast<int>(blocks.size()), 1, ndata, p, q);
    std::string s = buf;
    for (const Block& b : blocks) {
        std::snprintf(buf, sizeof buf, counts, 1, b.ndata, p, q);
        s += buf + crit::list8(b.diag) + crit::list8(b.off) + crit::list8({b.logdet, b.zqz}) + crit::list8(b.v);
    }
    return s;
}

// Two passes of one surface of knot count p; the blocks' data counts are ndata and
// ndata - 3. Order 9 (null space of 3): two records per vector.
std::vector<Block> two_blocks(int ndata) {
    return {{ndata, {5.0, 4.0, 3.5, 3.0, 2.0, 1.5, 1.0, 0.75, 0.5}, {0.0, 1.0, -0.5, 0.25, 0.5, -0.25, 0.125, 0.25, -0.125},
             {3.0, -2.0, 1.5, 1.0, -0.5, 0.25, 0.75, -1.25, 2.0}, 0.0, 6.5},
            {ndata - 3, {6.0, 2.5, 2.0, 4.0, 1.0, 3.0, 0.5, 2.0, 1.25}, {0.0, -1.0, 0.5, 0.75, -0.25, 0.5, 0.25, -0.5, 0.125},
             {-1.0, 2.5, 0.5, -3.0, 1.0, 0.5, -0.25, 1.5, 0.75}, 0.25, 3.25}};
}

// critab's table of the file, for both criteria, against the tridiagonal matrices solved
// densely.
void expect_table_of(const std::string& file, const std::vector<Block>& blocks, int p) {
    e2e::Job job;
    job.write("knot.opt", file);
    double dbar = 0.0;
    for (double x : blocks[0].diag) dbar += x / 9.0;
    for (int option : {1, 4}) {
        SCOPED_TRACE("option " + std::to_string(option));
        std::istringstream in(critab_job(job.path("knot.opt"), option, job.path("t" + std::to_string(option))));
        recio::TextIn tin(in);
        std::ostringstream out;
        recio::RunOutputs outputs;
        const criterion::Table t = critab::run(tin, out, recio::DateTime{}, outputs);
        ASSERT_EQ(t.columns(), 3);
        for (int k = 1; k <= 201; ++k) {
            const double l = std::log10(dbar) - 10.0 + 0.1 * (k - 1);
            EXPECT_NEAR(t.logs[static_cast<size_t>(k - 1)], l, 1e-12);
            for (int j = 1; j <= 2; ++j) {
                const auto [gcv, gml] = direct(blocks[static_cast<size_t>(j - 1)], p, std::pow(10.0, t.logs[static_cast<size_t>(k - 1)]));
                const double want = option == 1 ? gcv : gml;
                EXPECT_NEAR(t.at(k, j), want, 1e-9 * want) << "row " << k << " surface " << j;
            }
            EXPECT_DOUBLE_EQ(t.at(k, 3), 0.5 * (t.at(k, 1) + t.at(k, 2)));
        }
        // Row 101 sits at the mean diagonal, to the rounding of a hundred additions.
        EXPECT_NEAR(t.logs[100], std::log10(dbar), 1e-12);
    }
}

TEST(Critab, BlocksWithTheirOwnDataCountsAgainstTheTridiagonalMatrix) {
    const int p = 12;  // knots
    const std::vector<Block> blocks = two_blocks(20);
    expect_table_of(knot_subset_file(blocks, 20, p), blocks, p);
}

// The counts of a pass block in the (4I6) fields the suite writes, six-digit counts
// touching, and typed free-form: in wider fields, with commas, over two records.
TEST(Critab, BlockCountsInTheirColumnsOrFreeForm) {
    const struct {
        const char* what;
        const char* counts;
    } layouts[] = {
        {"(4I6)", "%6d%6d%6d%6d\n"},
        {"free-form", "%d %d %d %d\n"},
        {"(4I7)", "%7d%7d%7d%7d\n"},
        {"commas", "%d,%d,%d,%d\n"},
        {"over two records", "%d %d\n%d %d\n"},
    };
    // Counts of two digits, and six-digit counts that touch in their fields.
    const struct {
        int ndata, p;
    } sizes[] = {{20, 12}, {123456, 100000}};
    for (const auto& size : sizes)
        for (const auto& layout : layouts) {
            SCOPED_TRACE(std::string(layout.what) + " knots " + std::to_string(size.p));
            const std::vector<Block> blocks = two_blocks(size.ndata);
            expect_table_of(knot_subset_file(blocks, size.ndata, size.p, layout.counts), blocks, size.p);
        }
}

// ---------------------------------------------------------------------------------------
// Refusals: the message on standard error, status 1, and no GCV file.

struct Refusal {
    const char* name;
    std::string file;        // the parameter file's text (kNone: no file)
    std::string directives;  // the answers
    const char* message;
    const char* out = "";    // a line that standard output must hold
};
// A case prints as its name, so that the test's listed name reads.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

const std::string kHead = "OPTPR    4.4\n     1     1     1     5     5     2\n";
const std::string kBlock = "     1     5     5     2\n" + crit::list8({2.0, 1.0}) + crit::list8({0.0, 0.5}) +
                           crit::list8({0.0, 0.0}) + crit::list8({1.0, -1.0});

const char* const kNone = "<none>";

std::vector<Refusal> refusals() {
    const std::string job = "p.opt\n1\nt.gcv\n";
    return {
        {"no_file", kNone, job, "CRITAB - ERROR OPENING OPTIMISATION PARAMETER FILE: p.opt"},
        {"option", kHead + kBlock, "p.opt\n2\nt.gcv\n", "CRITAB - ILLEGAL OPTION"},
        {"output_exists", kHead + kBlock, "p.opt\n1\np.opt\n", "CRITAB - OUTPUT GCV FILE ALREADY EXISTS: p.opt"},
        {"empty", "", job, "RDOPT1 - EMPTY PARAMETER FILE"},
        {"blank_line", " \n", job, "RDOPT1 ERROR - OLD KOVARTEX VERSION"},
        {"untagged", "    1   20    5    5\n", job, "RDOPT1 ERROR - OLD KOVARTEX VERSION"},
        {"version5", "OPTPR    5.0\n     1     1     1     5     5     2\n" + kBlock, job,
         "RDOPT1 ERROR - INCOMPATIBLE KOVARTEX VERSION", "   5.0"},
        {"counts", "OPTPR    4.4\n     1     x\n" + kBlock, job, "RDOPT1 - ERROR READING SURFACE NUMBERS"},
        {"passes_times_surfaces", "OPTPR    4.4\n     2     1     1     5     5     2\n" + kBlock, job,
         "RDOPT1 - ILLEGAL SURFACE NUMBERS"},
        {"block_counts", kHead + "     1     x\n", job, "RDOPT2 - ERROR READING SURFACE NUMBERS"},
        {"block_surfaces", kHead + "     2     5     5     2\n", job, "RDOPT2 - ILLEGAL NUMBER OF SURFACES"},
        {"block_order", kHead + "     1     5     5     3\n", job, "RDOPT2 - ILLEGAL NN"},
        {"block_knots", kHead + "     1     5     4     2\n", job, "RDOPT2 - ILLEGAL NUMBER OF KNOTS"},
        {"order_above_knots", "OPTPR    4.4\n     1     1     1     5     1     2\n     1     5     1     2\n" +
                                  kBlock.substr(25), job, "RDOPT2 - D DIMENSION TOO SMALL"},
        {"coefficients", kHead + "     1     5     5     2\n" + crit::list8({2.0, 1.0}) + "  nonsense\n", job,
         "RDOPT2 - ERROR READING COEFFICIENTS"},
        // The first pass is read whole; the second ends early: still no GCV file.
        {"second_pass_cut", "OPTPR    4.4\n     2     2     1     5     5     2\n" + kBlock + "     1     5     5     2\n" +
                                crit::list8({2.0, 1.0}), job, "RDOPT2 - ERROR READING COEFFICIENTS"},
        // Cut inside the last value: its lost digits must not read as a shorter value.
        {"last_record_cut", kHead + kBlock.substr(0, kBlock.size() - 3), job, "RDOPT2 - ERROR READING COEFFICIENTS"},
        {"end_of_directives", kHead + kBlock, "p.opt\n", "CRITAB - PREMATURE END OF INPUT COMMAND FILE"},
        {"zero_diagonal", kHead + "     1     5     5     2\n" + crit::list8({0.0, 0.0}) + crit::list8({0.0, 0.0}) +
                              crit::list8({0.0, 0.0}) + crit::list8({1.0, -1.0}), job, "CRITAB - MEAN DIAGONAL NOT POSITIVE"},
    };
}

class CritabRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CritabRefusal, EndsWithItsMessageAndNoGcvFile) {
    const Refusal& c = GetParam();
    e2e::Job job;
    if (c.file != kNone) job.write("p.opt", c.file);
    const auto r = crit::run(job, CRITAB_EXE, c.directives);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(c.message) + "\n");
    EXPECT_FALSE(job.exists("t.gcv"));
    if (*c.out) {
            EXPECT_NE(r.out.find(std::string(c.out) + "\n"), std::string::npos) << r.out;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, CritabRefusal, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// A 4.36 tag is accepted; a file of the suite's own writer with three surfaces writes
// four columns (the record format built with 4).
TEST(CritabEndToEnd, VersionAndColumnsOfAHandFile) {
    e2e::Job job;
    job.write("p.opt", "OPTPR    4.4\n     3     1     3     5     5     2\n     3     5     5     2\n" +
                           crit::list8({2.0, 1.0}) + crit::list8({0.0, 0.5}) + crit::list8({0.0, 0.0}) +
                           crit::list8({1.0, -1.0}) + crit::list8({0.0, 0.0}) + crit::list8({2.0, 0.5}) +
                           crit::list8({0.0, 0.0}) + crit::list8({-1.0, 3.0}));
    const auto r = crit::run(job, CRITAB_EXE, "p.opt\n1\nt.gcv\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& rec : e2e::records(job.read("t.gcv"))) EXPECT_EQ(rec.size(), 12u + 4u * 12u) << rec;
}

}  // namespace
