// Files apart from formatting: existence tests, file names, and output files that are
// always created new, never overwritten.
//
// Every output of a run is whole or absent. A program's run() holds a RunOutputs from its
// first line to its last; while it lives, every file created through this header (and the
// binary writers in binfile.hpp, which use create_new) is written under a hidden temporary
// name in the folder of its final name (".NAME.PID.RANDOM.tmp", created with the mode the
// final file would get, 0666 less the umask) and registered with it. When run() ends
// normally the RunOutputs moves each temporary to its final name, in the order created,
// with a rename that never replaces a file (renameat2 RENAME_NOREPLACE, link and unlink
// where the file system has no such rename). When an exception leaves run(), or a final
// name has appeared meanwhile, every temporary is removed (and the outputs already moved
// by the failing commit too): a failed run leaves no visible file and nothing that blocks
// its rerun; a killed run leaves at most hidden temporaries. One guard per thread is
// active, the innermost; without one (writers' unit tests, benchmarks) files are created
// directly under their names.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace recio {

// The outputs of one run: created at the top of a program's run(), it commits the run's
// outputs when run() returns and removes them when an exception leaves it. A final name
// that appeared since its output was created ends the run with Fatal ("OUTPUT FILE
// ALREADY EXISTS: " and the name) after the removal.
class RunOutputs {
public:
    RunOutputs();
    ~RunOutputs() noexcept(false);
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // One output: its temporary and final names, and the file's identity (so that only
    // a file this run made is ever removed from a final name).
    struct Entry {
        std::string temp, final_name;
        dev_t dev = 0;
        ino_t ino = 0;
    };

    // The innermost guard of this thread, or nullptr.
    static RunOutputs* current();
    // The output whose final name names the same file as `name` (same_file_name), or
    // nullptr.
    const Entry* find(const std::string& name) const;
    void add(Entry e) { entries_.push_back(std::move(e)); }

private:
    void commit();
    // Removes the temporaries, and the first `moved` outputs from their final names.
    void discard(std::size_t moved);

    std::vector<Entry> entries_;
    RunOutputs* outer_;
    int exceptions_;
};

// Opens a file that must not exist yet, for writing (also for reading back with
// `update`); nullptr when it exists, is an output of the current run already, or cannot
// be created. Under a RunOutputs the file is its temporary, moved to `path` at the end.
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
