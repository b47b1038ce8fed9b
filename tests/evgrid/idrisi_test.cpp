// IDRISI documentation files: the lines written after the rows, and reading them back
// to open an input image.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "evgrid/idrisi.hpp"
#include "evgrid/output_grids.hpp"
#include "grid_harness.hpp"
#include "recio/freeform.hpp"

namespace {

using dialogue_test::lines;
using gridtest::spec;

// Fixture for the documentation tests; write_doc turns a run-ending failure of either step into
// its message so each case can compare one string.
class Idrisi : public gridtest::ScratchDir {
protected:
    // Returns "" when the documentation file was written, else the message of the recio::Fatal
    // thrown by special_cells or wrtdoc.
    static std::string write_doc(const std::string& name, const std::string& format, const evgrid::GridGeometry& g,
                                 int value_units, int mask, float special, std::array<float, 6> stats,
                                 const std::string& comment = "", const std::string& stamp = "") {
        try {
            // The special cells' text is worked out only for a masked text image (mask set and a
            // format that is not blank); a binary image, or one without masking, passes an empty
            // string to wrtdoc.
            const std::string cells = mask != 0 && !recio::trim(format).empty()
                                          ? evgrid::special_cells(format, evgrid::kIdrisi, g.n[0], special, name)
                                          : std::string();
            evgrid::wrtdoc(name, format, g, value_units, mask, special, cells, stats, comment, stamp,
                           recio::outside_run());
        } catch (const recio::Fatal& e) {
            return e.what();
        }
        return "";
    }
};

// Stats are read here as minimum, maximum, average and count: 1.2 is printed as 1 and 4.7 as 5, so
// the minimum is rounded down and the maximum up; count 6.0 becomes 6 values.
TEST_F(Idrisi, BinaryImageWithoutMasking) {
    // Option 0 with 3 x 2 points from (0, 0) at spacing 1: the edges written are half a cell
    // beyond the first and last points, -0.5 to 2.5 in x and -0.5 to 1.5 in y.
    auto g = spec(0, 0, 0, 1, 3, 2);
    // Reference unit 1 is written as "m" in a "plane" system; value unit 3 is written as "km".
    g.ref_unit = 1;
    // The comment and stamp are passed with trailing blanks, and the expected lines show them
    // dropped.
    ASSERT_EQ(write_doc("out.img", "", g, 3, 0, -9999.0f, {1.2f, 4.7f, 2.5f, 6.0f, -1.0f, -1.0f},
                        "SURFACE COEFFICIENT FILE = surf.cof  ",
                        "PROGRAM EVGRID  VERSION 4.4  DATE 01/02/2026  TIME 10.11.12    "),
              "");
    EXPECT_EQ(read("out.doc"), lines({"file title  : out.img",
                                      "data type   : real",
                                      "file type   : binary",
                                      "columns     :      3",
                                      "rows        :      2",
                                      "ref. system : plane",
                                      "ref. units  : m",
                                      "unit dist.  :  1.0",
                                      "min. X      :  -0.50000000000000    ",
                                      "max. X      :    2.5000000000000    ",
                                      "min. Y      :  -0.50000000000000    ",
                                      "max. Y      :    1.5000000000000    ",
                                      "pos'n error :  0.0",
                                      "resolution  :    1.0000000000000    ",
                                      "min. value  :      1",
                                      "max. value  :      5",
                                      "value units : km",
                                      "value error : unknown",
                                      "flag value  : ",
                                      "flag def'n  : ",
                                      "legend cats :  0",
                                      "comment     : AVERAGE GRID VALUE     =    2.50000    ",
                                      "comment     : NUMBER OF GRID VALUES  =          6",
                                      "comment     : SURFACE COEFFICIENT FILE = surf.cof",
                                      "lineage     : PROGRAM EVGRID  VERSION 4.4  DATE 01/02/2026  TIME 10.11.12"}));
}

// Option 1 puts the points half a cell in from the limits (99.75 to 101.25), so the edges written
// are the limits as typed, 99.5 to 101.5 and 30 to 31.
TEST_F(Idrisi, TextImageWithMaskingAtCellEdgesInDegrees) {
    // A format that holds the special value, as the dialogue requires before the image is made.
    auto g = spec(1, 99.5, 30.0, 0.5, 4, 2);
    // Unit 5 gives degrees in a "latlong" system, while value unit 0 leaves the value units line
    // blank.
    g.ref_unit = 5;
    // With masking, the flag value line holds -9999 and its definition reads "no data"; -1.5
    // rounds down to -2 and -0.5 rounds up to 0.
    ASSERT_EQ(write_doc("t.img", "(4(1X,F8.2))", g, 0, 1, -9999.0f, {-1.5f, -0.5f, -1.0f, 7.0f, -1.0f, -1.0f}), "");
    EXPECT_EQ(read("t.doc"), lines({"file title  : t.img",
                                    "data type   : real",
                                    "file type   : ascii",
                                    "columns     :      4",
                                    "rows        :      2",
                                    "ref. system : latlong",
                                    "ref. units  : deg",
                                    "unit dist.  :  1.0",
                                    "min. X      :    99.500000000000    ",
                                    "max. X      :    101.50000000000    ",
                                    "min. Y      :    30.000000000000    ",
                                    "max. Y      :    31.000000000000    ",
                                    "pos'n error :  0.0",
                                    "resolution  :   0.50000000000000    ",
                                    "min. value  :     -2",
                                    "max. value  :      0",
                                    "value units : ",
                                    "value error : unknown",
                                    "flag value  :   -9999.000    ",
                                    "flag def'n  : no data",
                                    "legend cats :  0",
                                    "comment     : AVERAGE GRID VALUE     =   -1.00000    ",
                                    "comment     : NUMBER OF GRID VALUES  =          7"}));
}

// The lines that depend on the statistics and the unit codes.
std::map<std::string, std::string> keyed(const std::string& text) {
    // Keys each line by its first 14 characters (the label up to ": "), so the repeated "comment"
    // lines join in file order, each ending in "|"; a label that is absent reads back as "".
    std::map<std::string, std::string> m;
    for (const auto& l : testutil::records(text)) m[l.substr(0, 14)] += l.substr(14) + "|";
    return m;
}

// Each case gives stats in the order minimum, maximum, average, count, and the expected text of
// the lines derived from them.
TEST_F(Idrisi, StatisticsLines) {
    struct Case {
        std::array<float, 6> stats;
        const char* min;
        const char* max;
        const char* average;  // "" when the line is left out
        const char* count;
    };
    // Count 3.9 is written as 3, so the count is cut to a whole number; in the third case the
    // minimum 1e20 is above the maximum, so both print 0 and the average line is left out.
    const Case cases[] = {
        {{1.0f, 2.0f, 1.5f, 2.0f, -1, -1}, "     1|", "     2|", "   1.50000    ", "         2"},
        {{-0.25f, 0.25f, 0.0f, 3.9f, -1, -1}, "    -1|", "     1|", "   0.00000    ", "         3"},
        // No evaluated cell: the average lies outside the starting minimum and maximum.
        {{1.0e20f, -1.0e20f, 0.0f, 0.0f, -1, -1}, "     0|", "     0|", "", "         0"},
        // Whole numbers too wide for six places keep all their digits (1.0E12 in single
        // precision is 999999995904).
        {{-250000.3f, 1.0e12f, 5.0f, 1.0f, -1, -1}, "-250001|", "999999995904|", "   5.00000    ", "         1"},
        {{999999.0f, 999999.0f, 999999.0f, 1.0f, -1, -1}, "999999|", "999999|", "   999999.    ", "         1"},
    };
    auto g = spec(0, 0, 0, 1, 3, 2);
    int k = 0;
    for (const auto& c : cases) {
        const std::string name = "s" + std::to_string(++k) + ".img";
        SCOPED_TRACE(name);
        // Writes without masking and with no comment or stamp, so only the statistics differ
        // between the cases.
        ASSERT_EQ(write_doc(name, "", g, 1, 0, 0.0f, c.stats), "");
        // The documentation name is derived from the image name, as out.img gave out.doc above.
        auto m = keyed(read(evgrid::namjon(name, ".doc")));
        EXPECT_EQ(m["min. value  : "], c.min);
        EXPECT_EQ(m["max. value  : "], c.max);
        const std::string comments = m["comment     : "];
        const std::string average = *c.average ? std::string("AVERAGE GRID VALUE     = ") + c.average + "|" : "";
        EXPECT_EQ(comments, average + "NUMBER OF GRID VALUES  = " + c.count + "|");
        // With an empty stamp, no lineage line is written.
        EXPECT_EQ(m.count("lineage     : "), 0u);
    }
}

// Codes 0 to 8 of the value units are each written by name; reference units are tried only up to
// 6, because 7 and 8 are rejected (see WriteFailures).
TEST_F(Idrisi, UnitNamesAndReferenceSystems) {
    const char* names[] = {"", "m", "ft", "km", "mi", "deg", "rad", "mm", "mj"};
    for (int code = 0; code <= 8; ++code) {
        auto g = spec(0, 0, 0, 1, 3, 2);
        // For codes 7 and 8 the reference unit is set to 0 so that the document can still be
        // written.
        g.ref_unit = code <= 6 ? code : 0;
        const std::string name = "u" + std::to_string(code) + ".img";
        ASSERT_EQ(write_doc(name, "", g, code, 0, 0.0f, {0, 0, 0, 0, -1, -1}), "");
        auto m = keyed(read(evgrid::namjon(name, ".doc")));
        EXPECT_EQ(m["value units : "], std::string(names[code]) + "|");
        if (code <= 6) {
            EXPECT_EQ(m["ref. units  : "], std::string(names[code]) + "|");
            // Codes 0 to 4 name a plane system and 5 and 6 a latlong one.
            EXPECT_EQ(m["ref. system : "], code <= 4 ? "plane|" : "latlong|");
        }
    }
}

// A reference unit outside 0 to 6 ends the run before any file is made, so no r.doc exists
// afterwards.
TEST_F(Idrisi, WriteFailures) {
    auto g = spec(0, 0, 0, 1, 3, 2);
    for (int code : {7, 8, -1}) {
        g.ref_unit = code;
        EXPECT_EQ(write_doc("r.img", "", g, 0, 0, 0.0f, {0, 0, 0, 0, -1, -1}), "WRTREF - ILLEGAL REFERENCE COORDS");
        EXPECT_FALSE(exists("r.doc"));
    }
    g.ref_unit = 0;
    // A documentation file that already exists is not overwritten: opening fails and its text
    // stays "keep".
    write("old.doc", "keep");
    EXPECT_EQ(write_doc("old.img", "", g, 0, 0, 0.0f, {0, 0, 0, 0, -1, -1}),
              "WRTREF - ERROR OPENING IDRISI IMAGE DOCUMENTATION FILE: old.doc");
    EXPECT_EQ(read("old.doc"), "keep");
}

// A documentation file of a 3 x 2 image whose lower-left cell is centred at (0, 0),
// spacing 1, binary, with lines replaced by number.
std::string doc_text(const std::map<int, std::string>& replace = {}, int count = 21) {
    // Labels take 14 characters; the edges -0.5, 2.5, -0.5 and 1.5 agree with kCells, and "ft" is
    // read back as unit 2 in the first case.
    std::vector<std::string> l = {"file title  : elev.img",  "data type   : real",     "file type   : binary",
                                  "columns     :      3",     "rows        :      2",   "ref. system : plane",
                                  "ref. units  : m",          "unit dist.  :  1.0",     "min. X      :  -0.5",
                                  "max. X      :    2.5",     "min. Y      :  -0.5",    "max. Y      :    1.5",
                                  "pos'n error :  0.0",       "resolution  :    1.0",   "min. value  :      1",
                                  "max. value  :      5",     "value units : ft",       "value error : unknown",
                                  "flag value  : ",           "flag def'n  : ",         "legend cats :  0"};
    // Keys of `replace` count lines from 1.
    for (const auto& [n, text] : replace) l[static_cast<size_t>(n - 1)] = text;
    // A count below 21 cuts the file short, which is what the "19 lines", "18 lines" and "5 lines"
    // cases test.
    l.resize(static_cast<size_t>(count));
    std::string s;
    for (const auto& x : l) s += x + "\n";
    return s;
}

// The input grid that every document is checked against: 3 columns, 2 rows, lower-left cell
// centred at (0, 0), spacing 1 in x and y.
const evgrid::GridCells kCells{3, 2, 0.0, 0.0, {1.0, 1.0}};

// Outputs of reddoc start at values it would not set ("unset", -1), so a case only passes if
// reddoc wrote each field it checks.
struct Read {
    evgrid::GridFile file;
    std::string format = "unset";
    int off = -1, ref = -1, value = -1;
    float special = 0.0f;
    std::string fatal;
};

// Runs reddoc against kCells and keeps the message of a run-ending failure in `fatal` rather than
// throwing.
Read reddoc(const std::string& name) {
    Read r;
    try {
        evgrid::reddoc(r.file, name, r.format, kCells, r.off, r.special, r.ref, r.value);
    } catch (const recio::Fatal& e) {
        r.fatal = e.what();
    }
    return r;
}

TEST_F(Idrisi, ReadingDocumentationFiles) {
    struct Case {
        const char* what;
        std::string doc;
        const char* message;
        const char* format;
        int off;
        float special;
        int ref, value;
    };
    // Columns: expected message, then the format ("" for binary, "ascii" for text), the masking
    // flag, the special value, and the reference and value unit codes.
    const Case cases[] = {
        {"as listed", doc_text(), "", "", 0, 0.0f, 1, 2},
        {"flag value", doc_text({{19, "flag value  :   -9999.000    "}}), "", "", 1, -9999.0f, 1, 2},
        {"flag word", doc_text({{19, "flag value  : none"}}), "", "", 1, -9999.0f, 1, 2},
        {"units beyond the first three characters", doc_text({{7, "ref. units  : feet"}, {17, "value units : mm"}}),
         "", "", 0, 0.0f, 0, 0},
        {"degrees and radians", doc_text({{7, "ref. units  : deg"}, {17, "value units : rad"}}), "", "", 0, 0.0f, 5,
         6},
        {"text image", doc_text({{3, "file type   : ascii"}}), "", "ascii", 0, 0.0f, 1, 2},
        {"capital B: text", doc_text({{3, "file type   : Binary"}}), "", "ascii", 0, 0.0f, 1, 2},
        {"text image of integers", doc_text({{2, "data type   : integer"}, {3, "file type   : ascii"}}), "", "ascii",
         0, 0.0f, 1, 2},
        {"spacing 0.5% off, edges 0.005 cell off",
         doc_text({{14, "resolution  : 1.005"}, {9, "min. X      : -0.4975"}, {11, "min. Y      : -0.5075"}}), "", "",
         0, 0.0f, 1, 2},
        {"19 lines", doc_text({}, 19), "", "", 0, 0.0f, 1, 2},
        {"18 lines", doc_text({}, 18), "REDDOC - ERROR READING IDRISI IMAGE DOCUMENTATION FILE", "", 0, 0, 0, 0},
        {"5 lines", doc_text({}, 5), "REDDOC - ERROR READING IDRISI IMAGE DOCUMENTATION FILE", "", 0, 0, 0, 0},
        {"empty", "", "REDDOC - ERROR READING IDRISI IMAGE DOCUMENTATION FILE", "", 0, 0, 0, 0},
        {"binary integers", doc_text({{2, "data type   : integer"}}), "REDDOC - NON-REAL BINARY IMAGE", "", 0, 0, 0, 0},
        {"binary Real", doc_text({{2, "data type   : Real"}}), "REDDOC - NON-REAL BINARY IMAGE", "", 0, 0, 0, 0},
        {"text bytes", doc_text({{2, "data type   : byte"}, {3, "file type   : ascii"}}), "REDDOC - BYTE IMAGE", "", 0,
         0, 0, 0},
        {"columns", doc_text({{4, "columns     :      4"}}), "REDDOC - INCOMPATIBLE NCOLS", "", 0, 0, 0, 0},
        {"columns unreadable", doc_text({{4, "columns     : three"}}), "REDDOC - INCOMPATIBLE NCOLS", "", 0, 0, 0, 0},
        {"rows", doc_text({{5, "rows        :      3"}}), "REDDOC - INCOMPATIBLE NROWS", "", 0, 0, 0, 0},
        {"resolution", doc_text({{14, "resolution  :    1.02"}}), "REDDOC - INCOMPATIBLE GRID SPACING", "", 0, 0, 0,
         0},
        {"resolution missing", doc_text({{14, "resolution  : "}}), "REDDOC - INCOMPATIBLE GRID SPACING", "", 0, 0, 0,
         0},
        {"left edge", doc_text({{9, "min. X      : -0.48"}}), "REDDOC - INCOMPATIBLE LEFT LIMIT", "", 0, 0, 0, 0},
        {"bottom edge", doc_text({{11, "min. Y      : -0.52"}}), "REDDOC - INCOMPATIBLE BOTTOM LIMIT", "", 0, 0, 0, 0},
        {"corner taken for centre", doc_text({{9, "min. X      : 0"}}), "REDDOC - INCOMPATIBLE LEFT LIMIT", "", 0, 0, 0,
         0},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string name = "i" + std::to_string(++k);
        SCOPED_TRACE(c.what);
        write(name + ".doc", c.doc);
        // Both kinds of image are written, so either file type finds its file: a binary image
        // under the name as typed, a text image with ".img" added.
        write_floats(name, std::vector<float>(6, 1.0f));  // the binary image, named as typed
        write(name + ".img", "1 2 3\n4 5 6\n");            // the text image
        auto r = reddoc(name);
        EXPECT_EQ(r.fatal, c.message);
        // When a failure is expected, the other outputs are left unchecked.
        if (*c.message) continue;
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.off, c.off);
        // The special value means something only when the flag value turns masking on.
        if (c.off == 1) {
            EXPECT_EQ(r.special, c.special);
        }
        EXPECT_EQ(r.ref, c.ref);
        EXPECT_EQ(r.value, c.value);
        // A text image is opened as a text stream at name.img, and a binary one as a record reader
        // at the name as typed.
        if (*c.format) {
            ASSERT_TRUE(r.file.text_in != nullptr);
            EXPECT_EQ(r.file.path, name + ".img");
        } else {
            ASSERT_TRUE(r.file.rows != nullptr);
            EXPECT_EQ(r.file.path, name);
        }
    }
}

// A missing documentation file is reported under its ".doc" name.
TEST_F(Idrisi, MissingFiles) {
    EXPECT_EQ(reddoc("none").fatal, "REDDOC - NO IDRISI IMAGE DOCUMENTATION FILE DETECTED: none.doc");
    // A binary image is opened under the name as typed, a text image with ".img".
    write("bin.doc", doc_text());
    write_floats("bin.img", std::vector<float>(6, 1.0f));
    EXPECT_EQ(reddoc("bin").fatal, "REDDOC - NO IDRISI IMAGE FILE DETECTED: bin");
    // "bin.img" still finds bin.doc and opens the binary image under bin.img, as typed.
    EXPECT_EQ(reddoc("bin.img").fatal, "");
    write("txt.doc", doc_text({{3, "file type   : ascii"}}));
    write("txt", "1 2 3\n4 5 6\n");
    // A text image is looked for at "txt.img" even though "txt" exists.
    EXPECT_EQ(reddoc("txt").fatal, "REDDOC - NO IDRISI IMAGE FILE DETECTED: txt.img");
}

// The flag value holds the number the masked cells hold: in a text image (F12.3 here)
// G15.7 where that is the same number, else the cells' digits; in a binary image G15.7
// where that reads back as the single precision value, else G15.8 or G15.9. Fields as
// gfortran writes them; the documentation read back gives the special value.
TEST_F(Idrisi, FlagValueReadsBackAsTheCells) {
    // The special value of each case, and the flag value line expected for it in both image kinds.
    struct Case {
        float special;
        const char* line;
    } cases[] = {
        {-9999.0f, "flag value  :   -9999.000    "},
        {12345.678f, "flag value  :   12345.678    "},
        {-99999.99f, "flag value  :  -99999.992    "},
    };
    // Each special value is written once as a binary image and once as an F12.3 text image.
    const auto g = spec(0, 10.0, 20.0, 2.5, 3, 2);
    int n = 0;
    for (const Case& c : cases) {
        for (const char* format : {"", "(3F12.3)"}) {
            SCOPED_TRACE(std::string(c.line) + " " + format);
            const std::string name = "f" + std::to_string(n++) + ".img";
            ASSERT_EQ(write_doc(name, format, g, 0, 1, c.special, {1, 2, 1.5f, 6, -1, -1}), "");
            // Record 18, counted from 0, is the flag value line, the nineteenth line of the file.
            EXPECT_EQ(testutil::records(read(evgrid::namjon(name, ".doc"))).at(18), c.line);
            // The image is written in the kind its document names, under the name the image is
            // opened by, so reddoc finds it.
            if (*format) write(name, "1 2 3\n4 5 6\n");
            else write_floats(name, std::vector<float>(6, 0.0f));
            Read r;
            // input_cells(g) gives the cells of the grid the document was written for, so the grid
            // checks pass and only the flag value is tested.
            evgrid::reddoc(r.file, name, r.format, evgrid::input_cells(g), r.off, r.special, r.ref, r.value);
            EXPECT_EQ(r.off, 1);
            EXPECT_EQ(r.special, c.special);
        }
    }
}

// Both grid options are tried, so the edges written for either kind are accepted when read back.
TEST_F(Idrisi, WrittenFileReadBack) {
    // What wrtdoc writes for an output image serves as the documentation of an input image
    // of the same grid; with masking its flag value becomes the input special value.
    for (int option : {0, 1}) {
        auto g = spec(option, 10.0, 20.0, 2.5, 3, 2);
        // Unit 2 (ft) for the reference and 4 (mi) for the values; both codes must come back
        // unchanged.
        g.ref_unit = 2;
        const std::string name = "back" + std::to_string(option) + ".img";
        // A blank format makes a binary image, which is why an empty format is expected back.
        ASSERT_EQ(write_doc(name, "", g, 4, 1, -32768.0f, {1, 2, 1.5f, 6, -1, -1}), "");
        write_floats(name, std::vector<float>(6, 0.0f));
        Read r;
        evgrid::reddoc(r.file, name, r.format, evgrid::input_cells(g), r.off, r.special, r.ref, r.value);
        EXPECT_EQ(r.format, "");
        EXPECT_EQ(r.off, 1);
        EXPECT_EQ(r.special, -32768.0f);
        EXPECT_EQ(r.ref, 2);
        EXPECT_EQ(r.value, 4);
    }
}

}  // namespace
