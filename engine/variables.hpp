// The variable description: what the independent variables dialogue returns, passed whole
// to the data reader, the transformations, the surface model and the file writers.
#pragma once

#include <vector>

#include "engine/matrix.hpp"

namespace engine {

// Variables are numbered 1..nvar in the variable column order: head spline variables,
// head covariates, surface spline variables, surface covariates. The per-variable
// vectors are sized max_vars and indexed by variable number - 1. The two index maps
// hold 1-based column numbers.
struct Variables {
    int max_vars = 0;  // maximum variable count the caller allows (10 or 50)

    int nhs = 0;    // head spline variables
    int nhc = 0;    // head covariates
    int nss = 0;    // surface spline variables
    int nsc = 0;    // surface covariates
    int nspl = 0;   // spline variables: nhs + nss (at least 1)
    int ncov = 0;   // covariates: nhc + nsc
    int nhead = 0;  // head variables: nhs + nhc
    int nsurfvar = 0;  // surface variables: nss + nsc
    int nvar = 0;   // all variables: nhead + nsurfvar

    std::vector<double> lower, upper;    // limits, lower < upper
    Matrix margin;                       // 2 x max_vars: row 1 lower margin, row 2 upper margin
    std::vector<double> wlower, wupper;  // limits widened by the margins
    std::vector<int> tcode;              // transformation code 0..8
    Matrix tcoef;                        // 2 x max_vars: slot 1 A (cosine for code 7), slot 2 B (sine)
    std::vector<int> unit;               // reference unit code 0..8
    std::vector<int> varmap;             // variable index map: model order -> column (1-based)
    std::vector<int> knotmap;            // knot index map: 1..nspl

    Variables() = default;
    explicit Variables(int max)
        : max_vars(max),
          lower(max, 0.0),
          upper(max, 0.0),
          margin(2, max),
          wlower(max, 0.0),
          wupper(max, 0.0),
          tcode(max, 0),
          tcoef(2, max),
          unit(max, 0),
          varmap(max, 0),
          knotmap(max, 0) {}

    // Sets the four counts and those they give, and the index maps in model order: head
    // spline, surface spline, head covariates, surface covariates. The counts are at least
    // 0 and sum to at most max_vars.
    void set_counts(int nhs_, int nhc_, int nss_, int nsc_) {
        nhs = nhs_;
        nhc = nhc_;
        nss = nss_;
        nsc = nsc_;
        nspl = nhs + nss;
        ncov = nhc + nsc;
        nhead = nhs + nhc;
        nsurfvar = nss + nsc;
        nvar = nhead + nsurfvar;
        int k = 0;
        for (int j = 1; j <= nhs; ++j) varmap[k++] = j;
        for (int j = 1; j <= nss; ++j) varmap[k++] = nhead + j;
        for (int j = 1; j <= nhc; ++j) varmap[k++] = nhs + j;
        for (int j = 1; j <= nsc; ++j) varmap[k++] = nhead + nss + j;
        for (int j = 1; j <= nspl; ++j) knotmap[j - 1] = j;
    }
};

}  // namespace engine
