#include "engine/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace engine {

namespace {

// The first number of a one-line file; false when it cannot be read (or reads "max").
bool read_number(const std::string& path, std::uint64_t& value) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) return false;
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return false;
    try {
        value = std::stoull(word);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// MemAvailable of /proc/meminfo in bytes.
bool meminfo_available(std::uint64_t& bytes) {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        if (!(ls >> key >> kb)) continue;
        if (key == "MemAvailable:") {
            bytes = kb * 1024;
            return true;
        }
    }
    return false;
}

// What the memory limit of the process's control group leaves, if it has one: version 2
// ("0::/path" in /proc/self/cgroup) or the version 1 memory controller ("n:memory:/path").
bool cgroup_room(std::uint64_t& bytes) {
    std::string v2, v1;
    {
        std::ifstream in("/proc/self/cgroup");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("0::", 0) == 0) v2 = line.substr(3);
            const size_t m = line.find(":memory:");
            if (m != std::string::npos) v1 = line.substr(m + 8);
        }
    }
    auto room = [&](const std::string& max_file, const std::string& used_file) {
        std::uint64_t limit = 0, used = 0;
        // Version 1 shows "no limit" as a number near 2^63.
        if (!read_number(max_file, limit) || !read_number(used_file, used) || limit >= (std::uint64_t{1} << 60))
            return false;
        bytes = limit > used ? limit - used : 0;
        return true;
    };
    auto dir = [](const std::string& root, const std::string& group) {
        return root + (group == "/" ? std::string() : group);
    };
    if (!v2.empty()) {
        const std::string d = dir("/sys/fs/cgroup", v2);
        if (room(d + "/memory.max", d + "/memory.current")) return true;
    }
    for (const std::string& d : {dir("/sys/fs/cgroup/memory", v1), std::string("/sys/fs/cgroup/memory")})
        if (room(d + "/memory.limit_in_bytes", d + "/memory.usage_in_bytes")) return true;
    return false;
}

}  // namespace

std::uint64_t memory_available() {
    std::uint64_t avail = 0;
    if (!meminfo_available(avail)) {
        const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        avail = (pages > 0 && size > 0) ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size)
                                        : Bytes::kMax;
    }
    std::uint64_t room = 0;
    if (cgroup_room(room)) avail = std::min(avail, room);
    return avail;
}

LargeMatrix::LargeMatrix(long rows, long cols) : rows_(std::max(rows, 0L)), cols_(std::max(cols, 0L)) {
    constexpr std::size_t kHuge = std::size_t{1} << 21;
    std::uint64_t bytes = Bytes().add(sizeof(double), rows_, cols_).value();
    if (bytes == 0) return;
    if (bytes > Bytes::kMax - kHuge) throw std::bad_alloc();
    // Below one huge page the array is allocated plainly: a huge page would only add to it.
    const std::size_t align = bytes < kHuge ? 64 : kHuge;
    bytes = (bytes + align - 1) / align * align;  // aligned_alloc wants a multiple of the alignment
    p_ = static_cast<double*>(std::aligned_alloc(align, bytes));
    if (!p_) throw std::bad_alloc();
    if (align == kHuge) ::madvise(p_, bytes, MADV_HUGEPAGE);  // a hint: the array works without
}

LargeMatrix::~LargeMatrix() { std::free(p_); }

LargeMatrix& LargeMatrix::operator=(LargeMatrix&& o) noexcept {
    if (this != &o) {
        std::free(p_);
        p_ = o.p_;
        rows_ = o.rows_;
        cols_ = o.cols_;
        o.p_ = nullptr;
    }
    return *this;
}

}  // namespace engine
