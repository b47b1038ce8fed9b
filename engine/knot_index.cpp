#include "engine/knot_index.hpp"

#include <algorithm>
#include <limits>

#include "recio/freeform.hpp"

namespace engine {

namespace {
const recio::Format kIndexOnly("(I6)", recio::widen_ints);
const recio::Format kIndexLabel("(I6,2X,A)", recio::widen_ints);

// Passes over blank records and tells whether the next one holds its index whole. Only
// the last record of a file can be cut, and only when it has no line end: it is cut when
// it is blank, or begins with a blank and is shorter than the index field (the leading
// blanks of a right-adjusted index, cut before or inside its digits). A last record
// without a line end that begins with a digit or a sign holds its index whole, however
// short: a list written by hand. A whole record is left for the free-form read, a cut
// one is consumed.
bool next_record_whole(recio::TextIn& in, int whole) {
    if (whole <= 0) return true;
    std::string_view rec;
    while (in.next(rec)) {
        const bool blank = recio::trim(rec).empty();
        if (in.unterminated() && (blank || (rec.front() == ' ' && rec.size() < static_cast<size_t>(whole))))
            return false;
        if (blank) continue;
        in.back();
        return true;
    }
    return true;  // the end of the input: the read reports it
}
}  // namespace

KnotRecordWriter::KnotRecordWriter(int width, std::int64_t largest)
    : width_(std::clamp(width, 0, kMaxKnotLabel)), layout_((width_ == 0 ? kIndexOnly : kIndexLabel).widened({largest})) {}

void KnotRecordWriter::write(std::string& out, std::int32_t index, std::string_view label) const {
    if (width_ == 0) {
        const recio::Item items[] = {recio::Item(index)};
        layout_.write(out, items);
        return;
    }
    const std::string field = recio::fixed_field(label, static_cast<size_t>(width_));
    const recio::Item items[] = {recio::Item(index), recio::Item(std::string_view(field))};
    layout_.write(out, items);
}

void write_knot_record(std::string& out, std::int32_t index, std::string_view label, int width) {
    KnotRecordWriter(width, 0).write(out, index, label);
}

recio::ReadStatus read_knot_index(recio::TextIn& in, std::int32_t& index, int whole) {
    if (!next_record_whole(in, whole)) return recio::ReadStatus::error;
    const recio::Target targets[] = {recio::Target(index)};
    return recio::read_free(in, targets);
}

recio::ReadStatus read_knot_record(recio::TextIn& in, int width, std::int32_t& index, std::string& label,
                                   int whole) {
    if (!next_record_whole(in, whole)) return recio::ReadStatus::error;
    width = std::clamp(width, 0, kMaxKnotLabel);
    if (width == 0) {
        label.clear();
        const recio::Target targets[] = {recio::Target(index)};
        return recio::read_free(in, targets);
    }
    // A file's record whose label the file ends before is a bad record, not the end of the
    // list: its knot would be lost without a word.
    constexpr std::int32_t kUnread = std::numeric_limits<std::int32_t>::min();
    index = kUnread;
    const recio::Target targets[] = {recio::Target(index), recio::Target(label, width)};
    const recio::ReadStatus status = recio::read_free(in, targets);
    if (whole > 0 && status == recio::ReadStatus::end && index != kUnread) return recio::ReadStatus::error;
    return status;
}

}  // namespace engine
