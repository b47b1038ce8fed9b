// A surface coefficients file and an error covariance file whose values and errors are
// known by hand: one spline variable x with limits 0 to 10 and margins 0 and 1 (points are
// accepted from 0 to 11), order 2, knots at 0 and 10 with zero knot coefficients, so that
// surface 1 is 1 + 2x and surface 2 is -x. The error variance of both is 0.25; the only
// nonzero covariance is that of the constant term for surface 1 and of the x term for
// surface 2, so that b'Cb is 1 and x**2: the model standard errors are 0.5 and 0.5|x|.
// With a surface covariate c (limits 0 to 100, one value per surface at each point) the
// surfaces become 1 + 2x + 10c and -x + 100c.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "engine/covariance.hpp"
#include "engine/statistics.hpp"
#include "engine/surface_file.hpp"
#include "engine/surface_model.hpp"
#include "engine/variables.hpp"
#include "evlist/run.hpp"
#include "recio/binfile.hpp"
#include "recio/error.hpp"
#include "tests/fulfit/temp_dir.hpp"

namespace evtest {

struct LineFiles {
    std::string cof, cov;

    // dtrans: the dependent variable transformation recorded in both files. tcode, ta, tb:
    // a transformation of x and its coefficients (the knots stay at 0 and 10 of the
    // transformed scale).
    explicit LineFiles(const fixture::TempDir& tmp, bool surface_covariate = false, int dtrans = 0, int tcode = 0,
                       double ta = 0.0, double tb = 0.0) {
        const int nsc = surface_covariate ? 1 : 0;
        cof = tmp.path("line.cof");
        cov = tmp.path("line.cov");
        engine::SurfaceHead head;
        head.title = "STRAIGHT LINES";
        head.surfaces = 2;
        head.order = 2;
        head.knots = 2;
        head.dtrans = dtrans;
        engine::const_(1, nsc, 2, head.nnull, 0, head.kconst);
        engine::Variables vars(10);
        vars.nhs = 1;
        vars.nspl = 1;
        vars.nhead = 1;
        vars.nsc = nsc;
        vars.ncov = nsc;
        vars.nsurfvar = nsc;
        vars.nvar = 1 + nsc;
        vars.lower[1] = 0.0;
        vars.upper[1] = 100.0;
        vars.varmap[1] = 2;
        vars.lower[0] = 0.0;
        vars.upper[0] = 10.0;
        vars.margin(1, 1) = 0.0;
        vars.margin(2, 1) = 1.0;
        vars.varmap[0] = 1;
        vars.knotmap[0] = 1;
        vars.tcode[0] = tcode;
        vars.tcoef(1, 1) = ta;
        vars.tcoef(2, 1) = tb;
        engine::Matrix xk(2, 1), xks(2, 2), a(head.nnull, 2), v(2, 2);
        xk(2, 1) = 10.0;
        a(1, 1) = 1.0;
        a(2, 1) = 2.0;
        a(2, 2) = -1.0;
        if (surface_covariate) {
            a(3, 1) = 10.0;
            a(3, 2) = 100.0;
        }
        const std::vector<int> nums{3, 3};
        const std::vector<double> zero(2, 0.0), var{0.25, 0.25}, avvar{1.0};
        engine::SurfaceStats st;
        st.nums = nums;
        for (auto* x : {&st.rho, &st.trace, &st.zmean, &st.zvar, &st.gcv, &st.msr, &st.mse, &st.gml, &st.vml})
            *x = zero;
        st.var = var;
        st.avvar = avvar;
        st.ncol = 1;
        {
            std::ofstream f(cof);
            engine::wrcof(f, engine::kSurfaceFileVersion, head, vars, xk.view(), xks.view(), st,
                          a.view(), v.view());
        }
        recio::SeqWriter w(recio::outside_run(), cov);
        engine::CovHeader h;
        h.surfaces = 2;
        h.nnull = head.nnull;
        h.knots = 2;
        h.nhs = 1;
        h.nhead = 1;
        h.nsurfvar = nsc;
        h.dtrans = dtrans;
        engine::wrcovh(w, engine::kCovFileVersion, h);
        for (int s = 1; s <= 2; ++s)
            for (int r = 1; r <= head.nnull + 2; ++r) {
                std::vector<double> rec(static_cast<size_t>(r), 0.0);
                if (r == s) rec[static_cast<size_t>(r - 1)] = 1.0;
                w.write(rec.data(), rec.size() * sizeof(double));
            }
        w.close();
    }
};

// Runs evlist in-process: what it printed, the fatal message (empty after a normal end)
// and its statistics.
struct InProcess {
    std::string out, failure;
    bool reported = false;  // the failure went to standard output
    evlist::PointSummary sm;
};

inline InProcess run_in_process(const std::string& directives) {
    InProcess r;
    std::istringstream in(directives);
    recio::TextIn text(in);
    std::ostringstream out;
    try {
        recio::RunOutputs outputs;
        r.sm = evlist::run(text, out, recio::DateTime{2006, 7, 17, 12, 0, 0}, outputs);
    } catch (const recio::Reported& e) {
        r.failure = e.what();
        r.reported = true;
    } catch (const recio::Fatal& e) {
        r.failure = e.what();
    }
    r.out = out.str();
    return r;
}

// The summary blocks of a run's output: after the summary heading, up to the stamp line.
inline std::string summary_blocks(const std::string& out) {
    const std::string head = "\n EVLIST SUMMARY STATISTICS\n -------------------------\n";
    const size_t at = out.find(head);
    if (at == std::string::npos) return "(no summary)";
    const size_t from = at + head.size();
    const size_t stamp = out.find(" PROGRAM EVLIST", from);
    return out.substr(from, stamp == std::string::npos ? std::string::npos : stamp - from);
}

}  // namespace evtest
