// End-to-end runs of the evgrid program: fitted surfaces written as files, the program run
// with a directive stream in a fresh folder, and the values it should give computed here
// from the model formula.
//
// The surfaces (d = 2, m = 2) are made of numbers that their files keep exactly (knots on
// a 1/16 lattice, coefficients and covariance entries in eighths, statistics in binary
// fractions of few digits), so that the expected values need nothing from the readers.
// Two layouts:
//   head:    x1 (X/A, A = 2), x2 (none), covariate u (X*A, A = 0.5); null space 1, x1, x2, u;
//   surface: x1 (X/A, A = 2) a head spline variable, x2 a surface spline variable with its
//            own knot coordinates per surface; null space 1, x1, x2.
// Variables x1 and x2 are in metres (unit code 1), u has no unit; the surface values are
// in kilometres (code 3).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_job.hpp"
#include "tests/common/stamp_mask.hpp"
#include "../engine/test_util.hpp"
#include "engine/covariance.hpp"
#include "engine/matrix.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "recio/binfile.hpp"

namespace e2e {

namespace fs = std::filesystem;
using engine::Matrix;

// ---------------------------------------------------------------------------------------
// Fitted surfaces

struct Case {
    bool surface_vars = false;
    int surfaces = 2;
    int dtrans = 0;
    int knots = 12;
    int nnull = 0;
    Matrix xk;   // head knot coordinates (transformed): knots x 2 (surface layout: column 1 only)
    Matrix xks;  // surface knot coordinates of x2: knots x surfaces
    Matrix a, v;
    std::vector<double> rho, gcv, msr, var, mse;
    Matrix cov;  // per surface a symmetric nb x nb block, stacked by columns

    long nb() const { return nnull + knots; }

    Case(bool surf, int nsurfaces, int dependent_transformation, unsigned seed)
        : surface_vars(surf), surfaces(nsurfaces), dtrans(dependent_transformation) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        nnull = surf ? 3 : 4;
        // Knots on the 1/16 lattice of the unit square, no two alike.
        xk = Matrix(knots, 2);
        xks = Matrix(knots, surfaces);
        std::vector<int> used;
        for (int k = 1; k <= knots; ++k) {
            int c;
            do c = pick(0, 16 * 17 - 1);
            while (std::find(used.begin(), used.end(), c) != used.end());
            used.push_back(c);
            xk(k, 1) = (c % 17) / 16.0;
            xk(k, 2) = surf ? 0.0 : (c / 17) / 16.0;
            for (int s = 1; s <= surfaces; ++s) xks(k, s) = surf ? (c / 17 + 3 * s) % 17 / 16.0 : 0.0;
        }
        a = Matrix(nnull, surfaces);
        v = Matrix(knots, surfaces);
        for (double& x : a.data) x = pick(-24, 24) / 8.0;
        for (double& x : v.data) x = pick(-16, 16) / 8.0;
        for (int s = 1; s <= surfaces; ++s) {
            rho.push_back(0.5 * s);
            gcv.push_back(0.75);
            msr.push_back(0.125 * s);
            var.push_back(0.0625 * (s + 1));
            mse.push_back(0.25);
        }
        // Covariances L L' with L in eighths: exact, positive semidefinite.
        const long n = nb();
        cov = Matrix(n, n * surfaces);
        Matrix l(n, n);
        for (int s = 1; s <= surfaces; ++s) {
            for (double& x : l.data) x = pick(-2, 2) / 8.0;
            for (long j = 1; j <= n; ++j)
                for (long i = 1; i <= n; ++i) {
                    double sum = 0.0;
                    for (long k = 1; k <= n; ++k) sum += l(i, k) * l(j, k);
                    cov(i, (s - 1) * n + j) = sum;
                }
        }
    }

    // The surface coefficients file.
    void write_cof(const std::string& path) const {
        engine::SurfaceHead head;
        head.title = surface_vars ? "Surface variable case" : "Head variable case";
        head.units = 3;
        head.surfaces = surfaces;
        head.order = 2;
        head.knots = knots;
        head.ctype = 0;
        head.dtrans = dtrans;
        head.nnull = nnull;
        engine::Variables vars(10);
        vars.nhs = surface_vars ? 1 : 2;
        vars.nhc = surface_vars ? 0 : 1;
        vars.nss = surface_vars ? 1 : 0;
        vars.nsc = 0;
        vars.nspl = 2;
        vars.ncov = vars.nhc;
        vars.nhead = vars.nhs + vars.nhc;
        vars.nsurfvar = vars.nss;
        vars.nvar = vars.nhead + vars.nsurfvar;
        const double lo[] = {0.0, 0.0, -2.0}, hi[] = {2.0, 1.0, 2.0};
        const int code[] = {1, 0, 2}, unit[] = {1, 1, 0};
        const double coef[] = {2.0, 0.0, 0.5};
        for (int i = 0; i < vars.nvar; ++i) {
            vars.lower[i] = lo[i];
            vars.upper[i] = hi[i];
            vars.tcode[i] = code[i];
            vars.tcoef(1, i + 1) = coef[i];
            vars.unit[i] = unit[i];
            vars.varmap[i] = i + 1;
        }
        vars.knotmap[0] = 1;
        vars.knotmap[1] = 2;
        Matrix xkf(knots, vars.nhs), xksf(knots, std::max(surfaces * vars.nsurfvar, 1));
        for (int k = 1; k <= knots; ++k) {
            for (int j = 1; j <= vars.nhs; ++j) xkf(k, j) = xk(k, j);
            for (int s = 1; s <= surfaces && surface_vars; ++s) xksf(k, s) = xks(k, s);
        }
        const double avvar[] = {1.0};
        engine::SurfaceStats st;
        st.rho = rho;
        st.gcv = gcv;
        st.msr = msr;
        st.var = var;
        st.mse = mse;
        st.avvar = avvar;
        st.ncol = 1;
        std::ofstream f(path);
        engine::wrcof(f, engine::kSurfaceFileVersion, head, vars, xkf.view(), xksf.view(), st, a.view(), v.view());
    }

    // The error covariance file: header record, then the upper triangle of each surface's
    // covariance column by column, one record per column.
    void write_cov(const std::string& path) const {
        recio::SeqWriter w(recio::outside_run(), path);
        engine::CovHeader h;
        h.surfaces = surfaces;
        h.nnull = nnull;
        h.knots = knots;
        h.nhs = surface_vars ? 1 : 2;
        h.nhead = surface_vars ? 1 : 3;
        h.ctype = 0;
        h.dtrans = dtrans;
        h.nss = surface_vars ? 1 : 0;
        h.nsurfvar = surface_vars ? 1 : 0;
        engine::wrcovh(w, engine::kCovFileVersion, h);
        const long n = nb();
        std::vector<double> rec;
        for (int s = 1; s <= surfaces; ++s)
            for (long r = 1; r <= n; ++r) {
                rec.clear();
                for (long i = 1; i <= r; ++i) rec.push_back(cov(i, (s - 1) * n + r));
                w.write(rec.data(), rec.size() * 8);
            }
        w.close();
    }

    // The basis vector of surface s at a point given in the variables' own units: the
    // null-space terms, then C s ln s to every knot, C = 1/(16 pi), s the squared distance
    // in the transformed variables (0 on a knot).
    std::vector<double> basis(int s, double x1, double x2, double u = 0.0) const {
        const double t1 = x1 / 2.0;
        std::vector<double> w{1.0, t1, x2};
        if (!surface_vars) w.push_back(u * 0.5);
        for (int k = 1; k <= knots; ++k) {
            const double k2 = surface_vars ? xks(k, s) : xk(k, 2);
            const double d2 = (t1 - xk(k, 1)) * (t1 - xk(k, 1)) + (x2 - k2) * (x2 - k2);
            w.push_back(d2 > 0.0 ? d2 * std::log(d2) / (16.0 * std::numbers::pi) : 0.0);
        }
        return w;
    }
    double value(int s, const std::vector<double>& w) const {
        double f = 0.0;
        for (int i = 1; i <= nnull; ++i) f += a(i, s) * w[i - 1];
        for (int k = 1; k <= knots; ++k) f += v(k, s) * w[nnull + k - 1];
        return f;
    }
    // w'Cw of surface s.
    double quad(int s, const std::vector<double>& w) const {
        const long n = nb();
        double q = 0.0;
        for (long i = 1; i <= n; ++i)
            for (long j = 1; j <= n; ++j) q += w[i - 1] * cov(i, (s - 1) * n + j) * w[j - 1];
        return q;
    }
    // The model standard error of surface s at the point.
    double model_se(int s, const std::vector<double>& w) const { return std::sqrt(std::max(var[s - 1] * quad(s, w), 0.0)); }

    // The square root back-transform scale as the file's statistics give it.
    double sqb(int s) const {
        const double root_scale = 1.0 / 0.31332853432887503;
        return (std::sqrt(var[s - 1]) + std::sqrt(mse[s - 1])) / root_scale;
    }
};

// ---------------------------------------------------------------------------------------
// Running the program

using testcommon::Result;

// A fresh folder per test, removed afterwards.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::path(::testing::TempDir()) / ("evgrid_e2e_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!std::getenv("KEEP_E2E")) fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const { return testutil::read_file(path(name)); }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream f(path(name), std::ios::binary);
        f << text;
    }
    void write_floats(const std::string& name, const std::vector<float>& v) const {
        std::ofstream f(path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
    }
    std::vector<float> read_floats(const std::string& name) const {
        const std::string b = read(name);
        std::vector<float> v(b.size() / 4);
        std::memcpy(v.data(), b.data(), v.size() * 4);
        return v;
    }
    // Every number of a text file after its first `skip` lines, in order.
    std::vector<double> read_numbers(const std::string& name, int skip = 0) const {
        std::istringstream in(read(name));
        std::string line;
        for (int i = 0; i < skip; ++i) std::getline(in, line);
        std::vector<double> v;
        double x;
        while (in >> x) v.push_back(x);
        return v;
    }

    // Runs the program in the folder with the directive lines on standard input;
    // `shell_prefix` goes before the command (a timeout).
    Result run(const std::vector<std::string>& directives, const std::string& shell_prefix = "") const {
        std::string text;
        for (const auto& l : directives) text += l + "\n";
        return testcommon::run_program(dir_, dir_, EVGRID_EXE, text, shell_prefix);
    }

    fs::path dir_;
};

using testcommon::mask_stamp;

// The text after the first line that starts with `from` (that line included).
inline std::string from_line(const std::string& out, const std::string& from) {
    const size_t p = out.find("\n" + from);
    return p == std::string::npos ? std::string() : out.substr(p + 1);
}

// One float ulp of v, widened.
inline double fulp(double v) {
    const float f = static_cast<float>(std::abs(v));
    return static_cast<double>(std::nextafter(f, INFINITY) - f);
}

// The directive lines of the opening dialogue: surface file, surfaces, (back-transform
// answer when given), type of surface calculation, error covariance file, and with a file
// the type of error calculation and the maximum standard errors line.
inline std::vector<std::string> opening(const std::string& surfaces, const std::string& back, int ztype,
                                        const std::string& cov, int etype = 1, const std::string& errmax = "") {
    std::vector<std::string> l{"s.cof", surfaces};
    if (!back.empty()) l.push_back(back);
    l.push_back(std::to_string(ztype));
    l.push_back(cov);
    if (!cov.empty()) {
        l.push_back(std::to_string(etype));
        l.push_back(errmax);
    }
    return l;
}

using testcommon::capture;

inline void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace e2e
