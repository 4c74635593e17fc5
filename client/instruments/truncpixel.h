#pragma once
// Pixel rows and columns of the instrument drawings come from doubles that the
// server's values may make huge, infinite or NaN; the drawings truncate toward zero
// into a range Qt's geometry holds and take NaN as 0.

#include <cmath>

inline int truncPixel(double v) {
    constexpr double kLimit = 1000000.0;
    if (std::isnan(v)) return 0;
    if (v > kLimit) return static_cast<int>(kLimit);
    if (v < -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}
