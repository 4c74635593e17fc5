// Known answers of the shared per-word loops at their rounding halves and the
// int limits. Eleven or more words each, so that the wide part and the tail of
// every loop both run.
#include "display/detail/filterloops.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "display/tests/simdlevels.h"

namespace {

// One call of differences: input, factor and expected words. want is one shorter than x, because a
// result needs the word before it and x[0] has none.
struct DiffCase {
    std::vector<int> x;
    double scale;
    std::vector<int> want;  // out[1] ..
};

void DifferencesRoundHalvesAwayAndSaturate() {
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
        // The fill value 77 makes a store to out[0] visible.
        std::vector<int> out(c.x.size(), 77);
        filterloops::differences(out.data(), c.x.data(), c.x.size(), c.scale);
        EXPECT_EQ(out[0], 77) << "the first word is the caller's";
        EXPECT_EQ(std::vector<int>(out.begin() + 1, out.end()), c.want) << "scale " << c.scale;
    }
}

// subtract takes its references as doubles, so a difference can lie far outside the int range: 7 -
// 2^53 stops at INT_MIN. 0 - 2147483648 is INT_MIN exactly, and 0 + 2147483649 is cut to INT_MAX.
void SubtractAndScaleTruncateTowardZeroAndSaturate() {
    const std::vector<int> x = {INT_MAX, INT_MIN, 0, 0, 5, -5, 7, 7, 1, 2, 3};
    const std::vector<double> ref = {
        -1, 1, 2147483648.0, -2147483649.0, 3, -3, 0, 9007199254740992.0, -4, 4, 0};
    std::vector<int> out(x.size());
    filterloops::subtract(out.data(), x.data(), ref.data(), x.size());
    EXPECT_EQ(out,
              (std::vector<int>{INT_MAX, INT_MIN, INT_MIN, INT_MAX, 2, -2, 7, INT_MIN, 5, -2, 3}));

    // The same with whole references in the int range.
    const std::vector<int> refInt = {-1, 1, INT_MIN, INT_MAX, 3, -3, 0, INT_MAX, -4, 4, 0};
    // 0 - INT_MIN has no int value and stops at INT_MAX; 7 - INT_MAX still fits and must come out
    // exact.
    filterloops::subtractSaturate(out.data(), x.data(), refInt.data(), x.size());
    EXPECT_EQ(out, (std::vector<int>{INT_MAX, INT_MIN, INT_MAX, -INT_MAX, 2, -2, 7, 7 - INT_MAX, 5,
                                     -2, 3}));

    const std::vector<double> w = {1.9,          -1.9,          0.5, -0.5, 1e10, -1e10,
                                   2147483647.9, -2147483648.9, 3,   4,    5};
    // Offset 0 and factor 1 leave the truncation alone: -1.9 gives -1, not -2.
    filterloops::scaleTrunc(out.data(), w.data(), w.size(), 0, 1);
    EXPECT_EQ(out, (std::vector<int>{1, -1, 0, 0, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 3, 4, 5}));
    // The offset is added before the factor applies: (1.9 + 0.5) * 2 = 4.8 gives 4, and (-1.9 +
    // 0.5) * 2 = -2.8 gives -2.
    filterloops::scaleTrunc(out.data(), w.data(), w.size(), 0.5, 2);
    EXPECT_EQ(out, (std::vector<int>{4, -2, 2, 0, INT_MAX, INT_MIN, INT_MAX, INT_MIN, 7, 9, 11}));
}

void OffsetLoopsMatchTheDoubleForms() {
    const std::vector<int> x = {INT_MAX, INT_MIN, 0,           -1,          1, 5,
                                -5,      1000,    INT_MAX - 2, INT_MIN + 2, 7};
    std::vector<int> out(x.size());
    // The offset is subtracted, so -3 asks for x + 3; INT_MAX - 2 would pass the limit and stops
    // at INT_MAX.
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
    // For x = 5 this is 4.25 * -2 = -8.5, hence -8. The negative factor sends INT_MAX to the lower
    // limit and INT_MIN to the upper one.
    EXPECT_EQ(out,
              (std::vector<int>{INT_MIN, INT_MAX, 1, 3, 0, -8, 11, -1998, INT_MIN, INT_MAX, -12}));
}

void ReverseCopy() {
    std::vector<int> x(11), out(11);
    for (int i = 0; i < 11; ++i) x[static_cast<size_t>(i)] = i * 3 - 7;
    filterloops::reverseCopy(out.data(), x.data(), x.size());
    EXPECT_EQ(out, (std::vector<int>{23, 20, 17, 14, 11, 8, 5, 2, -1, -4, -7}));
}

// The checks are plain functions, because atEachSimdLevel takes the check to run as its argument.
TEST(FilterLoops, DifferencesRoundHalvesAwayAndSaturate) {
    atEachSimdLevel(DifferencesRoundHalvesAwayAndSaturate);
}

TEST(FilterLoops, SubtractAndScaleTruncateTowardZeroAndSaturate) {
    atEachSimdLevel(SubtractAndScaleTruncateTowardZeroAndSaturate);
}

TEST(FilterLoops, OffsetLoopsMatchTheDoubleForms) {
    atEachSimdLevel(OffsetLoopsMatchTheDoubleForms);
}

TEST(FilterLoops, ReverseCopy) {
    atEachSimdLevel(ReverseCopy);
}

}  // namespace
