// knocut's road: the dialogue, the removal list, the old knot file, the renumbering and the
// new knot file.
#include "knotedit/knocut.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/knot_index.hpp"
#include "knotedit/frame.hpp"
#include "knotedit/knot_list.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace knocut {

namespace {

constexpr knotedit::NewFileMessages kNewFile{"KNOCUT - OUTPUT KNOT FILE ALREADY EXISTS", "KNOCUT - ERROR OPENING NEW KNOT FILE",
                                             "KNOCUT - ERROR WRITING NEW KNOT FILE"};

// The removal list ends with the read that fills this many entries: the terminating 0 must
// come first, so one fewer data points can be removed.
constexpr int kMaxRemoved = 20;

// Reads the data point indices to be removed, one per record, each above the one before:
// an index of 0 or less, or the end of the directive stream, ends the list.
std::vector<std::int32_t> read_removals(recio::TextIn& in, std::ostream& out) {
    static const recio::Format echo("(1X,I6)", recio::widen_ints);
    std::vector<std::int32_t> removed;
    while (static_cast<int>(removed.size()) < kMaxRemoved) {
        std::int32_t index = 0;
        const recio::Target target[] = {recio::Target(index)};
        const recio::ReadStatus status = recio::read_free(in, target);
        if (status == recio::ReadStatus::error) throw recio::Fatal("KNOCUT - ERROR READING USER DIRECTIVE");
        if (status == recio::ReadStatus::end || index <= 0) return removed;
        recio::put(out, echo, index);
        if (index <= (removed.empty() ? 0 : removed.back())) throw recio::Fatal("DATA POINT OUT OF ORDER");
        removed.push_back(index);
    }
    throw recio::Fatal("KNOCUT - TOO MANY DATA POINTS");
}

}  // namespace

void run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    constexpr recio::ProgramInfo kProgram = knotedit::editor("KNOCUT", "REMOVAL OF DATA POINTS FROM A KNOT INDEX FILE");
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    recio::Dialogue dlg(in, out, recio::Routine{"KNOCUT"});
    out << "\n OLD KNOT FILE:\n";
    const std::string old_name = dlg.ask_name();

    out << "\n MAXIMUM NUMBER OF KNOTS IN OLD KNOT FILE:\n";
    const std::int32_t max_old = dlg.ask_int();
    if (max_old < 1) throw recio::Fatal("KNOCUT - ILLEGAL MAXIMUM NUMBER OF KNOTS");
    knotedit::width_prompt(out);
    std::int32_t width = 0;
    dlg.read(width);
    static const recio::Format width_echo("(I5)", recio::widen_ints);
    recio::put(out, width_echo, width);
    width = std::clamp(width, 0, engine::kMaxKnotLabel);

    const auto old_file = knotedit::open_input(old_name);
    if (!old_file) throw recio::Fatal("KNOCUT - ERROR OPENING OLD KNOT FILE", old_name);

    out << "\n NEW KNOT FILE:\n";
    const std::string new_name = dlg.ask_name();
    // Made at once, as the new knot file is created as soon as its name is accepted.
    knotedit::reserve_new_knot_file(outputs, new_name, kNewFile);

    out << "\n INPUT DATA POINT INDICES TO BE REMOVED, ONE PER\n"
           " LINE, IN INCREASING ORDER, TERMINATE WITH 0:\n";
    const std::vector<std::int32_t> removed = read_removals(in, out);
    static const recio::Format removed_count("(/,' NUMBER OF DATA POINTS TO BE REMOVED =',I5)", recio::widen_ints);
    recio::put(out, removed_count, static_cast<int>(removed.size()));

    const knotedit::KnotList knots = knotedit::read_old_knots(
        *old_file, width, max_old, out,
        {" ERROR READING KNOT POINT", 6, "TOO MANY KNOTS IN OLD KNOT FILE",
         "KNOCUT - OLD KNOT FILE NOT IN ASCENDING ORDER", "KNOCUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD"});
    static const recio::Format old_count("(/,' NUMBER OF KNOTS IN OLD KNOT FILE =',I6)", recio::widen_ints);
    recio::put(out, old_count, knots.count());

    // Every index falls by the number of removed indices below it; a knot on a removed
    // index is dropped. The knots ascend, so one pointer walks the removal list.
    knotedit::KnotList kept;
    size_t j = 0;
    for (int k = 0; k < knots.count(); ++k) {
        const std::int32_t index = knots.index[static_cast<size_t>(k)];
        while (j < removed.size() && removed[j] < index) ++j;
        if (j < removed.size() && removed[j] == index) continue;
        kept.index.push_back(index - static_cast<std::int32_t>(j));
        kept.label.push_back(knots.label[static_cast<size_t>(k)]);
    }
    knotedit::NewKnotFile file(outputs, new_name, kNewFile);
    file.write(kept, width);
    static const recio::Format new_count("(/,' NUMBER OF KNOTS IN NEW KNOT FILE =',I6)", recio::widen_ints);
    recio::put(out, new_count, kept.count());

    outputs.commit();
    out << '\n';
    recio::print_stamp(out, stamp);
}

}  // namespace knocut
