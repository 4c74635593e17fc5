#include "display/detail/filterloops.h"

#include <algorithm>
#include <climits>

#include "display/ugfilter.h"

namespace filterloops {
namespace {

#define FILTER_LOOPS(suffix, attr)                                                              \
    attr void blendRound##suffix(int* y, double* a, size_t n, double w, double keep) {          \
        for (size_t i = 0; i < n; ++i) {                                                        \
            a[i] = w * y[i] + keep * a[i];                                                      \
            y[i] = ugNearest(a[i]);                                                             \
        }                                                                                       \
    }                                                                                           \
    attr int lowest##suffix(const int* v, size_t n) {                                           \
        int m = INT_MAX;                                                                        \
        for (size_t i = 0; i < n; ++i) m = std::min(m, v[i]);                                   \
        return m;                                                                               \
    }                                                                                           \
    attr void accumulate##suffix(double* sum, const int* v, size_t n) {                         \
        for (size_t i = 0; i < n; ++i) sum[i] += v[i];                                          \
    }                                                                                           \
    attr void divideRound##suffix(int* out, const double* sum, size_t n, double count) {        \
        for (size_t i = 0; i < n; ++i) out[i] = ugNearest(sum[i] / count);                      \
    }                                                                                           \
    attr void differences##suffix(int* out, const int* x, size_t n, double scale) {             \
        for (size_t i = 1; i < n; ++i)                                                          \
            out[i] = ugNearest(std::clamp((static_cast<double>(x[i]) - x[i - 1]) * scale,       \
                                          -2147483648.0, 2147483647.0));                        \
    }                                                                                           \
    attr void subtract##suffix(int* out, const int* x, const double* ref, size_t n) {           \
        for (size_t i = 0; i < n; ++i)                                                          \
            out[i] = static_cast<int>(std::clamp(x[i] - ref[i], -2147483648.0, 2147483647.0));  \
    }                                                                                           \
    attr void offsetCopy##suffix(double* w, const int* x, size_t n, double offset) {            \
        for (size_t i = 0; i < n; ++i) w[i] = x[i] - offset;                                    \
    }                                                                                           \
    attr void scaleTrunc##suffix(int* out, const double* w, size_t n, double shift, double k) { \
        for (size_t i = 0; i < n; ++i)                                                          \
            out[i] =                                                                            \
                static_cast<int>(std::clamp((w[i] + shift) * k, -2147483648.0, 2147483647.0));  \
    }

FILTER_LOOPS(Base, )
#if defined(__x86_64__)
FILTER_LOOPS(Avx2, __attribute__((target("avx2"))))
// Static initialisers of a library may run before the processor model is
// read, so it is read here first.
const bool _avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool _avx2 = false;
#define blendRoundAvx2 blendRoundBase
#define lowestAvx2 lowestBase
#define accumulateAvx2 accumulateBase
#define divideRoundAvx2 divideRoundBase
#define differencesAvx2 differencesBase
#define subtractAvx2 subtractBase
#define offsetCopyAvx2 offsetCopyBase
#define scaleTruncAvx2 scaleTruncBase
#endif
#undef FILTER_LOOPS

}  // namespace

void blendRound(int* y, double* a, size_t n, double w, double keep) {
    _avx2 ? blendRoundAvx2(y, a, n, w, keep) : blendRoundBase(y, a, n, w, keep);
}
int lowest(const int* v, size_t n) {
    return _avx2 ? lowestAvx2(v, n) : lowestBase(v, n);
}
void accumulate(double* sum, const int* v, size_t n) {
    _avx2 ? accumulateAvx2(sum, v, n) : accumulateBase(sum, v, n);
}
void divideRound(int* out, const double* sum, size_t n, double count) {
    _avx2 ? divideRoundAvx2(out, sum, n, count) : divideRoundBase(out, sum, n, count);
}

void differences(int* out, const int* x, size_t n, double scale) {
    _avx2 ? differencesAvx2(out, x, n, scale) : differencesBase(out, x, n, scale);
}

void subtract(int* out, const int* x, const double* ref, size_t n) {
    _avx2 ? subtractAvx2(out, x, ref, n) : subtractBase(out, x, ref, n);
}
void offsetCopy(double* w, const int* x, size_t n, double offset) {
    _avx2 ? offsetCopyAvx2(w, x, n, offset) : offsetCopyBase(w, x, n, offset);
}
void scaleTrunc(int* out, const double* w, size_t n, double shift, double k) {
    _avx2 ? scaleTruncAvx2(out, w, n, shift, k) : scaleTruncBase(out, w, n, shift, k);
}

}  // namespace filterloops
