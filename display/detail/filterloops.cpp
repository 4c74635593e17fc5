#include "display/detail/filterloops.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "display/ugfilter.h"

namespace filterloops {
namespace {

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
unsigned pairValue(unsigned c, unsigned p, bool msw) {
    return msw ? (c >> 1) & 0x3FFFFFFFu : ((c & 1u) << 31) | (p & 0x7FFFFFFFu);
}
size_t pairWordsBase(int* out, const int* x, size_t n, unsigned* previous, bool msw) {
    size_t k = 0;
    unsigned p = *previous;
    for (size_t i = 0; i < n; ++i) {
        const unsigned c = static_cast<unsigned>(x[i]);
        out[k] = static_cast<int>(pairValue(c, p, msw));
        k += (c >> 31) & ~(p >> 31);
        p = c;
    }
    *previous = p;
    return k;
}
int sext16(unsigned v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}
void threeOfPair(int* r, unsigned lo, unsigned hi) {
    r[0] = sext16(lo);
    r[1] = sext16(((lo >> 16) & 0xFFF) | ((hi & 0xF) << 12));
    r[2] = static_cast<int>(((hi >> 4) & 0xFFFFFF) ^ 0x800000) - 0x800000;
}
void threeInOneBase(int* out, const int* x, size_t pairs) {
    for (size_t j = 0; j < pairs; ++j)
        threeOfPair(out + 3 * j, static_cast<unsigned>(x[2 * j]),
                    static_cast<unsigned>(x[2 * j + 1]));
}
void interleave2Base(int* __restrict out, const int* a, const int* b, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        out[2 * j] = a[j];
        out[2 * j + 1] = b[j];
    }
}
void interleave3Base(int* __restrict out, const int* a, const int* b, const int* c, size_t n) {
    for (size_t j = 0; j < n; ++j) {
        out[3 * j] = a[j];
        out[3 * j + 1] = b[j];
        out[3 * j + 2] = c[j];
    }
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

// For each 8-bit lane mask, the lanes that are set, lowest first, one byte each.
constexpr std::array<unsigned long long, 256> PACK = [] {
    std::array<unsigned long long, 256> t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned long long e = 0;
        int k = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (m & (1u << lane)) e |= static_cast<unsigned long long>(lane) << (8 * k++);
        t[m] = e;
    }
    return t;
}();

AVX2 size_t pairWordsAvx2(int* out, const int* x, size_t n, unsigned* previous, bool msw) {
    if (n == 0) return 0;
    size_t k = pairWordsBase(out, x, 1, previous, msw);
    const __m256i low31 = _mm256_set1_epi32(0x7FFFFFFF), low30 = _mm256_set1_epi32(0x3FFFFFFF);
    size_t i = 1;
    for (; i + 8 <= n; i += 8) {
        const __m256i c = load8(x + i), p = load8(x + i - 1);
        const __m256i v =
            msw ? _mm256_and_si256(_mm256_srli_epi32(c, 1), low30)
                : _mm256_or_si256(_mm256_slli_epi32(c, 31), _mm256_and_si256(p, low31));
        // A word with bit 31 set after one without.
        const unsigned m = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(p, c))));
        const __m256i idx =
            _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(PACK[m])));
        store8(out + k, _mm256_permutevar8x32_epi32(v, idx));
        k += static_cast<size_t>(__builtin_popcount(m));
    }
    *previous = static_cast<unsigned>(x[i - 1]);
    return k + pairWordsBase(out + k, x + i, n - i, previous, msw);
}

// One vector of an interleave of three: lanes picked from a, b and c, the
// masks saying which lanes come from b and which from c.
template <int BMASK, int CMASK>
AVX2 __m256i mix3(__m256i a, __m256i b, __m256i c, __m256i ia, __m256i ib, __m256i ic) {
    const __m256i r = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, ia),
                                         _mm256_permutevar8x32_epi32(b, ib), BMASK);
    return _mm256_blend_epi32(r, _mm256_permutevar8x32_epi32(c, ic), CMASK);
}
// Eight triples a[j], b[j], c[j] as 24 consecutive words.
AVX2 void store3x8(int* out, __m256i a, __m256i b, __m256i c) {
    store8(out, mix3<0x92, 0x24>(a, b, c, _mm256_setr_epi32(0, 0, 0, 1, 0, 0, 2, 0),
                                 _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 2),
                                 _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 0, 0)));
    store8(out + 8, mix3<0x24, 0x49>(a, b, c, _mm256_setr_epi32(0, 3, 0, 0, 4, 0, 0, 5),
                                     _mm256_setr_epi32(0, 0, 3, 0, 0, 4, 0, 0),
                                     _mm256_setr_epi32(2, 0, 0, 3, 0, 0, 4, 0)));
    store8(out + 16, mix3<0x49, 0x92>(a, b, c, _mm256_setr_epi32(0, 0, 6, 0, 0, 7, 0, 0),
                                      _mm256_setr_epi32(5, 0, 0, 6, 0, 0, 7, 0),
                                      _mm256_setr_epi32(0, 5, 0, 0, 6, 0, 0, 7)));
}

AVX2 void threeInOneAvx2(int* out, const int* x, size_t pairs) {
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    size_t j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m256i p0 = _mm256_permutevar8x32_epi32(load8(x + 2 * j), split);
        const __m256i p1 = _mm256_permutevar8x32_epi32(load8(x + 2 * j + 8), split);
        const __m256i lo = _mm256_permute2x128_si256(p0, p1, 0x20);
        const __m256i hi = _mm256_permute2x128_si256(p0, p1, 0x31);
        const __m256i r0 = _mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16);
        const __m256i t =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(lo, 16), _mm256_set1_epi32(0xFFF)),
                            _mm256_slli_epi32(_mm256_and_si256(hi, _mm256_set1_epi32(0xF)), 12));
        const __m256i r1 = _mm256_srai_epi32(_mm256_slli_epi32(t, 16), 16);
        const __m256i r2 = _mm256_srai_epi32(_mm256_slli_epi32(hi, 4), 8);
        store3x8(out + 3 * j, r0, r1, r2);
    }
    threeInOneBase(out + 3 * j, x + 2 * j, pairs - j);
}

AVX2 void interleave2Avx2(int* out, const int* a, const int* b, size_t n) {
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i va = load8(a + j), vb = load8(b + j);
        const __m256i lo = _mm256_unpacklo_epi32(va, vb), hi = _mm256_unpackhi_epi32(va, vb);
        store8(out + 2 * j, _mm256_permute2x128_si256(lo, hi, 0x20));
        store8(out + 2 * j + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    interleave2Base(out + 2 * j, a + j, b + j, n - j);
}
AVX2 void interleave3Avx2(int* out, const int* a, const int* b, const int* c, size_t n) {
    size_t j = 0;
    for (; j + 8 <= n; j += 8) store3x8(out + 3 * j, load8(a + j), load8(b + j), load8(c + j));
    interleave3Base(out + 3 * j, a + j, b + j, c + j, n - j);
}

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
#define offsetCopyAvx2 offsetCopyBase
#define differencesAvx2 differencesBase
#define subtractAvx2 subtractBase
#define scaleTruncAvx2 scaleTruncBase
#define reverseCopyAvx2 reverseCopyBase
#define offsetSaturateAvx2 offsetSaturateBase
#define subtractSaturateAvx2 subtractSaturateBase
#define offsetScaleTruncAvx2 offsetScaleTruncBase
#define pairWordsAvx2 pairWordsBase
#define threeInOneAvx2 threeInOneBase
#define interleave2Avx2 interleave2Base
#define interleave3Avx2 interleave3Base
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
void subtractSaturate(int* out, const int* x, const int* ref, size_t n) {
    _avx2 ? subtractSaturateAvx2(out, x, ref, n) : subtractSaturateBase(out, x, ref, n);
}
void offsetSaturate(int* out, const int* x, size_t n, int offset) {
    _avx2 ? offsetSaturateAvx2(out, x, n, offset) : offsetSaturateBase(out, x, n, offset);
}
void offsetScaleTrunc(int* out, const int* x, size_t n, int offset, double shift, double k) {
    _avx2 ? offsetScaleTruncAvx2(out, x, n, offset, shift, k)
          : offsetScaleTruncBase(out, x, n, offset, shift, k);
}
void reverseCopy(int* out, const int* x, size_t n) {
    _avx2 ? reverseCopyAvx2(out, x, n) : reverseCopyBase(out, x, n);
}
size_t pairWords(int* out, const int* x, size_t n, unsigned* previous, bool msw) {
    return _avx2 ? pairWordsAvx2(out, x, n, previous, msw)
                 : pairWordsBase(out, x, n, previous, msw);
}
void threeInOne(int* out, const int* x, size_t pairs) {
    _avx2 ? threeInOneAvx2(out, x, pairs) : threeInOneBase(out, x, pairs);
}
void interleave2(int* out, const int* a, const int* b, size_t n) {
    _avx2 ? interleave2Avx2(out, a, b, n) : interleave2Base(out, a, b, n);
}
void interleave3(int* out, const int* a, const int* b, const int* c, size_t n) {
    _avx2 ? interleave3Avx2(out, a, b, c, n) : interleave3Base(out, a, b, c, n);
}

}  // namespace filterloops
