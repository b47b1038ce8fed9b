// Table-driven test of recio::Format::read against gfortran reading the same records
// with the same formats: data/read_table.txt, made by gen/read_table.f90.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recio/format.hpp"
#include "recio/textin.hpp"
#include "test_util.hpp"

using recio_test::name;
using recio_test::Storage;

namespace {

// One case from the gfortran table: an R line starts it, L lines add input records, the = line
// gives the status, and V lines give a value kind with its expected text. The table line number is
// kept for failure messages.
struct ReadCase {
    int line = 0;
    std::string format, targets;
    std::vector<std::string> records;
    std::string status;
    std::vector<std::pair<std::string, std::string>> values;  // kind, text
};

// Brackets in the table keep leading and trailing blanks visible. Text without them is reported as
// a failure and returned unchanged.
std::string strip_brackets(const std::string& s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return s.substr(1, s.size() - 2);
    ADD_FAILURE() << "not bracketed: " << s;
    return s;
}

std::vector<ReadCase> load() {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/read_table.txt");
    EXPECT_TRUE(in.good());
    std::vector<ReadCase> cases;
    std::string s;
    int line = 0;
    while (std::getline(in, s)) {
        ++line;
        if (s.empty() || s[0] == '#') continue;
        if (s[0] == 'R') {
            ReadCase c;
            c.line = line;
            // The format runs up to the last '|', so a format that itself holds '|' stays whole
            // and the targets are what follows.
            size_t bar = s.rfind('|');
            c.format = s.substr(2, bar - 2);
            c.targets = s.substr(bar + 1);
            cases.push_back(c);
        } else if (s[0] == 'L') {
            cases.back().records.push_back(strip_brackets(s.substr(2)));
        } else if (s[0] == '=') {
            cases.back().status = s.substr(2);
        } else if (s[0] == 'V') {
            size_t b2 = s.find('|', 2);
            std::string kind = s.substr(2, b2 - 2);
            std::string rest = s.substr(b2 + 1);
            // For real kinds only the text before the next '|' is kept. That is the hex form that
            // value() is compared with, and anything after it is dropped.
            if (kind == "R8" || kind == "R4") rest = rest.substr(0, rest.find('|'));
            if (kind == "C") rest = strip_brackets(rest);
            cases.back().values.emplace_back(kind, rest);
        }
    }
    return cases;
}

TEST(FormatReadTable, MatchesGfortran) {
    auto cases = load();
    // A small count means the table was not found or not parsed, so the test stops rather than
    // passing on few cases.
    ASSERT_GT(cases.size(), 200u);
    for (const ReadCase& c : cases) {
        std::string text;
        // Each record gets its '\n' back, so the text reads as the lines gfortran read.
        for (const auto& r : c.records) text += r + "\n";
        std::istringstream is(text);
        recio::TextIn in(is);
        Storage st(c.targets);
        recio::Format f(c.format);
        std::string where = "read_table.txt:" + std::to_string(c.line) + " " + c.format + " [" +
                            (c.records.empty() ? "" : c.records[0]) + "]";
        auto status = f.read(in, st.targets);
        // One deliberate difference: gfortran reads a value beyond the range of its
        // target as Infinity; recio reports the field as not a number it can hold.
        bool overflow = false;
        // These are the positive and negative infinity bit patterns of R4 and R8. Any one of them
        // in the expected values marks the case as an overflow.
        for (const auto& v : c.values)
            if (v.second == "7F800000" || v.second == "FF800000" || v.second == "7FF0000000000000" ||
                v.second == "FFF0000000000000")
                overflow = true;
        if (overflow) {
            EXPECT_EQ(name(status), std::string("error")) << where << " (overflow)";
            continue;
        }
        EXPECT_EQ(name(status), c.status) << where;
        // Values are compared only when both recio and the table report ok. A status mismatch has
        // already been reported above.
        if (status != recio::ReadStatus::ok || c.status != "ok") continue;
        // The table must list one value per target, or the indexes below would not line up.
        ASSERT_EQ(c.values.size(), st.targets.size()) << where;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(st.value(i), c.values[i].second) << where << " item " << i + 1;
    }
}

}  // namespace
