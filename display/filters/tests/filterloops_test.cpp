// Known answers of the shared per-word loops at their rounding halves and the
// int limits, and long inputs cut at many lengths against the loops' defining
// formulas, so that the wide part and the tail of every form both run.
#include "display/detail/filterloops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <vector>

#include "display/filters/tests/simdlevels.h"
#include "display/filters/ugfilter.h"

namespace {

// 75 words: the int limits and their neighbours, small values of both signs,
// and large steps between neighbours, so that differences overflow both ways.
std::vector<int> mixedWords() {
    const int pattern[] = {INT_MAX,     INT_MIN, INT_MAX - 1, -1, 0,          1,
                           INT_MIN + 1, 7,       -1000000,    3,  1073741824, -1073741825};
    std::vector<int> x;
    for (int i = 0; i < 75; ++i)
        x.push_back(i % 5 == 4 ? i * 333331 - 9999999 : pattern[(i * 7) % 12]);
    return x;
}
// 75 words of a small signal, where nothing overflows or saturates.
std::vector<int> smallWords() {
    std::vector<int> x;
    for (int i = 0; i < 75; ++i) x.push_back((i * i * 37) % 2001 - 1000);
    return x;
}
// Lengths that end in each part of every form: before, at and after 8, 16 and 32 words.
const size_t LENGTHS[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 47, 64, 75};

int clampToInt(double d) {
    return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
}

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
        std::vector<int> out(c.x.size(), 77);
        filterloops::differences(out.data(), c.x.data(), c.x.size(), c.scale);
        EXPECT_EQ(out[0], 77) << "the first word is the caller's";
        EXPECT_EQ(std::vector<int>(out.begin() + 1, out.end()), c.want) << "scale " << c.scale;
    }
}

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

void OffsetLoopsMatchTheDoubleForms() {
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
    filterloops::offsetScaleTrunc(out.data(), x.data(), x.size(),
                                  filterloops::offsetScaleOf(1, 0.25, -2));
    EXPECT_EQ(out,
              (std::vector<int>{INT_MIN, INT_MAX, 1, 3, 0, -8, 11, -1998, INT_MIN, INT_MAX, -12}));
}

// out[i] = round half away from zero of (x[i] - x[i - 1]) * scale, clamped.
void DifferencesOfLongBlocksMatchTheirDefinition() {
    for (const std::vector<int>& x : {mixedWords(), smallWords()})
        for (double scale : {1.0, 0.5, -3.0, 1e-9, 2.5e-10, 1e9}) {
            for (size_t n : LENGTHS) {
                std::vector<int> out(n, 77);
                filterloops::differences(out.data(), x.data(), n, scale);
                ASSERT_EQ(out[0], 77);
                for (size_t i = 1; i < n; ++i)
                    ASSERT_EQ(out[i], clampToInt(std::round((static_cast<double>(x[i]) - x[i - 1]) *
                                                            scale)))
                        << "scale " << scale << " n " << n << " word " << i;
            }
        }
}

struct GainCase {
    int offset;
    double shift, k;
    std::vector<int> x, want;
};

// Whole shifts and gains take whole-number arithmetic; the limits of its range
// and the parameters just outside it.
void OffsetScaleTruncOfWholeGainsAndTheirLimits() {
    const GainCase cases[] = {
        // (x - 3 + 1) * 2: the last words inside and the first beyond each limit.
        {3,
         1,
         2,
         {1073741825, 1073741826, -1073741822, -1073741823, INT_MAX, INT_MIN, 2, 0},
         {2147483646, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MIN, 0, -4}},
        // Offset and shift at the int limits: x + 0, x + 1, and x + 2^32, where every
        // word saturates (the double form takes that).
        {INT_MIN, -2147483648.0, 1, {INT_MIN, INT_MAX, 0, -1}, {INT_MIN, INT_MAX, 0, -1}},
        {INT_MAX, 2147483648.0, 1, {INT_MIN, INT_MAX, 0, -1}, {INT_MIN + 1, INT_MAX, 1, 0}},
        {INT_MIN, 2147483648.0, 1, {INT_MIN, INT_MAX, 0, -1}, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
        // The largest whole gain and one beyond, which the double form takes.
        {0,
         0,
         1048576,
         {2047, 2048, -2048, -2049, 1},
         {2146435072, INT_MAX, INT_MIN, INT_MIN, 1048576}},
        {0,
         0,
         1048577,
         {2047, 2048, -2048, -2049, 1},
         {2146437119, INT_MAX, INT_MIN, INT_MIN, 1048577}},
        // Not whole: truncated toward zero in doubles.
        {0, 0.5, 1, {1, -1, 0, -2}, {1, 0, 0, -1}},
        {10, 0, 0.2, {15, 5, 4, -4}, {1, -1, -1, -2}},
        {0, 2147483649.0, 1, {-2, -3, 0}, {INT_MAX, 2147483646, INT_MAX}},
    };
    for (const GainCase& c : cases) {
        std::vector<int> out(c.x.size());
        filterloops::offsetScaleTrunc(out.data(), c.x.data(), c.x.size(),
                                      filterloops::offsetScaleOf(c.offset, c.shift, c.k));
        EXPECT_EQ(out, c.want) << "offset " << c.offset << " shift " << c.shift << " k " << c.k;
    }
}

// out[i] = trunc(clamp((x[i] - offset + shift) * k)) in doubles, for whole
// and other parameters, on long blocks.
void OffsetScaleTruncOfLongBlocksMatchesItsDefinition() {
    struct Gain {
        int offset;
        double shift, k;
    };
    const Gain gains[] = {{0, 0, 1},           {0, 0, 2},       {-7, 0, 1},
                          {123456, -5000, 10}, {INT_MIN, 0, 3}, {INT_MAX, 12, 1000},
                          {5, 0, 1048576},     {1, 0.25, -2},   {0, 0, 0.2},
                          {-3, 1.5, 7},        {0, 0, 1e-300},  {0, 3e9, 1}};
    for (const std::vector<int>& x : {mixedWords(), smallWords()})
        for (const Gain& g : gains) {
            const filterloops::OffsetScale scale =
                filterloops::offsetScaleOf(g.offset, g.shift, g.k);
            for (size_t n : LENGTHS) {
                std::vector<int> out(n);
                filterloops::offsetScaleTrunc(out.data(), x.data(), n, scale);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i],
                              clampToInt((x[i] - static_cast<double>(g.offset) + g.shift) * g.k))
                        << "offset " << g.offset << " shift " << g.shift << " k " << g.k << " n "
                        << n << " word " << i;
                // The same with the extremes of the input, from a word that is not
                // on a cache line's start.
                if (n < 2) continue;
                std::vector<int> again(n, 5);
                int lo = 0, hi = 0;
                filterloops::offsetScaleTrunc(again.data() + 1, x.data() + 1, n - 1, scale, &lo,
                                              &hi);
                EXPECT_EQ(again[0], 5);
                EXPECT_EQ(std::vector<int>(again.begin() + 1, again.end()),
                          std::vector<int>(out.begin() + 1, out.end()));
                EXPECT_EQ(lo, *std::min_element(x.begin() + 1, x.begin() + static_cast<long>(n)));
                EXPECT_EQ(hi, *std::max_element(x.begin() + 1, x.begin() + static_cast<long>(n)));
            }
        }
}

void ExtremesOfLongBlocks() {
    std::vector<int> x = mixedWords();
    for (int& v : x) v = v / 4;  // no word at the limits yet
    for (size_t n : LENGTHS) {
        for (size_t at : {size_t(0), n / 2, n - 1}) {
            std::vector<int> v(x.begin(), x.begin() + static_cast<long>(n));
            v[at] = INT_MAX;
            v[(at + 1) % n] = INT_MIN;
            int lo = 0, hi = 0;
            filterloops::extremes(v.data(), n, &lo, &hi);
            if (n == 1) {
                EXPECT_EQ(lo, INT_MIN);
                EXPECT_EQ(hi, INT_MIN);
            } else {
                EXPECT_EQ(lo, INT_MIN) << "n " << n << " at " << at;
                EXPECT_EQ(hi, INT_MAX) << "n " << n << " at " << at;
            }
        }
        int lo = 0, hi = 0;
        filterloops::extremes(x.data(), n, &lo, &hi);
        EXPECT_EQ(lo, *std::min_element(x.begin(), x.begin() + static_cast<long>(n)));
        EXPECT_EQ(hi, *std::max_element(x.begin(), x.begin() + static_cast<long>(n)));
    }
}

// Halves and their neighbours at every magnitude of the int range.
std::vector<double> halvesAndNeighbours() {
    std::vector<double> targets;
    for (double m = 1; m < 2147483648.0; m *= 2) {
        for (double base : {m - 0.5, m + 0.5, m + 1.5}) {
            for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e10)}) {
                targets.push_back(v);
                targets.push_back(-v);
            }
        }
    }
    for (double v : {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 2147483647.0,
                     2147483647.25, -2147483648.0, -2147483647.5})
        targets.push_back(v);
    return targets;
}
// Averages of words 0 that land on the targets: w * 0 + 0.5 * 2v is v exactly.
void blendRoundToHalves(double w) {
    const std::vector<double> targets = halvesAndNeighbours();
    std::vector<int> zero(targets.size()), out(targets.size());
    std::vector<double> a(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) a[i] = 2 * targets[i];
    filterloops::blendRound(zero.data(), out.data(), a.data(), a.size(), w, 0.5);
    for (size_t i = 0; i < targets.size(); ++i) {
        ASSERT_EQ(a[i], targets[i]) << std::setprecision(17) << targets[i];
        ASSERT_EQ(out[i], ugNearest(targets[i])) << std::setprecision(17) << targets[i];
    }
}

// Averages that land on halves and next to them, and long random lines in place
// and apart, against the loop as the line filter writes it.
void BlendRoundHalvesAwayLikeTheLinesNearest() {
    blendRoundToHalves(0.5);

    uint32_t seed = 9;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (size_t n : LENGTHS) {
        for (int k : {2, 3, 4, 7, 16}) {
            const double w = 1.0 / k, keep = 1 - w;
            std::vector<int> in(n), got(n), same(n);
            std::vector<double> avg(n), want(n);
            for (size_t i = 0; i < n; ++i) {
                in[i] = static_cast<int>(next()) >> (next() % 32);
                avg[i] = want[i] = static_cast<int>(next()) / 3.0;
            }
            std::vector<double> avgSame = avg;
            std::vector<int> wantOut(n);
            for (size_t i = 0; i < n; ++i) {
                want[i] = w * in[i] + keep * want[i];
                wantOut[i] = ugNearest(want[i]);
            }
            filterloops::blendRound(in.data(), got.data(), avg.data(), n, w, keep);
            same = in;
            filterloops::blendRound(same.data(), same.data(), avgSame.data(), n, w, keep);
            EXPECT_EQ(avg, want) << n << " words, k " << k;
            EXPECT_EQ(avgSame, want) << n << " words in place, k " << k;
            EXPECT_EQ(got, wantOut) << n << " words, k " << k;
            EXPECT_EQ(same, wantOut) << n << " words in place, k " << k;
        }
    }
}

void ReverseCopy() {
    std::vector<int> x(11), out(11);
    for (int i = 0; i < 11; ++i) x[static_cast<size_t>(i)] = i * 3 - 7;
    filterloops::reverseCopy(out.data(), x.data(), x.size());
    EXPECT_EQ(out, (std::vector<int>{23, 20, 17, 14, 11, 8, 5, 2, -1, -4, -7}));
    const std::vector<int> words = mixedWords();
    for (size_t n : LENGTHS) {
        std::vector<int> got(n + 1, 5);
        filterloops::reverseCopy(got.data(), words.data(), n);
        EXPECT_EQ(got[n], 5) << n;
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], words[n - 1 - i]) << n << " word " << i;
    }
}

TEST(FilterLoops, DifferencesRoundHalvesAwayAndSaturate) {
    atEachSimdLevel(DifferencesRoundHalvesAwayAndSaturate);
}

TEST(FilterLoops, SubtractAndScaleTruncateTowardZeroAndSaturate) {
    atEachSimdLevel(SubtractAndScaleTruncateTowardZeroAndSaturate);
}

TEST(FilterLoops, OffsetLoopsMatchTheDoubleForms) {
    atEachSimdLevel(OffsetLoopsMatchTheDoubleForms);
}

TEST(FilterLoops, DifferencesOfLongBlocksMatchTheirDefinition) {
    atEachSimdLevel(DifferencesOfLongBlocksMatchTheirDefinition);
}

TEST(FilterLoops, OffsetScaleTruncOfWholeGainsAndTheirLimits) {
    atEachSimdLevel(OffsetScaleTruncOfWholeGainsAndTheirLimits);
}

TEST(FilterLoops, OffsetScaleTruncOfLongBlocksMatchesItsDefinition) {
    atEachSimdLevel(OffsetScaleTruncOfLongBlocksMatchesItsDefinition);
}

TEST(FilterLoops, ExtremesOfLongBlocks) {
    atEachSimdLevel(ExtremesOfLongBlocks);
}

TEST(FilterLoops, BlendRoundHalvesAwayLikeTheLinesNearest) {
    atEachSimdLevel(BlendRoundHalvesAwayLikeTheLinesNearest);
}

// A weight that is a power of two takes a fused form of the sum; the others
// round the halves alike.
TEST(FilterLoops, BlendRoundOfOtherWeightsHalvesAwayAlike) {
    atEachSimdLevel([] { blendRoundToHalves(0.3); });
}

TEST(FilterLoops, ReverseCopy) {
    atEachSimdLevel(ReverseCopy);
}

}  // namespace
