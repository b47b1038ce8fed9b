// Output grids: file names with extensions, the dialogue transcript, the existence tests
// and the files each mode creates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evgrid/output_grids.hpp"
#include "grid_harness.hpp"

namespace {

using dialogue_test::drive;
using dialogue_test::lines;

using gridtest::spec;

// The extension is replaced only at the first dot after the last slash or backslash, when no blank
// comes before that dot and at most three characters follow it; otherwise ext is appended, so
// a.b.c becomes a.img while elev.data becomes elev.data.img.
TEST(Namjon, ExtensionsReplacedOrAppended) {
    struct Case {
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {"elev", "elev.img"},
        {"elev.img", "elev.img"},
        {"elev.flt", "elev.img"},
        {"elev.data", "elev.data.img"},     // four characters after the dot
        {"grid.b.txt", "grid.b.txt.img"},   // the first dot counts
        {"a.b.c", "a.img"},
        {"my grid.dat", "my grid.dat.img"},  // the blank comes before the dot
        {"dir.x\\elev", "dir.x\\elev.img"},  // dots before the last backslash do not count
        {"dir.x/elev", "dir.x/elev.img"},    // nor before the last slash
        {"../d.b/c", "../d.b/c.img"},
        {"elev.", "elev.img"},
        {"  elev.flt   ", "elev.img"},  // left-adjusted, trailing blanks dropped
        {"", ""},                       // a blank name stays blank
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(evgrid::namjon(c.name, ".img"), c.result) << c.name;
    // The same rule holds for any extension: .flt is replaced by .hdr.
    EXPECT_EQ(evgrid::namjon("elev.flt", ".hdr"), "elev.hdr");
}

// A 251-character name plus ".doc" gives 255 characters and is returned; one more character raises
// recio::Fatal with the message below.
TEST(Namjon, NameTooLong) {
    EXPECT_EQ(evgrid::namjon(std::string(251, 'a'), ".doc"), std::string(251, 'a') + ".doc");
    try {
        evgrid::namjon(std::string(252, 'a'), ".doc");
        FAIL() << "no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_STREQ(e.what(), "NAMJON - NAME TOO LONG");
    }
}

// Output files are created in a scratch directory, so the existence checks see only the files each
// test writes.
class OutputGrids : public gridtest::ScratchDir {
protected:
    // counter is passed by reference to outgrd; grids receives the mode, special value, names,
    // format and opened files.
    struct Result {
        dialogue_test::Run run;
        evgrid::OutputGrids grids;
        int counter = 0;
    };
    // Surfaces 2 and 5 selected; a grid of 3 columns and 2 rows at (0, 0), spacing 1.
    static Result run_outgrd(const std::string& directives, int mask, const evgrid::GridGeometry& g = spec(0, 0, 0, 1, 3, 2),
                             std::vector<int> ind = {2, 5}) {
        Result r;
        // Starting at 3, the first output file gets unit 4, as TranscriptWithMasking checks.
        r.counter = 3;
        r.run = drive(directives, [&](recio::TextIn& in, std::ostream& out) {
            evgrid::outgrd(in, out, r.grids, mask, ind, r.counter, g, recio::outside_run());
        });
        return r;
    }
};

// Expected echo of the mode menu, which is the first thing outgrd prints in every successful
// transcript here.
const std::string kModeMenu = lines({" MODE OF OUTPUT GRIDS (0-3):", "   0 - X,Y,Z FORMAT", "   1 - GENERIC GRID BY ROWS",
                                     "   2 - ARC/INFO GRID", "   3 - IDRISI IMAGE"});

TEST_F(OutputGrids, TranscriptWithMasking) {
    // mask 1 adds the special value prompt after the mode; the blanks around a.grd and before the
    // format are dropped in the echo, in names and in format.
    const auto r = run_outgrd("1\n-9999\n  a.grd  \nb.grd\n  (3F9.2)\n", 1);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kModeMenu + lines({"     1",
                                            "",
                                            " SPECIAL VALUE FOR OUTPUT GRIDS:",
                                            "   -9999.00    ",
                                            "",
                                            " NAME OF OUTPUT GRID FILE FOR SURFACE 2:",
                                            " a.grd",
                                            "",
                                            " NAME OF OUTPUT GRID FILE FOR SURFACE 5:",
                                            " b.grd",
                                            "",
                                            " OUTPUT GENERIC GRID ROW FORMAT (BLANK FOR UNFORMATTED:)",
                                            " (3F9.2)"}));
    EXPECT_EQ(r.grids.mode, 1);
    EXPECT_EQ(r.grids.special, -9999.0f);
    EXPECT_EQ(r.grids.names, (std::vector<std::string>{"a.grd", "b.grd"}));
    EXPECT_EQ(r.grids.format, "(3F9.2)");
    ASSERT_EQ(r.grids.files.size(), 2u);
    EXPECT_EQ(r.grids.files[0].unit, 4);
    EXPECT_EQ(r.grids.files[1].unit, 5);
    // Two files take units 4 and 5, which leaves the counter at 5; both files exist once outgrd
    // returns.
    EXPECT_EQ(r.counter, 5);
    EXPECT_TRUE(r.grids.files[0].text_out && r.grids.files[1].text_out);
    EXPECT_TRUE(exists("a.grd") && exists("b.grd"));
}

TEST_F(OutputGrids, NoSpecialValuePromptWithoutMasking) {
    // mask 0 skips the special value prompt, so the answers are the mode, two names and a blank
    // format.
    const auto r = run_outgrd("3\nsurf\nsurf.data\n\n", 0);
    ASSERT_EQ(r.run.fatal, "");
    EXPECT_EQ(r.run.out, kModeMenu + lines({"     3",
                                            "",
                                            " NAME OF OUTPUT GRID FILE FOR SURFACE 2:",
                                            " surf",
                                            "",
                                            " NAME OF OUTPUT GRID FILE FOR SURFACE 5:",
                                            " surf.data",
                                            "",
                                            " OUTPUT IDRISI IMAGE FORMAT (BLANK FOR BINARY):",
                                            " "}));
    // IDRISI images are named with ".img".
    EXPECT_EQ(r.grids.names, (std::vector<std::string>{"surf.img", "surf.data.img"}));
    // surf.data keeps .data, which has four characters after the dot, so .img is appended to it.
    EXPECT_TRUE(exists("surf.img") && exists("surf.data.img"));
}

TEST_F(OutputGrids, FormatPromptOfEachMode) {
    const char* prompts[] = {" OUTPUT GRID X,Y,Z FORMAT (BLANK FOR UNFORMATTED):",
                             " OUTPUT GENERIC GRID ROW FORMAT (BLANK FOR UNFORMATTED:)",
                             " OUTPUT ARC/INFO GRID FORMAT (BLANK FOR BINARY):",
                             " OUTPUT IDRISI IMAGE FORMAT (BLANK FOR BINARY):"};
    // Each mode is run with one surface and a blank format; only the format prompt changes from
    // mode to mode.
    for (int mode = 0; mode <= 3; ++mode) {
        const std::string name = "m" + std::to_string(mode);
        const auto r = run_outgrd(std::to_string(mode) + "\n" + name + "\n\n", 0, spec(0, 0, 0, 1, 3, 2), {1});
        ASSERT_EQ(r.run.fatal, "") << mode;
        EXPECT_EQ(r.run.out, kModeMenu + lines({"     " + std::to_string(mode), "",
                                                " NAME OF OUTPUT GRID FILE FOR SURFACE 1:", " " + name, "",
                                                prompts[mode], " "}));
    }
}

TEST_F(OutputGrids, FilesCreatedByModeAndFormat) {
    struct Case {
        const char* directives;
        const char* file;
        bool text, rows, records;
    };
    // A blank format, even a single blank as for gen.bin, opens a binary file: records for X,Y,Z
    // and rows for the grid modes; any format opens a text file and sets format. IDRISI names get
    // .img, so idt.x loses its one-character extension.
    const Case cases[] = {
        {"0\nxyz.bin\n\n", "xyz.bin", false, false, true},
        {"0\nxyz.txt\n(2F6.1,F8.3)\n", "xyz.txt", true, false, false},
        {"1\ngen.bin\n \n", "gen.bin", false, true, false},
        {"1\ngen.txt\n(3F8.2)\n", "gen.txt", true, false, false},
        {"2\narc.flt\n\n", "arc.flt", false, true, false},
        {"2\narc.asc\n(3(1X,F7.2))\n", "arc.asc", true, false, false},
        {"3\nidr\n\n", "idr.img", false, true, false},
        {"3\nidt.x\n(3F8.2)\n", "idt.img", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directives);
        auto r = run_outgrd(c.directives, 0, spec(0, 0, 0, 1, 3, 2), {1});
        ASSERT_EQ(r.run.fatal, "");
        ASSERT_EQ(r.grids.files.size(), 1u);
        const auto& f = r.grids.files[0];
        EXPECT_EQ(f.path, c.file);
        EXPECT_EQ(bool(f.text_out), c.text);
        EXPECT_EQ(f.format.has_value(), c.text);
        EXPECT_EQ(bool(f.rows), c.rows);
        EXPECT_EQ(bool(f.records), c.records);
        EXPECT_TRUE(exists(c.file));
        if (f.rows) {
            // Each row is 12 bytes, 4 for each of the 3 columns.
            EXPECT_EQ(f.rows->record_bytes(), 12u);
        }
        // The documentation file of an image is written after the rows, not now.
        EXPECT_FALSE(exists("idr.doc"));
    }
    // The Arc/Info binary case also wrote a header next to arc.flt, under the .hdr name that
    // namjon gives it.
    EXPECT_TRUE(exists("arc.hdr"));
}

TEST_F(OutputGrids, SquareCellsWithinOnePercentForArcInfoAndIdrisi) {
    struct Case {
        int mode;
        double dy;
        const char* message;
    };
    // With a spacing of 10, dy 10.05 and 9.95 are within 1% and pass, while 10.2 and 9.8 fail, and
    // only in modes 2 and 3; modes 0 and 1 accept a dy of 20.
    const Case cases[] = {
        {2, 10.05, ""}, {3, 9.95, ""}, {2, 10.2, "SETMOD - NON-SQUARE ARC/INFO OR IDRISI GRID CELL"},
        {3, 9.8, "SETMOD - NON-SQUARE ARC/INFO OR IDRISI GRID CELL"}, {1, 20.0, ""}, {0, 20.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The name carries the mode and dy, so each case creates a new file and none fails on a
        // file left by an earlier case.
        const std::string name = "g" + std::to_string(c.mode) + "_" + std::to_string(int(c.dy * 100));
        const auto r = run_outgrd(std::to_string(c.mode) + "\n" + name + "\n\n", 0, spec(0, 0, 0, 10, 3, 2, c.dy), {1});
        EXPECT_EQ(r.run.fatal, c.message);
    }
}

TEST_F(OutputGrids, Failures) {
    // Existing files for the existence checks: a .grd, an image, and a documentation file with no
    // image.
    write("old.grd", "x");
    write("old.img", "x");
    write("old2.doc", "x");
    struct Case {
        const char* directives;
        int mask;
        const char* message;
    };
    // The second name old.grd fails even though the first, new, is accepted; for IDRISI both the
    // .img and the .doc name are tested, so old2.flt fails on old2.doc. A repeated name passes the
    // check because neither file exists yet, and the second creation fails.
    const Case cases[] = {
        {"", 0, "SETMOD - PREMATURE END OF INPUT COMMAND FILE"},
        {"one\n", 0, "SETMOD - ERROR READING MODE OF OUTPUT GRID"},
        {"4\n", 0, "SETMOD - ILLEGAL MODE"},
        {"-1\n", 0, "SETMOD - ILLEGAL MODE"},
        {"1\nnone\n", 1, "OUTGRD - ERROR READING OUTPUT GRID SPECIAL VALUE"},
        {"1\n", 1, "OUTGRD - PREMATURE END OF INPUT COMMAND FILE"},
        {"1\na\n", 0, "GETOUT - PREMATURE END OF INPUT COMMAND FILE"},
        {"1\na\nb\n", 0, "GETOUT - PREMATURE END OF INPUT COMMAND FILE"},
        {"1\nnew\nold.grd\n\n", 0, "GETOUT - OUTPUT GRID ALREADY EXISTS: old.grd"},
        {"0\nold.grd\nnew\n\n", 0, "GETOUT - OUTPUT GRID ALREADY EXISTS: old.grd"},
        {"2\nold.grd\nnew\n\n", 0, "GETOUT - OUTPUT GRID ALREADY EXISTS: old.grd"},
        {"3\nnew\nold\n\n", 0, "GETOUT - OUTPUT IDRISI IMAGE ALREADY EXISTS: old.img"},
        {"3\nnew\nold.grd\n\n", 0, "GETOUT - OUTPUT IDRISI IMAGE ALREADY EXISTS: old.img"},
        {"3\nnew\nold2.flt\n\n", 0, "GETOUT - OUTPUT IDRSI DOC FILE ALREADY EXISTS: old2.doc"},
        // Two surfaces given the same name: the second creation fails.
        {"0\nsame0\nsame0\n\n", 0, "OPNGRD - ERROR OPENING OUTPUT GENERIC BINARY GRID FILE: same0"},
        {"0\nsame1\nsame1\n(3F8.2)\n", 0, "OPNGRD - ERROR OPENING OUTPUT GENERIC ASCII GRID FILE: same1"},
        {"1\nsame2\nsame2\n\n", 0, "OPNGRD - ERROR OPENING OUTPUT IDRISI BINARY IMAGE FILE: same2"},
        {"3\nsame3\nsame3.img\n(8F8.2)\n", 0, "OPNGRD - ERROR OPENING OUTPUT ISRISI ASCII IMAGE FILE: same3.img"},
        {"2\nsame4\nsame4\n(3(1X,F7.2))\n", 0, "WRTHED - ERROR OPENING OUTPUT ARC/INFO ASCII GRID FILE: same4"},
        {"2\nsame5.flt\nsame5.flt\n\n", 0, "WRTHED - ERROR OPENING OUTPUT ARC/INFO BINARY GRID FILE: same5.flt"},
        // A blank name names no file.
        {"1\n\nb\n\n", 0, "OPNGRD - ERROR OPENING OUTPUT IDRISI BINARY IMAGE FILE"},
        {"3\n\nb\n\n", 0, "OPNGRD - ERROR OPENING OUTPUT IDRISI BINARY IMAGE FILE"},
        {"2\n\nb\n\n", 0, "WRTHED - ERROR OPENING OUTPUT ARC/INFO GRID HEADER FILE"},
    };
    // Each case runs with the default surfaces 2 and 5 and the 3 by 2 grid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directives);
        EXPECT_EQ(run_outgrd(c.directives, c.mask).run.fatal, c.message);
    }
}

TEST_F(OutputGrids, FormatThatCannotWriteTheRecordsStopsBeforeAnyFileIsCreated) {
    struct Case {
        const char* directives;
        const char* file;
    };
    // Each format is refused before the first name is created; for mode 3 that name is f1.img.
    const Case cases[] = {
        {"1\nf1\nf2\n(3I8)\n", "f1"},       // integers for real values
        {"1\nf1\nf2\n(3F8.2\n", "f1"},      // no closing parenthesis
        {"0\nf1\nf2\n(F8.2,A)\n", "f1"},    // a character field for y
        {"2\nf1\nf2\n('row')\n", "f1"},     // no data edit descriptor
        {"3\nf1\nf2\n(2F8.2,I4)\n", "f1.img"},  // the third value of the row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directives);
        EXPECT_EQ(run_outgrd(c.directives, 0).run.fatal, "OPNGRD - ILLEGAL OUTPUT GRID FORMAT");
        EXPECT_FALSE(exists(c.file));
    }
}

// Every row format is accepted at its prompt, whether or not some values would make its
// fields touch (the rows are checked as they are written); with masking, a row of special
// values that runs together is refused before any file is created.
TEST_F(OutputGrids, RowFormatsAreAcceptedWhateverTheValues) {
    // A row of 121 cells, so one repeat count in most formats covers a whole row.
    const auto g = spec(0, 0, 0, 1, 121, 2);
    struct Case {
        const char* directives;
        int mask;
        bool refused;
    };
    // With mask 1 the special value -9 is also asked for; F4.1 writes it as -9.0, which fills the
    // field so that neighbouring cells touch and the file is refused, while F10.3 leaves blanks in
    // front of it.
    const Case cases[] = {
        {"2\nt.asc\n(121F4.1)\n", 0, false},
        {"2\nt.asc\n(121F10.3)\n", 0, false},
        {"2\nt.asc\n(121E10.4)\n", 0, false},
        {"2\nt.asc\n(F9.3,119(1X,F8.3),F8.3)\n", 0, false},
        {"1\nt.asc\n(121F4.1)\n", 0, false},
        {"2\n-9\nt.asc\n(121F10.3)\n", 1, false},
        {"2\n-9\nt.asc\n(121F4.1)\n", 1, true},  // -9.0-9.0
        {"1\n-9\nt.asc\n(121F4.1)\n", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directives);
        const auto r = run_outgrd(c.directives, c.mask, g, {1});
        EXPECT_EQ(r.run.fatal, c.refused ? "OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO SEPARATOR: t.asc" : "");
        EXPECT_EQ(exists("t.asc"), !c.refused);
        // Removing t.asc and its header keeps the next case from failing on an existing output.
        std::filesystem::remove("t.asc");
        std::filesystem::remove("t.hdr");
    }
}

TEST_F(OutputGrids, ErrorGridsMayDifferFromSurfaceGrids) {
    // The same routine serves both kinds, each keeping its own mode, value and format.
    int counter = 0;
    // counter starts at 0 and is shared by reference by both calls, so the surface file takes unit
    // 1 and the error file unit 2.
    evgrid::OutputGrids surf, err;
    const auto g = spec(0, 0, 0, 1, 3, 2);
    const std::vector<int> ind = {1};
    // The first call reads mode 2, special value -1, z.asc and its format; the second reads mode
    // 0, special value -2, e.xyz and a blank format from the same command stream.
    const auto run = drive("2\n-1\nz.asc\n(3(1X,F8.3))\n0\n-2\ne.xyz\n\n", [&](recio::TextIn& in, std::ostream& out) {
        evgrid::outgrd(in, out, surf, 1, ind, counter, g, recio::outside_run());
        evgrid::outgrd(in, out, err, 1, ind, counter, g, recio::outside_run());
    });
    ASSERT_EQ(run.fatal, "");
    EXPECT_EQ(surf.mode, 2);
    EXPECT_EQ(err.mode, 0);
    EXPECT_EQ(surf.special, -1.0f);
    EXPECT_EQ(err.special, -2.0f);
    EXPECT_EQ(surf.format, "(3(1X,F8.3))");
    EXPECT_EQ(err.format, "");
    EXPECT_EQ(surf.files[0].unit, 1);
    EXPECT_EQ(err.files[0].unit, 2);
}

}  // namespace

namespace {

// The masked cells' number a header carries, or the message that refuses the format.
std::string cells_or_message(const char* format, int mode, float special) {
    // Returns the text special_cells gives for a row of 3 cells named g, or the message of the
    // Fatal it raises.
    try {
        return evgrid::special_cells(format, mode, 3, special, "g");
    } catch (const recio::Fatal& e) {
        return e.what();
    }
}

}  // namespace

// The special value as a row of three cells writes it: within a thousandth of itself (0
// only as 0), one number for every cell of a grid with a header, and short enough for a
// header line. Cell texts as gfortran writes them.
TEST(SpecialCells, NumberOfTheMaskedCellsOrRefusal) {
    // no_fit is the refusal when the written special value is not close enough to itself or not
    // one common number; no_separator is the refusal when fields touch.
    const std::string no_fit = "OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT: g";
    const std::string no_separator = "OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO SEPARATOR: g";
    struct Case {
        const char* format;
        int mode;
        float special;
        std::string result;
    };
    // -99.99 written as -100.0 is 0.01 off, within a thousandth of 99.99; 0.0004 written as 0.000
    // is refused because 0 may stand only for 0. Mixed field widths give two texts, which are
    // refused for Arc/Info and IDRISI but accepted for generic grids, where the first cell's text
    // is returned.
    const Case cases[] = {
        {"(3(1X,F10.3))", evgrid::kArcInfo, -9999.0f, "-9999.000"},
        {"(3(1X,F6.1))", evgrid::kIdrisi, -99.99f, "-100.0"},   // 0.01 from -99.99
        {"(3(1X,F5.0))", evgrid::kArcInfo, -99.99f, "-100."},
        {"(3(1X,F8.3))", evgrid::kArcInfo, 0.0f, "0.000"},
        {"(3(1X,F8.4))", evgrid::kArcInfo, 0.0004f, "0.0004"},
        {"(3(1X,F8.3))", evgrid::kArcInfo, 0.0004f, no_fit},  // 0.000: every zero of the grid
        {"(3(1X,F8.3))", evgrid::kGeneric, 0.0004f, no_fit},
        {"(3(1X,F8.3))", evgrid::kArcInfo, 1e-6f, no_fit},
        {"(3(1X,F5.0))", evgrid::kIdrisi, 0.5f, no_fit},
        {"(3(1X,F8.4))", evgrid::kArcInfo, -9999.0f, no_fit},  // ********
        {"(3F9.3)", evgrid::kArcInfo, -9999.0f, no_separator},  // -9999.000-9999.000
        // -123456.8 and -123456.781: one header number cannot match both.
        {"(1X,F10.1,2(1X,F12.3))", evgrid::kArcInfo, -123456.78f, no_fit},
        {"(1X,F10.1,2(1X,F12.3))", evgrid::kIdrisi, -123456.78f, no_fit},
        {"(1X,F10.1,2(1X,F12.3))", evgrid::kGeneric, -123456.78f, "-123456.8"},
        {"(1X,F10.3,2(1X,F12.5))", evgrid::kArcInfo, -9999.0f, "-9999.000"},  // the same number
        // Wider than a header line holds: the fraction's trailing zeros dropped.
        {"(3(1X,F70.60))", evgrid::kArcInfo, -123456.78f, "-123456.78125"},
        {"(3(1X,E75.60))", evgrid::kArcInfo, -123456.78f, "-0.12345678125E+06"},
    };
    // The format is printed with any failing case, since several cases share the same expected
    // result.
    for (const Case& c : cases) EXPECT_EQ(cells_or_message(c.format, c.mode, c.special), c.result) << c.format;
}
