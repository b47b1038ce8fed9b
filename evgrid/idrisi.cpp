/*
 * Writes and reads IDRISI image documentation files, the companions named namjon(name, ".doc").
 * wrtref creates the file with its reference lines (title, types, counts, reference system,
 * bounding box) and returns the open stream. wrtdoc uses that stream to append the value lines,
 * flag value, statistics and comments, and then closes it. reddoc reads such a file back by line
 * position, tests it against the input grid's cells and opens the image itself; its positions
 * match the order these writers use.
 */
#include "evgrid/idrisi.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

#include <cmath>
#include <cstdint>


namespace evgrid {

using recio::Fatal;
using recio::Format;

const char* doc_unit_name(int code) {
    static const char* const names[] = {"", "m", "ft", "km", "mi", "deg", "rad", "mm", "mj"};
    return code >= 0 && code <= 8 ? names[code] : "";
}

namespace {

void put(std::FILE* f, const std::string& s) { std::fwrite(s.data(), 1, s.size(), f); }

// A whole number in I6; one too wide for it keeps all its digits in a field just wide
// enough, since a reader takes the value free-form from column 15.
std::string whole_number(double v) {
    // I6 holds six characters, a minus sign included, hence the uneven range; 1234567 is written
    // as "1234567". Beyond 9.0e18, which a 64-bit integer no longer holds, only asterisks are
    // written.
    if (v >= -99999.0 && v <= 999999.0) return recio::format_int(static_cast<std::int64_t>(v), 6);
    if (std::fabs(v) < 9.0e18) {
        const std::string digits = recio::format_int(static_cast<std::int64_t>(v), 20);
        return std::string(recio::trim(digits));
    }
    return "******";
}

// The unit code of the first three characters of a value (codes 0 to 6; others 0).
int unit_code(const std::string& value) {
    static const char* const texts[] = {"   ", "m  ", "ft ", "km ", "mi ", "deg", "rad"};
    const std::string_view first3 = std::string_view(value).substr(0, 3);
    // Codes 7 and 8 have names in doc_unit_name but no match here, so they read back as 0.
    for (int code = 0; code <= 6; ++code)
        if (first3 == texts[code]) return code;
    return 0;
}

}  // namespace

recio::OutputStream wrtref(recio::RunOutputs& outputs, const std::string& name, const std::string& format, const GridGeometry& g) {
    static const Format text_line("(A,A)");
    static const Format int_line("(A,I6)", recio::widen_ints);
    static const Format dist_line("(A,F4.1)");
    static const Format real_line("(A,G22.14)");
    const int ref = g.ref_unit;
    if (ref < 0 || ref > 6) throw Fatal("WRTREF - ILLEGAL REFERENCE COORDS");
    double min_x = g.lower[0], min_y = g.lower[1];
    // With option 0 the lower limits are the first points, so the image edge lies half a spacing
    // before them; with option 1 the limits are already the edges.
    if (g.option == 0) {
        min_x -= g.spacing[0] / 2.0;
        min_y -= g.spacing[0] / 2.0;
    }
    // The box spans n cells from the edge: 11 columns of spacing 10 starting at -5 end at 105.
    const double max_x = min_x + g.n[0] * g.spacing[0];
    const double max_y = min_y + g.n[1] * g.spacing[0];

    const std::string doc = namjon(name, ".doc");
    recio::OutputStream f = outputs.create(doc);
    if (!f) throw Fatal(kCannotOpenDoc, doc);
    std::string s;
    s += text_line("file title  : ", recio::trim_right(name));
    s += text_line("data type   : ", "real");
    s += text_line("file type   : ", recio::trim(format).empty() ? "binary" : "ascii");
    s += int_line("columns     : ", g.n[0]);
    s += int_line("rows        : ", g.n[1]);
    // Codes 0 to 4 are plane systems, 5 and 6 latitude and longitude.
    s += text_line("ref. system : ", ref <= 4 ? "plane" : "latlong");
    s += text_line("ref. units  : ", doc_unit_name(ref));
    s += dist_line("unit dist.  : ", 1.0);
    s += real_line("min. X      : ", min_x);
    s += real_line("max. X      : ", max_x);
    s += real_line("min. Y      : ", min_y);
    s += real_line("max. Y      : ", max_y);
    s += dist_line("pos'n error : ", 0.0);
    s += real_line("resolution  : ", g.spacing[0]);
    put(f.get(), s);
    return f;
}

void wrtdoc(const std::string& name, const std::string& format, const GridGeometry& g, int value_units, int mask,
            float special, std::string_view cells, const std::array<float, 6>& stats, const std::string& comment,
            const std::string& stamp, recio::RunOutputs& outputs) {
    static const Format text_line("(A,A)");
    static const Format cats_line("(A,I2)", recio::widen_ints);
    static const Format average_line("('comment     : AVERAGE GRID VALUE     = ',G14.6)");
    static const Format count_line("('comment     : NUMBER OF GRID VALUES  = ',I10)", recio::widen_ints);
    recio::OutputStream f = wrtref(outputs, name, format, g);
    const float zmin = stats[0], zmax = stats[1], average = stats[2];
    // stats holds the minimum, maximum, average and count of the evaluated values, the count
    // carried as a float.
    const auto count = static_cast<std::int64_t>(stats[3]);
    std::string s;
    // Without an evaluated cell the minimum and maximum keep their starting values
    // (1.0E20 and -1.0E20), which describe no value of the image: both lines hold 0.
    const double low = count > 0 ? std::floor(double(zmin)) : 0.0;
    const double high = count > 0 ? std::ceil(double(zmax)) : 0.0;
    s += "min. value  : " + whole_number(low) + "\n";
    s += "max. value  : " + whole_number(high) + "\n";
    s += text_line("value units : ", doc_unit_name(value_units));
    s += text_line("value error : ", "unknown");
    // The flag value is the same number the masked cells hold; with no mask both lines stay blank,
    // which reddoc reads as no special value.
    if (mask != 0) {
        s += "flag value  : " + special_value_field(special, cells) + "\n";
        s += text_line("flag def'n  : ", "no data");
    } else {
        s += "flag value  : \n";
        s += "flag def'n  : \n";
    }
    s += cats_line("legend cats : ", 0);
    // With no evaluated cell the starting minimum exceeds the maximum, so no average line is
    // written.
    if (zmin <= average && average <= zmax) s += average_line(average);
    s += count_line(count);
    if (!recio::trim(comment).empty()) s += text_line("comment     : ", recio::trim_right(comment));
    if (!recio::trim(stamp).empty()) s += text_line("lineage     : ", recio::trim_right(stamp));
    put(f.get(), s);
    if (!f.close())
        throw Fatal("WRTDOC - ERROR WRITING IDRISI IMAGE DOCUMENTATION FILE", namjon(name, ".doc"));
}

void reddoc(GridFile& file, const std::string& name, std::string& format, const GridCells& cells, int& off,
            float& special, int& ref_unit, int& value_unit) {
    auto doc = recio::TextIn::open(namjon(name, ".doc"));
    if (!doc) throw Fatal("REDDOC - NO IDRISI IMAGE DOCUMENTATION FILE DETECTED", namjon(name, ".doc"));
    // Lines are taken by their position; the value of a line is its text from column 15.
    // A file that ends before a line wanted cannot be read.
    long line_no = 0;
    // Each call reads forward from the last line reached, so lines must be asked for in increasing
    // order, as below; the value is the line from column 15 taken as a 60-character field.
    auto value = [&](long wanted) {
        std::string_view rec;
        while (line_no < wanted) {
            if (!doc->next(rec)) throw Fatal("REDDOC - ERROR READING IDRISI IMAGE DOCUMENTATION FILE");
            ++line_no;
        }
        return recio::fixed_field(rec.size() > 14 ? rec.substr(14) : std::string_view(), 60);
    };

    // Only the first letter of each value is tested: a binary image must be real, and a text image
    // must not be byte.
    const char data_type = value(2)[0];
    const char file_type = value(3)[0];
    if (file_type == 'b') {
        format.clear();
        if (data_type != 'r') throw Fatal("REDDOC - NON-REAL BINARY IMAGE");
    } else {
        format = "ascii";
        if (data_type == 'b') throw Fatal("REDDOC - BYTE IMAGE");
    }
    if (redint(value(4)) != cells.ncols) throw Fatal("REDDOC - INCOMPATIBLE NCOLS");
    if (redint(value(5)) != cells.nrows) throw Fatal("REDDOC - INCOMPATIBLE NROWS");
    ref_unit = unit_code(value(7));
    double min_x = reddbl(value(9));
    double min_y = reddbl(value(11));
    const double resolution = reddbl(value(14));
    // A relative test of about 1%: with spacing 10, a resolution of 10.05 passes and 10.2 fails.
    if (std::fabs(resolution / cells.spacing[0] - 1.0) > double(0.01f))
        throw Fatal("REDDOC - INCOMPATIBLE GRID SPACING");
    // The file's minimums are image edges; half a cell moves them to the lower-left cell centre
    // that cells.x and cells.y hold. Example: min X 0 and resolution 10 give 5.
    min_x += resolution / 2.0;
    min_y += resolution / 2.0;
    if (std::fabs((min_x - cells.x) / resolution) > double(0.01f)) throw Fatal("REDDOC - INCOMPATIBLE LEFT LIMIT");
    if (std::fabs((min_y - cells.y) / resolution) > double(0.01f)) throw Fatal("REDDOC - INCOMPATIBLE BOTTOM LIMIT");
    value_unit = unit_code(value(17));
    const std::string flag = value(19);
    // A blank flag line, as wrtdoc writes it without a mask, means no special value.
    if (recio::trim(flag).empty()) {
        off = 0;
    } else {
        off = 1;
        special = redrel(flag);
    }
    doc.reset();

    file.close();
    // A binary image is the grid file itself, read as rows of ncols x 4 bytes; a text image is the
    // ".img" file.
    if (format.empty()) {
        auto rows = std::make_unique<recio::DirectFile>(name, static_cast<std::size_t>(cells.ncols) * 4);
        if (!rows->ok()) throw Fatal("REDDOC - NO IDRISI IMAGE FILE DETECTED", name);
        file.path = name;
        file.rows = std::move(rows);
    } else {
        const std::string image = namjon(name, ".img");
        auto text = recio::TextIn::open(image);
        if (!text) throw Fatal("REDDOC - NO IDRISI IMAGE FILE DETECTED", image);
        file.path = image;
        file.text_in = std::move(text);
    }
}

}  // namespace evgrid
