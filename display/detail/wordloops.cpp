#include "display/detail/wordloops.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "display/detail/simd.h"

namespace filterloops {
namespace {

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

AVX2 __m256i load8(const int* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2 void store8(int* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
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
#else
#define pairWordsAvx2 pairWordsBase
#define threeInOneAvx2 threeInOneBase
#define interleave2Avx2 interleave2Base
#define interleave3Avx2 interleave3Base
#endif

bool wide() {
    return simd::level() >= simd::Avx2;
}

}  // namespace

size_t pairWords(int* out, const int* x, size_t n, unsigned* previous, bool msw) {
    return wide() ? pairWordsAvx2(out, x, n, previous, msw)
                  : pairWordsBase(out, x, n, previous, msw);
}
void threeInOne(int* out, const int* x, size_t pairs) {
    wide() ? threeInOneAvx2(out, x, pairs) : threeInOneBase(out, x, pairs);
}
void interleave2(int* out, const int* a, const int* b, size_t n) {
    wide() ? interleave2Avx2(out, a, b, n) : interleave2Base(out, a, b, n);
}
void interleave3(int* out, const int* a, const int* b, const int* c, size_t n) {
    wide() ? interleave3Avx2(out, a, b, c, n) : interleave3Base(out, a, b, c, n);
}

}  // namespace filterloops
