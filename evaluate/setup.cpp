/*
 * Fills an Evaluation through the dialogue and derives the ErrorSpec that the evaluation routines
 * read. read_surface_head must run before choose_surfaces, which reads the surfaces from the file
 * and head that it sets.
 */
#include "evaluate/setup.hpp"

#include "recio/program.hpp"

namespace evaluate {

ErrorSpec Evaluation::error_spec() const {
    ErrorSpec es;
    es.etype = ec.type;
    es.errsw = ec.maxswitch;
    es.errmax = ec.errmax.data();
    // An empty covariance matrix gives a null pointer. ldcov equals the cdim passed to selcov.
    es.cov = cov.data.empty() ? nullptr : cov.data.data();
    es.ldcov = static_cast<long>(head.nnull) + head.knots;
    es.var = arrays.var.data();
    return es;
}

void read_surface_head(recio::TextIn& in, std::ostream& out, int max_vars, Evaluation& ev) {
    ev.sf = getsur(in, out);
    ev.vars = engine::Variables(max_vars);
    rdsrf1(out, *ev.sf.file, ev.sf.bytes, 1, ev.head, ev.vars);
    // Points are accepted within the limits widened by the margins.
    engine::Variables& vars = ev.vars;
    for (int i = 1; i <= vars.nvar; ++i) {
        // For example, lower 0 with a first margin of 0.5 gives wlower -0.5.
        vars.wlower[static_cast<size_t>(i - 1)] = vars.lower[static_cast<size_t>(i - 1)] - vars.margin(1, i);
        vars.wupper[static_cast<size_t>(i - 1)] = vars.upper[static_cast<size_t>(i - 1)] + vars.margin(2, i);
    }
}

void choose_surfaces(recio::TextIn& in, std::ostream& out, Evaluation& ev) {
    engine::SurfaceHead& head = ev.head;
    read_surfaces(*ev.sf.file, ev.vars, head, ev.arrays);
    selsur(in, out, head.surfaces, head.dtrans, ev.sel);
    ev.ztype = getztp(in, out);
    ev.cf = getcov(in, out, recio::kSuiteVersion, head, ev.vars);
    if (ev.cf.named()) {
        const long cdim = static_cast<long>(head.nnull) + head.knots;
        selcov(in, out, ev.cf, head.surfaces, ev.sel.ind, head.knots, head.nnull, ev.cov, cdim, ev.ec);
    } else {
        // Type -1 makes values_only true and makes finish skip calstd. errmax still gets one entry
        // per selected surface, so error_spec's pointer covers the selection.
        ev.ec.type = -1;
        ev.ec.maxswitch = 0;
        ev.ec.errmax.assign(static_cast<size_t>(ev.sel.count), 0.0f);
    }
}

}  // namespace evaluate
