// A fresh directory per test for the files a test writes, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recio/binfile.hpp"

namespace fixture {

class TempDir {
public:
    // Names the folder from the process id plus suite and test name, so tests and parallel
    // processes never share one; suite "Fit" with test "Two/1" gives fulfit_<pid>_Fit_Two_1.
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // A '/' in a parameterised test name would otherwise nest directories.
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::path(::testing::TempDir()) / ("fulfit_" + std::to_string(::getpid()) + "_" + name);
        // Leftovers of an earlier run with the same name are cleared before the folder is created
        // afresh.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() { std::filesystem::remove_all(dir_); }
    // Copies are refused so that only one object removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& file) const { return (dir_ / file).string(); }

private:
    std::filesystem::path dir_;
};

// Every record of a sequential binary file, as raw bytes.
inline std::vector<std::vector<unsigned char>> read_records(const std::string& path) {
    recio::SeqReader in(path);
    std::vector<std::vector<unsigned char>> out;
    // A file that cannot be opened gives no records.
    if (!in.ok()) return out;
    std::vector<unsigned char> rec;
    while (in.read(rec) == recio::SeqReader::Status::ok) out.push_back(rec);
    return out;
}

// A record of doubles.
inline std::vector<double> doubles(const std::vector<unsigned char>& rec) {
    // Bytes past a whole number of doubles are dropped: with 8-byte doubles a 20-byte record gives
    // two.
    std::vector<double> x(rec.size() / sizeof(double));
    std::memcpy(x.data(), rec.data(), x.size() * sizeof(double));
    return x;
}

}  // namespace fixture
