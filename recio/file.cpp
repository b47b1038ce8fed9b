#include "recio/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <system_error>

namespace recio {

std::FILE* create_new(const std::string& path, bool binary) {
    // O_EXCL makes the existence test and the creation one step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, binary ? "wb" : "w");
    if (!f) ::close(fd);
    return f;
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
