/*
 * Exercises the telegram server over real TCP connections on the loopback address: a second thread
 * runs the server loop while the test thread plays the clients and calls the send functions. The
 * server's callbacks write what they see into one global recorder, and the tests wait on its
 * counts or on the captured trace instead of sleeping. The fixture starts the server before the
 * loop thread exists, and stops it before joining that thread. A telegram sent before
 * csStartSending is dropped, so a test that expects data at a client makes that call first.
 */
#include "server/runtime/csserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/tracecapture.h"
#include "base/testkit/wait.h"

using testkit::TraceCapture;
using testkit::waitUntil;

namespace {

// What the server's callbacks saw.
struct Recorder {
    // Guards the four vectors, which the callbacks fill while the test thread polls them. A test
    // that reads a vector directly takes it as well; the methods below lock it themselves and must
    // not be called with it held, as std::mutex is not recursive.
    std::mutex lock;
    // In order of acceptance, so the last entry belongs to the client that connected most
    // recently.
    std::vector<int> connected;
    std::vector<int> disconnected;
    // The socket and the whole telegram with its length word, that is Len + 4 bytes.
    std::vector<std::pair<int, std::vector<uint8_t>>> received;
    std::vector<bool> zeroTail;  // by received telegram: zeros behind it up to UcTelegram's size
    // Atomic because onConnect reads it before taking the lock.
    std::atomic<bool> accept{true};

    // SetUp runs this before the server starts, so that sockets of an earlier test do not count.
    // Where a test calls it with the server running, the disconnect of an earlier client may still
    // be recorded afterwards.
    void reset() {
        std::lock_guard<std::mutex> g(lock);
        connected.clear();
        disconnected.clear();
        received.clear();
        zeroTail.clear();
        accept = true;
    }
    size_t connectedCount() {
        std::lock_guard<std::mutex> g(lock);
        return connected.size();
    }
    size_t disconnectedCount() {
        std::lock_guard<std::mutex> g(lock);
        return disconnected.size();
    }
    size_t receivedCount() {
        std::lock_guard<std::mutex> g(lock);
        return received.size();
    }
    // Looks through the whole time since reset, so a socket number that the system hands out a
    // second time still reads as disconnected.
    bool wasDisconnected(int sock) {
        std::lock_guard<std::mutex> g(lock);
        for (int s : disconnected)
            if (s == sock) return true;
        return false;
    }
};
// The callbacks get no context argument, so they can reach the recorder only as a global.
Recorder rec;

// Returning false refuses the client. Nothing is recorded then, so connectedCount counts accepted
// clients alone.
bool onConnect(int sock) {
    if (!rec.accept) return false;
    std::lock_guard<std::mutex> g(rec.lock);
    rec.connected.push_back(sock);
    return true;
}
void onDisconnect(int sock) {
    std::lock_guard<std::mutex> g(rec.lock);
    rec.disconnected.push_back(sock);
}
void onReceive(int sock, const UcTelegram* t) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
    bool zeros = true;
    // Len leaves out the length word itself. A GET without data has Len 16 and fills 20 bytes, so
    // the scan starts at byte 20. It reads up to the full size of UcTelegram, so the server has to
    // hand over a buffer at least that large.
    for (size_t i = static_cast<size_t>(t->Len) + 4; i < sizeof(UcTelegram); ++i)
        zeros &= p[i] == 0;
    std::lock_guard<std::mutex> g(rec.lock);
    rec.received.emplace_back(sock, std::vector<uint8_t>(p, p + t->Len + 4));
    // Pushed under the same lock as the telegram, so that both vectors share one index.
    rec.zeroTail.push_back(zeros);
}

// Port 0 lets the system pick a free one. The result is -1 when the port can't be had, which the
// port test uses to find out whether the next port is free.
int listenOn(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Asks the socket for its port, the one way to learn what the system picked for port 0.
uint16_t portOf(int s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// The port is released again before the server binds it, so another program may take it in
// between. SetUp therefore lets the server try 50 ports from here on.
uint16_t freePort() {
    int s = listenOn(0);
    uint16_t p = portOf(s);
    close(s);
    return p;
}

std::vector<uint8_t> telegramBytes(int op, int addr, int index, int cno,
                                   std::vector<int32_t> data) {
    // The length word counts what follows it: 16 bytes for four header words and 4 for each data
    // word. One data word gives a length of 20 and 24 bytes in total.
    std::vector<int32_t> w = {static_cast<int32_t>(16 + 4 * data.size()), op, addr, index, cno};
    w.insert(w.end(), data.begin(), data.end());
    std::vector<uint8_t> b(w.size() * 4);
    memcpy(b.data(), w.data(), b.size());
    return b;
}

UcTelegram makeTelegram(int op, int addr, int index, int value) {
    UcTelegram t;
    // The length covers one data word, so the rest of Data, which is left unset, is not part of
    // the telegram.
    csMakeHeader(&t, op, ucLenFor(1), addr, index, 0);
    t.Data[0] = value;
    return t;
}

// One client connection as a test program would make it.
class Client {
public:
    // rcvbuf > 0: a receive buffer of about that size, set before the connection opens.
    explicit Client(uint16_t port, int rcvbuf = 0) {
        _s = socket(AF_INET, SOCK_STREAM, 0);
        // On Linux the size has to be set before connect to take effect on the connection.
        if (rcvbuf > 0) setsockopt(_s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Success means that the kernel finished the handshake, not that the server accepted the
        // client. A client the server refuses is still ok() here and learns of it by the close.
        if (connect(_s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(_s);
            _s = -1;
        }
    }
    ~Client() {
        if (_s >= 0) close(_s);
    }
    bool ok() const { return _s >= 0; }
    void closeNow() {
        close(_s);
        // Keeps the destructor from closing the number again. The server's sockets live in the
        // same process, so by then the number could belong to one of them.
        _s = -1;
    }
    // Closes with a reset, as a program does that ends with data unread.
    void resetNow() {
        // Lingering switched on with a time of zero makes close send a reset instead of the normal
        // end of the stream.
        const linger off{1, 0};
        setsockopt(_s, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        closeNow();
    }
    bool write(const std::vector<uint8_t>& b) { return write(b.data(), b.size()); }
    bool write(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            // send may take just a part, hence the loop. MSG_NOSIGNAL turns a connection closed by
            // the server into a false result, where SIGPIPE would end the test program.
            ssize_t w = ::send(_s, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Reads n bytes; false on time-out or close.
    bool readBytes(void* out, size_t n, int ms) {
        uint8_t* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            pollfd f{_s, POLLIN, 0};
            // The time-out starts afresh for each piece, so bytes that trickle in can take longer
            // than ms altogether.
            if (poll(&f, 1, ms) <= 0) return false;
            ssize_t r = recv(_s, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // The next whole telegram; empty on time-out or close.
    std::vector<uint8_t> readTelegram(int ms = 5000) {
        int32_t len;
        // 16 is the length of a telegram without data. Anything less, a negative value included,
        // gives an empty result before it can be used as a size.
        if (!readBytes(&len, 4, ms) || len < 16) return {};
        std::vector<uint8_t> b(static_cast<size_t>(len) + 4);
        // The length word goes back in front, so that word() uses the same indexes here as on a
        // recorded telegram.
        memcpy(b.data(), &len, 4);
        if (!readBytes(b.data() + 4, static_cast<size_t>(len), ms)) return {};
        return b;
    }
    // True when the server closed the connection within ms.
    bool closedByPeer(int ms = 5000) {
        uint8_t b[256];
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd f{_s, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is looked at regularly.
            if (poll(&f, 1, 50) <= 0) continue;
            ssize_t r = recv(_s, b, sizeof b, 0);
            // Data that arrives first is thrown away, since the close shows only behind it. Zero
            // is a normal close and a negative result a reset; both count.
            if (r <= 0) return true;
        }
        return false;
    }

private:
    int _s = -1;
};

// Words are counted from the length: 0 length, 1 operation, 2 address, 3 index, 4 command number,
// 5 the first data word.
int32_t word(const std::vector<uint8_t>& t, int i) {
    int32_t v;
    memcpy(&v, t.data() + 4 * i, 4);
    return v;
}

// A running server on a free loopback port.
class CsServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec.reset();
        _port = freePort();
        // The port goes in as the first to try and comes back as the one bound, so the clients
        // connect to the right one even when the first was taken.
        ASSERT_EQ(0, csStartServer(&_port, 50, false, onConnect, onDisconnect, onReceive));
        _thread = std::thread([this] { _runResult = csRunServer(); });
    }
    void TearDown() override {
        // The stop makes csRunServer return; without it the join would wait forever.
        csStopServer();
        _thread.join();
        // Takes back the address range that a test may have included, so that the next test does
        // not start with it.
        csIncludeToBroadcast(0, 0, false);
    }
    // Connects a client and returns its socket as the server sees it.
    int connectClient(std::unique_ptr<Client>* out, int rcvbuf = 0) {
        // Counted before connecting, since the callback may run before connect returns. Clients
        // have to be connected one after the other: with two at once, the last entry could be the
        // other one's. A callback that doesn't come gives -1, so the tests ask for a socket above
        // 0.
        size_t before = rec.connectedCount();
        *out = std::make_unique<Client>(_port, rcvbuf);
        if (!waitUntil([&] { return rec.connectedCount() > before; })) return -1;
        std::lock_guard<std::mutex> g(rec.lock);
        return rec.connected.back();
    }

    // As a member it is made before SetUp starts the server and goes after TearDown has joined the
    // loop thread, so it covers the server's whole life.
    TraceCapture _log;
    uint16_t _port = 0;
    std::thread _thread;
    // Written by the loop thread, so it may be read only after the join. The start value differs
    // from the 0 that a normal end returns.
    int _runResult = -5;
};

}  // namespace

// Does without the fixture, because it starts and stops the server itself with different numbers
// of ports to try.
TEST(CsServer, BindsTheNextPortWhenTakenAndFailsWhenAllAreTaken) {
    TraceCapture log;
    int taken = listenOn(0);
    ASSERT_GE(taken, 0);
    const uint16_t p = portOf(taken);

    uint16_t port = p;
    ASSERT_EQ(CS_SOCKET_ERROR, csStartServer(&port, 1, false, onConnect, onDisconnect, onReceive));
    EXPECT_TRUE(log.contains("ERROR: CS bind() error on port " + std::to_string(p) +
                             " - Address already in use."))
        << log.text();
    EXPECT_EQ(p, port);

    // The port after p may belong to another program. Then the range check is left out, and later
    // it is enough that the server binds some port above p. With p = 40000 and 40001 free, the
    // probe holds 40001, two tries fail, and after the probe is closed the server has to get
    // exactly 40001.
    int probe = listenOn(static_cast<uint16_t>(p + 1));
    const bool nextFree = probe >= 0;
    if (probe >= 0) {
        // Both tried ports taken: the line names the range.
        ASSERT_EQ(CS_SOCKET_ERROR,
                  csStartServer(&port, 2, false, onConnect, onDisconnect, onReceive));
        EXPECT_TRUE(log.contains("ERROR: CS bind() error on ports " + std::to_string(p) + " to " +
                                 std::to_string(p + 1) + " - Address already in use."))
            << log.text();
        close(probe);
    }
    ASSERT_EQ(CS_OK, csStartServer(&port, 50, false, onConnect, onDisconnect, onReceive));
    EXPECT_GT(port, p);
    if (nextFree) {
        EXPECT_EQ(p + 1, port);
    }
    EXPECT_TRUE(log.contains("bind success with port " + std::to_string(port) + "."));
    uint16_t again = p;
    EXPECT_EQ(CS_ALREADY_STARTED,
              csStartServer(&again, 50, false, onConnect, onDisconnect, onReceive));
    // The stop comes first, so csRunServer, called on this same thread, has to return at once.
    // Nothing else here would end it.
    csStopServer();
    EXPECT_EQ(CS_OK, csRunServer());
    close(taken);

    // Stopped again: a new start works and the old port is free.
    uint16_t fresh = port;
    // With a single port to try, the start succeeds only if the stopped server has let go of it.
    ASSERT_EQ(CS_OK, csStartServer(&fresh, 1, false, onConnect, onDisconnect, onReceive));
    EXPECT_EQ(port, fresh);
    csStopServer();
    EXPECT_EQ(CS_OK, csRunServer());
}

TEST_F(CsServerTest, TakesTwentyClientsAndRefusesTheTwentyFirst) {
    std::vector<std::unique_ptr<Client>> clients(CS_MAX_CLIENTS);
    std::vector<int> socks;
    for (auto& c : clients) {
        int s = connectClient(&c);
        ASSERT_GT(s, 0);
        socks.push_back(s);
    }
    // The kernel completes the handshake before the server decides, so the refusal shows as a
    // close and not as a failed connect.
    Client extra(_port);
    ASSERT_TRUE(extra.ok());
    EXPECT_TRUE(extra.closedByPeer());
    EXPECT_TRUE(_log.waitFor("ERROR: CS Connecting denied - too many clients."));
    EXPECT_EQ(size_t(CS_MAX_CLIENTS), rec.connectedCount());

    // All twenty still work: each one's telegram arrives under its own socket.
    for (size_t i = 0; i < clients.size(); ++i) {
        // The index carries the client's number, so that the check below finds the expected socket
        // in whatever order the telegrams arrive.
        clients[i]->write(telegramBytes(UC_SET, 100, static_cast<int>(i), 0, {7}));
    }
    ASSERT_TRUE(waitUntil([&] { return rec.receivedCount() == clients.size(); }));
    {
        std::lock_guard<std::mutex> g(rec.lock);
        for (auto& r : rec.received)
            EXPECT_EQ(socks[static_cast<size_t>(word(r.second, 3))], r.first);
    }

    // A freed slot is taken again; a refused client leaves no trace in the callbacks.
    clients[3]->closeNow();
    // Without this wait the server might not have noticed the close yet and could turn the next
    // client away as one too many.
    ASSERT_TRUE(waitUntil([&] { return rec.wasDisconnected(socks[3]); }));
    std::unique_ptr<Client> again;
    EXPECT_GT(connectClient(&again), 0);
    rec.accept = false;
    Client refused(_port);
    EXPECT_TRUE(refused.closedByPeer());
    // The first twenty and the one that took the freed slot; neither extra nor refused was
    // recorded.
    EXPECT_EQ(size_t(CS_MAX_CLIENTS + 1), rec.connectedCount());
}

// A long telegram in pieces with a short one glued to its end; the longest is read
// straight into its own buffer. The short one sees zeros behind it, not the long one's
// rest.
TEST_F(CsServerTest, LongTelegramArrivesWholeAndTheNextOneAfterIt) {
    // The totals are 5000 and 300020 bytes, counting 20 bytes for the length and header.
    for (size_t words : {1245u, 75000u}) {
        SCOPED_TRACE(words);
        rec.reset();
        std::unique_ptr<Client> c;
        int sock = connectClient(&c);
        ASSERT_GT(sock, 0);
        std::vector<int32_t> data(words);
        // Neighbouring values differ, so a piece lost, doubled or shifted shows in the comparison.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int32_t>(i * 7 + 1);
        std::vector<uint8_t> big = telegramBytes(UC_SET, 0x300, 0, 0, data);
        ASSERT_EQ(20 + 4 * words, big.size());
        std::vector<uint8_t> small = telegramBytes(UC_GET, 0x301, 2, 3, {});
        std::vector<uint8_t> stream = big;
        stream.insert(stream.end(), small.begin(), small.end());
        // Three bytes end inside the length word, and the next piece ends at byte 1003, inside a
        // data word. The last write holds the rest and the 20 bytes of the short telegram. TCP may
        // still join the pieces on the way.
        c->write(stream.data(), 3);
        c->write(stream.data() + 3, 1000);
        c->write(stream.data() + 1003, stream.size() - 1003);

        ASSERT_TRUE(waitUntil([&] { return rec.receivedCount() == 2; }));
        std::lock_guard<std::mutex> g(rec.lock);
        EXPECT_EQ(sock, rec.received[0].first);
        EXPECT_EQ(big, rec.received[0].second);
        EXPECT_EQ(small, rec.received[1].second);
        EXPECT_TRUE(rec.zeroTail[1]);
    }
}

TEST_F(CsServerTest, BadLengthClosesOnlyThatClient) {
    struct Case {
        const char* name;
        int32_t len;
        const char* line;
    };
    // The first length is one above the limit of 1 << 20 = 1048576. The negative one has to be
    // compared as a signed number: taken as unsigned it would be huge instead of too short.
    const Case cases[] = {
        {"over 1 MiB", (1 << 20) + 1, "announces 1048577 bytes, closing."},
        {"huge", 0x7FFFFFF0, "announces 2147483632 bytes, closing."},
        {"shorter than a GET", 8, "too short (8), closing."},
        {"negative", -4, "too short (-4), closing."},
    };
    std::unique_ptr<Client> good;
    int goodSock = connectClient(&good);
    ASSERT_GT(goodSock, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<Client> bad;
        int badSock = connectClient(&bad);
        ASSERT_GT(badSock, 0);
        // Nothing follows the length word, so the server has to decide on it alone and must not
        // wait for a body.
        bad->write(&k.len, 4);
        EXPECT_TRUE(bad->closedByPeer());
        EXPECT_TRUE(waitUntil([&] { return rec.wasDisconnected(badSock); }));
        EXPECT_TRUE(_log.contains(k.line)) << _log.text();

        // The recorder keeps counting over the cases, hence the comparison with the count before.
        // The telegram shows that the loop still serves others after each bad client.
        size_t before = rec.receivedCount();
        good->write(telegramBytes(UC_SET, 5, 0, 0, {1}));
        EXPECT_TRUE(waitUntil([&] { return rec.receivedCount() == before + 1; }));
    }
    EXPECT_FALSE(rec.wasDisconnected(goodSock));
}

TEST_F(CsServerTest, SendsReachTheChosenClients) {
    std::unique_ptr<Client> a, b;
    int sa = connectClient(&a);
    int sb = connectClient(&b);
    ASSERT_GT(sa, 0);
    ASSERT_GT(sb, 0);

    // Every send in the first part carries its own address, which serves as its label in the lists
    // compared below. Address 1 must not show up there.
    UcTelegram t = makeTelegram(UC_ACK, 1, 0, 0);
    EXPECT_EQ(CS_OK, csSendTelegram(nullptr, 0, &t, -1));  // sending not yet on: dropped
    csStartSending();

    // An empty list means a count of 0, which addresses everyone; otherwise just the listed
    // sockets are meant.
    auto send = [&](int addr, std::vector<int> to) {
        UcTelegram x = makeTelegram(UC_ACK, addr, 0, 0);
        return csSendTelegram(to.data(), static_cast<int>(to.size()), &x, -1);
    };
    EXPECT_EQ(CS_OK, send(2, {}));  // everyone
    csExcludeFromBroadcast(sb, true);
    EXPECT_EQ(CS_OK, send(3, {}));  // a only
    csIncludeToBroadcast(48, 59, true);
    EXPECT_EQ(CS_OK, send(50, {}));   // the range reaches b as well
    EXPECT_EQ(CS_OK, send(60, {}));   // just outside: a only
    EXPECT_EQ(CS_OK, send(4, {sb}));  // listed: b, left out or not
    // The sum is larger than either socket by at least 1000, so it names no connected client.
    EXPECT_EQ(CS_NONE_CONNECTED, send(5, {sa + sb + 1000}));
    {
        UcTelegram x = makeTelegram(UC_ACK, 6, 0, 0);
        // A negative count is not the same as 0: it reaches no one and still reports success, so
        // address 6 is missing from both lists.
        EXPECT_EQ(CS_OK, csSendTelegram(&sa, -1, &x, -1));  // nobody
    }
    csExcludeFromBroadcast(sb, false);
    // Sent after the exclusion is lifted, so that b gets it too. TCP keeps the order, so whatever
    // was sent to a client before has been read once 99 arrives, and no time-out is needed to find
    // the end.
    EXPECT_EQ(CS_OK, send(99, {}));  // end mark

    auto seen = [](Client& c) {
        std::vector<int> addrs;
        for (;;) {
            std::vector<uint8_t> t = c.readTelegram();
            if (t.empty()) return addrs;
            addrs.push_back(word(t, 2));
            if (addrs.back() == 99) return addrs;
        }
    };
    EXPECT_EQ((std::vector<int>{2, 3, 50, 60, 99}), seen(*a));
    EXPECT_EQ((std::vector<int>{2, 50, 4, 99}), seen(*b));

    // The builders: an ACK with its reason and values, a TELL with one word.
    const int32_t values[3] = {10, -20, 30};
    EXPECT_EQ(CS_OK, csSendAck(&sa, 1, 0x123, 4, ucMakeCNo(7, 9), 2, values, 3));
    EXPECT_EQ(CS_OK, csSendTell(&sa, 1, 0x2002, 5, 0, -77));
    std::vector<uint8_t> ack = a->readTelegram();
    // 4 bytes of length, 16 of header, 4 for the reason and 12 for three values; the length word
    // therefore says 32.
    ASSERT_EQ(36u, ack.size());
    EXPECT_EQ(
        (std::vector<int32_t>{32, UC_ACK, 0x123, 4, ucMakeCNo(7, 9), 2, 10, -20, 30}),
        (std::vector<int32_t>{word(ack, 0), word(ack, 1), word(ack, 2), word(ack, 3), word(ack, 4),
                              word(ack, 5), word(ack, 6), word(ack, 7), word(ack, 8)}));
    std::vector<uint8_t> tell = a->readTelegram();
    ASSERT_EQ(24u, tell.size());
    EXPECT_EQ(UC_TELL, word(tell, 1));
    EXPECT_EQ(0x2002, word(tell, 2));
    EXPECT_EQ(-77, word(tell, 5));
}

TEST_F(CsServerTest, ClientThatDoesNotReadHoldsUpNobodyElse) {
    std::unique_ptr<Client> reader, sleeper;
    int sr = connectClient(&reader);
    int ss = connectClient(&sleeper);
    ASSERT_GT(sr, 0);
    ASSERT_GT(ss, 0);
    // The reader is lossless, as the client program asks: a loaded machine can keep
    // its thread off the processor past a lossy client's 50 ms.
    csSetDfltTimeout(sr, -1);
    csStartSending();

    constexpr int COUNT = 100;
    // 16000 words make a telegram of 64020 bytes, so the hundred come to about 6.4 MB for each
    // client.
    std::vector<int32_t> payload(16000, 0x5A5A5A5A);
    std::atomic<int> got{0};
    std::atomic<bool> intact{true};
    // Reads at the same time as the test thread sends, since the socket buffers cannot be counted
    // on to hold the whole stream.
    std::thread readerThread([&] {
        for (int i = 0; i < COUNT; ++i) {
            std::vector<uint8_t> t = reader->readTelegram(20000);
            // The running index shows a lost or swapped telegram even when its size is right.
            if (t.size() != payload.size() * 4 + 20 || word(t, 3) != i) intact = false;
            // Gives up at the first time-out, as waiting 20 seconds for each remaining telegram
            // would hold the test for long.
            if (t.empty()) return;
            ++got;
        }
    });
    std::vector<uint8_t> bytes = telegramBytes(UC_ACK, 0x700, 0, 0, payload);
    UcTelegram* t = reinterpret_cast<UcTelegram*>(bytes.data());
    for (int i = 0; i < COUNT; ++i) {
        // The same buffer serves all sends. A telegram changed while still waiting would reach the
        // reader with a wrong index and be noticed.
        t->Index = i;
        // With -1 the client's own default time-out applies: none for the reader, while the
        // sleeper is still lossy.
        csSendTelegram(nullptr, 0, t, -1);
    }
    readerThread.join();
    EXPECT_EQ(COUNT, got.load());
    EXPECT_TRUE(intact.load());
    // The sleeper loses the telegrams that waited past its time-out.
    EXPECT_TRUE(waitUntil([&] { return _log.contains("not ready to receive."); }));
    EXPECT_FALSE(rec.wasDisconnected(ss)) << "a lossy client is not let go";
    EXPECT_FALSE(rec.wasDisconnected(sr));
}

// What waits for a lossy client that stopped reading: telegrams that may wait long (the
// send's own time-out) and, among them, telegrams whose time runs out meanwhile. Only the
// latter are lost; the rest arrives whole and in order once the client reads again.
TEST_F(CsServerTest, LossyClientThatStopsReadingLosesOnlyWhatRanOutOfTime) {
    std::unique_ptr<Client> sleeper;
    // The small receive buffer makes the server's side back up early.
    int ss = connectClient(&sleeper, 4096);
    ASSERT_GT(ss, 0);
    csStartSending();

    // More than the socket takes (its send buffer may grow to 4 MB on loopback), so that
    // what follows waits in the client's queue; the first one is partly written.
    constexpr int FILLERS = 100;
    // Ten minutes, far longer than the test runs, so what is sent with it does not run out of
    // time.
    constexpr int LONG_MS = 600000;
    std::vector<uint8_t> bytes =
        telegramBytes(UC_TELL, 0x700, 0, 0, std::vector<int32_t>(16000, 7));
    UcTelegram* t = reinterpret_cast<UcTelegram*>(bytes.data());
    for (int i = 0; i < FILLERS; ++i) {
        t->Index = i;
        ASSERT_EQ(0, csSendTelegram(&ss, 1, t, LONG_MS));
    }
    for (int i = 0; i < 30; ++i) {
        UcTelegram late = makeTelegram(UC_TELL, 0x702, i, i);
        ASSERT_EQ(0, csSendTelegram(&ss, 1, &late, 0));
        // Puts one long-lived telegram between the fifteenth and the sixteenth short-lived one, so
        // it has to survive with expired neighbours on both sides.
        if (i == 14) {
            UcTelegram kept = makeTelegram(UC_TELL, 0x701, 0, 42);
            ASSERT_EQ(0, csSendTelegram(&ss, 1, &kept, LONG_MS));
        }
    }
    // The client must not read before this line appears, or telegrams without waiting time could
    // still get through.
    ASSERT_TRUE(waitUntil([&] { return _log.contains("not ready to receive."); }));
    UcTelegram last = makeTelegram(UC_TELL, 0x703, 0, 99);
    ASSERT_EQ(0, csSendTelegram(&ss, 1, &last, LONG_MS));

    for (int i = 0; i < FILLERS; ++i) {
        std::vector<uint8_t> got = sleeper->readTelegram();
        ASSERT_EQ(bytes.size(), got.size()) << "filler " << i;
        EXPECT_EQ(0x700, word(got, 2));
        EXPECT_EQ(i, word(got, 3));
        // The last of the 16000 data words, which would be wrong if a partly written telegram had
        // not been continued where it stopped.
        EXPECT_EQ(7, word(got, 5 + 15999));
    }
    // A surviving 0x702 telegram would be read in place of one of these.
    for (int addr : {0x701, 0x703}) {
        std::vector<uint8_t> got = sleeper->readTelegram();
        ASSERT_EQ(24u, got.size());
        EXPECT_EQ(addr, word(got, 2)) << "the telegrams whose time ran out are lost";
    }
    EXPECT_FALSE(rec.wasDisconnected(ss));
}

// A client program closed while a stream goes to it has left as any client leaves: the
// close is a trace line, no error, and the others are served on.
TEST_F(CsServerTest, AClientThatLeavesWhileDataGoesToItEndsWithAPlainClose) {
    std::unique_ptr<Client> leaver, stayer;
    const int sl = connectClient(&leaver);
    ASSERT_GT(sl, 0);
    ASSERT_GT(connectClient(&stayer), 0);
    // Without a time-out nothing sent to the leaver can expire, so no line about a lossy client
    // gets into the trace that is checked below.
    csSetDfltTimeout(sl, -1);
    csStartSending();
    UcTelegram t = makeTelegram(UC_TELL, 0x700, 0, 1);
    ASSERT_EQ(CS_OK, csSendTelegram(&sl, 1, &t, -1));
    ASSERT_FALSE(leaver->readTelegram().empty());
    leaver->resetNow();
    ASSERT_TRUE(waitUntil([&] {
        // Sends again on each poll, so that data keeps going to the connection while it breaks.
        // The result is ignored, because the socket stops being a client at some point.
        csSendTelegram(&sl, 1, &t, -1);
        return rec.wasDisconnected(sl);
    }));
    EXPECT_TRUE(_log.waitFor("CS Disconnecting"));
    EXPECT_FALSE(_log.contains("ERROR")) << _log.text();
    UcTelegram end = makeTelegram(UC_TELL, 0x701, 0, 2);
    ASSERT_EQ(CS_OK, csSendTelegram(nullptr, 0, &end, -1));
    // The earlier sends named the leaver alone, so the broadcast has to be the first telegram
    // here.
    const std::vector<uint8_t> got = stayer->readTelegram();
    ASSERT_EQ(24u, got.size());
    EXPECT_EQ(0x701, word(got, 2));
}

TEST_F(CsServerTest, SendersAndComingAndGoingClientsDoNotTrip) {
    csStartSending();
    std::atomic<bool> done{false};
    std::vector<std::thread> senders;
    for (int k = 0; k < 3; ++k) {
        // k is captured by value, since the loop variable changes while the threads run.
        senders.emplace_back([&, k] {
            UcTelegram x = makeTelegram(UC_ACK, 10 + k, 0, 0);
            while (!done) csSendTelegram(nullptr, 0, &x, 5);
        });
    }
    for (int round = 0; round < 30; ++round) {
        std::vector<std::unique_ptr<Client>> cs;
        for (int i = 0; i < 3; ++i) cs.push_back(std::make_unique<Client>(_port));
        // One client in turn reads a telegram or waits a second; the others just leave, possibly
        // with data unread. All three close at the end of the round while the senders go on.
        cs[static_cast<size_t>(round % 3)]->readTelegram(1000);
    }
    done = true;
    for (auto& s : senders) s.join();
    // A client that is never reported gone, or reported twice, would leave the two counts apart.
    EXPECT_TRUE(waitUntil([&] { return rec.disconnectedCount() == rec.connectedCount(); }));
}

TEST_F(CsServerTest, StopDisconnectsEveryClient) {
    std::unique_ptr<Client> a, b;
    ASSERT_GT(connectClient(&a), 0);
    ASSERT_GT(connectClient(&b), 0);
    csStopServer();
    // After the join the run result may be read and no disconnect is still to come, so the count
    // needs no waiting.
    _thread.join();
    EXPECT_EQ(0, _runResult);
    EXPECT_EQ(2u, rec.disconnectedCount());
    EXPECT_TRUE(a->closedByPeer());
    // Sending is switched on so that the result below comes from the stopped server and not from
    // sending being off.
    csStartSending();
    UcTelegram x = makeTelegram(UC_ACK, 1, 0, 0);
    EXPECT_EQ(CS_NOT_STARTED, csSendTelegram(nullptr, 0, &x, -1));
    // TearDown stops and joins again: give it a server to stop.
    ASSERT_EQ(0, csStartServer(&_port, 50, false, onConnect, onDisconnect, onReceive));
    // The old thread was joined above; assigning to one that is still joinable would end the
    // program.
    _thread = std::thread([this] { _runResult = csRunServer(); });
}
