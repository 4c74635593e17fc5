#pragma once
// Random numbers and conversions shared by the simulator's generators. The data
// formulas were made for a rand() of 0..32767, so r() keeps that range whatever
// the C library's RAND_MAX. Any thread may call them.

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace simrandom {

constexpr double R_MAX = 32767.0;

inline int32_t r() {
    return std::rand() & 0x7FFF;
}

// Uniform in -1..1.
inline double u(int32_t value) {
    return 2.0 * value / R_MAX - 1.0;
}
inline double u() {
    return u(r());
}

// (u·noise + 1)·mean: a value scattered around mean by the relative noise.
inline double noisy(double noise, double mean) {
    return (u() * noise + 1.0) * mean;
}

// Truncates toward zero; values beyond int32 saturate instead of being undefined.
inline int32_t toInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The same toward int64.
inline int64_t toInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// A standard normal deviate by the polar method.
inline double normal() {
    double a, b, s;
    do {
        a = 1.0 - 2.0 * r() / R_MAX;
        b = 1.0 - 2.0 * r() / R_MAX;
        s = a * a + b * b;
    } while (!(s > 0.0 && s < 1.0));
    return a * std::sqrt(-2.0 * std::log(s) / s);
}

}  // namespace simrandom
