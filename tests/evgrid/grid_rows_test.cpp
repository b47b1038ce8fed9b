// Grid rows: the records each mode writes, rows read back, masks, constants, and the
// failures of short or unreadable grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "evgrid/grid_rows.hpp"
#include "evgrid/idrisi.hpp"
#include "evgrid/output_grids.hpp"
#include "grid_harness.hpp"

namespace {

using dialogue_test::drive;
using dialogue_test::lines;
using gridtest::spec;
namespace fs = std::filesystem;

class GridRows : public gridtest::ScratchDir {
protected:
    // Opens an input grid through the dialogue of a head variable.
    static evgrid::InputGrid open_input(const std::string& directives, const evgrid::GridGeometry& g, int& mode) {
        std::vector<evgrid::InputGrid> sets(1);
        int counter = 0, mask = 0;
        const std::vector<int> surfaces = {0};
        const auto run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
            evgrid::getind(counter, in, out, mask, 1, surfaces, mode, g,
                           engine::MatView<evgrid::InputGrid>(sets.data(), 1, 1, 1), 0);
        });
        EXPECT_EQ(run.fatal, "");
        return std::move(sets[0]);
    }
    static evgrid::OutputGrids open_output(const std::string& directives, const evgrid::GridGeometry& g, int mask) {
        evgrid::OutputGrids grids;
        int counter = 0;
        const std::vector<int> ind = {1};
        const auto run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
            evgrid::outgrd(in, out, grids, mask, ind, counter, g, recio::outside_run());
        });
        EXPECT_EQ(run.fatal, "");
        return grids;
    }
    // Writes every row of values (row 1 first) to the one grid of `grids`.
    static void write_rows(evgrid::OutputGrids& grids, const evgrid::GridGeometry& g, const std::vector<std::vector<float>>& rows,
                           int mask) {
        for (int r = 1; r <= g.rows(); ++r) {
            const double y = g.first[1] + (g.rows() - r) * g.spacing[1];
            evgrid::wrtrow(r, grids.mode, grids.files[0], g, y, rows[size_t(r - 1)], mask, grids.special);
        }
        ASSERT_TRUE(grids.files[0].close());
    }
    // write_rows' fatal message, or "" when every row was written.
    static std::string write_failure(evgrid::OutputGrids& grids, const evgrid::GridGeometry& g,
                                     const std::vector<std::vector<float>>& rows, int mask = 0) {
        try {
            write_rows(grids, g, rows, mask);
        } catch (const recio::Fatal& e) {
            return e.what();
        }
        return "";
    }
    // Reads every row of one input grid in entry 1 of a two-entry table (entry 0: no mask).
    static std::vector<std::vector<float>> read_rows(evgrid::InputGrid& grid, int mode, const evgrid::GridGeometry& g) {
        std::vector<evgrid::InputGrid> table(2);
        table[1] = std::move(grid);
        const std::vector<int> modes = {0, mode};
        engine::Matrix vars(g.columns(), 1);
        std::vector<float> zz(size_t(g.columns()));
        std::vector<int> spflag(size_t(g.columns()));
        std::vector<std::vector<float>> rows;
        for (int r = 1; r <= g.rows(); ++r) {
            evgrid::getrow(r, 0, modes, table, g, vars.view(), zz, spflag);
            rows.emplace_back(vars.data.begin(), vars.data.end());
        }
        return rows;
    }
    static std::string row_failure(evgrid::InputGrid& grid, int mode, const evgrid::GridGeometry& g) {
        try {
            read_rows(grid, mode, g);
        } catch (const recio::Fatal& e) {
            return e.what();
        }
        return "";
    }
};

// The rows of a grid whose values are exact in two decimals: value = row + column / 4.
std::vector<std::vector<float>> quarter_rows(const evgrid::GridGeometry& g) {
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= g.rows(); ++r) {
        rows.emplace_back();
        for (int i = 1; i <= g.columns(); ++i) rows.back().push_back(float(r) + float(i) / 4.0f - 0.5f * float(r % 2));
    }
    return rows;
}

TEST_F(GridRows, XyzTextRecordsRunFromTheTopRow) {
    const auto g = spec(0, 0, 0, 1, 3, 2);
    auto grids = open_output("0\nxyz.txt\n(2F5.1,F7.2)\n", g, 0);
    write_rows(grids, g, {{1, 2, 3}, {4, 5, 6}}, 0);
    EXPECT_EQ(read("xyz.txt"), lines({"  0.0  1.0   1.00", "  1.0  1.0   2.00", "  2.0  1.0   3.00",
                                      "  0.0  0.0   4.00", "  1.0  0.0   5.00", "  2.0  0.0   6.00"}));
}

TEST_F(GridRows, XyzBinaryRecordsLeaveOutSpecialCellsWhenMasking) {
    // x single, y double, value single; the cell equal to the special value is left out.
    const auto g = spec(1, 10, 20, 0.5, 2, 2);  // points at 10.25, 10.75 and 20.25, 20.75
    auto grids = open_output("0\n-9999\nxyz.bin\n\n", g, 1);
    write_rows(grids, g, {{1.5f, -9999.0f}, {-9999.5f, 2.5f}}, 1);
    recio::SeqReader in("xyz.bin");
    std::vector<unsigned char> rec;
    struct Cell {
        float x;
        double y;
        float z;
    };
    std::vector<Cell> cells;
    while (in.read(rec) == recio::SeqReader::Status::ok) {
        ASSERT_EQ(rec.size(), 16u);
        Cell c;
        std::memcpy(&c.x, rec.data(), 4);
        std::memcpy(&c.y, rec.data() + 4, 8);
        std::memcpy(&c.z, rec.data() + 12, 4);
        cells.push_back(c);
    }
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].x, 10.25f);
    EXPECT_EQ(cells[0].y, 20.75);
    EXPECT_EQ(cells[0].z, 1.5f);
    EXPECT_EQ(cells[1].x, 10.25f);
    EXPECT_EQ(cells[1].y, 20.25);
    EXPECT_EQ(cells[1].z, -9999.5f);
    EXPECT_EQ(cells[2].x, 10.75f);
    EXPECT_EQ(cells[2].z, 2.5f);
    EXPECT_EQ(read("xyz.bin").size(), 3u * (16u + 8u));
}

TEST_F(GridRows, XyzWithoutMaskingWritesEveryCell) {
    const auto g = spec(0, 0, 0, 1, 2, 1);
    auto grids = open_output("0\nxyz.txt\n(3F8.1)\n", g, 0);
    write_rows(grids, g, {{-9999.0f, 1.0f}}, 0);
    EXPECT_EQ(read("xyz.txt"), lines({"     0.0     0.0 -9999.0", "     1.0     0.0     1.0"}));
}

TEST_F(GridRows, XCoordinatesByMultiplication) {
    // 0.1 added 9 times is not 0.9; 0 + 9 * 0.1 rounded to single precision is.
    const auto g = spec(0, 0, 0, 0.1, 10, 1);
    auto grids = open_output("0\nx.bin\n\n", g, 0);
    write_rows(grids, g, {std::vector<float>(10, 0.0f)}, 0);
    recio::SeqReader in("x.bin");
    std::vector<unsigned char> rec;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(in.read(rec), recio::SeqReader::Status::ok);
        float x;
        std::memcpy(&x, rec.data(), 4);
        EXPECT_EQ(x, static_cast<float>(i * 0.1)) << i;
    }
}

TEST_F(GridRows, BinaryRowsRoundTrip) {
    // Generic grids (sequential records), Arc/Info grids and IDRISI images (records by
    // row number) written, then read back as input grids of the same kind.
    const auto g = spec(0, 0, 0, 1, 100, 50);
    const auto rows = quarter_rows(g);
    struct Case {
        int mode;
        const char* out;  // output dialogue
        const char* in;   // input dialogue
        const char* file;
    };
    const Case cases[] = {
        {1, "1\ngen.bin\n\n", "1\ngen.bin\n\n0\n", "gen.bin"},
        {2, "2\narc.flt\n\n", "2\narc.flt\n", "arc.flt"},
        {3, "3\nidr\n\n", "3\nidr.img\n", "idr.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto grids = open_output(c.out, g, 0);
        write_rows(grids, g, rows, 0);
        EXPECT_EQ(read(c.file).size(), 20000u);  // 100 columns x 50 rows x 4 bytes
        if (c.mode == 3) {
            evgrid::wrtdoc(grids.names[0], "", g, 0, 0, 0.0f, "", {0, 1, 0, 1, -1, -1}, "", "", recio::outside_run());
        }
        int mode = 0;
        auto in = open_input(c.in, g, mode);
        ASSERT_EQ(mode, c.mode);
        EXPECT_EQ(read_rows(in, mode, g), rows);
    }
    // Row r is record r: the first 400 bytes are the top row.
    const auto bytes = read_floats("gen.bin");
    EXPECT_EQ(std::vector<float>(bytes.begin(), bytes.begin() + 100), rows[0]);
}

TEST_F(GridRows, TextRowsRoundTrip) {
    // A row of 12 values written 5 to a line covers three lines and is read back whole.
    const auto g = spec(0, 0, 0, 1, 12, 3);
    const auto rows = quarter_rows(g);
    struct Case {
        int mode;
        const char* out;
        const char* in;
        const char* file;
    };
    const Case cases[] = {
        {1, "1\ngen.txt\n(5F8.2)\n", "1\ngen.txt\n(5F8.2)\n0\n", "gen.txt"},
        {2, "2\narc.asc\n(5(1X,F7.2))\n", "2\narc.asc\n", "arc.asc"},
        {3, "3\nidr\n(5F8.2)\n", "3\nidr\n", "idr.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto grids = open_output(c.out, g, 0);
        write_rows(grids, g, rows, 0);
        if (c.mode == 3) {
            evgrid::wrtdoc(grids.names[0], "(5F8.2)", g, 0, 0, 0.0f, "", {0, 1, 0, 1, -1, -1}, "", "", recio::outside_run());
        }
        int mode = 0;
        auto in = open_input(c.in, g, mode);
        EXPECT_EQ(read_rows(in, mode, g), rows);
    }
    const auto text = testutil::records(read("gen.txt"));
    ASSERT_EQ(text.size(), 9u);
    EXPECT_EQ(text[0], "    0.75    1.00    1.25    1.50    1.75");
    EXPECT_EQ(text[2], "    3.25    3.50");
    EXPECT_EQ(text[3], "    2.25    2.50    2.75    3.00    3.25");
}

TEST_F(GridRows, EachTextRowStartsOnANewLine) {
    // A row ends where its last value is; the rest of that line is passed over.
    const auto g = spec(0, 0, 0, 1, 3, 2);
    write("shared.txt", "1 2 3 4 5 6\n7 8 9\n");
    int mode = 0;
    auto in = open_input("1\nshared.txt\n(A)\n0\n", g, mode);
    EXPECT_EQ(read_rows(in, mode, g), (std::vector<std::vector<float>>{{1, 2, 3}, {7, 8, 9}}));
}

TEST_F(GridRows, MasksAccumulateConstantsFillAndGridVariablesStay) {
    const auto g = spec(0, 0, 0, 1, 3, 2);
    write("mask.txt", "0 -9999 0\n0 0 0\n");
    write_floats("v.bin", {1, 2, -1, 4, 5, 6});
    int mask_mode = 0, var_mode = 0;
    std::vector<evgrid::InputGrid> table(4);
    table[0] = open_input("1\nmask.txt\n(3F8.0)\n1\n-9999\n", g, mask_mode);
    table[2] = open_input("1\nv.bin\n\n1\n-1\n", g, var_mode);
    table[3].con = 2.5f;
    const std::vector<int> modes = {mask_mode, -1, var_mode, 0};
    engine::Matrix vars(3, 3, 7.0);
    std::vector<float> zz(3);
    std::vector<int> spflag(3, 0);
    evgrid::getrow(1, 0, modes, table, g, vars.view(), zz, spflag);
    EXPECT_EQ(spflag, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(vars.data, (std::vector<double>{7, 7, 7, 1, 2, -1, 2.5, 2.5, 2.5}));
    spflag.assign(3, 0);
    evgrid::getrow(2, 0, modes, table, g, vars.view(), zz, spflag);
    EXPECT_EQ(spflag, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(vars.data, (std::vector<double>{7, 7, 7, 4, 5, 6, 2.5, 2.5, 2.5}));
}

TEST_F(GridRows, SurfaceVariableEntriesStartAtOne) {
    const auto g = spec(0, 0, 0, 1, 2, 1);
    write("s.txt", "3 4\n");
    int mode = 0;
    std::vector<evgrid::InputGrid> table(2);
    table[0].con = 9.0f;
    table[1] = open_input("1\ns.txt\n(2F4.0)\n0\n", g, mode);
    const std::vector<int> modes = {0, mode};
    engine::Matrix vars(2, 2);
    std::vector<float> zz(2);
    std::vector<int> spflag(2, 0);
    evgrid::getrow(1, 1, modes, table, g, vars.view(), zz, spflag);
    EXPECT_EQ(vars.data, (std::vector<double>{9, 9, 3, 4}));
}

TEST_F(GridRows, ReadFailures) {
    const auto g = spec(0, 0, 0, 1, 3, 2);
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1 2 3\n", "GETROW - END OF INPUT GRID FILE IN ROW 2: g.txt"},
        {"1 2 3\n4 5\n", "GETROW - END OF INPUT GRID FILE IN ROW 2: g.txt"},
        {"", "GETROW - END OF INPUT GRID FILE IN ROW 1: g.txt"},
        {"1 x 3\n4 5 6\n", "GETROW - ERROR READING INPUT GRID ROW 1: g.txt"},
        {"1 2 3\n4 5 6e\n", "GETROW - ERROR READING INPUT GRID ROW 2: g.txt"},
        {"1,,3\n4 5 6\n", "GETROW - ERROR READING INPUT GRID ROW 1: g.txt"},  // a null value
        {"1 2 3\n4 / 6\n", "GETROW - ERROR READING INPUT GRID ROW 2: g.txt"},  // a slash ends the row early
        {"1 2 3\n4 5 6\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write("g.txt", c.text);
        int mode = 0;
        auto in = open_input("1\ng.txt\n(3F8.2)\n0\n", g, mode);
        EXPECT_EQ(row_failure(in, mode, g), c.message);
    }
    // A binary grid that ends early (it can only be cut after it was opened).
    write_floats("g.bin", {1, 2, 3, 4, 5, 6});
    int mode = 0;
    auto in = open_input("1\ng.bin\n\n0\n", g, mode);
    fs::resize_file("g.bin", 20);
    EXPECT_EQ(row_failure(in, mode, g), "GETROW - END OF INPUT GRID FILE IN ROW 2: g.bin");
}

TEST_F(GridRows, WriteFailureEndsTheRun) {
    // A row too long for the stream's buffer goes to the device at once.
    const auto g = spec(0, 0, 0, 1, 2000, 1);
    evgrid::GridFile f;
    f.path = "/dev/full";
    f.text_out = recio::OutputStream::owning(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(f.text_out);
    f.format.emplace("(2000F8.2)");
    const std::vector<float> row(2000, 1.0f);
    try {
        evgrid::wrtrow(1, evgrid::kGeneric, f, g, 0.0, row, 0, 0.0f);
        FAIL() << "no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "WRTROW - ERROR WRITING OUTPUT GRID ROW 1: /dev/full");
    }
    // Rows left in the buffer fail when the grid is closed.
    evgrid::GridFile small;
    small.text_out = recio::OutputStream::owning(std::fopen("/dev/full", "w"));
    small.format.emplace("(2F8.2)");
    const auto g2 = spec(0, 0, 0, 1, 2, 1);
    evgrid::wrtrow(1, evgrid::kGeneric, small, g2, 0.0, std::vector<float>{1, 2}, 0, 0.0f);
    EXPECT_FALSE(small.close());
}

// A value (or coordinate) that does not fit its field of the user's format ends the run
// with a message naming it and the format, in every text mode, never asterisks.
TEST_F(GridRows, ValueThatDoesNotFitTheFormatEndsTheRun) {
    const auto g = spec(0, 0, 0, 1, 3, 2);
    const std::vector<std::vector<float>> rows = {{1, 2, 3}, {4, 12.5f, 6}};
    struct Case {
        const char* directives;
        const char* failure;
    } cases[] = {
        {"1\ng1.txt\n(3(1X,F3.1))\n", "WRTROW - VALUE 12.5 DOES NOT FIT OUTPUT FORMAT (3(1X,F3.1))"},
        {"2\ng2.asc\n(3(1X,F2.0))\n", "WRTROW - VALUE 12.5 DOES NOT FIT OUTPUT FORMAT (3(1X,F2.0))"},
        {"3\ng3\n(3(1X,F2.0))\n", "WRTROW - VALUE 12.5 DOES NOT FIT OUTPUT FORMAT (3(1X,F2.0))"},
        {"0\ng0.xyz\n(F3.0,F3.0,1X,F3.1)\n", "WRTROW - VALUE 12.5 DOES NOT FIT OUTPUT FORMAT (F3.0,F3.0,1X,F3.1)"},
        {"0\ng4.xyz\n(F2.1,F5.1,F5.1)\n", "WRTROW - VALUE 1 DOES NOT FIT OUTPUT FORMAT (F2.1,F5.1,F5.1)"},  // x
        {"1\ng5.txt\n(3F5.1)\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directives);
        auto grids = open_output(c.directives, g, 0);
        EXPECT_EQ(write_failure(grids, g, rows), c.failure);
    }
}

// Every value's field, in every text mode and on every record of a row, must be whole
// (nothing later in the format writes over it) and begin with a blank or after a blank, a
// comma or the record's start; otherwise the run ends at the first such value in row
// order, naming it, its row and the column of its cell, the format and the grid. Rows
// of 4 columns, y 1 then 0, x 0 to 3: {1, 2, 3, 4} and {1.5, 2.5, 1.5, -12.5}. Records
// worked by hand and checked with gfortran: (4(F4.1,',')) " 1.0, 2.0, 3.0, 4.0,",
// (2F5.1) "  1.5  2.5" / "  1.5-12.5", (F8.3,F7.3,F6.2) "   3.000  0.000-12.50",
// (4(1X,F4.1,TL2)) "  1. 2. 3. 4.0", (4(2X,F3.1),T2,'|') " |1.0  2.0  3.0  4.0".
TEST_F(GridRows, EveryValueFieldWholeAndSeparated) {
    const auto g = spec(0, 0, 0, 1, 4, 2);
    const std::vector<std::vector<float>> rows = {{1, 2, 3, 4}, {1.5f, 2.5f, 1.5f, -12.5f}};
    const std::string no_sep = " HAS NO BLANK OR COMMA BEFORE IT IN OUTPUT FORMAT ";
    const std::string over = " IS WRITTEN OVER IN OUTPUT FORMAT ";
    struct Case {
        const char* directives;
        int mask;
        const char* file;
        std::string failure;
        const char* rows;  // the rows written (the end of the file) when there is no failure
    } cases[] = {
        // Fields that touch the one before.
        {"1\nt1.txt\n(4F5.1)\n", 0, "t1.txt", "WRTROW - VALUE -12.5 IN ROW 2, COLUMN 4" + no_sep + "(4F5.1): t1.txt", ""},
        {"2\nt2.asc\n(4F3.1)\n", 0, "t2.asc", "WRTROW - VALUE 2 IN ROW 1, COLUMN 2" + no_sep + "(4F3.1): t2.asc", ""},
        {"3\nt3\n(4E9.2)\n", 0, "t3.img", "WRTROW - VALUE -12.5 IN ROW 2, COLUMN 4" + no_sep + "(4E9.2): t3.img", ""},
        {"0\nt0.xyz\n(F8.3,F7.3,F6.2)\n", 0, "t0.xyz",
         "WRTROW - VALUE -12.5 IN ROW 2, COLUMN 4" + no_sep + "(F8.3,F7.3,F6.2): t0.xyz", ""},
        // The masked cell of an X,Y,Z list is left out, and so is its touch.
        {"0\n-12.5\nm0.xyz\n(F8.3,F7.3,F6.2)\n", 1, "m0.xyz", "",
         "   0.000  1.000  1.00\n   1.000  1.000  2.00\n   2.000  1.000  3.00\n   3.000  1.000  4.00\n"
         "   0.000  0.000  1.50\n   1.000  0.000  2.50\n   2.000  0.000  1.50\n"},
        // A comma before a field separates it, in every mode.
        {"1\nc1.txt\n(4(F5.1,','))\n", 0, "c1.txt", "", "  1.0,  2.0,  3.0,  4.0,\n  1.5,  2.5,  1.5,-12.5,\n"},
        {"2\nc2.asc\n(4(F5.1,','))\n", 0, "c2.asc", "", "  1.0,  2.0,  3.0,  4.0,\n  1.5,  2.5,  1.5,-12.5,\n"},
        {"3\nc3\n(F5.1,',',F5.1,',',2(F5.1,','))\n", 0, "c3.img", "",
         "  1.0,  2.0,  3.0,  4.0,\n  1.5,  2.5,  1.5,-12.5,\n"},
        {"0\nc0.xyz\n(F3.0,',',F2.0,',',F5.1)\n", 0, "c0.xyz", "",
         " 0.,1.,  1.0\n 1.,1.,  2.0\n 2.,1.,  3.0\n 3.,1.,  4.0\n 0.,0.,  1.5\n 1.,0.,  2.5\n 2.,0.,  1.5\n 3.,0.,-12.5\n"},
        // A literal after a value that is no separator, or one written before a field later.
        {"3\nl3\n(4(F5.1,';'))\n", 0, "l3.img",
         "WRTROW - VALUE 1 IN ROW 1, COLUMN 1 HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT IN OUTPUT FORMAT (4(F5.1,';')): l3.img", ""},
        {"1\nl1.txt\n(4(2X,F3.1),T2,'|')\n", 0, "l1.txt", "WRTROW - VALUE 1 IN ROW 1, COLUMN 1" + no_sep + "(4(2X,F3.1),T2,'|'): l1.txt", ""},
        // Written over by T or TL, in every mode.
        {"1\no1.txt\n(4(1X,F4.1,TL2))\n", 0, "o1.txt", "WRTROW - VALUE 1 IN ROW 1, COLUMN 1" + over + "(4(1X,F4.1,TL2)): o1.txt", ""},
        {"2\no2.asc\n(F8.3,T3,3F8.3)\n", 0, "o2.asc", "WRTROW - VALUE 1 IN ROW 1, COLUMN 1" + over + "(F8.3,T3,3F8.3): o2.asc", ""},
        {"3\no3\n(4F6.1,T6,'x')\n", 0, "o3.img", "WRTROW - VALUE 1 IN ROW 1, COLUMN 1" + over + "(4F6.1,T6,'x'): o3.img", ""},
        {"0\no0.xyz\n(F4.1,TL1,F4.1,F6.1)\n", 0, "o0.xyz", "WRTROW - VALUE 0 IN ROW 1, COLUMN 1" + over + "(F4.1,TL1,F4.1,F6.1): o0.xyz", ""},
        // The second record of a row.
        {"2\nr2.asc\n(2F5.1)\n", 0, "r2.asc", "WRTROW - VALUE -12.5 IN ROW 2, COLUMN 4" + no_sep + "(2F5.1): r2.asc", ""},
        {"1\nr1.txt\n(2F5.1/2F6.1)\n", 0, "r1.txt", "", "  1.0  2.0\n   3.0   4.0\n  1.5  2.5\n   1.5 -12.5\n"},
        // Fields apart, moved back only over blanks and literals.
        {"3\na3\n(4(1X,F5.1))\n", 0, "a3.img", "", "   1.0   2.0   3.0   4.0\n   1.5   2.5   1.5 -12.5\n"},
        {"1\na1.txt\n(4(F5.1,'ab',TL2,' ,'))\n", 0, "a1.txt", "", "  1.0 ,  2.0 ,  3.0 ,  4.0 ,\n  1.5 ,  2.5 ,  1.5 ,-12.5 ,\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directives);
        auto grids = open_output(c.directives, g, c.mask);
        EXPECT_EQ(write_failure(grids, g, rows, c.mask), c.failure);
        if (c.failure.empty()) {
            EXPECT_TRUE(read(c.file).ends_with(c.rows)) << read(c.file);
        }
    }
}

TEST_F(GridRows, RockyMountainElevationGrid) {
    // A public Arc/Info text grid of 289 x 242 cells of 1/24 degree, read as an input grid
    // over the grid it covers; every value compared with the file read independently.
    const std::string path = std::string(EXAMPLES_DIR) + "/data/rocky_mountain_elevation.asc";
    int mode = 0;
    evgrid::GridGeometry g;
    {
        std::vector<int> index(3, 0);
        const std::vector<double> lo = {-200, -100}, hi = {200, 100};
        const std::vector<int> units = {0, 5, 5};
        const auto run = drive("0\n1\n-111 -99 0.041666666667\n2\n34.958333333333 45 0.041666666667\n",
                               [&](recio::TextIn& in, std::ostream& out) {
                                   evgrid::getlim(in, out, 2, index, lo, hi, units, g);
                               });
        ASSERT_EQ(run.fatal, "");
    }
    ASSERT_EQ(g.n, (std::array<int, 2>{289, 242}));
    auto grid = open_input("2\n" + path + "\n", g, mode);
    ASSERT_EQ(mode, 2);
    EXPECT_EQ(grid.format, "ascii");
    EXPECT_EQ(grid.off, 0);
    const auto rows = read_rows(grid, mode, g);

    std::ifstream f(path);
    std::string line;
    for (int k = 0; k < 5; ++k) std::getline(f, line);
    std::vector<float> expected;
    float v;
    while (f >> v) expected.push_back(v);
    ASSERT_EQ(expected.size(), 289u * 242u);
    std::vector<float> got;
    for (const auto& r : rows) got.insert(got.end(), r.begin(), r.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(rows[0][0], 2418.0f);
    EXPECT_EQ(rows[0][1], 2371.0f);
}

}  // namespace
