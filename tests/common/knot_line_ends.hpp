// Knot index files whose last record has no line end, or a line end of two characters:
// one table that the tests of knofit, knoput and knocut each run through their program.
// A complete index is read whatever its line end; a last record without a line end that
// is blank, or begins with a blank and is shorter than the index's six columns, is the
// suite's right-adjusted layout cut short, and the run ends naming that record.
#pragma once

#include <string>
#include <vector>

#include "engine/knot_index.hpp"

namespace testcommon {

struct KnotLineEndCase {
    const char* what;
    std::string file;
    std::vector<int> knots;  // the indices read, when the file is read
    int bad_record = 0;      // else the record named as unreadable
};

// Sixty knots 1 to 60 with labels of six characters (fifteen bytes a record), cut to 887
// bytes: the last record keeps the two leading blanks of its index "    60".
inline std::string sixty_knots_cut() {
    std::string s;
    for (int i = 1; i <= 60; ++i) engine::write_knot_record(s, i, "ST" + std::to_string(1000 + i), 6);
    return s.substr(0, 887);
}

inline std::vector<KnotLineEndCase> knot_line_end_cases() {
    return {
        {"indices of different lengths, the last without a line end", "1\n3\n5\n7\n9\n11", {1, 3, 5, 7, 9, 11}},
        {"a list typed by hand, the last without a line end", "5\n9", {5, 9}},
        {"the suite's layout, the last without a line end", "     5\n    12", {5, 12}},
        {"carriage return and line feed line ends", "     5\r\n    12\r\n", {5, 12}},
        {"a blank record with a line end at the end", "     5\n    12\n  \n", {5, 12}},
        {"cut inside the leading blanks of the last record", sixty_knots_cut(), {}, 60},
        {"cut inside the digits of the last record", "     5\n    1", {}, 2},
        {"one blank without a line end", " ", {}, 1},
        {"blanks without a line end after the knots", "     5\n    12\n   ", {}, 3},
    };
}

}  // namespace testcommon
