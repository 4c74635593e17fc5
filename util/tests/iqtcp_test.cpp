/*
 * Drives IQTcp against a server on the loopback address in the same process, and the ring UcFifo
 * on its own. Most connection tests give LoopbackServer a handler that plays the peer for each
 * accepted connection, told apart by its index, while the test thread spins the Qt event loop so
 * that signals and data reach it. Messages start with a four-byte length word that does not count
 * itself, and IQTcp hands them on with that word. Spies and receivers are attached before
 * connectToHost, so that no early signal is lost. Time limits leave some slack for slow polling.
 */
#include "util/iqtcp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testkit/loopback.h"
#include "base/testkit/wait.h"
#include "util/tests/loopbackserver.h"

namespace {

// Spins the Qt event loop until pred holds or the deadline passes.
bool waitUntil(const std::function<bool()>& pred, int ms) {
    // qWait handles events between two polls. With a plain sleep the client's received data would
    // stay in its ring and the condition would never come true.
    return testkit::waitUntil(pred, ms, [] { QTest::qWait(5); });
}

// Records every dataReceived call; the region is valid only during the call.
struct Receiver {
    // The direct connection copies the bytes while the signal is being emitted; a queued one would
    // read the region too late. The lambda keeps this, so a Receiver must stay where it was built.
    explicit Receiver(IQTcp* tcp) {
        QObject::connect(
            tcp, &IQTcp::dataReceived, tcp,
            [this](char* buffer, int length) { calls.emplace_back(buffer, length); },
            Qt::DirectConnection);
    }
    // Counts length words too, as they are part of what is handed on.
    size_t bytes() const {
        size_t n = 0;
        for (auto& c : calls) n += c.size();
        return n;
    }
    // For tests that care about the bytes and their order but not about how they were split into
    // calls.
    std::string all() const {
        std::string s;
        for (auto& c : calls) s += c;
        return s;
    }
    std::vector<std::string> calls;
};

// Shortens the pauses after a refused connect for one test.
struct ShortPauses {
    // The step is shared by all connections, so an object of this type is declared before the
    // IQTcp it is meant for. The destructor puts the old value back even when a failed ASSERT
    // leaves the test early.
    explicit ShortPauses(int stepMs) : _old(IQTcpThread::_pauseStepMs.exchange(stepMs)) {}
    ~ShortPauses() { IQTcpThread::_pauseStepMs = _old; }
    int _old;
};

// Six words of four bytes make 24 bytes; the first word says 20 because it leaves itself out.
std::string setTelegram() {
    // Length 20, opcode SET, address, index, client number, value.
    const uint32_t words[6] = {20, 0, 0x120, 3, 0, 7};
    // The size has to be given: the words contain zero bytes, at which a string built from the
    // pointer alone would end.
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// Sends each message back as it came, length word included. Returning once nothing more can be
// read ends the handler, and with it the connection.
void echoUntilClosed(LoopbackServer& server, int fd) {
    std::string msg;
    while (server.readMessage(fd, &msg)) LoopbackServer::sendAll(fd, msg);
}

}  // namespace

TEST(IQTcp, EchoedBlockWithLengthWordTwentyArrivesWhole) {
    // The handler needs the server, but the server's constructor needs the handler. The pointer
    // bridges this and is set before the first connect, so a running handler never finds it null.
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, int) { echoUntilClosed(*self, fd); });
    self = &server;
    IQTcp tcp(100000, nullptr, "ControlClient");
    Receiver rx(&tcp);
    QSignalSpy connectedSpy(&tcp, &IQTcp::connected);

    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(connectedSpy.wait(5000));
    EXPECT_TRUE(connectedSpy.at(0).at(0).toBool());
    EXPECT_EQ(IQTcp::StateConnected, tcp.state());

    const std::string block = setTelegram();
    ASSERT_EQ(24u, block.size());
    EXPECT_TRUE(tcp.writeBlock(block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(waitUntil([&] { return rx.bytes() >= block.size(); }, 5000));
    // The wait above ends at 24 bytes or more, so the number of calls and the exact contents are
    // checked separately.
    ASSERT_EQ(1u, rx.calls.size());
    EXPECT_EQ(block, rx.calls[0]);
}

TEST(IQTcp, MessagesArrivingTogetherAreHandedOnInOneCall) {
    // Includes an empty message: it still takes its four bytes of length word.
    const std::string burst =
        lengthPrefixed("first") + lengthPrefixed("") + lengthPrefixed(std::string(300, 'x'));
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, int) {
        // One send for all three messages: 9 + 4 + 304 = 317 bytes.
        LoopbackServer::sendAll(fd, burst);
        // Returning here would hang up, and the client would reconnect and get the burst a second
        // time.
        self->waitForPeerClose(fd);
    });
    self = &server;
    IQTcp tcp(100000, nullptr, "DataClient");
    Receiver rx(&tcp);

    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(waitUntil([&] { return rx.bytes() >= burst.size(); }, 5000));
    ASSERT_EQ(1u, rx.calls.size());
    EXPECT_EQ(burst, rx.calls[0]);
}

TEST(IQTcp, RefusedConnectIsReportedWithoutCodeAndRetriedAfterTwoSeconds) {
    const int port = testkit::refusedPort();
    IQTcp tcp(1000, nullptr, "ControlClient");
    QSignalSpy errorSpy(&tcp, &IQTcp::error);
    QElapsedTimer clock;
    clock.start();

    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", port));
    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() >= 1; }, 2000));
    qint64 first = clock.elapsed();
    // A refusal is told apart from other errors by its empty message, and the state stays at
    // connecting because the attempts go on.
    EXPECT_EQ(QString(), tcp.getErrorMsg());
    EXPECT_EQ(IQTcp::StateConnecting, tcp.state());

    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() >= 2; }, 6000));
    // The first time is taken a little after the signal, when the poll notices it, which shortens
    // the measured gap; hence 1900 and not 2000.
    EXPECT_GE(clock.elapsed() - first, 1900);
}

TEST(IQTcp, PatientModeHidesOneRefusalAndWaitsLongerAfterIt) {
    ShortPauses pauses(20);  // 400 ms normally, 600 ms once in patient mode
    const int port = testkit::refusedPort();
    IQTcp tcp(1000, nullptr, "ControlClient");
    QSignalSpy errorSpy(&tcp, &IQTcp::error);
    QElapsedTimer clock;
    clock.start();

    // Patient mode set before connecting is cleared by the connect.
    tcp.setPatient();
    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", port));
    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() >= 1; }, 2000));
    qint64 t1 = clock.elapsed();

    // Set during the pause after the first report, so it applies to the refusal that follows that
    // pause.
    tcp.setPatient();
    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() >= 2; }, 5000));
    qint64 t2 = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() >= 3; }, 5000));
    qint64 t3 = clock.elapsed();

    // The second refusal stayed silent: the next report comes after both pauses.
    EXPECT_GE(t2 - t1, 950);
    // Patient mode covers a single refusal: the two pauses before came to 400 + 600 = 1000 ms,
    // while this one is back to 400. The limits 380 and 950 tell the two apart.
    EXPECT_GE(t3 - t2, 380);
    EXPECT_LT(t3 - t2, 950);
}

TEST(IQTcp, PeerClosingBetweenMessagesLeadsToErrorAndPacedReconnects) {
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> accepts;
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, int index) {
        {
            // Handlers run beside the test thread, which copies the list further down while
            // reconnects may still be adding to it.
            std::lock_guard<std::mutex> l(lock);
            accepts.push_back(std::chrono::steady_clock::now());
        }
        std::string msg;
        // The first peer answers one message and hangs up; later ones hang up at once.
        if (index == 0 && self->readMessage(fd, &msg)) LoopbackServer::sendAll(fd, msg);
    });
    self = &server;
    IQTcp tcp(100000, nullptr, "ControlClient");
    Receiver rx(&tcp);
    QSignalSpy errorSpy(&tcp, &IQTcp::error);
    QSignalSpy connectedSpy(&tcp, &IQTcp::connected);

    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(connectedSpy.wait(5000));
    const std::string block = setTelegram();
    ASSERT_TRUE(tcp.writeBlock(block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(waitUntil([&] { return rx.bytes() >= block.size(); }, 5000));
    EXPECT_EQ(block, rx.all());

    // The peer hung up after a complete answer, not in the middle of a message; that too has to
    // count as a loss.
    ASSERT_TRUE(waitUntil([&] { return errorSpy.count() >= 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return server.accepted() >= 5; }, 8000));
    std::vector<std::chrono::steady_clock::time_point> seen;
    {
        std::lock_guard<std::mutex> l(lock);
        seen = accepts;
    }
    // Reconnects back off by 50 ms more each time: no spinning on the dead link.
    auto paced = std::chrono::duration_cast<std::chrono::milliseconds>(seen[4] - seen[1]);
    EXPECT_GE(paced.count(), 250);
    // Five accepted connections mean that at least four were lost before. The upper limit shows
    // that a loss is not reported again and again.
    EXPECT_GE(errorSpy.count(), 4);
    EXPECT_LE(errorSpy.count(), server.accepted() + 1);
    // A link lost while running is an error, never connected(false).
    for (const auto& args : connectedSpy) EXPECT_TRUE(args.at(0).toBool());
}

TEST(IQTcp, WhatArrivedBeforeALossIsHandedOnBeforeItAndNeverIntoTheNextConnection) {
    // The first peer sends and hangs up at once; the next one sends and stays.
    LoopbackServer* self = nullptr;
    // Leaving the handler right after sending makes the data and the close reach the client nearly
    // together, the case in which the data could be dropped or handed on late.
    LoopbackServer server([&](int fd, int index) {
        LoopbackServer::sendAll(fd, lengthPrefixed(index == 0 ? "before" : "after"));
        if (index > 0) self->waitForPeerClose(fd);
    });
    self = &server;
    IQTcp tcp(100000, nullptr, "ControlClient");
    std::vector<std::string> seen;
    // All three signals write into one list, so their order can be compared as a whole. Each
    // connection sends one message, so cutting four bytes off the front of a call leaves just its
    // text.
    QObject::connect(
        &tcp, &IQTcp::dataReceived, &tcp,
        [&seen](char* buffer, int length) {
            seen.push_back("data " + std::string(buffer + 4, static_cast<size_t>(length - 4)));
        },
        Qt::DirectConnection);
    QObject::connect(&tcp, &IQTcp::connected,
                     [&seen](bool up) { seen.push_back(up ? "connected" : "closed"); });
    QObject::connect(&tcp, &IQTcp::error, [&seen] { seen.push_back("lost"); });

    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", server.port()));
    // The result is not checked: on a timeout the comparison below fails as well, and shows which
    // entries are missing.
    waitUntil([&] { return seen.size() >= 5; }, 10000);
    EXPECT_EQ(seen, (std::vector<std::string>{"connected", "data before", "lost", "connected",
                                              "data after"}));
}

TEST(IQTcp, MessageLargerThanTheRingDropsTheConnection) {
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, int index) {
        // The message takes 104 bytes with its length word. A ring of 64 could not hold it even
        // when empty, so waiting for the reader would never end.
        if (index == 0) LoopbackServer::sendAll(fd, lengthPrefixed(std::string(100, 'y')));
        self->waitForPeerClose(fd);
    });
    self = &server;
    IQTcp tcp(64, nullptr, "DataClient");
    Receiver rx(&tcp);
    QSignalSpy errorSpy(&tcp, &IQTcp::error);

    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(errorSpy.wait(5000));
    // Unlike a refused connect, this loss carries an error number in its message.
    EXPECT_EQ(QStringLiteral("WSA_Error #%1").arg(EMSGSIZE), tcp.getErrorMsg());
    // Not even the part that would have fitted is handed on.
    EXPECT_TRUE(rx.calls.empty());
    EXPECT_TRUE(waitUntil([&] { return server.accepted() >= 2; }, 5000));
}

TEST(IQTcp, FullRingHoldsTheMessageBackUntilTheReaderCatchesUp) {
    const std::string msg = lengthPrefixed(std::string(36, 'm'));  // 40 bytes of a 64-byte ring
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, int) {
        std::string trigger;
        // The burst waits for a trigger because connectedSpy.wait handles events: messages sent at
        // once could be taken out of the ring during that wait, and it would never fill up.
        if (self->readMessage(fd, &trigger)) LoopbackServer::sendAll(fd, msg + msg + msg);
        self->waitForPeerClose(fd);
    });
    self = &server;
    IQTcp tcp(64, nullptr, "DataClient");
    Receiver rx(&tcp);
    QSignalSpy connectedSpy(&tcp, &IQTcp::connected);
    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(connectedSpy.wait(5000));

    const std::string trigger = lengthPrefixed("go");
    ASSERT_TRUE(tcp.writeBlock(trigger.data(), static_cast<int>(trigger.size())));
    // No events are handled here, so the ring is not drained: the second
    // message has to wait.
    QElapsedTimer t;
    t.start();
    bool overload = false;
    // Spins without waitUntil on purpose, as that would handle events and drain the ring. The
    // first 40 bytes fit; a second message would need 80 of 64.
    while (!overload && t.elapsed() < 5000) {
        overload = tcp.getAndClearOverload();
        if (!overload) std::this_thread::yield();
    }
    ASSERT_TRUE(overload);
    // Asking clears the mark, and the message still waiting does not set it again.
    EXPECT_FALSE(tcp.getAndClearOverload());

    // Now events are handled: each read makes room for the next message, and all 120 bytes arrive
    // in order with nothing lost.
    ASSERT_TRUE(waitUntil([&] { return rx.bytes() >= 3 * msg.size(); }, 5000));
    EXPECT_EQ(msg + msg + msg, rx.all());
}

TEST(IQTcp, DisconnectWakesTheBlockedReaderAndEndsTheLinkForGood) {
    std::atomic<bool> peerSawClose{false};
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, int) {
        self->waitForPeerClose(fd);
        // The wait also ends when the server itself shuts down; only a close by the client may
        // count here.
        if (!self->stopping()) peerSawClose = true;
    });
    self = &server;
    // On the heap so that it can be destroyed before the last checks, while the server is still
    // there to count connections.
    auto tcp = std::make_unique<IQTcp>(1000, nullptr, "ControlClient");
    QSignalSpy connectedSpy(tcp.get(), &IQTcp::connected);
    ASSERT_TRUE(tcp->connectToHost("127.0.0.1", server.port()));
    ASSERT_TRUE(connectedSpy.wait(5000));

    EXPECT_TRUE(tcp->disconnect());
    EXPECT_EQ(IQTcp::StateClosing, tcp->state());
    ASSERT_TRUE(waitUntil([&] { return peerSawClose.load(); }, 5000));
    // An object that was disconnected cannot be used again; a new link needs a new IQTcp.
    EXPECT_FALSE(tcp->connectToHost("127.0.0.1", server.port()));
    tcp.reset();
    // Counted after the object is gone, when no further signal can come: disconnect gave no second
    // connected signal and started no reconnect.
    EXPECT_EQ(1, connectedSpy.count());
    EXPECT_EQ(1, server.accepted());
}

TEST(IQTcp, CallsOutsideTheirStatesChangeNothing) {
    IQTcp tcp(1000, nullptr, "ControlClient");
    EXPECT_FALSE(tcp.disconnect());
    EXPECT_EQ(IQTcp::StateIdle, tcp.state());
    const char byte = 0;
    // Zero bytes count as written even without a link; a negative length or real data is turned
    // down.
    EXPECT_TRUE(tcp.writeBlock(&byte, 0));
    EXPECT_FALSE(tcp.writeBlock(&byte, -1));
    EXPECT_FALSE(tcp.writeBlock(&byte, 1));

    const int port = testkit::refusedPort();
    ASSERT_TRUE(tcp.connectToHost("127.0.0.1", port));
    // A second connect is refused while the first is still trying, and leaves its state alone.
    EXPECT_FALSE(tcp.connectToHost("127.0.0.1", port + 1));
    EXPECT_EQ(IQTcp::StateConnecting, tcp.state());
}

// The ring on its own: one writer, one reader, contiguous regions.
TEST(UcFifo, MessageThatReachesTheEndExactlyIsStoredThereWithoutWrapping) {
    UcFifo ring(16);
    char* base = ring.startWrite(8);
    ASSERT_NE(nullptr, base);
    ring.finishWrite(8);
    int n = 0;
    // Reading all 8 bytes empties the ring with its position at 8. The next message fills 8 to 16
    // exactly, so it has to start at base + 8 and not go back to the front.
    ASSERT_EQ(base, ring.startRead(&n));
    ring.finishRead(n);
    EXPECT_EQ(base + 8, ring.startWrite(8));
}

TEST(UcFifo, WrappedWriterLeavesTheTailRunFirstThenTheHeadRun) {
    UcFifo ring(32);
    char* base = ring.startWrite(12);
    ring.finishWrite(12);
    ASSERT_EQ(base + 12, ring.startWrite(12));
    ring.finishWrite(12);
    int n = 0;
    ring.startRead(&n);
    ASSERT_EQ(24, n);
    ring.finishRead(12);  // the reader is 12 bytes in, more than the 10 that follow

    // The writer stands at 24 with 8 bytes to the end, too few for 10. The message goes to the
    // front as a whole, since regions are contiguous, and ends at 10, short of the reader at 12.
    ASSERT_EQ(base, ring.startWrite(10));
    ring.finishWrite(10);
    // The first run covers 12 to 24, the older data. The 8 bytes skipped at the end are not handed
    // out, and the wrapped message follows as a run of its own.
    EXPECT_EQ(base + 12, ring.startRead(&n));
    EXPECT_EQ(12, n);
    ring.finishRead(n);
    EXPECT_EQ(base, ring.startRead(&n));
    EXPECT_EQ(10, n);
    ring.finishRead(n);
    EXPECT_EQ(nullptr, ring.startRead(&n));
    EXPECT_EQ(0, n);
}

TEST(UcFifo, WriterNeverCatchesUpWithTheReader) {
    UcFifo ring(16);
    char* base = ring.startWrite(16);
    ring.finishWrite(16);
    EXPECT_EQ(nullptr, ring.startWrite(4));  // full
    int n = 0;
    ring.startRead(&n);
    // Only half of the 16 bytes are released, which puts the reader at 8 while the writer is still
    // at the end.
    ring.finishRead(8);
    EXPECT_EQ(base, ring.startWrite(4));  // wraps: 8 bytes of room behind the reader
    ring.finishWrite(4);
    // Bytes 4 to 8 are free, but filling them would end right on the reader's position, so a
    // wrapped writer has to stop short of it.
    EXPECT_EQ(nullptr, ring.startWrite(4));  // would meet the reader
    // More than the whole ring is refused whatever its state.
    EXPECT_EQ(nullptr, ring.startWrite(17));
}

TEST(UcFifo, EmptyRingTakesAnyMessageThatFitsTheWholeRing) {
    UcFifo ring(64);
    char* base = ring.startWrite(40);
    ring.finishWrite(40);
    int n = 0;
    // Everything is read, so the ring is empty with both sides idle at 40; the next write may then
    // start over at the front.
    ring.startRead(&n);
    ring.finishRead(n);
    // Neither the 24 bytes behind nor the 40 before the idle position would do.
    EXPECT_EQ(base, ring.startWrite(64));
}
