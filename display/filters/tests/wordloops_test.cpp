// Known answers of the adapters' word loops: pairs split across calls, the
// fields of packed records, interleaves.
#include "display/detail/wordloops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/filters/tests/simdlevels.h"

namespace {

// Words with random bits, also bit 31, so that every lane mask turns up.
std::vector<int> randomWords(size_t n, uint32_t seed) {
    // The same seed gives the same words on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition, and the shifted xor mixes high bits into the low ones.
    std::vector<int> w(n);
    for (int& v : w) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int>(seed ^ (seed >> 15) * 0x2545F491u);
    }
    return w;
}

// Fills the output before a call. A loop that writes past its allowed end changes one of these
// words and is caught.
constexpr int GUARD = 0x5A5A5A5A;

// A high word (bit 31) after a low one closes a pair; a high word after a high
// one, or a low word, gives nothing.
const std::vector<int> PAIR_WORDS = {int(0x80000001u),
                                     0x10,
                                     int(0x80000002u),
                                     int(0x80000003u),
                                     0x7FFFFFFF,
                                     int(0xC0000003u),
                                     0x20,
                                     0x21,
                                     0x22,
                                     int(0x80000000u),
                                     0x30,
                                     int(0x80000005u),
                                     int(0x80000007u),
                                     0x40000000,
                                     int(0x80000008u),
                                     0x2,
                                     int(0x80000009u),
                                     0x3};

// Without msw a pair gives the low word's 31 bits with bit 0 of the high word on top: 5, then
// 0x80000001, gives 0x80000005. With msw it gives bits 1 to 30 of the high word: 0xC0000003 gives
// 0x20000001.
void PairWordsPackTheClosedPairs() {
    struct Case {
        bool msw;
        std::vector<unsigned> want;
    };
    const Case cases[] = {
        {false, {0x80000005u, 0x10u, 0xFFFFFFFFu, 0x22u, 0x80000030u, 0x40000000u, 0x80000002u}},
        {true, {0u, 1u, 0x20000001u, 0u, 2u, 4u, 4u}},
    };
    for (const Case& c : cases) {
        // Whole, and split in two calls that hand the last word on.
        for (size_t split : {PAIR_WORDS.size(), size_t{9}, size_t{1}}) {
            std::vector<int> out(PAIR_WORDS.size() + 8);
            // A low word before the stream, so the very first high word closes a pair with it.
            unsigned previous = 5;
            size_t n =
                filterloops::pairWords(out.data(), PAIR_WORDS.data(), split, &previous, c.msw);
            n += filterloops::pairWords(out.data() + n, PAIR_WORDS.data() + split,
                                        PAIR_WORDS.size() - split, &previous, c.msw);
            // The last word of the stream, handed on although it closed no pair.
            EXPECT_EQ(previous, 3u);
            std::vector<unsigned> got;
            for (size_t i = 0; i < n; ++i) got.push_back(static_cast<unsigned>(out[i]));
            EXPECT_EQ(got, c.want) << "msw " << c.msw << ", split at " << split;
        }
    }
}

// The closed pairs of a stream, straight from the rule: the words that follow
// one without bit 31 and have it themselves.
std::vector<int> closedPairs(const std::vector<int>& x, unsigned previous, bool msw) {
    // A plain reference for the fast loops: one word at a time, with the previous word as its
    // whole state. Any word, high or low, becomes the previous one, so of several high words in a
    // row only the first can close a pair.
    std::vector<int> r;
    for (int w : x) {
        const unsigned c = static_cast<unsigned>(w);
        if ((c & 0x80000000u) && !(previous & 0x80000000u))
            r.push_back(static_cast<int>(msw ? (c >> 1) & 0x3FFFFFFFu
                                             : (previous & 0x7FFFFFFFu) | (c << 31)));
        previous = c;
    }
    return r;
}

// x packed block by block (lengths in turn), from previous on. Each out holds
// n + 8 words; a guard behind it must stay, and each block leaves its last word
// as the one before the next.
std::vector<int> packInBlocks(const std::vector<int>& x, const std::vector<size_t>& lengths,
                              unsigned previous, bool msw) {
    std::vector<int> got;
    // The lengths are used in rotation until x is used up, the last block being cut to what is
    // left. At least one length must be above zero, or the position would not move on.
    for (size_t at = 0, b = 0; at < x.size(); ++b) {
        const size_t n = std::min(lengths[b % lengths.size()], x.size() - at);
        std::vector<int> out(n + 8 + 16, GUARD);
        const size_t k = filterloops::pairWords(out.data(), x.data() + at, n, &previous, msw);
        // A word closes at most one pair, so a block of n words gives at most n results. A larger
        // count ends the loop before it is used to copy from out.
        EXPECT_LE(k, n);
        if (k > n) break;
        for (size_t g = n + 8; g < out.size(); ++g) EXPECT_EQ(out[g], GUARD) << g;
        got.insert(got.end(), out.begin(), out.begin() + static_cast<long>(k));
        // An empty block has no last word, and as the first block it would index before the start
        // of x. That previous survives it shows in the results of the next block.
        if (n > 0) {
            EXPECT_EQ(previous, static_cast<unsigned>(x[at + n - 1]));
        }
        at += n;
    }
    return got;
}

void PairWordsMatchTheRuleOnRandomWords() {
    const std::vector<int> x = randomWords(1500, 7);
    // Block lengths that start the wide parts at every lane and leave tails.
    const std::vector<std::vector<size_t>> splits = {
        {1500}, {1, 15, 16, 17, 31, 32, 33, 7, 64, 65, 3}, {8, 9, 40, 47, 129, 2}, {0, 100, 1}};
    for (bool msw : {false, true})
        for (const std::vector<size_t>& lengths : splits) {
            SCOPED_TRACE(testing::Message() << "msw " << msw << ", first block " << lengths[0]);
            // The word before the stream is a high one here, so a high first word closes nothing.
            EXPECT_EQ(packInBlocks(x, lengths, 0x80000000u, msw), closedPairs(x, 0x80000000u, msw));
        }
}

// A steady stream of pairs (low, high, low, high, ... from a low word), random
// bits beside bit 31, with faults from their positions on: a phase flip (a
// word lost), a run of low words, a run of high words.
struct StreamFault {
    // A flip changes the phase from its position to the end of the stream and takes no length. The
    // two kinds of run cover length words from at on.
    size_t at;
    enum Kind { Flip, Lows, Highs } kind;
    size_t length;
};
std::vector<int> steadyPairs(size_t n, bool startHigh, const std::vector<StreamFault>& faults,
                             uint32_t seed) {
    std::vector<int> x = randomWords(n, seed);
    bool high = startHigh;
    // high keeps alternating underneath a run, which changes only h. After the run the stream is
    // therefore back in the phase it would have had without it.
    for (size_t i = 0; i < n; ++i) {
        bool h = high;
        for (const StreamFault& f : faults) {
            // The word at the flip gets the same kind as the one before it. From a low start, word
            // 15 turns low after the low word 14, and 16 is high. Flips at 40, 41 and 42 of a
            // stream that starts high leave words 39 to 42 all low.
            if (f.kind == StreamFault::Flip && f.at == i) high = !high, h = high;
            if (f.kind != StreamFault::Flip && i >= f.at && i < f.at + f.length)
                h = f.kind == StreamFault::Highs;
        }
        // Only bit 31 is forced; the random bits below it stay, so a result made from the wrong
        // word shows.
        x[i] = static_cast<int>(h ? static_cast<unsigned>(x[i]) | 0x80000000u
                                  : static_cast<unsigned>(x[i]) & 0x7FFFFFFFu);
        high = !high;
    }
    return x;
}

void PairWordsMatchTheRuleOnSteadyStreams() {
    using F = StreamFault;
    struct Case {
        const char* name;
        bool startHigh;
        std::vector<F> faults;
    };
    // Faults at the edges of the 16- and 32-word steps and inside them.
    const Case cases[] = {
        {"steady", false, {}},
        {"from a high word", true, {}},
        {"flips", false, {{15, F::Flip, 0}, {33, F::Flip, 0}, {64, F::Flip, 0}, {97, F::Flip, 0}}},
        {"flips in a row", true, {{40, F::Flip, 0}, {41, F::Flip, 0}, {42, F::Flip, 0}}},
        {"low runs", false, {{16, F::Lows, 3}, {70, F::Lows, 40}, {200, F::Lows, 1}}},
        {"high runs", false, {{31, F::Highs, 2}, {90, F::Highs, 33}, {300, F::Highs, 5}}},
        {"both",
         true,
         {{0, F::Highs, 4}, {63, F::Lows, 2}, {128, F::Flip, 0}, {500, F::Highs, 17}}},
    };
    // Even and odd blocks, so that a block starts on either word of a pair.
    const std::vector<std::vector<size_t>> splits = {
        {1019}, {1018}, {32, 33, 64, 65, 31, 1}, {16, 17, 15, 2}, {96, 97, 48}};
    for (const Case& c : cases)
        for (bool msw : {false, true})
            for (const std::vector<size_t>& lengths : splits) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", msw " << msw << ", first block " << lengths[0]);
                // Longer than any one block, so even the lists with a single length need several
                // calls. The word before the stream is 0, a low one, so a stream that starts high
                // closes a pair at its first word.
                const std::vector<int> x = steadyPairs(2100, c.startHigh, c.faults, 5);
                EXPECT_EQ(packInBlocks(x, lengths, 0, msw), closedPairs(x, 0, msw));
            }
}

void ThreeInOneSignExtendsEachField() {
    struct Pair {
        unsigned lo, hi;
        int r0, r1, r2;
    };
    // The fields are bits 0 to 15 of lo; bits 16 to 27 of lo with bits 0 to 3 of hi above them;
    // and bits 4 to 27 of hi. In the third pair that is 0x1234, 0x5ABC and 0x7FFFFF. The top four
    // bits of both words belong to no field.
    const Pair pairs[] = {
        {0x0FFF8000u, 0x8FFFFFFFu, -32768, -1, -1},
        {0x00017FFFu, 0x00000000u, 32767, 1, 0},
        {0x0ABC1234u, 0x07FFFFF5u, 4660, 23228, 8388607},
        {0x00000000u, 0x08000000u, 0, 0, -8388608},
    };
    std::vector<int> x, want;
    // Nine pairs repeat the four in turn, so each kind of sign turns up at several positions of
    // the output.
    for (int k = 0; k < 9; ++k) {
        const Pair& p = pairs[k % 4];
        x.push_back(static_cast<int>(p.lo));
        x.push_back(static_cast<int>(p.hi));
        want.insert(want.end(), {p.r0, p.r1, p.r2});
    }
    std::vector<int> out(want.size());
    filterloops::threeInOne(out.data(), x.data(), 9);
    EXPECT_EQ(out, want);
}

void ThreeInOneMatchesTheFieldsOnRandomWords() {
    // One word more than 600 pairs need, so that the longest run also fits when it starts at word
    // 1. That start shifts the input by one word against the first.
    const std::vector<int> x = randomWords(2 * 600 + 1, 11);
    for (size_t from : {size_t{0}, size_t{1}})
        for (size_t pairs : {0, 1, 7, 15, 16, 17, 31, 32, 33, 47, 48, 49, 95, 600}) {
            SCOPED_TRACE(testing::Message() << pairs << " pairs from word " << from);
            std::vector<int> want;
            for (size_t j = 0; j < pairs; ++j) {
                const unsigned lo = static_cast<unsigned>(x[from + 2 * j]);
                const unsigned hi = static_cast<unsigned>(x[from + 2 * j + 1]);
                // The middle field is the one that spans both words: 12 bits from lo and, above
                // them, 4 bits from hi.
                const unsigned mid = ((lo >> 16) & 0xFFFu) | ((hi & 0xFu) << 12);
                const unsigned top = (hi >> 4) & 0xFFFFFFu;
                // Sign extension by arithmetic: with bit 15 set, 0x10000 is taken off, so 0x8000
                // becomes -32768. The 24-bit field does the same with bit 23 and 0x1000000.
                want.push_back((lo & 0x8000u) ? static_cast<int>(lo & 0xFFFFu) - 0x10000
                                              : static_cast<int>(lo & 0xFFFFu));
                want.push_back((mid & 0x8000u) ? static_cast<int>(mid) - 0x10000
                                               : static_cast<int>(mid));
                want.push_back((top & 0x800000u) ? static_cast<int>(top) - 0x1000000
                                                 : static_cast<int>(top));
            }
            std::vector<int> out(3 * pairs + 16, GUARD);
            filterloops::threeInOne(out.data(), x.data() + from, pairs);
            // Unlike pairWords, this loop gets no spare words: the guard starts right behind the
            // three results of each pair. With no pairs, nothing at all may be written.
            for (size_t g = 3 * pairs; g < out.size(); ++g) ASSERT_EQ(out[g], GUARD) << g;
            out.resize(3 * pairs);
            EXPECT_EQ(out, want);
        }
}

void InterleavesOfRandomWords() {
    // The longest run is 1099 words and the farthest start is word 2, so 1101 words are read at
    // most.
    const std::vector<int> a = randomWords(1102, 1), b = randomWords(1102, 2),
                           c = randomWords(1102, 3);
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 48, 50, 1019, 1099}) {
        SCOPED_TRACE(testing::Message() << n << " words from word " << n % 3);
        // Only a's start changes with n; b starts at word 1 and c at word 2. A loop that relied on
        // aligned inputs, or on equally aligned ones, would fail here.
        const size_t f = n % 3;  // the inputs start at different alignments
        std::vector<int> two(2 * n + 16, GUARD), three(3 * n + 16, GUARD);
        filterloops::interleave2(two.data(), a.data() + f, b.data() + 1, n);
        filterloops::interleave3(three.data(), a.data() + f, b.data() + 1, c.data() + 2, n);
        for (size_t j = 0; j < n; ++j) {
            ASSERT_EQ(two[2 * j], a[f + j]) << j;
            ASSERT_EQ(two[2 * j + 1], b[1 + j]) << j;
            ASSERT_EQ(three[3 * j], a[f + j]) << j;
            ASSERT_EQ(three[3 * j + 1], b[1 + j]) << j;
            ASSERT_EQ(three[3 * j + 2], c[2 + j]) << j;
        }
        // Exactly 2n and 3n words may be written, with no slack for a wide last store.
        for (size_t g = 2 * n; g < two.size(); ++g) ASSERT_EQ(two[g], GUARD) << g;
        for (size_t g = 3 * n; g < three.size(); ++g) ASSERT_EQ(three[g], GUARD) << g;
    }
}

void InterleaveTwoAndThree() {
    // The values name their source: 100 + j can only be word j of b. A misplaced word thus tells
    // where it came from, which the random test does not show.
    std::vector<int> a(11), b(11), c(11);
    for (int j = 0; j < 11; ++j) {
        a[static_cast<size_t>(j)] = j;
        b[static_cast<size_t>(j)] = 100 + j;
        c[static_cast<size_t>(j)] = 200 + j;
    }
    std::vector<int> two(22), three(33);
    filterloops::interleave2(two.data(), a.data(), b.data(), 11);
    filterloops::interleave3(three.data(), a.data(), b.data(), c.data(), 11);
    for (int j = 0; j < 11; ++j) {
        EXPECT_EQ(two[static_cast<size_t>(2 * j)], j);
        EXPECT_EQ(two[static_cast<size_t>(2 * j + 1)], 100 + j);
        EXPECT_EQ(three[static_cast<size_t>(3 * j)], j);
        EXPECT_EQ(three[static_cast<size_t>(3 * j + 1)], 100 + j);
        EXPECT_EQ(three[static_cast<size_t>(3 * j + 2)], 200 + j);
    }
}

// The two words of a 48-bit value, random bits 24..31 beside it.
void putRaxi(int* x, long long v, unsigned noise) {
    // The value is cut to its low 48 bits in two's complement: bits 0 to 23 go to the first word,
    // bits 24 to 47 to the second. For -1 both hold 0xFFFFFF. The top bytes take different bytes
    // of the noise, and a reader must ignore them.
    const unsigned long long u = static_cast<unsigned long long>(v);
    x[0] = static_cast<int>((u & 0xFFFFFF) | (noise & 0xFF000000u));
    x[1] = static_cast<int>(((u >> 24) & 0xFFFFFF) | (noise << 8 & 0xFF000000u));
}

// The rule: each value is divided by 2^drop, and the call returns true if every quotient lies
// within 1073741823 of zero. Apart from that it sets a bit in small for each value that is within
// 1048575 of zero before the division.
void RaxiPairsMatchTheRuleAtEveryLength() {
    const std::vector<long long> edges = {
        0,           1,          -1,          1048575,     1048576,         -1048575,     -1048576,
        1073741823,  1073741824, -1073741823, -1073741824, (1LL << 47) - 1, -(1LL << 47), 3LL << 30,
        -(5LL << 33)};
    const std::vector<int> raw = randomWords(2 * 140, 9);
    for (int drop : {0, 1, 2, 17, 18, 30, 47})
        for (size_t pairs : {0, 1, 7, 8, 9, 64, 65, 77, 140}) {
            SCOPED_TRACE(testing::Message() << "drop " << drop << ", pairs " << pairs);
            for (int kind = 0; kind < 3; ++kind) {
                // Edge values, random 48-bit values, values that fit at drop.
                std::vector<int> x(2 * pairs);
                std::vector<long long> v(pairs);
                for (size_t i = 0; i < pairs; ++i) {
                    const unsigned r = static_cast<unsigned>(raw[2 * i]);
                    // 48 random bits, moved down by 2^47, cover the whole signed 48-bit range.
                    const long long any =
                        (static_cast<long long>(r) << 16 ^ static_cast<unsigned>(raw[2 * i + 1])) %
                            (1LL << 48) -
                        (1LL << 47);
                    // An edge e, or e scaled by the dropped bits (the least and
                    // the largest magnitude that drop to e).
                    long long e = edges[(i * 7 + pairs) % edges.size()];
                    // With drop 2, the edge 1 becomes 4 or 7, which both divide to 1, and -1
                    // becomes -4 or -7. The scale stops at 2^13, and larger edges stay as they
                    // are, because 2^34 times 2^13 already reaches the 48-bit limit.
                    const long long scale = 1LL << std::min(drop, 13);
                    if (i % 3 != 0 && e > -(1LL << 34) && e < (1LL << 34))
                        e = e * scale + (i % 3 == 2 ? (e < 0 ? 1 - scale : scale - 1) : 0);
                    // The remainder is smaller in size than 1073741823 * 2^drop, so in the third
                    // kind each quotient fits and the call has to return true.
                    v[i] = kind == 0   ? e
                           : kind == 1 ? any
                                       : any % (1073741823LL << std::min(drop, 17));
                    // Two words hold 48 bits; a value beyond them would come back as a different
                    // one and make the expected results wrong.
                    v[i] = std::max(std::min(v[i], (1LL << 47) - 1), -(1LL << 47));
                    putRaxi(&x[2 * i], v[i], r);
                }
                std::vector<int> out(pairs + 1, GUARD);
                // One mask word more than needed, filled with a pattern: the loop must write the
                // words that hold pairs and leave the next one alone.
                std::vector<uint64_t> small((pairs + 63) / 64 + 1, 0x5A5A5A5A5A5A5A5Aull);
                bool fits = true;
                std::vector<uint64_t> want(small.size(), 0x5A5A5A5A5A5A5A5Aull);
                // Used words are expected whole, with the bits behind the last pair clear. For 65
                // pairs that means bits 1 to 63 of the second word are 0.
                for (size_t k = 0; k < (pairs + 63) / 64; ++k) want[k] = 0;
                for (size_t i = 0; i < pairs; ++i) {
                    // Division rounds toward zero, which a plain arithmetic shift does not: -7 / 4
                    // is -1, but -7 >> 2 is -2. The limits are symmetric, so -1073741824 does not
                    // fit.
                    const long long q = v[i] / (1LL << drop);
                    fits = fits && q >= -1073741823 && q <= 1073741823;
                    if (v[i] >= -1048575 && v[i] <= 1048575) want[i / 64] |= 1ull << (i % 64);
                }
                EXPECT_EQ(filterloops::raxiPairs(out.data(), x.data(), pairs, drop, small.data()),
                          fits);
                EXPECT_EQ(small, want);
                for (size_t i = 0; i < pairs; ++i) {
                    const long long q = v[i] / (1LL << drop);
                    // Where the quotient does not fit, the output word is left open and not
                    // compared; the return value already reports it.
                    if (q >= -1073741823 && q <= 1073741823) {
                        EXPECT_EQ(out[i], q) << i;
                    }
                }
                EXPECT_EQ(out[pairs], GUARD);
            }
        }
}

void RaxiWordsKeepTheLowWordsAndCheckTheRange() {
    // Values that fit, up to the limits and around the small edge; values
    // just beyond, at the 32-bit borders and the 48-bit limits.
    const std::vector<long long> fit = {
        0,        1,          -1,          1048575,   1048576,          -1048575,
        -1048576, 1073741823, -1073741823, 1LL << 29, -(1LL << 29) - 5, (1LL << 30) - 64};
    // Several of these look harmless in their low 32 bits: 1 << 32 leaves 0 there. A check of the
    // low word alone would pass them, so the upper bits must take part.
    const std::vector<long long> beyond = {
        1073741824,   -1073741824,      (1LL << 31) - 1, 1LL << 31,
        -(1LL << 31), -(1LL << 31) - 1, (1LL << 47) - 1, -(1LL << 47),
        3LL << 30,    -(3LL << 30) + 1, 1LL << 32,       -(1LL << 40) - 1073741824};
    const std::vector<int> raw = randomWords(2 * 80, 11);
    for (size_t pairs : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 47, 80}) {
        // Every value fitting, then one beyond at a few places: in the wide
        // part, at its last pair, in the tail.
        std::vector<size_t> at = {pairs};
        // With no pairs, pairs - 1 wraps to the largest size_t, and the test below drops it.
        // Places can repeat, as 15 does for 16 pairs, which only runs a case twice.
        for (size_t p : {size_t{0}, size_t{15}, size_t{31}, pairs - 1})
            if (p < pairs) at.push_back(p);
        for (size_t bad : at)
            for (size_t b = 0; b < (bad < pairs ? beyond.size() : 1); ++b) {
                SCOPED_TRACE(testing::Message() << pairs << " pairs, beyond at " << bad << ": "
                                                << (bad < pairs ? beyond[b] : 0));
                std::vector<int> x(2 * pairs);
                std::vector<long long> v(pairs);
                for (size_t i = 0; i < pairs; ++i) {
                    const unsigned r = static_cast<unsigned>(raw[2 * i]);
                    // A third of the values come from the list, shifted by b; the others are
                    // spread evenly from -1073741823 to 1073741823, both limits included.
                    v[i] = i % 3 == 0 ? fit[(i / 3 + b) % fit.size()]
                                      : static_cast<long long>(r % 2147483647u) - 1073741823;
                    if (i == bad) v[i] = beyond[b];
                    putRaxi(&x[2 * i], v[i], static_cast<unsigned>(raw[2 * i + 1]));
                }
                std::vector<int> out(pairs + 1, GUARD);
                // One bad value anywhere makes the result false, but the low 32 bits of every pair
                // must still be written, the bad one's too.
                EXPECT_EQ(filterloops::raxiWords(out.data(), x.data(), pairs), bad == pairs);
                for (size_t i = 0; i < pairs; ++i)
                    EXPECT_EQ(out[i], static_cast<int>(static_cast<uint32_t>(v[i]))) << i;
                EXPECT_EQ(out[pairs], GUARD);
            }
    }
}

// The function carries on a run of set bits, one bit per pair: run is its length before the first
// pair, and the result is its length after the last, held at 11. A clear bit sets it back to 0.
void SmallRunAfterCountsEachPair() {
    const std::vector<int> raw = randomWords(64, 3);
    for (size_t pairs : {1, 10, 11, 63, 64, 65, 130, 200})
        for (int density = 0; density < 4; ++density)
            for (int run : {0, 1, 10, 11}) {
                // Masks from mostly clear to mostly set, with long runs.
                std::vector<uint64_t> m((pairs + 63) / 64);
                for (size_t k = 0; k < m.size(); ++k) {
                    uint64_t a = static_cast<unsigned>(raw[k]) |
                                 static_cast<uint64_t>(static_cast<unsigned>(raw[k + 8])) << 32;
                    uint64_t b = static_cast<unsigned>(raw[k + 16]) |
                                 static_cast<uint64_t>(static_cast<unsigned>(raw[k + 24])) << 32;
                    // About a quarter, a half, three quarters and seven eighths of the bits are
                    // set. Only the dense masks make runs of eleven likely.
                    m[k] = density == 0   ? a & b
                           : density == 1 ? a
                           : density == 2 ? a | b
                                          : ~(a & b & (b >> 3));
                }
                // Bits behind the last pair are cleared: for 10 pairs only the low 10 stay. A full
                // last word is left out, since the mask would come to 0 and wipe it.
                if (pairs % 64) m.back() &= (1ull << (pairs % 64)) - 1;
                int want = run;
                bool wantEleven = false;
                for (size_t i = 0; i < pairs; ++i) {
                    if (m[i / 64] >> (i % 64) & 1) {
                        // The flag records that 11 was reached at some pair, even if a clear bit
                        // follows. Coming in with 10, one set bit is enough; coming in with 11, a
                        // clear first bit drops the run without setting the flag by itself.
                        want = std::min(want + 1, 11);
                        wantEleven = wantEleven || want == 11;
                    } else {
                        want = 0;
                    }
                }
                SCOPED_TRACE(testing::Message()
                             << pairs << " pairs, density " << density << ", run " << run);
                bool eleven = false;
                EXPECT_EQ(filterloops::smallRunAfter(m.data(), pairs, run, &eleven), want);
                EXPECT_EQ(eleven, wantEleven);
                // The flag pointer may be null; the length must come out the same.
                EXPECT_EQ(filterloops::smallRunAfter(m.data(), pairs, run, nullptr), want);
            }
}

// The bodies are plain functions and not tests themselves, so that they can be handed to
// atEachSimdLevel.
TEST(WordLoops, PairWordsPackTheClosedPairs) {
    atEachSimdLevel(PairWordsPackTheClosedPairs);
}

TEST(WordLoops, PairWordsMatchTheRuleOnRandomWords) {
    atEachSimdLevel(PairWordsMatchTheRuleOnRandomWords);
}

TEST(WordLoops, PairWordsMatchTheRuleOnSteadyStreams) {
    atEachSimdLevel(PairWordsMatchTheRuleOnSteadyStreams);
}

TEST(WordLoops, ThreeInOneMatchesTheFieldsOnRandomWords) {
    atEachSimdLevel(ThreeInOneMatchesTheFieldsOnRandomWords);
}

TEST(WordLoops, InterleavesOfRandomWords) {
    atEachSimdLevel(InterleavesOfRandomWords);
}

TEST(WordLoops, ThreeInOneSignExtendsEachField) {
    atEachSimdLevel(ThreeInOneSignExtendsEachField);
}

TEST(WordLoops, RaxiPairsMatchTheRuleAtEveryLength) {
    atEachSimdLevel(RaxiPairsMatchTheRuleAtEveryLength);
}

TEST(WordLoops, RaxiWordsKeepTheLowWordsAndCheckTheRange) {
    atEachSimdLevel(RaxiWordsKeepTheLowWordsAndCheckTheRange);
}

// This one is called directly and runs once, without a choice of SIMD level.
TEST(WordLoops, SmallRunAfterCountsEachPair) {
    SmallRunAfterCountsEachPair();
}

TEST(WordLoops, InterleaveTwoAndThree) {
    atEachSimdLevel(InterleaveTwoAndThree);
}

}  // namespace
