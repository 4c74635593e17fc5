// HBT correlation on the demo device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/testkit/wait.h"
#include "timetag/chronolib.h"

namespace {

using testkit::waitUntil;

// HBT on the demo device, inputs 1 and 2, bin width 1, 16 bins.
class Hbt : public ::testing::Test {
protected:
    // The order is fixed: the parameters need a device, and a function buffer gets its capacity
    // from the bin count in force when it is created. With 16 bins that is 2 * 16 - 1 = 31 values.
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        ASSERT_EQ(TDC_setHbtParams(1, 16), 0);
        ASSERT_EQ(TDC_enableHbt(1), 0);
        buffer = TDC_createHbtFunction();
        ASSERT_NE(buffer, nullptr);
    }
    // Runs even if SetUp stopped early. The buffer may then still be null, which the release call
    // ignores.
    void TearDown() override {
        TDC_releaseHbtFunction(buffer);
        TDC_deInit();
    }
    // (time, input number) pairs.
    void feed(const std::vector<std::pair<int64_t, int>>& stamps) {
        // The library wants two parallel arrays with channels counted from 0, so input 1 becomes
        // channel 0. The ASSERT below ends only this helper, not the calling test.
        std::vector<int64_t> t;
        std::vector<uint8_t> c;
        for (const auto& s : stamps) {
            t.push_back(s.first);
            c.push_back(static_cast<uint8_t>(s.second - 1));
        }
        ASSERT_EQ(TDC_inputTimestamps(t.data(), c.data(), static_cast<int>(t.size())), 0);
    }
    std::vector<double> values(int* offset = nullptr) {
        // The -1 filling makes entries the call did not write stand out, and the resize cuts the
        // result to the size reported. The 1024 places are enough for up to 512 bins, as g2 needs
        // 2 * 512 - 1 = 1023.
        std::vector<double> v(1024, -1);
        int size = 0;
        EXPECT_EQ(TDC_analyseHbtFunction(buffer, nullptr, &size, nullptr, offset, v.data(), 1024),
                  0);
        v.resize(static_cast<size_t>(size));
        return v;
    }
    // Both directions go through the one fixture buffer, so each call overwrites the previous
    // result; values() returns a copy that outlives it. A direction has one value per bin, 16
    // here, not the 31 of g2.
    std::vector<double> record(int forward) {
        EXPECT_EQ(TDC_getHbtCorrelations(forward, buffer), 0);
        return values();
    }
    TDC_HbtFunction* buffer = nullptr;
};

TEST_F(Hbt, PairsGoToTheDirectionOfTheLaterEvent) {
    // The bin is the time difference divided by the width, cut to a whole number. 19 and 21 with
    // width 10 differ by 2 and land in bin 0, although a fixed grid would put them in bins 1 and
    // 2. A difference of 16 with 16 bins of width 1 would be bin 16, one past the last. Equal
    // times count as forward whichever input comes first.
    const struct {
        const char* name;
        int width;
        std::vector<std::pair<int64_t, int>> stamps;
        int forwardBin, backwardBin;  // -1: none
    } cases[] = {
        {"input 1 later", 1, {{1000, 2}, {1004, 1}}, 4, -1},
        {"input 2 later", 1, {{1000, 1}, {1004, 2}}, -1, 4},
        {"same bin, input 1 first", 1, {{1000, 1}, {1000, 2}}, 0, -1},
        {"same bin, input 2 first", 1, {{1000, 2}, {1000, 1}}, 0, -1},
        {"the delay, not the bin grid", 10, {{19, 2}, {21, 1}}, 0, -1},
        {"a delay of a whole bin", 10, {{15, 2}, {25, 1}}, 1, -1},
        {"beyond the window", 1, {{1000, 2}, {1016, 1}}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TDC_setHbtParams(c.width, 16), 0);  // resets
        feed(c.stamps);
        std::vector<double> fwd = record(1), bwd = record(0);
        ASSERT_EQ(fwd.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(fwd[size_t(i)], i == c.forwardBin ? 1 : 0) << i;
            EXPECT_EQ(bwd[size_t(i)], i == c.backwardBin ? 1 : 0) << i;
        }
    }
}

TEST_F(Hbt, EveryPairWithinTheWindowIsCountedOnce) {
    feed({{100, 2}, {102, 2}, {105, 1}, {106, 1}, {110, 2}});
    std::vector<double> fwd = record(1), bwd = record(0);
    // 105: 3 and 5 after the input-2 events; 106: 4 and 6; 110 comes 4 and 5 after.
    EXPECT_EQ(fwd[3] + fwd[4] + fwd[5] + fwd[6], 4);
    EXPECT_EQ(bwd[4], 1);
    EXPECT_EQ(bwd[5], 1);
    int64_t events = 0, since = 0;
    double rate = 0;
    // Asking for the count also restarts the "since" counter and the rate, so the second call
    // gives 0 for both while the total stays 5.
    ASSERT_EQ(TDC_getHbtEventCount(&events, &since, &rate), 0);
    EXPECT_EQ(events, 5);
    EXPECT_EQ(since, 5);
    // Input 1: 2 events over 1 ps, input 2: 3 over 10 ps.
    EXPECT_NEAR(rate, 2 / 1e-12 + 3 / 10e-12, 1.0);
    ASSERT_EQ(TDC_getHbtEventCount(&events, &since, &rate), 0);
    EXPECT_EQ(events, 5);
    EXPECT_EQ(since, 0);
    EXPECT_EQ(rate, 0.0);
    double seconds = 0;
    ASSERT_EQ(TDC_getHbtIntegrationTime(&seconds), 0);
    // The integration time runs from the first to the last event of either input: 110 - 100 = 10
    // ps.
    EXPECT_NEAR(seconds, 10e-12, 1e-20);
    EXPECT_EQ(TDC_getHbtEventCount(&events, nullptr, &rate), 10);
    EXPECT_EQ(TDC_getHbtIntegrationTime(nullptr), 10);
}

TEST_F(Hbt, G2IsNormalisedByRatesAndIntegrationTime) {
    // Before the first event the result already has its final shape: 2 * 16 - 1 = 31 values with
    // zero delay at index 15.
    ASSERT_EQ(TDC_calcHbtG2(buffer), 0);
    int offset = 0;
    std::vector<double> g2 = values(&offset);
    EXPECT_EQ(g2.size(), 31u);
    EXPECT_EQ(offset, 15);
    feed({{0, 1}, {10, 2}});
    ASSERT_EQ(TDC_calcHbtG2(buffer), 0);
    g2 = values();
    // B = N1 N2 w / T = 1 * 1 * 1 ps / 10 ps; record 1's bin 10 is delay index -10.
    EXPECT_NEAR(g2[5], 10.0, 1e-9);
    // One pair divided by B = 0.1 gives 10, at index 15 - 10 = 5. The sum shows that nothing was
    // spread into other bins.
    double sum = 0;
    for (double v : g2) sum += v;
    EXPECT_NEAR(sum, 10.0, 1e-9);
}

TEST_F(Hbt, WithoutEventsOnOneInputG2IsZero) {
    // The capacity stays as it was at creation, whatever parameters follow: 256 bins give 511
    // values, 255 bins give 509. Going back to 256 therefore leaves one buffer that just fits and
    // one that is two values short.
    ASSERT_EQ(TDC_setHbtParams(1, 256), 0);
    TDC_HbtFunction* small = TDC_createHbtFunction();
    ASSERT_EQ(TDC_setHbtParams(1, 255), 0);
    TDC_HbtFunction* smaller = TDC_createHbtFunction();
    ASSERT_EQ(TDC_setHbtParams(1, 256), 0);
    feed({{0, 1}, {5, 1}});
    EXPECT_EQ(TDC_calcHbtG2(smaller), 10);  // capacity 509 < 511
    // With no event on input 2 the normalisation B is 0; the result has to be zeros and not the
    // NaN of 0 / 0.
    ASSERT_EQ(TDC_calcHbtG2(small), 0);
    int capacity = 0, offset = 0, size = 0;
    std::vector<double> v(511, -1);
    ASSERT_EQ(TDC_analyseHbtFunction(small, &capacity, &size, nullptr, &offset, v.data(), 511), 0);
    EXPECT_EQ(capacity, 511);
    EXPECT_EQ(offset, 255);
    for (double x : v) EXPECT_EQ(x, 0.0);
    TDC_releaseHbtFunction(small);
    TDC_releaseHbtFunction(smaller);
}

TEST_F(Hbt, ModelsAreEvaluatedAndFitted) {
    ASSERT_EQ(TDC_setHbtParams(100, 64), 0);
    // A buffer of its own, because the one from SetUp has room for 31 values and 64 bins need 127.
    TDC_HbtFunction* f = TDC_createHbtFunction();
    const double truth[5] = {2e-9, 0, 0, 0, 0};
    ASSERT_EQ(TDC_calcHbtModelFct(3, truth, f), 0);
    double start[5] = {};
    // The same pointer comes back with or without an output array, so the array is an optional
    // copy of the start values.
    ASSERT_EQ(TDC_getHbtFitStartParams(3, start), TDC_getHbtFitStartParams(3, nullptr));
    EXPECT_EQ(start[0], 1e-9);
    for (int j = 1; j < 5; ++j) EXPECT_EQ(start[j], 0.0);
    EXPECT_EQ(TDC_getHbtFitStartParams(14, start), nullptr);
    EXPECT_EQ(TDC_getHbtFitStartParams(0, start), nullptr);

    double fitted[5] = {};
    int iterations = 0;
    // The buffer holds the exact model curve for 2e-9, so the fit must find that value again. The
    // null pointer passes no start values; the model's own start value is 1e-9, a factor of two
    // away.
    ASSERT_EQ(TDC_fitHbtG2(f, 3, nullptr, fitted, &iterations), 0);
    EXPECT_GT(iterations, 0);
    EXPECT_NEAR(fitted[0], 2e-9, 1e-13);
    // Model 1 succeeds without iterating; the 7 shows that the count is written all the same.
    iterations = 7;
    EXPECT_EQ(TDC_fitHbtG2(f, 1, nullptr, fitted, &iterations), 0);
    EXPECT_EQ(iterations, 0);
    EXPECT_EQ(TDC_fitHbtG2(f, 14, nullptr, fitted, &iterations), 10);
    EXPECT_EQ(TDC_fitHbtG2(f, 3, nullptr, fitted, nullptr), 10);
    EXPECT_EQ(TDC_calcHbtModelFct(14, truth, f), 10);
    // The jitter models take the detector jitter.
    EXPECT_EQ(TDC_setHbtDetectorParams(1.0), 10);
    EXPECT_EQ(TDC_setHbtDetectorParams(std::nan("")), 10);
    EXPECT_EQ(TDC_setHbtDetectorParams(0.0), 0);
    ASSERT_EQ(TDC_calcHbtModelFct(6, truth, f), 0);
    int offset = 0;
    std::vector<double> v(127);
    ASSERT_EQ(TDC_analyseHbtFunction(f, nullptr, nullptr, nullptr, &offset, v.data(), 127), 0);
    EXPECT_EQ(offset, 63);
    EXPECT_EQ(v[63], 0.0);  // no jitter: the plain dip, no NaN
    // Jitter of 1 ns smears the dip, so the value at zero delay rises from 0 to above 0.05.
    ASSERT_EQ(TDC_setHbtDetectorParams(1e-9), 0);
    ASSERT_EQ(TDC_calcHbtModelFct(6, truth, f), 0);
    ASSERT_EQ(TDC_analyseHbtFunction(f, nullptr, nullptr, nullptr, nullptr, v.data(), 127), 0);
    EXPECT_GT(v[63], 0.05);

    ASSERT_EQ(TDC_enableHbt(0), 0);
    // Model 14 gave 10 while the analysis was on and gives 13 now: the state is checked before the
    // model number.
    EXPECT_EQ(TDC_fitHbtG2(f, 1, nullptr, fitted, &iterations), 13);
    EXPECT_EQ(TDC_fitHbtG2(f, 14, nullptr, fitted, &iterations), 13);
    EXPECT_EQ(TDC_calcHbtModelFct(3, truth, f), 0);  // needs no analysis
    TDC_releaseHbtFunction(f);
}

TEST_F(Hbt, TheDemoFollowsItsModelAndSharesTheTickWithTheLifetimeDemo) {
    ASSERT_EQ(TDC_setHbtParams(1000, 64), 0);
    TDC_releaseHbtFunction(buffer);
    buffer = TDC_createHbtFunction();  // room for the new bin count
    const double p[5] = {5e-9, 0, 0, 0, 0};
    ASSERT_EQ(TDC_enableLft(1), 0);
    ASSERT_EQ(TDC_addLftHistogram(2, 1), 0);
    TDC_LftFunction* lft = TDC_createLftFunction();
    const double lp[4] = {1.0, 1e-9, 0, 0};
    ASSERT_EQ(TDC_generateLftDemo(1, lp, 0), 0);
    auto lftEvents = [&] {
        int events = 0;
        EXPECT_EQ(TDC_getLftHistogram(2, 0, lft, nullptr, nullptr, &events, nullptr), 0);
        return events;
    };
    ASSERT_TRUE(waitUntil([&] { return lftEvents() > 0; }, 5000));

    // Starting one demo stops the other. The lifetime count is taken once the HBT demo has
    // delivered over 4000 events and must be unchanged after 8000, so it is compared across a
    // stretch in which the HBT demo was clearly running.
    ASSERT_EQ(TDC_generateHbtDemo(3, p, 0), 0);  // the lifetime demo stops
    int64_t events = 0, since = 0;
    double rate = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            TDC_getHbtEventCount(&events, &since, &rate);
            return events > 4000;
        },
        5000));
    const int frozen = lftEvents();
    ASSERT_TRUE(waitUntil(
        [&] {
            TDC_getHbtEventCount(&events, &since, &rate);
            return events > 8000;
        },
        5000));
    EXPECT_EQ(lftEvents(), frozen);
    ASSERT_EQ(TDC_calcHbtG2(buffer), 0);
    std::vector<double> g2 = values();
    EXPECT_NEAR(g2[63], 0.0, 1e-9);                             // antibunched at zero delay
    // Index 126 is 63 bins of 1 ns from the centre: 1 - exp(-12.6) is about 0.999997. The demo
    // approximates the curve with whole counts, hence the tolerance of 2e-5.
    EXPECT_NEAR(g2[126], 1.0 - std::exp(-63e-9 / 5e-9), 2e-5);  // counts of 1e-5
    EXPECT_NEAR(g2[0], g2[126], 1e-9);

    ASSERT_EQ(TDC_generateHbtDemo(0, p, 0), 0);  // stopped: device data count again
    ASSERT_EQ(TDC_resetHbtCorrelations(), 0);
    feed({{1000, 2}, {1004, 1}});
    // 4 ps at a bin width of 1000 ps falls into bin 0. The reset before it removed the demo's
    // counts, so exactly 1 is left.
    EXPECT_EQ(record(1)[0], 1);
    ASSERT_EQ(TDC_enableHbt(0), 0);
    EXPECT_EQ(TDC_generateHbtDemo(3, p, 0), 13);
    TDC_releaseLftFunction(lft);
}

TEST(HbtMisuse, EveryCallAnswersWithoutDeviceWhenOffAndForBadBuffers) {
    // Drops a device that an earlier test may have left connected, as the first table expects
    // none.
    TDC_deInit();
    int a = 0, b = 0;
    double d = 0;
    int64_t e1 = 0, e2 = 0;
    const double p[5] = {1e-9, 0, 0, 0, 0};
    int it = 0;
    double fitted[5];
    // The calls run while the table is being built, from top to bottom, and the loop only compares
    // stored codes. Moving the table past TDC_init would change its results. The null buffers
    // still give 12, so the device is checked before the arguments.
    const struct {
        const char* name;
        int rc, expected;
    } noDevice[] = {
        {"enable", TDC_enableHbt(1), 12},
        {"params", TDC_setHbtParams(1, 16), 12},
        {"get params", TDC_getHbtParams(&a, &b), 12},
        {"jitter", TDC_setHbtDetectorParams(0), 12},
        {"get jitter", TDC_getHbtDetectorParams(&d), 12},
        {"input", TDC_setHbtInput(1, 2), 12},
        {"get input", TDC_getHbtInput(&a, &b), 12},
        {"reset", TDC_resetHbtCorrelations(), 12},
        {"count", TDC_getHbtEventCount(&e1, &e2, &d), 12},
        {"time", TDC_getHbtIntegrationTime(&d), 12},
        {"correlations", TDC_getHbtCorrelations(1, nullptr), 12},
        {"g2", TDC_calcHbtG2(nullptr), 12},
        {"fit", TDC_fitHbtG2(nullptr, 3, nullptr, fitted, &it), 12},
        {"model", TDC_calcHbtModelFct(3, p, nullptr), 12},
        {"demo", TDC_generateHbtDemo(3, p, 0), 12},
    };
    for (const auto& c : noDevice) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, c.expected);
    }
    EXPECT_EQ(TDC_createHbtFunction(), nullptr);
    EXPECT_NE(TDC_getHbtFitStartParams(2, nullptr), nullptr);  // needs no device

    ASSERT_EQ(TDC_init(-1), 2);
    TDC_HbtFunction* f = TDC_createHbtFunction();
    // Built with a device present but the analysis off. Calls that need the analysis answer 13
    // even for the valid buffer f, while the settings are still range checked and answer 10.
    const struct {
        const char* name;
        int rc, expected;
    } off[] = {
        {"reset", TDC_resetHbtCorrelations(), 13},
        {"count", TDC_getHbtEventCount(&e1, &e2, &d), 13},
        {"time", TDC_getHbtIntegrationTime(&d), 13},
        {"correlations", TDC_getHbtCorrelations(1, f), 13},
        {"g2", TDC_calcHbtG2(f), 13},
        {"fit", TDC_fitHbtG2(f, 3, nullptr, fitted, &it), 13},
        {"demo", TDC_generateHbtDemo(3, p, 0), 13},
        {"bin count", TDC_setHbtParams(1, 15), 10},
        {"bin count high", TDC_setHbtParams(1, 65537), 10},
        {"bin width", TDC_setHbtParams(0, 16), 10},
        {"input 0", TDC_setHbtInput(0, 2), 10},
        {"input 33", TDC_setHbtInput(1, 33), 10},
    };
    for (const auto& c : off) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, c.expected);
    }
    ASSERT_EQ(TDC_enableHbt(1), 0);
    std::vector<double> junk(600, 0);
    auto* foreign = reinterpret_cast<TDC_HbtFunction*>(junk.data());
    // No buffer may be created between this release and the loop: it could get the same address,
    // and the stale pointer would then count as valid.
    TDC_HbtFunction* released = TDC_createHbtFunction();
    TDC_releaseHbtFunction(released);
    for (TDC_HbtFunction* bad : {static_cast<TDC_HbtFunction*>(nullptr), foreign, released}) {
        EXPECT_EQ(TDC_getHbtCorrelations(1, bad), 10);
        EXPECT_EQ(TDC_calcHbtG2(bad), 10);
        EXPECT_EQ(TDC_fitHbtG2(bad, 3, nullptr, fitted, &it), 10);
        EXPECT_EQ(TDC_calcHbtModelFct(3, p, bad), 10);
        EXPECT_EQ(TDC_analyseHbtFunction(bad, &a, nullptr, nullptr, nullptr, nullptr, 0), 10);
        TDC_releaseHbtFunction(bad);  // ignored
    }
    TDC_releaseHbtFunction(f);
    TDC_deInit();
}

}  // namespace
