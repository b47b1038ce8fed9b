// Shared by the evgrid tests: a scratch directory per test, grids built by hand, and the
// dialogue driver of the engine tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/dialogue_harness.hpp"
#include "../engine/test_util.hpp"
#include "evgrid/grid_geometry.hpp"

namespace gridtest {

namespace fs = std::filesystem;

// A grid of ncols x nrows whose lower limits are (lx, ly), with spacings dx and dy (dy = dx
// when not given): limits as typed, first point moved half a cell in for option 1.
inline evgrid::GridGeometry spec(int option, double lx, double ly, double dx, int ncols, int nrows, double dy = 0.0) {
    if (dy == 0.0) dy = dx;
    evgrid::GridGeometry g;
    g.option = option;
    g.lower = {lx, ly};
    g.spacing = {dx, dy};
    g.n = {ncols, nrows};
    const double shift = option == 1 ? 0.5 : 0.0;
    g.first = {lx + shift * dx, ly + shift * dy};
    g.last = {g.first[0] + (ncols - 1) * dx, g.first[1] + (nrows - 1) * dy};
    g.upper = {g.last[0] + shift * dx, g.last[1] + shift * dy};
    return g;
}

// A fresh directory for each test, removed afterwards; the test runs inside it so that
// relative grid names land there.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::path(::testing::TempDir()) / ("evgrid_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        if (old_.empty()) return;  // skipped before the directory was made
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void write(const std::string& name, const std::string& text) {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f << text;
    }
    static void write_floats(const std::string& name, const std::vector<float>& v) {
        std::ofstream f(name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
    }
    static std::string read(const std::string& name) { return testutil::read_file(name); }
    static std::vector<float> read_floats(const std::string& name) {
        const std::string b = read(name);
        std::vector<float> v(b.size() / 4);
        std::memcpy(v.data(), b.data(), v.size() * 4);
        return v;
    }
    static bool exists(const std::string& name) { return fs::exists(name); }

    fs::path dir_, old_;
};

}  // namespace gridtest
