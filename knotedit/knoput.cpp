// knoput's road: the dialogue, the old knot file, the new knots, their merge into the
// ascending list and the new knot file.
#include "knotedit/knoput.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "engine/file_dialogue.hpp"
#include "engine/knot_index.hpp"
#include "knotedit/frame.hpp"
#include "knotedit/knot_list.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"

namespace knoput {

namespace {

constexpr knotedit::NewFileMessages kNewFile{"KNOPUT - OUTPUT KNOT FILE ALREADY EXISTS", "KNOPUT - ERROR OPENING NEW KNOT FILE",
                                             "KNOPUT - ERROR WRITING NEW KNOT FILE"};

// At most this many new knots: typed knots must end before the last slot fills, so one
// fewer can be typed; from a large residual file every slot may be used.
constexpr int kMaxNew = 200;

// Reads the new knots into `list` in arrival order, one entry per record: an index below 0
// is passed over (the knot points of a knot-subset fit's large residual file), 0 or the end
// of the input ends the list. Each accepted index is echoed with its label.
void read_new_knots(recio::TextIn& src, bool typed, int slots, int width, std::ostream& out,
                    knotedit::KnotList& list) {
    static const recio::Format echo("(I6,2X,A)", recio::widen_ints);
    std::int32_t index = 0;
    std::string label;
    while (list.count() < slots) {
        do {
            switch (engine::read_knot_record(src, width, index, label, typed ? 0 : engine::kResidualIndexColumns)) {
            case recio::ReadStatus::end: return;
            case recio::ReadStatus::error:
                throw recio::Fatal(typed ? "KNOPUT - ERROR READING USER DIRECTIVE" : "KNOPUT - ERROR READING LARGE RESIDUAL FILE");
            case recio::ReadStatus::ok: break;
            }
        } while (index < 0);
        if (index == 0) return;
        recio::put(out, echo, index, label);
        list.index.push_back(index);
        list.label.push_back(label);
    }
    if (typed) throw recio::Fatal("KNOPUT - TOO MANY NEW KNOTS");
}

// Inserts each new knot at the first place whose index is not below it; a knot whose
// index is present already is dropped.
void merge(knotedit::KnotList& knots, const knotedit::KnotList& added) {
    for (int k = 0; k < added.count(); ++k) {
        const std::int32_t index = added.index[static_cast<size_t>(k)];
        const auto at = std::lower_bound(knots.index.begin(), knots.index.end(), index);
        if (at != knots.index.end() && *at == index) continue;
        const auto j = std::distance(knots.index.begin(), at);
        knots.index.insert(at, index);
        knots.label.insert(knots.label.begin() + j, added.label[static_cast<size_t>(k)]);
    }
}

}  // namespace

void run(recio::TextIn& in, std::ostream& out, const recio::DateTime& start, recio::RunOutputs& outputs) {
    constexpr recio::ProgramInfo kProgram = knotedit::editor("KNOPUT", "ADDITION OF KNOTS TO A KNOT INDEX FILE");
    recio::print_banner(out, kProgram);
    const std::string stamp = recio::stamp_line(kProgram, start);

    recio::Dialogue dlg(in, out, recio::Routine{"KNOPUT"});
    out << "\n OLD KNOT FILE NAME:\n";
    const std::string old_name = dlg.ask_name();
    const auto old_file = knotedit::open_input(old_name);
    if (!old_file) throw recio::Fatal("KNOPUT - ERROR OPENING OLD KNOT FILE", old_name);

    out << "\n MAXIMUM NUMBER OF KNOTS IN OLD KNOT FILE:\n";
    const std::int32_t max_old = dlg.ask_int();
    const int width = engine::ask_label_width(dlg, engine::kMaxKnotLabel);

    out << "\n OLD LARGE RESIDUAL FILE (BLANK IF KNOTS TO BE ENTERED INTERACTIVELY):\n";
    const std::string resid_name = dlg.ask_name();
    const bool typed = resid_name.empty();
    std::unique_ptr<recio::TextIn> resid_file;
    int slots = kMaxNew;
    if (!typed) {
        resid_file = knotedit::open_input(resid_name);
        if (!resid_file) throw recio::Fatal("KNOPUT - ERROR OPENING LARGE RESIDUAL FILE", resid_name);
        static const recio::Format count_prompt("(/,' NUMBER OF KNOTS TO BE ADDED (1 TO',I4,'):')", recio::widen_ints);
        recio::put(out, count_prompt, kMaxNew);
        slots = dlg.ask_int();
        if (slots < 1 || slots > kMaxNew) throw recio::Fatal("KNOPUT - ILLEGAL NUMBER OF KNOTS TO BE ADDED");
    }

    knotedit::KnotList knots = knotedit::read_old_knots(
        *old_file, width, max_old, out,
        {" ERROR READING OLD KNOT", 5, "ERROR - OLD KNOT FILE TOO LARGE",
         "KNOPUT - OLD KNOT FILE NOT IN ASCENDING ORDER", "KNOPUT - ILLEGAL INDEX IN OLD KNOT FILE RECORD"});
    static const recio::Format old_count("(/,' NUMBER OF OLD KNOTS =',I6)", recio::widen_ints);
    recio::put(out, old_count, knots.count());

    out << "\n NEW KNOT FILE NAME:\n";
    const std::string new_name = dlg.ask_name();
    // Made once every input is read (below), as the knot file is created then.
    if (recio::file_exists(new_name)) throw recio::Fatal(kNewFile.exists, new_name);

    if (typed)
        out << (width == 0 ? "\n ENTER NEW KNOT INDICES - TERMINATE WITH ZERO INDEX:\n"
                           : "\n ENTER NEW KNOT INDICES AND NAMES - TERMINATE WITH ZERO INDEX:\n");
    else
        out << (width == 0 ? "\n NEW KNOT INDICES:\n" : "\n NEW KNOT INDICES AND NAMES:\n");
    knotedit::KnotList added;
    read_new_knots(typed ? in : *resid_file, typed, slots, width, out, added);
    if (typed) {
        static const recio::Format new_count("(/,' NUMBER OF NEW KNOTS =',I6)", recio::widen_ints);
        recio::put(out, new_count, added.count());
    }

    merge(knots, added);

    knotedit::NewKnotFile file(outputs, new_name, kNewFile);
    static const recio::Format total("(/,' NEW TOTAL NUMBER OF KNOTS =',I6)", recio::widen_ints);
    recio::put(out, total, knots.count());
    file.write(knots, width);

    outputs.commit();
    out << '\n';
    recio::print_stamp(out, stamp);
}

}  // namespace knoput
