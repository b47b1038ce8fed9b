#include "recio/file.hpp"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/resource.h>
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
// goes on, the outputs it has moved, each a last name in a held folder. Each is a record
// published by an atomic pointer and never changed once published; a file with an identity
// is removed only while its name still holds that file. A record withdrawn after a handler
// has started is never freed: the handler may be reading it, and the process is ending
// anyway.
struct Doomed {
    int dir;     // the folder's descriptor
    char* name;  // the last name in it
    dev_t dev;
    ino_t ino;  // 0: the name is removed whatever it holds (a temporary's name is ours)
};
constexpr int kDoomed = 4096;
std::atomic<Doomed*> doomed[kDoomed];
// Set by a handler before it reads the table.
std::atomic<bool> dying{false};
// Set once the last output of a run is in place: a signal then changes nothing.
std::atomic<bool> succeeded{false};

int doom(int dir, const std::string& name, dev_t dev = 0, ino_t ino = 0) {
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    Doomed* d = new Doomed{dir, copy, dev, ino};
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

// True when `name` in the folder `dir` is the file of that identity.
bool is_file(int dir, const char* name, dev_t dev, ino_t ino) {
    struct stat st;
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino;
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
        if (d->ino == 0 || is_file(d->dir, d->name, d->dev, d->ino)) ::unlinkat(d->dir, d->name, 0);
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

// True when an error of linkat() says the file system makes no hard links.
bool no_links(int err) { return err == EPERM || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

// Moves `from` to `to`, both in the folder `dir`, unless `to` exists. Where the file system
// has no renameat2 or no RENAME_NOREPLACE, linkat() gives the same promise: it fails with
// EEXIST rather than replace the final name. Where it has no hard links either, the name
// is tested and the file renamed: a file made under that name between the two steps would
// be replaced.
bool move_without_replacing(int dir, const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        ::unlinkat(dir, from.c_str(), 0);
        return true;
    }
    if (!no_links(errno)) return false;
    struct stat st;
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// Flushes the held folder `dir` to disk, through a descriptor opened for reading on it.
// A folder that cannot be flushed has nothing more to do: one the user may not read (EACCES,
// EPERM: a drop box), or a file system that cannot flush a folder (some network and FUSE
// ones say EINVAL or ENOTSUP; a read-only one EROFS).
bool sync_folder(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM;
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

// A hidden last name for the temporary of `path`: a dot, the start of the final name, the
// process id and a random part.
std::string temporary_name(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char tail[48];
    std::snprintf(tail, sizeof tail, ".%ld.%016llx.tmp", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random()));
    // The final name is cut short so that the whole stays within a file name's limit.
    const std::string base = path.filename().string().substr(0, 64);
    return "." + base + tail;
}

// The stdio mode of an output opened for writing (and reading back with `update`).
const char* write_mode(bool binary, bool update) { return update ? "w+b" : binary ? "wb" : "w"; }

// Closes a stream without writing what it still buffers (its file is being removed).
void drop(std::FILE* f) {
    __fpurge(f);
    std::fclose(f);
}

}  // namespace

OutputStream& OutputStream::operator=(OutputStream&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::move(other.file_);
        owned_ = other.owned_;
    }
    return *this;
}

OutputStream OutputStream::owning(std::FILE* file) {
    return file ? OutputStream(std::make_shared<std::FILE*>(file), true) : OutputStream();
}

OutputStream::~OutputStream() { close(); }

bool OutputStream::close() {
    std::FILE* f = get();
    if (!f) {
        file_.reset();
        return true;
    }
    const bool written = std::fflush(f) == 0 && std::ferror(f) == 0;
    if (owned_) *file_ = nullptr;
    file_.reset();
    return owned_ ? (std::fclose(f) == 0 && written) : written;
}

RunOutputs::RunOutputs(std::string program) : program_(std::move(program)) {
    install_handlers();
    // A new run (a program has one; tests make many in one process) has not succeeded yet.
    succeeded.store(false);
    release_signals();
}

RunOutputs::RunOutputs(Outside) : outside_(true) {}

RunOutputs& outside_run() {
    static RunOutputs files{RunOutputs::Outside{}};
    return files;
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

long RunOutputs::folder_of_output(const std::string& name) {
    Folder f;
    f.path = folder_of(name);
    f.fd = ::open(f.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (f.fd < 0) return -1;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        ::close(f.fd);
        return -1;
    }
    for (std::size_t k = 0; k < folders_.size(); ++k)
        if (folders_[k].dev == st.st_dev && folders_[k].ino == st.st_ino) {
            ::close(f.fd);
            return static_cast<long>(k);
        }
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    folders_.push_back(std::move(f));
    return static_cast<long>(folders_.size() - 1);
}

bool RunOutputs::in_place(const Output& o) const {
    const Folder& f = folders_[o.folder];
    struct stat st;
    return ::stat(folder_of(o.final_name).c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
}

Reservation RunOutputs::reserve(const std::string& name) {
    if (file_exists(name) || holds(name)) return Reservation::exists;
    const std::filesystem::path path(name);
    if (path.filename().empty()) return Reservation::failed;
    // Outside a run the file is made when it is opened.
    if (outside_) return Reservation::made;
    const std::size_t held = folders_.size();
    const long folder = folder_of_output(name);
    if (folder < 0) return Reservation::failed;
    Output o;
    o.final_name = name;
    o.final_base = path.filename().string();
    o.folder = static_cast<std::size_t>(folder);
    const int dir = folders_[o.folder].fd;
    for (int attempt = 0; o.fd < 0 && attempt < 100; ++attempt) {
        o.temp = temporary_name(path);
        // Published before it exists, so that no moment has a temporary a signal would miss.
        o.doomed = doom(dir, o.temp);
        // Read and write whatever the mode: an exclusive creation grants both even where
        // the umask leaves the file read-only or write-only.
        o.fd = ::openat(dir, o.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (o.fd < 0) {
            const int err = errno;
            spare(o.doomed);
            if (err != EEXIST) break;
        }
    }
    struct stat st;
    if (o.fd >= 0 && ::fstat(o.fd, &st) != 0) {
        ::close(std::exchange(o.fd, -1));
        ::unlinkat(dir, o.temp.c_str(), 0);
        spare(o.doomed);
    }
    if (o.fd < 0) {
        // A folder held for this output alone is given back.
        if (folders_.size() > held) {
            ::close(folders_.back().fd);
            folders_.pop_back();
        }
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

OutputStream RunOutputs::create(const std::string& name, bool binary, bool update) {
    if (outside_) {
        // O_EXCL makes the existence test and the creation one step.
        const int access = update ? O_RDWR : O_WRONLY;
        const int fd = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return {};
        std::FILE* f = ::fdopen(fd, write_mode(binary, update));
        if (!f) {
            ::close(fd);
            return {};
        }
        return OutputStream(std::make_shared<std::FILE*>(f), true);
    }
    Output* o = find(name);
    if (!o) {
        if (reserve(name) != Reservation::made) return {};
        o = &outputs_.back();
    }
    if (o->opened) return {};
    // From its start and empty, whatever an earlier writer left.
    if (::ftruncate(o->fd, 0) != 0 || ::lseek(o->fd, 0, SEEK_SET) < 0) return {};
    std::FILE* f = ::fdopen(o->fd, write_mode(binary, update));
    if (!f) return {};
    o->stream = std::make_shared<std::FILE*>(f);
    o->opened = true;
    return OutputStream(o->stream, false);
}

std::FILE* RunOutputs::read_back(const std::string& name) const {
    const Output* o = find(name);
    if (!o || o->fd < 0 || (o->stream && *o->stream && std::fflush(*o->stream) != 0)) return nullptr;
    // A stream of the reader's own, on a copy of the descriptor, for as long as it reads.
    const int copy = ::fcntl(o->fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    if (::lseek(copy, 0, SEEK_SET) < 0) {
        ::close(copy);
        return nullptr;
    }
    std::FILE* f = ::fdopen(copy, "rb");
    if (!f) ::close(copy);
    return f;
}

void RunOutputs::fail(std::size_t moved, const char* what, const std::string& file) {
    const std::string name = file;  // `file` may be an output's own name, gone after discard
    discard(moved);
    // A signal held for the last rename takes its course now: nothing is left to remove.
    release_signals();
    throw Fatal(program_.empty() ? std::string(what) : program_ + " - " + what, name);
}

void RunOutputs::commit() {
    if (outside_) return;
    // Every output reaches the disk before the first is moved: a power cut after a rename
    // finds the whole file under its name.
    std::vector<bool> flush(folders_.size(), false);
    std::size_t last = outputs_.size();
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (!o.opened) continue;
        last = k;
        flush[o.folder] = true;
        std::FILE* f = std::exchange(*o.stream, nullptr);
        const int fd = std::exchange(o.fd, -1);
        const bool synced = std::fflush(f) == 0 && std::ferror(f) == 0 && ::fsync(fd) == 0;
        if (std::fclose(f) != 0 || !synced) fail(0, "ERROR WRITING OUTPUT FILE", o.final_name);
    }
    if (last == outputs_.size()) hold_signals();
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        const int dir = folders_[o.folder].fd;
        if (!o.opened) {
            ::close(std::exchange(o.fd, -1));
            ::unlinkat(dir, o.temp.c_str(), 0);
            continue;
        }
        // A folder moved or replaced since the reservation: the output is not put where the
        // user did not name it, nor left in the folder held.
        if (!in_place(o)) fail(k, "ERROR MOVING OUTPUT FILE INTO PLACE", o.final_name);
        // The run has succeeded once its last output is in place: from just before that
        // rename to the exit, the signals that end a run are held.
        if (k == last) hold_signals();
        // The final name is published (for this file only) before the rename and the
        // temporary's name withdrawn after it: a signal at any moment takes the file away.
        int moved = doom(dir, o.final_base, o.dev, o.ino);
        if (!move_without_replacing(dir, o.temp, o.final_base)) {
            const bool exists = errno == EEXIST;
            spare(moved);
            fail(k, exists ? "OUTPUT FILE ALREADY EXISTS" : "ERROR MOVING OUTPUT FILE INTO PLACE", o.final_name);
        }
        spare(o.doomed);
        o.doomed = moved;
    }
    succeeded.store(true);
    for (std::size_t k = 0; k < folders_.size(); ++k)
        if (flush[k] && !sync_folder(folders_[k].fd)) {
            succeeded.store(false);
            fail(outputs_.size(), "ERROR WRITING OUTPUT FOLDER", folders_[k].path);
        }
    for (Output& o : outputs_) spare(o.doomed);
    outputs_.clear();
    for (Folder& f : folders_) ::close(f.fd);
    folders_.clear();
}

void RunOutputs::discard(std::size_t moved) {
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        const int dir = folders_[o.folder].fd;
        if (k >= moved) {
            ::unlinkat(dir, o.temp.c_str(), 0);
        } else if (is_file(dir, o.final_base.c_str(), o.dev, o.ino)) {
            // A final name is removed only while it still holds the file this run wrote.
            ::unlinkat(dir, o.final_base.c_str(), 0);
        }
        if (o.stream && *o.stream) drop(std::exchange(*o.stream, nullptr));
        else if (o.fd >= 0 && !o.stream) ::close(o.fd);
        o.fd = -1;
        spare(o.doomed);
    }
    outputs_.clear();
    for (Folder& f : folders_) ::close(f.fd);
    folders_.clear();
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

void raise_open_file_limit() {
    struct rlimit lim;
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);  // where it is refused the soft limit stays
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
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

// The stream writes through a stdio buffer of 64 KiB on the output's stream.
struct OutputFile::Impl {
    OutputStream file;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
    std::ostream stream{nullptr};
};

OutputFile::OutputFile(RunOutputs& outputs, const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->file = outputs.create(path);
    if (!impl_->file) {
        impl_->stream.setstate(std::ios::badbit);
        return;
    }
    impl_->buf = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(impl_->file.get(), std::ios::out, 1 << 16);
    impl_->stream.rdbuf(impl_->buf.get());
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::ok() const { return static_cast<bool>(impl_->file); }

std::ostream& OutputFile::stream() { return impl_->stream; }

bool OutputFile::close() {
    Impl& m = *impl_;
    if (!m.file) return false;
    m.stream.flush();
    const bool good = static_cast<bool>(m.stream);
    m.buf.reset();  // the buffer does not own the stream: it is ended here
    m.stream.rdbuf(nullptr);
    return m.file.close() && good;
}

}  // namespace recio
