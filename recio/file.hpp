// Files apart from formatting: existence tests, file names, and output files that are
// always created new, never overwritten.
//
// Every output of a run is whole or absent. program_main makes one RunOutputs for the run
// and hands it to the program; every output file is created through it (create, and the
// writers below that take it). Each output is a hidden temporary in the folder of its
// final name (".NAME.PID.RANDOM.tmp"), made by an exclusive creation (O_EXCL) with the
// mode the final file would get (0666 less the umask). The descriptor of that creation
// belongs to the output from its reservation to its commit: the writers write through
// copies of it (dup), so that a file the umask makes read-only or write-only is written
// and flushed as it was created, and no temporary is ever opened again by its name.
//
// A program reserves each output before its work (reserve): the temporary is made then,
// so that a name that cannot be made (no such folder, no permission) ends the run before
// the computation. At the end of the run the program commits: every output's descriptor
// is flushed to disk and closed, each temporary is moved to its final name in the order
// the outputs were reserved, with a rename that never replaces a file (renameat2
// RENAME_NOREPLACE; link and unlink where the file system has no such rename; where it has
// neither, a test that the name is free followed by a plain rename, which a file made under
// that name between the two steps would lose to the output), and the folders are flushed
// (a folder flush the file system does not support counts as done). Once the last output
// is in place the run has succeeded: the signals below are held from then to the exit.
//
// A run that does not reach its commit removes every temporary: an exception through the
// RunOutputs' destructor, and every signal whose default action ends the process and that
// still had that action when the first run began (neither ignored, as under nohup, nor
// handled by a host process) (recio/run_signals.hpp: SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF) through
// its handler, which then ends the process with the signal's own status. A commit that fails
// (a final name taken meanwhile, a flush refused) removes the outputs it had moved too.
// Only SIGKILL (or SIGSTOP never followed by SIGCONT) and a power cut can leave hidden
// temporaries, and a kill inside the commit the outputs moved before it.
//
// Without a RunOutputs (the writers' unit tests, benchmarks) files are created directly
// under their names.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace recio {

// What a reservation found.
enum class Reservation { made, exists, failed };

// The outputs of one run, made by program_main and handed to the program; whatever was
// not committed is removed when it is destroyed.
class RunOutputs {
public:
    // `program`, the program's name, leads the commit's messages ("FULFIT - ...").
    explicit RunOutputs(std::string program = {});
    // Removes every output not committed; never throws.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Reserves the output `name`: its temporary is created now and its descriptor kept.
    // `exists` when something of that name exists or it names the same file as an output
    // of the run already (same_file_name), `failed` when the temporary cannot be created
    // (no such folder, no write permission).
    Reservation reserve(const std::string& name);
    // reserve, ending the run with Fatal(exists, name) or Fatal(cannot_create, name).
    void reserve_or_fail(const std::string& name, const std::string& exists, const std::string& cannot_create);

    // True when `name` names the same file as an output of the run.
    bool holds(const std::string& name) const;
    // True when something of that name exists, or it is an output of the run.
    bool exists(const std::string& name) const;

    // Opens the output `name` for writing (also for reading back with `update`), from its
    // start and empty: the output reserved under that name, or one reserved now. nullptr
    // when it has been opened already, when a file of that name exists, or when it cannot
    // be created.
    std::FILE* create(const std::string& name, bool binary = false, bool update = false);
    // Opens what has been written so far to the output `name` for reading, from its start;
    // nullptr when `name` is no output of the run.
    std::FILE* read_back(const std::string& name) const;

    // Moves the outputs into place: each flushed to disk and closed, then each moved to its
    // final name in the order reserved (an output reserved but never opened is removed
    // instead), then each folder flushed. A final name that appeared meanwhile ends the run
    // with Fatal "OUTPUT FILE ALREADY EXISTS" and the name; an output that cannot be
    // flushed or moved with "PROGRAM - ERROR WRITING OUTPUT FILE" or "PROGRAM - ERROR
    // MOVING OUTPUT FILE INTO PLACE" and its name, a folder that cannot be flushed with
    // "PROGRAM - ERROR WRITING OUTPUT FOLDER" and the folder; each after every output of the
    // run has been removed. After the last rename the signals that end a run are held
    // (blocked) to the exit.
    void commit();

    // One output: its temporary and final names, the descriptor of its creation, the
    // file's identity (so that only a file this run made is ever removed from a final
    // name), whether it has been opened for writing, and its place in the table of files a
    // signal removes.
    struct Output {
        std::string temp, final_name;
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        bool opened = false;
        int doomed = -1;
    };

private:
    Output* find(const std::string& name);
    const Output* find(const std::string& name) const;
    // Removes the temporaries, and the first `moved` outputs from their final names.
    void discard(std::size_t moved);
    // Removes the outputs (the first `moved` from their final names too), gives back the
    // signals and ends the run with "PROGRAM - what" (or `what` alone without `prefix`).
    [[noreturn]] void fail(std::size_t moved, const char* what, const std::string& name, bool prefix = true);

    std::vector<Output> outputs_;
    std::string program_;
};

// Opens an existing regular file for reading, without following a symbolic link and
// without waiting on a FIFO or a device: nullptr for anything else.
std::FILE* open_regular(const std::string& path);

// Creates a file that must not exist yet directly under its name, for writing (also for
// reading back with `update`): nullptr when it exists or cannot be created. Outputs of a
// run are made by RunOutputs::create instead.
std::FILE* create_new(const std::string& path, bool binary = false, bool update = false);

// The run's output `path` (RunOutputs::create), or without a run the file created
// directly (create_new).
std::FILE* create_output(RunOutputs* outputs, const std::string& path, bool binary = false, bool update = false);

// True when something of that name exists.
bool file_exists(const std::string& path);

// True when `name` names something that can be read as an input file: it exists and is
// not a directory.
bool input_exists(const std::string& name);

// True when two file names name the same file: their last names are equal and their
// folders are one folder (the same device and inode, so that "here/x" with here -> . is
// "x"); where a folder does not exist, their absolute paths made lexically normal are
// compared ("a.out" and "./a.out" are one file).
bool same_file_name(const std::string& a, const std::string& b);

// A text output file created new and written through a std::ostream, for the writers
// that take one.
class OutputFile {
public:
    // Creates `path` new directly; ok() is false when it exists already or cannot be
    // created.
    explicit OutputFile(const std::string& path);
    // Opens the run's output `path` (RunOutputs::create).
    OutputFile(RunOutputs& outputs, const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const;
    std::ostream& stream();
    // Flushes and closes the file; false when something written could not be stored.
    bool close();

private:
    void adopt(std::FILE* file);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace recio
