// Reads a whole surface coefficients file the way the evaluation programs do: rdsrf1,
// then arrays sized by its counts, then rdsrf2.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "engine/matrix.hpp"
#include "engine/surface_file.hpp"
#include "engine/variables.hpp"
#include "evaluate/surface_reader.hpp"
#include "recio/error.hpp"
#include "recio/textin.hpp"

namespace testutil {

struct ReadSurface {
    engine::SurfaceHead head;
    engine::Variables vars{10};
    std::vector<double> rho, gcv, msr, var, mse, sqb, avr;
    engine::Matrix x, xs, a, v;
    std::string printed;        // what rdsrf1 printed
    std::string failure;        // the fatal message, empty when the file was read whole
    bool reached_second = false;  // rdsrf1 passed and the arrays were allocated
    double allocated = 0;       // doubles allocated from the counts
};

inline ReadSurface read_surface(const std::string& text, int print = 1) {
    ReadSurface r;
    std::istringstream stream(text);
    recio::TextIn in(stream);
    std::ostringstream out;
    try {
        evaluate::rdsrf1(out, in, text.size(), print, r.head, r.vars);
        const long n = r.head.knots, ns = r.head.surfaces;
        r.allocated = double(n) * r.vars.nvar + double(n) * r.vars.nss * ns + double(r.head.nnull) * ns +
                      double(n) * ns + 7.0 * ns;
        r.reached_second = true;
        for (auto* p : {&r.rho, &r.gcv, &r.msr, &r.var, &r.mse, &r.sqb, &r.avr}) p->assign(size_t(ns), 0.0);
        r.x = engine::Matrix(n, r.vars.nvar);
        r.xs = engine::Matrix(n, long(r.vars.nss) * ns);
        r.a = engine::Matrix(r.head.nnull, ns);
        r.v = engine::Matrix(n, ns);
        evaluate::SurfaceStatistics st{r.rho, r.gcv, r.msr, r.var, r.mse, r.sqb, r.avr};
        evaluate::rdsrf2(in, r.vars, r.head, st, r.x.view(), r.xs.view(), r.a.view(), r.v.view());
    } catch (const recio::Fatal& e) {
        r.failure = e.what();
    }
    r.printed = out.str();
    return r;
}

}  // namespace testutil
