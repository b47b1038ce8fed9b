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

#include "recio/error.hpp"

namespace recio {

namespace {

thread_local RunOutputs* active = nullptr;

// The files a signal handler removes: the temporaries of every live run and, while a commit
// goes on, the outputs it has moved. A name is published (an atomic pointer to a copy made
// beforehand) only after its identity fields are set; the handler reads no other state.
// A file with an identity is removed only while its name still holds that file.
struct Doomed {
    std::atomic<char*> name{nullptr};
    dev_t dev = 0;
    ino_t ino = 0;  // 0: the name is removed whatever it holds (a temporary's name is ours)
};
constexpr int kDoomed = 4096;
Doomed doomed[kDoomed];
std::atomic<bool> doomed_taken[kDoomed];

int doom(const std::string& name, dev_t dev = 0, ino_t ino = 0) {
    for (int k = 0; k < kDoomed; ++k) {
        bool free = false;
        if (!doomed_taken[k].compare_exchange_strong(free, true)) continue;
        char* copy = new char[name.size() + 1];
        std::memcpy(copy, name.c_str(), name.size() + 1);
        doomed[k].dev = dev;
        doomed[k].ino = ino;
        doomed[k].name.store(copy, std::memory_order_release);
        return k;
    }
    return -1;  // a run of more outputs than the table holds: those are not removed on a signal
}

void spare(int& k) {
    if (k < 0) return;
    delete[] doomed[k].name.exchange(nullptr);
    doomed_taken[k].store(false);
    k = -1;
}

extern "C" void remove_doomed(int sig) {
    const int saved = errno;
    for (Doomed& d : doomed) {
        const char* name = d.name.load(std::memory_order_acquire);
        if (!name) continue;
        struct stat st;
        if (d.ino == 0 || (::lstat(name, &st) == 0 && st.st_dev == d.dev && st.st_ino == d.ino)) ::unlink(name);
    }
    // The signal's own action now: it is delivered as the handler returns.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

// Installs the handler for the signals that end a run from outside, except where the
// signal is ignored (a run started with nohup keeps ignoring SIGHUP).
void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = remove_doomed;
            ::sigemptyset(&sa.sa_mask);
            for (int other : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&sa.sa_mask, other);
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

// Where the file system has no renameat2 or no RENAME_NOREPLACE, link() gives the same
// promise: it fails with EEXIST rather than replace the final name.
bool move_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Flushes a file or folder to disk.
bool sync_path(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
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

}  // namespace

RunOutputs::RunOutputs() : outer_(active) {
    install_handlers();
    active = this;
}

RunOutputs::~RunOutputs() {
    active = outer_;
    discard(0);
}

RunOutputs* RunOutputs::current() { return active; }

RunOutputs::Entry* RunOutputs::find(const std::string& name) {
    for (Entry& e : entries_)
        if (same_file_name(e.final_name, name)) return &e;
    return nullptr;
}

int RunOutputs::create_temporary(const std::string& path, int access, bool opened) {
    Entry e;
    e.final_name = path;
    e.opened = opened;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        e.temp = temporary_name(path);
        // Published before it exists, so that no moment has a temporary a signal would miss.
        e.doomed = doom(e.temp);
        fd = ::open(e.temp.c_str(), access | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            const int err = errno;
            spare(e.doomed);
            errno = err;
            if (err != EEXIST) break;
        }
    }
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(e.temp.c_str());
        spare(e.doomed);
        errno = err;
        return -1;
    }
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    entries_.push_back(std::move(e));
    return fd;
}

void RunOutputs::commit() {
    auto fail = [this](std::size_t moved, const char* what, std::string name) {
        discard(moved);
        throw Fatal(what, name);
    };
    // Every output reaches the disk before the first is moved: a power cut after a rename
    // finds the whole file under its name.
    std::vector<std::filesystem::path> folders;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        Entry& e = entries_[k];
        if (!e.opened) continue;
        if (!sync_path(e.temp, 0)) fail(0, "ERROR WRITING OUTPUT FILE", e.final_name);
        const std::filesystem::path parent = std::filesystem::path(e.final_name).parent_path();
        const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        Entry& e = entries_[k];
        if (!e.opened) {
            ::unlink(e.temp.c_str());
            continue;
        }
        // The final name is published (for this file only) before the rename and the
        // temporary's name withdrawn after it: a signal at any moment takes the file away.
        int moved = doom(e.final_name, e.dev, e.ino);
        if (!move_without_replacing(e.temp, e.final_name)) {
            const bool exists = errno == EEXIST;
            spare(moved);
            fail(k, exists ? "OUTPUT FILE ALREADY EXISTS" : "ERROR MOVING OUTPUT FILE INTO PLACE", e.final_name);
        }
        spare(e.doomed);
        e.doomed = moved;
    }
    for (const std::filesystem::path& folder : folders)
        if (!sync_path(folder.string(), O_DIRECTORY)) fail(entries_.size(), "ERROR WRITING OUTPUT FILE", folder.string());
    for (Entry& e : entries_) spare(e.doomed);
    entries_.clear();
}

void RunOutputs::discard(std::size_t moved) {
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        Entry& e = entries_[k];
        if (k >= moved) {
            ::unlink(e.temp.c_str());
        } else {
            // A final name is removed only while it still holds the file this run wrote.
            struct stat st;
            if (::lstat(e.final_name.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino)
                ::unlink(e.final_name.c_str());
        }
        spare(e.doomed);
    }
    entries_.clear();
}

namespace {

std::FILE* open_stream(int fd, bool binary, bool update) {
    const char* mode = update ? "w+b" : binary ? "wb" : "w";
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, mode);
    if (!f && fd >= 0) ::close(fd);
    return f;
}

}  // namespace

std::FILE* create_new(const std::string& path, bool binary, bool update) {
    const int access = update ? O_RDWR : O_WRONLY;
    RunOutputs* run = active;
    // O_EXCL makes the existence test and the creation one step.
    if (!run) return open_stream(::open(path.c_str(), access | O_CREAT | O_EXCL, 0666), binary, update);

    if (RunOutputs::Entry* e = run->find(path)) {
        // The temporary reserved for this name, opened once.
        if (e->opened) return nullptr;
        const int fd = ::open(e->temp.c_str(), access | O_TRUNC | O_NOFOLLOW);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != e->dev || st.st_ino != e->ino) {
            if (fd >= 0) ::close(fd);
            return nullptr;
        }
        e->opened = true;
        return open_stream(fd, binary, update);
    }
    // The final name is tested now, so that a name in the way fails the creation as
    // before; it is tested again, without a race, when the temporary is moved there.
    struct stat st;
    if (std::filesystem::path(path).filename().empty() || ::lstat(path.c_str(), &st) == 0) return nullptr;
    return open_stream(run->create_temporary(path, access, true), binary, update);
}

Reservation reserve_output(const std::string& name) {
    struct stat st;
    RunOutputs* run = active;
    if (::lstat(name.c_str(), &st) == 0 || (run && run->find(name))) return Reservation::exists;
    if (!run) return Reservation::made;
    if (std::filesystem::path(name).filename().empty()) return Reservation::failed;
    const int fd = run->create_temporary(name, O_WRONLY, false);
    if (fd < 0) return Reservation::failed;
    ::close(fd);
    return Reservation::made;
}

void reserve_or_fail(const std::string& name, const std::string& exists, const std::string& cannot_create) {
    switch (reserve_output(name)) {
    case Reservation::made: return;
    case Reservation::exists: throw Fatal(exists, name);
    case Reservation::failed: throw Fatal(cannot_create, name);
    }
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

bool file_exists(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    return active && active->find(path);
}

std::string output_path(const std::string& name) {
    const RunOutputs::Entry* e = active ? active->find(name) : nullptr;
    return e ? e->temp : name;
}

bool input_exists(const std::string& name) {
    // A directory passes a plain existence test but cannot be read as records: refusing it
    // in the dialogue stops the run before any computation instead of at the open.
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool same_file_name(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec1, ec2;
    const auto pa = std::filesystem::absolute(a, ec1).lexically_normal();
    const auto pb = std::filesystem::absolute(b, ec2).lexically_normal();
    return !ec1 && !ec2 && pa == pb;
}

// The stream writes through a stdio buffer of 64 KiB on the FILE that create_new opened.
struct OutputFile::Impl {
    std::FILE* file = nullptr;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
    std::ostream stream{nullptr};
};

OutputFile::OutputFile(const std::string& path) : impl_(std::make_unique<Impl>()) {
    impl_->file = create_new(path);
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
