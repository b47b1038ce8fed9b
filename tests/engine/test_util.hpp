// Helpers shared by the file and table tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The records of a text, without their newlines; a text ending in a newline has no empty
// record after it.
inline std::vector<std::string> records(const std::string& text) {
    std::vector<std::string> r;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        r.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return r;
}

}  // namespace testutil
