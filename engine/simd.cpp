#include "engine/simd.hpp"

#include <atomic>

namespace engine::simd {

namespace {

// The level the choosers take, the best the processor runs until a test forces another.
std::atomic<Level>& chosen() {
    static std::atomic<Level> l{levels().back()};
    return l;
}

}  // namespace

std::vector<Level> levels() {
    std::vector<Level> ls{Level::portable};
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) ls.push_back(Level::avx2);
    if (__builtin_cpu_supports("avx512f")) ls.push_back(Level::avx512);
#endif
    return ls;
}

Level level() { return chosen().load(std::memory_order_relaxed); }

const char* name(Level l) {
    switch (l) {
    case Level::avx512:
        return "avx512";
    case Level::avx2:
        return "avx2";
    default:
        return "portable";
    }
}

ForcedLevel::ForcedLevel(Level l) : before_(chosen().exchange(l)) {}

ForcedLevel::~ForcedLevel() { chosen().store(before_); }

}  // namespace engine::simd
