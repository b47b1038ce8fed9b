// evgrid end to end, input side: a head covariate taken from an input grid in every mode
// and format, mask grids and special values, surface variables with a grid per selected
// surface, and maximum standard errors; values computed here from the model formula.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::Case;
using e2e::fulp;
using e2e::opening;

constexpr int kCols = 7, kRows = 3;
double cx(int i) { return 0.25 * i; }
double ry(int r) { return 0.25 * (4 - r); }
// The covariate grid: exact in single precision, different in every cell.
float ucell(int i, int r) { return float(-1.5 + 0.125 * i + 0.25 * r); }

const std::vector<std::string> kGrid = {"0", "1", "0.25 1.75 0.25", "2", "0.25 0.75 0.25"};

class Inputs : public e2e::Folder {
protected:
    Case c{false, 2, 0, 777};
    void SetUp() override {
        Folder::SetUp();
        c.write_cof(path("s.cof"));
        c.write_cov(path("s.cov"));
    }
    // Grid text: rows top first, `per_line` values to a line.
    static std::string rows_text(const std::vector<float>& v, int per_line) {
        std::string s;
        char buf[32];
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < kCols; ++i) {
                std::snprintf(buf, sizeof buf, "%.9g", double(v[size_t(r * kCols + i)]));
                s += buf;
                s += ((i + 1) % per_line == 0 || i == kCols - 1) ? "\n" : " ";
            }
        return s;
    }
    static std::vector<float> ugrid() {
        std::vector<float> v;
        for (int r = 1; r <= kRows; ++r)
            for (int i = 1; i <= kCols; ++i) v.push_back(ucell(i, r));
        return v;
    }
    static std::string arc_header(bool nodata, double special = -9999) {
        std::string h = "NCOLS 7\nNROWS 3\nXLLCENTER 0.25\nYLLCENTER 0.25\nCELLSIZE 0.25\n";
        if (nodata) h += "NODATA_VALUE " + std::to_string(special) + "\n";
        return h;
    }
    static std::string idrisi_doc(const std::string& file_type, const std::string& flag = "") {
        return "file title  : u\ndata type   : real\nfile type   : " + file_type +
               "\ncolumns     :      7\nrows        :      3\nref. system : plane\nref. units  : m\n"
               "unit dist.  :  1.0\nmin. X      : 0.125\nmax. X      : 1.875\nmin. Y      : 0.125\n"
               "max. Y      : 0.875\npos'n error :  0.0\nresolution  : 0.25\nmin. value  :     -2\n"
               "max. value  :      1\nvalue units : \nvalue error : unknown\nflag value  : " +
               flag + "\nflag def'n  : \nlegend cats :  0\n";
    }
    // The surface 1 grid of a run that took u from `udir` lines, written binary.
    std::vector<float> run_with(const std::vector<std::string>& inputs, e2e::Result& res, const std::string& out) {
        std::vector<std::string> d = opening("1", "", 1, "");
        e2e::append(d, kGrid);
        e2e::append(d, inputs);
        e2e::append(d, {"1", out, ""});
        res = run(d);
        return read_floats(out);
    }
};

// The covariate from an input grid of every mode and format gives the values of the
// model formula at every cell, as the same values typed in one by one would.
TEST_F(Inputs, CovariateFromEveryGridKind) {
    const std::vector<float> u = ugrid();
    write("u_gen.txt", rows_text(u, 3));  // three values to a line: rows span lines
    write_floats("u_gen.bin", u);
    write("u_arc.asc", arc_header(false) + rows_text(u, 7));
    write_floats("u_arc.flt", u);
    write("u_arc.hdr", arc_header(false) + "BYTEORDER LSBFIRST\n");
    write_floats("u_idb", u);
    write("u_idb.doc", idrisi_doc("binary"));
    write("u_idt.img", rows_text(u, 5));
    write("u_idt.doc", idrisi_doc("ascii"));
    struct Kind {
        std::vector<std::string> lines;
    };
    const Kind kinds[] = {
        {{"0", "1", "u_gen.txt", "(free)", "0"}}, {{"0", "1", "u_gen.bin", "", "0"}},
        {{"0", "2", "u_arc.asc"}},                {{"0", "2", "u_arc.flt"}},
        {{"0", "3", "u_idb"}},                    {{"0", "3", "u_idt"}},
    };
    int k = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.lines[2]);
        e2e::Result res;
        const auto z = run_with(kind.lines, res, "z" + std::to_string(++k));
        ASSERT_EQ(res.status, 0) << res.err;
        ASSERT_EQ(z.size(), size_t(kCols * kRows));
        for (int r = 1; r <= kRows; ++r)
            for (int i = 1; i <= kCols; ++i) {
                const double w = c.value(1, c.basis(1, cx(i), ry(r), ucell(i, r)));
                EXPECT_NEAR(z[size_t((r - 1) * kCols + i - 1)], w, 1.01 * fulp(w) + 1e-12) << r << "," << i;
            }
    }
}

// Mask grids of every kind, and a special value in a variable grid: the cells holding the
// special value get the output special value and are left out of the X,Y,Z file and of
// the counts; the masking switch makes the dialogue ask for the output special value.
TEST_F(Inputs, MasksAndSpecialValues) {
    std::vector<float> m(size_t(kCols * kRows), 1.0f);
    m[2] = -9999.0f;   // row 1 column 3
    m[15] = -9999.0f;  // row 3 column 2
    write_floats("m_gen.bin", m);
    write("m_arc.asc", arc_header(true) + rows_text(m, 7));
    write_floats("m_idb", m);
    write("m_idb.doc", idrisi_doc("binary", "-9999"));
    std::vector<float> u = ugrid();
    u[6] = -5.0f;  // row 1 column 7: the special value of the covariate grid
    write("u.txt", rows_text(u, 7));
    const std::vector<std::vector<std::string>> masks = {
        {"1", "m_gen.bin", "", "1", "-9999"}, {"2", "m_arc.asc"}, {"3", "m_idb"}};
    int k = 0;
    for (const auto& mask : masks) {
        SCOPED_TRACE(mask[1]);
        const std::string tag = std::to_string(++k);
        std::vector<std::string> d = opening("1", "", 1, "");
        e2e::append(d, kGrid);
        e2e::append(d, mask);
        e2e::append(d, {"1", "u.txt", "(7F8.3)", "1", "-5"});
        e2e::append(d, {"0", "-77", "z" + tag + ".xyz", "(2F8.3,E16.8)"});
        const e2e::Result res = run(d);
        ASSERT_EQ(res.status, 0) << res.err;
        EXPECT_NE(res.out.find("\n SPECIAL VALUE FOR OUTPUT GRIDS:\n   -77.0000    \n"), std::string::npos);
        const auto recs = testutil::records(read("z" + tag + ".xyz"));
        ASSERT_EQ(recs.size(), size_t(kCols * kRows - 3));
        size_t q = 0;
        for (int r = 1; r <= kRows; ++r)
            for (int i = 1; i <= kCols; ++i) {
                const size_t cell = size_t((r - 1) * kCols + i - 1);
                if (cell == 2 || cell == 15 || cell == 6) continue;
                const std::string& rec = recs[q++];
                EXPECT_EQ(std::stod(rec.substr(0, 8)), cx(i)) << rec;
                EXPECT_EQ(std::stod(rec.substr(8, 8)), ry(r)) << rec;
                const double w = c.value(1, c.basis(1, cx(i), ry(r), u[cell]));
                EXPECT_NEAR(std::stod(rec.substr(16)), w, 1.01 * fulp(w) + 1e-12) << rec;
            }
        EXPECT_NE(res.out.find(" NUMBER OF CELLS =      18"), std::string::npos) << res.out;
    }

    // The same masks in a generic grid: special values in the masked cells.
    std::vector<std::string> d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, masks[1]);
    e2e::append(d, {"1", "u.txt", "x", "1", "-5"});
    e2e::append(d, {"1", "-77", "z.bin", ""});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    const std::vector<float> z = read_floats("z.bin");
    ASSERT_EQ(z.size(), size_t(kCols * kRows));
    EXPECT_EQ(z[2], -77.0f);
    EXPECT_EQ(z[15], -77.0f);
    EXPECT_EQ(z[6], -77.0f);
    EXPECT_NE(z[0], -77.0f);
}

// A mask grid with every cell at its special value: no cell is evaluated, the count is 0,
// the average stays 0 and the extremes keep their starting values.
TEST_F(Inputs, EverythingMasked) {
    write_floats("m.bin", std::vector<float>(size_t(kCols * kRows), -1.0f));
    std::vector<std::string> d = opening("1", "", 1, "");
    e2e::append(d, kGrid);
    e2e::append(d, {"1", "m.bin", "", "1", "-1", "0", "2.5"});
    e2e::append(d, {"1", "-9", "z.bin", ""});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(read_floats("z.bin"), std::vector<float>(size_t(kCols * kRows), -9.0f));
    EXPECT_NE(e2e::from_line(res.out, " EVGRID SUMMARY STATISTICS")
                  .find(" OUTPUT GRID FOR SURFACE   1\n"
                        " MINIMUM VALUE   =   0.100E+21  MAXIMUM VALUE =  -0.100E+21\n"
                        " NUMBER OF CELLS =       0      AVERAGE VALUE =    0.00    \n"),
              std::string::npos)
        << res.out;
}

// Maximum standard errors: a cell whose model standard error exceeds its surface's maximum
// gets the special values in both grids and is not counted.
TEST_F(Inputs, MaximumStandardErrors) {
    // The largest and smallest standard errors of surface 2 over the grid; the maximum
    // lies between them.
    std::vector<double> se;
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i) se.push_back(c.model_se(2, c.basis(2, cx(i), ry(r), 0.5)));
    std::vector<double> sorted = se;
    std::sort(sorted.begin(), sorted.end());
    const std::string typed = std::to_string(0.5 * (sorted[10] + sorted[11]));
    const double limit = double(std::stof(typed));  // the maximum is single precision
    std::vector<std::string> d = opening("1 2", "", 1, "s.cov", 1, "1e10 " + typed);
    e2e::append(d, kGrid);
    e2e::append(d, {"0", "0", "0.5"});
    e2e::append(d, {"1", "-1", "z1.bin", "z2.bin", "", "1", "-2", "e1.bin", "e2.bin", ""});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    const auto z1 = read_floats("z1.bin"), z2 = read_floats("z2.bin"), e2 = read_floats("e2.bin");
    int kept = 0;
    for (size_t k = 0; k < se.size(); ++k) {
        EXPECT_NE(z1[k], -1.0f);  // surface 1's maximum passes every cell
        if (se[k] > limit) {
            EXPECT_EQ(z2[k], -1.0f) << k;
            EXPECT_EQ(e2[k], -2.0f) << k;
        } else {
            ++kept;
            EXPECT_NEAR(e2[k], se[k], 1.01 * fulp(se[k]) + 1e-12) << k;
        }
    }
    EXPECT_EQ(kept, 11);
    EXPECT_NE(res.out.find(" NUMBER OF CELLS =      21"), std::string::npos);
    EXPECT_NE(res.out.find(" NUMBER OF CELLS =      11"), std::string::npos);
}

// Surface variables: the mode is asked once, then a grid (with its own format and special
// value option) per selected surface; each surface is evaluated with its own grid.
TEST_F(Inputs, SurfaceVariableGridPerSurface) {
    Case sc(true, 3, 0, 4242);
    std::filesystem::remove(path("s.cof"));
    std::filesystem::remove(path("s.cov"));
    sc.write_cof(path("s.cof"));
    sc.write_cov(path("s.cov"));
    // x2 of surface s at cell (i, r): its own values in [0, 1].
    auto x2 = [](int s, int i, int r) { return float(((i * 3 + r * 5 + s * 7) % 16) / 16.0); };
    std::vector<float> g1, g3;
    for (int r = 1; r <= kRows; ++r)
        for (int i = 1; i <= kCols; ++i) {
            g1.push_back(x2(1, i, r));
            g3.push_back(x2(3, i, r));
        }
    write_floats("x2_1.bin", g1);
    write("x2_3.txt", rows_text(g3, 4));
    // x1 along the columns; the rows' coordinate is no variable of the surfaces.
    std::vector<std::string> d = opening("1 3", "", 1, "s.cov", 2);
    e2e::append(d, {"0", "1", "0.25 1.75 0.25", "0", "10 20 5"});
    e2e::append(d, {"0", "1", "x2_1.bin", "", "0", "x2_3.txt", "*", "0"});
    e2e::append(d, {"1", "z1.bin", "z3.bin", "", "1", "e1.bin", "e3.bin", ""});
    const e2e::Result res = run(d);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_NE(res.out.find("\n INPUT GRIDS FOR SURFACE INDEPENDENT VARIABLE   2:\n"
                           " ------------------------------------------------\n"
                           "\n MODE OF 1ST INDEPENDENT VARIABLE (0-3):\n"),
              std::string::npos)
        << res.out;
    EXPECT_NE(res.out.find(" INPUT GRID FILE NAME FOR SURFACE  1:\n"), std::string::npos);
    EXPECT_NE(res.out.find(" INPUT GRID FILE NAME FOR SURFACE  3:\n"), std::string::npos);
    for (int s : {1, 3}) {
        const auto z = read_floats("z" + std::to_string(s) + ".bin");
        const auto e = read_floats("e" + std::to_string(s) + ".bin");
        ASSERT_EQ(z.size(), size_t(kCols * kRows));
        for (int r = 1; r <= kRows; ++r)
            for (int i = 1; i <= kCols; ++i) {
                const auto w = sc.basis(s, cx(i), x2(s, i, r));
                const double f = sc.value(s, w);
                // Prediction standard errors: the error variance added.
                const double pe = std::sqrt(sc.var[s - 1] * sc.quad(s, w) + sc.var[s - 1]);
                const size_t k = size_t((r - 1) * kCols + i - 1);
                EXPECT_NEAR(z[k], f, 1.01 * fulp(f) + 1e-12) << s << ":" << r << "," << i;
                EXPECT_NEAR(e[k], pe, 1.01 * fulp(pe) + 1e-12) << s << ":" << r << "," << i;
            }
    }
}

}  // namespace
