// Helpers shared by the recio tests.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "recio/format.hpp"

namespace recio_test {

inline const char* name(recio::ReadStatus s) {
    return s == recio::ReadStatus::ok ? "ok" : s == recio::ReadStatus::end ? "end" : "error";
}

// Targets for a read, built from a spec such as "R8*3,C8*1,I4*2,R4*1". Every target
// starts at -999 (reals and integers) or all '?' (text), so that an untouched target shows.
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

    // Real values as their bits in hexadecimal, integers in decimal, text as it is.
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

    // Real values as shortest round-trip text, others as value().
    std::string readable(size_t i) const {
        const recio::Target& t = targets[i];
        char buf[64];
        if (t.kind == recio::Target::Kind::Real8) {
            auto r = std::to_chars(buf, buf + sizeof buf, *static_cast<double*>(t.p));
            return std::string(buf, r.ptr);
        }
        if (t.kind == recio::Target::Kind::Real4) {
            auto r = std::to_chars(buf, buf + sizeof buf, *static_cast<float*>(t.p));
            return std::string(buf, r.ptr);
        }
        return value(i);
    }
};


}  // namespace recio_test
