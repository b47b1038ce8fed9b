#include "evgrid/arcinfo.hpp"
#include "evgrid/output_grids.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/freeform.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>


namespace evgrid {

using recio::Fatal;
using recio::Format;

namespace {

// Header lines 1 to 5, line 6 when the grid has a special value, line 7 for a header file.
// cells: the masked cells' number in a text grid, blank in a binary one.
std::string header_lines(const GridGeometry& g, int mask, float special, std::string_view cells, bool byte_order) {
    static const Format counts("('NCOLS ',I8,/,'NROWS ',I8)", recio::widen_ints);
    static const Format origin("(A9,1X,G22.14)");
    static const Format cellsize("('CELLSIZE',2X,G22.14)");
    std::string s = counts(g.n[0], g.n[1]);
    s += origin(g.option == 0 ? "XLLCENTER" : "XLLCORNER", g.lower[0]);
    s += origin(g.option == 0 ? "YLLCENTER" : "YLLCORNER", g.lower[1]);
    s += cellsize(g.spacing[0]);
    if (mask == 1) s += "NODATA_VALUE " + special_value_field(special, cells) + "\n";
    if (byte_order) s += "BYTEORDER LSBFIRST\n";
    return s;
}

bool write_all(std::FILE* f, const std::string& s) { return std::fwrite(s.data(), 1, s.size(), f) == s.size(); }

// After the header lines: false when a byte order line names another order than least
// significant byte first. An existing header kept for new rows must describe them.
bool least_significant_first(recio::TextIn& header) {
    std::string key, value;
    const recio::Target order[] = {recio::Target(key, 9), recio::Target(value, 8)};
    const recio::ReadStatus st = recio::read_free(header, order);
    return st == recio::ReadStatus::end || (st == recio::ReadStatus::ok && (value[0] == 'L' || value[0] == 'l'));
}

// The first character of a file, or 0 when it has none.
char first_char(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    const int c = std::fgetc(f);
    std::fclose(f);
    return c == EOF ? 0 : static_cast<char>(c);
}

template <class T>
T read_value(std::string_view text, T fail) {
    T v = fail;
    if (recio::read_free_line(text, {{recio::Target(v)}}) != recio::ReadStatus::ok) v = fail;
    return v;
}

}  // namespace

int redint(std::string_view text) { return read_value<std::int32_t>(text, -9999); }
float redrel(std::string_view text) { return read_value<float>(text, -9999.0f); }
double reddbl(std::string_view text) { return read_value<double>(text, -9999.0); }

GridCells input_cells(const GridGeometry& g) { return {g.n[0], g.n[1], g.first[0], g.first[1], g.spacing}; }

GridCells output_cells(const GridGeometry& g) {
    GridCells c{g.n[0], g.n[1], g.lower[0], g.lower[1], g.spacing};
    if (g.option == 1) {
        c.x += g.spacing[0] / 2.0;
        c.y += g.spacing[0] / 2.0;
    }
    return c;
}

bool chkhed(recio::TextIn& file, const GridCells& cells, int& off, float& special) {
    // Each line: a key of fixed width, then the value read free-form from the next 60
    // characters. Lines are taken by position, in the order written; a header with its
    // keys in another order, or with other keys among the first five, does not describe
    // the grid and fails the tests below (or reads as no header).
    off = 0;
    std::string key, text;
    auto line = [&](size_t width) {
        std::string_view rec;
        if (!file.next(rec)) return false;
        key = recio::fixed_field(rec, width);
        text = recio::fixed_field(rec.size() > width ? rec.substr(width) : std::string_view(), 60);
        return true;
    };

    if (!line(5) || (key[0] != 'N' && key[0] != 'n')) return false;
    const int ncols = redint(text);
    if (ncols <= 0) return false;
    if (ncols != cells.ncols) throw Fatal("CHKHED - INCOMPATIBLE NCOLS");
    if (!line(5)) return false;
    const int nrows = redint(text);
    if (nrows <= 0) return false;
    if (nrows != cells.nrows) throw Fatal("CHKHED - INCOMPATIBLE NROWS");
    if (!line(9)) return false;
    double x = reddbl(text);
    if (!line(9)) return false;
    const bool corner = key[4] == 'O' || key[4] == 'o';  // only the y key decides
    double y = reddbl(text);
    if (!line(8)) return false;
    const double size = reddbl(text);

    if (std::fabs(size / cells.spacing[0] - 1.0) > double(0.01f)) throw Fatal("CHKHED - INCOMPATIBLE GRID SPACING");
    if (corner) {
        x += size / 2.0;
        y += size / 2.0;
    }
    if (std::fabs((x - cells.x) / size) > double(0.001f)) throw Fatal("CHKHED - INCOMPATIBLE LEFT GRID LIMIT");
    if (std::fabs((y - cells.y) / size) > double(0.001f)) throw Fatal("CHKHED - INCOMPATIBLE BOTTOM GRID LIMIT");

    if (line(12)) {
        if (key[0] == 'N' || key[0] == 'n') {
            off = 1;
            special = redrel(text);
        } else {
            file.back();
        }
    }
    return true;
}

void redhed(GridFile& file, const std::string& name, std::string& format, const GridCells& cells, int& off,
            float& special) {
    if (!recio::input_exists(name)) throw Fatal("redhed - grid file not found", name);
    file.close();
    // A text header begins with an N; any other first character means a binary grid, which
    // is then not scanned for lines.
    format = "ascii";
    const char c = first_char(name);
    if (c == 'N' || c == 'n') {
        if (auto text = recio::TextIn::open(name)) {
            if (chkhed(*text, cells, off, special)) {
                file.path = name;
                file.text_in = std::move(text);
                return;
            }
        }
    }

    const std::string hdr = namjon(name, ".hdr");
    if (!recio::input_exists(hdr)) throw Fatal("redhed - grid header file not found", hdr);
    format.clear();
    auto header = recio::TextIn::open(hdr);
    if (!header) throw Fatal("REDHED - ERROR OPENING INPUT ARC/INFO GRID HEADER FILE", hdr);
    if (!chkhed(*header, cells, off, special)) throw Fatal("REDHED - ERROR READING INPUT ARC/INFO ASCII GRID HEADER");
    std::string key, value;
    const recio::Target order[] = {recio::Target(key, 9), recio::Target(value, 8)};
    switch (recio::read_free(*header, order)) {
    case recio::ReadStatus::end: break;  // no byte order line: not tested
    case recio::ReadStatus::error: throw Fatal("REDHED - ERROR READING INPUT ARC/INFO ASCII GRID HEADER");
    case recio::ReadStatus::ok:
        if (value[0] != 'L' && value[0] != 'l') throw Fatal("REDHED - INCOMPATIBLE BYTE ORDER FOR BINARY FILE");
        break;
    }
    header.reset();
    auto rows = std::make_unique<recio::DirectFile>(name, static_cast<std::size_t>(cells.ncols) * 4);
    if (!rows->ok()) throw Fatal("REDHED - ERROR OPENING INPUT ARC/INFO BINARY GRID FILE", name);
    file.path = name;
    file.rows = std::move(rows);
}

void wrthed(GridFile& file, const std::string& name, const std::string& format, const GridGeometry& g, int mask,
            float special, std::string_view cells, recio::RunOutputs& outputs) {
    if (recio::trim(format).empty()) {
        const std::string hdr = namjon(name, ".hdr");
        const bool ours = outputs.holds(hdr);
        if (ours || recio::file_exists(hdr)) {
            // The header may be one this run has written for an earlier grid, read back
            // from its output. Only a regular file is opened: a FIFO or a device under
            // that name would block or feed the run; it is an output name in the way.
            auto old = ours ? recio::TextIn::adopt(outputs.read_back(hdr)) : recio::TextIn::open(hdr, true);
            struct stat st;
            if (!old && !ours && ::lstat(hdr.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                throw Fatal("GETOUT - OUTPUT GRID ALREADY EXISTS", hdr);
            if (!old) throw Fatal("WRTHED - ERROR OPENING OLD ARC/INFO GRID HEADER FILE", hdr);
            int off = 0;
            float value = 0.0f;
            if (!chkhed(*old, output_cells(g), off, value) || off != mask || (off == 1 && value != special) ||
                !least_significant_first(*old))
                throw Fatal("WRTHED - INCOMPATIBLE EXISTING ARC/INFO GRID HEADER FILE", hdr);
            // A compatible header is kept as it is.
        } else {
            recio::OutputStream f = outputs.create(hdr);
            if (!f) throw Fatal("WRTHED - ERROR OPENING OUTPUT ARC/INFO GRID HEADER FILE", hdr);
            const bool written = write_all(f.get(), header_lines(g, mask, special, {}, true));
            // A header that could not be written whole would misdescribe the grid.
            if (!f.close() || !written) throw Fatal("WRTHED - ERROR WRITING OUTPUT ARC/INFO GRID HEADER FILE", hdr);
        }
        auto rows = std::make_unique<recio::DirectFile>(outputs, name, static_cast<std::size_t>(g.n[0]) * 4);
        if (!rows->ok()) throw Fatal("WRTHED - ERROR OPENING OUTPUT ARC/INFO BINARY GRID FILE", name);
        file.path = name;
        file.rows = std::move(rows);
        return;
    }
    Format fmt = output_format(format, kArcInfo, g.n[0]);
    file.text_out = outputs.create(name);
    if (!file.text_out) throw Fatal("WRTHED - ERROR OPENING OUTPUT ARC/INFO ASCII GRID FILE", name);
    file.path = name;
    file.format.emplace(std::move(fmt));
    write_all(file.text_out.get(), header_lines(g, mask, special, cells, false));  // failures show when the grid is closed
}

}  // namespace evgrid
