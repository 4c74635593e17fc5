/*
 * Checks lifetime histograms on the demo device: stamps go in, are binned by their distance from
 * the latest start, and come out through an opaque buffer that the model and fit calls work on as
 * well. The fixture sets 16 bins of width 100 and a histogram for input 2; feed and bins are the
 * two ends of that path. Inputs count from 1 but stamp channels from 0, so input 2 receives
 * channel 1. The calls answer 10 to a bad argument, 12 without a device and 13 with lifetime
 * switched off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/testkit/scratchdir.h"
#include "base/testkit/wait.h"
#include "timetag/chronolib.h"

namespace {

// Lifetime on the demo device, histogram of input 2, bin width 100.
class Lifetime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        ASSERT_EQ(TDC_enableLft(1), 0);
        ASSERT_EQ(TDC_setLftParams(100, 16), 0);
        ASSERT_EQ(TDC_addLftHistogram(2, 1), 0);
        // Created after the parameters are set, because a buffer has room for the bins configured
        // at its creation and is refused once more are configured.
        buffer = TDC_createLftFunction();
        ASSERT_NE(buffer, nullptr);
    }
    void TearDown() override {
        TDC_releaseLftFunction(buffer);
        TDC_deInit();
    }
    // (time, channel) pairs.
    void feed(const std::vector<std::pair<int64_t, int>>& stamps) {
        std::vector<int64_t> t;
        std::vector<uint8_t> c;
        for (const auto& s : stamps) {
            t.push_back(s.first);
            c.push_back(static_cast<uint8_t>(s.second));
        }
        ASSERT_EQ(TDC_inputTimestamps(t.data(), c.data(), static_cast<int>(t.size())), 0);
    }
    // Overwrites the shared buffer with the histogram, then copies the bins out of it. The vector
    // offers 16 entries and is cut to the size reported.
    std::vector<double> bins(int input, int* events = nullptr, int64_t* exposure = nullptr) {
        EXPECT_EQ(TDC_getLftHistogram(input, 0, buffer, nullptr, nullptr, events, exposure), 0);
        std::vector<double> v(16, -1);
        int size = 0;
        EXPECT_EQ(TDC_analyseLftFunction(buffer, nullptr, &size, nullptr, v.data(), 16), 0);
        v.resize(static_cast<size_t>(size));
        return v;
    }
    TDC_LftFunction* buffer = nullptr;
};

TEST_F(Lifetime, EventsAreMeasuredFromTheLatestStart) {
    ASSERT_EQ(TDC_setLftStartInput(1), 0);
    // The start at 1000 turns 1250 and 1700 into delays of 250 and 700, bins 2 and 7. The one
    // stamp on channel 104 accounts for the exposure and is not counted as an event.
    feed({{500, 1}, {1000, 0}, {1250, 1}, {1700, 1}, {1800, 104}});
    int events = 0;
    int64_t exposure = 0;
    std::vector<double> h = bins(2, &events, &exposure);
    ASSERT_EQ(h.size(), 16u);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[7], 1);
    EXPECT_EQ(events, 2);  // the one before any start was ignored
    EXPECT_EQ(exposure, 1000000000);
    // The start input's number gives the reference histogram: events by their time,
    // and no ticks.
    std::vector<double> ref = bins(1, &events, &exposure);
    EXPECT_EQ(ref[12], 1);
    EXPECT_EQ(ref[15], 0);  // 1700 is beyond 16 bins of 100
    EXPECT_EQ(events, 2);
    EXPECT_EQ(exposure, 0);
}

TEST_F(Lifetime, StartInputZeroBinsFromTimeZeroBeforeAnyStart) {
    // Before any start 250 falls in bin 2. The stamp on channel 32 then acts as the start, so 1350
    // becomes 350 and falls in bin 3, not 13.
    feed({{250, 1}, {1000, 32}, {1350, 1}});
    std::vector<double> h = bins(2);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[3], 1);
}

TEST_F(Lifetime, RangesStateAndBuffersAreChecked) {
    EXPECT_EQ(TDC_setLftParams(100, 15), 10);
    EXPECT_EQ(TDC_setLftParams(0, 16), 10);
    EXPECT_EQ(TDC_setLftStartInput(33), 10);
    EXPECT_EQ(TDC_setLftStartInput(-1), 10);
    EXPECT_EQ(TDC_addLftHistogram(0, 1), 10);
    EXPECT_EQ(TDC_addLftHistogram(33, 1), 10);
    EXPECT_EQ(TDC_getLftHistogram(3, 0, buffer, 0, 0, 0, 0), 10);  // not added
    EXPECT_EQ(TDC_getLftHistogram(33, 0, buffer, 0, 0, 0, 0), 10);

    // A buffer smaller than the bins, a foreign one, a released one.
    ASSERT_EQ(TDC_setLftParams(100, 32), 0);
    EXPECT_EQ(TDC_getLftHistogram(2, 0, buffer, 0, 0, 0, 0), 10);
    // Created with 32 bins configured, so it is accepted where the one for 16 was refused.
    TDC_LftFunction* bigger = TDC_createLftFunction();
    EXPECT_EQ(TDC_getLftHistogram(2, 0, bigger, 0, 0, 0, 0), 0);
    // Memory owned by the test, which TDC_createLftFunction never handed out.
    std::vector<double> junk(64, 0);
    auto* foreign = reinterpret_cast<TDC_LftFunction*>(junk.data());
    EXPECT_EQ(TDC_getLftHistogram(2, 0, foreign, 0, 0, 0, 0), 10);
    EXPECT_EQ(TDC_analyseLftFunction(foreign, 0, 0, 0, 0, 0), 10);
    EXPECT_EQ(TDC_analyseLftFunction(nullptr, 0, 0, 0, 0, 0), 10);
    TDC_releaseLftFunction(foreign);  // ignored
    TDC_releaseLftFunction(bigger);
    TDC_releaseLftFunction(bigger);  // ignored
    EXPECT_EQ(TDC_analyseLftFunction(bigger, 0, 0, 0, 0, 0), 10);
    EXPECT_EQ(TDC_getLftHistogram(2, 0, nullptr, 0, 0, 0, 0), 0);

    ASSERT_EQ(TDC_enableLft(0), 0);
    EXPECT_EQ(TDC_getLftHistogram(2, 0, nullptr, 0, 0, 0, 0), 13);
    TDC_deInit();
    int width = 7;
    EXPECT_EQ(TDC_getLftParams(&width, nullptr), 0);  // no device: 0, nothing written
    EXPECT_EQ(width, 7);
    EXPECT_EQ(TDC_createLftFunction(), nullptr);
    EXPECT_EQ(TDC_enableLft(1), 12);
    ASSERT_EQ(TDC_init(-1), 2);  // for the fixture's tear-down
}

TEST_F(Lifetime, BitOneOfTheEnabledWordLogsTheBufferCalls) {
    testkit::ScratchDir dir;  // the working folder, where the log goes
    // 3 sets bit 0, which enables lifetime, and bit 1, which logs. The scratch folder has to exist
    // before this, as the log goes to the working folder.
    ASSERT_EQ(TDC_enableLft(3), 0);
    ASSERT_EQ(TDC_addLftHistogram(2, 1), 0);
    feed({{150, 1}});
    ASSERT_EQ(TDC_getLftHistogram(2, 0, buffer, 0, 0, 0, 0), 0);
    std::ifstream in(dir.path() + "/tdclog.txt");
    std::stringstream s;
    s << in.rdbuf();
    std::string log = s.str();
    EXPECT_NE(log.find("       getLftHistogram in: ptr="), std::string::npos);
    EXPECT_NE(log.find("getLftHistogram out: ptr="), std::string::npos);
    // The stamp at 150 falls in bin 1, which the log line does not show, so the three values it
    // prints are 0.
    EXPECT_NE(log.find(" cap= 16 size= 16 biWi=100 val[0]=0 val[8]=0 val[15]=0"), std::string::npos)
        << log;
    ASSERT_EQ(TDC_enableLft(1), 0);  // no more lines once the scratch folder is gone
}

}  // namespace

namespace {

TEST_F(Lifetime, ModelsAreEvaluatedAndFittedOnTheBinTimes) {
    const double p[4] = {100, 1e-9, 0, 0};
    ASSERT_EQ(TDC_calcLftModelFct(1, p, buffer), 0);
    std::vector<double> v(16);
    int size = 0, width = 0;
    ASSERT_EQ(TDC_analyseLftFunction(buffer, nullptr, &size, &width, v.data(), 16), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(width, 100);
    EXPECT_DOUBLE_EQ(v[0], 100);
    // Bin 10 lies at 10 * 100 ps = 1 ns, exactly one decay time, so the value is 100 / e, about
    // 36.79.
    EXPECT_NEAR(v[10], 100 * std::exp(-1000e-12 / 1e-9), 1e-12);

    const double start[4] = {50, 2e-9, 0, 0};
    double fitted[4] = {};
    int iterations = -5;
    ASSERT_EQ(TDC_fitLftHistogram(buffer, 1, start, fitted, &iterations), 0);
    EXPECT_GT(iterations, 0);
    EXPECT_NEAR(fitted[0], 100, 1e-6);
    EXPECT_NEAR(fitted[1], 1e-9, 1e-15);

    const struct {
        const char* name;
        int model;
        const double* start;
        int rc;
    } refused[] = {
        {"no start values", 1, nullptr, 10}, {"model 0", 0, start, 10}, {"model 4", 4, start, 10}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so that a 0 afterwards must have been written by the refused
        // call.
        iterations = 5;
        EXPECT_EQ(TDC_fitLftHistogram(buffer, c.model, c.start, fitted, &iterations), c.rc);
        EXPECT_EQ(iterations, 0);
    }
    EXPECT_EQ(TDC_fitLftHistogram(buffer, 1, start, fitted, nullptr), 10);
    EXPECT_EQ(TDC_calcLftModelFct(4, p, buffer), 10);
    EXPECT_EQ(TDC_calcLftModelFct(1, p, nullptr), 10);
    ASSERT_EQ(TDC_setLftParams(100, 32), 0);  // the buffer is now too small
    EXPECT_EQ(TDC_calcLftModelFct(1, p, buffer), 10);
    ASSERT_EQ(TDC_enableLft(0), 0);
    EXPECT_EQ(TDC_fitLftHistogram(buffer, 1, start, fitted, &iterations), 13);
}

TEST_F(Lifetime, AFailedFitSaysSoOnStandardOutput) {
    const double p[4] = {100, 1e-9, 0, 0};
    ASSERT_EQ(TDC_calcLftModelFct(1, p, buffer), 0);
    const double start[4] = {std::nan(""), 1e-9, 0, 0};
    double fitted[4] = {};
    int iterations = 0;
    testing::internal::CaptureStdout();
    // The call returns 0 even though the fit fails; a caller learns of the failure only from the
    // iteration count of -1 and the printed line.
    ASSERT_EQ(TDC_fitLftHistogram(buffer, 1, start, fitted, &iterations), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(iterations, -1);
    EXPECT_EQ(out.rfind("Fit failure: ", 0), 0u) << out;
}

TEST_F(Lifetime, TheDemoFillsEveryPresentHistogramUntilItIsStopped) {
    // The demo device reports one input; histogram 2 is filled all the same.
    ASSERT_EQ(TDC_getChannelCount(), 1);
    const double p[4] = {1.0, 1e-9, 0, 0};
    ASSERT_EQ(TDC_generateLftDemo(1, p, 0), 0);
    ASSERT_TRUE(testkit::waitUntil([&] { return bins(2)[0] > 0; }, 5000));
    std::vector<double> h = bins(2);
    // Bin 15 lies 1.5 decay times after bin 0, so only about 22 % of the first bin's count is
    // expected there.
    EXPECT_GT(h[0], h[15]);
    feed({{150, 1}});  // device data are ignored while the demo runs
    // The demo must stop before the reset, or it could fill the bins again. The single count in
    // bin 1 then comes from the stamp fed after the reset.
    ASSERT_EQ(TDC_generateLftDemo(0, p, 0), 0);
    ASSERT_EQ(TDC_resetLftHistograms(), 0);
    feed({{150, 1}});
    EXPECT_EQ(bins(2)[1], 1);
    ASSERT_EQ(TDC_enableLft(0), 0);
    EXPECT_EQ(TDC_generateLftDemo(1, p, 0), 13);
}

}  // namespace

namespace {

TEST(LifetimeMisuse, TheModelCallsNeedADevice) {
    // There is no fixture here, so a device that might still be current is closed first. With a
    // device the null buffer makes TDC_calcLftModelFct return 10; the 12 shows that the device is
    // checked earlier.
    TDC_deInit();
    const double p[4] = {1, 1e-9, 0, 0};
    double fitted[4];
    int iterations = 3;
    EXPECT_EQ(TDC_calcLftModelFct(1, p, nullptr), 12);
    EXPECT_EQ(TDC_fitLftHistogram(nullptr, 1, p, fitted, &iterations), 12);
    EXPECT_EQ(iterations, 0);
    EXPECT_EQ(TDC_generateLftDemo(1, p, 0), 12);
}

}  // namespace
