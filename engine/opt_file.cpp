#include "engine/opt_file.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "recio/count_record.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"
#include "recio/int_fields.hpp"

namespace engine {

namespace {

// The layout, shared by the writer and the reader.
constexpr std::string_view kTag = "OPTPR ";
const recio::Format& tag_line() {
    static const recio::Format f("(A6,F6.1)");
    return f;
}
// The counts lines, (6I6) and (4I6): a count too large for six columns is widened
// (recio/int_fields.hpp), and the readers take it whole.
constexpr int kCountWidth = 6;
const recio::Format& header_counts() {
    static const recio::Format f("(6I6)", recio::widen_ints);
    return f;
}
const recio::Format& block_counts() {
    // (4I6) with the surface count apart: the other three can be widened.
    static const recio::Format f("(I6,3I6)", recio::widen_ints);
    return f;
}
const recio::Format& list8() {
    static const recio::Format f("(8E16.8)");
    return f;
}
constexpr std::uint64_t kValueWidth = 16;  // characters of one value in a list

// A file cut inside a value must not read as a shorter value.
constexpr auto kWhole = recio::Format::ShortField::error;


void check_written(std::ostream& file) {
    file.flush();
    if (!file) throw recio::Fatal("WRTOPT - ERROR WRITING OPTIMIZATION PARAMETERS FILE");
}

}  // namespace

void wrtoph(std::ostream& file, float version, int nsurf, int npass, int nsp, int ndata, int nknots, int ntri) {
    recio::put(file, tag_line(), kTag, version);
    recio::put(file, header_counts(), nsurf, npass, nsp, ndata, nknots, ntri);
    check_written(file);
}

void wrtopt(std::ostream& file, int nsp, int ndata, int nknots, int n, CMat d, double logdet,
            std::span<const double> zqz, CMat v, std::int64_t largest) {
    recio::put(file, block_counts().widened({0, largest}), nsp, ndata, nknots, n);
    recio::put_values(file, list8(), d.col(1), n);
    recio::put_values(file, list8(), d.col(2), n);
    for (int j = 1; j <= nsp; ++j) {
        recio::put(file, list8(), logdet, zqz[j - 1]);
        recio::put_values(file, list8(), v.col(j), n);
    }
    check_written(file);
}

void rdopt1(std::ostream& out, recio::TextIn& file, OptHeader& h) {
    std::string tag;
    float version = 0.0f;
    {
        const recio::Target t[] = {recio::Target(tag, 6), recio::Target(version)};
        const recio::ReadStatus st = tag_line().read(file, t, kWhole);
        if (st == recio::ReadStatus::end) throw recio::Fatal("RDOPT1 - EMPTY PARAMETER FILE");
        if (st != recio::ReadStatus::ok || tag != kTag) throw recio::Fatal("RDOPT1 ERROR - OLD KOVARTEX VERSION");
    }
    h.version = version;
    if (std::trunc(version) > 4.0f) {
        static const recio::Format shown("(F6.1)");
        recio::put(out, shown, version);
        throw recio::Fatal("RDOPT1 ERROR - INCOMPATIBLE KOVARTEX VERSION");
    }
    {
        std::int32_t* const t[] = {&h.nsurf, &h.npass, &h.nsp, &h.ndata, &h.nknots, &h.ntri};
        if (recio::read_int_fields(file, kCountWidth, t) != recio::ReadStatus::ok)
            throw recio::Fatal("RDOPT1 - ERROR READING SURFACE NUMBERS");
    }
    // Pass i fills the columns of surfaces (i-1)*nsp+1 to i*nsp of the table: any other
    // product would leave columns empty or run past the last.
    if (h.nsurf < 1 || h.npass < 1 || h.nsp < 1 || h.ndata < 1 || h.nknots < 1 || h.ntri < 1 ||
        static_cast<long long>(h.npass) * h.nsp != h.nsurf)
        throw recio::Fatal("RDOPT1 - ILLEGAL SURFACE NUMBERS");
    static const recio::Format counts("(/,' NUMBER OF SURFACES  =',I6,/,' NUMBER OF POS CALCS =',I6,/,"
                                      "' NUMBER OF DATA PNTS =',I6,/,' NUMBER OF KNOTS     =',I6)",
                                      recio::widen_ints);
    recio::put(out, counts, h.nsurf, h.npass, h.ndata, h.nknots);
}

void rdopt2(recio::TextIn& file, const OptHeader& h, std::uint64_t file_bytes, OptBlock& b) {
    {
        // Written in (4I6) fields, or typed free-form (recio/count_record.hpp).
        std::int32_t* const t[] = {&b.nsp, &b.ndata, &b.nknots, &b.ntri};
        if (recio::read_count_record(file, kCountWidth, t) != recio::ReadStatus::ok)
            throw recio::Fatal("RDOPT2 - ERROR READING SURFACE NUMBERS");
    }
    if (b.nsp != h.nsp) throw recio::Fatal("RDOPT2 - ILLEGAL NUMBER OF SURFACES");
    if (b.ntri != h.ntri) throw recio::Fatal("RDOPT2 - ILLEGAL NN");
    if (b.nknots != h.nknots) throw recio::Fatal("RDOPT2 - ILLEGAL NUMBER OF KNOTS");
    // d and v are sized by the knot count; the order must fit in them.
    if (b.ntri > b.nknots) throw recio::Fatal("RDOPT2 - D DIMENSION TOO SMALL");
    if (b.ndata < 1) throw recio::Fatal("RDOPT2 - ILLEGAL NUMBER OF DATA POINTS");

    // Every value of the block takes 16 characters: a block the file cannot hold is not
    // allocated, it could not be read whole.
    const std::uint64_t values = static_cast<std::uint64_t>(b.ntri) * (2 + static_cast<std::uint64_t>(b.nsp)) +
                                 2 * static_cast<std::uint64_t>(b.nsp);
    if (values > file_bytes / kValueWidth) throw recio::Fatal("RDOPT2 - ERROR READING COEFFICIENTS");
    if (b.d.rows != b.ntri || b.v.cols != b.nsp) {
        b.d = Matrix(b.ntri, 2);
        b.v = Matrix(b.ntri, b.nsp);
        b.zqz.assign(static_cast<size_t>(b.nsp), 0.0);
    }

    auto read_list = [&](double* p, long n) {
        if (recio::read_values(file, list8(), p, n) != recio::ReadStatus::ok)
            throw recio::Fatal("RDOPT2 - ERROR READING COEFFICIENTS");
    };
    read_list(b.d.view().col(1), b.ntri);
    read_list(b.d.view().col(2), b.ntri);
    for (int j = 1; j <= b.nsp; ++j) {
        double pair[2] = {0.0, 0.0};
        read_list(pair, 2);
        b.logdet = pair[0];
        b.zqz[static_cast<size_t>(j - 1)] = pair[1];
        read_list(b.v.view().col(j), b.ntri);
    }
}

}  // namespace engine
