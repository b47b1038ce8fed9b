// The error covariance file reader and the error dialogue: getcov, selcov.
//
// The file's layout is the writer's, in engine/covariance.hpp: a header record, then for
// each surface n = null-space size + knot count records, record r holding the r doubles of
// rows 1..r of column r of the upper triangle of the surface's coefficient covariance.
// Files of the earlier layout have no header record.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/covariance.hpp"
#include "evaluate/dialogue.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace evaluate {

CovarianceFile getcov(recio::TextIn& in, std::ostream& out, float version, const engine::SurfaceHead& head,
                      const engine::Variables& vars) {
    recio::Dialogue dlg(in, out, recio::Routine{"GETCOV"}, "GETCOV - ERROR READING ERROR COVARIANCE FILE NAME");
    static const recio::Format prompt(
        "(/,' ERROR COVARIANCE FILE (BLANK IF NO ERRORS REQUIRED):',/,"
        "' ---------------------------------------------------')");
    recio::put(out, prompt);
    // The name is taken as typed: trailing blanks go, leading blanks stay.
    CovarianceFile cf;
    cf.name = std::string(recio::trim_right(dlg.line(255)));
    out << ' ' << cf.name << '\n';
    if (cf.name.empty()) return cf;

    // A directory or device is no covariance file, and the reader needs the file's size.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(cf.name, ec)) throw recio::Fatal("GETCOV - ERROR COVARIANCE FILE NOT FOUND", cf.name);
    cf.bytes = std::filesystem::file_size(cf.name, ec);
    if (ec) throw recio::Fatal("GETCOV - ERROR COVARIANCE FILE NOT FOUND", cf.name);
    auto file = std::make_unique<recio::SeqReader>(cf.name);
    if (!file->ok()) throw recio::Fatal("GETCOV - ERROR COVARIANCE FILE NOT FOUND", cf.name);

    std::vector<unsigned char> rec;
    const recio::SeqReader::Status status = file->read(rec);
    if (status == recio::SeqReader::Status::end) throw recio::Fatal("GETCOV - PREMATURE END OF COVARIANCE FILE");
    float file_version = 0.0f;
    std::array<std::int32_t, 9> counts{};
    if (status == recio::SeqReader::Status::error || !engine::rdcovh(rec, file_version, counts)) {
        // Not a header: a file of the earlier layout, whose first record is the first
        // covariance record, read from its start. It carries no counts to test, so it must
        // be exactly as long as the records of the surface file's counts: a file of
        // another fit would otherwise give the leading block of its own matrices.
        unsigned long long whole = 0;
        if (!engine::cov_surface_bytes(
                static_cast<unsigned long long>(head.nnull) + static_cast<unsigned long long>(head.knots),
                static_cast<unsigned long long>(head.surfaces), whole) ||
            whole != cf.bytes)
            throw recio::Fatal("GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE");
        file->rewind();
        cf.start = 0;
    } else {
        if (std::trunc(file_version) > std::trunc(version)) throw recio::Fatal("GETCOV - INCOMPATIBLE VERSION OF COVARIANCE FILE");
        if (counts != engine::cov_header(head, vars).counts())
            throw recio::Fatal("GETCOV - INCOMPATIBLE WITH SURFACE COEFFICIENT FILE");
        cf.start = rec.size() + 8;
    }
    cf.file = std::move(file);
    return cf;
}

void selcov(recio::TextIn& in, std::ostream& out, CovarianceFile& cf, int nsurf, std::span<const std::int32_t> ind,
            int knots, int nnull, engine::Matrix& cov, long cdim, ErrorChoice& ec) {
    const long n = static_cast<long>(nnull) + knots;
    if (n > cdim) throw recio::Fatal("SELCOV - ARRAY DIMENSION TOO SMALL");
    if (!cf.file) throw std::invalid_argument("selcov: no error covariance file is open");
    const long nsel = static_cast<long>(ind.size());
    for (long j = 0; j < nsel; ++j)
        if (ind[j] < 1 || ind[j] > nsurf || (j > 0 && ind[j] <= ind[j - 1]))
            throw std::invalid_argument("selcov: the selection is not an increasing list of surface numbers");
    if (nsel < 1) throw std::invalid_argument("selcov: no surface selected");

    // The records up to the last selected surface must all be there before the matrices
    // are allocated: a file too short for them is cut short, whatever its counts say.
    unsigned long long need = 0;
    if (!engine::cov_surface_bytes(static_cast<unsigned long long>(n), static_cast<unsigned long long>(ind[nsel - 1]),
                                   need) ||
        __builtin_add_overflow(need, static_cast<unsigned long long>(cf.start), &need) || need > cf.bytes)
        throw recio::Fatal("SELCOV - PREMATURE END OF COVARIANCE FILE");
    recio::allocate_or_fail("SELCOV - INSUFFICIENT MEMORY", [&] { cov = engine::Matrix(cdim, cdim * nsel); });

    // Surfaces after the last selected one are never read. Each record must hold exactly
    // the values its place calls for: a record of another length belongs to another fit
    // (a file of the earlier layout has no header that would tell) or is damaged.
    std::vector<unsigned char> rec;
    long j = 0;
    for (int s = 1; s <= nsurf && j < nsel; ++s) {
        const bool keep = ind[j] == s;
        double* slot = cov.data.data() + j * cdim * cdim;
        for (long r = 1; r <= n; ++r) {
            const recio::SeqReader::Status status = cf.file->read(rec);
            if (status == recio::SeqReader::Status::end) throw recio::Fatal("SELCOV - PREMATURE END OF COVARIANCE FILE");
            if (status != recio::SeqReader::Status::ok || rec.size() != engine::cov_record_bytes(r))
                throw recio::Fatal("SELCOV - ERROR READING ERROR COVARIANCE FILE");
            if (!keep) continue;
            double* to = slot + (r - 1) * cdim;
            std::memcpy(to, rec.data(), rec.size());
            // A non-finite covariance is no covariance: the file is damaged or was
            // written by a fit that overflowed.
            if (!std::all_of(to, to + r, [](double x) { return std::isfinite(x); }))
                throw recio::Fatal("SELCOV - ERROR READING ERROR COVARIANCE FILE");
        }
        if (!keep) continue;
        // Mirror the upper triangle into the lower: (c, r) = (r, c) for r < c.
        for (long r = 1; r < n; ++r) {
            double* col = slot + (r - 1) * cdim;
            for (long c = r + 1; c <= n; ++c) col[c - 1] = slot[(r - 1) + (c - 1) * cdim];
        }
        ++j;
    }

    recio::Dialogue ask_type(in, out, recio::Routine{"SELCOV"}, "SELCOV - ERROR READING ERROR READING ERROR TYPE");
    static const recio::Format type_prompt(
        "(/,' TYPE OF ERROR CALCULATION (0-4):',/,'   0 - STANDARD ERROR OF AVERAGE ONLY',/,"
        "'   1 - MODEL STANDARD ERRORS',/,'   2 - PREDICTION STANDARD ERRORS',/,"
        "'   3 - 95% MODEL CONFIDENCE INTERVALS',/,'   4 - 95% PREDICTION CONFIDENCE INTERVALS')");
    recio::put(out, type_prompt);
    const int type = ask_type.ask_int();
    if (type < 0 || type > 4) throw recio::Fatal("SELCOV - ILLEGAL ERROR TYPE");

    static const recio::Format max_one("(/,' MAXIMUM STANDARD ERROR (BLANK OR',I2,' STANDARD ERROR):')", recio::widen_ints);
    static const recio::Format max_many("(/,' MAXIMUM STANDARD ERRORS (BLANK OR',I3,' STANDARD ERRORS):')", recio::widen_ints);
    recio::put(out, nsel == 1 ? max_one : max_many, nsel);
    recio::Dialogue ask_max(in, out, recio::Routine{"SELCOV"}, "SELCOV - ERROR READING MAXIMUM STANDARD ERRORS");
    const std::string line = ask_max.line(255);
    const std::string_view given = recio::trim_right(line);
    out << ' ' << given << '\n';

    std::vector<float> errmax(static_cast<size_t>(nsel), 0.0f);
    const int maxswitch = given.empty() ? 0 : 1;
    if (maxswitch == 1) {
        // The status is not tested: values the line lacks, or that follow one that is not
        // a number, stay 0 and are refused below with the rest.
        std::vector<recio::Target> targets;
        targets.reserve(errmax.size());
        for (float& v : errmax) targets.emplace_back(v);
        recio::read_free_line(line, targets);
        for (float v : errmax)
            if (!(v > 0.0f)) throw recio::Fatal("SELCOV - NON-POSITIVE MAXIMUM STANDARD ERRORS");
    }

    ec.type = type;
    ec.maxswitch = maxswitch;
    ec.errmax = std::move(errmax);
}

}  // namespace evaluate
