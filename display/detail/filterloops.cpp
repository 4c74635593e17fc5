#include "display/detail/filterloops.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "display/detail/simd.h"
#include "display/ugfilter.h"

namespace filterloops {
namespace {

bool wide() {
    return simd::level() >= simd::Avx2;
}

#define FILTER_LOOPS(suffix, attr)                                                       \
    attr void blendRound##suffix(int* y, double* a, size_t n, double w, double keep) {   \
        for (size_t i = 0; i < n; ++i) {                                                 \
            a[i] = w * y[i] + keep * a[i];                                               \
            y[i] = ugNearest(a[i]);                                                      \
        }                                                                                \
    }                                                                                    \
    attr int lowest##suffix(const int* v, size_t n) {                                    \
        int m = INT_MAX;                                                                 \
        for (size_t i = 0; i < n; ++i) m = std::min(m, v[i]);                            \
        return m;                                                                        \
    }                                                                                    \
    attr void accumulate##suffix(double* sum, const int* v, size_t n) {                  \
        for (size_t i = 0; i < n; ++i) sum[i] += v[i];                                   \
    }                                                                                    \
    attr void divideRound##suffix(int* out, const double* sum, size_t n, double count) { \
        for (size_t i = 0; i < n; ++i) out[i] = ugNearest(sum[i] / count);               \
    }                                                                                    \
    attr void offsetCopy##suffix(double* w, const int* x, size_t n, double offset) {     \
        for (size_t i = 0; i < n; ++i) w[i] = x[i] - offset;                             \
    }

FILTER_LOOPS(Base, )

constexpr double INT_LO = -2147483648.0;
constexpr double INT_HI = 2147483647.0;

// The baseline forms of the loops below that have a hand-written wide form;
// they define the results the wide forms reproduce.
int nearestClamped(double d) {
    return ugNearest(std::clamp(d, INT_LO, INT_HI));
}
int truncClamped(double d) {
    return static_cast<int>(std::clamp(d, INT_LO, INT_HI));
}
void differencesBase(int* out, const int* x, size_t n, double scale) {
    for (size_t i = 1; i < n; ++i)
        out[i] = nearestClamped((static_cast<double>(x[i]) - x[i - 1]) * scale);
}
void subtractBase(int* out, const int* x, const double* ref, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = truncClamped(x[i] - ref[i]);
}
void scaleTruncBase(int* out, const double* w, size_t n, double shift, double k) {
    for (size_t i = 0; i < n; ++i) out[i] = truncClamped((w[i] + shift) * k);
}
void subtractSaturateBase(int* out, const int* x, const int* ref, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int>(std::clamp(static_cast<long long>(x[i]) - ref[i],
                                             static_cast<long long>(INT_MIN),
                                             static_cast<long long>(INT_MAX)));
}
void offsetSaturateBase(int* out, const int* x, size_t n, int offset) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<int>(std::clamp(static_cast<long long>(x[i]) - offset,
                                             static_cast<long long>(INT_MIN),
                                             static_cast<long long>(INT_MAX)));
}
void offsetScaleTruncBase(int* out, const int* x, size_t n, int offset, double shift, double k) {
    const double off = offset;
    for (size_t i = 0; i < n; ++i) out[i] = truncClamped((x[i] - off + shift) * k);
}
void reverseCopyBase(int* __restrict out, const int* __restrict x, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = x[n - 1 - i];
}

#if defined(__x86_64__)
#define AVX2 __attribute__((target("avx2")))
FILTER_LOOPS(Avx2, AVX2)

AVX2 __m128i nearestClamped4(__m256d d) {
    d = _mm256_min_pd(_mm256_max_pd(d, _mm256_set1_pd(INT_LO)), _mm256_set1_pd(INT_HI));
    // Whole part and fraction as ugNearest takes them; the sums stay exact.
    const __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(d));
    const __m256d frac = _mm256_sub_pd(d, t);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(frac, _mm256_set1_pd(0.5), _CMP_GE_OQ), one);
    const __m256d down = _mm256_and_pd(_mm256_cmp_pd(frac, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one);
    return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(t, up), down));
}
// A NaN clamps to the low limit here; the scalar conversion of a NaN gives the
// same INT_MIN.
AVX2 __m128i truncClamped4(__m256d d) {
    d = _mm256_min_pd(_mm256_max_pd(d, _mm256_set1_pd(INT_LO)), _mm256_set1_pd(INT_HI));
    return _mm256_cvttpd_epi32(d);
}
AVX2 __m128i load4(const int* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
AVX2 __m256i load8(const int* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2 void store4(int* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
AVX2 void store8(int* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// a - b saturated at the int range.
AVX2 __m256i subSaturate8(__m256i a, __m256i b) {
    const __m256i r = _mm256_sub_epi32(a, b);
    const __m256i overflow =
        _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, r)), 31);
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT_MAX));
    return _mm256_blendv_epi8(r, limit, overflow);
}

AVX2 void differencesAvx2(int* out, const int* x, size_t n, double scale) {
    const __m256d s = _mm256_set1_pd(scale);
    size_t i = 1;
    // A scale of 1 neither rounds nor scales: the difference, saturated.
    if (scale == 1.0)
        for (; i + 8 <= n; i += 8) store8(out + i, subSaturate8(load8(x + i), load8(x + i - 1)));
    for (; i + 4 <= n; i += 4) {
        const __m256d d =
            _mm256_sub_pd(_mm256_cvtepi32_pd(load4(x + i)), _mm256_cvtepi32_pd(load4(x + i - 1)));
        store4(out + i, nearestClamped4(_mm256_mul_pd(d, s)));
    }
    for (; i < n; ++i) out[i] = nearestClamped((static_cast<double>(x[i]) - x[i - 1]) * scale);
}
AVX2 void subtractAvx2(int* out, const int* x, const double* ref, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        store4(out + i, truncClamped4(_mm256_sub_pd(_mm256_cvtepi32_pd(load4(x + i)),
                                                    _mm256_loadu_pd(ref + i))));
    for (; i < n; ++i) out[i] = truncClamped(x[i] - ref[i]);
}
AVX2 void scaleTruncAvx2(int* out, const double* w, size_t n, double shift, double k) {
    const __m256d sh = _mm256_set1_pd(shift), kk = _mm256_set1_pd(k);
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        store4(out + i,
               truncClamped4(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(w + i), sh), kk)));
    for (; i < n; ++i) out[i] = truncClamped((w[i] + shift) * k);
}
AVX2 void subtractSaturateAvx2(int* out, const int* x, const int* ref, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) store8(out + i, subSaturate8(load8(x + i), load8(ref + i)));
    subtractSaturateBase(out + i, x + i, ref + i, n - i);
}
AVX2 void offsetSaturateAvx2(int* out, const int* x, size_t n, int offset) {
    size_t i = 0;
    if (offset == 0) {
        std::copy(x, x + n, out);
        return;
    }
    const __m256i off = _mm256_set1_epi32(offset);
    for (; i + 8 <= n; i += 8) store8(out + i, subSaturate8(load8(x + i), off));
    offsetSaturateBase(out + i, x + i, n - i, offset);
}
AVX2 void offsetScaleTruncAvx2(int* out, const int* x, size_t n, int offset, double shift,
                               double k) {
    const __m256d off = _mm256_set1_pd(offset), sh = _mm256_set1_pd(shift), kk = _mm256_set1_pd(k);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d w = _mm256_sub_pd(_mm256_cvtepi32_pd(load4(x + i)), off);
        store4(out + i, truncClamped4(_mm256_mul_pd(_mm256_add_pd(w, sh), kk)));
    }
    offsetScaleTruncBase(out + i, x + i, n - i, offset, shift, k);
}
AVX2 void reverseCopyAvx2(int* out, const int* x, size_t n) {
    const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        store8(out + i, _mm256_permutevar8x32_epi32(load8(x + n - 8 - i), rev));
    for (; i < n; ++i) out[i] = x[n - 1 - i];
}

#else
#define blendRoundAvx2 blendRoundBase
#define lowestAvx2 lowestBase
#define accumulateAvx2 accumulateBase
#define divideRoundAvx2 divideRoundBase
#define offsetCopyAvx2 offsetCopyBase
#define differencesAvx2 differencesBase
#define subtractAvx2 subtractBase
#define scaleTruncAvx2 scaleTruncBase
#define reverseCopyAvx2 reverseCopyBase
#define offsetSaturateAvx2 offsetSaturateBase
#define subtractSaturateAvx2 subtractSaturateBase
#define offsetScaleTruncAvx2 offsetScaleTruncBase
#endif
#undef FILTER_LOOPS

}  // namespace

void blendRound(int* y, double* a, size_t n, double w, double keep) {
    wide() ? blendRoundAvx2(y, a, n, w, keep) : blendRoundBase(y, a, n, w, keep);
}
int lowest(const int* v, size_t n) {
    return wide() ? lowestAvx2(v, n) : lowestBase(v, n);
}
void accumulate(double* sum, const int* v, size_t n) {
    wide() ? accumulateAvx2(sum, v, n) : accumulateBase(sum, v, n);
}
void divideRound(int* out, const double* sum, size_t n, double count) {
    wide() ? divideRoundAvx2(out, sum, n, count) : divideRoundBase(out, sum, n, count);
}
void differences(int* out, const int* x, size_t n, double scale) {
    wide() ? differencesAvx2(out, x, n, scale) : differencesBase(out, x, n, scale);
}
void subtract(int* out, const int* x, const double* ref, size_t n) {
    wide() ? subtractAvx2(out, x, ref, n) : subtractBase(out, x, ref, n);
}
void offsetCopy(double* w, const int* x, size_t n, double offset) {
    wide() ? offsetCopyAvx2(w, x, n, offset) : offsetCopyBase(w, x, n, offset);
}
void scaleTrunc(int* out, const double* w, size_t n, double shift, double k) {
    wide() ? scaleTruncAvx2(out, w, n, shift, k) : scaleTruncBase(out, w, n, shift, k);
}
void subtractSaturate(int* out, const int* x, const int* ref, size_t n) {
    wide() ? subtractSaturateAvx2(out, x, ref, n) : subtractSaturateBase(out, x, ref, n);
}
void offsetSaturate(int* out, const int* x, size_t n, int offset) {
    wide() ? offsetSaturateAvx2(out, x, n, offset) : offsetSaturateBase(out, x, n, offset);
}
void offsetScaleTrunc(int* out, const int* x, size_t n, int offset, double shift, double k) {
    wide() ? offsetScaleTruncAvx2(out, x, n, offset, shift, k)
           : offsetScaleTruncBase(out, x, n, offset, shift, k);
}
void reverseCopy(int* out, const int* x, size_t n) {
    wide() ? reverseCopyAvx2(out, x, n) : reverseCopyBase(out, x, n);
}

}  // namespace filterloops
