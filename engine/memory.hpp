// Memory for the staged allocations of the fitting programs. Linux hands out address
// space freely and kills the process when the pages are touched, so a stage whose arrays
// the machine cannot hold is refused before it is allocated, with the stage's message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/matrix.hpp"
#include "recio/error.hpp"

namespace engine {

// Bytes this process can still allocate and touch: what the system reports available
// (MemAvailable of /proc/meminfo, which counts reclaimable caches), lowered to what the
// memory limit of the process's control group leaves. Without either figure, the
// physical memory of the machine.
std::uint64_t memory_available();

// A byte count that saturates instead of wrapping, so that absurd dimensions typed in a
// dialogue still compare as too large.
class Bytes {
public:
    static constexpr std::uint64_t kMax = UINT64_MAX;

    // Adds an array of `count1 * count2 * ...` elements of `size` bytes each; a negative
    // count adds nothing (an empty array).
    template <class... C>
    Bytes& add(std::uint64_t size, C... counts) {
        std::uint64_t b = size;
        ((b = mul(b, counts)), ...);
        total_ = sum(total_, b);
        return *this;
    }
    std::uint64_t value() const { return total_; }

private:
    static std::uint64_t mul(std::uint64_t a, long long c) {
        if (c <= 0) return 0;
        std::uint64_t r;
        return __builtin_mul_overflow(a, static_cast<std::uint64_t>(c), &r) ? kMax : r;
    }
    static std::uint64_t sum(std::uint64_t a, std::uint64_t b) {
        std::uint64_t r;
        return __builtin_add_overflow(a, b, &r) ? kMax : r;
    }
    std::uint64_t total_ = 0;
};

// Allocates one stage: ends the run with `message` when `bytes` exceeds `limit` (0: the
// memory available now), then runs `alloc`, turning a failed allocation into the same
// message.
template <class F>
void allocate_stage(std::uint64_t bytes, std::uint64_t limit, const std::string& message, F&& alloc) {
    if (bytes > (limit > 0 ? limit : memory_available())) throw recio::Fatal(message);
    recio::allocate_or_fail(message, std::forward<F>(alloc));
}

// One allocation stage described once: each array of the stage is named with its shape,
// and that one list gives both the stage's byte estimate and the arrays. Work that the
// stage's routines allocate for themselves when they run is counted with work(), so that a
// stage the machine cannot carry through is refused before anything is allocated.
//   Stage s;
//   s.matrix(v, maxpts, ns).vector(wk, 4 * maxpts).work(8, n, extra);
//   s.allocate(limit, "NAME - INSUFFICIENT MEMORY");
class Stage {
public:
    // A rows by cols matrix (Matrix, LargeMatrix, FlagMatrix): M(rows, cols).
    template <class M>
    Stage& matrix(M& m, long rows, long cols) {
        using Element = std::remove_pointer_t<decltype(m.view().p)>;
        bytes_.add(sizeof(Element), rows, cols);
        make_.push_back([&m, rows, cols] { m = M(rows, cols); });
        return *this;
    }
    // A vector of `count` elements equal to `fill`.
    template <class T>
    Stage& vector(std::vector<T>& v, long count, const T& fill = T()) {
        bytes_.add(sizeof(T), count);
        make_.push_back([&v, count, fill] { v.assign(static_cast<std::size_t>(count), fill); });
        return *this;
    }
    // Room for `count` elements that a later stage of the road fills.
    template <class T>
    Stage& reserve(std::vector<T>& v, long count) {
        bytes_.add(sizeof(T), count);
        make_.push_back([&v, count] { v.reserve(static_cast<std::size_t>(count)); });
        return *this;
    }
    // Work of `size * counts...` bytes that the stage's routines allocate themselves.
    template <class... C>
    Stage& work(std::uint64_t size, C... counts) {
        bytes_.add(size, counts...);
        return *this;
    }

    // The estimate: the bytes of every array and work of the stage.
    std::uint64_t bytes() const { return bytes_.value(); }

    // Ends the run with `message` when the estimate exceeds `limit` (0: the memory
    // available now), then creates the arrays in the order described (allocate_stage).
    void allocate(std::uint64_t limit, const std::string& message);

    // Creates the arrays without a limit (objects whose constructors describe themselves).
    void make() const {
        for (const auto& f : make_) f();
    }

private:
    Bytes bytes_;
    std::vector<std::function<void()>> make_;
};

inline void Stage::allocate(std::uint64_t limit, const std::string& message) {
    allocate_stage(bytes(), limit, message, [this] { make(); });
}

// A rows by cols array of doubles for the n by n matrices of a fit. It is not zeroed: the
// routines that use it write every element before they read it. It is aligned to 2 MB
// and marked for huge pages, because first touching it page by page costs more than all
// the work of a small fit (0.2 s for two 2000 by 2000 matrices on a virtual machine,
// against 5 ms in huge pages). Throws std::bad_alloc when the memory is refused.
class LargeMatrix {
public:
    LargeMatrix() = default;
    LargeMatrix(long rows, long cols);
    ~LargeMatrix();
    LargeMatrix(LargeMatrix&& o) noexcept : p_(o.p_), rows_(o.rows_), cols_(o.cols_) { o.p_ = nullptr; }
    LargeMatrix& operator=(LargeMatrix&& o) noexcept;
    LargeMatrix(const LargeMatrix&) = delete;
    LargeMatrix& operator=(const LargeMatrix&) = delete;

    Mat view() { return Mat(p_, rows_, cols_, rows_); }
    CMat view() const { return CMat(p_, rows_, cols_, rows_); }

private:
    double* p_ = nullptr;
    long rows_ = 0, cols_ = 0;
};

}  // namespace engine
