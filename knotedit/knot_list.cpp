/*
 * Opens knot files by name, reads an old knot file into a KnotList and writes a new one.
 * read_old_knots checks each record as it arrives and ends the run on the first bad one.
 * NewKnotFile opens its output when it is constructed and fails then, so write only renders and
 * stores the records and closes the file.
 */
#include "knotedit/knot_list.hpp"

#include <filesystem>
#include <system_error>

#include "engine/knot_index.hpp"
#include "recio/file.hpp"
#include "recio/dialogue.hpp"
#include "recio/error.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace knotedit {

std::unique_ptr<recio::TextIn> open_input(const std::string& path) {
    std::error_code ec;
    // An empty name or a folder gives nullptr; ec keeps a failed folder test from throwing, and
    // the open is then tried anyway.
    if (path.empty() || std::filesystem::is_directory(path, ec)) return nullptr;
    return recio::TextIn::open(path);
}

KnotList read_old_knots(recio::TextIn& file, int width, std::int32_t max, std::ostream& out,
                        const OldKnotMessages& messages) {
    KnotList list;
    std::int32_t index = 0;
    std::string label;
    // The lists grow as the records come: the maximum is a limit, not a size to allocate.
    for (std::int32_t k = 1; k <= max; ++k) {
        switch (engine::read_knot_record(file, width, index, label)) {
        case recio::ReadStatus::end: return list;
        case recio::ReadStatus::error: {
            // The format is built per failure, as the ordinal's width comes from the messages:
            // width 6 gives (A,I6).
            const recio::Format report("(A,I" + std::to_string(messages.ordinal_width) + ")", recio::widen_ints);
            std::string line = report(messages.bad_record, k);
            line.pop_back();  // the record's newline
            out << "\n" << line << '\n';
            throw recio::Reported(std::string(recio::trim(line)));
        }
        case recio::ReadStatus::ok: break;
        }
        // Falling indices and repeats get different messages; the first record is checked only for
        // an index of at least 1.
        if (!list.index.empty() && index < list.index.back()) throw recio::Fatal(messages.descending);
        if (index < 1 || (!list.index.empty() && index == list.index.back()))
            throw recio::Fatal(std::string(messages.bad_index) + " " + std::to_string(file.records()));
        list.index.push_back(index);
        list.label.push_back(label);
    }
    // Reached after max good records without seeing the end, so a file of exactly max knots also
    // stops here.
    throw recio::Fatal(messages.too_large);
}

void reserve_new_knot_file(recio::RunOutputs& outputs, const std::string& path, const NewFileMessages& messages) {
    outputs.reserve_or_fail(path, messages.exists, messages.create);
}

NewKnotFile::NewKnotFile(recio::RunOutputs& outputs, const std::string& path, const NewFileMessages& messages)
    : path_(path), messages_(messages), file_(std::make_unique<recio::OutputFile>(outputs, path)) {
    if (!file_->ok()) throw recio::Fatal(messages.create, path);
}

void NewKnotFile::write(const KnotList& list, int width) {
    // The list ascends: its last index is the largest, and sets the width of every record.
    const engine::KnotRecordWriter record(width, list.index.empty() ? 0 : list.index.back());
    std::string records;
    for (int k = 0; k < list.count(); ++k)
        record.write(records, list.index[static_cast<size_t>(k)], list.label[static_cast<size_t>(k)]);
    // The whole file goes out in one write; the result of close, not of the stream, decides
    // whether messages_.write is thrown.
    file_->stream().write(records.data(), static_cast<std::streamsize>(records.size()));
    if (!file_->close()) throw recio::Fatal(messages_.write, path_);
}

}  // namespace knotedit
