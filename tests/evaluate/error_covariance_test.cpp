// The error covariance file reader and the error dialogue: getcov and selcov.
//
// The covariance files are made here byte by byte from the file's layout: a header
// record (version, nine 4-byte counts), then for each surface n = null-space size + knot
// count records, record r holding rows 1..r of column r of the upper triangle; every record
// framed by its length as a 4-byte little-endian integer before and after it.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../engine/dialogue_harness.hpp"
#include "../engine/test_util.hpp"
#include "evaluate/dialogue.hpp"
#include "evaluate/surface_reader.hpp"
#include "recio/binfile.hpp"
#include "tests/support/surface_counts.hpp"

namespace {

namespace fs = std::filesystem;
using dialogue_test::drive;
using dialogue_test::lines;
using dialogue_test::Run;

// ---------------------------------------------------------------------------------------
// The test-only writer

// Entry (i, j), i <= j, of the upper triangle of surface s's covariance: distinct for every
// surface and place, of both signs, exact in binary.
double cval(int s, long i, long j) { return ((i + j) % 2 ? -1.0 : 1.0) * (s * 10000.0 + i * 100.0 + j + 0.125); }

std::string le32(std::uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    return std::string(b, 4);
}

struct CovBytes {
    std::string bytes;
    std::vector<size_t> words;  // offset of every length word, leading and trailing
    std::vector<int> owner;     // the surface of the record of each word; 0 for the header

    void record(const std::string& payload, int surface) {
        for (int k = 0; k < 2; ++k) {
            words.push_back(bytes.size());
            owner.push_back(surface);
            bytes += le32(static_cast<std::uint32_t>(payload.size()));
            if (k == 0) bytes += payload;
        }
    }
};

using Counts = std::array<std::int32_t, 9>;

// surfaces, null-space size, knots, head spline vars, head vars, covariance type,
// dependent transformation, surface spline vars, surface vars
const Counts kCounts = {5, 3, 4, 2, 2, 0, 2, 0, 0};
constexpr long kN = 7;                       // null-space size + knot count
constexpr size_t kPerSurface = 8 * kN + 4 * kN * (kN + 1);  // framed bytes of one surface: 280
constexpr size_t kHeader = 4 + 40 + 4;

// Surface records of `nsurf` surfaces of order n, after a header record unless `version`
// is null.
CovBytes make_file(const float* version, const Counts& counts, int nsurf, long n) {
    CovBytes f;
    if (version) {
        std::string h(reinterpret_cast<const char*>(version), 4);
        h.append(reinterpret_cast<const char*>(counts.data()), 36);
        f.record(h, 0);
    }
    for (int s = 1; s <= nsurf; ++s)
        for (long r = 1; r <= n; ++r) {
            std::string rec;
            for (long i = 1; i <= r; ++i) {
                const double v = cval(s, i, r);
                rec.append(reinterpret_cast<const char*>(&v), 8);
            }
            f.record(rec, s);
        }
    return f;
}

CovBytes standard_file(bool header = true) {
    const float version = 4.36f;
    return make_file(header ? &version : nullptr, kCounts, kCounts[0], kN);
}

using testsupport::SurfaceCounts;

// ---------------------------------------------------------------------------------------
// Running the two routines

const std::string kCovPrompt = lines({"", " ERROR COVARIANCE FILE (BLANK IF NO ERRORS REQUIRED):",
                                      " ---------------------------------------------------"});
const std::string kTypePrompt =
    lines({"", " TYPE OF ERROR CALCULATION (0-4):", "   0 - STANDARD ERROR OF AVERAGE ONLY",
           "   1 - MODEL STANDARD ERRORS", "   2 - PREDICTION STANDARD ERRORS", "   3 - 95% MODEL CONFIDENCE INTERVALS",
           "   4 - 95% PREDICTION CONFIDENCE INTERVALS"});

struct CovRun {
    Run run;
    evaluate::CovarianceFile cf;
    engine::Matrix cov;
    evaluate::ErrorChoice ec;
    bool reached_selcov = false;
};

CovRun run_cov(const std::string& directives, const SurfaceCounts& sc, std::vector<std::int32_t> ind, long cdim = -1) {
    CovRun r;
    r.ec.type = -7;
    if (cdim < 0) cdim = long(sc.head.nnull) + sc.head.knots;
    r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
        r.cf = evaluate::getcov(in, out, 4.36f, sc.head, sc.vars);
        if (!r.cf.named()) return;
        r.reached_selcov = true;
        evaluate::selcov(in, out, r.cf, sc.head.surfaces, ind, sc.head.knots, sc.head.nnull, r.cov, cdim, r.ec);
    });
    return r;
}

class CovFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("eval_cov_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string put(const std::string& bytes, const std::string& name = "errors.cov") const {
        const std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return p;
    }
    fs::path dir_;
};

// Every slot holds the full symmetric matrix of its surface; rows past n stay 0.
void expect_slots(const engine::Matrix& cov, long cdim, const std::vector<std::int32_t>& ind, long n) {
    ASSERT_EQ(cov.rows, cdim);
    ASSERT_EQ(cov.cols, cdim * long(ind.size()));
    for (size_t j = 0; j < ind.size(); ++j) {
        SCOPED_TRACE("slot " + std::to_string(j + 1));
        int bad = 0;
        for (long c = 1; c <= cdim; ++c)
            for (long r = 1; r <= cdim; ++r) {
                const double expect = r > n || c > n ? 0.0 : cval(ind[j], std::min(r, c), std::max(r, c));
                if (cov(r, long(j) * cdim + c) != expect && ++bad < 5)
                    ADD_FAILURE() << "(" << r << "," << c << ") = " << cov(r, long(j) * cdim + c) << ", expected "
                                  << expect;
            }
        EXPECT_EQ(bad, 0);
    }
}

// ---------------------------------------------------------------------------------------
// Transcripts

TEST_F(CovFile, Transcript) {
    const std::string path = put(standard_file().bytes);
    const auto r = run_cov(path + "   \n3\n  0.5, 1.25  \nnext\n", SurfaceCounts(kCounts), {2, 4});
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kCovPrompt + lines({" " + path}) + kTypePrompt +
                             lines({"     3", "", " MAXIMUM STANDARD ERRORS (BLANK OR  2 STANDARD ERRORS):",
                                    "   0.5, 1.25"}));
    EXPECT_EQ(r.run.rest, "next\n");
    EXPECT_EQ(r.cf.name, path);
    EXPECT_EQ(r.ec.type, 3);
    EXPECT_EQ(r.ec.maxswitch, 1);
    EXPECT_EQ(r.ec.errmax, (std::vector<float>{0.5f, 1.25f}));
    expect_slots(r.cov, kN, {2, 4}, kN);
}

TEST_F(CovFile, OneSurfaceSelected) {
    const std::string path = put(standard_file().bytes);
    const auto r = run_cov(path + "\n0\n\n", SurfaceCounts(kCounts), {3});
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kCovPrompt + lines({" " + path}) + kTypePrompt +
                             lines({"     0", "", " MAXIMUM STANDARD ERROR (BLANK OR 1 STANDARD ERROR):", " "}));
    EXPECT_EQ(r.ec.type, 0);
    EXPECT_EQ(r.ec.maxswitch, 0);
    EXPECT_EQ(r.ec.errmax, (std::vector<float>{0.0f}));
    expect_slots(r.cov, kN, {3}, kN);
}

// A blank name: no file, nothing more asked.
TEST_F(CovFile, BlankName) {
    for (const std::string line : {"", "    "}) {
        const auto r = run_cov(line + "\nnext\n", SurfaceCounts(kCounts), {1});
        ASSERT_EQ(r.run.fatal, "");
        EXPECT_EQ(r.run.out, kCovPrompt + lines({" "}));
        EXPECT_EQ(r.run.rest, "next\n");
        EXPECT_FALSE(r.cf.named());
        EXPECT_EQ(r.cf.name, "");
        EXPECT_FALSE(r.reached_selcov);
    }
}

// The name is taken as typed: trailing blanks go, leading blanks stay (and name no file).
TEST_F(CovFile, NameAsTyped) {
    const std::string path = put(standard_file().bytes);
    auto r = run_cov(path + "      \n1\n\n", SurfaceCounts(kCounts), {1});
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.cf.name, path);
    r = run_cov("  " + path + "\n1\n\n", SurfaceCounts(kCounts), {1});
    EXPECT_EQ(r.run.fatal, "GETCOV - ERROR COVARIANCE FILE NOT FOUND:   " + path);
    EXPECT_EQ(r.run.out, kCovPrompt + lines({"   " + path}));
}

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(CovFile, RoundTrips) {
    const std::vector<std::vector<std::int32_t>> selections = {{1}, {5}, {2, 4}, {1, 3, 5}, {1, 2, 3, 4, 5}};
    for (bool header : {true, false}) {
        const std::string path = put(standard_file(header).bytes);
        for (const auto& ind : selections)
            for (long cdim : {kN, kN + 2}) {  // the caller may give a larger dimension
                SCOPED_TRACE(::testing::Message() << "header " << header << " cdim " << cdim << " first "
                                                  << ind.front() << " of " << ind.size());
                const auto r = run_cov(path + "\n2\n\n", SurfaceCounts(kCounts), ind, cdim);
                ASSERT_EQ(r.run.fatal, "");
                EXPECT_EQ(r.cf.start, header ? kHeader : 0u);
                expect_slots(r.cov, cdim, ind, kN);
            }
    }
}

// The library's record writer frames records exactly as the layout says.
TEST_F(CovFile, SeqWriterFramesTheSameBytes) {
    const CovBytes f = standard_file();
    const std::string path = (dir_ / "seq.cov").string();
    {
        recio::SeqWriter w(recio::outside_run(), path);
        ASSERT_TRUE(w.ok());
        const float version = 4.36f;
        ASSERT_TRUE(w.write({{&version, 4}, {kCounts.data(), 36}}));
        for (int s = 1; s <= kCounts[0]; ++s)
            for (long r = 1; r <= kN; ++r) {
                std::vector<double> col;
                for (long i = 1; i <= r; ++i) col.push_back(cval(s, i, r));
                ASSERT_TRUE(w.write(col.data(), col.size() * 8));
            }
        ASSERT_TRUE(w.close());
    }
    EXPECT_EQ(testutil::read_file(path), f.bytes);
}

TEST_F(CovFile, HeaderTests) {
    struct Case {
        std::string what;
        float version;
        int field;  // count changed by +1, -1 for none
        std::string message;
    };
    const std::vector<Case> cases = [] {
        std::vector<Case> v = {
            {"4.36", 4.36f, -1, ""},
            {"4.99", 4.99f, -1, ""},  // integer part 4
            {"1.0", 1.0f, -1, ""},
            {"5.0", 5.0f, -1, "GETCOV - INCOMPATIBLE VERSION OF COVARIANCE FILE"},
            {"5.0 and counts", 5.0f, 2, "GETCOV - INCOMPATIBLE VERSION OF COVARIANCE FILE"},  // version first
        };
        for (int k = 0; k < 9; ++k)
            v.push_back(
                {"count " + std::to_string(k + 1), 4.36f, k, "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE"});
        return v;
    }();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Counts c = kCounts;
        if (k.field >= 0) ++c[size_t(k.field)];
        const std::string path = put(make_file(&k.version, c, kCounts[0], kN).bytes);
        const auto r = run_cov(path + "\n1\n\nnext\n", SurfaceCounts(kCounts), {2});
        EXPECT_EQ(r.run.fatal, k.message);
        if (!k.message.empty()) {
            // Ended before any covariance record was read and before anything more was asked.
            EXPECT_EQ(r.run.out, kCovPrompt + lines({" " + path}));
            EXPECT_EQ(r.run.rest, "1\n\nnext\n");
        }
    }
    // A header of another fit ends the run even when no covariance record follows it.
    Counts other = kCounts;
    other[2] = 9;
    const float v = 4.36f;
    const std::string path = put(make_file(&v, other, 0, kN).bytes);
    EXPECT_EQ(run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), {1}).run.fatal,
              "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE");
}

// The dependent transformation of the header is compared with the one the surface file
// holds, not with the back-transform code.
TEST_F(CovFile, HeaderTransformationAsRead) {
    Counts c = kCounts;
    c[6] = 5;
    const float v = 4.36f;
    const std::string path = put(make_file(&v, c, c[0], kN).bytes);
    EXPECT_EQ(run_cov(path + "\n1\n\n", SurfaceCounts(c), {1}).run.fatal, "");
    c[6] = 0;
    EXPECT_EQ(run_cov(path + "\n1\n\n", SurfaceCounts(c), {1}).run.fatal,
              "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE");
}

TEST_F(CovFile, OpeningFailures) {
    struct Case {
        std::string name, message;
    };
    const Case cases[] = {
        {(dir_ / "missing.cov").string(), "GETCOV - ERROR COVARIANCE FILE NOT FOUND: " + (dir_ / "missing.cov").string()},
        {dir_.string(), "GETCOV - ERROR COVARIANCE FILE NOT FOUND: " + dir_.string()},  // a directory
        {put("", "empty.cov"), "GETCOV - PREMATURE END OF COVARIANCE FILE"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = run_cov(k.name + "\n1\n\n", SurfaceCounts(kCounts), {1});
        EXPECT_EQ(r.run.fatal, k.message);
        EXPECT_EQ(r.run.out, kCovPrompt + lines({" " + k.name}));
    }
    const auto r = run_cov("", SurfaceCounts(kCounts), {1});
    EXPECT_EQ(r.run.fatal, "GETCOV - PREMATURE END OF INPUT COMMAND FILE");
    EXPECT_EQ(r.run.out, kCovPrompt);
}

TEST_F(CovFile, ArrayDimensionTooSmall) {
    const std::string path = put(standard_file().bytes);
    auto r = run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), {1}, kN - 1);
    EXPECT_EQ(r.run.fatal, "SELCOV - ARRAY DIMENSION TOO SMALL");
    EXPECT_EQ(r.run.out, kCovPrompt + lines({" " + path}));
    r = run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), {1}, kN);
    EXPECT_EQ(r.run.fatal, "");
}

// ---------------------------------------------------------------------------------------
// The error type and the maximum standard errors

TEST_F(CovFile, ErrorTypeAnswers) {
    const std::string path = put(standard_file().bytes);
    struct Case {
        std::string answer, echo, message;
    };
    const Case cases[] = {
        {"0", "     0", ""},
        {"1", "     1", ""},
        {"2", "     2", ""},
        {"\n 3 8", "     3", ""},
        {"4", "     4", ""},
        {"5", "     5", "SELCOV - ILLEGAL ERROR TYPE"},
        {"-1", "    -1", "SELCOV - ILLEGAL ERROR TYPE"},
        {"two", "", "SELCOV - ERROR READING ERROR READING ERROR TYPE"},
        {"", "", "SELCOV - PREMATURE END OF INPUT COMMAND FILE"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        const auto r = run_cov(path + "\n" + k.answer + (k.answer.empty() ? "" : "\n\n"), SurfaceCounts(kCounts), {1});
        EXPECT_EQ(r.run.fatal, k.message);
        const std::string head = kCovPrompt + lines({" " + path}) + kTypePrompt + (k.echo.empty() ? "" : k.echo + "\n");
        if (k.message.empty()) {
            EXPECT_EQ(r.run.out, head + lines({"", " MAXIMUM STANDARD ERROR (BLANK OR 1 STANDARD ERROR):", " "}));
            EXPECT_EQ(r.ec.type, std::stoi(k.answer));
        } else {
            EXPECT_EQ(r.run.out, head);
            EXPECT_EQ(r.ec.type, -7);  // nothing set
        }
    }
}

TEST_F(CovFile, MaximumStandardErrors) {
    const std::string path = put(standard_file().bytes);
    struct Case {
        std::vector<std::int32_t> ind;
        std::string line;
        int maxswitch;
        std::vector<float> errmax;  // empty: the run ends with the non-positive message
    };
    const Case cases[] = {
        {{1, 3, 5}, "", 0, {0, 0, 0}},
        {{1, 3, 5}, "     ", 0, {0, 0, 0}},
        {{1, 3, 5}, "2.5 3 4", 1, {2.5f, 3, 4}},
        {{1, 3, 5}, "  2.5,3,0.1   9 junk", 1, {2.5f, 3, 0.1f}},  // values after the third ignored
        {{1, 3, 5}, "1e-30 2 3", 1, {1e-30f, 2, 3}},
        {{1, 3, 5}, "2*0.5 1", 1, {0.5f, 0.5f, 1}},
        {{1, 3, 5}, "2.5 3", 1, {}},  // too few: the third stays 0
        {{1, 3, 5}, "2.5 3 0", 1, {}},
        {{1, 3, 5}, "2.5 -3 4", 1, {}},
        {{1, 3, 5}, "2.5 x 4", 1, {}},  // reading ends at x
        {{1, 3, 5}, "2.5,,4", 1, {}},   // a null value stays 0
        {{1, 3, 5}, "nan nan nan", 1, {}},
        {{1, 3, 5}, "1 2 1e39", 1, {}},  // beyond single precision
        {{1, 3, 5}, "none", 1, {}},
        {{4}, "0.75", 1, {0.75f}},
        {{4}, "0", 1, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("[" + k.line + "] for " + std::to_string(k.ind.size()));
        const auto r = run_cov(path + "\n1\n" + k.line + "\nnext\n", SurfaceCounts(kCounts), k.ind);
        EXPECT_EQ(r.run.fatal, k.errmax.empty() ? "SELCOV - NON-POSITIVE MAXIMUM STANDARD ERRORS" : "");
        const std::string prompt = k.ind.size() == 1
                                       ? " MAXIMUM STANDARD ERROR (BLANK OR 1 STANDARD ERROR):"
                                       : " MAXIMUM STANDARD ERRORS (BLANK OR  3 STANDARD ERRORS):";
        const size_t end = k.line.find_last_not_of(' ');
        EXPECT_EQ(r.run.out, kCovPrompt + lines({" " + path}) + kTypePrompt +
                                 lines({"     1", "", prompt,
                                        " " + (end == std::string::npos ? "" : k.line.substr(0, end + 1))}));
        EXPECT_EQ(r.run.rest, "next\n");
        if (!k.errmax.empty()) {
            EXPECT_EQ(r.ec.maxswitch, k.maxswitch);
            EXPECT_EQ(r.ec.errmax, k.errmax);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Damaged files and files of other fits

// Cut at every byte: the file is read only up to the last selected surface, so it does
// until it loses a byte of that surface's records.
TEST_F(CovFile, EveryTruncationPoint) {
    struct Case {
        bool header;
        std::vector<std::int32_t> ind;
    };
    const Case cases[] = {{true, {2, 4}}, {true, {5}}, {true, {1}}, {false, {2, 4}}};
    for (const auto& k : cases) {
        const std::string full = standard_file(k.header).bytes;
        const size_t need = (k.header ? kHeader : 0) + size_t(k.ind.back()) * kPerSurface;
        for (size_t len = 0; len < full.size(); ++len) {
            SCOPED_TRACE(::testing::Message() << "header " << k.header << " last " << k.ind.back() << " cut at "
                                              << len);
            const std::string path = put(full.substr(0, len));
            const auto r = run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), k.ind);
            if (len == 0) {
                ASSERT_EQ(r.run.fatal, "GETCOV - PREMATURE END OF COVARIANCE FILE");
            } else if (!k.header || len < kHeader) {
                // No header to tell the counts: the size must be that of the whole file.
                ASSERT_EQ(r.run.fatal, "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE");
            } else if (len < need) {
                ASSERT_EQ(r.run.fatal, "SELCOV - PREMATURE END OF COVARIANCE FILE");
                ASSERT_EQ(r.cov.data.size(), 0u);  // before anything was allocated
            } else {
                ASSERT_EQ(r.run.fatal, "");
                expect_slots(r.cov, kN, k.ind, kN);
            }
        }
    }
}

// A length word with a bit flipped breaks the framing of its record: the run ends when that
// record is read, and records after the last selected surface are never read.
TEST_F(CovFile, FlippedLengthWords) {
    const CovBytes f = standard_file();
    const std::vector<std::int32_t> ind = {2, 4};
    for (size_t w = 0; w < f.words.size(); ++w)
        for (int bit : {0, 3, 12, 31}) {
            SCOPED_TRACE(::testing::Message() << "word at " << f.words[w] << " of surface " << f.owner[w] << " bit "
                                              << bit);
            std::string bytes = f.bytes;
            bytes[f.words[w] + size_t(bit / 8)] ^= char(1 << (bit % 8));
            const std::string path = put(bytes);
            const auto r = run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), ind);
            if (f.owner[w] == 0)  // the header: the file is taken as headerless, and its size is wrong
                ASSERT_EQ(r.run.fatal, "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE");
            else if (f.owner[w] <= ind.back())
                ASSERT_EQ(r.run.fatal, "SELCOV - ERROR READING ERROR COVARIANCE FILE");
            else
                ASSERT_EQ(r.run.fatal, "");
        }
}

// Without a header nothing but the records tells the fit: a file of another fit (another
// knot count or surface count) has another size, and records of the wrong length.
TEST_F(CovFile, HeaderlessFileOfAnotherFit) {
    struct Case {
        int nsurf;
        long n;
        std::vector<std::int32_t> ind;
        std::string message;
    };
    const Case cases[] = {
        {5, kN, {1}, ""},
        {5, kN + 1, {1}, "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE"},  // its first 7 records fit
        {5, kN - 1, {1}, "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE"},
        {6, kN, {1}, "GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.nsurf << " surfaces of order " << k.n);
        const std::string path = put(make_file(nullptr, kCounts, k.nsurf, k.n).bytes);
        EXPECT_EQ(run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), k.ind).run.fatal, k.message);
    }
    // Same size, another shape: 5 surfaces of order 7 hold 1400 bytes; so does one of
    // records with other lengths. The record lengths give it away.
    CovBytes odd;
    for (int k = 0; k < 35; ++k) odd.record(std::string(32, '\0'), 1);
    const std::string path = put(odd.bytes);
    ASSERT_EQ(odd.bytes.size(), 5 * kPerSurface);
    EXPECT_EQ(run_cov(path + "\n1\n\n", SurfaceCounts(kCounts), {1}).run.fatal,
              "SELCOV - ERROR READING ERROR COVARIANCE FILE");
}

// Counts that would ask for an absurd matrix are tested against the file's size first.
TEST_F(CovFile, HugeCountsAllocateNothing) {
    for (std::int32_t knots : {1000000, INT32_MAX - 3}) {
        SCOPED_TRACE(knots);
        Counts c = kCounts;
        c[2] = knots;
        const float v = 4.36f;
        CovBytes f = make_file(&v, c, 0, 0);
        for (long r = 1; r <= 20; ++r) f.record(std::string(size_t(r) * 8, '\0'), 1);
        const std::string path = put(f.bytes);
        const auto r = run_cov(path + "\n1\n\n", SurfaceCounts(c), {1});
        EXPECT_EQ(r.run.fatal, "SELCOV - PREMATURE END OF COVARIANCE FILE");
        EXPECT_EQ(r.cov.data.size(), 0u);
    }
}

// ---------------------------------------------------------------------------------------
// The whole opening of an evaluation run, on a surface file written by an independent
// program and a covariance file made for it.

TEST_F(CovFile, OpeningDialogueOfAnEvaluationRun) {
    // two_surface.cof: 2 surfaces, order 2, 7 knots, head spline 2, head 3, covariance 0,
    // dependent transformation 1, surface spline 1, surface 1; null-space size 5.
    const Counts c = {2, 5, 7, 2, 3, 0, 1, 1, 1};
    const float v = 4.36f;
    const std::string cov_path = put(make_file(&v, c, 2, 12).bytes);
    const std::string surface_path = TESTS_DIR "/engine/data/two_surface.cof";
    const std::string directives = " " + surface_path + "\n2\n1\n1\n" + cov_path + "\n4\n0.25\n";

    evaluate::Selection sel;
    int ztype = -1;
    evaluate::CovarianceFile cf;
    engine::Matrix cov;
    evaluate::ErrorChoice ec;
    std::string after_summary;
    const dialogue_test::Run run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
        evaluate::SurfaceFile sf = evaluate::getsur(in, out);
        engine::SurfaceHead head;
        engine::Variables vars(10);
        std::ostringstream summary;
        evaluate::rdsrf1(summary, *sf.file, sf.bytes, 1, head, vars);
        const int ns = head.surfaces;
        std::vector<double> st[7];
        for (auto& s : st) s.assign(size_t(ns), 0.0);
        engine::Matrix x(head.knots, vars.nvar), xs(head.knots, vars.nss * ns), a(head.nnull, ns), vv(head.knots, ns);
        evaluate::rdsrf2(*sf.file, vars, head, {st[0], st[1], st[2], st[3], st[4], st[5], st[6]}, x.view(), xs.view(),
                         a.view(), vv.view());
        evaluate::selsur(in, out, head.surfaces, head.dtrans, sel);
        ztype = evaluate::getztp(in, out);
        cf = evaluate::getcov(in, out, 4.36f, head, vars);
        ASSERT_TRUE(cf.named());
        evaluate::selcov(in, out, cf, head.surfaces, sel.ind, head.knots, head.nnull, cov, head.nnull + head.knots, ec);
    });
    ASSERT_EQ(run.fatal, "");
    EXPECT_EQ(run.out, lines({"", " SURFACE FILE NAME:", " -----------------", " " + surface_path, "",
                              " SURFACE NUMBERS (0 T0  2):", " 2", "", " TRANSFORM SURFACE VALUES (0-NO, 1-YES):",
                              "     1", "", " TYPE OF SURFACE CALCULATION (0-1):", "   0 - SUMMARY STATISTICS ONLY",
                              "   1 - ALL SURFACE VALUES", "     1"}) +
                           kCovPrompt + lines({" " + cov_path}) + kTypePrompt +
                           lines({"     4", "", " MAXIMUM STANDARD ERROR (BLANK OR 1 STANDARD ERROR):", " 0.25"}));
    EXPECT_EQ(sel.ind, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(sel.back, 1);
    EXPECT_EQ(ztype, 1);
    EXPECT_EQ(ec.type, 4);
    EXPECT_EQ(ec.maxswitch, 1);
    EXPECT_EQ(ec.errmax, (std::vector<float>{0.25f}));
    expect_slots(cov, 12, {2}, 12);
}

}  // namespace
