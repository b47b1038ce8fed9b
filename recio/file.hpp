// Files apart from formatting: existence tests, file names, and output files that are
// always created new, never overwritten.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

namespace recio {

// Opens a file that must not exist yet, for writing; nullptr when it exists or cannot be
// created.
std::FILE* create_new(const std::string& path, bool binary = false);

// True when something of that name exists.
bool file_exists(const std::string& path);

// True when `name` names something that can be read as an input file: it exists and is
// not a directory.
bool input_exists(const std::string& name);

// True when two file names name the same file: their absolute paths, made lexically
// normal, are equal ("a.out" and "./a.out" are one file).
bool same_file_name(const std::string& a, const std::string& b);

// A text output file created new and written through a std::ostream, for the writers
// that take one.
class OutputFile {
public:
    // Creates `path` new; ok() is false when it exists already or cannot be created.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const;
    std::ostream& stream();
    // Flushes and closes the file; false when something written could not be stored.
    bool close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace recio
