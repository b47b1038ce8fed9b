/*
 * Reads and writes binary files over stdio. SeqWriter frames each record with its byte count, as a
 * 4-byte little-endian integer, before and after the record. SeqReader checks both counts before
 * it reads a record, and steps back through the trailing count. DirectFile finds record n at (n -
 * 1) times the record size. Writers get their stream from RunOutputs::create, while readers open
 * the path themselves.
 */
#include "recio/binfile.hpp"

#include "recio/file.hpp"

#include <cstring>
#include <utility>

namespace recio {

namespace {

// Stores v lowest byte first whatever the host's byte order, so 0x01020304 is written as bytes 04
// 03 02 01.
void put_u32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

SeqWriter::SeqWriter(RunOutputs& outputs, const std::string& path) : f_(outputs.create(path, true)) {}

SeqWriter::~SeqWriter() { close(); }

bool SeqWriter::write(std::initializer_list<Piece> pieces) {
    std::FILE* f = f_.get();
    if (!f) return false;
    std::size_t total = 0;
    for (const Piece& p : pieces) total += p.bytes;
    // A record longer than the framing allows writes nothing at all, and marks the writer failed
    // for close().
    if (total > kMaxRecord) {
        good_ = false;
        return false;
    }
    unsigned char len[4];
    put_u32(len, static_cast<std::uint32_t>(total));
    bool w = std::fwrite(len, 1, 4, f) == 4;
    for (const Piece& p : pieces)
        if (p.bytes) w = w && std::fwrite(p.data, 1, p.bytes, f) == p.bytes;
    w = w && std::fwrite(len, 1, 4, f) == 4;
    // After a short fwrite the rest of the record is skipped, and good_ keeps the failure even if
    // later records are written whole.
    good_ = good_ && w;
    return w;
}

bool SeqWriter::close() {
    if (!f_) return good_;
    // An earlier failed record still makes close() false even when the final flush and close
    // succeed.
    good_ = f_.close() && good_;
    return good_;
}

SeqReader::SeqReader(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}

SeqReader::~SeqReader() {
    if (f_) std::fclose(f_);
}

SeqReader::Status SeqReader::read(std::vector<unsigned char>& rec) {
    if (!f_) return Status::error;
    long start = std::ftell(f_);
    unsigned char len[4];
    std::size_t got = std::fread(len, 1, 4, f_);
    // Zero bytes read at a record boundary is a clean end; one to three bytes is a cut file.
    if (got == 0) return Status::end;
    if (got != 4) return Status::error;
    std::uint32_t n = get_u32(len);
    if (n > kMaxRecord) return Status::error;
    // Check the framing before trusting the length with memory.
    if (std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) return Status::error;
    unsigned char tail[4];
    // For a 12-byte record of 20 bytes on disk, the reader seeks 12 bytes past the head and reads
    // the tail. Only a tail that also says 12 lets it return to start + 4 for the payload and then
    // skip the tail.
    if (std::fread(tail, 1, 4, f_) != 4 || get_u32(tail) != n) return Status::error;
    if (std::fseek(f_, start + 4, SEEK_SET) != 0) return Status::error;
    rec.resize(n);
    if (n && std::fread(rec.data(), 1, n, f_) != n) return Status::error;
    if (std::fseek(f_, 4, SEEK_CUR) != 0) return Status::error;
    return Status::ok;
}

bool SeqReader::back() {
    // The length after the previous record tells where it starts.
    if (!f_) return false;
    long pos = std::ftell(f_);
    if (pos < 8) return false;
    unsigned char len[4];
    if (std::fseek(f_, pos - 4, SEEK_SET) != 0 || std::fread(len, 1, 4, f_) != 4) return false;
    // The previous record ends at pos with its head, payload and tail. With pos 20 and a trailing
    // count of 12, it starts at 0.
    long start = pos - 8 - static_cast<long>(get_u32(len));
    unsigned char head[4];
    if (start < 0 || std::fseek(f_, start, SEEK_SET) != 0 || std::fread(head, 1, 4, f_) != 4 ||
        get_u32(head) != get_u32(len)) {
        // On a mismatch the position is restored, so a failed back() leaves the reader where it
        // was.
        std::fseek(f_, pos, SEEK_SET);
        return false;
    }
    return std::fseek(f_, start, SEEK_SET) == 0;
}

void SeqReader::rewind() {
    if (f_) std::rewind(f_);
}

DirectFile::DirectFile(const std::string& path, std::size_t record_bytes)
    : in_(std::fopen(path.c_str(), "rb")), bytes_(record_bytes) {}

DirectFile::DirectFile(RunOutputs& outputs, const std::string& path, std::size_t record_bytes)
    : out_(outputs.create(path, true, true)), bytes_(record_bytes) {}

DirectFile::~DirectFile() { close(); }

bool DirectFile::read(long n, void* data) {
    std::FILE* f = file();
    if (!f || n < 1) return false;
    // With 80-byte rows, record 3 starts at byte 160; a short read, as past the end of the file,
    // gives false.
    if (std::fseek(f, static_cast<long>((n - 1) * static_cast<long>(bytes_)), SEEK_SET) != 0) return false;
    return std::fread(data, 1, bytes_, f) == bytes_;
}

bool DirectFile::write(long n, const void* data) {
    std::FILE* f = file();
    if (!f || n < 1) return false;
    if (std::fseek(f, static_cast<long>((n - 1) * static_cast<long>(bytes_)), SEEK_SET) != 0) return false;
    return std::fwrite(data, 1, bytes_, f) == bytes_;
}

bool DirectFile::close() {
    // The input is nulled by the exchange, so the destructor's second close falls to out_.close(),
    // which returns true when it holds no stream.
    if (in_) return std::fclose(std::exchange(in_, nullptr)) == 0;
    return out_.close();
}

}  // namespace recio
