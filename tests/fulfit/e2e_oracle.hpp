// What the end-to-end tests compare the program with: the dense solution of the same
// smoothing problem (tests/engine/solve_support.hpp), its criteria written out from their
// definitions, a plain one-dimensional minimisation over the smoothing parameter, the
// surface model evaluated from the closed-form kernel, and readers of the files the
// program writes.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/solve_support.hpp"
#include "tests/fulfit/e2e_harness.hpp"

namespace e2e {

// A number written with the given printf conversion, and the double that text reads as:
// the data files hold the text, the oracle the value.
struct Value {
    std::string text;
    double v = 0.0;
};
inline Value value(double x, const char* conv = "%.6f") {
    char buf[64];
    std::snprintf(buf, sizeof buf, conv, x);
    return {buf, std::strtod(buf, nullptr)};
}

// One smoothing problem as a fitting pass sees it: the points in transformed coordinates
// (spline variables, then covariates), the relative standard deviations and the data on
// the fitting scale.
struct Problem {
    support::Points pts;
    int m = 2;
    std::vector<double> sigma;
    std::vector<double> z;
};

// Points from rows of coordinates: d spline variables, then ncov covariates.
inline support::Points make_points(const std::vector<std::vector<double>>& rows, int d, int ncov) {
    support::Points p;
    p.n = static_cast<long>(rows.size());
    p.d = d;
    p.ncov = ncov;
    p.x = engine::Matrix(p.n, d + ncov + 1);
    for (long i = 1; i <= p.n; ++i)
        for (int j = 1; j <= d + ncov; ++j)
            p.x(i, j + 1) = rows[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
    for (int j = 1; j <= d + ncov; ++j) p.varmap.push_back(j + 1);
    return p;
}

// The criterion statistics of a surface at rho, from their definitions on the dense
// solution: I - A the residual operator of the weighted data, q = n - null-space size.
struct Stats {
    support::DenseFit fit;
    double msr = 0, trace = 0, gcv = 0, gml = 0, vml = 0;
};
inline Stats stats(const Problem& p, double rho) {
    Stats s;
    s.fit = support::dense_fit(p.pts, p.m, p.sigma, p.z, rho);
    const double n = static_cast<double>(p.pts.n), q = n - static_cast<double>(s.fit.nnull);
    s.msr = s.fit.rss / n;
    s.trace = s.fit.trace;
    s.gcv = s.msr / ((s.trace / n) * (s.trace / n));
    s.vml = s.fit.quad / q;
    s.gml = s.vml * std::exp(-s.fit.logdet_plus / q);
    return s;
}

// The criterion of a smoothing directive: 1 GCV, 2 the true mean square error with error
// variance t, 3 the squared distance of the residual degrees of freedom from t, 4 GML.
inline double criterion(const Stats& s, int directive, double t, double n) {
    switch (directive) {
        case 2:
            return s.msr - 2.0 * t * s.trace / n + t;
        case 3:
            return (t - s.trace) * (t - s.trace);
        case 4:
            return s.gml;
        default:
            return s.gcv;
    }
}

// The minimiser of f over rho > 0: the best of a scan in log10(rho) from -10 to 8 by
// steps of 0.2, then golden-section search in log(rho) between its neighbours down to a
// relative width of 1e-10.
inline double minimise(const std::function<double(double)>& f) {
    double best = -10.0, fbest = f(std::pow(10.0, best));
    for (double e = -9.8; e <= 8.0001; e += 0.2) {
        const double fe = f(std::pow(10.0, e));
        if (fe < fbest) {
            fbest = fe;
            best = e;
        }
    }
    double a = std::log(std::pow(10.0, best - 0.2)), b = std::log(std::pow(10.0, best + 0.2));
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - r * (b - a), d = a + r * (b - a);
    double fc = f(std::exp(c)), fd = f(std::exp(d));
    while (b - a > 1e-10) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - r * (b - a);
            fc = f(std::exp(c));
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + r * (b - a);
            fd = f(std::exp(d));
        }
    }
    return std::exp(0.5 * (a + b));
}

// Relative standard deviations from relative variances: sqrt(v / mean(v)).
inline std::vector<double> relative_sd(const std::vector<double>& v) {
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    std::vector<double> s;
    for (double x : v) s.push_back(std::sqrt(x / mean));
    return s;
}

// ---------------------------------------------------------------------------------------
// The surface coefficients file, read back.

struct Cof {
    int surfaces = 0, order = 0, knots = 0, nhs = 0, nhead = 0, ctype = 0, dtrans = 0, nss = 0, nsv = 0;
    int nnull = 0;
    std::vector<std::vector<double>> head_knots;  // per head spline variable
    struct Surface {
        double rho = 0, gcv = 0, msr = 0, var = 0, mse = 0, avvar = 0;
        std::vector<std::vector<double>> knots;  // per surface spline variable
        std::vector<double> a, v;
    };
    std::vector<Surface> surf;
};

inline std::vector<double> numbers(const std::string& line) {
    std::istringstream s(line);
    std::vector<double> v;
    std::string w;
    while (s >> w) v.push_back(std::strtod(w.c_str(), nullptr));
    return v;
}

// Reads `count` values written five or six a record.
inline std::vector<double> take(const std::vector<std::string>& recs, size_t& r, long count) {
    std::vector<double> v;
    while (static_cast<long>(v.size()) < count) {
        const auto x = numbers(recs.at(r++));
        v.insert(v.end(), x.begin(), x.end());
    }
    return v;
}

inline Cof read_cof(const std::string& text) {
    const auto recs = records(text);
    Cof c;
    size_t r = 1;
    const auto counts = numbers(recs.at(r++));
    c.surfaces = static_cast<int>(counts.at(0));
    c.order = static_cast<int>(counts.at(1));
    c.knots = static_cast<int>(counts.at(2));
    c.nhs = static_cast<int>(counts.at(3));
    c.nhead = static_cast<int>(counts.at(4));
    c.ctype = static_cast<int>(counts.at(5));
    c.dtrans = static_cast<int>(counts.at(6));
    c.nss = static_cast<int>(counts.at(7));
    c.nsv = static_cast<int>(counts.at(8));
    const int d = c.nhs + c.nss, ncov = (c.nhead - c.nhs) + (c.nsv - c.nss);
    long binom = 1;
    for (int i = 1; i <= d; ++i) binom = binom * (c.order + i - 1) / i;  // (m+d-1 choose d)
    c.nnull = static_cast<int>(binom) + ncov;
    for (int i = 0; i < c.nhead + c.nsv; ++i) {
        const auto var = numbers(recs.at(r++));
        if (var.at(2) > 0) ++r;  // transformation coefficients
    }
    for (int j = 0; j < c.nhs; ++j) c.head_knots.push_back(take(recs, r, c.knots));
    for (int s = 0; s < c.surfaces; ++s) {
        Cof::Surface sf;
        const auto st = numbers(recs.at(r++));
        sf.rho = st.at(0);
        sf.gcv = st.at(1);
        sf.msr = st.at(2);
        sf.var = st.at(3);
        sf.mse = st.at(4);
        sf.avvar = st.at(5);
        for (int j = 0; j < c.nss; ++j) sf.knots.push_back(take(recs, r, c.knots));
        sf.a = take(recs, r, c.nnull);
        sf.v = take(recs, r, c.knots);
        c.surf.push_back(sf);
    }
    return c;
}

// Value of surface s (0-based) of a file at a point: spline variables x[0..d-1], then the
// covariates, in transformed units; null-space terms 1, the spline variables, then for
// order 3 their products (d <= 2 here, as the engine orders them), then the covariates.
inline double surface_value(const Cof& c, int s, const std::vector<double>& x) {
    const Cof::Surface& sf = c.surf[static_cast<size_t>(s)];
    const int d = c.nhs + c.nss;
    std::vector<double> t{1.0};
    if (c.order >= 2)
        for (int j = 0; j < d; ++j) t.push_back(x[static_cast<size_t>(j)]);
    if (c.order >= 3)
        for (int j = 0; j < d; ++j)
            for (int k = j; k < d; ++k) t.push_back(x[static_cast<size_t>(j)] * x[static_cast<size_t>(k)]);
    for (size_t j = static_cast<size_t>(d); j < x.size(); ++j) t.push_back(x[j]);
    if (static_cast<int>(t.size()) != c.nnull) throw std::logic_error("surface_value: null space");
    double f = 0.0;
    for (int j = 0; j < c.nnull; ++j) f += sf.a[static_cast<size_t>(j)] * t[static_cast<size_t>(j)];
    for (int k = 0; k < c.knots; ++k) {
        double r2 = 0.0;
        for (int j = 0; j < d; ++j) {
            const double kj = j < c.nhs ? c.head_knots[static_cast<size_t>(j)][static_cast<size_t>(k)]
                                        : sf.knots[static_cast<size_t>(j - c.nhs)][static_cast<size_t>(k)];
            r2 += (x[static_cast<size_t>(j)] - kj) * (x[static_cast<size_t>(j)] - kj);
        }
        f += sf.v[static_cast<size_t>(k)] * support::tps_kernel(d, c.order, std::sqrt(r2));
    }
    return f;
}

// ---------------------------------------------------------------------------------------
// Printed tables: the fields of a row in fixed columns.

inline std::string field(const std::string& line, size_t from, size_t width) {
    return from < line.size() ? line.substr(from, width) : std::string();
}
inline double num(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}

}  // namespace e2e
