#include "timetag/detail/ullayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ithread.h"
#include "base/telegram.h"
#include "base/testkit/wait.h"
#include "devlink/simsettings.h"
#include "timetag/chronolib.h"
#include "timetag/tests/tdctestutil.h"

namespace {

using testkit::FakeController;
using testkit::waitUntil;

constexpr int ADDR_A = 5000;
constexpr int ADDR_B = 5001;

// What the event callbacks of a test saw. Callbacks are plain functions, so the
// record is one static object.
struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    struct Call {
        int callback;
        int address;
        int count;
        int index;
    };
    std::vector<Call> calls;  // guarded by lock

    void add(int callback, int address, int count, int index) {
        std::lock_guard<std::mutex> l(lock);
        calls.push_back({callback, address, count, index});
        changed.notify_all();
    }
    bool waitFor(int address, size_t n, int ms) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return of(address) >= n; });
    }
    size_t of(int address) {  // REQUIRES: lock held
        size_t k = 0;
        for (const Call& c : calls) k += c.address == address;
        return k;
    }
    void clear() {
        std::lock_guard<std::mutex> l(lock);
        calls.clear();
    }
    std::vector<Call> take() {
        std::lock_guard<std::mutex> l(lock);
        return calls;
    }
};
Seen _seen;

void callbackOne(void**, int address, int count, int index, const int*) {
    _seen.add(1, address, count, index);
}
void callbackTwo(void**, int address, int count, int index, const int*) {
    _seen.add(2, address, count, index);
}

std::atomic<int> _ticksF{0};
std::atomic<int> _ticksG{0};
std::atomic<bool> _insideF{false};

class DeviceLayer : public ::testing::Test {
protected:
    void SetUp() override {
        _seen.clear();
        _ticksF = 0;
        _ticksG = 0;
        ASSERT_EQ(TDC_init(-1), 0);
    }
    void TearDown() override {
        UL_callCyclic(0, nullptr, 0);
        UL_setEventCallback(ADDR_A, nullptr);
        UL_setEventCallback(ADDR_B, nullptr);
    }
    FakeTimeTagger tagger;
};

TEST_F(DeviceLayer, TellsReachTheirCallbackWithWordOrByteCounts) {
    UL_setEventCallback(ADDR_A, callbackOne);
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 3, 7));  // length 23
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 4, 8));  // length 24
    ASSERT_TRUE(_seen.waitFor(ADDR_A, 2, 5000));
    std::vector<Seen::Call> calls = _seen.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].count, -7);
    EXPECT_EQ(calls[0].index, 3);
    EXPECT_EQ(calls[1].count, 2);
    EXPECT_EQ(calls[1].index, 4);
}

// A length word that no telegram can have: the receive layer reads only the
// word itself, so the stream stays whole, and the receive buffer still holds the
// telegram before it (an acknowledgement, then an event).
TEST_F(DeviceLayer, ALengthNoTelegramCanHaveIsDropped) {
    UL_setEventCallback(ADDR_A, callbackOne);
    int modules = 0;
    ASSERT_EQ(UL_inquireParameter(0, 2144, 0, &modules), 0);
    const int32_t negative = -100, huge = -2000000000;
    ASSERT_TRUE(tagger.fake.sendRaw(&negative, 4));
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 1, 8));
    ASSERT_TRUE(tagger.fake.sendRaw(&huge, 4));
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 2, 8));
    ASSERT_TRUE(_seen.waitFor(ADDR_A, 2, 5000));
    std::vector<Seen::Call> calls = _seen.take();
    ASSERT_EQ(calls.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(calls[size_t(k)].index, k + 1);
        EXPECT_EQ(calls[size_t(k)].count, 2);
    }
    modules = 0;
    EXPECT_EQ(UL_inquireParameter(0, 2144, 0, &modules), 0);
    EXPECT_EQ(modules, 15);
}

TEST(DeviceLayerSim, TellsOfTheSimulatorReachTheirCallback) {
    _seen.clear();
    SimTimeTagger sim(0x6A00);
    ASSERT_EQ(TDC_init(-1), 0);
    UL_setEventCallback(ADDR_A, callbackOne);
    simSendTell(ADDR_A, 1, nullptr, 7);
    simSendTell(ADDR_A, 2, nullptr, 8);
    ASSERT_TRUE(_seen.waitFor(ADDR_A, 2, 5000));
    UL_setEventCallback(ADDR_A, nullptr);
    std::vector<Seen::Call> calls = _seen.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].count, -7);
    EXPECT_EQ(calls[1].count, 2);
    EXPECT_EQ(calls[1].index, 2);
}

TEST_F(DeviceLayer, RegisteringNullStopsDeliveryAndAgainReplaces) {
    UL_setEventCallback(ADDR_A, callbackOne);
    UL_setEventCallback(ADDR_B, callbackOne);
    UL_setEventCallback(ADDR_A, nullptr);
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 0, 4));
    ASSERT_TRUE(tagger.sendTell(ADDR_B, 0, 4));  // arrives after the first
    ASSERT_TRUE(_seen.waitFor(ADDR_B, 1, 5000));
    UL_setEventCallback(ADDR_A, callbackOne);
    UL_setEventCallback(ADDR_A, callbackTwo);
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 0, 4));
    ASSERT_TRUE(_seen.waitFor(ADDR_A, 1, 5000));
    std::vector<Seen::Call> calls = _seen.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].address, ADDR_B);
    EXPECT_EQ(calls[1].address, ADDR_A);
    EXPECT_EQ(calls[1].callback, 2);
}

// A callback that holds the receive thread until the test lets it go.
struct Blocker {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool replacedBeforeReturn = false;
    std::atomic<bool> replaced{false};
};
Blocker _blocker;

void blockingCallback(void**, int, int, int, const int*) {
    std::unique_lock<std::mutex> l(_blocker.lock);
    _blocker.entered = true;
    _blocker.changed.notify_all();
    _blocker.changed.wait_for(l, std::chrono::seconds(10), [] { return _blocker.released; });
    _blocker.replacedBeforeReturn = _blocker.replaced;
}

TEST_F(DeviceLayer, ReplacingACallbackWaitsUntilTheOldOneHasReturned) {
    UL_setEventCallback(ADDR_A, blockingCallback);
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 0, 4));
    {
        std::unique_lock<std::mutex> l(_blocker.lock);
        ASSERT_TRUE(
            _blocker.changed.wait_for(l, std::chrono::seconds(5), [] { return _blocker.entered; }));
    }
    std::thread replacer([] {
        UL_setEventCallback(ADDR_A, callbackTwo);
        _blocker.replaced = true;
    });
    // The replacement must not return while the old callback runs.
    EXPECT_FALSE(waitUntil([] { return _blocker.replaced.load(); }, 100));
    {
        std::lock_guard<std::mutex> l(_blocker.lock);
        _blocker.released = true;
        _blocker.changed.notify_all();
    }
    replacer.join();
    EXPECT_FALSE(_blocker.replacedBeforeReturn);
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 0, 4));
    ASSERT_TRUE(_seen.waitFor(ADDR_A, 1, 5000));
    EXPECT_EQ(_seen.take().back().callback, 2);
}

void replacesItself(void**, int address, int count, int index, const int*) {
    UL_setEventCallback(address, callbackTwo);  // must not wait for itself
    _seen.add(1, address, count, index);
}

TEST_F(DeviceLayer, ACallbackMayReplaceItself) {
    UL_setEventCallback(ADDR_A, replacesItself);
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 0, 4));
    ASSERT_TRUE(tagger.sendTell(ADDR_A, 0, 4));
    ASSERT_TRUE(_seen.waitFor(ADDR_A, 2, 5000));
    std::vector<Seen::Call> calls = _seen.take();
    EXPECT_EQ(calls[0].callback, 1);
    EXPECT_EQ(calls[1].callback, 2);
}

// Sends an ACK whose index field is not 0 (the fake's own ACKs all carry 0).
bool sendAck(FakeController& fake, int32_t address, int32_t index, int32_t value) {
    const int32_t words[7] = {24, UC_ACK, address, index, 1, 0, value};
    return fake.sendRaw(words, sizeof words);
}

TEST_F(DeviceLayer, AReadTakesOnlyTheAnswerOfItsAddressAndIndex) {
    tagger.fake.setReply(700, FakeController::Reply::Silent);
    auto read = std::async(std::launch::async, [] {
        int v = 0;
        int rc = UL_inquireParameter(0, 700, 3, &v);
        return std::make_pair(rc, v);
    });
    ASSERT_TRUE(tagger.fake.waitFor(
        [](const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == 700 && t.Index == 3; },
        5000));
    ASSERT_TRUE(sendAck(tagger.fake, 700, 0, 11));  // a late answer to another index
    ASSERT_TRUE(sendAck(tagger.fake, 701, 3, 12));  // another address
    ASSERT_TRUE(sendAck(tagger.fake, 700, 3, 42));
    auto result = read.get();
    EXPECT_EQ(result.first, 0);
    EXPECT_EQ(result.second, 42);
}

TEST_F(DeviceLayer, AReadAnsweredWithAnErrorReturnsMinusOneAndLeavesTheValue) {
    tagger.fake.setReply(700, FakeController::Reply::ErrorStatus, 2);
    int v = 5;
    EXPECT_EQ(UL_inquireParameter(0, 700, 0, &v), -1);
    EXPECT_EQ(v, 5);
}

TEST_F(DeviceLayer, TheReadLimitIsWallTimeEvenWhileOtherAnswersArrive) {
    ulSetReadLimitMs(300);
    tagger.fake.setReply(700, FakeController::Reply::Silent);
    double start = IThread::monotonicMs();
    auto read = std::async(std::launch::async, [] {
        int v = 5;
        int rc = UL_inquireParameter(0, 700, 0, &v);
        return std::make_pair(rc, v);
    });
    // Answers of another parameter keep waking the reader.
    while (read.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           IThread::monotonicMs() - start < 5000)
        sendAck(tagger.fake, 701, 0, 1);
    auto result = read.get();
    ulSetReadLimitMs(0);
    EXPECT_EQ(result.first, 1);
    EXPECT_EQ(result.second, 5);
    EXPECT_LT(IThread::monotonicMs() - start, 2000);
    // The reader asked again after each wait.
    EXPECT_GE(tagger.fake.countMatching(
                  [](const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == 700; }),
              2);
}

void tickF(void**) {
    _insideF = true;
    ++_ticksF;
    _insideF = false;
}
void tickG(void**) {
    ++_ticksG;
}
void tickStopsItself(void**) {
    ++_ticksF;
    UL_callCyclic(0, nullptr, 0);
}

TEST_F(DeviceLayer, StoppingATickThreadEndsItsCallsAtOnce) {
    UL_callCyclic(0, tickF, 1);
    ASSERT_TRUE(waitUntil([] { return _ticksF >= 3; }, 5000));
    UL_callCyclic(0, tickG, 1);  // replaces f
    EXPECT_FALSE(_insideF);
    int f = _ticksF;
    ASSERT_TRUE(waitUntil([] { return _ticksG >= 3; }, 5000));
    EXPECT_EQ(_ticksF, f);
    UL_callCyclic(0, nullptr, 0);
    int g = _ticksG;
    UL_callCyclic(0, tickF, 1);
    ASSERT_TRUE(waitUntil([=] { return _ticksF >= f + 3; }, 5000));
    EXPECT_EQ(_ticksG, g);
    UL_callCyclic(99, tickG, 1);  // no such device: nothing happens
    EXPECT_EQ(_ticksG, g);
}

TEST_F(DeviceLayer, ATickFunctionMayStopItsOwnThread) {
    UL_callCyclic(0, tickStopsItself, 1);
    ASSERT_TRUE(waitUntil([] { return _ticksF >= 1; }, 5000));
    UL_callCyclic(0, tickG, 1);
    ASSERT_TRUE(waitUntil([] { return _ticksG >= 3; }, 5000));
    EXPECT_EQ(_ticksF, 1);
}

}  // namespace
