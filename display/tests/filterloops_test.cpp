// Known answers of the shared per-word loops at their rounding halves and the
// int limits. Eleven or more words each, so that the wide part and the tail of
// every loop both run.
#include "display/detail/filterloops.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

struct DiffCase {
    std::vector<int> x;
    double scale;
    std::vector<int> want;  // out[1] ..
};

TEST(FilterLoops, DifferencesRoundHalvesAwayAndSaturate) {
    const DiffCase cases[] = {
        {{0, 1, 2, 5, 2, -1, -2, 0, 3, 2, 1}, 0.5, {1, 1, 2, -2, -2, -1, 1, 2, -1, -1}},
        {{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, -0.25, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {{0, INT_MAX, INT_MIN, INT_MIN, 5, -5, INT_MAX, 0, INT_MIN, INT_MAX, -1},
         1,
         {INT_MAX, INT_MIN, 0, INT_MAX, -10, INT_MAX, -INT_MAX, INT_MIN, INT_MAX, INT_MIN}},
        {{0, 3, 0, 3, 0, 3, 0, 3, 0, 3, 0},
         1e9,
         {INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX,
          INT_MIN}},
    };
    for (const DiffCase& c : cases) {
        std::vector<int> out(c.x.size(), 77);
        filterloops::differences(out.data(), c.x.data(), c.x.size(), c.scale);
        EXPECT_EQ(out[0], 77) << "the first word is the caller's";
        EXPECT_EQ(std::vector<int>(out.begin() + 1, out.end()), c.want) << "scale " << c.scale;
    }
}

TEST(FilterLoops, SubtractAndScaleTruncateTowardZeroAndSaturate) {
    const std::vector<int> x = {INT_MAX, INT_MIN, 0, 0, 5, -5, 7, 7, 1, 2, 3};
    const std::vector<double> ref = {
        -1, 1, 2147483648.0, -2147483649.0, 3, -3, 0, 9007199254740992.0, -4, 4, 0};
    std::vector<int> out(x.size());
    filterloops::subtract(out.data(), x.data(), ref.data(), x.size());
    EXPECT_EQ(out,
              (std::vector<int>{INT_MAX, INT_MIN, INT_MIN, INT_MAX, 2, -2, 7, INT_MIN, 5, -2, 3}));

    // The same with whole references in the int range.
    const std::vector<int> refInt = {-1, 1, INT_MIN, INT_MAX, 3, -3, 0, INT_MAX, -4, 4, 0};
    filterloops::subtractSaturate(out.data(), x.data(), refInt.data(), x.size());
    EXPECT_EQ(out, (std::vector<int>{INT_MAX, INT_MIN, INT_MAX, -INT_MAX, 2, -2, 7, 7 - INT_MAX, 5,
                                     -2, 3}));

    const std::vector<double> w = {1.9,          -1.9,          0.5, -0.5, 1e10, -1e10,
                                   2147483647.9, -2147483648.9, 3,   4,    5};
    filterloops::scaleTrunc(out.data(), w.data(), w.size(), 0, 1);
    EXPECT_EQ(out, (std::vector<int>{1, -1, 0, 0, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 3, 4, 5}));
    filterloops::scaleTrunc(out.data(), w.data(), w.size(), 0.5, 2);
    EXPECT_EQ(out, (std::vector<int>{4, -2, 2, 0, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 7, 9, 11}));
}

TEST(FilterLoops, OffsetLoopsMatchTheDoubleForms) {
    const std::vector<int> x = {INT_MAX, INT_MIN, 0,           -1,          1, 5,
                                -5,      1000,    INT_MAX - 2, INT_MIN + 2, 7};
    std::vector<int> out(x.size());
    filterloops::offsetSaturate(out.data(), x.data(), x.size(), -3);
    EXPECT_EQ(out, (std::vector<int>{INT_MAX, INT_MIN + 3, 3, 2, 4, 8, -2, 1003, INT_MAX,
                                     INT_MIN + 5, 10}));
    filterloops::offsetSaturate(out.data(), x.data(), x.size(), 3);
    EXPECT_EQ(out, (std::vector<int>{INT_MAX - 3, INT_MIN, -3, -4, -2, 2, -8, 997, INT_MAX - 5,
                                     INT_MIN, 4}));
    filterloops::offsetSaturate(out.data(), x.data(), x.size(), 0);
    EXPECT_EQ(out, x);
    // (x - 1 + 0.25) * -2, truncated toward zero.
    filterloops::offsetScaleTrunc(out.data(), x.data(), x.size(), 1, 0.25, -2);
    EXPECT_EQ(out,
              (std::vector<int>{INT_MIN, INT_MAX, 1, 3, 0, -8, 11, -1998, INT_MIN, INT_MAX, -12}));
}

TEST(FilterLoops, ReverseCopy) {
    std::vector<int> x(11), out(11);
    for (int i = 0; i < 11; ++i) x[static_cast<size_t>(i)] = i * 3 - 7;
    filterloops::reverseCopy(out.data(), x.data(), x.size());
    EXPECT_EQ(out, (std::vector<int>{23, 20, 17, 14, 11, 8, 5, 2, -1, -4, -7}));
}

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

TEST(FilterLoops, PairWordsPackTheClosedPairs) {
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
            unsigned previous = 5;
            size_t n =
                filterloops::pairWords(out.data(), PAIR_WORDS.data(), split, &previous, c.msw);
            n += filterloops::pairWords(out.data() + n, PAIR_WORDS.data() + split,
                                        PAIR_WORDS.size() - split, &previous, c.msw);
            EXPECT_EQ(previous, 3u);
            std::vector<unsigned> got;
            for (size_t i = 0; i < n; ++i) got.push_back(static_cast<unsigned>(out[i]));
            EXPECT_EQ(got, c.want) << "msw " << c.msw << ", split at " << split;
        }
    }
}

TEST(FilterLoops, ThreeInOneSignExtendsEachField) {
    struct Pair {
        unsigned lo, hi;
        int r0, r1, r2;
    };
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
    filterloops::threeInOne(out.data(), x.data(), 9);
    EXPECT_EQ(out, want);
}

TEST(FilterLoops, InterleaveTwoAndThree) {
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

}  // namespace
