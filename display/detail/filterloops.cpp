#include "display/detail/filterloops.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
// GCC's AVX-512 intrinsics start from deliberately undefined vectors, which its
// flow analysis reports as maybe uninitialized where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

#include "display/detail/simd.h"
#include "display/filters/ugfilter.h"

namespace filterloops {
namespace {

bool wide() {
    return simd::level() >= simd::Avx2;
}

// The line average as the filter has always computed it; blendRoundWide gives
// the same words and averages.
void blendRoundBase(const int* in, int* out, double* a, size_t n, double w, double keep) {
    for (size_t i = 0; i < n; ++i) {
        a[i] = w * in[i] + keep * a[i];
        out[i] = ugNearest(a[i]);
    }
}

#define FILTER_LOOPS(suffix, attr)                                                       \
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
// The whole-number form of offsetScaleTrunc (see exactGain): words below lo
// and above hi saturate, the others give (x - c) * k, which is in the int
// range there, so the wrapping arithmetic is exact.
struct IntGain {
    int c, k, lo, hi;
};
int gainInt(int x, const IntGain& g) {
    if (x < g.lo) return INT_MIN;
    if (x > g.hi) return INT_MAX;
    return static_cast<int>((static_cast<unsigned>(x) - static_cast<unsigned>(g.c)) *
                            static_cast<unsigned>(g.k));
}
void extremesBase(const int* v, size_t n, int* lo, int* hi) {
    int l = v[0], h = v[0];
    for (size_t i = 1; i < n; ++i) {
        l = std::min(l, v[i]);
        h = std::max(h, v[i]);
    }
    *lo = l;
    *hi = h;
}
// With lo, also the extremes of x.
void gainIntBase(int* out, const int* x, size_t n, const IntGain& g, int* lo, int* hi) {
    for (size_t i = 0; i < n; ++i) out[i] = gainInt(x[i], g);
    if (lo) extremesBase(x, n, lo, hi);
}
// (x - offset + shift) * k rounds nowhere in doubles when shift and k are whole,
// |shift| <= 2^31 and 1 <= k <= 2^20: the sum stays within 2^33 and the product
// within 2^53. Its truncation is then the whole number (x - c) * k, c = offset -
// shift, saturated; words x below lo (v * k < INT_MIN for v = x - c) give
// INT_MIN, above hi INT_MAX. Parameters where every word saturates one way stay
// with the double form.
bool exactGain(int offset, double shift, double k, IntGain* g) {
    if (!(k >= 1 && k <= 1048576 && k == std::trunc(k))) return false;
    if (!(std::fabs(shift) <= 2147483648.0 && shift == std::trunc(shift))) return false;
    const long long c = offset - static_cast<long long>(shift);
    const long long kk = static_cast<long long>(k);
    // One division: INT_MAX / k is 2^31 / k but where k divides 2^31.
    const unsigned below = 2147483648u / static_cast<unsigned>(kk);
    const long long above =
        below * static_cast<unsigned long long>(kk) == 2147483648u ? below - 1 : below;
    const long long lo = c - below, hi = c + above;
    if (lo > INT_MAX || hi < INT_MIN) return false;
    g->c = static_cast<int>(static_cast<unsigned>(c & 0xFFFFFFFFLL));
    g->k = static_cast<int>(kk);
    g->lo = static_cast<int>(std::max<long long>(lo, INT_MIN));
    g->hi = static_cast<int>(std::min<long long>(hi, INT_MAX));
    return true;
}
int subSaturate(int a, int b) {
    return static_cast<int>(std::clamp(static_cast<long long>(a) - b,
                                       static_cast<long long>(INT_MIN),
                                       static_cast<long long>(INT_MAX)));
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

// a - b saturated at the int range. It overflowed where a and b differ in
// sign and the difference's sign is not a's; the limit then has a's sign.
// blendv_ps picks by the sign bit of each word, so the masks need no shift.
AVX2 __m256i subSaturate8(__m256i a, __m256i b) {
    const __m256i r = _mm256_sub_epi32(a, b);
    const __m256 overflow =
        _mm256_castsi256_ps(_mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, r)));
    const __m256 limit =
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(INT_MAX)),
                         _mm256_castsi256_ps(_mm256_set1_epi32(INT_MIN)), _mm256_castsi256_ps(a));
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(r), limit, overflow));
}

// The saturated differences for i = 1 .. n-1 (n >= 9), or the plain ones,
// which tell whether any overflowed (the sign bit of (a ^ b) & (a ^ r)). One
// load per 8 words; the words before them come from the last load by a shuffle.
template <bool SATURATE>
AVX2 __m256i step8(__m256i a, __m256i b, __m256i& over) {
    if (SATURATE) return subSaturate8(a, b);
    const __m256i r = _mm256_sub_epi32(a, b);
    over = _mm256_or_si256(over, _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, r)));
    return r;
}
template <bool SATURATE>
AVX2 bool stepsAvx2(int* out, const int* x, size_t n) {
    __m256i over = _mm256_setzero_si256();
    __m256i last = load8(x + 1);
    store8(out + 1, step8<SATURATE>(last, load8(x), over));
    size_t i = 9;
    for (; i + 8 <= n; i += 8) {
        const __m256i cur = load8(x + i);
        store8(out + i,
               step8<SATURATE>(
                   cur, _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(last, cur, 0x21), 12),
                   over));
        last = cur;
    }
    for (; i < n; ++i) out[i] = subSaturate(x[i], x[i - 1]);
    return _mm256_movemask_ps(_mm256_castsi256_ps(over)) != 0;
}
AVX2 void differencesAvx2(int* out, const int* x, size_t n, double scale) {
    size_t i = 1;
    // A scale of 1 neither rounds nor scales: the difference, saturated. Few
    // blocks overflow: the plain differences first, and the saturated ones
    // again where any did.
    if (scale == 1.0 && n >= 9) {
        if (stepsAvx2<false>(out, x, n)) stepsAvx2<true>(out, x, n);
        return;
    }
    const __m256d s = _mm256_set1_pd(scale);
    for (; i + 4 <= n; i += 4) {
        const __m256d d =
            _mm256_sub_pd(_mm256_cvtepi32_pd(load4(x + i)), _mm256_cvtepi32_pd(load4(x + i - 1)));
        store4(out + i, nearestClamped4(_mm256_mul_pd(d, s)));
    }
    for (; i < n; ++i) out[i] = nearestClamped((static_cast<double>(x[i]) - x[i - 1]) * scale);
}
// w * in + keep * a of four words.
AVX2 __m256d blend4(const int* in, const double* a, __m256d w, __m256d keep) {
    return _mm256_add_pd(_mm256_mul_pd(w, _mm256_cvtepi32_pd(load4(in))),
                         _mm256_mul_pd(keep, _mm256_loadu_pd(a)));
}
#define AVX2_FMA __attribute__((target("avx2,fma")))
// The same where w * in is exact: its rounding then changes nothing, so one
// fused multiply-add of it and the rounded keep * a rounds where the sum does.
// It saves a multiply of the few the conversions leave room for.
AVX2_FMA __m256d blend4Exact(const int* in, const double* a, __m256d w, __m256d keep) {
    return _mm256_fmadd_pd(w, _mm256_cvtepi32_pd(load4(in)),
                           _mm256_mul_pd(keep, _mm256_loadu_pd(a)));
}
// The rounding as a sum with 0.5 less half an ulp of it, carrying the value's
// sign (a blend by the sign bit picks the signed half), then truncated. For every
// value within the int range that sum reaches the next whole number exactly where
// the fraction reaches one half, so it gives ugNearest's words, NaN (INT_MIN)
// included.
AVX2 __m128i nearest4(__m256d v) {
    const __m256d up = _mm256_set1_pd(0.49999999999999994);
    const __m256d down = _mm256_set1_pd(-0.49999999999999994);
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_blendv_pd(up, down, v)));
}
// blendRound of the whole groups of four words, sixteen at a time, all read
// before the first is written, so in may be out; returns the words done. The
// conversions bound it: the words go out in fours as they are converted rather
// than joined into one wide store first. The scalar tail stays out of these:
// where fused multiply-adds are allowed, the compiler may fuse its sums.
#define BLEND_ROUND_STEPS(suffix, attr, blend)                                                  \
    attr size_t blendRoundSteps##suffix(const int* in, int* out, double* a, size_t n, double w, \
                                        double keep) {                                          \
        const __m256d vw = _mm256_set1_pd(w), vk = _mm256_set1_pd(keep);                        \
        size_t i = 0;                                                                           \
        for (; i + 16 <= n; i += 16) {                                                          \
            const __m256d v0 = blend(in + i, a + i, vw, vk);                                    \
            const __m256d v1 = blend(in + i + 4, a + i + 4, vw, vk);                            \
            const __m256d v2 = blend(in + i + 8, a + i + 8, vw, vk);                            \
            const __m256d v3 = blend(in + i + 12, a + i + 12, vw, vk);                          \
            _mm256_storeu_pd(a + i, v0);                                                        \
            _mm256_storeu_pd(a + i + 4, v1);                                                    \
            _mm256_storeu_pd(a + i + 8, v2);                                                    \
            _mm256_storeu_pd(a + i + 12, v3);                                                   \
            store4(out + i, nearest4(v0));                                                      \
            store4(out + i + 4, nearest4(v1));                                                  \
            store4(out + i + 8, nearest4(v2));                                                  \
            store4(out + i + 12, nearest4(v3));                                                 \
        }                                                                                       \
        for (; i + 4 <= n; i += 4) {                                                            \
            const __m256d v = blend(in + i, a + i, vw, vk);                                     \
            _mm256_storeu_pd(a + i, v);                                                         \
            store4(out + i, nearest4(v));                                                       \
        }                                                                                       \
        return i;                                                                               \
    }
BLEND_ROUND_STEPS(, AVX2, blend4)
BLEND_ROUND_STEPS(Exact, AVX2_FMA, blend4Exact)
#undef BLEND_ROUND_STEPS

// Fused multiply-add has its own feature bit, though every AVX2 processor has it.
bool fmaHere() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}
// w * in is exact for every int word where w is a power of two whose products
// with the int range stay normal and finite: the weights 1 / depth of the
// depths that are powers of two.
bool exactWeight(double w) {
    int e = 0;
    return std::frexp(w, &e) == 0.5 && e > -1000 && e < 990;
}
AVX2 void blendRoundWide(const int* in, int* out, double* a, size_t n, double w, double keep) {
    const size_t i = exactWeight(w) && fmaHere() ? blendRoundStepsExact(in, out, a, n, w, keep)
                                                 : blendRoundSteps(in, out, a, n, w, keep);
    blendRoundBase(in + i, out + i, a + i, n - i, w, keep);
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
// As gainIntAvx512: the plain product with the extremes of x first, and the
// saturated gain again for a block with a word beyond lo or hi.
template <bool MULTIPLY, bool SATURATE>
AVX2 void gainPassAvx2(int* out, const int* x, size_t n, const IntGain& g, int* lo, int* hi) {
    const __m256i c = _mm256_set1_epi32(g.c), k = _mm256_set1_epi32(g.k);
    const __m256i low = _mm256_set1_epi32(g.lo), high = _mm256_set1_epi32(g.hi);
    const __m256i mx = _mm256_set1_epi32(INT_MAX), mn = _mm256_set1_epi32(INT_MIN);
    __m256i l = mx, h = mn;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = load8(x + i);
        __m256i r = _mm256_sub_epi32(v, c);
        if (MULTIPLY) r = _mm256_mullo_epi32(r, k);
        if (SATURATE) {
            r = _mm256_blendv_epi8(r, mx, _mm256_cmpgt_epi32(v, high));
            r = _mm256_blendv_epi8(r, mn, _mm256_cmpgt_epi32(low, v));
        } else {
            l = _mm256_min_epi32(l, v);
            h = _mm256_max_epi32(h, v);
        }
        store8(out + i, r);
    }
    gainIntBase(out + i, x + i, n - i, g, nullptr, nullptr);
    if (!SATURATE) {
        alignas(32) int ls[9], hs[9];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ls), l);
        _mm256_store_si256(reinterpret_cast<__m256i*>(hs), h);
        ls[8] = INT_MAX;
        hs[8] = INT_MIN;
        if (i < n) extremesBase(x + i, n - i, ls + 8, hs + 8);
        *lo = *std::min_element(ls, ls + 9);
        *hi = *std::max_element(hs, hs + 9);
    }
}
AVX2 void gainIntAvx2(int* out, const int* x, size_t n, const IntGain& g, int* lo, int* hi) {
    // Without the extremes the one saturating pass is the quicker at this width.
    if (!lo)
        return g.k == 1 ? gainPassAvx2<false, true>(out, x, n, g, nullptr, nullptr)
                        : gainPassAvx2<true, true>(out, x, n, g, nullptr, nullptr);
    int l, h;
    g.k == 1 ? gainPassAvx2<false, false>(out, x, n, g, &l, &h)
             : gainPassAvx2<true, false>(out, x, n, g, &l, &h);
    if (l < g.lo || h > g.hi)
        g.k == 1 ? gainPassAvx2<false, true>(out, x, n, g, nullptr, nullptr)
                 : gainPassAvx2<true, true>(out, x, n, g, nullptr, nullptr);
    *lo = l;
    *hi = h;
}
AVX2 void extremesAvx2(const int* v, size_t n, int* lo, int* hi) {
    if (n < 8) return extremesBase(v, n, lo, hi);
    __m256i l = load8(v), h = l;
    for (size_t i = 8; i + 8 <= n; i += 8) {
        const __m256i w = load8(v + i);
        l = _mm256_min_epi32(l, w);
        h = _mm256_max_epi32(h, w);
    }
    // The last 8 words again: min and max do not mind a word taken twice.
    const __m256i w = load8(v + n - 8);
    l = _mm256_min_epi32(l, w);
    h = _mm256_max_epi32(h, w);
    alignas(32) int ls[8], hs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ls), l);
    _mm256_store_si256(reinterpret_cast<__m256i*>(hs), h);
    *lo = *std::min_element(ls, ls + 8);
    *hi = *std::max_element(hs, hs + 8);
}

AVX2 void reverseCopyAvx2(int* out, const int* x, size_t n) {
    const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        store8(out + i, _mm256_permutevar8x32_epi32(load8(x + n - 8 - i), rev));
    for (; i < n; ++i) out[i] = x[n - 1 - i];
}

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

// The first n (< 16) words.
AVX512 __mmask16 head16(size_t n) {
    return static_cast<__mmask16>((1u << n) - 1);
}
AVX512 __mmask8 head8(size_t n) {
    return static_cast<__mmask8>((1u << n) - 1);
}
AVX512 __m512i load16(const int* p) {
    return _mm512_loadu_si512(p);
}

// As subSaturate8: the sign bit of (a ^ b) & (a ^ r) marks an overflow, where
// r has the wrong sign, so the limit is INT_MIN ^ (r >> 31).
AVX512 __m512i subSaturate16(__m512i a, __m512i b) {
    const __m512i r = _mm512_sub_epi32(a, b);
    const __mmask16 overflow = _mm512_movepi32_mask(_mm512_ternarylogic_epi32(a, b, r, 0x18));
    return _mm512_mask_xor_epi32(r, overflow, _mm512_srai_epi32(r, 31), _mm512_set1_epi32(INT_MIN));
}
AVX512 __m256i nearestClamped8(__m512d d) {
    d = _mm512_min_pd(_mm512_max_pd(d, _mm512_set1_pd(INT_LO)), _mm512_set1_pd(INT_HI));
    const __m256i t = _mm512_cvttpd_epi32(d);
    const __m512d frac = _mm512_sub_pd(d, _mm512_cvtepi32_pd(t));
    const __mmask8 up = _mm512_cmp_pd_mask(frac, _mm512_set1_pd(0.5), _CMP_GE_OQ);
    const __mmask8 down = _mm512_cmp_pd_mask(frac, _mm512_set1_pd(-0.5), _CMP_LE_OQ);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i r = _mm256_mask_add_epi32(t, up, t, one);
    return _mm256_mask_sub_epi32(r, down, r, one);
}
AVX512 __m256i truncClamped8(__m512d d) {
    d = _mm512_min_pd(_mm512_max_pd(d, _mm512_set1_pd(INT_LO)), _mm512_set1_pd(INT_HI));
    return _mm512_cvttpd_epi32(d);
}

// The saturated differences of x for i = 1 .. n-1 (SATURATE), or the plain
// ones; these tell whether any overflowed. One load per 16 words; the words
// before them are the last load's top word and the new load's lower 15.
template <bool SATURATE>
AVX512 __m512i step16(__m512i cur, __m512i before, __m512i& overflow) {
    if (SATURATE) return subSaturate16(cur, before);
    const __m512i r = _mm512_sub_epi32(cur, before);
    // The sign bit of (a ^ b) & (a ^ r), gathered.
    overflow = _mm512_or_si512(overflow, _mm512_ternarylogic_epi32(cur, before, r, 0x18));
    return r;
}
template <bool SATURATE>
AVX512 bool steps16(int* out, const int* x, size_t n) {
    __m512i over = _mm512_setzero_si512();
    __m512i last = _mm512_set1_epi32(x[0]);
    size_t i = 1;
    for (; i + 16 <= n; i += 16) {
        const __m512i cur = load16(x + i);
        _mm512_storeu_si512(out + i,
                            step16<SATURATE>(cur, _mm512_alignr_epi32(cur, last, 15), over));
        last = cur;
    }
    if (i < n) {
        const __mmask16 m = head16(n - i);
        const __m512i cur = _mm512_maskz_loadu_epi32(m, x + i);
        _mm512_mask_storeu_epi32(out + i, m,
                                 step16<SATURATE>(cur, _mm512_alignr_epi32(cur, last, 15), over));
    }
    return _mm512_movepi32_mask(over) != 0;
}

AVX512 void differencesAvx512(int* out, const int* x, size_t n, double scale) {
    if (n < 2) return;
    size_t i = 1;
    if (scale == 1.0) {
        // Few blocks overflow: the plain differences, and the saturated ones
        // again where any did.
        if (steps16<false>(out, x, n)) steps16<true>(out, x, n);
        return;
    }
    const __m512d s = _mm512_set1_pd(scale);
    for (; i + 8 <= n; i += 8) {
        const __m512d d =
            _mm512_sub_pd(_mm512_cvtepi32_pd(load8(x + i)), _mm512_cvtepi32_pd(load8(x + i - 1)));
        store8(out + i, nearestClamped8(_mm512_mul_pd(d, s)));
    }
    if (i < n) {
        const __mmask8 m = head8(n - i);
        const __m512d d = _mm512_sub_pd(_mm512_cvtepi32_pd(_mm256_maskz_loadu_epi32(m, x + i)),
                                        _mm512_cvtepi32_pd(_mm256_maskz_loadu_epi32(m, x + i - 1)));
        _mm256_mask_storeu_epi32(out + i, m, nearestClamped8(_mm512_mul_pd(d, s)));
    }
}
AVX512 void offsetScaleTruncAvx512(int* out, const int* x, size_t n, int offset, double shift,
                                   double k) {
    const __m512d off = _mm512_set1_pd(offset), sh = _mm512_set1_pd(shift), kk = _mm512_set1_pd(k);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d w = _mm512_sub_pd(_mm512_cvtepi32_pd(load8(x + i)), off);
        store8(out + i, truncClamped8(_mm512_mul_pd(_mm512_add_pd(w, sh), kk)));
    }
    if (i < n) {
        const __mmask8 m = head8(n - i);
        const __m512d w =
            _mm512_sub_pd(_mm512_cvtepi32_pd(_mm256_maskz_loadu_epi32(m, x + i)), off);
        _mm256_mask_storeu_epi32(out + i, m,
                                 truncClamped8(_mm512_mul_pd(_mm512_add_pd(w, sh), kk)));
    }
}
// The gain's numbers in every word, held in registers through the loop (the
// stores could otherwise alias an IntGain in memory).
struct Gain16 {
    __m512i c, k, lo, hi;
};
AVX512 Gain16 gain16Of(const IntGain& g) {
    return {_mm512_set1_epi32(g.c), _mm512_set1_epi32(g.k), _mm512_set1_epi32(g.lo),
            _mm512_set1_epi32(g.hi)};
}
template <bool MULTIPLY>
AVX512 __m512i gain16(__m512i v, const Gain16& g) {
    __m512i r = _mm512_sub_epi32(v, g.c);
    if (MULTIPLY) r = _mm512_mullo_epi32(r, g.k);
    r = _mm512_mask_mov_epi32(r, _mm512_cmpgt_epi32_mask(v, g.hi), _mm512_set1_epi32(INT_MAX));
    return _mm512_mask_mov_epi32(r, _mm512_cmplt_epi32_mask(v, g.lo), _mm512_set1_epi32(INT_MIN));
}
// Words before the next 64-byte boundary of x, so that the loads after them
// do not span two cache lines.
size_t toLine(const int* x, size_t n) {
    return std::min(n, (16 - reinterpret_cast<uintptr_t>(x) / sizeof(int) % 16) % 16);
}
// One pass over x: the saturated gain, or (SATURATE false) the plain product,
// which is right while no word is beyond lo and hi, with the extremes of x.
template <bool MULTIPLY, bool SATURATE>
AVX512 __m512i gainOrProduct16(__m512i v, const Gain16& g) {
    if (SATURATE) return gain16<MULTIPLY>(v, g);
    const __m512i r = _mm512_sub_epi32(v, g.c);
    return MULTIPLY ? _mm512_mullo_epi32(r, g.k) : r;
}
template <bool MULTIPLY, bool SATURATE>
AVX512 void gainPart(int* out, const int* x, __mmask16 m, const Gain16& g, __m512i& l, __m512i& h) {
    const __m512i v = _mm512_maskz_loadu_epi32(m, x);
    _mm512_mask_storeu_epi32(out, m, gainOrProduct16<MULTIPLY, SATURATE>(v, g));
    if (!SATURATE) {
        l = _mm512_mask_min_epi32(l, m, l, v);
        h = _mm512_mask_max_epi32(h, m, h, v);
    }
}
template <bool MULTIPLY, bool SATURATE>
AVX512 void gainPass(int* out, const int* x, size_t n, const Gain16& g, int* lo, int* hi) {
    __m512i l = _mm512_set1_epi32(INT_MAX), h = _mm512_set1_epi32(INT_MIN);
    size_t i = toLine(out, n);
    if (i > 0) gainPart<MULTIPLY, SATURATE>(out, x, head16(i), g, l, h);
    // Two rows a round, each with its own extremes.
    __m512i l2 = l, h2 = h;
    for (; i + 32 <= n; i += 32) {
        const __m512i v = _mm512_loadu_si512(x + i);
        const __m512i v2 = _mm512_loadu_si512(x + i + 16);
        _mm512_store_si512(out + i, gainOrProduct16<MULTIPLY, SATURATE>(v, g));
        _mm512_store_si512(out + i + 16, gainOrProduct16<MULTIPLY, SATURATE>(v2, g));
        if (!SATURATE) {
            l = _mm512_min_epi32(l, v);
            h = _mm512_max_epi32(h, v);
            l2 = _mm512_min_epi32(l2, v2);
            h2 = _mm512_max_epi32(h2, v2);
        }
    }
    if (!SATURATE) {
        l = _mm512_min_epi32(l, l2);
        h = _mm512_max_epi32(h, h2);
    }
    for (; i + 16 <= n; i += 16) {
        const __m512i v = _mm512_loadu_si512(x + i);
        _mm512_store_si512(out + i, gainOrProduct16<MULTIPLY, SATURATE>(v, g));
        if (!SATURATE) {
            l = _mm512_min_epi32(l, v);
            h = _mm512_max_epi32(h, v);
        }
    }
    if (i < n) gainPart<MULTIPLY, SATURATE>(out + i, x + i, head16(n - i), g, l, h);
    if (!SATURATE) {
        *lo = _mm512_reduce_min_epi32(l);
        *hi = _mm512_reduce_max_epi32(h);
    }
}
// Few blocks reach a limit: the plain product first, and the saturated gain
// again where the extremes show a word beyond lo or hi.
AVX512 void gainIntAvx512(int* out, const int* x, size_t n, const IntGain& gain, int* lo, int* hi) {
    const Gain16 g = gain16Of(gain);
    int l, h;
    gain.k == 1 ? gainPass<false, false>(out, x, n, g, &l, &h)
                : gainPass<true, false>(out, x, n, g, &l, &h);
    if (l < gain.lo || h > gain.hi)
        gain.k == 1 ? gainPass<false, true>(out, x, n, g, nullptr, nullptr)
                    : gainPass<true, true>(out, x, n, g, nullptr, nullptr);
    if (lo) {
        *lo = l;
        *hi = h;
    }
}
AVX512 void extremesAvx512(const int* v, size_t n, int* lo, int* hi) {
    __m512i l = _mm512_set1_epi32(INT_MAX), h = _mm512_set1_epi32(INT_MIN);
    size_t i = toLine(v, n);
    if (i > 0) {
        const __mmask16 m = head16(i);
        const __m512i w = _mm512_maskz_loadu_epi32(m, v);
        l = _mm512_mask_min_epi32(l, m, l, w);
        h = _mm512_mask_max_epi32(h, m, h, w);
    }
    for (; i + 16 <= n; i += 16) {
        const __m512i w = _mm512_load_si512(v + i);
        l = _mm512_min_epi32(l, w);
        h = _mm512_max_epi32(h, w);
    }
    if (i < n) {
        const __mmask16 m = head16(n - i);
        const __m512i w = _mm512_maskz_loadu_epi32(m, v + i);
        l = _mm512_mask_min_epi32(l, m, l, w);
        h = _mm512_mask_max_epi32(h, m, h, w);
    }
    *lo = _mm512_reduce_min_epi32(l);
    *hi = _mm512_reduce_max_epi32(h);
}
AVX512 void reverseCopyAvx512(int* out, const int* x, size_t n) {
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i rev = _mm512_sub_epi32(_mm512_set1_epi32(15), lanes);
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_si512(out + i, _mm512_permutexvar_epi32(rev, load16(x + n - 16 - i)));
    if (i < n) {
        // The last r words out are x[r - 1] .. x[0].
        const size_t r = n - i;
        const __m512i from = _mm512_sub_epi32(_mm512_set1_epi32(static_cast<int>(r) - 1), lanes);
        const __mmask16 m = head16(r);
        _mm512_mask_storeu_epi32(out + i, m,
                                 _mm512_permutexvar_epi32(from, _mm512_maskz_loadu_epi32(m, x)));
    }
}

#else
#define differencesAvx512 differencesAvx2
#define reverseCopyAvx512 reverseCopyAvx2
#define offsetScaleTruncAvx512 offsetScaleTruncAvx2
#define gainIntAvx2 gainIntBase
#define gainIntAvx512 gainIntBase
#define extremesAvx2 extremesBase
#define extremesAvx512 extremesBase
#define blendRoundWide blendRoundBase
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

void blendRound(const int* in, int* out, double* a, size_t n, double w, double keep) {
    wide() ? blendRoundWide(in, out, a, n, w, keep) : blendRoundBase(in, out, a, n, w, keep);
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
    const simd::Level l = simd::level();
    l >= simd::Avx512 ? differencesAvx512(out, x, n, scale)
    : l >= simd::Avx2 ? differencesAvx2(out, x, n, scale)
                      : differencesBase(out, x, n, scale);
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
OffsetScale offsetScaleOf(int offset, double shift, double k) {
    OffsetScale s;
    s.offset = offset;
    s.shift = shift;
    s.k = k;
    IntGain g;
    if (exactGain(offset, shift, k, &g)) {
        s.whole = true;
        s.c = g.c;
        s.kWhole = g.k;
        s.lo = g.lo;
        s.hi = g.hi;
    }
    return s;
}
void offsetScaleTrunc(int* out, const int* x, size_t n, const OffsetScale& s, int* lo, int* hi) {
    if (n == 0) return;
    const simd::Level l = simd::level();
    if (s.whole) {
        const IntGain g{s.c, s.kWhole, s.lo, s.hi};
        l >= simd::Avx512 ? gainIntAvx512(out, x, n, g, lo, hi)
        : l >= simd::Avx2 ? gainIntAvx2(out, x, n, g, lo, hi)
                          : gainIntBase(out, x, n, g, lo, hi);
        return;
    }
    l >= simd::Avx512 ? offsetScaleTruncAvx512(out, x, n, s.offset, s.shift, s.k)
    : l >= simd::Avx2 ? offsetScaleTruncAvx2(out, x, n, s.offset, s.shift, s.k)
                      : offsetScaleTruncBase(out, x, n, s.offset, s.shift, s.k);
    if (lo) extremes(x, n, lo, hi);
}
void extremes(const int* v, size_t n, int* lo, int* hi) {
    const simd::Level l = simd::level();
    l >= simd::Avx512 ? extremesAvx512(v, n, lo, hi)
    : l >= simd::Avx2 ? extremesAvx2(v, n, lo, hi)
                      : extremesBase(v, n, lo, hi);
}
void reverseCopy(int* out, const int* x, size_t n) {
    const simd::Level l = simd::level();
    l >= simd::Avx512 ? reverseCopyAvx512(out, x, n)
    : l >= simd::Avx2 ? reverseCopyAvx2(out, x, n)
                      : reverseCopyBase(out, x, n);
}

}  // namespace filterloops
