// The statistics plug-in and the ZEPH calibration.
#include "display/filters/statsplugin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdint>

#include "base/testkit/guardedpage.h"
#include "display/filters/tests/simdlevels.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

// Checks running statistics over integer blocks and the measuring sequence of a length
// calibration. The statistics tests get count, average and deviation a second way, by hand or from
// wider sums, and compare them with the plug-in's after a block has gone through. blockSums is
// also called directly, at each vector form the processor has, over the same table of blocks that
// the rounding test feeds to the plug-in. The calibration tests share a fixture that builds
// plug-in and host; they set an encoding, press the buttons and read the telegrams the host
// collected.
StatsPlugin* st(PluginBench& b) {
    return static_cast<StatsPlugin*>(b.plugin.get());
}

TEST(StatsPlugin, CountAverageAndDeviation) {
    struct Case {
        const char* what;
        int encoding, offset, phys;
        std::vector<int> words;
        // The deviation divides by the count, not by the count less one: for 1, 2, 3, 4 it is
        // sqrt(5 / 4) = 1.118. A word is taken as (w - offset) / phys, so the second case averages
        // 0, 0.5, 1 and 1.5.
        double average, deviation;
        // Counts whole values. The five words of the 48-bit pairs are -1, 1 and a spare 9 that is
        // dropped; the eight of the last case make 5 - 2 = 3 and -1 - (-16777217) = 16777216,
        // whose average is 8388609.5.
        long long count;
    } cases[] = {
        {"plain", 0, 0, 1, {1, 2, 3, 4}, 2.5, 1.118033988749895, 4},
        {"offset and scale", 0, 1, 2, {1, 2, 3, 4}, 0.75, 0.5590169943749475, 4},
        {"two channels", 0x301, 0, 1, {10, 4, 7, 7}, 3, 3, 2},
        {"48-bit pairs", 6, 0, 1, {0x7FFFFFFF, 0x00FFFFFF, 0x55000001, 0x7F000000, 9}, 0, 1, 2},
        {"two-channel 48-bit",
         0x301,
         0,
         1,
         {5, 2, 0, 0, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFE},
         8388609.5,
         8388606.5,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case shares encoding 0x301 with the plain two-channel one and is told apart by
        // its length, so a new case of eight words would be decoded as 48-bit too.
        const bool two48 = c.words.size() == 8;
        PluginBench b(QStringLiteral("Statistics Plugin"), {"decoding"},
                      {two48 ? "int48raxi" : "none"});
        b->setDataEncoding(static_cast<GPlugin::DataEncoding>(c.encoding));
        b->setDataOffsetVal(c.offset);
        b->setDataPhysVal(c.phys);
        // Int32xn counts points of two words.
        const int n = c.encoding == 0x301 ? int(c.words.size()) / 2 : int(c.words.size());
        b->setData(c.words.data(), n, 0);
        EXPECT_EQ(st(b)->getCount(), c.count);
        EXPECT_NEAR(st(b)->getAverage(), c.average, 1e-12);
        EXPECT_NEAR(st(b)->getDeviation(), c.deviation, 1e-12);
        ASSERT_EQ(b.rec->blocks.size(), 1u);
        EXPECT_EQ(b.rec->blocks[0].count, n);
    }
}

TEST(StatsPlugin, ShowsTheValuesAndResetsToZero) {
    PluginBench b(QStringLiteral("Statistics Plugin"), {}, {}, QStringLiteral("Gap"));
    b->setDataUnitVal(0x280);
    b.feed({1, 2, 3, 4}, 0);
    EXPECT_TRUE(st(b)->refreshTimer()->isActive());
    // The fields are filled while the event loop runs, so the test has to wait for them. After the
    // reset click they are read at once, since the click writes the zeros itself.
    ASSERT_TRUE(guitest::waitUntil([&] { return !st(b)->countEdit()->text().isEmpty(); }));
    EXPECT_EQ(st(b)->countEdit()->text(), GPlugin::formatValue(4, 0x80, 0, ' ', 4, 'g'));
    EXPECT_TRUE(st(b)->averageEdit()->text().endsWith(QLatin1String("V")));
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("statistics"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
    st(b)->resetButton()->click();
    EXPECT_EQ(st(b)->getCount(), 0);
    EXPECT_EQ(st(b)->averageEdit()->text(), GPlugin::formatValue(0, 0x280, 0, ' ', 4, 'g'));
    EXPECT_EQ(st(b)->deviationEdit()->text(), GPlugin::formatValue(0, 0x280, 0, ' ', 4, 'g'));
}

TEST(StatsPlugin, ExtremeAndConstantLargeValues) {
    PluginBench b(QStringLiteral("Statistics Plugin"));
    b.feed({INT32_MIN, INT32_MAX, -1, 0x7FFF0000}, 0);
    const long double big[] = {INT32_MIN, INT32_MAX, -1, 0x7FFF0000};
    long double s = 0, q = 0;
    // The three large squares, about 2^62 each, add up to more than int64 holds, so the reference
    // sums them in long double.
    for (long double v : big) s += v, q += v * v;
    EXPECT_DOUBLE_EQ(st(b)->getAverage(), static_cast<double>(s / 4));
    EXPECT_DOUBLE_EQ(st(b)->getDeviation(),
                     std::sqrt(static_cast<double>(q / 4 - (s / 4) * (s / 4))));
    st(b)->resetStats();
    // Squares of about 4e18 would overflow int64 at the third word. The deviation comes from the
    // difference of two huge numbers, so a lost bit could show as a spread where there is none.
    b.feed(std::vector<int>(1000, 2000000011), 0);
    b.feed(std::vector<int>(3, 2000000011), 0);
    EXPECT_EQ(st(b)->getDeviation(), 0);
    EXPECT_EQ(st(b)->getAverage(), 2000000011.0);
}

// Words at the limits of their 16-bit halves (h = -32768 or 32767, l = 0,
// 32768 or 65535) in blocks long enough for the wide loop and with a tail.
TEST(StatsPlugin, HalfLimitsInLongBlocksSumExactly) {
    const int pattern[] = {INT32_MIN,          INT32_MAX, -1,         0x7FFF0000, INT32_MIN,
                           INT32_MIN,          -32768,    0x7FFF8000, 0x00008000, 0x0000FFFF,
                           INT32_MIN + 0x8000, INT32_MAX};
    // With 16 words to a step of the wide loop, 35 are two steps and a tail of 3, and 1019 are 63
    // steps and a tail of 11.
    for (int length : {16, 35, 1019}) {
        PluginBench b(QStringLiteral("Statistics Plugin"));
        std::vector<int> w(static_cast<size_t>(length));
        __int128 s = 0, q = 0;
        for (int k = 0; k < length; ++k) {
            w[static_cast<size_t>(k)] = pattern[k % 12];
            s += pattern[k % 12];
            q += static_cast<__int128>(static_cast<int64_t>(pattern[k % 12]) * pattern[k % 12]);
        }
        b.feed(w, 0);
        // The average is squared in long double: a double has 53 bits and would lose the low end
        // of a square near 2^62 before the subtraction.
        const long double avg = static_cast<long double>(s) / length;
        const long double var = static_cast<long double>(q) / length - avg * avg;
        EXPECT_EQ(st(b)->getCount(), length);
        EXPECT_DOUBLE_EQ(st(b)->getAverage(), static_cast<double>(avg)) << length;
        EXPECT_DOUBLE_EQ(st(b)->getDeviation(), std::sqrt(static_cast<double>(var))) << length;
    }
    // A constant block has no spread at all: any error in the squares shows.
    for (int v : {INT32_MIN, INT32_MAX, INT32_MIN + 0x8000, 0x7FFF8000, -1}) {
        PluginBench b(QStringLiteral("Statistics Plugin"));
        b.feed(std::vector<int>(1019, v), 0);
        b.feed(std::vector<int>(64, v), 0);
        EXPECT_EQ(st(b)->getAverage(), static_cast<double>(v)) << v;
        EXPECT_EQ(st(b)->getDeviation(), 0) << v;
    }
}

// Blocks for the exact sums: lengths with a wide part and a tail at every
// vector form, words at the int limits and on both sides of 2^27 (the
// largest magnitude the narrow sums take), groups of them long enough to
// fill every lane to its bound.
struct SumsCase {
    const char* what;
    int length;
    int (*word)(int k);
};

// 134217727 is the largest magnitude the table calls narrow. Its square is just under 2^54, so a
// signed 64-bit sum can take 512 of them.
constexpr int narrowMax = (1 << 27) - 1;

// 40005 words are 2500 steps of 16 and a tail of 5, so even eight lanes would take 5000 squares
// each, far past 512. The single wide words sit at chosen places: 1018 is the last word of a tail,
// 39990 lies in the last full step.
const SumsCase sumsCases[] = {
    {"empty", 0, [](int) { return 7; }},
    {"one word", 1, [](int) { return -3; }},
    {"one step less one", 15, [](int k) { return k - 8; }},
    {"one step", 16, [](int k) { return k * 1000; }},
    {"two steps and a tail", 35, [](int k) { return k % 2 ? narrowMax : -narrowMax; }},
    {"a block around zero", 1019, [](int k) { return k - 500; }},
    {"largest narrow words", 40005, [](int) { return narrowMax; }},
    {"smallest narrow words", 40005, [](int) { return -narrowMax; }},
    {"2^27 just outside", 40005, [](int) { return 1 << 27; }},
    {"-2^27 just outside", 40005, [](int) { return -(1 << 27); }},
    {"int maximum", 1019, [](int) { return INT32_MAX; }},
    {"int minimum", 1019, [](int) { return INT32_MIN; }},
    {"int limits alternating", 1019, [](int k) { return k % 2 ? INT32_MIN : INT32_MAX; }},
    {"one wide word first", 1019, [](int k) { return k == 0 ? INT32_MIN : k; }},
    {"one wide word in a later group", 1019, [](int k) { return k == 700 ? 1 << 27 : -k; }},
    {"one wide word in the tail", 1019, [](int k) { return k == 1018 ? -(1 << 27) : narrowMax; }},
    {"one wide word past a lane bound", 40005,
     [](int k) { return k == 39990 ? INT32_MAX : narrowMax; }},
    {"16-bit half limits", 1019,
     [](int k) {
         const int pattern[] = {INT32_MIN,  INT32_MAX,  -1,         0x7FFF0000,        -32768,
                                0x7FFF8000, 0x00008000, 0x0000FFFF, INT32_MIN + 0x8000};
         return pattern[k % 9];
     }},
};

std::vector<int> sumsWords(const SumsCase& c) {
    std::vector<int> w(static_cast<size_t>(c.length));
    for (int k = 0; k < c.length; ++k) w[static_cast<size_t>(k)] = c.word(k);
    return w;
}

TEST(StatsSums, ExactAtEveryVectorForm) {
    for (const SumsCase& c : sumsCases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> w = sumsWords(c);
        __int128 s = 0, q = 0;
        for (int v : w) {
            s += v;
            q += static_cast<__int128>(v) * v;
        }
        atEachSimdLevel([&] {
            // Both start at 1, so the test fails if blockSums adds to its outputs or leaves them
            // alone for an empty block, where it has to write 0.
            int64_t sum = 1;
            __int128 squares = 1;
            statsplugin::blockSums(w.data(), c.length, &sum, &squares);
            EXPECT_EQ(sum, static_cast<int64_t>(s));
            // The sums are compared exactly as __int128 but shown in double, so on a failure the
            // two printed figures may look equal when just the low bits differ.
            EXPECT_TRUE(squares == q)
                << static_cast<double>(squares) << " " << static_cast<double>(q);
        });
    }
}

// The shown figures come from one rounding per block: the sums of
// (w - offset) / scale and of their squares in long double, from the exact
// integer sums of the block. Replayed here for blocks of every kind, in
// every order, the figures must match bit for bit.
TEST(StatsPlugin, FiguresMatchOneRoundingPerBlock) {
    struct Scaling {
        int offset, phys;
    } scalings[] = {{0, 1}, {3, 7}, {-5, 1}, {123456789, 3}};
    for (const Scaling& sc : scalings) {
        SCOPED_TRACE(sc.offset);
        atEachSimdLevel([&] {
            PluginBench b(QStringLiteral("Statistics Plugin"));
            b->setDataOffsetVal(sc.offset);
            b->setDataPhysVal(sc.phys);
            const long double o = sc.offset, scale = sc.phys;
            long double sum = 0, squares = 0;
            long long n = 0;
            // The second time round, narrow blocks follow wide ones.
            for (int pass = 0; pass < 2; ++pass)
                for (const SumsCase& c : sumsCases) {
                    const std::vector<int> w = sumsWords(c);
                    __int128 s = 0, q = 0;
                    for (int v : w) {
                        s += v;
                        q += static_cast<__int128>(v) * v;
                    }
                    b.feed(w, 0);
                    // The empty block is fed but left out of the replay: it comes first in the
                    // table, when n is still 0 and sum / n would be no number.
                    if (c.length == 0) continue;
                    const long double ls = static_cast<long double>(s);
                    const long double lq = static_cast<long double>(q);
                    const long double cnt = c.length;
                    sum += (ls - cnt * o) / scale;
                    // This is the sum of (w - o)^2 multiplied out. With words 1 and 2, offset 3
                    // and scale 7 it is (5 - 18 + 18) / 49 = 5 / 49, the same as (4 + 1) / 49.
                    // Regrouping the terms could change the rounding, and the results are compared
                    // exactly.
                    squares += (lq - 2 * o * ls + cnt * o * o) / (scale * scale);
                    n += c.length;
                    const long double avg = sum / n;
                    // Rounding can leave a variance slightly below 0, whose root would be no
                    // number; the check below takes it as 0.
                    const double variance = static_cast<double>(squares / n - avg * avg);
                    ASSERT_EQ(st(b)->getCount(), n) << c.what;
                    EXPECT_EQ(st(b)->getAverage(), static_cast<double>(avg)) << c.what;
                    EXPECT_EQ(st(b)->getDeviation(), variance > 0 ? std::sqrt(variance) : 0.0)
                        << c.what;
                }
        });
    }
}

// Int32xn points hold one word per channel; the value is the first channel
// less the second, and a 48-bit value takes two points (the low halves, then
// the high ones). Each block ends where readable memory ends, so a read behind
// it faults.
TEST(StatsPlugin, ChannelBlocksAreReadByTheirPointsAndNotPastTheirEnd) {
    const struct Case {
        const char* what;
        int encoding;
        bool decode48;
        int points;
        // The number of values the plug-in should count, not of points: one channel has no second
        // to subtract and gives 0, and an odd last point of 48-bit data is dropped. With no values
        // the average is 0.
        long long values;
        double average;
    } cases[] = {
        {"two-channel 48-bit, 1 point", 0x301, true, 1, 0, 0},
        {"two-channel 48-bit, 2 points", 0x301, true, 2, 1, 3},
        {"two-channel 48-bit, 3 points", 0x301, true, 3, 1, 3},
        {"two-channel 48-bit, 4 points", 0x301, true, 4, 2, 3},
        {"two-channel 48-bit, 5 points", 0x301, true, 5, 2, 3},
        {"one channel", 0x101, false, 3, 0, 0},
        {"one channel 48-bit", 0x101, true, 3, 0, 0},
        {"three channels", 0x701, false, 2, 2, 1.5},
        {"three channels 48-bit", 0x701, true, 3, 1, 3},
    };
    const testkit::GuardedPage guard;
    ASSERT_TRUE(guard.ok());
    int* end = guard.end();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The high byte of the encoding is a mask with a bit for each channel: 0x301 has two,
        // 0x701 three. That is the number of words in a point.
        const int channels = __builtin_popcount(static_cast<unsigned>(c.encoding >> 8));
        int* w = end - channels * c.points;
        // Even points (5, 2, 9, ...), odd ones (0, 0, 9, ...): 5 - 2 = 3 for
        // every whole 48-bit value, 3 and 0 for plain points.
        for (int j = 0; j < c.points; ++j)
            for (int k = 0; k < channels; ++k)
                w[j * channels + k] = k > 1 ? 9 : j % 2 ? 0 : k == 0 ? 5 : 2;
        PluginBench b(QStringLiteral("Statistics Plugin"), {"decoding"},
                      {c.decode48 ? "int48raxi" : "none"});
        b->setDataEncoding(static_cast<GPlugin::DataEncoding>(c.encoding));
        b->setData(w, c.points, 0);
        EXPECT_EQ(st(b)->getCount(), c.values);
        EXPECT_EQ(st(b)->getAverage(), c.average);
        ASSERT_EQ(b.rec->blocks.size(), 1u);
        EXPECT_EQ(b.rec->blocks[0].count, c.points);
    }
}

TEST(StatsPlugin, DecodingOptionAndEncodings) {
    // Option names and values are matched without regard to case. The option outlasts a change of
    // encoding: two words stay one value until decoding is set to int32, after which the same two
    // words count as two.
    PluginBench b(QStringLiteral("Statistics Plugin"), {"Decoding"}, {"INT48RAXI"});
    b->setDataEncoding(GPlugin::Int32);
    b.feed({0x00FFFFFF, 0x00FFFFFF}, 0);  // still 48-bit: -1
    EXPECT_EQ(st(b)->getAverage(), -1);
    b->setOption(QStringLiteral("decoding"), QStringLiteral("int32"));
    st(b)->resetStats();
    b.feed({0x00FFFFFF, 0x00FFFFFF}, 0);
    EXPECT_EQ(st(b)->getCount(), 2);
}

// ---- ZEPH calibration

class ZephCal : public ::testing::Test {
protected:
    void make(QStringList keys = {"addrreflen", "addrcopyt", "addrtcorron"},
              QStringList values = {"0x1A", "0x1B", "28"}) {
        b = std::make_unique<PluginBench>(QStringLiteral("ZEPH Calibration"), keys, values);
        z = static_cast<ZephCalPlugin*>(b->plugin.get());
        // One unit of this parameter is 128 pm: 781250000 * 128 = 1e11 pm.
        b->host.setParam(0x1A, 0, 781250000);  // 100 mm
    }
    // One sample: absolute and relative lengths in picometres, four words in
    // as many points as the encoding makes of them (two of two channels).
    void sample(int64_t absolute, int64_t relative, int points = 2) {
        auto lo = [](int64_t v) { return static_cast<int>(v & 0xFFFFFF); };
        auto hi = [](int64_t v) { return static_cast<int>((v >> 24) & 0xFFFFFF); };
        // Low halves come before high ones and the two lengths alternate, so with two channels the
        // absolute length is the first channel and the relative one the second.
        const int words[4] = {lo(absolute), lo(relative), hi(absolute), hi(relative)};
        (*b)->setData(words, points, 0);
    }
    std::vector<std::vector<int>> sets() const {
        std::vector<std::vector<int>> out;
        for (const QByteArray& t : b->host.telegrams) out.push_back(FakeHost::words(t));
        return out;
    }

    std::unique_ptr<PluginBench> b;
    // Points into the plug-in that b owns, so it dangles once b->plugin is reset; make has to run
    // before either is used.
    ZephCalPlugin* z = nullptr;
};

TEST_F(ZephCal, CalibratesAndWritesTheNewLength) {
    make();
    EXPECT_FALSE(z->startButton()->isEnabled());
    (*b)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0301));
    EXPECT_EQ(z->getPhase(), ZephCalPlugin::Ready);
    sample(0, 0);
    z->startButton()->click();
    // The third word of a telegram is the address, the last one the value. Start writes 0 to 28;
    // accept writes the length, then 1 to the copy address, and 1 to 28 at the end.
    EXPECT_EQ(sets(), (std::vector<std::vector<int>>{{20, 0, 28, 0, 0, 0}}));
    // From a start at 0 the relative length has moved 100.1 mm and the absolute one 100 mm, so the
    // reference becomes 100 * 1.001 = 100.1 mm. In units of 128 pm that is the 782031250 written
    // on accept.
    sample(100000000000LL, 100100000000LL);
    EXPECT_EQ(z->cell(2)->text(), QStringLiteral("100.1 mm"));
    EXPECT_EQ(z->cell(5)->text(), QStringLiteral("100 mm"));
    EXPECT_EQ(z->cell(6)->text(), QStringLiteral("0.1%"));
    EXPECT_EQ(z->cell(7)->text(), QStringLiteral("100.1 mm"));
    EXPECT_TRUE(z->acceptButton()->isEnabled());
    b->page.show();
    guitest::saveScreenshot(&b->page, QStringLiteral("zeph-calibration"));
    EXPECT_EQ(guitest::textFitProblems(&b->page), QStringList());
    z->acceptButton()->click();
    EXPECT_EQ(sets(), (std::vector<std::vector<int>>{{20, 0, 28, 0, 0, 0},
                                                     {20, 0, 0x1A, 0, 0, 782031250},
                                                     {20, 0, 0x1B, 0, 0, 1},
                                                     {20, 0, 28, 0, 0, 1}}));
    EXPECT_EQ(z->getPhase(), ZephCalPlugin::Ready);
}

TEST_F(ZephCal, TheRangeEndsAreValid) {
    make();
    // A reference of 2^37 pm and an absolute distance of as much: the ratio
    // is exact, the new length is the relative distance.
    b->host.setParam(0x1A, 0, 1 << 30);
    (*b)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0301));
    sample(0, 0);
    z->startButton()->click();
    // The limits are 50 mm and 200 mm, both included, and one picometre beyond is refused. The
    // last case follows two refused ones and shows that OutOfRange is left again without a new
    // start.
    struct Case {
        int64_t relative;
        bool valid;
    } cases[] = {{50000000000LL, true},
                 {200000000000LL, true},
                 {200000000001LL, false},
                 {49999999999LL, false},
                 {100000000000LL, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        sample(int64_t(1) << 37, c.relative);
        EXPECT_EQ(z->getNewLength(), c.relative);
        EXPECT_EQ(z->getPhase(), c.valid ? ZephCalPlugin::Measuring : ZephCalPlugin::OutOfRange);
        EXPECT_EQ(z->acceptButton()->isEnabled(), c.valid);
        EXPECT_TRUE(z->cancelButton()->isEnabled());
        EXPECT_EQ(z->cell(7)->text() == QStringLiteral("Error!"), !c.valid);
    }
}

TEST_F(ZephCal, WithoutCopyAddressOrTwoChannelsNothingIsEnabled) {
    make({"addrreflen", "addrcopyt"}, {"0x1A", "x"});
    (*b)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0301));
    EXPECT_EQ(z->getPhase(), ZephCalPlugin::Unavailable);
    for (QPushButton* p : {z->startButton(), z->acceptButton(), z->cancelButton()})
        EXPECT_FALSE(p->isEnabled());
    // The name and the hex digits may be in either case. The valid address alone makes the plug-in
    // ready, with no new encoding and without an addrtcorron option.
    z->setOption(QStringLiteral("ADDRCOPYT"), QStringLiteral("0x1b"));
    EXPECT_EQ(z->getPhase(), ZephCalPlugin::Ready);
}

TEST_F(ZephCal, AbandonedMeasurementSwitchesTheCorrectionBackOn) {
    make();
    (*b)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0301));
    z->startButton()->click();
    (*b)->setDataEncoding(GPlugin::Int32);
    EXPECT_EQ(z->getPhase(), ZephCalPlugin::Unavailable);
    // The 0 that start wrote to 28 must be followed by a 1 when the measurement is cut short, here
    // by an encoding that makes the plug-in unavailable.
    EXPECT_EQ(sets(), (std::vector<std::vector<int>>{{20, 0, 28, 0, 0, 0}, {20, 0, 28, 0, 0, 1}}));
    (*b)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0301));
    z->startButton()->click();
    // The host is part of the bench and outlives the plug-in, so its telegrams can still be read
    // after the reset below.
    FakeHost& host = b->host;
    b->plugin.reset();  // destroyed while measuring
    EXPECT_EQ(host.telegrams.size(), 4u);
    EXPECT_EQ(FakeHost::words(host.telegrams.back()), (std::vector<int>{20, 0, 28, 0, 0, 1}));
}

TEST_F(ZephCal, NoReferenceLengthMeansError) {
    // make stores a length at 0x1A, not at 0x30, so the reference address given here has no length
    // behind it and no valid new one can come out.
    make({"addrreflen", "addrcopyt"}, {"0x30", "0x31"});
    (*b)->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0101));
    z->startButton()->click();
    sample(5, 5, 4);  // one channel: a point a word
    sample(100, 100, 4);
    EXPECT_EQ(z->cell(7)->text(), QStringLiteral("Error!"));
    sample(100, 100, 4);  // absolute distance 0 from the start: still an error
    EXPECT_EQ(z->getPhase(), ZephCalPlugin::OutOfRange);
}

}  // namespace
