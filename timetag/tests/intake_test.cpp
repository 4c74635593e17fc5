/*
 * Checks how time stamps enter the library, are kept in a ring of the latest ones and are read
 * back, together with the coincidence counters and the return codes for misuse. The DemoIntake
 * tests run on the demo device, for which TDC_init returns 2, and feed or generate stamps
 * directly. The DeviceIntake tests first set up a fake or simulated controller, so TDC_init
 * returns 0; data sent by it arrive asynchronously and are polled for. The calls take no handle
 * and act on the one current device, so a test sizes the ring before it relies on the contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "base/tdc56.h"
#include "base/testkit/wait.h"
#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/tests/tdctestutil.h"

namespace {

using testkit::FakeController;
using testkit::waitUntil;

struct Ring {
    std::vector<int64_t> times;
    std::vector<uint8_t> channels;
    int valid = -1;
};

// The library call is given no capacity, so size must be at least the ring's current size or the
// vectors could be overrun. A nonzero reset empties the ring after the copy; the default 0 leaves
// it intact, which lets tests poll with this function.
Ring lastTimestamps(int size, int reset = 0) {
    Ring r;
    r.times.assign(static_cast<size_t>(size), -1);
    r.channels.assign(static_cast<size_t>(size), 255);
    EXPECT_EQ(TDC_getLastTimestamps(reset, r.times.data(), r.channels.data(), &r.valid), 0);
    // If the call wrote nothing, valid is still -1; the max turns that into an empty result
    // instead of a huge size_t.
    r.times.resize(static_cast<size_t>(std::max(r.valid, 0)));
    r.channels.resize(static_cast<size_t>(std::max(r.valid, 0)));
    return r;
}

// The demo device, current, with a ring of the given size.
class DemoIntake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(TDC_init(-1), 2);
        tsgenSeed(12345);
    }
    void TearDown() override { TDC_deInit(); }
};

TEST_F(DemoIntake, TheRingKeepsTheLastStampsOldestFirst) {
    EXPECT_EQ(TDC_setTimestampBufferSize(0), 10);
    EXPECT_EQ(TDC_setTimestampBufferSize(1000001), 10);
    ASSERT_EQ(TDC_setTimestampBufferSize(5), 0);
    int size = 0;
    EXPECT_EQ(TDC_getTimestampBufferSize(&size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(lastTimestamps(5).valid, 0);

    const int64_t times[7] = {10, 20, 30, 40, 50, 60, 70};
    const uint8_t channels[7] = {0, 1, 2, 3, 4, 5, 6};
    // Three stamps leave the ring of five partly filled. Four more make seven, so the two oldest,
    // 10 and 20, drop out.
    ASSERT_EQ(TDC_inputTimestamps(times, channels, 3), 0);
    Ring r = lastTimestamps(5);
    EXPECT_EQ(r.times, (std::vector<int64_t>{10, 20, 30}));
    ASSERT_EQ(TDC_inputTimestamps(times + 3, channels + 3, 4), 0);
    r = lastTimestamps(5, 1);
    EXPECT_EQ(r.valid, 5);
    EXPECT_EQ(r.times, (std::vector<int64_t>{30, 40, 50, 60, 70}));
    EXPECT_EQ(r.channels, (std::vector<uint8_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(lastTimestamps(5).valid, 0);

    // Only the count, and a ring that was filled exactly once.
    ASSERT_EQ(TDC_inputTimestamps(times, channels, 5), 0);
    int valid = 0;
    EXPECT_EQ(TDC_getLastTimestamps(0, nullptr, nullptr, &valid), 0);
    EXPECT_EQ(valid, 5);
    EXPECT_EQ(lastTimestamps(5).times, (std::vector<int64_t>{10, 20, 30, 40, 50}));
}

// Batches of many sizes, through a ring whose end falls anywhere in a batch:
// the ring holds exactly the last stamps, times and channels, in order.
TEST_F(DemoIntake, TheRingHoldsEveryStampOfLongBatchesInOrder) {
    constexpr int SIZE = 1001;
    ASSERT_EQ(TDC_setTimestampBufferSize(SIZE), 0);
    std::vector<int64_t> times;
    std::vector<uint8_t> channels;
    uint32_t seed = 3;
    // A linear congruential generator modulo 2^32, of which only the better high bits are used.
    // The shift by 20 gives 0 to 4095, so t grows by 1 to 4096 and never repeats; the shift by 27
    // gives channels 0 to 31.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    int64_t t = 0;
    // The running totals are 37, 537, 538, 555, 1578, 2218, 2234 and 4234. The ring first
    // overflows within the batch of 1023, which, like that of 2000, is longer than the ring.
    for (int batch : {37, 500, 1, 17, 1023, 640, 16, 2000}) {
        SCOPED_TRACE(testing::Message() << "batch of " << batch);
        const size_t from = times.size();
        for (int k = 0; k < batch; ++k) {
            t += 1 + (next() >> 20);
            times.push_back(t);
            channels.push_back(static_cast<uint8_t>(next() >> 27));
        }
        ASSERT_EQ(TDC_inputTimestamps(times.data() + from, channels.data() + from, batch), 0);
        const size_t kept = std::min<size_t>(times.size(), SIZE);
        Ring r = lastTimestamps(SIZE);
        ASSERT_EQ(r.valid, static_cast<int>(kept));
        EXPECT_EQ(r.times,
                  std::vector<int64_t>(times.end() - static_cast<long>(kept), times.end()));
        EXPECT_EQ(r.channels,
                  std::vector<uint8_t>(channels.end() - static_cast<long>(kept), channels.end()));
    }
}

// Stamps that come in while frozen are lost, not held back: after the release only 200 appears,
// although the input call returned 0 for 100 as well.
TEST_F(DemoIntake, FrozenBuffersIgnoreStamps) {
    ASSERT_EQ(TDC_setTimestampBufferSize(10), 0);
    const int64_t times[2] = {100, 200};
    const uint8_t channels[2] = {0, 1};
    ASSERT_EQ(TDC_freezeBuffers(1), 0);
    ASSERT_EQ(TDC_inputTimestamps(times, channels, 1), 0);
    EXPECT_EQ(lastTimestamps(10).valid, 0);
    ASSERT_EQ(TDC_freezeBuffers(0), 0);
    ASSERT_EQ(TDC_inputTimestamps(times + 1, channels + 1, 1), 0);
    EXPECT_EQ(lastTimestamps(10).times, (std::vector<int64_t>{200}));
}

// With mean and half width both 1000 an interval could come out as 0, but 1 is the least allowed
// and 1999 the most. Over 40010 intervals the extremes must also come close to both ends.
TEST_F(DemoIntake, FlatIntervalsStayInsideTheirWidthAndNeverZero) {
    ASSERT_EQ(TDC_setTimestampBufferSize(1000000), 0);
    const double p[2] = {1000, 1000};
    ASSERT_EQ(TDC_generateTimestamps(0, p, 40000), 0);
    ASSERT_EQ(TDC_generateTimestamps(0, p, 10), 0);  // continues the running time
    Ring r = lastTimestamps(1000000);
    ASSERT_EQ(r.valid, 40010);
    // With previous at 0 the first interval is the first stamp itself. Had the second call
    // restarted its time at zero, one difference would be negative and the check of smallest would
    // fail.
    int64_t smallest = INT64_MAX, largest = 0, previous = 0;
    std::set<int> inputs;
    for (size_t i = 0; i < r.times.size(); ++i) {
        int64_t dt = r.times[i] - previous;
        previous = r.times[i];
        smallest = std::min(smallest, dt);
        largest = std::max(largest, dt);
        inputs.insert(r.channels[i]);
    }
    EXPECT_GE(smallest, 1);
    EXPECT_LT(smallest, 20);
    EXPECT_LE(largest, 1999);
    EXPECT_GT(largest, 1980);
    EXPECT_EQ(inputs, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));  // the demo enables all
}

TEST_F(DemoIntake, GaussianIntervalsFinishAndBadParametersAreRefused) {
    ASSERT_EQ(TDC_setTimestampBufferSize(1000), 0);
    const double gauss[2] = {1000, 100};
    ASSERT_EQ(TDC_generateTimestamps(1, gauss, 1000), 0);
    Ring r = lastTimestamps(1000);
    ASSERT_EQ(r.valid, 1000);
    // 1000 stamps span 999 intervals. With a spread of 100 the standard error of their mean is
    // about 3.2, so a tolerance of 30 leaves ample room.
    EXPECT_NEAR(static_cast<double>(r.times.back() - r.times.front()) / 999, 1000, 30);

    const struct {
        int kind;
        double p0, p1;
    } refused[] = {
        {0, 500, 1000},  // half width above the mean
        {0, 0, 0},      {0, 1000, 0},    {1, 1000, 0.5},  {1, -600, 100},
        {2, 1000, 100}, {-1, 1000, 100}, {1, -1000, 250},  // mean far below zero: 51 failed draws
                                                           // in a row
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.kind);
        SCOPED_TRACE(c.p0);
        const double p[2] = {c.p0, c.p1};
        EXPECT_EQ(TDC_generateTimestamps(c.kind, p, 100), 10);
    }
    EXPECT_EQ(TDC_generateTimestamps(0, nullptr, 100), 10);
}

TEST_F(DemoIntake, MisuseOfTheBufferCalls) {
    int64_t t = 0;
    uint8_t c = 0;
    EXPECT_EQ(TDC_inputTimestamps(nullptr, &c, 1), 10);
    EXPECT_EQ(TDC_inputTimestamps(&t, nullptr, 1), 10);
    // Null arrays are refused only if there is something to read; a count of zero or less succeeds
    // and does nothing.
    EXPECT_EQ(TDC_inputTimestamps(nullptr, nullptr, 0), 0);
    EXPECT_EQ(TDC_inputTimestamps(nullptr, nullptr, -3), 0);
    EXPECT_EQ(TDC_getCoincCounters(nullptr, nullptr), 10);
    // The call takes no size and fills entries up to index 58, as the device test below checks, so
    // the array needs all 59.
    int values[59];
    int updates = -1;
    EXPECT_EQ(TDC_getCoincCounters(values, &updates), 0);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(TDC_getLastTimestamps(1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(TDC_getTimestampBufferSize(nullptr), 0);

    TDC_deInit();  // no current device
    int lost = 7;
    const double p[2] = {1000, 100};
    // Without a device the answer is 12, with two exceptions: getDataLost returns 0 and leaves its
    // argument alone, and the bad clock frequency gives 10, so that value is checked before the
    // device.
    const struct {
        const char* call;
        std::function<int()> run;
        int expected;
    } cases[] = {
        {"getDataLost", [&] { return TDC_getDataLost(&lost); }, 0},
        {"setTimestampBufferSize", [] { return TDC_setTimestampBufferSize(10); }, 12},
        {"getTimestampBufferSize", [] { return TDC_getTimestampBufferSize(nullptr); }, 12},
        {"getLastTimestamps", [] { return TDC_getLastTimestamps(0, 0, 0, 0); }, 12},
        {"getCoincCounters", [&] { return TDC_getCoincCounters(values, nullptr); }, 12},
        {"freezeBuffers", [] { return TDC_freezeBuffers(1); }, 12},
        {"enableTdcInput", [] { return TDC_enableTdcInput(1); }, 12},
        {"inputTimestamps", [&] { return TDC_inputTimestamps(&t, &c, 1); }, 12},
        {"generateTimestamps", [&] { return TDC_generateTimestamps(0, p, 1); }, 12},
        {"enableChannels", [] { return TDC_enableChannels(0, 1); }, 12},
        {"setChannelDelay", [] { return TDC_setChannelDelay(0, 0); }, 12},
        {"configureSignalConditioning",
         [] { return TDC_configureSignalConditioning(1, 3, 0, 9.0); }, 12},
        {"setUserClockFrequency(bad)", [] { return TDC_setUserClockFrequency(1.0, nullptr); }, 10},
        {"setUserClockFrequency", [] { return TDC_setUserClockFrequency(1e6, nullptr); }, 12},
        {"configureSyncDivider", [] { return TDC_configureSyncDivider(2, 1); }, 12},
        {"startCalibration", [] { return TDC_startCalibration(); }, 12},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.call);
        EXPECT_EQ(k.run(), k.expected);
    }
    EXPECT_EQ(lost, 7);  // nothing written without a device
}

// 60b bytes of the given stamps, as a device sends them on 3841.
std::vector<uint8_t> encode60b(const std::vector<PpTimest>& stamps) {
    Tdc56Instance* enc = tdc56Init();
    // 4076 bytes are the 1019 four-byte words offered to the encoder; its return value, also in
    // words, decides how much is kept.
    std::vector<uint8_t> bytes(4076);
    int n = static_cast<int>(stamps.size());
    int words = tdc56Encode60b(enc, stamps.data(), &n, bytes.data(), 1019);
    tdc56DeInit(enc);
    bytes.resize(static_cast<size_t>(words) * 4);
    return bytes;
}

// Puts a header of five words, 20 bytes, before the payload. Its first word is the length without
// that word itself: three counters take 12 bytes, so it holds 28 while the whole message has 32.
bool sendWords(FakeController& fake, int32_t address, const void* data, int bytes) {
    std::vector<uint8_t> t(20 + static_cast<size_t>(bytes));
    const int32_t header[5] = {16 + bytes, 4, address, 0, 0};
    memcpy(t.data(), header, sizeof header);
    memcpy(t.data() + 20, data, static_cast<size_t>(bytes));
    return fake.sendRaw(t.data(), static_cast<int>(t.size()));
}

TEST(DeviceIntake, DeviceStampsCountersAndDataLostArrive) {
    FakeTimeTagger tagger(0x6900);
    ASSERT_EQ(TDC_init(-1), 0);
    ASSERT_EQ(TDC_setTimestampBufferSize(100), 0);

    std::vector<uint8_t> block = encode60b({{1000, 0}, {2500, 1}, {4000, 2}});
    ASSERT_TRUE(sendWords(tagger.fake, 3841, block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(waitUntil([] { return lastTimestamps(100).valid == 3; }, 5000));
    Ring r = lastTimestamps(100);
    EXPECT_EQ(r.times, (std::vector<int64_t>{1000, 2500, 4000}));
    EXPECT_EQ(r.channels, (std::vector<uint8_t>{0, 1, 2}));

    // Intake off: the block is dropped; the counter set behind it marks its passing.
    ASSERT_EQ(TDC_enableTdcInput(0), 0);
    std::vector<uint8_t> later = encode60b({{5000, 3}});
    ASSERT_TRUE(sendWords(tagger.fake, 3841, later.data(), static_cast<int>(later.size())));
    const int32_t counters[3] = {11, 12, 13};
    ASSERT_TRUE(sendWords(tagger.fake, 3842, counters, sizeof counters));
    int values[59];
    int updates = 0;
    // Reading starts the update count anew, so the poll that sees 1 is also the one that filled
    // values. The second wait below relies on this too.
    ASSERT_TRUE(waitUntil(
        [&] {
            TDC_getCoincCounters(values, &updates);
            return updates == 1;
        },
        5000));
    EXPECT_EQ(lastTimestamps(100).valid, 3);
    // 3842 fills the array from index 33, so 11, 12 and 13 land in 33, 34 and 35; entries after
    // the last one sent read -1.
    EXPECT_EQ(values[33], 11);
    EXPECT_EQ(values[35], 13);
    for (int i = 36; i < 59; ++i) EXPECT_EQ(values[i], -1) << i;
    for (int i = 0; i < 33; ++i) EXPECT_EQ(values[i], 0) << i;  // nothing from 3843 yet

    // 3843 fills the front part and is not counted as an update; 272 latches.
    const int32_t front[2] = {7, 8};
    const int32_t on = 1, off = 0;
    ASSERT_TRUE(sendWords(tagger.fake, 3843, front, sizeof front));
    // The flag is raised and cleared before the counters go out. Once their update is seen, both
    // changes have passed, and the loss must still be reported, exactly once.
    ASSERT_TRUE(sendWords(tagger.fake, 272, &on, 4));
    ASSERT_TRUE(sendWords(tagger.fake, 272, &off, 4));
    // Only four bytes, one counter. Index 34 held 12 before and must now read -1, so a shorter set
    // leaves no old values behind.
    ASSERT_TRUE(sendWords(tagger.fake, 3842, counters, 4));
    ASSERT_TRUE(waitUntil(
        [&] {
            TDC_getCoincCounters(values, &updates);
            return updates == 1;
        },
        5000));
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], 8);
    EXPECT_EQ(values[2], -1);
    EXPECT_EQ(values[34], -1);
    int lost = -1;
    EXPECT_EQ(TDC_getDataLost(&lost), 0);
    EXPECT_EQ(lost, 1);  // from the latch
    EXPECT_EQ(TDC_getDataLost(&lost), 0);
    EXPECT_EQ(lost, 0);
}

TEST(DeviceIntake, GeneratedStampsGoOnlyToEnabledInputs) {
    FakeTimeTagger tagger(0x6A00);
    // 0x05 has bits 0 and 2 set, which are the only channels the generated stamps may carry.
    tagger.fake.setReply(678, FakeController::Reply::Value, 0x05);
    ASSERT_EQ(TDC_init(-1), 0);
    ASSERT_EQ(TDC_setTimestampBufferSize(1000), 0);
    const double p[2] = {1000, 500};
    ASSERT_EQ(TDC_generateTimestamps(0, p, 1000), 0);
    Ring r = lastTimestamps(1000);
    ASSERT_EQ(r.valid, 1000);
    EXPECT_EQ(std::set<int>(r.channels.begin(), r.channels.end()), (std::set<int>{0, 2}));

    // Bit 8 lies outside the lowest eight, the inputs stamps are generated for, so no channel is
    // left and the call gives 10.
    tagger.fake.setReply(678, FakeController::Reply::Value, 0x100);  // input 9 only
    EXPECT_EQ(TDC_generateTimestamps(0, p, 10), 10);
}

TEST(DeviceIntake, TheSimulatorStreamsStampsOfTheEnabledInputs) {
    SimTimeTagger sim(0x6A00);
    ASSERT_EQ(TDC_init(-1), 0);
    ASSERT_EQ(TDC_enableChannels(0, 0x3), 0);
    ASSERT_EQ(TDC_setTimestampBufferSize(1000), 0);
    ASSERT_TRUE(waitUntil([] { return lastTimestamps(1000).valid == 1000; }, 10000));
    Ring r = lastTimestamps(1000);
    EXPECT_EQ(std::set<int>(r.channels.begin(), r.channels.end()), (std::set<int>{0, 1}));
    EXPECT_TRUE(std::is_sorted(r.times.begin(), r.times.end()));
    int values[59];
    int updates = 0;
    // Updates are summed over the polls because a read clears the count; values are those of the
    // last read.
    ASSERT_TRUE(waitUntil(
        [&] {
            int u = 0;
            TDC_getCoincCounters(values, &u);
            updates += u;
            return updates > 0;
        },
        10000));
    EXPECT_GT(values[33], 0);  // stamps counted on input 1
}

}  // namespace
