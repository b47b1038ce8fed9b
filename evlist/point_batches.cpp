#include "evlist/point_batches.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/freeform.hpp"

namespace evlist {

namespace {

using recio::Format;
using recio::ReadStatus;

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// Reads point records into a batch, free-form or with the input point format.
class PointReader {
public:
    PointReader(recio::TextIn& in, const std::string& format, PointBatch& b, int nhead)
        : in_(in), b_(b), nhead_(nhead) {
        if (!format.empty()) fmt_.emplace(format);
        targets_.reserve(static_cast<size_t>(1 + nhead + b.nsurf * b.nsel));
        if (b.nchar > 0) targets_.emplace_back(label_, b.nchar);
        head_.assign(static_cast<size_t>(nhead), 0.0);
        surf_.assign(static_cast<size_t>(b.nsurf) * b.nsel, 0.0);
        for (double& v : head_) targets_.emplace_back(v);
        // In the record, surface variable k of each selected surface j, j running fastest.
        for (int k = 0; k < b.nsurf; ++k)
            for (int j = 0; j < b.nsel; ++j) targets_.emplace_back(surf_[static_cast<size_t>(k + j * b.nsurf)]);
    }

    // Reads the next record into row i of the batch. end: the file ended before it;
    // error: the record cannot be read (a bad value, or cut short by the end of the file).
    ReadStatus read(long i) {
        const size_t first_number = b_.nchar > 0 ? 1 : 0;
        if (!fmt_) {
            // Values the record does not supply (a slash or null values) stay unset and
            // make it unreadable, rather than keeping those of the point before.
            for (size_t t = first_number; t < targets_.size(); ++t) *static_cast<double*>(targets_[t].p) = kUnset;
            label_.clear();
            const ReadStatus st = recio::read_free(in_, targets_);
            bool any = !label_.empty(), all = true;
            for (size_t t = first_number; t < targets_.size(); ++t) {
                const bool set = !std::isnan(*static_cast<const double*>(targets_[t].p));
                any = any || set;
                all = all && set;
            }
            if (st == ReadStatus::error) return ReadStatus::error;
            // A record that the end of the file cuts short is reported, not dropped.
            if (st == ReadStatus::end) return any ? ReadStatus::error : ReadStatus::end;
            if (!all) return ReadStatus::error;
            if (b_.nchar > 0 && label_.empty()) label_.assign(static_cast<size_t>(b_.nchar), ' ');
        } else {
            const long before = in_.records();
            ReadStatus st;
            try {
                st = fmt_->read(in_, targets_);
            } catch (const recio::FormatError&) {
                st = ReadStatus::error;  // a list that cannot take the record's values
            }
            if (st == ReadStatus::error) return st;
            // The format called for a line the file does not have: a cut-short record.
            if (st == ReadStatus::end) return in_.records() > before ? ReadStatus::error : ReadStatus::end;
        }
        if (b_.nchar > 0) b_.labels[static_cast<size_t>(i - 1)] = label_;
        for (int j = 1; j <= nhead_; ++j) b_.yh(i, j) = head_[static_cast<size_t>(j - 1)];
        for (long c = 1; c <= b_.ys.cols; ++c) b_.ys(i, c) = surf_[static_cast<size_t>(c - 1)];
        return ReadStatus::ok;
    }

private:
    recio::TextIn& in_;
    PointBatch& b_;
    int nhead_;
    std::optional<Format> fmt_;
    std::string label_;
    std::vector<double> head_, surf_;
    std::vector<recio::Target> targets_;
};

// 1 when a variable of point i lies outside its widened limits; a value on a limit is
// inside, and a value that is not a number is outside.
int outside(const PointBatch& b, long i, std::span<const double> lo, std::span<const double> hi) {
    const long nhead = b.yh.cols;
    for (long j = 1; j <= nhead; ++j) {
        const double x = b.yh(i, j);
        if (!(lo[static_cast<size_t>(j - 1)] <= x && x <= hi[static_cast<size_t>(j - 1)])) return 1;
    }
    for (int ir = 1; ir <= b.nsel; ++ir)
        for (int k = 1; k <= b.nsurf; ++k) {
            const double x = b.ys(i, static_cast<long>(ir - 1) * b.nsurf + k);
            const size_t v = static_cast<size_t>(nhead + k - 1);
            if (!(lo[v] <= x && x <= hi[v])) return 1;
        }
    return 0;
}

// The summary: the point counts, the means and the standard errors of the means, and one
// block per selected surface.
void summary(std::ostream& out, PointSummary& sm) {
    static const Format counts(
        "(/,' NUMBER OF POINTS READ                  =',I8,/,' NUMBER OF POINTS WITHIN SURFACE LIMITS =',I8)",
        recio::widen_ints);
    put(out, counts, sm.read, sm.within);

    sm.finish(out);

    static const Format heading("(/,' EVLIST SUMMARY STATISTICS',/,' -------------------------')");
    put(out, heading);
    sm.print_summary(out, evaluate::Places::points);
}

}  // namespace

PointBatch::PointBatch(int nhead, int nsurf_, int nsel_, int nchar_)
    : nchar(nchar_),
      labels(static_cast<size_t>(nchar_ > 0 ? kBatch : 0)),
      yh(kBatch, nhead),
      ys(kBatch, static_cast<long>(nsurf_) * nsel_),
      spflag(static_cast<size_t>(kBatch), 0),
      nsurf(nsurf_),
      nsel(nsel_) {}

void wrtpnt(std::ostream* out, const recio::Format* fmt, const PointBatch& b, int include, engine::FMat z, int nout,
            engine::FMat e, int nerr, long& within) {
    const long nhead = b.yh.cols;
    thread_local std::string text, quoted;
    thread_local std::vector<recio::Item> items;
    text.clear();
    for (long i = 1; i <= b.n; ++i) {
        if (b.spflag[static_cast<size_t>(i - 1)] != 0) continue;
        ++within;
        if (!out) continue;
        items.clear();
        if (b.nchar > 0) {
            const std::string& label = b.labels[static_cast<size_t>(i - 1)];
            if (fmt) {
                items.emplace_back(std::string_view(label));
            } else {
                // Quoted, with a quote inside the label doubled, so that a free-form reader
                // takes the label back whole as one value.
                quoted.assign(1, '"');
                for (const char c : label) {
                    quoted += c;
                    if (c == '"') quoted += '"';
                }
                quoted += '"';
                items.emplace_back(std::string_view(quoted));
            }
        }
        if (include != 0) {
            for (long j = 1; j <= nhead; ++j) items.emplace_back(b.yh(i, j));
            for (int k = 1; k <= b.nsurf; ++k)
                for (int ir = 1; ir <= b.nsel; ++ir) items.emplace_back(b.ys(i, static_cast<long>(ir - 1) * b.nsurf + k));
        }
        for (long j = 1; j <= nout; ++j) items.emplace_back(z(i, j));
        for (long j = 1; j <= nerr; ++j) items.emplace_back(e(i, j));
        if (!fmt) {
            recio::write_free(text, items);
            continue;
        }
        try {
            fmt->write(text, items);
        } catch (const recio::FieldOverflow& e) {
            throw recio::Fatal(std::string("WRTPNT - ") + e.what());
        }
    }
    if (!out || text.empty()) return;
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!*out) throw recio::Fatal("WRTPNT - ERROR WRITING OUTPUT POINT FILE");
}

PointSummary calept(std::ostream& out, const EvalSpec& ev, const PointStreams& ps) {
    engine::SurfaceSet& s = *ev.set;
    const int nsel = static_cast<int>(ev.isel.size());

    PointSummary sm;
    sm.start(s, ev.isel, ev.back, ev.es, ev.nout, ev.nerr);

    PointBatch b(s.nhead, s.nsurfvar, nsel, ps.nchar);
    engine::Matrix y(kBatch, s.nvar), t(kBatch, s.nnull);
    std::vector<float> zbuf(static_cast<size_t>(kBatch * ev.nout)), ebuf(static_cast<size_t>(kBatch * ev.nerr));
    const evaluate::OutputColumns o{engine::FMat(zbuf.data(), kBatch, ev.nout, kBatch), ev.nout, kSpecial,
                                    engine::FMat(ebuf.data(), kBatch, ev.nerr, kBatch), ev.nerr, kSpecial};
    engine::EvalWork work;

    PointReader reader(*ps.in, ps.infmt, b, s.nhead);
    std::optional<Format> outfmt;
    // A value that does not fit the user's format ends the run rather than being written
    // as asterisks.
    if (ps.out && !ps.outfmt.empty()) outfmt.emplace(ps.outfmt, Format::Overflow::error);

    for (bool last = false; !last;) {
        b.n = 0;
        for (long i = 1; i <= kBatch; ++i) {
            const ReadStatus rs = reader.read(i);
            if (rs == ReadStatus::end) {
                last = true;
                break;
            }
            if (rs == ReadStatus::error) {
                const long ordinal = sm.read + 1;
                // The ordinal right-aligned in six columns, or whole in as many as it needs.
                const std::string digits = std::to_string(ordinal);
                const std::string report = "CALPNT - ERROR READING POINT" +
                                           std::string(digits.size() < 6 ? 6 - digits.size() : 0, ' ') + digits;
                out << "\n " << report << '\n';
                throw recio::Reported(report);
            }
            ++b.n;
            ++sm.read;
            b.spflag[static_cast<size_t>(i - 1)] = outside(b, i, ev.wlower, ev.wupper);
        }

        engine::EvalPoints pts;
        pts.n = b.n;
        pts.x = y.view();
        pts.x0 = b.yh.view();
        pts.x1 = b.ys.view();
        pts.mask = b.spflag.data();
        sm.add(pts, 1, t.view(), o, work);

        wrtpnt(ev.nout + ev.nerr > 0 ? ps.out : nullptr, outfmt ? &*outfmt : nullptr, b, ps.include, o.z, ev.nout,
               o.e, ev.nerr, sm.within);
    }

    summary(out, sm);
    return sm;
}

}  // namespace evlist
