// Known answers of the adapters' word loops: pairs split across calls, the
// fields of packed records, interleaves.
#include "display/detail/wordloops.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/tests/simdlevels.h"

namespace {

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

// The low word gives 31 bits and the high word the bits above them. With msw false a result is the
// low word with bit 0 of the high word as its bit 31; with msw true it is the high word without
// its mark, shifted right by one. For 0x7FFFFFFF and 0xC0000003 these are 0xFFFFFFFF and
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
            // The second call writes behind the n words of the first, so both results are compared
            // as one sequence.
            std::vector<int> out(PAIR_WORDS.size() + 8);
            // The start value 5 has bit 31 clear and counts as a waiting low word: the first input
            // word, 0x80000001, closes a pair with it and gives 0x80000005. A split at 9 parts
            // 0x22 from its high word, so that pair too depends on previous.
            unsigned previous = 5;
            size_t n =
                filterloops::pairWords(out.data(), PAIR_WORDS.data(), split, &previous, c.msw);
            n += filterloops::pairWords(out.data() + n, PAIR_WORDS.data() + split,
                                        PAIR_WORDS.size() - split, &previous, c.msw);
            // The last input word, 3, is an unpaired low word and must be left for the next call,
            // also when the second call gets no words.
            EXPECT_EQ(previous, 3u);
            std::vector<unsigned> got;
            for (size_t i = 0; i < n; ++i) got.push_back(static_cast<unsigned>(out[i]));
            EXPECT_EQ(got, c.want) << "msw " << c.msw << ", split at " << split;
        }
    }
}

// Two words hold three signed fields: r0 is bits 0 to 15 of lo, r1 is bits 16 to 27 of lo with
// bits 0 to 3 of hi on top, r2 is bits 4 to 27 of hi. In the third pair 0xABC and 5 make 0x5ABC,
// which is 23228.
void ThreeInOneSignExtendsEachField() {
    struct Pair {
        unsigned lo, hi;
        int r0, r1, r2;
    };
    // The rows hold the extremes of the 16-bit and the 24-bit field. The first also sets bit 31 of
    // hi, which must not show in any result.
    const Pair pairs[] = {
        {0x0FFF8000u, 0x8FFFFFFFu, -32768, -1, -1},
        {0x00017FFFu, 0x00000000u, 32767, 1, 0},
        {0x0ABC1234u, 0x07FFFFF5u, 4660, 23228, 8388607},
        {0x00000000u, 0x08000000u, 0, 0, -8388608},
    };
    std::vector<int> x, want;
    for (int k = 0; k < 9; ++k) {
        const Pair& p = pairs[k % 4];
        x.push_back(static_cast<int>(p.lo));
        x.push_back(static_cast<int>(p.hi));
        want.insert(want.end(), {p.r0, p.r1, p.r2});
    }
    std::vector<int> out(want.size());
    // The count is in pairs: 9 pairs are 18 words in and 27 out.
    filterloops::threeInOne(out.data(), x.data(), 9);
    EXPECT_EQ(out, want);
}

void InterleaveTwoAndThree() {
    std::vector<int> a(11), b(11), c(11);
    // The three sources have separate value ranges, so a wrong word in the output tells which
    // source and position it came from.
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

TEST(WordLoops, PairWordsPackTheClosedPairs) {
    atEachSimdLevel(PairWordsPackTheClosedPairs);
}

TEST(WordLoops, ThreeInOneSignExtendsEachField) {
    atEachSimdLevel(ThreeInOneSignExtendsEachField);
}

TEST(WordLoops, InterleaveTwoAndThree) {
    atEachSimdLevel(InterleaveTwoAndThree);
}

}  // namespace
