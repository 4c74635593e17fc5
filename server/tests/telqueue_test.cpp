#include "server/runtime/telqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/tracecapture.h"
#include "base/testkit/wait.h"

using testkit::TraceCapture;
using testkit::waitUntil;

namespace {

UcTelegramPtr tel(int addr, int cno, int len = 20) {
    UcTelegramPtr t = ucNewTelegram(static_cast<size_t>(len) + 4);
    csMakeHeader(t.get(), UC_SET, len, addr, 0, cno);
    return t;
}

UcTelegram ack(int addr, int cno) {
    UcTelegram t;
    csMakeHeader(&t, UC_ACK, ucLenFor(1), addr, 0, cno);
    t.Data[0] = 0;
    return t;
}

// A controller link that records what the queue sends; a gate can hold sends back.
class Link {
public:
    bool send(const UcTelegram* t) {
        std::unique_lock<std::mutex> g(_lock);
        _open.wait(g, [this] { return !_gated; });
        _sent.push_back({t->Addr, t->CNo});
        return true;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(_lock);
        return _sent.size();
    }
    std::vector<int> addrs() {
        std::lock_guard<std::mutex> g(_lock);
        std::vector<int> a;
        for (auto& s : _sent) a.push_back(s.first);
        return a;
    }
    void gate(bool closed) {
        std::lock_guard<std::mutex> g(_lock);
        _gated = closed;
        _open.notify_all();
    }

private:
    std::mutex _lock;
    std::condition_variable _open;
    bool _gated = false;
    std::vector<std::pair<int, int>> _sent;
};

// A queue with its send thread running against a recording link.
class UcQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue.setSendFunction([this](const UcTelegram* t) { return link.send(t); });
        sender = std::thread([this] { queue.run(); });
    }
    void TearDown() override {
        link.gate(false);
        queue.stop();
        sender.join();
    }

    TraceCapture log;
    Link link;
    UcQueue queue;
    std::thread sender;
};

}  // namespace

TEST_F(UcQueueTest, TelegramsWithPairingZeroLeaveBackToBack) {
    queue.addTelegram(tel(1, ucMakeCNo(3, 0)));  // a tag alone awaits nothing
    queue.addTelegram(tel(2, 0));
    queue.addTelegram(tel(3, 0));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 3; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), link.addrs());
    EXPECT_EQ(0, queue.awaitedPairing());
}

TEST_F(UcQueueTest, TelegramAwaitingItsAnswerHoldsTheNextOne) {
    queue.addTelegram(tel(1, 5));
    queue.addTelegram(tel(2, 0));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 1 && queue.waiting() == 1; }));
    EXPECT_EQ(5, queue.awaitedPairing());

    // Not an answer: other opcodes, pairing number 0, the wrong number.
    UcTelegram tell = ack(1, 5);
    tell.OpCode = UC_TELL;
    queue.receiveAnswerTelegram(&tell);
    UcTelegram zero = ack(1, ucMakeCNo(5, 0));
    queue.receiveAnswerTelegram(&zero);
    UcTelegram wrong = ack(1, 6);
    queue.receiveAnswerTelegram(&wrong);
    EXPECT_TRUE(log.contains("ERROR: UC_ACK with unexpected CNumber 6, expected 5."));
    EXPECT_EQ(1, log.count("UC_ACK with unexpected"));
    EXPECT_EQ(5, queue.awaitedPairing());
    EXPECT_EQ(1u, queue.waiting());
    EXPECT_EQ(1u, link.count());

    // The answer pairs on the low 16 bits only.
    UcTelegram right = ack(1, ucMakeCNo(7, 5));
    queue.receiveAnswerTelegram(&right);
    ASSERT_TRUE(waitUntil([&] { return link.count() == 2; }));
    EXPECT_EQ((std::vector<int>{1, 2}), link.addrs());
    EXPECT_EQ(0, queue.awaitedPairing());
}

TEST_F(UcQueueTest, UnansweredTelegramIsResentAfterItsLimit) {
    struct Case {
        const char* name;
        int addr;
        int len;
        int limit;
    };
    const Case cases[] = {
        {"short", 0x64, 20, 500},
        {"Len 40 is still short", 0x64, 40, 500},
        {"Len 44", 0x64, 44, 100000},
        {"address 378", 378, 20, 100000},
    };
    int pairing = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++pairing;
        size_t before = link.count();
        queue.addTelegram(tel(c.addr, ucMakeCNo(2, pairing), c.len));
        ASSERT_TRUE(waitUntil([&] { return link.count() == before + 1; }));
        queue.timerTick(100);          // the first round only starts the count: t = 1
        queue.timerTick(c.limit - 1);  // t = limit: not yet
        EXPECT_EQ(before + 1, link.count());
        queue.timerTick(1);  // t = limit + 1: resent
        EXPECT_EQ(before + 2, link.count());
        char line[128];
        snprintf(line, sizeof line,
                 "ERROR: ACK timeout, resending telegram: Addr=%02x, CNo=2-%d, t=%d.", c.addr,
                 pairing, c.limit + 1);
        EXPECT_TRUE(log.contains(line)) << log.text();
        // The count starts again, and the queue never gives up.
        queue.timerTick(100);
        queue.timerTick(c.limit);
        EXPECT_EQ(before + 3, link.count());
        UcTelegram a = ack(c.addr, pairing);
        queue.receiveAnswerTelegram(&a);
        queue.timerTick(c.limit * 2);
        EXPECT_EQ(before + 3, link.count());
    }
}

TEST_F(UcQueueTest, ShortTelegramIsResentEverySixHundredMsOfHundredMsRounds) {
    queue.addTelegram(tel(0x20, 4));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 1; }));
    int rounds = 0;
    while (link.count() == 1 && rounds < 20) {
        queue.timerTick(100);
        ++rounds;
    }
    EXPECT_EQ(6, rounds);
    EXPECT_TRUE(log.contains("CNo=0-4, t=501."));
}

TEST_F(UcQueueTest, TelegramStillBeingSentIsNeitherTimedNorResent) {
    link.gate(true);
    queue.addTelegram(tel(0x20, 4));
    ASSERT_TRUE(waitUntil([&] { return queue.waiting() == 0; }));  // taken, stuck in the link
    std::atomic<bool> ticked{false};
    std::thread mainLoop([&] {
        for (int i = 0; i < 10; ++i) queue.timerTick(100);
        ticked = true;
    });
    EXPECT_TRUE(waitUntil([&] { return ticked.load(); }, 2000))
        << "a round waited for the slow link";
    link.gate(false);
    mainLoop.join();
    queue.waitForEmpty();
    EXPECT_EQ(1u, link.count());
    EXPECT_FALSE(log.contains("ACK timeout"));

    // Once it is out, the count starts as usual.
    for (int i = 0; i < 6; ++i) queue.timerTick(100);
    EXPECT_EQ(2u, link.count());
    EXPECT_TRUE(log.contains("CNo=0-4, t=501."));
}

TEST_F(UcQueueTest, WeeksOfQuietAfterAnAnswerLeaveTheCountSound) {
    queue.addTelegram(tel(0x20, 4));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 1; }));
    UcTelegram a = ack(0x20, 4);
    queue.receiveAnswerTelegram(&a);
    queue.timerTick(100);
    // More than 2^31 ms in all: the sanitizer builds catch a count that overflows.
    for (int i = 0; i < 3; ++i) queue.timerTick(1 << 30);
    EXPECT_EQ(1u, link.count());

    queue.addTelegram(tel(0x21, 5));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 2; }));
    queue.waitForEmpty();
    for (int i = 0; i < 6; ++i) queue.timerTick(100);
    EXPECT_EQ(3u, link.count());
    EXPECT_TRUE(log.contains("CNo=0-5, t=501."));
}

TEST_F(UcQueueTest, NothingSentNothingResent) {
    queue.timerTick(1000000);
    queue.addTelegram(tel(0x20, 0));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 1; }));
    queue.timerTick(100);
    queue.timerTick(1000000);  // in flight, but it awaits no answer
    EXPECT_EQ(1u, link.count());
    EXPECT_FALSE(log.contains("ACK timeout"));
}

TEST_F(UcQueueTest, WaitForEmptyReturnsWhileATelegramIsInFlight) {
    queue.addTelegram(tel(1, 9));
    ASSERT_TRUE(waitUntil([&] { return link.count() == 1; }));
    queue.waitForEmpty();  // returns: the telegram in flight does not count
    EXPECT_EQ(9, queue.awaitedPairing());
}

TEST_F(UcQueueTest, ClientTelegramWaitsUntilTheControllerTelegramsAreSent) {
    CsQueue cs(&queue);
    link.gate(true);
    for (int i = 1; i <= 5; ++i) queue.addTelegram(tel(i, 0));
    UcTelegram client = ack(0x40, 0);
    client.OpCode = UC_SET;
    cs.addTelegram(&client, 17);

    std::atomic<size_t> sentWhenHandedOut{99};
    int sock = 0;
    UcTelegramPtr got;
    std::thread receiver([&] {
        got = cs.removeTelegram(&sock);
        sentWhenHandedOut = link.count();
    });
    // The first controller telegram is stuck in the link, four wait behind it.
    ASSERT_TRUE(waitUntil([&] { return queue.waiting() == 4; }));
    link.gate(false);
    receiver.join();
    EXPECT_EQ(5u, sentWhenHandedOut.load());
    ASSERT_TRUE(got);
    EXPECT_EQ(17, sock);
    EXPECT_EQ(0x40, got->Addr);
}

TEST(CsQueue, KeepsACopyAndHandsOutInOrderThenNullAfterRelease) {
    UcQueue uc;  // nothing queued: never waited for
    CsQueue cs(&uc);

    cs.release();
    int sock = -1;
    EXPECT_EQ(nullptr, cs.removeTelegram(&sock));  // empty and released: at once

    std::vector<uint8_t> big(4000 + 20, 0);
    UcTelegram* t = reinterpret_cast<UcTelegram*>(big.data());
    csMakeHeader(t, UC_SET, 4000 + 16, 0x50, 1, 2);
    big.back() = 0xAB;
    cs.addTelegram(t, 3);
    t->Addr = 0x51;  // the queue holds its own copy
    cs.addTelegram(t, 4);
    big.assign(big.size(), 0);
    cs.release();

    UcTelegramPtr a = cs.removeTelegram(&sock);
    ASSERT_TRUE(a);
    EXPECT_EQ(3, sock);
    EXPECT_EQ(0x50, a->Addr);
    EXPECT_EQ(4016, a->Len);
    EXPECT_EQ(0xAB, reinterpret_cast<uint8_t*>(a.get())[4019]);
    UcTelegramPtr b = cs.removeTelegram(&sock);
    ASSERT_TRUE(b);
    EXPECT_EQ(4, sock);
    EXPECT_EQ(0x51, b->Addr);
    EXPECT_EQ(nullptr, cs.removeTelegram(&sock));

    // The release was used up: the receiver waits for the next telegram again.
    std::thread producer([&] {
        UcTelegram x = ack(0x52, 0);
        cs.addTelegram(&x, 5);
    });
    UcTelegramPtr c = cs.removeTelegram(&sock);
    producer.join();
    ASSERT_TRUE(c);
    EXPECT_EQ(0x52, c->Addr);
}

TEST(UcQueue, DeletingAQueueFreesWhatItHolds) {
    // Leak checks of the sanitizer builds watch this one.
    auto q = std::make_unique<UcQueue>();
    std::vector<int> sent;
    q->setSendFunction([&](const UcTelegram* t) {
        sent.push_back(t->Addr);
        return true;
    });
    q->addTelegram(tel(1, 3));
    q->addTelegram(tel(2, 0));
    std::thread run([&] { q->run(); });
    ASSERT_TRUE(waitUntil([&] { return q->awaitedPairing() == 3; }));
    q->stop();
    run.join();
    q->waitForEmpty();  // a stopped queue does not block
    q.reset();
    EXPECT_EQ(std::vector<int>{1}, sent);
}
