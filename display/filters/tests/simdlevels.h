#pragma once
// Runs a check at each vector form of the loops this processor has, so that
// the narrower forms are tested on a wide processor too.
#include <gtest/gtest.h>

#include <vector>

#include "display/detail/simd.h"

// The forms this processor runs, narrowest first.
inline std::vector<simd::Level> simdLevelsHere() {
    const simd::Level before = simd::cap(simd::Avx512);
    const simd::Level widest = simd::level();
    simd::cap(before);
    std::vector<simd::Level> levels;
    for (int l = simd::Base; l <= widest; ++l) levels.push_back(static_cast<simd::Level>(l));
    return levels;
}

// Holds the loops at one form for the scope.
class SimdCap {
public:
    explicit SimdCap(simd::Level widest) : before(simd::cap(widest)) {}
    ~SimdCap() { simd::cap(before); }
    SimdCap(const SimdCap&) = delete;
    SimdCap& operator=(const SimdCap&) = delete;

private:
    simd::Level before;
};

// for (simd::Level l : simdLevelsHere()) { SimdCap at(l); SCOPED_TRACE(simdName(l)); ... }
inline const char* simdName(simd::Level l) {
    return l == simd::Avx512 ? "avx512" : l == simd::Avx2 ? "avx2" : "base";
}

// Runs check at each form this processor has.
template <typename Check>
void atEachSimdLevel(Check check) {
    for (simd::Level l : simdLevelsHere()) {
        SimdCap at(l);
        SCOPED_TRACE(simdName(l));
        check();
    }
}
