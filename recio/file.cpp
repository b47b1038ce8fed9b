#include "recio/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <random>
#include <system_error>

#include "recio/error.hpp"

namespace recio {

namespace {

thread_local RunOutputs* active = nullptr;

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

RunOutputs::RunOutputs() : outer_(active), exceptions_(std::uncaught_exceptions()) { active = this; }

RunOutputs::~RunOutputs() noexcept(false) {
    active = outer_;
    if (std::uncaught_exceptions() > exceptions_)
        discard(0);
    else
        commit();
}

RunOutputs* RunOutputs::current() { return active; }

const RunOutputs::Entry* RunOutputs::find(const std::string& name) const {
    for (const Entry& e : entries_)
        if (same_file_name(e.final_name, name)) return &e;
    return nullptr;
}

void RunOutputs::commit() {
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (move_without_replacing(entries_[k].temp, entries_[k].final_name)) continue;
        const bool exists = errno == EEXIST;
        const std::string name = entries_[k].final_name;
        discard(k);
        throw Fatal((exists ? "OUTPUT FILE ALREADY EXISTS: " : "ERROR MOVING OUTPUT FILE INTO PLACE: ") + name);
    }
    entries_.clear();
}

void RunOutputs::discard(std::size_t moved) {
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        if (k >= moved) {
            ::unlink(e.temp.c_str());
            continue;
        }
        // A final name is removed only while it still holds the file this run wrote.
        struct stat st;
        if (::lstat(e.final_name.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino)
            ::unlink(e.final_name.c_str());
    }
    entries_.clear();
}

std::FILE* create_new(const std::string& path, bool binary, bool update) {
    const int access = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL;
    const char* mode = update ? "w+b" : binary ? "wb" : "w";
    auto open_stream = [mode](int fd) {
        std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, mode);
        if (!f && fd >= 0) ::close(fd);
        return f;
    };
    RunOutputs* run = active;
    // O_EXCL makes the existence test and the creation one step.
    if (!run) return open_stream(::open(path.c_str(), access, 0666));

    // The final name is tested now, so that a name in the way fails the creation as
    // before; it is tested again, without a race, when the temporary is moved there.
    struct stat st;
    if (std::filesystem::path(path).filename().empty() || ::lstat(path.c_str(), &st) == 0 || run->find(path))
        return nullptr;
    RunOutputs::Entry e;
    e.final_name = path;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        e.temp = temporary_name(path);
        fd = ::open(e.temp.c_str(), access, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return nullptr;
    std::FILE* f = ::fstat(fd, &st) == 0 ? open_stream(fd) : (::close(fd), nullptr);
    if (!f) {
        ::unlink(e.temp.c_str());
        return nullptr;
    }
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    run->add(std::move(e));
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
