// Table-driven test of recio::Format against gfortran's output of the same edit
// descriptors: data/format_table.txt, made by gen/format_table.f90 (gen/regenerate.sh).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recio/format.hpp"

namespace {

struct Value {
    std::string kind;  // R8, R4, I4, C
    std::string text;  // hex, decimal or the characters themselves
};

// One write case. It comes either from a single S line (one value and one record) or from a W…E
// block with any number of V values and O records.
struct Case {
    int line = 0;
    std::string format;
    std::vector<Value> values;
    std::string expected;  // records, each ending in '\n'
};

// Splits into at most max_parts pieces, and the last piece keeps any further separators. For
// example, split("a|b|c|d", '|', 3) gives "a", "b" and "c|d". Text with no separator gives one
// piece.
std::vector<std::string> split(const std::string& s, char sep, size_t max_parts) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < max_parts) {
        size_t p = s.find(sep, start);
        if (p == std::string::npos) break;
        parts.push_back(s.substr(start, p - start));
        start = p + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

// "[text]" -> text
std::string bracketed(const std::string& s, int line) {
    if (s.size() < 2 || s.front() != '[' || s.back() != ']') {
        ADD_FAILURE() << "format_table.txt:" << line << ": field not in brackets: " << s;
        return s;
    }
    return s.substr(1, s.size() - 2);
}

// S lines hold a whole case. A W line opens a block, V and O lines add to the open block, and E
// closes it. A V or O line outside a block falls through to the unknown-line failure.
std::vector<Case> load_table() {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/format_table.txt");
    EXPECT_TRUE(in.good()) << "cannot open format_table.txt";
    std::vector<Case> cases;
    std::string s;
    int line = 0;
    Case* block = nullptr;
    while (std::getline(in, s)) {
        ++line;
        if (s.empty() || s[0] == '#') continue;
        if (s[0] == 'S') {
            // S|kind|value[|readable]|descriptor|[field]
            auto p = split(s, '|', 7);
            Case c;
            c.line = line;
            bool real = p[1] == "R8" || p[1] == "R4";
            // Real kinds carry an extra readable column before the descriptor. So
            // "S|R8|hex|readable|F8.2|[field]" puts the descriptor at index 4, where an I4 or C
            // line has it at index 3.
            size_t di = real ? 4 : 3;
            // At least the descriptor and one piece of the field must be present.
            if (p.size() < di + 2) {
                ADD_FAILURE() << "format_table.txt:" << line << ": bad line";
                continue;
            }
            // The field may itself hold '|': join what follows the descriptor.
            std::string field = p[di + 1];
            for (size_t k = di + 2; k < p.size(); ++k) field += "|" + p[k];
            c.format = "(" + p[di] + ")";
            c.values.push_back({p[1], p[2]});
            // An S case always expects exactly one record.
            c.expected = bracketed(field, line) + "\n";
            cases.push_back(std::move(c));
        } else if (s[0] == 'W') {
            cases.emplace_back();
            block = &cases.back();
            block->line = line;
            block->format = s.substr(2);
        } else if (s[0] == 'V' && block) {
            auto p = split(s, '|', 4);
            block->values.push_back({p[1], p[2]});
        } else if (s[0] == 'O' && block) {
            block->expected += bracketed(s.substr(2), line) + "\n";
        } else if (s[0] == 'E') {
            block = nullptr;
        } else {
            ADD_FAILURE() << "format_table.txt:" << line << ": unknown line";
        }
    }
    return cases;
}

std::string run_case(const Case& c) {
    // A deque does not move its elements when it grows at the end. Each string_view handed to an
    // Item therefore stays valid while later values are added.
    std::deque<std::string> texts;  // Item keeps a view
    std::vector<recio::Item> items;
    for (const Value& v : c.values) {
        if (v.kind == "R8") {
            // Real values come as hex bit patterns, read in base 16 and bit_cast. The exact value,
            // including signed zeros, infinities and NaNs, reaches the writer unchanged by decimal
            // conversion.
            auto bits = std::strtoull(v.text.c_str(), nullptr, 16);
            items.emplace_back(std::bit_cast<double>(static_cast<std::uint64_t>(bits)));
        } else if (v.kind == "R4") {
            auto bits = std::strtoul(v.text.c_str(), nullptr, 16);
            items.emplace_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        } else if (v.kind == "I4") {
            items.emplace_back(std::atoi(v.text.c_str()));
        } else {
            texts.push_back(v.text);
            items.emplace_back(std::string_view(texts.back()));
        }
    }
    recio::Format f(c.format);
    return f.write(items);
}

// Every case runs even after failures. Only the first 60 are reported unless FORMAT_TABLE_ALL is
// set in the environment, but all of them are counted for the final check.
TEST(FormatTable, MatchesGfortran) {
    auto cases = load_table();
    ASSERT_GT(cases.size(), 10000u);
    int failures = 0, singles = 0, statements = 0;
    for (const Case& c : cases) {
        (c.values.size() == 1 && c.expected.find('\n') + 1 == c.expected.size() ? singles : statements)++;
        std::string got;
        // An exception becomes the output text. It then shows as a mismatch with its message, and
        // the loop carries on to the other cases.
        try {
            got = run_case(c);
        } catch (const std::exception& e) {
            got = std::string("exception: ") + e.what();
        }
        if (got != c.expected) {
            if (++failures <= 60 || std::getenv("FORMAT_TABLE_ALL")) {
                ADD_FAILURE() << "format_table.txt:" << c.line << " " << c.format
                              << (c.values.size() == 1 ? " value " + c.values[0].text : "") << "\n  expected ["
                              << c.expected << "]\n  got      [" << got << "]";
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << cases.size() << " cases";
    std::cout << "format table: " << cases.size() << " cases (" << singles << " single fields, "
              << statements << " statements)\n";
}

}  // namespace
