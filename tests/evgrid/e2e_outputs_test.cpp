// evgrid end to end, output side: every output grid mode, text and binary, for surface
// values and for standard errors, with the values computed here from the model formula;
// the Arc/Info headers and the IDRISI documentation files written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_harness.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace {

using e2e::Case;
using e2e::fulp;
using e2e::opening;

// The grid of these runs: x1 from 0.25 to 1.75 and x2 from 0.25 to 0.75, spacing 0.25
// (7 columns, 3 rows), points at cell corners; u the constant 1.5. Row r lies at
// x2 = 0.25 (4 - r), column i at x1 = 0.25 i.
constexpr int kCols = 7, kRows = 3;
constexpr double kU = 1.5;
double cx(int i) { return 0.25 * i; }
double ry(int r) { return 0.25 * (4 - r); }

const std::vector<std::string> kGrid = {"0", "1", "0.25 1.75 0.25", "2", "0.25 0.75 0.25"};
const std::vector<std::string> kInputs = {"0", "0", "1.5"};  // no mask; u a constant

class Outputs : public e2e::Folder {
protected:
    Case c{false, 2, 0, 20240901};
    void SetUp() override {
        Folder::SetUp();
        c.write_cof(path("s.cof"));
        c.write_cov(path("s.cov"));
    }
    // Value (or model standard error) of surface s at column i of row r.
    double want(int s, int i, int r, bool error) const {
        const auto w = c.basis(s, cx(i), ry(r), kU);
        return error ? c.model_se(s, w) : c.value(s, w);
    }
    // Rows top first, as a grid holds them.
    void expect_rows(const std::vector<double>& got, int s, bool error, const std::string& what) const {
        ASSERT_EQ(got.size(), size_t(kCols * kRows)) << what;
        for (int r = 1; r <= kRows; ++r)
            for (int i = 1; i <= kCols; ++i) {
                const double w = want(s, i, r, error), g = got[size_t((r - 1) * kCols + i - 1)];
                EXPECT_NEAR(g, w, 1.01 * fulp(w) + 1e-12) << what << " row " << r << " column " << i;
            }
    }
    std::vector<double> widen(const std::vector<float>& v) const { return std::vector<double>(v.begin(), v.end()); }
};

// Both kinds of grid in every mode and format: the surfaces' values and their model
// standard errors are those of the model formula at the grid points.
TEST_F(Outputs, EveryModeAndFormat) {
    struct Mode {
        int mode;
        std::string format;   // blank: binary
        std::string suffix;   // file name suffix
    };
    const Mode modes[] = {
        {1, "", ".bin"}, {1, "(4E16.8)", ".txt"}, {2, "", ".flt"}, {2, "(7E16.8)", ".asc"},
        {3, "", ".img"}, {3, "(3E16.8)", ".img"},
    };
    int run_no = 0;
    for (const Mode& m : modes) {
        SCOPED_TRACE("mode " + std::to_string(m.mode) + " format '" + m.format + "'");
        const std::string tag = "r" + std::to_string(++run_no);
        std::vector<std::string> d = opening("1 2", "", 1, "s.cov", 1);
        e2e::append(d, kGrid);
        e2e::append(d, kInputs);
        e2e::append(d, {std::to_string(m.mode), tag + "z1" + m.suffix, tag + "z2" + m.suffix, m.format,
                        std::to_string(m.mode), tag + "e1" + m.suffix, tag + "e2" + m.suffix, m.format});
        const e2e::Result res = run(d);
        ASSERT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(res.err, "");
        for (int s = 1; s <= 2; ++s)
            for (bool error : {false, true}) {
                const std::string name = tag + (error ? "e" : "z") + std::to_string(s) + m.suffix;
                std::vector<double> got;
                if (m.format.empty()) {
                    got = widen(read_floats(name));
                } else {
                    // Text rows: after the header lines of an Arc/Info text grid.
                    got = read_numbers(name, m.mode == 2 ? 5 : 0);
                }
                expect_rows(got, s, error, name);
            }
    }
}

// X,Y,Z files: one record per cell, top row first; text records with the user format,
// binary records of x (4 bytes), y (8 bytes) and the value (4 bytes).
TEST_F(Outputs, XyzRecords) {
    std::vector<std::string> d = opening("2", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"0", "z2.xyz", "(F6.2,F8.4,E16.8)"});
    e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    const auto text = testutil::records(read("z2.xyz"));
    ASSERT_EQ(text.size(), size_t(kCols * kRows));
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i) {
            const std::string& rec = text[size_t((r - 1) * kCols + i - 1)];
            ASSERT_EQ(rec.size(), 30u) << rec;
            EXPECT_DOUBLE_EQ(std::stod(rec.substr(0, 6)), cx(i)) << rec;
            EXPECT_DOUBLE_EQ(std::stod(rec.substr(6, 8)), ry(r)) << rec;
            const double w = want(2, i, r, false);
            EXPECT_NEAR(std::stod(rec.substr(14)), w, 1.01 * fulp(w) + 1e-12) << rec;
        }

    d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"0", "z1.xyz", ""});
    res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    const std::string bytes = read("z1.xyz");
    ASSERT_EQ(bytes.size(), size_t(kCols * kRows) * (4 + 16 + 4));
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i) {
            const char* rec = bytes.data() + size_t((r - 1) * kCols + i - 1) * 24;
            std::int32_t lead, trail;
            float x, z;
            double y;
            std::memcpy(&lead, rec, 4);
            std::memcpy(&x, rec + 4, 4);
            std::memcpy(&y, rec + 8, 8);
            std::memcpy(&z, rec + 16, 4);
            std::memcpy(&trail, rec + 20, 4);
            EXPECT_EQ(lead, 16);
            EXPECT_EQ(trail, 16);
            EXPECT_EQ(x, float(cx(i)));
            EXPECT_EQ(y, ry(r));
            const double w = want(1, i, r, false);
            EXPECT_NEAR(z, w, 1.01 * fulp(w) + 1e-12);
        }
}

// The Arc/Info header of a binary grid, in its .hdr file, and of a text grid at its head,
// for points at cell corners (CENTER keys) and at cell centres (CORNER keys).
TEST_F(Outputs, ArcInfoHeaders) {
    std::vector<std::string> d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"2", "z.flt", ""});
    e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(read("z.hdr"),
              "NCOLS        7\n"
              "NROWS        3\n"
              "XLLCENTER   0.25000000000000    \n"
              "YLLCENTER   0.25000000000000    \n"
              "CELLSIZE    0.25000000000000    \n"
              "BYTEORDER LSBFIRST\n");
    EXPECT_EQ(read("z.flt").size(), size_t(kCols * kRows * 4));

    // G22.14 of 0.25 is F18.14 and four blanks.
    // Cell centres: the limits typed are the outer edges, the points half a cell in.
    d = opening("1", "", 1, "");
    e2e::append(d, {"1", "1", "0.125 1.875 0.25", "2", "0.125 0.875 0.25"});
    e2e::append(d, kInputs);
    e2e::append(d, {"2", "z.asc", "(7(1X,F8.4))"});
    res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    const auto lines = testutil::records(read("z.asc"));
    ASSERT_EQ(lines.size(), 5u + kRows);
    EXPECT_EQ(lines[0], "NCOLS        7");
    EXPECT_EQ(lines[1], "NROWS        3");
    EXPECT_EQ(lines[2], "XLLCORNER   0.12500000000000    ");
    EXPECT_EQ(lines[3], "YLLCORNER   0.12500000000000    ");
    EXPECT_EQ(lines[4], "CELLSIZE    0.25000000000000    ");
    // The same points as the corner grid.
    std::vector<double> got = read_numbers("z.asc", 5);
    ASSERT_EQ(got.size(), size_t(kCols * kRows));
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i)
            EXPECT_NEAR(got[size_t((r - 1) * kCols + i - 1)], want(1, i, r, false), 0.51e-4);
}

// Row formats with no blank before their fields, as directive files give them, write
// readable grids whenever the values leave a blank at the head of each field, and are
// accepted in every text row mode, with masking or without: each row is the row of the
// same run's binary grid written with the format as the conventional formatter writes it
// (checking the rows changes no byte), and splits at blanks into the grid's values,
// within the format's rounding of the model's (the masked cell: the special value).
TEST_F(Outputs, RowFormatsWithoutBlanksWriteAsBefore) {
    // The mask grid's cell 5 holds its special value -9999.
    std::vector<float> m(size_t(kCols * kRows), 1.0f);
    m[4] = -9999.0f;
    write_floats("m.bin", m);
    const std::vector<std::string> masked = {"1", "m.bin", "", "1", "-9999", "0", "1.5"};
    struct Row {
        std::string format;
        bool mask;
        double abs, rel;  // half a unit in the last place written: fixed, or of an E mantissa
    };
    const Row formats[] = {
        {"(10F10.3)", false, 5e-4, 0}, {"(205F9.3)", false, 5e-4, 0}, {"(8F12.4)", false, 5e-5, 0},
        {"(11E10.3)", false, 0, 5e-3}, {"(11F6.2)", false, 5e-3, 0},  {"(11F10.3)", true, 5e-4, 0},
    };
    // Surface 2 and its standard errors; the errors alone, which are never negative, with E.
    int run_no = 0;
    for (const Row& f : formats) {
        const bool values = f.format != "(11E10.3)";
        const std::vector<std::string>& inputs = f.mask ? masked : kInputs;
        const auto directives = [&](int mode, const std::string& name, const std::string& format) {
            std::vector<std::string> d = opening("2", "", values ? 1 : 0, "s.cov", 1);
            e2e::append(d, kGrid);
            e2e::append(d, inputs);
            const std::vector<std::string> special = f.mask ? std::vector<std::string>{"-9999"} : std::vector<std::string>{};
            for (const char* kind : values ? std::vector<const char*>{"z", "e"} : std::vector<const char*>{"e"}) {
                e2e::append(d, {std::to_string(mode)});
                e2e::append(d, special);
                e2e::append(d, {name + kind, format});
            }
            return d;
        };
        const std::string tag = "f" + std::to_string(++run_no);
        ASSERT_EQ(run(directives(1, tag + "b", "")).status, 0);
        for (int mode = 1; mode <= 3; ++mode) {
            SCOPED_TRACE(f.format + (f.mask ? " masked" : "") + ", mode " + std::to_string(mode));
            const std::string name = tag + "m" + std::to_string(mode);
            const e2e::Result res = run(directives(mode, name, f.format));
            ASSERT_EQ(res.status, 0) << res.err;
            for (const char* kind : values ? std::vector<const char*>{"z", "e"} : std::vector<const char*>{"e"}) {
                const bool error = *kind == 'e';
                const std::vector<float> bin = read_floats(tag + "b" + kind);
                ASSERT_EQ(bin.size(), size_t(kCols * kRows));
                std::string rows;
                const recio::Format conventional(f.format);
                for (int r = 0; r < kRows; ++r) {
                    std::vector<recio::Item> items;
                    for (int i = 0; i < kCols; ++i) items.emplace_back(bin[size_t(r * kCols + i)]);
                    conventional.write(rows, items);
                }
                const std::string file = name + kind + (mode == 3 ? ".img" : "");
                std::string text = read(file);
                if (mode == 2)  // after the header lines
                    for (int k = 0; k < (f.mask ? 6 : 5); ++k) text.erase(0, text.find('\n') + 1);
                EXPECT_EQ(text, rows) << file;
                const std::vector<double> got = read_numbers(file, mode == 2 ? (f.mask ? 6 : 5) : 0);
                ASSERT_EQ(got.size(), size_t(kCols * kRows)) << file;
                for (int r = 1; r <= kRows; ++r)
                    for (int i = 1; i <= kCols; ++i) {
                        const size_t k = size_t((r - 1) * kCols + i - 1);
                        if (f.mask && k == 4) {
                            EXPECT_EQ(got[k], -9999.0) << file;
                            continue;
                        }
                        const double w = want(2, i, r, error);
                        EXPECT_NEAR(got[k], w, f.abs + f.rel * std::abs(w) + fulp(w)) << file << " row " << r << " column " << i;
                    }
            }
        }
    }
}

// An existing header file that fits the grid is kept as it is; a run whose own grid file
// already exists stops at its existence test before anything is written.
TEST_F(Outputs, ArcInfoHeaderKeptAndGridRefused) {
    std::vector<std::string> d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"2", "z.flt", ""});
    // A compatible header written by hand, with keys in lower case and other spacing.
    write("z.hdr", "ncols 7\nnrows 3\nxllcenter 0.25\nyllcenter 0.25\ncellsize 0.25\nbyteorder lsbfirst\n");
    e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(read("z.hdr"), "ncols 7\nnrows 3\nxllcenter 0.25\nyllcenter 0.25\ncellsize 0.25\nbyteorder lsbfirst\n");
    const std::string first = read("z.flt");
    EXPECT_EQ(first.size(), size_t(kCols * kRows * 4));

    // Run again: the grid exists.
    res = run(d);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "GETOUT - OUTPUT GRID ALREADY EXISTS: z.flt\n");
    EXPECT_EQ(read("z.flt"), first);
    EXPECT_EQ(res.out.find("EVGRID SUMMARY STATISTICS"), std::string::npos);

    // A header of another grid is refused, and nothing is written.
    std::filesystem::remove(path("z.flt"));
    write("z.hdr", "NCOLS 8\nNROWS 3\nXLLCENTER 0.25\nYLLCENTER 0.25\nCELLSIZE 0.25\n");
    res = run(d);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "CHKHED - INCOMPATIBLE NCOLS\n");
    EXPECT_FALSE(exists("z.flt"));
}

// A name beside a binary Arc/Info grid that is no regular file (a FIFO, which a plain
// open would wait on forever) is never opened: it is an output name in the way.
TEST_F(Outputs, ArcInfoHeaderNameNotARegularFile) {
    std::vector<std::string> d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"2", "a1.flt", ""});
    ASSERT_EQ(::mkfifo(path("a1.hdr").c_str(), 0600), 0);
    const e2e::Result res = run(d, "timeout 30");
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "GETOUT - OUTPUT GRID ALREADY EXISTS: a1.hdr\n");
    EXPECT_FALSE(exists("a1.flt"));
}

// The IDRISI documentation files of surface and error images: the image's extent, the
// statistics of its values (whole numbers around the extremes, average, count), the units
// and the comment and lineage lines.
TEST_F(Outputs, IdrisiDocumentation) {
    std::vector<std::string> d = opening("2", "", 1, "s.cov", 1);
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"3", "surf", "", "3", "err.dat", "(7F12.6)"});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    ASSERT_TRUE(exists("surf.img"));
    ASSERT_TRUE(exists("err.img"));

    // The statistics from the values written.
    double zmin = 1e30, zmax = -1e30, zsum = 0, emin = 1e30, emax = -1e30, esum = 0;
    const std::vector<float> z = read_floats("surf.img");
    const std::vector<double> e = read_numbers("err.img");
    ASSERT_EQ(z.size(), 21u);
    ASSERT_EQ(e.size(), 21u);
    for (int k = 0; k < 21; ++k) {
        zmin = std::min<double>(zmin, z[k]);
        zmax = std::max<double>(zmax, z[k]);
        zsum += z[k];
        const double se = want(2, k % 7 + 1, k / 7 + 1, true);
        emin = std::min(emin, double(float(se)));
        emax = std::max(emax, double(float(se)));
        esum += double(float(se));
    }
    const std::string stamp_line = e2e::mask_stamp(res.out.substr(res.out.rfind("PROGRAM EVGRID")));
    auto doc = [&](const std::string& name, const char* type, double mn, double mx, double sum, const char* comment) {
        char avg[64];
        std::snprintf(avg, sizeof avg, "%.6g", static_cast<double>(static_cast<float>(sum / 21)));
        const auto lines = testutil::records(e2e::mask_stamp(read(name)));
        ASSERT_EQ(lines.size(), 25u) << name;
        EXPECT_EQ(lines[0], "file title  : " + std::string(name == "surf.doc" ? "surf.img" : "err.img"));
        EXPECT_EQ(lines[1], "data type   : real");
        EXPECT_EQ(lines[2], std::string("file type   : ") + type);
        EXPECT_EQ(lines[3], "columns     :      7");
        EXPECT_EQ(lines[4], "rows        :      3");
        EXPECT_EQ(lines[5], "ref. system : plane");
        EXPECT_EQ(lines[6], "ref. units  : m");
        EXPECT_EQ(lines[7], "unit dist.  :  1.0");
        // Cell edges: half a spacing beyond the outer points.
        EXPECT_EQ(std::stod(lines[8].substr(14)), 0.125);
        EXPECT_EQ(std::stod(lines[9].substr(14)), 1.875);
        EXPECT_EQ(std::stod(lines[10].substr(14)), 0.125);
        EXPECT_EQ(std::stod(lines[11].substr(14)), 0.875);
        EXPECT_EQ(lines[12], "pos'n error :  0.0");
        EXPECT_EQ(std::stod(lines[13].substr(14)), 0.25);
        EXPECT_EQ(std::stoi(lines[14].substr(14)), int(std::floor(mn)));
        EXPECT_EQ(std::stoi(lines[15].substr(14)), int(std::ceil(mx)));
        EXPECT_EQ(lines[16], "value units : km");
        EXPECT_EQ(lines[17], "value error : unknown");
        EXPECT_EQ(lines[18], "flag value  : ");
        EXPECT_EQ(lines[19], "flag def'n  : ");
        EXPECT_EQ(lines[20], "legend cats :  0");
        ASSERT_EQ(lines[21].substr(0, 39), "comment     : AVERAGE GRID VALUE     = ");
        EXPECT_NEAR(std::stod(lines[21].substr(39)), sum / 21, 5e-6 * std::abs(sum / 21)) << avg;
        EXPECT_EQ(lines[22], "comment     : NUMBER OF GRID VALUES  =         21");
        EXPECT_EQ(lines[23], std::string("comment     : ") + comment);
        EXPECT_EQ(lines[24], "lineage     : " + std::string(recio::trim_right(stamp_line.substr(0, stamp_line.find('\n')))));
    };
    doc("surf.doc", "binary", zmin, zmax, zsum, "SURFACE COEFFICIENT FILE = s.cof");
    doc("err.doc", "ascii", emin, emax, esum, "ERROR COVARIANCE FILE = s.cov");
}

// Surface images in IDRISI mode with error grids in another mode: only the images get
// documentation files; with the type of surface calculation 0 and no covariances no grid
// file is written at all.
TEST_F(Outputs, DocumentationOnlyForImagesAndNoGridsWithoutOutputs) {
    std::vector<std::string> d = opening("1", "", 1, "s.cov", 1);
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"3", "z1", "", "1", "e1.bin", ""});
    e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_TRUE(exists("z1.doc"));
    EXPECT_TRUE(exists("e1.bin"));
    EXPECT_FALSE(exists("e1.doc"));

    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    c.write_cof(path("s.cof"));
    d = opening("1 2", "", 0, "");
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir_)) files += f.path().filename() != "s.cof";
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(res.out.find("OUTPUT SURFACE GRIDS"), std::string::npos);
    EXPECT_EQ(res.out.find("OUTPUT ERROR GRIDS"), std::string::npos);
}

}  // namespace

namespace {

// A surface coefficients file name longer than the comment line's field leaves room for:
// the documentation file names it whole, so that an image always says where it came from.
TEST_F(Outputs, LongSurfaceFileNameNamedWhole) {
    const std::string name = "surfaces_of_the_head_variable_case_fitted.cof";  // 45 characters
    std::filesystem::rename(path("s.cof"), path(name));
    std::vector<std::string> d = opening("1", "", 1, "");
    d[0] = name;
    e2e::append(d, kGrid);
    e2e::append(d, kInputs);
    e2e::append(d, {"3", "z", ""});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    const auto lines = testutil::records(read("z.doc"));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[23], "comment     : SURFACE COEFFICIENT FILE = " + name);
}

}  // namespace
