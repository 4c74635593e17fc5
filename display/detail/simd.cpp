#include "display/detail/simd.h"

#include <algorithm>
#include <atomic>

namespace simd {
namespace {

std::atomic<int> widestAllowed{Avx512};

Level detect() {
#if defined(__x86_64__)
    // Static initialisers of a library may run before the processor model is
    // read, so it is read here first.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq"))
        return Avx512;
    if (__builtin_cpu_supports("avx2")) return Avx2;
#endif
    return Base;
}

}  // namespace

Level level() {
    static const Level detected = detect();
    return static_cast<Level>(
        std::min<int>(detected, widestAllowed.load(std::memory_order_relaxed)));
}

Level cap(Level widest) {
    return static_cast<Level>(widestAllowed.exchange(widest, std::memory_order_relaxed));
}

}  // namespace simd
