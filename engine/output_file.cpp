/*
 * Opens a file only when it does not exist yet and writes it through a std::ostream over a 64 KiB
 * stdio buffer; close, which the destructor also runs, reports whether every write and the fclose
 * succeeded.
 */
#include "engine/output_file.hpp"

#include "recio/binfile.hpp"

namespace engine {

OutputFile::OutputFile(const std::string& path) : file_(recio::create_new(path)) {
    if (!file_) {
        stream_.setstate(std::ios::badbit);
        return;
    }
    buf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(file_, std::ios::out, 1 << 16);
    stream_.rdbuf(buf_.get());
}

OutputFile::~OutputFile() { close(); }

bool OutputFile::close() {
    if (!file_) return false;
    stream_.flush();
    // Taken before rdbuf(nullptr), which sets badbit on the stream.
    bool good = static_cast<bool>(stream_);
    buf_.reset();  // the buffer does not own the FILE: it is closed here
    stream_.rdbuf(nullptr);
    good = (std::fclose(file_) == 0) && good;
    file_ = nullptr;
    return good;
}

}  // namespace engine
