#include "recio/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include "recio/error.hpp"
#include "recio/run_signals.hpp"

namespace recio {

namespace {

// The files a signal handler removes: the temporaries of every live run and, while a commit
// goes on, the outputs it has moved. Each is a record published by an atomic pointer and
// never changed once published; a file with an identity is removed only while its name
// still holds that file. A record withdrawn after a handler has started is never freed:
// the handler may be reading it, and the process is ending anyway.
struct Doomed {
    char* name;
    dev_t dev;
    ino_t ino;  // 0: the name is removed whatever it holds (a temporary's name is ours)
};
constexpr int kDoomed = 4096;
std::atomic<Doomed*> doomed[kDoomed];
// Set by a handler before it reads the table.
std::atomic<bool> dying{false};
// Set once the last output of a run is in place: a signal then changes nothing.
std::atomic<bool> succeeded{false};

int doom(const std::string& name, dev_t dev = 0, ino_t ino = 0) {
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    Doomed* d = new Doomed{copy, dev, ino};
    for (int k = 0; k < kDoomed; ++k) {
        Doomed* free = nullptr;
        if (doomed[k].compare_exchange_strong(free, d)) return k;
    }
    delete[] copy;
    delete d;
    return -1;  // a run of more outputs than the table holds: those are not removed on a signal
}

void spare(int& k) {
    if (k < 0) return;
    Doomed* d = doomed[k].exchange(nullptr);
    // The exchange comes before this test: a handler that read the record had set `dying`
    // before it read it.
    if (d && !dying.load()) {
        delete[] d->name;
        delete d;
    }
    k = -1;
}

extern "C" void remove_doomed(int sig) {
    const int saved = errno;
    if (succeeded.load()) {
        errno = saved;
        return;
    }
    dying.store(true);
    for (std::atomic<Doomed*>& slot : doomed) {
        const Doomed* d = slot.load();
        if (!d) continue;
        struct stat st;
        if (d->ino == 0 || (::lstat(d->name, &st) == 0 && st.st_dev == d->dev && st.st_ino == d->ino))
            ::unlink(d->name);
    }
    // The signal's own action now: it is delivered as the handler returns.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

// Installs the handler for the signals that end a run from outside, where the signal still
// has its default action: one ignored stays ignored (a run started with nohup keeps
// ignoring SIGHUP), and one that the host process handles itself (a fuzzer's timer on
// SIGALRM) keeps its handler.
void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kRunSignals) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
                old.sa_handler != SIG_DFL)
                continue;
            struct sigaction sa {};
            sa.sa_handler = remove_doomed;
            sa.sa_flags = SA_RESTART;
            sa.sa_mask = run_signal_set();
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

// Holds the signals that end a run in this thread (the pool's workers hold them always);
// release_signals gives back the mask held_signals found.
sigset_t mask_before_hold;
bool holding = false;

void hold_signals() {
    const sigset_t set = run_signal_set();
    if (!holding) ::pthread_sigmask(SIG_BLOCK, &set, &mask_before_hold);
    holding = true;
}

void release_signals() {
    if (holding) ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr);
    holding = false;
}

// True when an error of link() says the file system makes no hard links.
bool no_links(int err) { return err == EPERM || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// Moves `from` to `to` unless `to` exists. Where the file system has no renameat2 or no
// RENAME_NOREPLACE, link() gives the same promise: it fails with EEXIST rather than
// replace the final name. Where it has no hard links either, the name is tested and the
// file renamed: a file made under that name between the two steps would be replaced.
bool move_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (!no_links(errno)) return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Flushes a folder to disk. A file system that cannot flush a folder (some network and
// FUSE ones say EINVAL or ENOTSUP; a read-only one EROFS) has nothing more to do.
bool sync_folder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    return synced == 0 || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == EROFS;
}

// The folder of a file name: "." for a bare name.
std::string folder_of(const std::string& name) {
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A hidden name for the temporary of `path`, in the same folder: a dot, the start of the
// final name, the process id and a random part.
std::string temporary_name(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%ld.%016llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random()));
    // The final name is cut short so that the whole stays within a file name's limit.
    const std::string base = path.filename().string().substr(0, 64);
    return (path.parent_path() / ("." + base + tail)).string();
}

// The stdio mode of an output opened for writing (and reading back with `update`).
const char* write_mode(bool binary, bool update) { return update ? "w+b" : binary ? "wb" : "w"; }

// A stream on a copy of `fd`: the output keeps its own descriptor.
std::FILE* stream_on(int fd, const char* mode) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* f = ::fdopen(copy, mode);
    if (!f) ::close(copy);
    return f;
}

}  // namespace

RunOutputs::RunOutputs(std::string program) : program_(std::move(program)) {
    install_handlers();
    // A new run (a program has one; tests make many in one process) has not succeeded yet.
    succeeded.store(false);
    release_signals();
}

RunOutputs::~RunOutputs() { discard(0); }

RunOutputs::Output* RunOutputs::find(const std::string& name) {
    for (Output& o : outputs_)
        if (same_file_name(o.final_name, name)) return &o;
    return nullptr;
}

const RunOutputs::Output* RunOutputs::find(const std::string& name) const {
    return const_cast<RunOutputs*>(this)->find(name);
}

bool RunOutputs::holds(const std::string& name) const { return find(name) != nullptr; }

bool RunOutputs::exists(const std::string& name) const { return file_exists(name) || holds(name); }

Reservation RunOutputs::reserve(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 || holds(name)) return Reservation::exists;
    if (std::filesystem::path(name).filename().empty()) return Reservation::failed;
    Output o;
    o.final_name = name;
    for (int attempt = 0; o.fd < 0 && attempt < 100; ++attempt) {
        o.temp = temporary_name(name);
        // Published before it exists, so that no moment has a temporary a signal would miss.
        o.doomed = doom(o.temp);
        // Read and write whatever the mode: an exclusive creation grants both even where
        // the umask leaves the file read-only or write-only.
        o.fd = ::open(o.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (o.fd < 0) {
            const int err = errno;
            spare(o.doomed);
            if (err != EEXIST) break;
        }
    }
    if (o.fd < 0) return Reservation::failed;
    if (::fstat(o.fd, &st) != 0) {
        ::close(o.fd);
        ::unlink(o.temp.c_str());
        spare(o.doomed);
        return Reservation::failed;
    }
    o.dev = st.st_dev;
    o.ino = st.st_ino;
    outputs_.push_back(std::move(o));
    return Reservation::made;
}

void RunOutputs::reserve_or_fail(const std::string& name, const std::string& exists, const std::string& cannot_create) {
    switch (reserve(name)) {
    case Reservation::made: return;
    case Reservation::exists: throw Fatal(exists, name);
    case Reservation::failed: throw Fatal(cannot_create, name);
    }
}

std::FILE* RunOutputs::create(const std::string& name, bool binary, bool update) {
    Output* o = find(name);
    if (!o) {
        if (reserve(name) != Reservation::made) return nullptr;
        o = &outputs_.back();
    }
    if (o->opened) return nullptr;
    // From its start and empty, whatever an earlier writer left.
    if (::ftruncate(o->fd, 0) != 0 || ::lseek(o->fd, 0, SEEK_SET) < 0) return nullptr;
    std::FILE* f = stream_on(o->fd, write_mode(binary, update));
    if (f) o->opened = true;
    return f;
}

std::FILE* RunOutputs::read_back(const std::string& name) const {
    const Output* o = find(name);
    if (!o || ::lseek(o->fd, 0, SEEK_SET) < 0) return nullptr;
    return stream_on(o->fd, "rb");
}

void RunOutputs::fail(std::size_t moved, const char* what, const std::string& file, bool prefix) {
    const std::string name = file;  // `file` may be an output's own name, gone after discard
    discard(moved);
    // A signal held for the last rename takes its course now: nothing is left to remove.
    release_signals();
    throw Fatal(!prefix || program_.empty() ? std::string(what) : program_ + " - " + what, name);
}

void RunOutputs::commit() {
    // Every output reaches the disk before the first is moved: a power cut after a rename
    // finds the whole file under its name.
    struct Folder {
        std::string name;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Folder> folders;
    std::size_t last = outputs_.size();
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (!o.opened) continue;
        last = k;
        if (::fsync(o.fd) != 0) fail(0, "ERROR WRITING OUTPUT FILE", o.final_name);
        const int fd = std::exchange(o.fd, -1);
        if (::close(fd) != 0) fail(0, "ERROR WRITING OUTPUT FILE", o.final_name);
        Folder folder{folder_of(o.final_name), 0, 0};
        struct stat st;
        if (::stat(folder.name.c_str(), &st) == 0) {
            folder.dev = st.st_dev;
            folder.ino = st.st_ino;
        }
        const auto same = [&](const Folder& f) { return f.dev == folder.dev && f.ino == folder.ino; };
        if (std::find_if(folders.begin(), folders.end(), same) == folders.end()) folders.push_back(folder);
    }
    if (last == outputs_.size()) hold_signals();
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (!o.opened) {
            ::close(std::exchange(o.fd, -1));
            ::unlink(o.temp.c_str());
            continue;
        }
        // The run has succeeded once its last output is in place: from just before that
        // rename to the exit, the signals that end a run are held.
        if (k == last) hold_signals();
        // The final name is published (for this file only) before the rename and the
        // temporary's name withdrawn after it: a signal at any moment takes the file away.
        int moved = doom(o.final_name, o.dev, o.ino);
        if (!move_without_replacing(o.temp, o.final_name)) {
            const bool exists = errno == EEXIST;
            spare(moved);
            // A name taken meanwhile reads as the dialogue's own test of it would.
            if (exists) fail(k, "OUTPUT FILE ALREADY EXISTS", o.final_name, false);
            fail(k, "ERROR MOVING OUTPUT FILE INTO PLACE", o.final_name);
        }
        spare(o.doomed);
        o.doomed = moved;
    }
    succeeded.store(true);
    for (const Folder& folder : folders)
        if (!sync_folder(folder.name)) {
            succeeded.store(false);
            fail(outputs_.size(), "ERROR WRITING OUTPUT FOLDER", folder.name);
        }
    for (Output& o : outputs_) spare(o.doomed);
    outputs_.clear();
}

void RunOutputs::discard(std::size_t moved) {
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (o.fd >= 0) ::close(std::exchange(o.fd, -1));
        if (k >= moved) {
            ::unlink(o.temp.c_str());
        } else {
            // A final name is removed only while it still holds the file this run wrote.
            struct stat st;
            if (::lstat(o.final_name.c_str(), &st) == 0 && st.st_dev == o.dev && st.st_ino == o.ino)
                ::unlink(o.final_name.c_str());
        }
        spare(o.doomed);
    }
    outputs_.clear();
}

namespace {

std::FILE* open_stream(int fd, bool binary, bool update) {
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, write_mode(binary, update));
    if (!f && fd >= 0) ::close(fd);
    return f;
}

}  // namespace

std::FILE* create_new(const std::string& path, bool binary, bool update) {
    // O_EXCL makes the existence test and the creation one step.
    const int access = update ? O_RDWR : O_WRONLY;
    return open_stream(::open(path.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666), binary, update);
}

std::FILE* open_regular(const std::string& path) {
    // O_NONBLOCK: opening a FIFO or a device does not wait; only a regular file is kept.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

std::FILE* create_output(RunOutputs* outputs, const std::string& path, bool binary, bool update) {
    return outputs ? outputs->create(path, binary, update) : create_new(path, binary, update);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool input_exists(const std::string& name) {
    // A directory passes a plain existence test but cannot be read as records: refusing it
    // in the dialogue stops the run before any computation instead of at the open.
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool same_file_name(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::filesystem::path pa(a), pb(b);
    struct stat fa, fb;
    if (!pa.filename().empty() && !pb.filename().empty() && ::stat(folder_of(a).c_str(), &fa) == 0 &&
        ::stat(folder_of(b).c_str(), &fb) == 0)
        return fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino && pa.filename() == pb.filename();
    std::error_code ec1, ec2;
    const auto na = std::filesystem::absolute(pa, ec1).lexically_normal();
    const auto nb = std::filesystem::absolute(pb, ec2).lexically_normal();
    return !ec1 && !ec2 && na == nb;
}

// The stream writes through a stdio buffer of 64 KiB on the FILE that create_new opened.
struct OutputFile::Impl {
    std::FILE* file = nullptr;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
    std::ostream stream{nullptr};
};

OutputFile::OutputFile(const std::string& path) : impl_(std::make_unique<Impl>()) { adopt(create_new(path)); }

OutputFile::OutputFile(RunOutputs& outputs, const std::string& path) : impl_(std::make_unique<Impl>()) {
    adopt(outputs.create(path));
}

void OutputFile::adopt(std::FILE* file) {
    impl_->file = file;
    if (!impl_->file) {
        impl_->stream.setstate(std::ios::badbit);
        return;
    }
    impl_->buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(impl_->file, std::ios::out, 1 << 16);
    impl_->stream.rdbuf(impl_->buf.get());
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::ok() const { return impl_->file != nullptr; }

std::ostream& OutputFile::stream() { return impl_->stream; }

bool OutputFile::close() {
    Impl& m = *impl_;
    if (!m.file) return false;
    m.stream.flush();
    bool good = static_cast<bool>(m.stream);
    m.buf.reset();  // the buffer does not own the FILE: it is closed here
    m.stream.rdbuf(nullptr);
    good = (std::fclose(m.file) == 0) && good;
    m.file = nullptr;
    return good;
}

}  // namespace recio
