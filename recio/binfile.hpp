// Binary files: sequential records and direct-access fixed-length rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "recio/file.hpp"

namespace recio {

// Sequential binary records, each framed by its length in bytes as a 4-byte
// little-endian integer before and after it. A record holds at most 2^31 - 1 bytes (a
// longer one would need the continued-record convention, which the suite never needs).
inline constexpr std::size_t kMaxRecord = 0x7FFFFFFF;
class SeqWriter {
public:
    // Opens the output `path` of `outputs` (RunOutputs::create; outside_run() for a file
    // made outside a run); ok() is false when it exists or cannot be created.
    SeqWriter(RunOutputs& outputs, const std::string& path);
    ~SeqWriter();
    SeqWriter(const SeqWriter&) = delete;
    SeqWriter& operator=(const SeqWriter&) = delete;
    bool ok() const { return f_ && good_; }

    // Writes one record made of the given pieces, in order.
    struct Piece {
        const void* data;
        std::size_t bytes;
    };
    bool write(std::initializer_list<Piece> pieces);
    bool write(const void* data, std::size_t bytes) { return write({Piece{data, bytes}}); }
    bool close();

private:
    OutputStream f_;
    bool good_ = true;
};

class SeqReader {
public:
    explicit SeqReader(const std::string& path);
    ~SeqReader();
    SeqReader(const SeqReader&) = delete;
    SeqReader& operator=(const SeqReader&) = delete;
    bool ok() const { return f_ != nullptr; }

    enum class Status { ok, end, error };
    // Reads the next record whole into `rec`. end: no record left; error: broken framing.
    Status read(std::vector<unsigned char>& rec);
    // Positions the file one record back (before the record last read); it may be
    // repeated. False at the start of the file or when the framing is broken.
    bool back();
    void rewind();

private:
    std::FILE* f_ = nullptr;
};

// Direct-access file of fixed-length records (grid rows), numbered from 1: an existing file
// opened for reading, or an output (RunOutputs::create; outside_run() for a file made
// outside a run) opened for writing and reading back.
class DirectFile {
public:
    DirectFile(const std::string& path, std::size_t record_bytes);
    DirectFile(RunOutputs& outputs, const std::string& path, std::size_t record_bytes);
    ~DirectFile();
    DirectFile(const DirectFile&) = delete;
    DirectFile& operator=(const DirectFile&) = delete;
    bool ok() const { return file() != nullptr; }
    std::size_t record_bytes() const { return bytes_; }

    // Reads record `n`; false when it lies beyond the end of the file.
    bool read(long n, void* data);
    bool write(long n, const void* data);
    bool close();

private:
    std::FILE* file() const { return in_ ? in_ : out_.get(); }
    std::FILE* in_ = nullptr;  // an input file
    OutputStream out_;         // an output
    std::size_t bytes_;
};

}  // namespace recio
