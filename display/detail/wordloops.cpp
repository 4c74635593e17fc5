#include "display/detail/wordloops.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// The 512-bit intrinsics start their results from a deliberately undefined
// vector, which gcc 12 takes for an uninitialised read once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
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
// The smallest magnitude that no longer fits once drop bits are dropped.
uint64_t raxiLimit(int drop) {
    return drop >= 18 ? 1ull << 48 : 1ull << (30 + drop);
}
// Pairs begin..end of raxiPairs, their small bits or'ed into small; returns
// whether all fit.
bool raxiRange(int* out, const int* x, size_t begin, size_t end, int drop, uint64_t* small) {
    const uint64_t limit = raxiLimit(drop);
    bool fits = true;
    for (size_t i = begin; i < end; ++i) {
        const uint64_t raw =
            (static_cast<uint64_t>(static_cast<unsigned>(x[2 * i])) & 0xFFFFFF) |
            (static_cast<uint64_t>(static_cast<unsigned>(x[2 * i + 1]) & 0xFFFFFF) << 24);
        // Bit 47 of raw is the sign: bits 48..63 of s copy it.
        const uint64_t s = 0 - (raw >> 47);
        const uint64_t a = ((raw | (s << 48)) ^ s) - s;
        small[i / 64] |= static_cast<uint64_t>(a <= 1048575) << (i % 64);
        fits = fits && a < limit;
        out[i] = static_cast<int>(static_cast<unsigned>(((a >> drop) ^ s) - s));
    }
    return fits;
}
bool raxiWordsBase(int* out, const int* x, size_t pairs) {
    bool fits = true;
    for (size_t i = 0; i < pairs; ++i) {
        const unsigned lo = static_cast<unsigned>(x[2 * i]),
                       hi = static_cast<unsigned>(x[2 * i + 1]);
        const long long raw =
            static_cast<long long>(lo & 0xFFFFFF) | static_cast<long long>(hi & 0xFFFFFF) << 24;
        const long long v = raw >= 1LL << 47 ? raw - (1LL << 48) : raw;
        fits = fits && v >= -1073741823 && v <= 1073741823;
        out[i] = static_cast<int>((lo & 0xFFFFFF) | hi << 24);
    }
    return fits;
}
void clearMasks(uint64_t* small, size_t pairs) {
    for (size_t k = 0; k < (pairs + 63) / 64; ++k) small[k] = 0;
}
bool raxiPairsBase(int* out, const int* x, size_t pairs, int drop, uint64_t* small) {
    clearMasks(small, pairs);
    return raxiRange(out, x, 0, pairs, drop, small);
}

#if defined(__x86_64__)
#define AVX2 __attribute__((target("avx2")))
#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

AVX2 __m256i load8(const int* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2 void store8(int* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
AVX512 __m512i load16(const int* p) {
    return _mm512_loadu_si512(p);
}
AVX512 void store16(int* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

// ---------------------------------------------------------------- pairWords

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

template <bool MSW>
AVX2 __m256i pairValues8(__m256i c, __m256i p) {
    return MSW ? _mm256_and_si256(_mm256_srli_epi32(c, 1), _mm256_set1_epi32(0x3FFFFFFF))
               : _mm256_or_si256(_mm256_slli_epi32(c, 31),
                                 _mm256_and_si256(p, _mm256_set1_epi32(0x7FFFFFFF)));
}
// Eight words from x[i] on (x[i - 1] readable), packed at out + k; returns the new k.
template <bool MSW>
AVX2 size_t pairStep8(int* out, size_t k, const int* x, size_t i) {
    const __m256i c = load8(x + i), p = load8(x + i - 1);
    // A word with bit 31 set after one without.
    const unsigned m =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(p, c))));
    const __m256i idx =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&PACK[m])));
    // A closing word never follows one: at most four of eight lanes close.
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + k),
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(pairValues8<MSW>(c, p), idx)));
    return k + static_cast<size_t>(__builtin_popcount(m));
}
// Sixteen words that alternate low, high from a low word: each pair is
// whole, so its word comes from its own two lanes.
template <bool MSW>
AVX2 __m256i alternating8(__m256i c, __m256i d) {
    // Words 0 2 of c, 0 2 of d, 4 6 of c, 4 6 of d (and the same of 1 3 ...).
    const __m256i hi = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(c), _mm256_castsi256_ps(d), _MM_SHUFFLE(3, 1, 3, 1)));
    __m256i r;
    if (MSW) {
        r = _mm256_and_si256(_mm256_srli_epi32(hi, 1), _mm256_set1_epi32(0x3FFFFFFF));
    } else {
        const __m256i lo = _mm256_castps_si256(_mm256_shuffle_ps(
            _mm256_castsi256_ps(c), _mm256_castsi256_ps(d), _MM_SHUFFLE(2, 0, 2, 0)));
        r = _mm256_or_si256(_mm256_slli_epi32(hi, 31),
                            _mm256_and_si256(lo, _mm256_set1_epi32(0x7FFFFFFF)));
    }
    return _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0));
}
template <bool MSW>
AVX2 size_t pairWordsAvx2(int* out, const int* x, size_t n, unsigned* previous) {
    if (n == 0) return 0;
    size_t k = pairWordsBase(out, x, 1, previous, MSW);
    size_t i = 1;
    // As in the 512-bit form: steady pairs from x[i] or x[i - 1] on, the one
    // the last steady round had tried first, at a pace that does not follow
    // the words.
    auto steady = [](__m256i c, __m256i d) AVX2 {
        return (static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(c))) |
                static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(d))) << 8) == 0xAAAA;
    };
    size_t lead = 0;
    for (; i + 16 <= n; i += 16) {
        const int* w = x + i - lead;
        if (steady(load8(w), load8(w + 8))) {
            store8(out + k, alternating8<MSW>(load8(w), load8(w + 8)));
            k += 8;
            continue;
        }
        const int* other = x + i - (1 - lead);
        if (steady(load8(other), load8(other + 8))) {
            store8(out + k, alternating8<MSW>(load8(other), load8(other + 8)));
            k += 8;
            lead = 1 - lead;
            continue;
        }
        k = pairStep8<MSW>(out, k, x, i);
        k = pairStep8<MSW>(out, k, x, i + 8);
    }
    for (; i + 8 <= n; i += 8) k = pairStep8<MSW>(out, k, x, i);
    *previous = static_cast<unsigned>(x[i - 1]);
    return k + pairWordsBase(out + k, x + i, n - i, previous, MSW);
}

template <bool MSW>
AVX512 __m512i pairValues16(__m512i c, __m512i p) {
    return MSW ? _mm512_and_si512(_mm512_srli_epi32(c, 1), _mm512_set1_epi32(0x3FFFFFFF))
               // c << 31 | (p & 0x7FFFFFFF)
               : _mm512_ternarylogic_epi32(_mm512_slli_epi32(c, 31), p,
                                           _mm512_set1_epi32(0x7FFFFFFF), 0xF8);
}
// The lanes m of sixteen words c (the word before each in p), packed at out + k.
template <bool MSW>
AVX512 void packLanes16(int* out, size_t k, __m512i c, __m512i p, __mmask16 m) {
    // Packed in a register, then stored: packing straight to memory is slow.
    // At most eight of sixteen lanes close, as a closing word never follows one.
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + k),
        _mm512_castsi512_si256(_mm512_maskz_compress_epi32(m, pairValues16<MSW>(c, p))));
}
// Sixteen words c, the word before each in p, packed at out + k; returns the new k.
template <bool MSW>
AVX512 size_t pairStep16(int* out, size_t k, __m512i c, __m512i p) {
    const __mmask16 m = _mm512_movepi32_mask(_mm512_andnot_si512(p, c));
    packLanes16<MSW>(out, k, c, p, m);
    return k + static_cast<size_t>(__builtin_popcount(m));
}
// The even and the odd words of 32.
constexpr std::array<int, 16> EVEN_WORDS = {0,  2,  4,  6,  8,  10, 12, 14,
                                            16, 18, 20, 22, 24, 26, 28, 30};
constexpr std::array<int, 16> ODD_WORDS = {1,  3,  5,  7,  9,  11, 13, 15,
                                           17, 19, 21, 23, 25, 27, 29, 31};
// Thirty-two words that alternate low, high from a low word: each pair is
// whole, so its word comes from its own two lanes, sixteen in order.
template <bool MSW>
AVX512 __m512i alternating16(__m512i c, __m512i d, __m512i even, __m512i odd) {
    const __m512i hi = _mm512_permutex2var_epi32(c, odd, d);
    if (MSW) return _mm512_and_si512(_mm512_srli_epi32(hi, 1), _mm512_set1_epi32(0x3FFFFFFF));
    const __m512i lo = _mm512_permutex2var_epi32(c, even, d);
    return _mm512_ternarylogic_epi32(_mm512_slli_epi32(hi, 31), lo, _mm512_set1_epi32(0x7FFFFFFF),
                                     0xF8);
}
template <bool MSW>
AVX512 size_t pairWordsAvx512(int* out, const int* x, size_t n, unsigned* previous) {
    if (n == 0) return 0;
    const __m512i even = _mm512_loadu_si512(EVEN_WORDS.data()),
                  odd = _mm512_loadu_si512(ODD_WORDS.data());
    // Bit 31 of the odd words.
    const __m512i highs = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull));
    const __m512i sign = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    // Whether 32 words alternate low, high, low, high, ... Tested in vectors:
    // the mask registers are slow to reach the integer unit.
    auto steady = [&](__m512i c, __m512i d) AVX512 {
        // (c ^ h) | (d ^ h)
        return _mm512_test_epi32_mask(_mm512_ternarylogic_epi32(c, d, highs, 0x7E), sign) == 0;
    };
    size_t k = 0, i = 0;
    // A steady stream has its pairs either from x[i] on (a low word closes
    // nothing, so the word before does not count) or from x[i - 1] on; a
    // block of odd length flips it. The inner loop runs the steady rounds at
    // the start the last one had (lead 1 for x[i - 1], never in the first
    // round); a round that fails there tries the other start, else packs its
    // words. The rounds keep their pace whatever the words: random words
    // would mispredict a step that followed them.
    size_t lead = 0;
    for (; i + 32 <= n; i += 32) {
        for (; i + 32 <= n; i += 32) {
            const int* at = x + i - lead;
            const __m512i c = load16(at), d = load16(at + 16);
            if (!steady(c, d)) break;
            store16(out + k, alternating16<MSW>(c, d, even, odd));
            k += 16;
        }
        if (i + 32 > n) break;
        // The words, and the word before each.
        const __m512i c = load16(x + i), d = load16(x + i + 16);
        const __m512i pc =
            i > 0 ? load16(x + i - 1)
                  : _mm512_alignr_epi32(c, _mm512_set1_epi32(static_cast<int>(*previous)), 15);
        const __m512i pd = load16(x + i + 15);
        // From x[i - 1]: x[i + 31] follows a high word, so it closes nothing.
        if (lead == 0 ? steady(pc, pd) : steady(c, d)) {
            store16(out + k, lead == 0 ? alternating16<MSW>(pc, pd, even, odd)
                                       : alternating16<MSW>(c, d, even, odd));
            k += 16;
            lead = 1 - lead;
            continue;
        }
        k = pairStep16<MSW>(out, k, c, pc);
        k = pairStep16<MSW>(out, k, d, pd);
    }
    // Lane 15 holds the word before x[i].
    __m512i before = _mm512_set1_epi32(i > 0 ? x[i - 1] : static_cast<int>(*previous));
    if (i + 16 <= n) {
        const __m512i c = load16(x + i);
        k = pairStep16<MSW>(out, k, c, _mm512_alignr_epi32(c, before, 15));
        before = c;
        i += 16;
    }
    if (i < n) {
        const __mmask16 tail = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __m512i c = _mm512_maskz_loadu_epi32(tail, x + i),
                      p = _mm512_alignr_epi32(c, before, 15);
        const __mmask16 m = _mm512_movepi32_mask(_mm512_andnot_si512(p, c)) & tail;
        const unsigned count = static_cast<unsigned>(__builtin_popcount(m));
        _mm512_mask_storeu_epi32(out + k, static_cast<__mmask16>((1u << count) - 1),
                                 _mm512_maskz_compress_epi32(m, pairValues16<MSW>(c, p)));
        k += count;
    }
    *previous = static_cast<unsigned>(x[n - 1]);
    return k;
}

// --------------------------------------------------------------- threeInOne

// The wide forms build each output word from two 16-bit halves of the input
// with one shuffle and take its field out with a left and an arithmetic right
// shift. The first field's word is lo, the last one's hi; the middle one's is
// lo's upper half below hi's lower half, whose low 12 bits stay as they are.
// The input half (0 = low half of the first word) that half h of output word w
// comes from, the input read from word base on.
constexpr int fieldHalf(int w, int h, int base) {
    const int j = w / 3, lo = 2 * (2 * j - base), hi = lo + 2;
    return w % 3 == 0 ? lo + h : w % 3 == 2 ? hi + h : h == 0 ? lo + 1 : hi;
}
constexpr int fieldLeft(int w) {
    return w % 3 == 0 ? 16 : w % 3 == 1 ? 12 : 4;
}
constexpr int fieldRight(int w) {
    return w % 3 == 2 ? 8 : 16;
}
constexpr int fieldKept(int w) {
    return w % 3 == 1 ? 0xFFF : 0;
}

// Eight pairs in three vectors of eight output words; each 128-bit lane of
// them shuffles bytes of the four input words from window[lane] on.
struct ThreeOf8 {
    int8_t shuffle[3][32];
    int window[6];
    int left[3][8], right[3][8], kept[3][8];
};
constexpr ThreeOf8 makeThreeOf8() {
    ThreeOf8 t{};
    for (int lane = 0; lane < 6; ++lane) {
        const int start = 2 * (4 * lane / 3);
        t.window[lane] = start;
        for (int b = 0; b < 16; ++b)
            t.shuffle[lane / 2][16 * (lane % 2) + b] =
                static_cast<int8_t>(2 * fieldHalf(4 * lane + b / 4, b % 4 / 2, start) + b % 2);
    }
    for (int w = 0; w < 24; ++w) {
        t.left[w / 8][w % 8] = fieldLeft(w);
        t.right[w / 8][w % 8] = fieldRight(w);
        t.kept[w / 8][w % 8] = fieldKept(w);
    }
    return t;
}
constexpr ThreeOf8 THREE8 = makeThreeOf8();

// Sixteen pairs in three vectors of sixteen output words; vector g permutes
// the 16-bit halves of the sixteen input words from 8 g on.
struct ThreeOf16 {
    int16_t halves[3][32];
    int left[3][16], right[3][16], kept[3][16];
};
constexpr ThreeOf16 makeThreeOf16() {
    ThreeOf16 t{};
    for (int w = 0; w < 48; ++w) {
        const int g = w / 16, d = w % 16;
        for (int h = 0; h < 2; ++h)
            t.halves[g][2 * d + h] = static_cast<int16_t>(fieldHalf(w, h, 8 * g));
        t.left[g][d] = fieldLeft(w);
        t.right[g][d] = fieldRight(w);
        t.kept[g][d] = fieldKept(w);
    }
    return t;
}
constexpr ThreeOf16 THREE16 = makeThreeOf16();

// Every shuffle stays inside the words it loads.
constexpr bool threeTablesFit() {
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 32; ++b)
            if (THREE8.shuffle[g][b] < 0 || THREE8.shuffle[g][b] > 15 || THREE16.halves[g][b] < 0 ||
                THREE16.halves[g][b] > 31)
                return false;
    return THREE8.window[5] + 4 <= 16;
}
static_assert(threeTablesFit(), "a field shuffle reads outside its words");

AVX2 __m256i table8(const int* t) {
    return load8(t);
}
AVX2 void threeInOneAvx2(int* out, const int* x, size_t pairs) {
    __m256i shuffle[3], left[3], right[3], kept[3];
    for (int g = 0; g < 3; ++g) {
        shuffle[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(THREE8.shuffle[g]));
        left[g] = table8(THREE8.left[g]);
        right[g] = table8(THREE8.right[g]);
        kept[g] = table8(THREE8.kept[g]);
    }
    size_t j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const int* in = x + 2 * j;
        for (int g = 0; g < 3; ++g) {
            const __m256i w = _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + THREE8.window[2 * g]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + THREE8.window[2 * g + 1])),
                1);
            const __m256i v = _mm256_shuffle_epi8(w, shuffle[g]);
            const __m256i s = _mm256_srav_epi32(_mm256_sllv_epi32(v, left[g]), right[g]);
            store8(out + 3 * j + 8 * g,
                   _mm256_or_si256(_mm256_and_si256(kept[g], v), _mm256_andnot_si256(kept[g], s)));
        }
    }
    threeInOneBase(out + 3 * j, x + 2 * j, pairs - j);
}

// Output vector g of sixteen pairs from the words its halves come from.
AVX512 __m512i threeGroup(int g, __m512i w) {
    const __m512i v = _mm512_permutexvar_epi16(_mm512_loadu_si512(THREE16.halves[g]), w);
    const __m512i s = _mm512_srav_epi32(_mm512_sllv_epi32(v, _mm512_loadu_si512(THREE16.left[g])),
                                        _mm512_loadu_si512(THREE16.right[g]));
    // kept ? v : s, bit by bit
    return _mm512_ternarylogic_epi32(_mm512_loadu_si512(THREE16.kept[g]), v, s, 0xCA);
}
AVX512 void threeInOneAvx512(int* out, const int* x, size_t pairs) {
    size_t j = 0;
    for (; j + 16 <= pairs; j += 16) {
        const int* in = x + 2 * j;
        for (int g = 0; g < 3; ++g)
            store16(out + 3 * j + 16 * g, threeGroup(g, load16(in + 8 * g)));
    }
    if (j == pairs) return;
    // The last pairs with masked loads and stores: vector g reads words
    // 8 g .. 8 g + 15 and writes 16 g .. 16 g + 15.
    const unsigned words = static_cast<unsigned>(2 * (pairs - j)),
                   results = static_cast<unsigned>(3 * (pairs - j));
    auto lanes = [](unsigned n, unsigned from) {
        const unsigned k = n <= from ? 0 : std::min(n - from, 16u);
        return static_cast<__mmask16>((1u << k) - 1);
    };
    for (int g = 0; g < 3; ++g) {
        const unsigned at = 8u * static_cast<unsigned>(g), to = 16u * static_cast<unsigned>(g);
        if (results <= to) break;
        _mm512_mask_storeu_epi32(
            out + 3 * j + to, lanes(results, to),
            threeGroup(g, _mm512_maskz_loadu_epi32(lanes(words, at), x + 2 * j + at)));
    }
}

// ------------------------------------------------------------- interleaves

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
// Within each 128-bit lane, a0 a3 a2 a1, b1 b0 b3 b2 and c2 c1 c0 c3 blend to
// the twelve words a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3; the lanes' thirds
// are then put in order.
AVX2 void interleave3Avx2(int* out, const int* a, const int* b, const int* c, size_t n) {
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i ra = _mm256_shuffle_epi32(load8(a + j), _MM_SHUFFLE(1, 2, 3, 0));
        const __m256i rb = _mm256_shuffle_epi32(load8(b + j), _MM_SHUFFLE(2, 3, 0, 1));
        const __m256i rc = _mm256_shuffle_epi32(load8(c + j), _MM_SHUFFLE(3, 0, 1, 2));
        const __m256i t0 = _mm256_blend_epi32(_mm256_blend_epi32(ra, rb, 0x22), rc, 0x44);
        const __m256i t1 = _mm256_blend_epi32(_mm256_blend_epi32(rb, rc, 0x22), ra, 0x44);
        const __m256i t2 = _mm256_blend_epi32(_mm256_blend_epi32(rc, ra, 0x22), rb, 0x44);
        store8(out + 3 * j, _mm256_permute2x128_si256(t0, t1, 0x20));
        store8(out + 3 * j + 8, _mm256_permute2x128_si256(t2, t0, 0x30));
        store8(out + 3 * j + 16, _mm256_permute2x128_si256(t1, t2, 0x31));
    }
    interleave3Base(out + 3 * j, a + j, b + j, c + j, n - j);
}
// Each vector of sixteen output words takes its a and b words with one
// two-source permute and its c words with a masked permute.
struct Interleave3Of16 {
    int ab[3][16], c[3][16];
    unsigned short fromC[3];
};
constexpr Interleave3Of16 makeInterleave3Of16() {
    Interleave3Of16 t{};
    for (int w = 0; w < 48; ++w) {
        const int g = w / 16, d = w % 16, j = w / 3;
        t.ab[g][d] = w % 3 == 0 ? j : w % 3 == 1 ? 16 + j : 0;
        t.c[g][d] = w % 3 == 2 ? j : 0;
        if (w % 3 == 2) t.fromC[g] = static_cast<unsigned short>(t.fromC[g] | 1u << d);
    }
    return t;
}
constexpr Interleave3Of16 INTERLEAVE3 = makeInterleave3Of16();

AVX512 void interleave3Avx512(int* out, const int* a, const int* b, const int* c, size_t n) {
    __m512i ab[3], fromC[3];
    for (int g = 0; g < 3; ++g) {
        ab[g] = _mm512_loadu_si512(INTERLEAVE3.ab[g]);
        fromC[g] = _mm512_loadu_si512(INTERLEAVE3.c[g]);
    }
    size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m512i va = load16(a + j), vb = load16(b + j), vc = load16(c + j);
        for (int g = 0; g < 3; ++g)
            store16(out + 3 * j + 16 * g,
                    _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(va, ab[g], vb),
                                                  INTERLEAVE3.fromC[g], fromC[g], vc));
    }
    if (j == n) return;
    // The last words take one masked round: the lanes beyond the ends are
    // neither read nor written.
    const unsigned r = static_cast<unsigned>(n - j);
    const __mmask16 in = static_cast<__mmask16>((1u << r) - 1);
    const __m512i va = _mm512_maskz_loadu_epi32(in, a + j),
                  vb = _mm512_maskz_loadu_epi32(in, b + j),
                  vc = _mm512_maskz_loadu_epi32(in, c + j);
    for (unsigned g = 0; g < 3 && 16 * g < 3 * r; ++g) {
        const unsigned words = std::min(16u, 3 * r - 16 * g);
        const __mmask16 to = static_cast<__mmask16>((1u << words) - 1);
        _mm512_mask_storeu_epi32(
            out + 3 * j + 16 * g, to,
            _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(va, ab[g], vb),
                                          INTERLEAVE3.fromC[g], fromC[g], vc));
    }
}

// ---------------------------------------------------------------- raxiPairs

// Bytes 0..2 and 4..6 of each pair to bytes 2..7: the value times 2^16.
constexpr long long RAXI_LO = static_cast<long long>(0x0605040201008080ull);
constexpr long long RAXI_HI = static_cast<long long>(0x0E0D0C0A09088080ull);
AVX2 __m256i raxiBytes256() {
    return _mm256_set_epi64x(RAXI_HI, RAXI_LO, RAXI_HI, RAXI_LO);
}
struct Raxi4 {
    __m256i r, small, over;
};
// Four pairs: the results in the low words of the lanes, the small and too
// large lanes.
AVX2 Raxi4 raxi4(__m256i w, __m256i bytes, __m128i drop, __m256i maxFit) {
    const __m256i x = _mm256_shuffle_epi8(w, bytes);
    const __m256i s = _mm256_cmpgt_epi64(_mm256_setzero_si256(), x);
    // |x| read unsigned, also for -2^63.
    const __m256i a = _mm256_srli_epi64(_mm256_sub_epi64(_mm256_xor_si256(x, s), s), 16);
    const __m256i r = _mm256_sub_epi64(_mm256_xor_si256(_mm256_srl_epi64(a, drop), s), s);
    return {r, _mm256_cmpgt_epi64(_mm256_set1_epi64x(1048576), a), _mm256_cmpgt_epi64(a, maxFit)};
}
AVX2 bool raxiPairsAvx2(int* out, const int* x, size_t pairs, int drop, uint64_t* small) {
    clearMasks(small, pairs);
    const __m256i bytes = raxiBytes256();
    const __m128i shift = _mm_cvtsi32_si128(drop);
    const __m256i maxFit = _mm256_set1_epi64x(static_cast<long long>(raxiLimit(drop) - 1));
    __m256i over = _mm256_setzero_si256();
    // Built in a register: an or into memory each step waits on the last.
    uint64_t mask = 0;
    size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const Raxi4 a = raxi4(load8(x + 2 * i), bytes, shift, maxFit);
        const Raxi4 b = raxi4(load8(x + 2 * i + 8), bytes, shift, maxFit);
        over = _mm256_or_si256(over, _mm256_or_si256(a.over, b.over));
        const unsigned m = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(a.small))) |
                           static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(b.small)))
                               << 4;
        mask |= static_cast<uint64_t>(m) << (i % 64);
        if ((i + 8) % 64 == 0) small[i / 64] = std::exchange(mask, 0);
        // Low words of pairs 0 1 4 5 2 3 6 7, then in order.
        const __m256i r = _mm256_castps_si256(_mm256_shuffle_ps(
            _mm256_castsi256_ps(a.r), _mm256_castsi256_ps(b.r), _MM_SHUFFLE(2, 0, 2, 0)));
        store8(out + i, _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    if (i % 64 != 0) small[i / 64] = mask;
    const bool fits = _mm256_testz_si256(over, over) != 0;
    return raxiRange(out, x, i, pairs, drop, small) && fits;
}
AVX512 bool raxiPairsAvx512(int* out, const int* x, size_t pairs, int drop, uint64_t* small) {
    clearMasks(small, pairs);
    const __m512i bytes =
        _mm512_set_epi64(RAXI_HI, RAXI_LO, RAXI_HI, RAXI_LO, RAXI_HI, RAXI_LO, RAXI_HI, RAXI_LO);
    const __m128i shift = _mm_cvtsi32_si128(drop);
    const __m512i limit = _mm512_set1_epi64(static_cast<long long>(raxiLimit(drop)));
    const __m512i smallMax = _mm512_set1_epi64(1048575);
    __mmask8 over = 0;
    uint64_t mask = 0;
    size_t i = 0;
    // The last round takes the pairs left with masked loads and stores.
    for (; i < pairs; i += 8) {
        const size_t left = pairs - i;
        const __mmask8 lanes = left >= 8 ? 0xFF : static_cast<__mmask8>((1u << left) - 1);
        const __m512i w = left >= 8 ? load16(x + 2 * i)
                                    : _mm512_maskz_loadu_epi32(
                                          static_cast<__mmask16>((1u << 2 * left) - 1), x + 2 * i);
        const __m512i v = _mm512_srai_epi64(_mm512_shuffle_epi8(w, bytes), 16);
        const __m512i a = _mm512_abs_epi64(v);
        over = static_cast<__mmask8>(over | _mm512_cmpge_epu64_mask(a, limit));
        mask |= static_cast<uint64_t>(_mm512_mask_cmple_epu64_mask(lanes, a, smallMax)) << (i % 64);
        if ((i + 8) % 64 == 0) small[i / 64] = std::exchange(mask, 0);
        const __m512i q = _mm512_srl_epi64(a, shift);
        const __m512i r =
            _mm512_mask_sub_epi64(q, _mm512_movepi64_mask(v), _mm512_setzero_si512(), q);
        _mm256_mask_storeu_epi32(out + i, lanes, _mm512_cvtepi64_epi32(r));
    }
    if (i % 64 != 0) small[(i - 1) / 64] = mask;
    return over == 0;
}

// raxiWords in 32-bit lanes. A value lies within +-1073741823 when bits 30..47
// agree, that is when bits 6..23 of the high word plus 64 leave bits 7..23
// clear, and it is not -2^30: the only word then below -1073741823.
constexpr long long RAXI_WORD_ADD = 64LL << 32;
constexpr long long RAXI_WORD_BITS = 0xFFFF80LL << 32;
constexpr int RAXI_WORD_LEAST = -1073741823;
// Per 128-bit lane bytes 0..2 of the low word and byte 0 of the high word of
// its two pairs to the lane's low eight bytes (the high eight are zero).
constexpr long long RAXI_WORDS_LO = static_cast<long long>(0x0C0A090804020100ull);
constexpr long long RAXI_WORDS_HI = -1;

AVX2 bool raxiWordsAvx2(int* out, const int* x, size_t pairs) {
    const __m256i bytes =
        _mm256_set_epi64x(RAXI_WORDS_HI, RAXI_WORDS_LO, RAXI_WORDS_HI, RAXI_WORDS_LO);
    // The same to the high eight bytes, for the second vector.
    const __m256i bytesUp =
        _mm256_set_epi64x(RAXI_WORDS_LO, RAXI_WORDS_HI, RAXI_WORDS_LO, RAXI_WORDS_HI);
    const __m256i add = _mm256_set1_epi64x(RAXI_WORD_ADD);
    __m256i bits = _mm256_setzero_si256();
    __m256i least = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        const __m256i a = load8(x + 2 * i), b = load8(x + 2 * i + 8);
        bits = _mm256_or_si256(bits,
                               _mm256_or_si256(_mm256_add_epi32(a, add), _mm256_add_epi32(b, add)));
        // Pairs 0 1 4 5 2 3 6 7, then in order.
        const __m256i r = _mm256_blend_epi32(_mm256_shuffle_epi8(a, bytes),
                                             _mm256_shuffle_epi8(b, bytesUp), 0xCC);
        const __m256i o = _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0));
        least = _mm256_min_epi32(least, o);
        store8(out + i, o);
    }
    const bool fits =
        _mm256_testz_si256(bits, _mm256_set1_epi64x(RAXI_WORD_BITS)) != 0 &&
        _mm256_testz_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(RAXI_WORD_LEAST), least),
                           _mm256_set1_epi32(-1)) != 0;
    return raxiWordsBase(out + i, x + 2 * i, pairs - i) && fits;
}
struct RaxiWords16 {
    __m512i bytes, even, add, bits, least;
};
// Sixteen pairs in a and b to their words; bits and least take on their checks.
AVX512 __m512i raxiWords16(RaxiWords16& s, __m512i a, __m512i b) {
    s.bits = _mm512_ternarylogic_epi32(s.bits, _mm512_add_epi32(a, s.add),
                                       _mm512_add_epi32(b, s.add), 0xFE);
    const __m512i o = _mm512_permutex2var_epi64(_mm512_shuffle_epi8(a, s.bytes), s.even,
                                                _mm512_shuffle_epi8(b, s.bytes));
    s.least = _mm512_min_epi32(s.least, o);
    return o;
}
AVX512 bool raxiWordsAvx512(int* out, const int* x, size_t pairs) {
    RaxiWords16 s = {_mm512_set_epi64(RAXI_WORDS_HI, RAXI_WORDS_LO, RAXI_WORDS_HI, RAXI_WORDS_LO,
                                      RAXI_WORDS_HI, RAXI_WORDS_LO, RAXI_WORDS_HI, RAXI_WORDS_LO),
                     _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), _mm512_set1_epi64(RAXI_WORD_ADD),
                     _mm512_setzero_si512(), _mm512_setzero_si512()};
    size_t i = 0;
    for (; i + 16 <= pairs; i += 16)
        store16(out + i, raxiWords16(s, load16(x + 2 * i), load16(x + 2 * i + 16)));
    if (i < pairs) {
        // The pairs left by masked loads and a masked store; the zeros loaded
        // beyond them fit.
        const unsigned left = static_cast<unsigned>(pairs - i), words = (1u << 2 * left) - 1;
        const __m512i o = raxiWords16(
            s, _mm512_maskz_loadu_epi32(static_cast<__mmask16>(words), x + 2 * i),
            _mm512_maskz_loadu_epi32(static_cast<__mmask16>(words >> 16), x + 2 * i + 16));
        _mm512_mask_storeu_epi32(out + i, static_cast<__mmask16>((1u << left) - 1), o);
    }
    return _mm512_test_epi64_mask(s.bits, _mm512_set1_epi64(RAXI_WORD_BITS)) == 0 &&
           _mm512_reduce_min_epi32(s.least) >= RAXI_WORD_LEAST;
}
#else
#define raxiWordsAvx2 raxiWordsBase
#define raxiWordsAvx512 raxiWordsBase
#define raxiPairsAvx2 raxiPairsBase
#define raxiPairsAvx512 raxiPairsBase
template <bool MSW>
size_t pairWordsAvx2(int* out, const int* x, size_t n, unsigned* previous) {
    return pairWordsBase(out, x, n, previous, MSW);
}
#define pairWordsAvx512 pairWordsAvx2
#define threeInOneAvx2 threeInOneBase
#define threeInOneAvx512 threeInOneBase
#define interleave2Avx2 interleave2Base
#define interleave3Avx2 interleave3Base
#define interleave3Avx512 interleave3Base
#endif

bool wide() {
    return simd::level() >= simd::Avx2;
}
bool widest() {
    return simd::level() >= simd::Avx512;
}

}  // namespace

size_t pairWords(int* out, const int* x, size_t n, unsigned* previous, bool msw) {
    if (widest())
        return msw ? pairWordsAvx512<true>(out, x, n, previous)
                   : pairWordsAvx512<false>(out, x, n, previous);
    if (wide())
        return msw ? pairWordsAvx2<true>(out, x, n, previous)
                   : pairWordsAvx2<false>(out, x, n, previous);
    return pairWordsBase(out, x, n, previous, msw);
}
void threeInOne(int* out, const int* x, size_t pairs) {
    widest() ? threeInOneAvx512(out, x, pairs)
    : wide() ? threeInOneAvx2(out, x, pairs)
             : threeInOneBase(out, x, pairs);
}
void interleave2(int* out, const int* a, const int* b, size_t n) {
    wide() ? interleave2Avx2(out, a, b, n) : interleave2Base(out, a, b, n);
}
void interleave3(int* out, const int* a, const int* b, const int* c, size_t n) {
    widest() ? interleave3Avx512(out, a, b, c, n)
    : wide() ? interleave3Avx2(out, a, b, c, n)
             : interleave3Base(out, a, b, c, n);
}
bool raxiPairs(int* out, const int* x, size_t pairs, int drop, uint64_t* small) {
    return widest() ? raxiPairsAvx512(out, x, pairs, drop, small)
           : wide() ? raxiPairsAvx2(out, x, pairs, drop, small)
                    : raxiPairsBase(out, x, pairs, drop, small);
}
bool raxiWords(int* out, const int* x, size_t pairs) {
    return widest() ? raxiWordsAvx512(out, x, pairs)
           : wide() ? raxiWordsAvx2(out, x, pairs)
                    : raxiWordsBase(out, x, pairs);
}
int smallRunAfter(const uint64_t* small, size_t pairs, int run, bool* eleven) {
    if (!eleven) {
        // Only the end counts: the small pairs after the last one that is not.
        int tail = 0;
        for (size_t k = (pairs + 63) / 64; k-- > 0;) {
            const int bits = pairs - k * 64 >= 64 ? 64 : static_cast<int>(pairs - k * 64);
            const uint64_t m = small[k] << (64 - bits);
            const int ones = ~m == 0 ? 64 : __builtin_clzll(~m);
            if (ones < bits) return std::min(tail + ones, 11);
            tail += bits;
            if (tail >= 11) return 11;
        }
        return std::min(run + tail, 11);
    }
    for (size_t k = 0; k * 64 < pairs; ++k) {
        const unsigned bits = pairs - k * 64 >= 64 ? 64u : static_cast<unsigned>(pairs - k * 64);
        const uint64_t valid = bits == 64 ? ~0ull : (1ull << bits) - 1;
        const uint64_t m = small[k] & valid;
        if (m == valid) {
            run = run + static_cast<int>(bits) >= 11 ? 11 : run + static_cast<int>(bits);
            if (run >= 11) *eleven = true;
            continue;
        }
        // The leading ones continue the run; a run of eleven inside the word
        // shows as a bit i with bits i..i + 10 set.
        const int lead = __builtin_ctzll(~m);
        const uint64_t two = m & (m >> 1), four = two & (two >> 2), eight = four & (four >> 4);
        if ((lead > 0 && run + lead >= 11) || (eight & (four >> 7)) != 0) *eleven = true;
        const int trail = __builtin_clzll(~(m << (64 - bits)));
        run = trail >= 11 ? 11 : trail;
    }
    return run;
}

}  // namespace filterloops
