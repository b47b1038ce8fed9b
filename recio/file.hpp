// Files apart from formatting: existence tests, file names, and output files that are
// always created new, never overwritten.
//
// Every output of a run is whole or absent. program_main makes one RunOutputs for the run
// and hands it to the program by reference; every output file is created through it
// (create, and the writers that take it). Each output is one handle: a hidden temporary in
// the folder of its final name (".NAME.PID.RANDOM.tmp"), made by an exclusive creation
// (O_EXCL) with the mode the final file would get (0666 less the umask). The descriptor of
// that creation belongs to the registry from the reservation to the commit: the writer
// writes through the registry's own stream on it (no copy), so that a file the umask makes
// read-only or write-only is written and flushed as it was created, no temporary is ever
// opened again by its name, and a run holds one descriptor per output. Each folder of the
// outputs is held too, from the first reservation in it, by one descriptor (O_PATH) that its
// outputs share; every creation, rename, link and removal is made relative to it.
//
// A program reserves each output before its work (reserve): the temporary is made then,
// so that a name that cannot be made (no such folder, no permission, no descriptor left,
// no memory for its place in the signal handler's table) ends the run before the
// computation. The registry keys each output at its reservation by the identity (device and
// inode) of the folder held and its last name: whether a name is an output of the run costs
// one stat of its folder and a hash lookup, however many outputs the run has. At the end of the run the program commits: every
// output's stream is flushed to disk and closed; then, output by output in the order
// reserved, the folder's path is tested to name still the folder held (the same device and
// inode: a folder moved or replaced during the run ends it with "ERROR MOVING OUTPUT FILE
// INTO PLACE", so that no output lands in a folder the user did not name), and the
// temporary is moved to its final name with a rename that never replaces a file (renameat2
// RENAME_NOREPLACE; link and unlink where the file system has no such rename; where it has
// neither, a test that the name is free followed by a plain rename, which a file made under
// that name between the two steps would lose to the output). Last the folders are flushed: a
// folder is opened for reading for that; a folder that cannot be flushed (one the user may
// write but not read, as a drop box of mode 0333 or 1733, or a file system that does not
// support it) counts as done. Once the last output is in place the run has succeeded: the
// signals below are held from then to the exit.
//
// A run that does not reach its commit removes every temporary through its folder's
// descriptor: an exception through the RunOutputs' destructor, and every signal whose
// default action ends the process and that still had that action when the first run began
// (neither ignored, as under nohup, nor handled by a host process) (recio/run_signals.hpp:
// SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2,
// SIGVTALRM, SIGPROF) through its handler, which then ends the process with the signal's
// own status. The handler's table of names grows with the run, by blocks published through
// an atomic pointer and never freed, so that it has no bound but memory; each output takes
// two places in it at its reservation, its temporary's name and its final name (for its own
// file only), so that the commit needs no new place. A writer's stream closed while an
// exception unwinds drops what it buffers rather than write it into a file about to be
// removed (a write refused by a file size limit would end the failing run by SIGXFSZ,
// without its message); such an output can no longer be committed. A commit that fails (a final name taken meanwhile, a folder moved, a flush
// refused) removes the outputs it had moved too. Only SIGKILL (or SIGSTOP never followed by
// SIGCONT) and a power cut can leave hidden temporaries, and a kill inside the commit the
// outputs moved before it.
//
// Code that runs outside a program's run (the writers' unit tests, benchmarks) makes its
// files through outside_run(): each created new directly under its name.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace recio {

// What a reservation found.
enum class Reservation { made, exists, failed };

class RunOutputs;
// A stream shared by the writer and the registry: the file, null once closed, and whether
// a close during an exception's unwinding threw away what it buffered (such an output can
// never be committed).
struct HeldStream {
    std::FILE* file = nullptr;
    bool dropped = false;
};
// A name that a signal removes (file.cpp).
struct DoomedName;

// The stream a writer writes an output through. Of a run's output it is the registry's own
// stream on the descriptor of the output's creation: close() writes out what is buffered,
// and the registry flushes the file to disk and closes it once, at the commit (or removes it
// with the run). Of a file made outside a run (outside_run) the stream is the writer's:
// close() closes it.
class OutputStream {
public:
    OutputStream() = default;
    // A stream of the writer's own on a file opened elsewhere, outside any run (a device
    // such as /dev/full in tests); empty for nullptr.
    static OutputStream owning(std::FILE* file);
    OutputStream(OutputStream&& other) noexcept = default;
    OutputStream& operator=(OutputStream&& other) noexcept;
    ~OutputStream();

    std::FILE* get() const { return file_ ? file_->file : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    // Ends the writing: false when something written could not be stored. Once the
    // registry has closed the file (its commit, or the run's end) there is nothing to do.
    // Of a run's output closed while an exception unwinds (the run is failing, the file is
    // about to be removed), what is buffered is dropped, not written, and false is returned.
    bool close();

private:
    friend class RunOutputs;
    friend class OutputFile;
    OutputStream(std::shared_ptr<HeldStream> file, bool owned) : file_(std::move(file)), owned_(owned) {}
    // The stream, shared with the registry for a run's output.
    std::shared_ptr<HeldStream> file_;
    bool owned_ = false;
};

// The outputs of one run, made by program_main and handed to the program; whatever was
// not committed is removed when it is destroyed.
class RunOutputs {
public:
    // `program`, the program's name, leads every message of the registry ("FULFIT - ...").
    explicit RunOutputs(std::string program = {});
    // Removes every output not committed; never throws.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Reserves the output `name`: its temporary is created now and its descriptor kept
    // (outside a run the name is only tested).
    // `exists` when something of that name exists (a symbolic link too, dangling or not) or
    // it names the same file as an output of the run already (its folder held for that
    // output and the same last name, as same_file_name tells), `failed` when the temporary
    // cannot be created (no such folder, no write permission, no descriptor left, no memory
    // for its places in the signal handler's table).
    Reservation reserve(const std::string& name);
    // reserve, ending the run with Fatal(exists, name) or Fatal(cannot_create, name).
    void reserve_or_fail(const std::string& name, const std::string& exists, const std::string& cannot_create);

    // True when `name` names the same file as an output of the run.
    bool holds(const std::string& name) const;
    // True when something of that name exists (file_exists), or it is an output of the run.
    bool exists(const std::string& name) const;

    // The stream to write the output `name` (also to read it back with `update`), from its
    // start and empty: the output reserved under that name, or one reserved now. Empty when
    // it has been opened already, when a file of that name exists, or when it cannot be
    // created.
    OutputStream create(const std::string& name, bool binary = false, bool update = false);
    // Opens what has been written so far to the output `name` for reading, from its start
    // (a stream of the caller's); nullptr when `name` is no output of the run.
    std::FILE* read_back(const std::string& name) const;

    // Moves the outputs into place: each flushed to disk and closed, then each moved to its
    // final name in the order reserved (an output reserved but never opened is removed
    // instead), then each folder flushed. Every message starts with the program's name: a
    // final name that appeared meanwhile ends the run with "PROGRAM - OUTPUT FILE ALREADY
    // EXISTS" and the name; an output that cannot be flushed with "PROGRAM - ERROR WRITING
    // OUTPUT FILE", one that cannot be moved, or whose folder's path names another folder
    // now, with "PROGRAM - ERROR MOVING OUTPUT FILE INTO PLACE" and its name; a folder whose
    // flush fails with "PROGRAM - ERROR WRITING OUTPUT FOLDER" and the folder; each after
    // every output of the run has been removed. After the last rename the signals that end a
    // run are held (blocked) to the exit.
    void commit();

    // One output: its temporary's last name in the folder `folder`, its final name as given
    // and that name's last component, the descriptor of its creation and the registry's
    // stream on it, the file's identity (so that only a file this run made is ever removed
    // from a final name), whether it has been opened for writing, and its two places in the
    // table of files a signal removes: its temporary's name, and its final name for this
    // file only (taken at the reservation, so that the commit needs no new place).
    struct Output {
        std::string temp, final_name, final_base;
        std::size_t folder = 0;
        int fd = -1;
        std::shared_ptr<HeldStream> stream;  // the registry's stream on fd, once opened
        dev_t dev = 0;
        ino_t ino = 0;
        bool opened = false;
        std::atomic<DoomedName*>* doomed_temp = nullptr;
        std::atomic<DoomedName*>* doomed_final = nullptr;
    };
    // One folder of the outputs: its path as first named, the descriptor held (O_PATH) and
    // its identity.
    struct Folder {
        std::string path;
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
    };

private:
    friend RunOutputs& outside_run();
    struct Outside {};
    explicit RunOutputs(Outside);

    // Where a name lies: its folder's identity, when the folder exists, and its last name.
    struct Place {
        bool found = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::string base;
    };
    static Place place_of(const std::string& name);
    // The output of that name, or none: the same spelling, else the same folder (device and
    // inode) and last name, else (no such folder) the same absolute path made lexically
    // normal. A lookup costs one stat of the name's folder.
    Output* find(const std::string& name, const Place& at);
    Output* find(const std::string& name) { return outputs_.empty() ? nullptr : find(name, place_of(name)); }
    const Output* find(const std::string& name) const { return const_cast<RunOutputs*>(this)->find(name); }
    // The index of the held folder of `name` (at `at`), opened and added if new; -1 when it
    // cannot be opened.
    long folder_of_output(const std::string& name, const Place& at);
    // True when the folder path of `o`'s final name still names the folder held.
    bool in_place(const Output& o) const;
    // Forgets every output and gives back every folder held.
    void clear();
    // Removes the temporaries, and the first `moved` outputs from their final names.
    void discard(std::size_t moved);
    // Removes the outputs (the first `moved` from their final names too), gives back the
    // signals and ends the run with "PROGRAM - what" and the name.
    [[noreturn]] void fail(std::size_t moved, const char* what, const std::string& name);

    // A folder's identity and a last name in it.
    struct Key {
        dev_t dev;
        ino_t ino;
        std::string base;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct FolderHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& id) const;
    };

    std::vector<Output> outputs_;
    std::vector<Folder> folders_;
    // The outputs by their keys, made at the reservation: the folder held and the last
    // name; the final name as given; its absolute path made lexically normal.
    std::unordered_map<Key, std::size_t, KeyHash> by_key_;
    std::unordered_map<std::string, std::size_t> by_spelling_;
    std::unordered_map<std::string, std::size_t> by_path_;
    // The folders held, by identity.
    std::unordered_map<std::pair<dev_t, ino_t>, std::size_t, FolderHash> folder_index_;
    std::string program_;
    bool outside_ = false;
};

// The registry of code that runs outside a program's run (unit tests of the writers,
// benchmarks): it reserves nothing, creates each file new directly under its name (never
// over an existing one), leaves closing it to its writer, and commits nothing.
RunOutputs& outside_run();

// Opens an existing regular file for reading, without following a symbolic link and
// without waiting on a FIFO or a device: nullptr for anything else.
std::FILE* open_regular(const std::string& path);

// Sets the soft limit of open files to the hard one, so that a run may hold one descriptor
// per output (and one per folder) up to what the system allows.
void raise_open_file_limit();

// True when something of that name exists: a symbolic link is not followed, so a link,
// dangling or not, exists (an output's name is taken by it).
bool file_exists(const std::string& path);

// True when `name` names something that can be read as an input file: it exists and is
// not a directory.
bool input_exists(const std::string& name);

// True when two file names name the same file: their last names are equal and their
// folders are one folder (the same device and inode, so that "here/x" with here -> . is
// "x"); where a folder does not exist, their absolute paths made lexically normal are
// compared ("a.out" and "./a.out" are one file).
bool same_file_name(const std::string& a, const std::string& b);

// A text output file written through a std::ostream, for the writers that take one.
class OutputFile {
public:
    // Opens the output `path` of `outputs` (RunOutputs::create); ok() is false when it
    // exists already or cannot be created.
    OutputFile(RunOutputs& outputs, const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const;
    std::ostream& stream();
    // Ends the writing (OutputStream::close); false when something written could not be
    // stored.
    bool close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace recio
