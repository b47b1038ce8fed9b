#include "criterion/old_opt_file.hpp"

#include <cmath>
#include <string>

#include "recio/count_record.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace critkn {

namespace {

// A file cut inside a value must not read as a shorter value: every field of the file's
// records was written whole.
constexpr auto kWhole = recio::Format::ShortField::error;

const recio::Format& list8() {
    static const recio::Format f("(8E16.8)");
    return f;
}

void print_version(std::ostream& out, float version) {
    static const recio::Format f("(/,' VERSION OF OPTIMISATION PARAMETERS FILE =',F4.1)");
    recio::put(out, f, version);
}

}  // namespace

void rdopb1(std::ostream& out, recio::TextIn& file, OldHeader& h) {
    static const recio::Format tag_line("(A6,F6.1)");
    std::string tag;
    float version = 0.0f;
    const recio::Target tt[] = {recio::Target(tag, 6), recio::Target(version)};
    const recio::ReadStatus st = tag_line.read(file, tt);
    if (st == recio::ReadStatus::end) throw recio::Fatal("RDOPB1 - EMPTY PARAMETER FILE");
    if (st == recio::ReadStatus::ok && tag == "CRITKN") {
        h.version = version;
        if (std::trunc(version) > 4.0f) {
            print_version(out, version);
            throw recio::Fatal("RDOPB1 ERROR - INCOMPATIBLE KOVARTEX VERSION");
        }
        static const recio::Format counts("(6I6)");
        const recio::Target t[] = {h.nsurf, h.npass, h.nsp, h.ndata, h.nk, h.npcv};
        if (counts.read(file, t, kWhole) != recio::ReadStatus::ok) throw recio::Fatal("RDOPB1 - ERROR READING SURFACE NUMBERS");
    } else {
        // Untagged: the first line holds the counts of the single pass, in the order the
        // block reader reads them again (surfaces first, then data points).
        h.version = 3.0f;
        print_version(out, h.version);
        file.back();
        static const recio::Format counts("(4I5)");
        const recio::Target t[] = {h.nsurf, h.ndata, h.nk, h.npcv};
        if (counts.read(file, t) != recio::ReadStatus::ok) throw recio::Fatal("RDOPB1 - EMPTY PARAMETER FILE");
        h.npass = 1;
        h.nsp = h.nsurf;
        h.count_width = 5;
        file.back();
    }
    // Pass i fills the columns of surfaces (i-1)*nsp+1 to i*nsp of the table.
    if (h.nsurf < 1 || h.npass < 1 || h.nsp < 1 || h.ndata < 1 || h.nk < 1 || h.npcv < 1 ||
        static_cast<long long>(h.npass) * h.nsp != h.nsurf)
        throw recio::Fatal("RDOPB1 - ILLEGAL SURFACE NUMBERS");
    static const recio::Format shown("(/,' NUMBER OF SURFACES  =',I6,/,' NUMBER OF POS CALCS =',I6,/,"
                                     "' NUMBER OF KNOTS+COVS=',I6)",
                                     recio::widen_ints);
    recio::put(out, shown, h.nsurf, h.npass, h.npcv);
}

void rdopb2(recio::TextIn& file, const OldHeader& h, std::uint64_t file_bytes, OldBlock& b) {
    {
        // In the fields of the header's counts, or free-form (recio/count_record.hpp).
        std::int32_t* const t[] = {&b.nsp, &b.ndata, &b.nk, &b.npcv};
        if (recio::read_count_record(file, h.count_width, t) != recio::ReadStatus::ok)
            throw recio::Fatal("RDOPB2 - ERROR READING SURFACE NUMBERS");
    }
    if (b.nsp != h.nsp) throw recio::Fatal("RDOPb2 - ILLEGAL NUMBER OF SURFACES");
    if (b.ndata != h.ndata) throw recio::Fatal("rdopb2 - illegal num");
    if (b.nk != h.nk) throw recio::Fatal("RDOPB2 - ILLEGAL NK");
    if (b.npcv != h.npcv) throw recio::Fatal("RDOPB2 - ILLEGAL NPCV");
    // d and V are sized by the parameter count; the eigenvalues must fit in them.
    if (b.nk > b.npcv) throw recio::Fatal("RDOPTB2- ARRAY D TOO SMALL");

    // Every value takes 16 characters: a block the file cannot hold is not allocated.
    const std::uint64_t m = static_cast<std::uint64_t>(b.nk), nsp = static_cast<std::uint64_t>(b.nsp);
    if (m + nsp * (m + 1) > file_bytes / 16) throw recio::Fatal("RDOPB2 - ERROR READING COEFFICIENTS");
    b.d.assign(m, 0.0);
    b.v.assign(m * nsp, 0.0);
    b.zqz.assign(nsp, 0.0);

    auto read_list = [&](double* p, size_t n) {
        if (recio::read_values(file, list8(), p, static_cast<long>(n)) != recio::ReadStatus::ok)
            throw recio::Fatal("RDOPB2 - ERROR READING COEFFICIENTS");
    };
    read_list(b.d.data(), m);
    for (size_t j = 0; j < nsp; ++j) {
        read_list(&b.zqz[j], 1);
        read_list(b.v.data() + j * m, m);
    }
}

}  // namespace critkn
