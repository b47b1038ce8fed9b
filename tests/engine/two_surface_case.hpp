// A small two-surface fit as the surface coefficients file holds it: two head spline
// variables (anisotropy angle and factor), one head covariate, one surface spline variable,
// order 2, seven knots, two relative variance columns. The same values are written by
// data/make_references.f90 into data/two_surface.cof.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"

namespace testcase {

// A fixed two-surface fit whose constructor fills every field it sets, so an instance is ready to
// use as soon as it is built. The counts kKnots, kSurfaces and kNull also set head.knots,
// head.surfaces and head.nnull, so a loop bounded by a constant agrees with the header.
struct TwoSurface {
    static constexpr int kKnots = 7, kSurfaces = 2, kNull = 5;
    // Each matrix is taller than the rows that are filled. Rows 8 and 9 of xk, xks and v, and row
    // 6 of a, are never set here, so code under test must step by the leading dimension and not by
    // the count.
    static constexpr long kLK = 9, kLA = 6;  // leading dimensions larger than the counts

    // Sized for ten variables, but only the first four slots of each per-variable array are filled
    // below.
    engine::Variables vars{10};
    engine::SurfaceHead head;
    // Two columns, one for each of the two head spline variables set below as nhs.
    engine::Matrix xk{kLK, 2};
    engine::Matrix xks{kLK, 2};  // one surface variable per surface, two surfaces
    // Only rows 1 to kNull of each surface's column are filled.
    engine::Matrix a{kLA, kSurfaces};
    engine::Matrix v{kLK, kSurfaces};
    // One value per surface in each statistic. They span several orders of magnitude, and the
    // first rho carries thirteen significant digits.
    std::vector<double> rho{1.234567890123e-3, 45.6789};
    std::vector<double> gcv{0.5, 2.0e-2};
    std::vector<double> msr{0.25, 1.5e-2};
    std::vector<double> var{0.3, 1.75e-2};
    std::vector<double> mse{0.125, 5.0e-3};
    std::vector<double> avvar{1.5, 0.75};

    TwoSurface() {
        head.title = "TEST SURFACES";
        head.units = 1;
        head.surfaces = kSurfaces;
        head.order = 2;
        head.knots = kKnots;
        head.ctype = 0;
        head.dtrans = 1;
        head.nnull = kNull;
        head.kconst = -0.039788735772973836;

        // The counts agree with each other: nspl = nhs + nss = 3, ncov = nhc + nsc = 1, nhead =
        // nhs + nhc = 3, nsurfvar = nss + nsc = 1, and nvar is the sum of all four.
        vars.nhs = 2;
        vars.nhc = 1;
        vars.nss = 1;
        vars.nsc = 0;
        vars.nspl = 3;
        vars.ncov = 1;
        vars.nhead = 3;
        vars.nsurfvar = 1;
        vars.nvar = 4;
        const double lower[] = {-180.0, 0.0, -1.0e-3, 0.5};
        const double upper[] = {180.0, 2500.0, 1.0e12, 99.75};
        // Variables 1 and 2 form an angle and factor pair (codes 7 then 8). Their tcoef pair below
        // holds a cosine and a sine, the form in which getpos stores an angle.
        const int tcode[] = {7, 8, 1, 3};
        const int unit[] = {5, 1, 0, 8};
        const double margin[4][2] = {{0.5, 0.25}, {10.0, 20.0}, {0.0, 0.0}, {1.0, -2.0}};
        // Slot 2 of the one-coefficient codes holds a value that must not be written.
        const double tcoef[4][2] = {
            {0.8660254037844387, 0.49999999999999994}, {2.0, 777.0}, {1000.0, 888.0}, {2.5, 1.0}};
        for (int i = 0; i < 4; ++i) {
            vars.lower[i] = lower[i];
            vars.upper[i] = upper[i];
            vars.tcode[i] = tcode[i];
            vars.unit[i] = unit[i];
            vars.margin(1, i + 1) = margin[i][0];
            vars.margin(2, i + 1) = margin[i][1];
            vars.tcoef(1, i + 1) = tcoef[i][0];
            vars.tcoef(2, i + 1) = tcoef[i][1];
        }
        // Model order lists the three spline variables first (inputs 1, 2 and the surface spline
        // 4), then the head covariate 3. This follows the rule that the getpos IndexMaps cases
        // check.
        const int varmap[] = {1, 2, 4, 3};
        for (int i = 0; i < 4; ++i) vars.varmap[i] = varmap[i];
        // One knot index for each of the three spline variables, in order.
        for (int i = 0; i < 3; ++i) vars.knotmap[i] = i + 1;

        // The knots include the smallest normal double, a negative zero, 1e300 and decimal
        // fractions with no exact binary form. An exact comparison with the reference file
        // therefore depends on every digit being kept.
        const double x1[] = {0.1, -0.33333333333333331, 3.141592653589793, 1.0e-120,
                             -2.5e-7, 123456.789, 0.30000000000000004};
        const double x2[] = {1.0, 2.0, 1.0e300, -1.0e-300, 2.2250738585072014e-308, 0.5, -0.0};
        const double s1[] = {10.5, 20.25, -30.125, 40.0625, 5.0e-5, 6.0e5, 7.0};
        const double s2[] = {1.0 / 3.0, 2.0 / 3.0, 1.0 / 7.0, 1.0e10 / 3.0, 9.999999999999999e22, -1.0e-5, 1.0};
        const double v1[] = {1.0e-3, -2.0e-3, 3.0e-3, -4.0e-3, 5.0e-3, -6.0e-3, 7.0e-3};
        const double v2[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7};
        for (int k = 0; k < kKnots; ++k) {
            xk(k + 1, 1) = x1[k];
            xk(k + 1, 2) = x2[k];
            xks(k + 1, 1) = s1[k];
            xks(k + 1, 2) = s2[k];
            v(k + 1, 1) = v1[k];
            v(k + 1, 2) = v2[k];
        }
        const double a1[] = {1.2345678901234567, -9.87654321e-3, 0.0, 4.5e2, -6.02214076e23};
        const double a2[] = {-1.0, 2.0, -3.0, 4.0, -5.0};
        for (int k = 0; k < kNull; ++k) {
            a(k + 1, 1) = a1[k];
            a(k + 1, 2) = a2[k];
        }
    }

    // Copies the per-surface vectors on each call. ncol is set to the literal 2 and is not taken
    // from the vector sizes.
    engine::SurfaceStats stats() const {
        engine::SurfaceStats st;
        st.rho = rho;
        st.gcv = gcv;
        st.msr = msr;
        st.var = var;
        st.mse = mse;
        st.avvar = avvar;
        st.ncol = 2;
        return st;
    }
};

}  // namespace testcase
