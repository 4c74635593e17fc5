// The server under many clients: answers keep their client's pairing number and
// reach every client once, a second client costs the first no waiting, and a lossless
// data client that never reads holds up nobody. The child-process tests run appserver
// on the built-in simulator with the core image; the lossless one runs the server's
// entry inside the test process, where the simulator can be made to send data.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "base/testkit/wait.h"
#include "base/trace.h"
#include "devlink/simsettings.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/serverrun.h"
#include "server/tests/servertest.h"

using servertest::ackOf;
using testkit::ChildServer;
using testkit::makeChrq;
using testkit::makeGet;
using testkit::makeSet;
using testkit::TelClient;

namespace {

constexpr int PLAIN = 2;  // a plain parameter of the core image, stored by the server

using Clock = std::chrono::steady_clock;

class ManyClients : public ::testing::Test {
protected:
    bool startServing() {
        server.writeFile("e2e.qdx", servertest::productSpecText(testkit::freePort()));
        if (!server.start({"--findsim", "--nonet", "--pspec=e2e.qdx"})) return false;
        port = server.port();
        return port > 0 && server.waitForText("Starting up UC interface") != std::string::npos;
    }
    int stop(TelClient& client) {
        if (!client.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 0))) return -3;
        return server.waitExit(10000);
    }

    ChildServer server{APPSERVER_PATH};
    int port = -1;
};

TEST_F(ManyClients, FirstGetOfAnUnreadValueIsAnsweredToTheAskerAlone) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient asker, other;
    ASSERT_TRUE(asker.connect(port));
    ASSERT_TRUE(other.connect(port));
    // The server has not read the device ID yet: the simulator answers it.
    UcTelegram ack;
    ASSERT_TRUE(asker.send(makeGet(UcAddr::DEVICE_ID, 0, 9)));
    ASSERT_TRUE(asker.waitFor(
        [](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == UcAddr::DEVICE_ID; },
        &ack));
    EXPECT_EQ(ack.CNo, 9) << "the asker's own pairing number";
    EXPECT_EQ(ack.Data[1], 999);
    // The other client's own round trip comes after it: had the answer gone to
    // everyone, it would have arrived first.
    ASSERT_TRUE(other.send(makeSet(PLAIN, 0, 1, 10)));
    ASSERT_TRUE(other.waitFor(ackOf(PLAIN, 10), nullptr));
    for (const UcTelegram& t : other.received()) EXPECT_NE(t.Addr, UcAddr::DEVICE_ID);
    EXPECT_EQ(stop(asker), 0) << server.output();
}

// The round trip of a SET that the server answers from its image, n times; the
// slowest tenth of them in microseconds.
double slowTenthUs(TelClient& c, int n) {
    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
        const int cno = 1 + i % 80;
        const auto start = Clock::now();
        if (!c.send(makeSet(PLAIN, 0, i, cno)) || !c.waitFor(ackOf(PLAIN, cno), nullptr))
            return 1e9;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() * 9 / 10];
}

TEST_F(ManyClients, SecondClientCostsTheFirstNoWaitingForAcknowledgements) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient first;
    ASSERT_TRUE(first.connect(port));
    // Small writes that wait for the peer's delayed acknowledgement take tens of
    // milliseconds; the bound leaves room for a loaded machine. Such waits slow every
    // attempt, while a busy machine stretches only some: the best of three counts.
    std::ostringstream attempts;
    bool fast = false;
    for (int attempt = 0; attempt < 3 && !fast; ++attempt) {
        const double alone = slowTenthUs(first, 100);
        // The second client sends SETs of its own meanwhile; each client also gets the
        // other's answers, so two small writes often follow each other to one client.
        TelClient second;
        ASSERT_TRUE(second.connect(port));
        std::atomic<bool> done{false};
        std::thread busy([&] {
            while (!done && slowTenthUs(second, 10) < 1e9) {
            }
        });
        const double both = slowTenthUs(first, 100);
        done = true;
        busy.join();
        fast = both < 10 * alone + 5000;
        attempts << " alone " << alone << " us, with a second " << both << " us;";
    }
    EXPECT_TRUE(fast) << attempts.str();
    EXPECT_EQ(stop(first), 0) << server.output();
}

// One client of the twenty: SET and GET pairs of its own, each awaited, reading every
// telegram the server sends it and counting what it has seen.
struct Counter {
    static constexpr int CLIENTS = 20;
    static constexpr int PAIRS = 5000;

    int k = 0;
    int fd = -1;
    std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 16);
    size_t have = 0;
    // setSeen[j][i]: how often the ACK of client j's i-th SET arrived here.
    std::vector<std::vector<uint8_t>> setSeen =
        std::vector<std::vector<uint8_t>>(CLIENTS, std::vector<uint8_t>(PAIRS, 0));
    int ownGets = 0;
    int foreignGets = 0;

    static int setValue(int k, int i) { return k * 100000 + i; }
    int setCno() const { return k + 1; }            // 1..20
    int getCno() const { return k + 1 + CLIENTS; }  // 21..40

    bool connect(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Woken for a batch of answers rather than for each one: twenty readers of every
        // SET's answer would otherwise cost more than the server does.
        int batch = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &batch, sizeof batch);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        // Lossless, as the client program asks: a lossy client loses what waited for it
        // past 50 ms, and a loaded machine keeps a reader off the processor that long.
        // The answer to a GET behind the request shows that the server has taken it.
        if (!send(makeChrq(UcAddr::CHRQ_TIMEOUT, 1)) || !send(makeGet(PLAIN, 0, getCno())) ||
            !readUntil([&] { return ownGets == 1; }))
            return false;
        ownGets = 0;
        return true;
    }
    bool send(const UcTelegram& t) {
        return ::send(fd, &t, static_cast<size_t>(t.Len) + 4, MSG_NOSIGNAL) == t.Len + 4;
    }
    void take(const UcTelegram& t) {
        if (t.OpCode != UC_ACK || t.Addr != PLAIN) return;
        if (t.CNo >= 1 && t.CNo <= CLIENTS) {
            const int j = t.CNo - 1, i = t.Data[1] - setValue(j, 0);
            if (i >= 0 && i < PAIRS) ++setSeen[j][i];
        } else if (t.CNo == getCno()) {
            ++ownGets;
        } else if (t.CNo > CLIENTS && t.CNo <= 2 * CLIENTS) {
            ++foreignGets;
        }
    }
    // Reads what has come within ms and counts it; false when the connection broke.
    bool read(int ms) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) < 0) return false;
        ssize_t n = recv(fd, buf.data() + have, buf.size() - have, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
        size_t at = 0;
        while (have - at >= 4) {
            int32_t len;
            std::memcpy(&len, buf.data() + at, 4);
            const size_t total = static_cast<size_t>(len) + 4;
            if (have - at < total) break;
            UcTelegram t{};
            std::memcpy(&t, buf.data() + at, std::min(total, sizeof t));
            take(t);
            at += total;
        }
        std::memmove(buf.data(), buf.data() + at, have - at);
        have -= at;
        return true;
    }
    template <class Done>
    bool readUntil(Done done, int ms = 20000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (Clock::now() > end || !read(10)) return false;
        }
        return true;
    }
};

TEST_F(ManyClients, TwentyClientsOfFiveThousandPairsGetEveryAnswerOnce) {
    ASSERT_TRUE(startServing()) << server.output();
    constexpr int N = Counter::CLIENTS, PAIRS = Counter::PAIRS;
    std::vector<std::unique_ptr<Counter>> clients;
    for (int k = 0; k < N; ++k) {
        clients.push_back(std::make_unique<Counter>());
        clients.back()->k = k;
        ASSERT_TRUE(clients.back()->connect(port));
    }
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (auto& c : clients) {
        Counter* me = c.get();
        threads.emplace_back([me, &finished, &failed] {
            bool ok = true;
            // A window of pairs at a time, then their answers.
            constexpr int WINDOW = 50;
            for (int first = 0; first < Counter::PAIRS && ok; first += WINDOW) {
                const int last = std::min(first + WINDOW, Counter::PAIRS) - 1;
                for (int i = first; i <= last && ok; ++i) {
                    ok = me->send(makeSet(PLAIN, 0, Counter::setValue(me->k, i), me->setCno())) &&
                         me->send(makeGet(PLAIN, 0, me->getCno()));
                }
                ok = ok && me->readUntil([&] {
                    return me->setSeen[me->k][last] > 0 && me->ownGets == last + 1;
                });
            }
            ++finished;
            // Everyone's answers go on coming: read them until all are through.
            ok = ok && me->readUntil([&] { return finished.load() == N; }, 120000);
            const int gets = me->ownGets;
            ok = ok && me->send(makeGet(PLAIN, 0, me->getCno())) &&
                 me->readUntil([&] { return me->ownGets > gets; });
            if (!ok) ++failed;
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failed.load(), 0) << server.output();
    for (const auto& c : clients) {
        SCOPED_TRACE(c->k);
        EXPECT_EQ(c->ownGets, PAIRS + 1);
        EXPECT_EQ(c->foreignGets, 0) << "a GET's answer reaches the asker alone";
        int missing = 0, repeated = 0;
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < PAIRS; ++i) {
                missing += c->setSeen[j][i] == 0 ? 1 : 0;
                repeated += c->setSeen[j][i] > 1 ? 1 : 0;
            }
        }
        EXPECT_EQ(missing, 0) << "every SET is answered to every client";
        EXPECT_EQ(repeated, 0);
    }
    ASSERT_TRUE(clients[0]->send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 0)));
    EXPECT_EQ(server.waitExit(10000), 0) << server.output();
    for (auto& c : clients) close(c->fd);
}

// ---- a lossless data client that never reads, in process ----

constexpr uint64_t LOSSLESS_PRODUCT = 0x80000;
constexpr int DATA_CHANNEL = 0;
constexpr int STALL_MS = 1500;

GenericDate::DateStatics losslessCs[] = {
    {"", PLAIN, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SHUTDOWN, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_CODE, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_ARG, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
GenericDate::DateStatics losslessUc[] = {
    {"", PLAIN, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
DataModelFactory losslessCsFactory(LOSSLESS_PRODUCT, losslessCs, nullptr, true, nullptr);
DataModelFactory losslessUcFactory(LOSSLESS_PRODUCT, losslessUc, nullptr, false, nullptr);

TEST(LosslessClient, ThatNeverReadsHoldsUpNobodyAndIsLetGoAfterTheBound) {
    setenv("APPSERVER_LOSSLESS_STALL_MS", std::to_string(STALL_MS).c_str(), 1);
    testkit::ScratchDir dir;
    dir.write("lossless.qdx",
              servertest::productSpecText(testkit::freePort(), "Lossless box", "0x80000"));
    ServerOptions options;
    options.findSim = true;
    options.useNetwork = false;
    options.traceFlags = 4 | TRACE_CS_RECV;
    options.pspec = dir.path() + "/lossless.qdx";
    options.logTo = dir.path() + "/trace.txt";
    auto log = [&] {
        std::ifstream f(options.logTo);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    std::future<int> result = std::async(std::launch::async, [&] { return serverMain(options); });
    ASSERT_TRUE(testkit::waitUntil(
        [&] { return log().find("Starting up UC interface") != std::string::npos; }, 10000));
    const std::string text = log();
    const std::string key = "CS interface on port ";
    const int port = std::atoi(text.c_str() + text.find(key) + key.size());

    // A small receive buffer that is never read: the server's writes soon find no room.
    int stuck = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stuck, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    for (const UcTelegram& t :
         {makeChrq(UcAddr::CHRQ_TIMEOUT, 1), makeChrq(UcAddr::CHRQ_SUBSCRIBE, -1)}) {
        ASSERT_EQ(send(stuck, &t, 24, MSG_NOSIGNAL), 24);
    }
    ASSERT_TRUE(testkit::waitUntil(
        [&] { return log().find("CS Recv: CHRQ Len=20 Addr=1200") != std::string::npos; }, 5000))
        << log();
    TelClient other;
    ASSERT_TRUE(other.connect(port));
    // Its answer comes after the requests of the stuck client have been run.
    ASSERT_TRUE(other.send(makeSet(PLAIN, 0, 1, 1)));
    ASSERT_TRUE(other.waitFor(ackOf(PLAIN, 1), nullptr));

    // Far more data than the sockets hold.
    std::vector<int32_t> words(1019, 0x5A5A5A5A);
    for (int i = 0; i < 3000; ++i) {
        simSendTell(UcAddr::DATA_FIRST + DATA_CHANNEL, i, words.data(),
                    static_cast<int>(words.size() * 4));
    }
    ASSERT_TRUE(other.send(makeSet(PLAIN, 0, 2, 2)));
    EXPECT_TRUE(other.waitFor(ackOf(PLAIN, 2), nullptr, 3000)) << "the others are answered";
    TelClient later;
    ASSERT_TRUE(later.connect(port));
    ASSERT_TRUE(later.send(makeSet(PLAIN, 0, 3, 3)));
    EXPECT_TRUE(later.waitFor(ackOf(PLAIN, 3), nullptr, 3000)) << "a new client is served";

    EXPECT_TRUE(testkit::waitUntil(
        [&] {
            return log().find("accepted nothing for " + std::to_string(STALL_MS) +
                              " ms, disconnecting: its lossless stream can no longer be "
                              "complete") != std::string::npos;
        },
        STALL_MS + 10000))
        << log();
    ASSERT_TRUE(other.send(makeSet(PLAIN, 0, 4, 4)));
    EXPECT_TRUE(other.waitFor(ackOf(PLAIN, 4), nullptr, 3000)) << "and carry on";

    ASSERT_TRUE(other.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 0)));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << log();
    EXPECT_EQ(result.get(), 0) << log();
    close(stuck);
    unsetenv("APPSERVER_LOSSLESS_STALL_MS");
}

}  // namespace
