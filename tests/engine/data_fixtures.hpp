// Helpers shared by the data reader, check and statistics tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "recio/error.hpp"
#include "tests/support/fatal_of.hpp"

namespace datatest {

using testsupport::fatal_of;

// A file that is removed when the test ends.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& text, const std::string& stem = "data") {
        static int serial = 0;
        path = (std::filesystem::temp_directory_path() /
                (stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".txt"))
                   .string();
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

}  // namespace datatest
