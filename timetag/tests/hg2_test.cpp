/*
 * Checks the heralded g2 analysis, first its delay rounding on its own and then the whole path
 * through the C interface on the demo device. Tests feed timestamps, where input 1 is the herald
 * and inputs 2 and 3 are the detectors, and read back raw counts, the coincidence matrix or the
 * normalised g2. A herald is counted only after a later detector event has passed its window, so
 * tests end their data with such an event. With n bins, delay index 0 sits at position h = n / 2
 * of a result.
 */
#include "timetag/detail/hg2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "timetag/chronolib.h"
#include "timetag/detail/tdcdevice.h"

namespace {

TEST(Hg2Index, RoundsHalfBinsUpAwayFromTheHerald) {
    // With width 2 the quotient is rounded down, also below zero: 1 gives 0, -1 gives -1 and -3
    // gives -2. Delays too large for an int stick at its limits instead of wrapping round.
    const struct {
        int64_t delta;
        int width;
        int index;
    } cases[] = {
        {0, 1, 0},
        {1, 2, 0},
        {2, 2, 1},
        {-1, 2, -1},
        {-2, 2, -1},
        {-3, 2, -2},
        {3, 1, 3},
        {-3, 1, -3},
        {INT64_MAX, 1, INT_MAX},
        {INT64_MIN, 1, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(hg2DelayIndex(c.delta, c.width), c.index);
    }
}

// Heralded g2 on the demo device, inputs 1 (herald), 2 and 3.
class Hg2 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        ASSERT_EQ(TDC_enableHg2(1), 0);
    }
    // Setting the memory limit to 0 keeps the 4 GiB limit of one test from reaching the next.
    void TearDown() override {
        TDC_deInit();
        tdcSetMemoryLimit(0);
    }
    void feed(const std::vector<std::pair<int64_t, int>>& stamps) {
        std::vector<int64_t> t;
        std::vector<uint8_t> c;
        for (const auto& s : stamps) {
            t.push_back(s.first);
            c.push_back(static_cast<uint8_t>(s.second - 1));
        }
        ASSERT_EQ(TDC_inputTimestamps(t.data(), c.data(), static_cast<int>(t.size())), 0);
    }
    struct Raw {
        int64_t heralds = -1, coincidences = -1;
        std::vector<int64_t> triple, herald;
    };
    // Asks for the bin count first, since the arrays must hold n values. Reading clears nothing,
    // so a test can call this repeatedly.
    Raw raw() {
        Raw r;
        int n = 0;
        TDC_getHg2Params(nullptr, &n);
        r.triple.assign(static_cast<size_t>(n), -1);
        r.herald.assign(static_cast<size_t>(n), -1);
        EXPECT_EQ(TDC_getHg2Raw(&r.heralds, &r.coincidences, r.triple.data(), r.herald.data(), &n),
                  0);
        return r;
    }
};

TEST_F(Hg2, AHeraldIsEvaluatedOnceADetectorPassesItsWindow) {
    // n = 511: h = 255, W = 256.
    feed({{10000, 1}, {10000, 2}, {10003, 3}, {10255, 2}});
    EXPECT_EQ(raw().heralds, 0);  // 10255 is still inside the window
    feed({{10256, 3}});
    Raw r = raw();
    EXPECT_EQ(r.heralds, 1);
    EXPECT_EQ(r.coincidences, 1);
    EXPECT_EQ(r.triple[258], 1);
    EXPECT_EQ(r.herald[258], 1);
    int64_t sum = 0;
    for (int64_t v : r.herald) sum += v;
    EXPECT_EQ(sum, 1);  // 10256 is outside: index 256 ends the scan
    std::vector<int64_t> m(511 * 511);
    int size = static_cast<int>(m.size());
    ASSERT_EQ(TDC_calcHg2Tcp1D(m.data(), &size, 0), 0);
    // The row is input 2's delay index plus 255, the column input 3's: 0 and 3 give row 255,
    // column 258. The triple counts above hold 1 at 258 though this column has two entries, so
    // they cover only the row with input 2 at index 0.
    EXPECT_EQ(m[255 * 511 + 258], 1);
    EXPECT_EQ(m[510 * 511 + 258], 1);  // input 2 at delay index 255 with input 3 at 3

    std::vector<double> g2(511);
    size = 511;
    ASSERT_EQ(TDC_calcHg2G2(g2.data(), &size, 1), 0);
    EXPECT_EQ(size, 511);
    EXPECT_DOUBLE_EQ(g2[258], 1.0);
    EXPECT_EQ(raw().heralds, 0);  // cleared
}

TEST_F(Hg2, AHeraldWithoutDetectorsWaitsForALaterEvent) {
    // The herald alone cannot close its window; the detector event 4000 later does, and is itself
    // too late to count.
    feed({{5000, 1}});
    EXPECT_EQ(raw().heralds, 0);
    feed({{9000, 2}});
    Raw r = raw();
    EXPECT_EQ(r.heralds, 1);
    EXPECT_EQ(r.coincidences, 0);
    std::vector<double> g2(511, -1);
    int size = 511;
    ASSERT_EQ(TDC_calcHg2G2(g2.data(), &size, 0), 0);
    for (double v : g2) EXPECT_EQ(v, 0.0);  // N_HB = 0
}

TEST_F(Hg2, AnEvenBinCountEndsTheScanAtPlusHalf) {
    // 16 bins cover the indices -8 to 7. 107 has index 7 and position 7 + 8 = 15, the last one;
    // 108 would need position 16.
    ASSERT_EQ(TDC_setHg2Params(1, 16), 0);  // h = 8, W = 9
    feed({{100, 1}, {107, 3}, {108, 3}, {200, 2}});
    Raw r = raw();
    EXPECT_EQ(r.heralds, 1);
    EXPECT_EQ(r.herald[15], 1);  // index 7
    int64_t sum = 0;
    for (int64_t v : r.herald) sum += v;
    EXPECT_EQ(sum, 1);  // index 8 is outside
}

// Device data arrive on another thread than the caller's settings: a new bin
// count must never meet the buffers of the old one.
TEST_F(Hg2, NewParametersReachTheEvaluationTogetherWithTheirBuffers) {
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        int64_t t = 1000;
        while (!done) {
            std::vector<std::pair<int64_t, int>> batch;
            for (int i = 0; i < 40; ++i, t += 7) batch.push_back({t, 1 + i % 3});
            feed(batch);
        }
    });
    // The last round is 300, so width 1 + 300 % 3 = 1 and 400 bins must be in force at the end.
    for (int round = 0; round < 301; ++round)
        ASSERT_EQ(TDC_setHg2Params(1 + round % 3, round % 2 ? 16 : 400), 0);
    done = true;
    feeder.join();
    int width = 0, count = 0;
    ASSERT_EQ(TDC_getHg2Params(&width, &count), 0);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(count, 400);
    EXPECT_GE(raw().heralds, 0);
}

TEST_F(Hg2, CallsCheckSizesRangesAndState) {
    std::vector<double> g2(511);
    int size = 510;
    EXPECT_EQ(TDC_calcHg2G2(g2.data(), &size, 0), 10);
    EXPECT_EQ(TDC_calcHg2G2(g2.data(), nullptr, 0), 10);
    // Without an output array no size is needed; the call then only resets.
    EXPECT_EQ(TDC_calcHg2G2(nullptr, nullptr, 1), 0);
    std::vector<int64_t> m(10);
    size = 10;
    EXPECT_EQ(TDC_calcHg2Tcp1D(m.data(), &size, 0), 10);
    EXPECT_EQ(TDC_getHg2Raw(nullptr, nullptr, m.data(), nullptr, &size), 10);
    EXPECT_EQ(TDC_getHg2Raw(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(TDC_setHg2Params(1, 15), 10);
    EXPECT_EQ(TDC_setHg2Params(1, 65537), 10);
    EXPECT_EQ(TDC_setHg2Params(0, 16), 10);
    EXPECT_EQ(TDC_setHg2Params(1048577, 16), 10);
    EXPECT_EQ(TDC_setHg2Input(0, 2, 3), 10);
    EXPECT_EQ(TDC_setHg2Input(1, 2, 33), 10);
    EXPECT_EQ(TDC_setHg2Input(4, 5, 6), 0);
    int h = 0, i2 = 0, i3 = 0;
    EXPECT_EQ(TDC_getHg2Input(&h, &i2, &i3), 0);
    EXPECT_EQ(h * 100 + i2 * 10 + i3, 456);

    // A matrix of 32 GiB cannot be had: refused, the analysis stays as it was.
    tdcSetMemoryLimit(uint64_t(4) << 30);
    // 65536 * 65536 counts of 8 bytes are 32 GiB, above the limit of 4 GiB. The reset below
    // returns 0, which shows that the analysis is still on.
    EXPECT_EQ(TDC_setHg2Params(1, 65536), 10);
    int width = 0, count = 0;
    TDC_getHg2Params(&width, &count);
    EXPECT_EQ(count, 511);
    EXPECT_EQ(TDC_resetHg2Correlations(), 0);

    ASSERT_EQ(TDC_enableHg2(0), 0);
    // The size is right again, so only the switched-off state can cause the refusal.
    size = 511;
    EXPECT_EQ(TDC_calcHg2G2(g2.data(), &size, 0), 13);
    EXPECT_EQ(TDC_calcHg2Tcp1D(nullptr, nullptr, 0), 13);
    EXPECT_EQ(TDC_calcHg2Tcp(nullptr, 0), 13);
    EXPECT_EQ(TDC_getHg2Raw(nullptr, nullptr, nullptr, nullptr, nullptr), 13);
    EXPECT_EQ(TDC_resetHg2Correlations(), 13);
    EXPECT_EQ(TDC_setHg2Params(1, 65536), 0);  // stored only; nothing allocated while off
    // The stored 65536 bins need their memory now, and the limit still holds, so switching on
    // fails.
    EXPECT_EQ(TDC_enableHg2(1), 10);
    EXPECT_EQ(TDC_resetHg2Correlations(), 13);  // still off
}

}  // namespace
