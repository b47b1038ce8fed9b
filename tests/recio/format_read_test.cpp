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

namespace {

struct ReadCase {
    int line = 0;
    std::string format, targets;
    std::vector<std::string> records;
    std::string status;
    std::vector<std::pair<std::string, std::string>> values;  // kind, text
};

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
            if (kind == "R8" || kind == "R4") rest = rest.substr(0, rest.find('|'));
            if (kind == "C") rest = strip_brackets(rest);
            cases.back().values.emplace_back(kind, rest);
        }
    }
    return cases;
}

// Storage for the targets of one case, built from "R8*3,C8*1,...".
struct Storage {
    std::deque<std::int32_t> ints;
    std::deque<float> r4;
    std::deque<double> r8;
    std::deque<std::string> texts;
    std::vector<recio::Target> targets;
    std::vector<std::string> kinds;

    explicit Storage(const std::string& spec) {
        std::stringstream ss(spec);
        std::string part;
        while (std::getline(ss, part, ',')) {
            size_t star = part.find('*');
            std::string kind = part.substr(0, star);
            int count = std::atoi(part.c_str() + star + 1);
            for (int k = 0; k < count; ++k) {
                if (kind == "R8") {
                    r8.push_back(-999.0);
                    targets.emplace_back(r8.back());
                } else if (kind == "R4") {
                    r4.push_back(-999.0f);
                    targets.emplace_back(r4.back());
                } else if (kind == "I4") {
                    ints.push_back(-999);
                    targets.emplace_back(ints.back());
                } else {
                    int len = std::atoi(kind.c_str() + 1);
                    texts.emplace_back(static_cast<size_t>(len), '?');
                    targets.emplace_back(texts.back(), len);
                }
                kinds.push_back(kind[0] == 'C' ? "C" : kind);
            }
        }
    }

    std::string value(size_t i) const {
        const recio::Target& t = targets[i];
        char buf[32];
        switch (t.kind) {
        case recio::Target::Kind::Real8:
            std::snprintf(buf, sizeof buf, "%016llX",
                          static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*static_cast<double*>(t.p))));
            return buf;
        case recio::Target::Kind::Real4:
            std::snprintf(buf, sizeof buf, "%08X", std::bit_cast<std::uint32_t>(*static_cast<float*>(t.p)));
            return buf;
        case recio::Target::Kind::Int:
            return std::to_string(*static_cast<std::int32_t*>(t.p));
        case recio::Target::Kind::Text:
            return *static_cast<std::string*>(t.p);
        }
        return {};
    }
};

const char* name(recio::ReadStatus s) {
    return s == recio::ReadStatus::ok ? "ok" : s == recio::ReadStatus::end ? "end" : "error";
}

TEST(FormatReadTable, MatchesGfortran) {
    auto cases = load();
    ASSERT_GT(cases.size(), 200u);
    for (const ReadCase& c : cases) {
        std::string text;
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
        for (const auto& v : c.values)
            if (v.second == "7F800000" || v.second == "FF800000" || v.second == "7FF0000000000000" ||
                v.second == "FFF0000000000000")
                overflow = true;
        if (overflow) {
            EXPECT_EQ(name(status), std::string("error")) << where << " (overflow)";
            continue;
        }
        EXPECT_EQ(name(status), c.status) << where;
        if (status != recio::ReadStatus::ok || c.status != "ok") continue;
        ASSERT_EQ(c.values.size(), st.targets.size()) << where;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(st.value(i), c.values[i].second) << where << " item " << i + 1;
    }
}

}  // namespace
