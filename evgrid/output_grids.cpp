#include "evgrid/arcinfo.hpp"
#include "evgrid/idrisi.hpp"
#include "evgrid/output_grids.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/freeform.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>


namespace evgrid {

using recio::Fatal;
using recio::Format;

namespace {

// The fields of written rows as a reader of the grid splits them: the runs of characters
// between blanks, commas and record ends.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> fields;
    for (size_t p = 0; p < text.size();) {
        const size_t b = text.find_first_not_of(" ,\n", p);
        if (b == std::string_view::npos) break;
        size_t e = text.find_first_of(" ,\n", b);
        if (e == std::string_view::npos) e = text.size();
        fields.push_back(text.substr(b, e - b));
        p = e;
    }
    return fields;
}

}  // namespace

Format output_format(const std::string& format, int mode, int columns) {
    // Tried once on a record of the mode, so that a format that cannot write the grid's
    // records stops the run before any file is created, not in the middle of the rows.
    // The trial asks only whether the records can be written; the format returned makes
    // a value that does not fit its field end the run (WRTROW) instead of asterisks, and
    // so does a value's field that a reader splitting records at blanks and commas would
    // not find whole.
    try {
        const Format fmt(format);
        std::string probe;
        if (mode == kXyz) {
            const recio::Item cell[] = {recio::Item(0.0f), recio::Item(0.0), recio::Item(0.0f)};
            fmt.write(probe, cell);
        } else {
            const std::vector<recio::Item> row(static_cast<size_t>(columns), recio::Item(0.0f));
            fmt.write(probe, row);
        }
        return Format(format, Format::Overflow::error, Format::Fields::apart);
    } catch (const recio::FormatError&) {
        throw Fatal("OPNGRD - ILLEGAL OUTPUT GRID FORMAT");
    }
}

std::string special_cells(const std::string& format, int mode, int columns, float special, const std::string& grid) {
    const Format fmt = output_format(format, mode, columns);
    const std::vector<recio::Item> items(static_cast<size_t>(columns), recio::Item(special));
    std::string text;
    try {
        fmt.write(text, items);
    } catch (const recio::FieldOverflow&) {
        throw Fatal("OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT", grid);
    } catch (const recio::FieldsTouch&) {
        throw Fatal("OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO SEPARATOR", grid);
    }
    // Read back as any reader of the grid would: fields separated by blanks or commas, one
    // value each.
    const std::vector<std::string_view> fields = words(text);
    std::vector<double> values(fields.size());
    bool apart = columns > 0 && fields.size() == static_cast<size_t>(columns);
    for (size_t k = 0; apart && k < fields.size(); ++k) {
        const recio::Target t[] = {recio::Target(values[k])};
        apart = recio::read_free_line(fields[k], t) == recio::ReadStatus::ok;
    }
    if (!apart) throw Fatal("OPNGRD - OUTPUT GRID FORMAT WRITES FIELDS WITH NO SEPARATOR", grid);
    // Within a thousandth of the special value itself: a format that rounds the value away
    // (0.0004 in F8.3 writes 0.000, every zero of the grid) cannot tell it from data. A
    // special value of 0 is written only as 0.
    const double s = special;
    const auto fits = [s](double v) { return std::fabs(v - s) <= 1e-3 * std::fabs(s); };
    // A header carries one number for every masked cell: a row format whose descriptors
    // write the special value as different numbers in different columns has none to give.
    const bool one_number = (mode != kArcInfo && mode != kIdrisi) ||
                            std::all_of(values.begin(), values.end(), [&](double v) { return v == values[0]; });
    if (!std::all_of(values.begin(), values.end(), fits) || !one_number)
        throw Fatal("OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT", grid);
    // Header lines are read 60 characters from their key: a longer number (a wide field's
    // trailing zeros) keeps only the digits that make its value.
    std::string number(fields[0]);
    if (number.size() > kHeaderNumber) {
        const size_t e = std::min(number.find_first_of("EeDd+-", 1), number.size());
        if (number.find('.') < e) {
            const size_t last = number.find_last_not_of('0', e - 1);  // at the point or after it
            number.erase(last + 1, e - last - 1);
        }
        if (number.size() > kHeaderNumber)
            throw Fatal("OPNGRD - OUTPUT SPECIAL VALUE DOES NOT FIT THE OUTPUT GRID FORMAT", grid);
    }
    return number;
}

int setmod(recio::TextIn& in, std::ostream& out, const GridGeometry& g) {
    static const Format prompt(
        "(' MODE OF OUTPUT GRIDS (0-3):',/,'   0 - X,Y,Z FORMAT',/,'   1 - GENERIC GRID BY ROWS',/,"
        "'   2 - ARC/INFO GRID',/,'   3 - IDRISI IMAGE')");
    recio::put(out, prompt);
    recio::Dialogue d(in, out, recio::Routine{"SETMOD"}, "SETMOD - ERROR READING MODE OF OUTPUT GRID");
    const int mode = d.ask_int();
    if (mode < 0 || mode > 3) throw Fatal("SETMOD - ILLEGAL MODE");
    if ((mode == kArcInfo || mode == kIdrisi) && std::fabs(g.spacing[1] / g.spacing[0] - 1.0) > double(0.01f))
        throw Fatal("SETMOD - NON-SQUARE ARC/INFO OR IDRISI GRID CELL");
    return mode;
}

void getout(recio::TextIn& in, std::ostream& out, std::span<const int> ind, std::vector<std::string>& names,
            std::string& format, int mode, recio::RunOutputs& outputs) {
    const auto exists = [&outputs](const std::string& name) { return outputs.exists(name); };
    static const Format name_prompt("(/,' NAME OF OUTPUT GRID FILE FOR SURFACE ',A,':')");
    static const Format format_prompt[] = {
        Format("(/,' OUTPUT GRID X,Y,Z FORMAT (BLANK FOR UNFORMATTED):')"),
        Format("(/,' OUTPUT GENERIC GRID ROW FORMAT',' (BLANK FOR UNFORMATTED:)')"),
        Format("(/,' OUTPUT ARC/INFO GRID FORMAT (BLANK FOR BINARY):')"),
        Format("(/,' OUTPUT IDRISI IMAGE FORMAT (BLANK FOR BINARY):')"),
    };
    names.assign(ind.size(), std::string());
    for (size_t k = 0; k < ind.size(); ++k) {
        const std::string number(recio::trim(recio::format_int(ind[k], 5)));
        recio::put(out, name_prompt, number);
        recio::Dialogue d(in, out, recio::Routine{"GETOUT"}, "GETOUT - ERROR READING OUTPUT GRID FILE NAME");
        names[k] = d.ask_name();
    }
    for (std::string& name : names) {
        if (mode != kIdrisi) {
            if (exists(name)) throw Fatal("GETOUT - OUTPUT GRID ALREADY EXISTS", name);
        } else {
            name = namjon(name, ".img");
            if (exists(name)) throw Fatal("GETOUT - OUTPUT IDRISI IMAGE ALREADY EXISTS", name);
            const std::string doc = namjon(name, ".doc");
            if (exists(doc)) throw Fatal("GETOUT - OUTPUT IDRSI DOC FILE ALREADY EXISTS", doc);
        }
    }
    recio::put(out, format_prompt[mode]);
    recio::Dialogue d(in, out, recio::Routine{"GETOUT"}, "GETOUT - ERROR READING OUTPUT GRID FORMAT");
    format = d.ask_name();
}

void reserve_docs(const OutputGrids& grids, recio::RunOutputs& outputs) {
    if (grids.mode != kIdrisi) return;
    for (const std::string& name : grids.names)
        outputs.reserve_or_fail(namjon(name, ".doc"), "GETOUT - OUTPUT IDRSI DOC FILE ALREADY EXISTS", kCannotOpenDoc);
}

void opngrd(GridFile& file, const std::string& name, const std::string& format, const GridGeometry& g, int mask,
            float special, std::string_view cells, int mode, recio::RunOutputs& outputs) {
    const bool binary = recio::trim(format).empty();
    if (mode == kArcInfo) {
        wrthed(file, name, format, g, mask, special, cells, outputs);
        return;
    }
    std::optional<Format> fmt;
    if (!binary) fmt.emplace(output_format(format, mode, g.n[0]));
    file.path = name;
    if (mode == kXyz) {
        if (binary) {
            auto w = std::make_unique<recio::SeqWriter>(outputs, name);
            if (!w->ok()) throw Fatal("OPNGRD - ERROR OPENING OUTPUT GENERIC BINARY GRID FILE", name);
            file.records = std::move(w);
        } else {
            file.text_out = outputs.create(name);
            if (!file.text_out) throw Fatal("OPNGRD - ERROR OPENING OUTPUT GENERIC ASCII GRID FILE", name);
        }
    } else if (binary) {
        auto rows = std::make_unique<recio::DirectFile>(outputs, name, static_cast<std::size_t>(g.n[0]) * 4);
        if (!rows->ok()) throw Fatal("OPNGRD - ERROR OPENING OUTPUT IDRISI BINARY IMAGE FILE", name);
        file.rows = std::move(rows);
    } else {
        file.text_out = outputs.create(name);
        if (!file.text_out) throw Fatal("OPNGRD - ERROR OPENING OUTPUT ISRISI ASCII IMAGE FILE", name);
    }
    file.format = std::move(fmt);
}

void outgrd(recio::TextIn& in, std::ostream& out, OutputGrids& grids, int mask, std::span<const int> ind,
            int& counter, const GridGeometry& g, recio::RunOutputs& outputs) {
    static const Format special_prompt("(/,' SPECIAL VALUE FOR OUTPUT GRIDS:')");
    static const Format special_echo("(1X,G14.6)");
    grids.mode = setmod(in, out, g);
    if (mask > 0) {
        recio::put(out, special_prompt);
        recio::Dialogue d(in, out, recio::Routine{"OUTGRD"}, "OUTGRD - ERROR READING OUTPUT GRID SPECIAL VALUE");
        d.read(grids.special);
        recio::put(out, special_echo, grids.special);
    }
    getout(in, out, ind, grids.names, grids.format, grids.mode, outputs);
    // Masked cells of row grids are written with the special value (X,Y,Z lists leave
    // them out): a text format must hold it, and the headers carry its number.
    const bool text = !recio::trim(grids.format).empty();
    grids.cells.clear();
    if (mask > 0 && grids.mode != kXyz && text)
        grids.cells = special_cells(grids.format, grids.mode, g.n[0], grids.special,
                                    grids.names.empty() ? std::string() : grids.names.front());
    grids.files.clear();
    grids.files.resize(ind.size());
    for (size_t k = 0; k < ind.size(); ++k) {
        ++counter;
        grids.files[k].unit = counter;
        opngrd(grids.files[k], grids.names[k], grids.format, g, mask, grids.special, grids.cells, grids.mode, outputs);
    }
}

}  // namespace evgrid
