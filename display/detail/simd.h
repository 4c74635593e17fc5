#pragma once
// The widest vector form of the per-word loops this processor runs. Loops
// pick their form at the call from level(), never through an ifunc: the
// sanitizers' runtimes are not ready when ifuncs are resolved. Every form
// gives the same results, bit for bit.
#include <cstdint>

#include "display/plotdeck_export.h"

namespace simd {

enum Level { Base = 0, Avx2 = 1, Avx512 = 2 };

// The processor's widest form, at most the cap.
PLOTDECK_EXPORT Level level();
// Lowers the widest form used (tests run the narrower forms on a wider
// processor); returns the cap before.
PLOTDECK_EXPORT Level cap(Level widest);

// The word at or after at that starts a 64-byte cache line, where no wide
// load or store splits across two lines (up to 15 words on).
inline int* lineStart(int* at) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(at);
    return reinterpret_cast<int*>((a + 63) & ~static_cast<uintptr_t>(63));
}

}  // namespace simd
