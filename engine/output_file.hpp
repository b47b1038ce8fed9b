// A text output file created new and written through a std::ostream, for the writers
// that take one. An existing file is never overwritten.
#pragma once

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>

namespace engine {

class OutputFile {
public:
    // Creates `path` new; ok() is false when it exists already or cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    std::ostream& stream() { return stream_; }
    // Flushes and closes the file; false when something written could not be stored.
    bool close();

private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf_;
    std::ostream stream_{nullptr};
};

}  // namespace engine
