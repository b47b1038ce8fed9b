#include "engine/data_reader.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace engine {

namespace {

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// The record is named on standard output, the file on standard error.
[[noreturn]] void read_error(std::ostream& out, long index, std::string_view name) {
    static const recio::Format line("(/,' ERROR READING DATA POINT',I8)", recio::widen_ints);
    recio::put(out, line, index);
    throw recio::Fatal("RDATA - INPUT DATA FILE ERROR", std::string(name));
}

}  // namespace

void rdata(std::ostream& out, recio::TextIn& in, std::string_view name, std::string_view format, int nrelvar,
           std::span<const double> lower, std::span<const double> upper, DataPoints& pts) {
    const int w = pts.label_width;
    const int h = pts.nhead, v = pts.nsurfvar, ns = pts.nsurf;
    const int r = std::max(nrelvar, 0);
    const int c = pts.nrvcol;
    const size_t nlim = static_cast<size_t>(h + v);
    if (lower.size() < nlim || upper.size() < nlim) throw std::invalid_argument("rdata: limits shorter than the variables");

    pts.n = 0;
    // A maximum below 1 could never take a point: end at once instead of reading a file
    // whose first accepted record would end the run anyway.
    if (pts.ld < 1) throw recio::Fatal("RDATA - TOO MANY DATA POINTS");

    // Work buffers of one record, in record order: head values, surface variable values
    // (xas[k + s*v] for surface variable k and surface s), data values, relative variances.
    std::vector<double> head(static_cast<size_t>(h)), xas(static_cast<size_t>(v) * ns), zbuf(static_cast<size_t>(ns)),
        vs(static_cast<size_t>(r));
    std::string label;
    std::vector<recio::Target> targets;
    targets.reserve(static_cast<size_t>(1 + h + v * ns + ns + r));
    if (w > 0) targets.emplace_back(label, w);
    for (double& d : head) targets.emplace_back(d);
    for (int k = 0; k < v; ++k)
        for (int s = 0; s < ns; ++s) targets.emplace_back(xas[static_cast<size_t>(k + s * v)]);
    for (double& d : zbuf) targets.emplace_back(d);
    for (double& d : vs) targets.emplace_back(d);
    const size_t first_number = w > 0 ? 1 : 0;

    const bool free_form = recio::trim(format).empty();
    std::optional<recio::Format> fmt;
    long records = 0;
    if (!free_form) {
        // A format that cannot be parsed cannot read any record: the first one fails.
        try {
            fmt.emplace(format);
        } catch (const recio::FormatError&) {
            read_error(out, 1, name);
        }
    }

    const int stored_rv = std::min(r, c);
    for (;;) {
        if (free_form) {
            // Values the record does not supply (a slash or null values before its end)
            // stay unset and make the record unreadable, rather than keeping the values of
            // the record before.
            for (size_t t = first_number; t < targets.size(); ++t) *static_cast<double*>(targets[t].p) = kUnset;
            label.clear();
            const recio::ReadStatus st = recio::read_free(in, targets);
            bool any = !label.empty();
            bool all = true;
            for (size_t t = first_number; t < targets.size(); ++t) {
                const bool set = !std::isnan(*static_cast<const double*>(targets[t].p));
                any = any || set;
                all = all && set;
            }
            if (st == recio::ReadStatus::error) read_error(out, records + 1, name);
            if (st == recio::ReadStatus::end) {
                // A record that the end of the file cuts short is reported, not dropped.
                if (any) read_error(out, records + 1, name);
                break;
            }
            if (!all) read_error(out, records + 1, name);
            if (w > 0 && label.empty()) label.assign(static_cast<size_t>(w), ' ');
        } else {
            const long before = in.records();
            recio::ReadStatus st;
            try {
                st = fmt->read(in, targets);
            } catch (const recio::FormatError&) {
                st = recio::ReadStatus::error;
            }
            if (st == recio::ReadStatus::error) read_error(out, records + 1, name);
            if (st == recio::ReadStatus::end) {
                // The format called for a line the file does not have: a cut-short record.
                if (in.records() > before) read_error(out, records + 1, name);
                break;
            }
        }
        // Data point indices are 32-bit.
        if (records == std::numeric_limits<int>::max()) throw recio::Fatal("RDATA - TOO MANY DATA POINTS");
        ++records;

        bool inside = true;
        for (int j = 0; j < h && inside; ++j) {
            const double x = head[static_cast<size_t>(j)];
            inside = lower[static_cast<size_t>(j)] <= x && x <= upper[static_cast<size_t>(j)];
        }
        for (int k = 0; k < v && inside; ++k) {
            const double lo = lower[static_cast<size_t>(h + k)], hi = upper[static_cast<size_t>(h + k)];
            for (int s = 0; s < ns && inside; ++s) {
                const double x = xas[static_cast<size_t>(k + s * v)];
                inside = lo <= x && x <= hi;
            }
        }
        if (!inside) continue;

        const long n = ++pts.n;
        if (n > pts.ld) {
            pts.n = pts.ld;
            throw recio::Fatal("RDATA - TOO MANY DATA POINTS");
        }
        pts.index[static_cast<size_t>(n - 1)] = static_cast<int>(records);
        if (w > 0) pts.site[static_cast<size_t>(n - 1)].set(label);
        else pts.site[static_cast<size_t>(n - 1)] = SiteLabel();
        for (int j = 1; j <= h; ++j) pts.x(n, j) = head[static_cast<size_t>(j - 1)];
        for (int s = 1; s <= ns; ++s)
            for (int k = 1; k <= v; ++k) pts.xsv(n, k, s) = xas[static_cast<size_t>((k - 1) + (s - 1) * v)];
        for (int s = 1; s <= ns; ++s) pts.z(n, s) = zbuf[static_cast<size_t>(s - 1)];
        for (int j = 1; j <= stored_rv; ++j) pts.sigma(n, j) = vs[static_cast<size_t>(j - 1)];
        if (r == 0)
            for (int j = 1; j <= c; ++j) pts.sigma(n, j) = 1.0;
    }

    static const recio::Format counts("(' NUMBER OF DATA POINTS READ     =',I7,/,' NUMBER OF POINTS WITHIN LIMITS =',I7)", recio::widen_ints);
    recio::put(out, counts, records, pts.n);
    if (pts.n == 0) throw recio::Fatal("RDATA - NO DATA POINTS WITHIN SPECIFIED LIMITS");
}

}  // namespace engine
