// Arc/Info grid headers: the lines written, the reading rules of chkhed, opening input
// grids (redhed) and output grids with an existing header (wrthed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evgrid/arcinfo.hpp"
#include "evgrid/grid_rows.hpp"
#include "evgrid/output_grids.hpp"
#include "grid_harness.hpp"
#include "recio/freeform.hpp"

namespace {

using dialogue_test::lines;
using gridtest::spec;
namespace fs = std::filesystem;

// The example grid: 4 columns, 3 rows, lower limits 100 and 200, spacing 10.
const evgrid::GridCells kCells{4, 3, 100.0, 200.0, {10.0, 10.0}};

// Builds the five header lines written for kCells (4 columns, 3 rows, lower limits 100 and 200,
// spacing 10) under the given x and y keys, then appends `rest`, which may hold a NODATA_VALUE or
// BYTEORDER line and data rows.
std::string header(const std::string& xkey, const std::string& ykey, const std::string& rest = "") {
    return lines({"NCOLS        4", "NROWS        3", xkey + "    100.00000000000    ", ykey + "    200.00000000000    ",
                  "CELLSIZE     10.000000000000    "}) +
           rest;
}

// Results of one chkhed call: `read` stays false and `off` stays -1 unless chkhed sets them, and
// `next` stays empty when no line follows the header.
struct Check {
    bool read = false;
    int off = -1;
    float special = 0.0f;
    std::string fatal;
    std::string next;  // the line read after the header
};

// After chkhed returns, one more line is read, so a test can see where chkhed left the reader. A
// recio::Fatal is caught and kept as its message, so a failing case is compared as text and the
// loop goes on.
Check check(const std::string& text, const evgrid::GridCells& cells = kCells) {
    std::istringstream s(text);
    recio::TextIn in(s);
    Check c;
    try {
        c.read = evgrid::chkhed(in, cells, c.off, c.special);
        std::string_view line;
        if (in.next(line)) c.next = line;
    } catch (const recio::Fatal& e) {
        c.fatal = e.what();
    }
    return c;
}

// Every case here ends without a failure. It is either a header that fits kCells or text that is
// no header at all. The corner cases show that a corner is taken half a cell (5) below the centre:
// XLLCORNER 95 fits the centre 100. When the keys are mixed, the y key decides for both limits.
// Cell size 10.05 (0.5%) and origin 100.005 (0.0005 cell) are close enough.
TEST(Chkhed, ReadingRules) {
    const std::string row = "1 2 3 4\n";
    struct Case {
        const char* what;
        std::string text;
        bool read;
        int off;
        float special;
        const char* next;
    };
    const Case cases[] = {
        {"as written", header("XLLCENTER", "YLLCENTER", row), true, 0, 0.0f, "1 2 3 4"},
        {"with a special value", header("XLLCENTER", "YLLCENTER", "NODATA_VALUE   -9999.000    \n" + row), true, 1,
         -9999.0f, "1 2 3 4"},
        {"lower-case keys, free values",
         "ncols 4\nnrows 3\nxllcenter 100\nyllcenter 200\ncellsize 10\nnodata_value -32768\n" + row, true, 1,
         -32768.0f, "1 2 3 4"},
        {"corners a half cell out", "NCOLS 4\nNROWS 3\nXLLCORNER 95\nYLLCORNER 195\nCELLSIZE 10\n", true, 0, 0.0f, ""},
        {"x corner, y center: center", "NCOLS 4\nNROWS 3\nXLLCORNER 100\nYLLCENTER 200\nCELLSIZE 10\n", true, 0,
         0.0f, ""},
        {"x center, y corner: corner", "NCOLS 4\nNROWS 3\nXLLCENTER 95\nYLLCORNER 195\nCELLSIZE 10\n", true, 0, 0.0f,
         ""},
        {"cell size 0.5% off", "NCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE 10.05\n", true, 0, 0.0f, ""},
        {"origin 0.0005 cell off",
         "NCOLS 4\nNROWS 3\nXLLCENTER 100.005\nYLLCENTER 199.995\nCELLSIZE 10\n", true, 0, 0.0f, ""},
        {"no header: first key", "XCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE 10\n", false, -1, 0.0f,
         "NROWS 3"},
        {"no header: binary rows", std::string("\x00\x00\x80\x3f", 4), false, -1, 0.0f, ""},
        {"no header: count not a number", "NCOLS four\n", false, -1, 0.0f, ""},
        {"no header: count 0", "NCOLS 0\n", false, -1, 0.0f, ""},
        {"no header: rows negative", "NCOLS 4\nNROWS -3\n", false, -1, 0.0f, ""},
        {"no header: cell size line missing", "NCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 200\n", false, -1, 0.0f,
         ""},
        {"empty file", "", false, -1, 0.0f, ""},
    };
    // `special` is compared only when a NODATA_VALUE line set `off` to 1. `off` and `next` are
    // compared only for an accepted header, because a rejected one leaves the reader at an
    // arbitrary line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = check(c.text);
        ASSERT_EQ(r.fatal, "");
        EXPECT_EQ(r.read, c.read);
        if (c.read) {
            EXPECT_EQ(r.off, c.off);
            if (c.off == 1) {
                EXPECT_EQ(r.special, c.special);
            }
            EXPECT_EQ(r.next, c.next);
        }
    }
}

// A count that parses but differs from the grid fails at once. CELLSIZE 10.2 and 9.8 are 2% off
// and fail, and an unparsable size fails the same way. Origins 0.002 cell off fail. A header cut
// off before CELLSIZE is treated as no header rather than a failure.
TEST(Chkhed, Failures) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"NCOLS 5\n", "CHKHED - INCOMPATIBLE NCOLS"},
        {"NCOLS 4\nNROWS 2\n", "CHKHED - INCOMPATIBLE NROWS"},
        {"NCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE 10.2\n", "CHKHED - INCOMPATIBLE GRID SPACING"},
        {"NCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE 9.8\n", "CHKHED - INCOMPATIBLE GRID SPACING"},
        {"NCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE none\n", "CHKHED - INCOMPATIBLE GRID SPACING"},
        {"NCOLS 4\nNROWS 3\nXLLCENTER 100.02\nYLLCENTER 200\nCELLSIZE 10\n", "CHKHED - INCOMPATIBLE LEFT GRID LIMIT"},
        {"NCOLS 4\nNROWS 3\nXLLCENTER 100\nYLLCENTER 199.98\nCELLSIZE 10\n",
         "CHKHED - INCOMPATIBLE BOTTOM GRID LIMIT"},
        // Corners taken for centres are half a cell off.
        {"NCOLS 4\nNROWS 3\nXLLCORNER 100\nYLLCORNER 200\nCELLSIZE 10\n", "CHKHED - INCOMPATIBLE LEFT GRID LIMIT"},
        {"NCOLS 4\nNROWS 3\nXLLCENTER 100\n", ""},  // cut short: no header, no failure
    };
    // Each text is checked on its own through check(), so one failure does not hide the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(check(c.text).fatal, c.message);
    }
}

// Each reader takes only the first value of the field, so "289  17" gives 289. It returns -9999
// when that value is missing or is not of the field's type; for redint, "2.5" is not an integer.
TEST(HeaderFields, ValuesOrMinus9999) {
    EXPECT_EQ(evgrid::redint("       289"), 289);
    EXPECT_EQ(evgrid::redint("   289  17"), 289);
    EXPECT_EQ(evgrid::redint(""), -9999);
    EXPECT_EQ(evgrid::redint("   twelve"), -9999);
    EXPECT_EQ(evgrid::redint("  2.5"), -9999);
    EXPECT_EQ(evgrid::redrel("  -32768.5 "), -32768.5f);
    EXPECT_EQ(evgrid::redrel("  nodata"), -9999.0f);
    EXPECT_EQ(evgrid::reddbl(" 34.958333333333"), 34.958333333333);
    EXPECT_EQ(evgrid::reddbl("      "), -9999.0);
}

// Tests of opening grids through redhed and of writing headers through wrthed, using the scratch
// directory's read, write, exists and write_floats helpers.
class ArcInfo : public gridtest::ScratchDir {
protected:
    // `format` starts as "unset", so a test can see that redhed overwrote it: "" for a binary grid
    // and "ascii" for a text grid.
    struct Opened {
        evgrid::GridFile file;
        std::string format = "unset";
        int off = -1;
        float special = 0.0f;
        std::string fatal;
    };
    // Opens `name` as an input grid of `cells`. Any recio::Fatal becomes the returned `fatal`
    // message.
    static Opened open(const std::string& name, const evgrid::GridCells& cells = kCells) {
        Opened o;
        try {
            evgrid::redhed(o.file, name, o.format, cells, o.off, o.special);
        } catch (const recio::Fatal& e) {
            o.fatal = e.what();
        }
        return o;
    }
    // Writes the header for an output grid and returns the failure message, or "" on success.
    // Without a `file`, the opened grid goes into a local GridFile that is dropped on return.
    static std::string create(const std::string& name, const std::string& format, const evgrid::GridGeometry& g, int mask,
                              float special, evgrid::GridFile* file = nullptr) {
        evgrid::GridFile local;
        try {
            // The special-cell text is built only for a masked grid with a non-blank format, that
            // is a text grid. Binary grids and unmasked grids pass an empty string.
            const std::string cells = mask == 1 && !recio::trim(format).empty()
                                          ? evgrid::special_cells(format, evgrid::kArcInfo, g.n[0], special, name)
                                          : std::string();
            evgrid::wrthed(file ? *file : local, name, format, g, mask, special, cells, recio::outside_run());
        } catch (const recio::Fatal& e) {
            return e.what();
        }
        return "";
    }
};

// A binary grid gets its header in a separate .hdr file of the same stem, ending in BYTEORDER
// LSBFIRST. Three rows of four 4-byte floats make the 48 bytes.
TEST_F(ArcInfo, BinaryGridHeaderFile) {
    const auto g = spec(0, 100, 200, 10, 4, 3);
    evgrid::GridFile f;
    ASSERT_EQ(create("elev.flt", "", g, 0, -9999.0f, &f), "");
    EXPECT_EQ(read("elev.hdr"), lines({"NCOLS        4", "NROWS        3", "XLLCENTER    100.00000000000    ",
                                       "YLLCENTER    200.00000000000    ", "CELLSIZE     10.000000000000    ",
                                       "BYTEORDER LSBFIRST"}));
    const std::vector<float> row(4, 1.5f);
    for (int r = 1; r <= 3; ++r) evgrid::wrtrow(r, evgrid::kArcInfo, f, g, 0.0, row, 0, 0.0f);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read("elev.flt").size(), 48u);
}

// With its first argument 1, spec writes corner keys. Mask 1 adds the NODATA_VALUE line before
// BYTEORDER.
TEST_F(ArcInfo, CornerKeysAndSpecialValue) {
    const auto g = spec(1, 100, 200, 10, 4, 3);
    ASSERT_EQ(create("elev.flt", "", g, 1, -9999.0f), "");
    EXPECT_EQ(read("elev.hdr"), lines({"NCOLS        4", "NROWS        3", "XLLCORNER    100.00000000000    ",
                                       "YLLCORNER    200.00000000000    ", "CELLSIZE     10.000000000000    ",
                                       "NODATA_VALUE   -9999.000    ", "BYTEORDER LSBFIRST"}));
    // Read back for an input grid of the same specification: the corner is moved half a
    // cell to the first point at 105, 205.
    const auto o = open("elev.flt", evgrid::input_cells(g));
    // An empty format marks the grid as binary, so the rows come through `rows` rather than
    // `text_in`.
    ASSERT_EQ(o.fatal, "");
    EXPECT_EQ(o.format, "");
    EXPECT_TRUE(o.file.rows != nullptr);
    EXPECT_EQ(o.off, 1);
    EXPECT_EQ(o.special, -9999.0f);
    // 105 is the corner 100 plus half the spacing of 10, and 205 is 200 plus 5.
    EXPECT_EQ(evgrid::input_cells(g).x, 105.0);
    EXPECT_EQ(evgrid::input_cells(g).y, 205.0);
}

// A text grid carries its header at the top of the same file, followed by rows in the given
// Fortran format. With "(2F6.2)", the masked cell -1 is written as "-1.00".
TEST_F(ArcInfo, TextGridHeaderAtTheHeadOfTheRows) {
    const auto g = spec(0, 0.5, -1.0, 0.25, 2, 2);
    evgrid::GridFile f;
    ASSERT_EQ(create("t.asc", "(2F6.2)", g, 1, -1.0f, &f), "");
    const std::vector<float> top = {1.25f, -1.0f}, bottom = {3.5f, 4.75f};
    evgrid::wrtrow(1, evgrid::kArcInfo, f, g, -0.75, top, 1, -1.0f);
    evgrid::wrtrow(2, evgrid::kArcInfo, f, g, -1.0, bottom, 1, -1.0f);
    ASSERT_TRUE(f.close());
    // No separate header file is made for a text grid.
    EXPECT_FALSE(exists("t.hdr"));
    EXPECT_EQ(read("t.asc"), lines({"NCOLS        2", "NROWS        2", "XLLCENTER   0.50000000000000    ",
                                    "YLLCENTER   -1.0000000000000    ", "CELLSIZE    0.25000000000000    ",
                                    "NODATA_VALUE   -1.000000    ", "  1.25 -1.00", "  3.50  4.75"}));
    // Read back as a text grid, positioned at its first row.
    auto o = open("t.asc", evgrid::input_cells(g));
    ASSERT_EQ(o.fatal, "");
    // A header found inside the grid file itself marks it as a text grid.
    EXPECT_EQ(o.format, "ascii");
    EXPECT_EQ(o.off, 1);
    EXPECT_EQ(o.special, -1.0f);
    ASSERT_TRUE(o.file.text_in != nullptr);
    std::string_view line;
    ASSERT_TRUE(o.file.text_in->next(line));
    EXPECT_EQ(line, "  1.25 -1.00");
}

// The NODATA_VALUE line holds the number the masked cells hold. A text grid's cells are
// written with G16.9 here: the header takes G15.7 where that is the same number, else the
// cells' digits. A binary grid's cells hold the single precision value: the header takes
// G15.7 where that reads back as it, else G15.8 or G15.9. Fields as gfortran writes them;
// each header read back gives the special value, and the masked cell of a text grid reads
// back equal to it.
TEST_F(ArcInfo, SpecialValueLineReadsBackAsTheCells) {
    // Each case gives the expected NODATA_VALUE field for a text grid and for a binary grid. The
    // fields differ where the float's G16.9 digits (12345.6777) are not its G15.7 digits
    // (12345.678).
    struct Case {
        float special;
        const char* text_field;
        const char* binary_field;
    } cases[] = {
        {-9999.0f, "   -9999.000    ", "   -9999.000    "},
        {-99999.0f, "   -99999.00    ", "   -99999.00    "},
        {0.0f, "    0.000000    ", "    0.000000    "},
        {12345.678f, "  12345.6777    ", "   12345.678    "},
        {-99999.99f, " -99999.9922    ", "  -99999.992    "},
        {-1.2345678e20f, " -0.123456781E+21", " -0.12345678E+21"},
    };
    // One row of two cells, the second of them masked, so the special value is also written as a
    // cell.
    const auto g = spec(0, 0.5, -1.0, 0.25, 2, 1);
    int n = 0;
    for (const Case& c : cases) {
        // Each special value is written once as a binary grid and once as a text grid.
        for (const bool text : {false, true}) {
            const std::string field = text ? c.text_field : c.binary_field;
            SCOPED_TRACE(field);
            // The counter gives every file its own stem, so no header from an earlier case is
            // found and kept.
            const std::string name = "s" + std::to_string(n++) + (text ? ".asc" : ".flt");
            evgrid::GridFile f;
            ASSERT_EQ(create(name, text ? "(2(1X,G16.9))" : "", g, 1, c.special, &f), "");
            const std::vector<float> row = {1.25f, c.special};
            evgrid::wrtrow(1, evgrid::kArcInfo, f, g, -1.0, row, 1, c.special);
            ASSERT_TRUE(f.close());
            // For a binary grid, the header is the stem plus ".hdr", for example "s0.flt" gives
            // "s0.hdr".
            const std::string header = read(text ? name : name.substr(0, name.size() - 4) + ".hdr");
            // The newlines on both sides make the field match a whole header line, not a prefix of
            // one.
            EXPECT_NE(header.find("\nNODATA_VALUE" + field + "\n"), std::string::npos) << header;
            auto o = open(name, evgrid::input_cells(g));
            ASSERT_EQ(o.fatal, "");
            EXPECT_EQ(o.off, 1);
            EXPECT_EQ(o.special, c.special);
            if (text) {
                std::vector<float> cells(2, 0.0f);
                // The targets are bound to the two cells, so read_free parses the row's first
                // record straight into them.
                const recio::Target t[] = {cells[0], cells[1]};
                ASSERT_EQ(recio::read_free(*o.file.text_in, t), recio::ReadStatus::ok);
                EXPECT_EQ(cells[1], o.special);
            }
        }
    }
}

// Without a NODATA_VALUE line, `off` is 0. The header lines are consumed, so the next line read is
// the first data row.
TEST_F(ArcInfo, TextGridWithoutSpecialValueIsPositionedAtItsFirstRow) {
    write("t.asc", "ncols 4\nnrows 3\nxllcenter 100\nyllcenter 200\ncellsize 10\n1 2 3 4\n");
    auto o = open("t.asc");
    ASSERT_EQ(o.fatal, "");
    EXPECT_EQ(o.format, "ascii");
    EXPECT_EQ(o.off, 0);
    std::string_view line;
    ASSERT_TRUE(o.file.text_in->next(line));
    EXPECT_EQ(line, "1 2 3 4");
}

// Twelve floats are 3 rows of 4, so each row record is 4 × 4 = 16 bytes. The header file is found
// by replacing the grid's extension with ".hdr", or by appending it when there is none. A missing
// file is reported in lower case, and a header that cannot be read in upper case.
TEST_F(ArcInfo, BinaryGridHeaderLookups) {
    const std::vector<float> rows(12, 0.0f);
    const std::string body = header("XLLCENTER", "YLLCENTER");
    struct Case {
        const char* grid;
        const char* hdr;   // name of the header file written, "" for none
        std::string text;  // its text
        const char* message;
    };
    const Case cases[] = {
        {"a.flt", "a.hdr", body + "BYTEORDER LSBFIRST\n", ""},
        {"b.flt", "b.hdr", body + "byteorder lsbfirst\n", ""},
        {"c.flt", "c.hdr", body, ""},                                          // no byte order line: not tested
        {"d.flt", "d.hdr", body + "NODATA_VALUE -1\n\n  BYTEORDER\n L\n", ""},  // words read free-form
        {"e.flt", "e.hdr", body + "BYTEORDER MSBFIRST\n", "REDHED - INCOMPATIBLE BYTE ORDER FOR BINARY FILE"},
        {"f.flt", "", "", "redhed - grid header file not found: f.hdr"},
        {"g.flt", "g.hdr", "header\n", "REDHED - ERROR READING INPUT ARC/INFO ASCII GRID HEADER"},
        {"h.flt", "h.hdr", "NCOLS 5\n", "CHKHED - INCOMPATIBLE NCOLS"},
        {"i", "i.hdr", body, ""},  // a grid named without an extension
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        // The grid file is written in every case, so only the header file varies.
        write_floats(c.grid, rows);
        if (*c.hdr) write(c.hdr, c.text);
        const auto o = open(c.grid);
        EXPECT_EQ(o.fatal, c.message);
        if (!*c.message) {
            EXPECT_EQ(o.format, "");
            ASSERT_TRUE(o.file.rows != nullptr);
            // The record size comes from the 4 columns of the accepted header.
            EXPECT_EQ(o.file.rows->record_bytes(), 16u);
        }
    }
    // A missing grid file is reported before any header is looked for.
    EXPECT_EQ(open("missing.flt").fatal, "redhed - grid file not found: missing.flt");
}

// A header that already fits is left byte for byte as it was. Here the corner 95 is the centre
// 100, and NODATA -1 matches mask 1 with special -1.
TEST_F(ArcInfo, ExistingHeaderKeptWhenItFits) {
    const auto g = spec(0, 100, 200, 10, 4, 3);
    // A header written by another program, in its own layout, that fits the grid.
    const std::string kept = "ncols 4\nnrows 3\nxllcorner 95\nyllcorner 195\ncellsize 10\nNODATA_value -1\n";
    write("a.hdr", kept);
    ASSERT_EQ(create("a.flt", "", g, 1, -1.0f), "");
    EXPECT_EQ(read("a.hdr"), kept);
    EXPECT_TRUE(exists("a.flt"));
    // Run twice: only the grid file removed, the header is tested and kept again.
    fs::remove("a.flt");
    ASSERT_EQ(create("a.flt", "", g, 1, -1.0f), "");
    EXPECT_EQ(read("a.hdr"), kept);
}

// The existing header must match the mask. A NODATA_VALUE line is needed exactly when mask is 1,
// and then with the same special value. Without a mask the special value is not looked at, so
// `plain` passes with 5. A missing BYTEORDER line is accepted.
TEST_F(ArcInfo, ExistingHeaderFailures) {
    const auto g = spec(0, 100, 200, 10, 4, 3);
    const std::string plain = header("XLLCENTER", "YLLCENTER", "BYTEORDER LSBFIRST\n");
    const std::string nodata = header("XLLCENTER", "YLLCENTER", "NODATA_VALUE   -9999.000    \nBYTEORDER LSBFIRST\n");
    struct Case {
        std::string text;
        int mask;
        float special;
        const char* message;
    };
    const Case cases[] = {
        {nodata, 0, -9999.0f, "WRTHED - INCOMPATIBLE EXISTING ARC/INFO GRID HEADER FILE"},
        {plain, 1, -9999.0f, "WRTHED - INCOMPATIBLE EXISTING ARC/INFO GRID HEADER FILE"},
        {nodata, 1, -9998.0f, "WRTHED - INCOMPATIBLE EXISTING ARC/INFO GRID HEADER FILE"},
        {"not a header\n", 0, 0.0f, "WRTHED - INCOMPATIBLE EXISTING ARC/INFO GRID HEADER FILE"},
        {"NCOLS 8\n", 0, 0.0f, "CHKHED - INCOMPATIBLE NCOLS"},
        // Rows are written least significant byte first; a header saying otherwise would
        // misdescribe them.
        {header("XLLCENTER", "YLLCENTER", "BYTEORDER MSBFIRST\n"), 0, 0.0f,
         "WRTHED - INCOMPATIBLE EXISTING ARC/INFO GRID HEADER FILE"},
        {header("XLLCENTER", "YLLCENTER"), 0, 0.0f, ""},
        {nodata, 1, -9999.0f, ""},
        {plain, 0, 5.0f, ""},
    };
    // `k` numbers the files g1, g2 and so on, so each case meets only its own header.
    int k = 0;
    for (const auto& c : cases) {
        const std::string name = "g" + std::to_string(++k);
        SCOPED_TRACE(name);
        write(name + ".hdr", c.text);
        // The existing header's message names it.
        const std::string message(c.message);
        // rfind with position 0 tests whether the message starts with "WRTHED". Only those
        // messages name the header file, while CHKHED messages come as they are.
        EXPECT_EQ(create(name + ".flt", "", g, c.mask, c.special),
                  message.rfind("WRTHED", 0) == 0 ? message + ": " + name + ".hdr" : message);
        // The grid file is created only when the header passes. The next line shows that the
        // header is never rewritten, whether the case passes or fails.
        EXPECT_EQ(exists(name + ".flt"), *c.message == 0);
        EXPECT_EQ(read(name + ".hdr"), c.text);
    }
}

}  // namespace
