// Files apart from formatting: existence tests, file names, and output files that are
// always created new, never overwritten.
//
// Every output of a run is whole or absent. A program's run() holds a RunOutputs from its
// first line to its last; while it lives, every file created through this header (and the
// binary writers in binfile.hpp, which use create_new) is written under a hidden temporary
// name in the folder of its final name (".NAME.PID.RANDOM.tmp", created with the mode the
// final file would get, 0666 less the umask) and registered with it. A program reserves
// each output when its name is answered (reserve_output): the temporary is made then, so
// that a name that cannot be made (no such folder, no permission) ends the run before any
// work, and the later create_new of that name opens it. At the end of run() the program
// commits: every temporary is flushed to disk, moved to its final name in the order the
// outputs were reserved or created, with a rename that never replaces a file (renameat2
// RENAME_NOREPLACE, link and unlink where the file system has no such rename), and the
// folders are flushed. A run that does not reach its commit (an exception, SIGINT, SIGTERM
// or SIGHUP) removes every temporary; a commit that fails (a final name taken meanwhile)
// removes the outputs it had moved too. Only SIGKILL or a power cut can leave hidden
// temporaries, and a kill inside the commit the outputs moved before it. One guard per
// thread is active, the innermost; without one (writers' unit tests, benchmarks) files
// are created directly under their names.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace recio {

// The outputs of one run: created at the top of a program's run(), committed at its end;
// whatever was not committed is removed when it is destroyed.
class RunOutputs {
public:
    RunOutputs();
    // Removes every output not committed; never throws.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // One output: its temporary and final names, the file's identity (so that only a file
    // this run made is ever removed from a final name), whether create_new has opened it,
    // and its place in the table of files a signal removes.
    struct Entry {
        std::string temp, final_name;
        dev_t dev = 0;
        ino_t ino = 0;
        bool opened = false;
        int doomed = -1;
    };

    // Moves the outputs into place: each temporary flushed to disk, then each moved to its
    // final name in the order reserved or created (an output reserved but never opened is
    // removed instead), then each folder flushed. A final name that appeared meanwhile ends
    // the run with Fatal "OUTPUT FILE ALREADY EXISTS" and the name, a file that cannot be
    // flushed or moved with "ERROR WRITING OUTPUT FILE" or "ERROR MOVING OUTPUT FILE INTO
    // PLACE" and the name, after every output of the run has been removed.
    void commit();

    // The innermost guard of this thread, or nullptr.
    static RunOutputs* current();
    // The output whose final name names the same file as `name` (same_file_name), or
    // nullptr.
    Entry* find(const std::string& name);
    // Creates the hidden temporary of `path` (O_EXCL) with `access` and registers it;
    // the descriptor, or -1 (errno set).
    int create_temporary(const std::string& path, int access, bool opened);

private:
    // Removes the temporaries, and the first `moved` outputs from their final names.
    void discard(std::size_t moved);

    std::vector<Entry> entries_;
    RunOutputs* outer_;
};

// What reserve_output found.
enum class Reservation { made, exists, failed };

// Reserves the output `name` of the current run: its temporary is created now. `exists`
// when something of that name exists or it is an output of the run already, `failed` when
// the temporary cannot be created (no such folder, no write permission). Without a
// RunOutputs only the existence is tested.
Reservation reserve_output(const std::string& name);

// reserve_output, ending the run with Fatal(exists, name) or Fatal(cannot_create, name).
void reserve_or_fail(const std::string& name, const std::string& exists, const std::string& cannot_create);

// Opens an existing regular file for reading, without following a symbolic link and
// without waiting on a FIFO or a device: nullptr for anything else.
std::FILE* open_regular(const std::string& path);

// Opens a file that must not exist yet, for writing (also for reading back with
// `update`); nullptr when it exists, is an output of the current run already opened, or
// cannot be created. Under a RunOutputs the file is its temporary (the one reserved for
// `path`, or a new one), moved to `path` by the commit.
std::FILE* create_new(const std::string& path, bool binary = false, bool update = false);

// True when something of that name exists, or is an output of the current run.
bool file_exists(const std::string& path);

// The file that holds what has been written so far under `name`: the temporary when
// `name` is an output of the current run, else `name` itself.
std::string output_path(const std::string& name);

// True when `name` names something that can be read as an input file: it exists and is
// not a directory.
bool input_exists(const std::string& name);

// True when two file names name the same file: their absolute paths, made lexically
// normal, are equal ("a.out" and "./a.out" are one file).
bool same_file_name(const std::string& a, const std::string& b);

// A text output file created new and written through a std::ostream, for the writers
// that take one.
class OutputFile {
public:
    // Creates `path` new; ok() is false when it exists already or cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const;
    std::ostream& stream();
    // Flushes and closes the file; false when something written could not be stored.
    bool close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace recio
