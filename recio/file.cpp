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
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <random>
#include <streambuf>
#include <system_error>
#include <utility>

#include "recio/error.hpp"
#include "recio/run_signals.hpp"

namespace recio {

// A name the signal handler removes: a last name in a held folder. A record is published
// by an atomic pointer and never changed once published; a name with an identity is
// removed only while it still holds that file (ino 0: the name is removed whatever it
// holds, a temporary's name being the run's own).
struct DoomedName {
    int dir;     // the folder's descriptor
    char* name;  // the last name in it
    dev_t dev;
    ino_t ino;
};

namespace {

// The table of names the handler removes: the temporaries of every live run and the final
// names of their outputs. It grows by blocks, each published by an atomic pointer and never
// freed, so that the handler can walk it at any moment. A record withdrawn after a handler
// has started is never freed: the handler may be reading it, and the process is ending
// anyway.
constexpr std::size_t kDoomedBlock = 256;
struct DoomedBlock {
    std::atomic<DoomedName*> slots[kDoomedBlock]{};
    std::atomic<DoomedBlock*> next{nullptr};
};
DoomedBlock first_block;
// Set by a handler before it reads the table.
std::atomic<bool> dying{false};
// Set once the last output of a run is in place: a signal then changes nothing.
std::atomic<bool> succeeded{false};

// Publishes `name` in the folder `dir` (with the identity of the file it may hold) in a
// free place of the table, the table grown when it has none; nullptr when there is no
// memory for it.
std::atomic<DoomedName*>* doom(int dir, const std::string& name, dev_t dev = 0, ino_t ino = 0) {
    char* copy = new (std::nothrow) char[name.size() + 1];
    DoomedName* d = copy ? new (std::nothrow) DoomedName{dir, copy, dev, ino} : nullptr;
    if (!d) {
        delete[] copy;
        return nullptr;
    }
    std::memcpy(copy, name.c_str(), name.size() + 1);
    for (DoomedBlock* block = &first_block;;) {
        for (std::atomic<DoomedName*>& slot : block->slots) {
            DoomedName* free = nullptr;
            if (slot.load(std::memory_order_relaxed) == nullptr && slot.compare_exchange_strong(free, d)) return &slot;
        }
        DoomedBlock* next = block->next.load();
        if (!next) {
            DoomedBlock* grown = new (std::nothrow) DoomedBlock();
            if (!grown) break;
            // Another run may have added a block meanwhile: that one is used instead.
            if (block->next.compare_exchange_strong(next, grown)) next = grown;
            else delete grown;
        }
        block = next;
    }
    delete[] copy;
    delete d;
    return nullptr;
}

// Withdraws the record of `slot`, if any, and frees it unless a handler may be reading it.
void spare(std::atomic<DoomedName*>*& slot) {
    if (!slot) return;
    DoomedName* d = slot->exchange(nullptr);
    // The exchange comes before this test: a handler that read the record had set `dying`
    // before it read it.
    if (d && !dying.load()) {
        delete[] d->name;
        delete d;
    }
    slot = nullptr;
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
    for (const DoomedBlock* block = &first_block; block; block = block->next.load())
        for (const std::atomic<DoomedName*>& slot : block->slots) {
            const DoomedName* d = slot.load();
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
// release_signals gives back the mask hold_signals found in this thread.
thread_local sigset_t mask_before_hold;
thread_local bool holding = false;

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

// The absolute path of `name` made lexically normal ("a.out" and "./a.out" are one), or
// empty when it cannot be made.
std::string normal_path(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec).lexically_normal();
    return ec ? std::string() : p.string();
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
    return file ? OutputStream(std::make_shared<HeldStream>(HeldStream{file}), true) : OutputStream();
}

OutputStream::~OutputStream() { close(); }

bool OutputStream::close() {
    std::FILE* f = get();
    if (!f) {
        file_.reset();
        return true;
    }
    if (!owned_ && std::uncaught_exceptions() > 0) {
        // The run is failing: its file is about to be removed, and a write now could only
        // do harm (a file size limit met would end the run by its signal, without the
        // failure's message).
        __fpurge(f);
        file_->dropped = true;
        file_.reset();
        return false;
    }
    const bool written = std::fflush(f) == 0 && std::ferror(f) == 0;
    if (owned_) file_->file = nullptr;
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

std::size_t RunOutputs::KeyHash::operator()(const Key& k) const {
    return std::hash<std::string>()(k.base) ^ (std::hash<std::uint64_t>()(k.ino) * 31 + k.dev);
}

std::size_t RunOutputs::FolderHash::operator()(const std::pair<dev_t, ino_t>& id) const {
    return std::hash<std::uint64_t>()(id.second) * 31 + id.first;
}

RunOutputs::Place RunOutputs::place_of(const std::string& name) {
    Place at;
    at.base = std::filesystem::path(name).filename().string();
    struct stat st;
    if (!at.base.empty() && ::stat(folder_of(name).c_str(), &st) == 0) {
        at.found = true;
        at.dev = st.st_dev;
        at.ino = st.st_ino;
    }
    return at;
}

RunOutputs::Output* RunOutputs::find(const std::string& name, const Place& at) {
    if (outputs_.empty()) return nullptr;
    if (const auto it = by_spelling_.find(name); it != by_spelling_.end()) return &outputs_[it->second];
    if (at.found) {
        const auto it = by_key_.find(Key{at.dev, at.ino, at.base});
        return it == by_key_.end() ? nullptr : &outputs_[it->second];
    }
    const std::string normal = normal_path(name);
    if (normal.empty()) return nullptr;
    const auto it = by_path_.find(normal);
    return it == by_path_.end() ? nullptr : &outputs_[it->second];
}

bool RunOutputs::holds(const std::string& name) const { return find(name) != nullptr; }

bool RunOutputs::exists(const std::string& name) const { return file_exists(name) || holds(name); }

long RunOutputs::folder_of_output(const std::string& name, const Place& at) {
    if (at.found)
        if (const auto it = folder_index_.find({at.dev, at.ino}); it != folder_index_.end())
            return static_cast<long>(it->second);
    Folder f;
    f.path = folder_of(name);
    f.fd = ::open(f.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (f.fd < 0) return -1;
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        ::close(f.fd);
        return -1;
    }
    // The path may name a held folder by now (a folder moved under it since the stat).
    if (const auto it = folder_index_.find({st.st_dev, st.st_ino}); it != folder_index_.end()) {
        ::close(f.fd);
        return static_cast<long>(it->second);
    }
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    folder_index_.emplace(std::pair{f.dev, f.ino}, folders_.size());
    folders_.push_back(std::move(f));
    return static_cast<long>(folders_.size() - 1);
}

bool RunOutputs::in_place(const Output& o) const {
    const Folder& f = folders_[o.folder];
    struct stat st;
    return ::stat(folder_of(o.final_name).c_str(), &st) == 0 && st.st_dev == f.dev && st.st_ino == f.ino;
}

Reservation RunOutputs::reserve(const std::string& name) {
    if (file_exists(name)) return Reservation::exists;
    const Place at = place_of(name);
    if (find(name, at)) return Reservation::exists;
    const std::filesystem::path path(name);
    if (path.filename().empty()) return Reservation::failed;
    // Outside a run the file is made when it is opened.
    if (outside_) return Reservation::made;
    const std::size_t held = folders_.size();
    const long folder = folder_of_output(name, at);
    if (folder < 0) return Reservation::failed;
    Output o;
    o.final_name = name;
    o.final_base = path.filename().string();
    o.folder = static_cast<std::size_t>(folder);
    const int dir = folders_[o.folder].fd;
    for (int attempt = 0; o.fd < 0 && attempt < 100; ++attempt) {
        o.temp = temporary_name(path);
        // Published before it exists, so that no moment has a temporary a signal would miss.
        o.doomed_temp = doom(dir, o.temp);
        if (!o.doomed_temp) break;
        // Read and write whatever the mode: an exclusive creation grants both even where
        // the umask leaves the file read-only or write-only.
        o.fd = ::openat(dir, o.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (o.fd < 0) {
            const int err = errno;
            spare(o.doomed_temp);
            if (err != EEXIST) break;
        }
    }
    struct stat st;
    // The final name's place, for this file only: before the commit that name never holds
    // it, so that the place is taken now and the commit needs none.
    if (o.fd >= 0 && (::fstat(o.fd, &st) != 0 || !(o.doomed_final = doom(dir, o.final_base, st.st_dev, st.st_ino)))) {
        ::close(std::exchange(o.fd, -1));
        ::unlinkat(dir, o.temp.c_str(), 0);
        spare(o.doomed_temp);
    }
    if (o.fd < 0) {
        // A folder held for this output alone is given back.
        if (folders_.size() > held) {
            ::close(folders_.back().fd);
            folder_index_.erase({folders_.back().dev, folders_.back().ino});
            folders_.pop_back();
        }
        return Reservation::failed;
    }
    o.dev = st.st_dev;
    o.ino = st.st_ino;
    const std::size_t index = outputs_.size();
    by_key_.emplace(Key{folders_[o.folder].dev, folders_[o.folder].ino, o.final_base}, index);
    by_spelling_.emplace(name, index);
    if (std::string normal = normal_path(name); !normal.empty()) by_path_.emplace(std::move(normal), index);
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
        return OutputStream(std::make_shared<HeldStream>(HeldStream{f}), true);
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
    o->stream = std::make_shared<HeldStream>(HeldStream{f});
    o->opened = true;
    return OutputStream(o->stream, false);
}

std::FILE* RunOutputs::read_back(const std::string& name) const {
    const Output* o = find(name);
    if (!o || o->fd < 0 || (o->stream && o->stream->file && std::fflush(o->stream->file) != 0)) return nullptr;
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
        std::FILE* f = std::exchange(o.stream->file, nullptr);
        const int fd = std::exchange(o.fd, -1);
        // An output whose buffered bytes were dropped is not whole.
        const bool synced = !o.stream->dropped && std::fflush(f) == 0 && std::ferror(f) == 0 && ::fsync(fd) == 0;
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
        // The final name was published (for this file only) at the reservation and the
        // temporary's name is withdrawn after the rename: a signal at any moment takes the
        // file away.
        if (!move_without_replacing(dir, o.temp, o.final_base))
            fail(k, errno == EEXIST ? "OUTPUT FILE ALREADY EXISTS" : "ERROR MOVING OUTPUT FILE INTO PLACE", o.final_name);
        spare(o.doomed_temp);
    }
    succeeded.store(true);
    for (std::size_t k = 0; k < folders_.size(); ++k)
        if (flush[k] && !sync_folder(folders_[k].fd)) {
            succeeded.store(false);
            fail(outputs_.size(), "ERROR WRITING OUTPUT FOLDER", folders_[k].path);
        }
    clear();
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
        if (o.stream && o.stream->file) drop(std::exchange(o.stream->file, nullptr));
        else if (o.fd >= 0 && !o.stream) ::close(o.fd);
        o.fd = -1;
    }
    clear();
}

void RunOutputs::clear() {
    for (Output& o : outputs_) {
        spare(o.doomed_temp);
        spare(o.doomed_final);
    }
    outputs_.clear();
    by_key_.clear();
    by_spelling_.clear();
    by_path_.clear();
    for (Folder& f : folders_) ::close(f.fd);
    folders_.clear();
    folder_index_.clear();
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
    const std::string na = normal_path(a);
    return !na.empty() && na == normal_path(b);
}

// A buffer of 64 KiB before the output's stdio stream, which it can also drop.
class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(std::FILE* file) : file_(file), buf_(1 << 16) { empty(); }
    // Forgets what is buffered.
    void drop() { empty(); }

protected:
    int_type overflow(int_type c) override {
        if (!write_out()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return write_out() ? 0 : -1; }

private:
    void empty() { setp(buf_.data(), buf_.data() + buf_.size()); }
    bool write_out() {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        empty();
        return n == 0 || std::fwrite(buf_.data(), 1, n, file_) == n;
    }
    std::FILE* file_;
    std::vector<char> buf_;
};

struct OutputFile::Impl {
    OutputStream file;
    std::unique_ptr<OutputBuffer> buf;
    std::ostream stream{nullptr};
};

OutputFile::OutputFile(RunOutputs& outputs, const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->file = outputs.create(path);
    if (!impl_->file) {
        impl_->stream.setstate(std::ios::badbit);
        return;
    }
    impl_->buf = std::make_unique<OutputBuffer>(impl_->file.get());
    impl_->stream.rdbuf(impl_->buf.get());
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::ok() const { return static_cast<bool>(impl_->file); }

std::ostream& OutputFile::stream() { return impl_->stream; }

bool OutputFile::close() {
    Impl& m = *impl_;
    if (!m.file) return false;
    // Closed while an exception unwinds, the run's output is being given up: what is
    // buffered is dropped here as in the stream below (OutputStream::close).
    const bool unwinding = !m.file.owned_ && std::uncaught_exceptions() > 0;
    if (unwinding) m.buf->drop();
    else m.stream.flush();
    const bool good = !unwinding && static_cast<bool>(m.stream);
    m.stream.rdbuf(nullptr);
    m.buf.reset();
    return m.file.close() && good;
}

}  // namespace recio
