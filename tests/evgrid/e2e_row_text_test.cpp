// evgrid end to end: a text grid's records hold its values and their separators only. A
// format whose literals leave anything but blanks and commas between the values ends the
// run with the field rule's message naming the grid, in every text mode, and leaves no
// grid: with masking before any grid is made (the row of special values tried when the
// format is given), without it at the first row.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using e2e::Case;
using e2e::opening;

// 7 columns, 3 rows; row 1 at x2 = 0.75, column i at x1 = 0.25 i; u the constant 1.5.
const std::vector<std::string> kGrid = {"0", "1", "0.25 1.75 0.25", "2", "0.25 0.75 0.25"};
constexpr double kU = 1.5;

class RowText : public e2e::Folder {
protected:
    Case c{false, 2, 0, 20240901};
    void SetUp() override {
        Folder::SetUp();
        c.write_cof(path("s.cof"));
    }
    // The directives of a run writing surface 1 in `mode` with `format`; with a mask, the
    // mask grid m.bin (every cell data) and special value -99.
    std::vector<std::string> directives(int mode, const std::string& name, const std::string& format, bool mask) const {
        std::vector<std::string> d = opening("1", "", 1, "");
        e2e::append(d, kGrid);
        if (mask) e2e::append(d, {"1", "m.bin", "", "1", "-99", "0", "1.5", std::to_string(mode), "-99"});
        else e2e::append(d, {"0", "0", "1.5", std::to_string(mode)});
        e2e::append(d, {name, format});
        return d;
    }
};

// The formats of literal text between values, each in the three row modes: the value named
// is that of the row's column given, and no grid file is left.
TEST_F(RowText, LiteralTextBetweenValuesIsRefused) {
    write_floats("m.bin", std::vector<float>(21, 1.0f));
    struct Bad {
        std::string format;
        int column;          // of the value named in row 1
        const char* phrase;  // why
    } cases[] = {
        {"(4(F5.1,'E1'))", 1, "HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT"},
        {"(5(1X,F9.3),' end')", 5, "HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT"},
        {"(5('Q',1X,F9.3))", 1, "HAS TEXT OTHER THAN BLANKS OR COMMAS BEFORE IT"},
        {"(7(1X,F9.3),/,'ROW END')", 7, "HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT"},
    };
    int n = 0;
    for (const Bad& b : cases) {
        for (int mode = 1; mode <= 3; ++mode) {
            for (const bool mask : {false, true}) {
                SCOPED_TRACE(b.format + ", mode " + std::to_string(mode) + (mask ? ", masked" : ""));
                const std::string name = "g" + std::to_string(++n) + (mode == 2 ? ".asc" : "");
                const std::string file = mode == 3 ? name + ".img" : name;
                const e2e::Result res = run(directives(mode, name, b.format, mask));
                EXPECT_EQ(res.status, 1);
                EXPECT_FALSE(exists(file));
                EXPECT_FALSE(exists(name + ".doc"));
                if (mask) {
                    // Refused before any grid is made.
                    EXPECT_EQ(res.err.rfind("OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO SEPARATOR", 0), 0u) << res.err;
                    continue;
                }
                const std::string head = "WRTROW - VALUE ";
                const std::string tail = " IN ROW 1, COLUMN " + std::to_string(b.column) + " " + b.phrase +
                                         " IN OUTPUT FORMAT " + b.format + ": " + file + "\n";
                ASSERT_EQ(res.err.rfind(head, 0), 0u) << res.err;
                ASSERT_GT(res.err.size(), head.size() + tail.size()) << res.err;
                ASSERT_EQ(res.err.substr(res.err.size() - tail.size()), tail) << res.err;
                // The value named is the cell's, in single precision's shortest form.
                const std::string value = res.err.substr(head.size(), res.err.size() - head.size() - tail.size());
                const double want = c.value(1, c.basis(1, 0.25 * b.column, 0.75, kU));
                EXPECT_NEAR(std::stod(value), want, 1e-5 * std::max(1.0, std::abs(want))) << value;
            }
        }
    }
}

// In an X,Y,Z list, text after the y of a cell is refused as in a row; a literal of blanks
// and commas is a separator and writes the list.
TEST_F(RowText, XyzRecordsHoldValuesAndSeparatorsOnly) {
    e2e::Result res = run(directives(0, "t.xyz", "(F5.2,1X,F5.2,' z',F9.3)", false));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "WRTROW - VALUE 0.75 IN ROW 1, COLUMN 1 HAS TEXT OTHER THAN BLANKS OR COMMAS AFTER IT IN OUTPUT "
                       "FORMAT (F5.2,1X,F5.2,' z',F9.3): t.xyz\n");
    EXPECT_FALSE(exists("t.xyz"));

    res = run(directives(0, "c.xyz", "(F5.2,' , ',F5.2,', ',F9.3)", false));
    ASSERT_EQ(res.status, 0) << res.err;
    const auto lines = testutil::records(read("c.xyz"));
    ASSERT_EQ(lines.size(), 21u);
    for (size_t k = 0; k < lines.size(); ++k) {
        const int r = int(k / 7) + 1, i = int(k % 7) + 1;
        const std::string& l = lines[k];
        ASSERT_EQ(l.size(), 24u) << l;  // 5 + 3 + 5 + 2 + 9 characters
        EXPECT_EQ(l.substr(5, 3), " , ") << l;
        EXPECT_EQ(l.substr(13, 2), ", ") << l;
        EXPECT_EQ(std::stod(l.substr(0, 5)), 0.25 * i) << l;
        EXPECT_EQ(std::stod(l.substr(8, 5)), 0.25 * (4 - r)) << l;
        EXPECT_NEAR(std::stod(l.substr(15)), c.value(1, c.basis(1, 0.25 * i, 0.25 * (4 - r), kU)), 5.01e-4) << l;
    }
}

}  // namespace
