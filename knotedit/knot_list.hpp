// What knoput and knocut share: the knot list read from an old knot index file, and the
// new knot index file, created only once all input has been read.
//
// Each program reads the old file record by record with its own site label width (the
// record layout lives in engine/knot_index.hpp) and reports a bad record, a file longer
// than the maximum it was told and indices that do not ascend with its own messages.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "recio/file.hpp"
#include "recio/textin.hpp"

namespace knotedit {

// Knots in file order: data point indices and their site labels (blank, or the label cut
// or padded to the width the list was read with).
struct KnotList {
    std::vector<std::int32_t> index;
    std::vector<std::string> label;

    int count() const { return static_cast<int>(index.size()); }
};

// The messages of one program's old knot file reader.
struct OldKnotMessages {
    const char* bad_record;  // printed after a blank line, followed by the record's ordinal
    int ordinal_width;       // width of that ordinal (Iw)
    const char* too_large;   // as many records as the maximum, and more to come
    const char* descending;  // an index below the one before it
    const char* bad_index;   // an index below 1, or equal to the one before it; followed by
                             // a blank and the record's line number in the file
};

// Opens an input file by name; nullptr when it cannot be opened or is a folder (a folder
// would read as an empty file).
std::unique_ptr<recio::TextIn> open_input(const std::string& path);

// Reads the old knot file free-form, one knot per record, with site label width `width`.
// The end of the file ends the list; reading stops with `too_large` after `max` records
// when the file goes on (the maximum must exceed the knot count). An unreadable record, or
// one that the file ends before its label, is reported on `out` (blank line, message,
// ordinal) and ends the run as recio::Reported.
// The list must ascend: the renumbering and the merge rely on it, so a file whose indices
// fall is refused rather than edited wrongly. An index below 1 names no data point and
// one equal to the one before names a knot twice: either is refused with `bad_index`, so
// that the new file holds no index that its writers promise it lacks.
KnotList read_old_knots(recio::TextIn& file, int width, std::int32_t max, std::ostream& out,
                        const OldKnotMessages& messages);

// The messages of one program's new knot file; each is followed by the file's name.
struct NewFileMessages {
    const char* exists;  // a file of that name exists
    const char* create;  // the file cannot be created
    const char* write;   // what was written cannot be stored
};

// Reserves the new knot file among the run's outputs (knocut, as its name is answered): a
// name that exists ends the run with `exists`, one that cannot be made with `create`.
void reserve_new_knot_file(recio::RunOutputs& outputs, const std::string& path, const NewFileMessages& messages);

// The new knot file. It is written only after all input has been read; as every output it
// stays under a temporary name until the run commits (recio::RunOutputs), so that a failed
// run leaves no knot file that a later fit would read as a valid, shorter knot set.
class NewKnotFile {
public:
    // Opens the run's output `path` (reserved before, or made now); `create` and the name
    // when it cannot be made.
    NewKnotFile(recio::RunOutputs& outputs, const std::string& path, const NewFileMessages& messages);
    // Writes one knot record per knot, (I6) or (I6,2X,A) by the width (an index too large
    // for six columns widened, engine/knot_index.hpp), and closes the file.
    void write(const KnotList& list, int width);

private:
    std::string path_;
    NewFileMessages messages_;
    std::unique_ptr<recio::OutputFile> file_;
};

}  // namespace knotedit
