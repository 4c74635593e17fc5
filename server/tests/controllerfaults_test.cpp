// The server against a controller that misbehaves: the test kit's fake controller on
// 127.0.0.1, found through discovery pointed at loopback and reached over the TCP
// transport, falls silent, answers late, closes its end or sends what no controller
// should. The first group runs appserver as a child process on the core image; the
// second runs the server's entry inside the test process on a small image with soft
// data channels, whose round sets the resend interval.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/childserver.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/loopback.h"
#include "base/testkit/scratchdir.h"
#include "base/testkit/wait.h"
#include "devlink/tcpsettings.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/serverrun.h"
#include "server/tests/servertest.h"

using servertest::ackOf;
using testkit::ChildServer;
using testkit::FakeController;
using testkit::FakeDiscoveryResponder;
using testkit::makeGet;
using testkit::makeSet;
using testkit::TelClient;

namespace {

constexpr int PLAIN = 2;             // stored by the server, sent on without an answer awaited
constexpr int32_t VARIANT = 0x7E00;  // the hardware type the fixture product expects
constexpr int BLOCK_TARGET = 0x700;  // where the mini-flash blocks go

auto ackOfAddress(int addr) {
    return [addr](const UcTelegram& t) { return t.OpCode == UC_ACK && t.Addr == addr; };
}

auto setOf(int addr) {
    return [addr](const UcTelegram& t) { return t.OpCode == UC_SET && t.Addr == addr; };
}

auto getOf(int addr) {
    return [addr](const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == addr; };
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The resend lines of a text, with the count each one reports.
std::vector<std::string> resendCounts(const std::string& text) {
    const std::string key = "ACK timeout, resending telegram: ";
    std::vector<std::string> counts;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t t = text.find("t=", at);
        const size_t end = text.find_first_not_of("0123456789", t + 2);
        counts.push_back(text.substr(t + 2, end - t - 2));
    }
    return counts;
}

// A mini-flash block of four bytes for the target address.
UcTelegram miniFlashBlock(int32_t bytes, int cno) {
    UcTelegram t{};
    csMakeHeader(&t, UC_SET, 28, 4323, 0, cno);
    t.Data[0] = 4;
    t.Data[1] = BLOCK_TARGET;
    t.Data[2] = bytes;
    return t;
}

// appserver as a child process that finds the fake controller through discovery.
class FaultyController : public ::testing::Test {
protected:
    void SetUp() override {
        uc.setReply(UcAddr::HW_TYPE, FakeController::Reply::Value, VARIANT);
        uc.answerAll();
    }
    bool startServing() {
        server.writeFile("e2e.qdx", servertest::productSpecText(testkit::freePort()));
        const std::vector<std::string> env = {
            "QZC_DISCOVERY_TARGET=127.0.0.1:" + std::to_string(discovery.port()),
            "QZC_TCP_PORT=" + std::to_string(uc.port())};
        if (!server.start({"--pspec=e2e.qdx"}, env)) return false;
        port = server.port();
        return port > 0 && server.waitForText("Starting up UC interface") != std::string::npos;
    }
    // The stop value of the shut-down parameter; the exit code, or -1 when the server
    // is still running after the teardown's bound and a round.
    int stop(TelClient& client) {
        if (!client.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 0))) return -3;
        return server.waitExit(8000);
    }

    FakeDiscoveryResponder discovery;
    FakeController uc;
    ChildServer server{APPSERVER_PATH};
    int port = -1;
};

TEST_F(FaultyController, SilentControllerGetsItsTelegramResentWhileImageValuesAreServed) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient asker, other;
    ASSERT_TRUE(asker.connect(port));
    ASSERT_TRUE(other.connect(port));
    ASSERT_TRUE(asker.send(makeSet(PLAIN, 0, 1234, 5)));
    ASSERT_TRUE(asker.waitFor(ackOf(PLAIN, 5), nullptr));
    // The server acknowledges the SET itself and sends it on behind its start-up
    // reads, which the fake answers in the order it takes them: once it has the SET,
    // no read waits for an answer that the silence would hold back for ever, in
    // front of the read below.
    ASSERT_TRUE(uc.waitFor(setOf(PLAIN), 30000)) << server.output();

    uc.setSilent(true);
    // Not read yet (the connection read its own copy): the server asks the controller,
    // which never answers.
    const size_t asked = static_cast<size_t>(uc.countMatching(getOf(UcAddr::DEVICE_ID)));
    ASSERT_TRUE(asker.send(makeGet(UcAddr::DEVICE_ID, 0, 6)));
    // Two resends take four rounds of a second; the bound leaves room for a sanitizer
    // build on a loaded machine.
    ASSERT_TRUE(uc.waitForCount(getOf(UcAddr::DEVICE_ID), static_cast<int>(asked) + 3, 30000))
        << server.output();

    // Without server modules and soft channels the round is a second: the first round
    // after a send starts the count at 1, the next passes the 500 ms.
    // The server writes its line before it resends, but the test reads the server's
    // output on a thread of its own: the second line may come after the telegram.
    std::vector<std::string> counts;
    testkit::waitUntil(
        [&] {
            counts = resendCounts(server.output());
            return counts.size() >= 2;
        },
        30000);
    ASSERT_GE(counts.size(), 2u) << server.output();
    for (const std::string& c : counts) EXPECT_EQ(c, "1001");
    EXPECT_NE(server.output().find("ACK timeout, resending telegram: Addr=168, CNo=0-"),
              std::string::npos);
    const std::vector<int64_t> at = uc.receivedAtMs(getOf(UcAddr::DEVICE_ID));
    EXPECT_GE(at[asked + 2] - at[asked + 1], 1900) << "two rounds of a second";
    EXPECT_LT(at[asked + 2] - at[asked + 1], 3500);

    // Nothing waits to be sent, so a value the server holds is still answered.
    UcTelegram ack;
    ASSERT_TRUE(other.send(makeGet(PLAIN, 0, 7)));
    ASSERT_TRUE(other.waitFor(ackOf(PLAIN, 7), &ack));
    EXPECT_EQ(ack.Data[1], 1234);

    EXPECT_EQ(stop(other), 0) << server.output();
    EXPECT_EQ(server.output().find("Can't close"), std::string::npos) << server.output();
}

TEST_F(FaultyController, ClosedControllerSocketEndsTheRun) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    ASSERT_TRUE(client.send(makeSet(PLAIN, 0, 1, 1)));
    ASSERT_TRUE(client.waitFor(ackOf(PLAIN, 1), nullptr));

    uc.closeClient();
    EXPECT_TRUE(client.waitClosed(8000)) << server.output();
    EXPECT_EQ(server.waitExit(8000), 1) << server.output();
    const std::string out = server.output();
    // A telegram still going out when the socket closes meets the closed link first;
    // a failed send ends the program at once, with the same code but without the
    // orderly lines.
    if (out.find("FATAL: Sending to Controller failed") != std::string::npos) return;
    const std::vector<std::string> inOrder = {"UC recv: ", "UC interface closed",
                                              "Closing interfaces ...", "Going down for exit ..."};
    size_t from = 0;
    for (const std::string& line : inOrder) {
        SCOPED_TRACE(line);
        const size_t found = out.find(line, from);
        ASSERT_NE(found, std::string::npos) << out;
        from = found;
    }
    EXPECT_EQ(out.find("Can't close"), std::string::npos) << out;
}

TEST_F(FaultyController, StopWhileHalfATelegramHasArrivedEndsWithCodeZero) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    // The first 12 bytes of a 28-byte ACK, and nothing more.
    ASSERT_TRUE(uc.sendTelegramHead(UC_ACK, PLAIN, 0, {0, 1, 2}, 12));
    uc.setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(client), 0) << server.output();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 5000) << "within the teardown's bound";
    EXPECT_EQ(server.output().find("Can't close UC interface"), std::string::npos)
        << server.output();
    EXPECT_NE(server.output().find("Going down for exit ..."), std::string::npos);
}

// What the controller sends in place of a telegram, and the reads that show the link
// works again afterwards.
struct Garbage {
    const char* name;
    std::vector<uint8_t> bytes;
};

void PrintTo(const Garbage& g, std::ostream* os) {
    *os << g.name;
}

std::vector<uint8_t> wordsAsBytes(const std::vector<int32_t>& words) {
    std::vector<uint8_t> b(words.size() * 4);
    std::memcpy(b.data(), words.data(), b.size());
    return b;
}

std::vector<Garbage> garbageCases() {
    std::mt19937 random(56);
    std::vector<uint8_t> noise(200);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> half = wordsAsBytes({24, UC_ACK, PLAIN, 0, 0, 0, 1});
    half.resize(12);
    return {
        {"LengthNoTelegramHas", wordsAsBytes({0x7000, UC_ACK, PLAIN, 0, 0, 0})},
        {"RandomBytes", noise},
        {"HalfATelegramThenSilence", half},
    };
}

class ControllerGarbage : public FaultyController, public ::testing::WithParamInterface<Garbage> {};

TEST_P(ControllerGarbage, LinkResynchronisesAndServesAgain) {
    ASSERT_TRUE(startServing()) << server.output();
    TelClient client;
    ASSERT_TRUE(client.connect(port));
    const size_t before = occurrences(server.output(), "Sync finished");
    const std::vector<uint8_t>& bytes = GetParam().bytes;
    ASSERT_TRUE(uc.sendRaw(bytes.data(), static_cast<int>(bytes.size())));
    ASSERT_TRUE(testkit::waitUntil(
        [&] { return occurrences(server.output(), "Sync finished") > before; }, 10000))
        << server.output();

    // A value only the controller knows: its answer may fall into a drain that is still
    // going on; the resend brings it then.
    UcTelegram ack;
    ASSERT_TRUE(client.send(makeGet(UcAddr::SERIAL_NO, 0, 8)));
    ASSERT_TRUE(client.waitFor(ackOfAddress(UcAddr::SERIAL_NO), &ack, 10000)) << server.output();
    EXPECT_EQ(ack.Data[0], UC_REASON_OK);
    EXPECT_EQ(ack.Data[1], 5555);

    EXPECT_EQ(stop(client), 0) << server.output();
    EXPECT_EQ(server.output().find("Can't close"), std::string::npos) << server.output();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ControllerGarbage, ::testing::ValuesIn(garbageCases()),
                         [](const ::testing::TestParamInfo<Garbage>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FaultyController, SlowAnswersReachEveryClientOnceAndInOrder) {
    constexpr int CLIENTS = 5, BLOCKS = 3;
    uc.setAnswerDelay(100);
    ASSERT_TRUE(startServing()) << server.output();
    std::vector<std::unique_ptr<TelClient>> clients;
    for (int k = 0; k < CLIENTS; ++k) {
        clients.push_back(std::make_unique<TelClient>());
        ASSERT_TRUE(clients.back()->connect(port));
    }
    // Each client: its blocks back to back, so that the next one is under way before
    // the controller has answered the last, then as many plain SETs. Pairing numbers
    // stay below those of the server's procedures, which a client telegram would reach.
    auto setCno = [](int k, int b) { return 10 + BLOCKS * k + b; };
    for (int k = 0; k < CLIENTS; ++k) {
        for (int b = 0; b < BLOCKS; ++b)
            ASSERT_TRUE(clients[k]->send(miniFlashBlock(100 * k + b, 0)));
        for (int b = 0; b < BLOCKS; ++b)
            ASSERT_TRUE(clients[k]->send(makeSet(PLAIN, 0, b, setCno(k, b))));
    }
    auto status = [](const UcTelegram& t) {
        return t.OpCode == UC_ACK && t.Addr == 4323 && t.Data[1] == -3;
    };
    for (int k = 0; k < CLIENTS; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(clients[k]->waitForCount(status, CLIENTS * BLOCKS, 15000))
            << clients[k]->count(status) << " status answers\n"
            << server.output();
    }
    EXPECT_EQ(uc.countMatching(
                  [](const UcTelegram& t) { return t.OpCode == UC_SET && t.Addr == BLOCK_TARGET; }),
              CLIENTS * BLOCKS)
        << "every block reached the controller once";

    // A last answer to each: everything before it has arrived.
    for (int k = 0; k < CLIENTS; ++k) {
        SCOPED_TRACE(k);
        TelClient& c = *clients[k];
        ASSERT_TRUE(c.send(makeGet(PLAIN, 0, 40 + k)));
        ASSERT_TRUE(c.waitFor(ackOf(PLAIN, 40 + k), nullptr));
        EXPECT_EQ(c.count(status), CLIENTS * BLOCKS);
        // Every client sees every SET answered once; each client's own in its order.
        for (int j = 0; j < CLIENTS; ++j) {
            int last = -1;
            for (int b = 0; b < BLOCKS; ++b) {
                EXPECT_EQ(c.count(ackOf(PLAIN, setCno(j, b))), 1) << j << " " << b;
                for (size_t i = 0; i < c.received().size(); ++i) {
                    if (!ackOf(PLAIN, setCno(j, b))(c.received()[i])) continue;
                    EXPECT_GT(static_cast<int>(i), last) << j << " " << b;
                    last = static_cast<int>(i);
                }
            }
        }
    }
    EXPECT_EQ(stop(*clients[0]), 0) << server.output();
}

// ---- in-process runs on an image with soft data channels ----

constexpr uint64_t SOFT_FAKE_PRODUCT = 0x40000;
constexpr int UNREAD = 501;  // the client image has it invalid: a GET asks the controller

GenericDate::DateStatics softCs[] = {
    {"", UcAddr::SOFT_CHANNELS, 1, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_ADDRS, 1, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_INDEXES, 1, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SOFT_PERIOD, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UNREAD, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", UcAddr::SHUTDOWN, 0, 0, mpIntern, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_CODE, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", UcAddr::MSG_ARG, 0, 0, mpInvalid, mpInvalid, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
GenericDate::DateStatics softUc[] = {
    {"", UNREAD, 0, 0, mpInvalid, mpInvalid, mpUcTell},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The soft channel shows a parameter that does not exist: rounds but no data.
void softInit(const GenericDate::DateStatics* row, GenericDate* element) {
    if (row->address == UcAddr::SOFT_PERIOD) element->setInt32(0, 0);
    if (row->address == UcAddr::SOFT_ADDRS) element->setInt32(-1, 0);
}

DataModelFactory softCsFactory(SOFT_FAKE_PRODUCT, softCs, softInit, true, nullptr);
DataModelFactory softUcFactory(SOFT_FAKE_PRODUCT, softUc, nullptr, false, nullptr);

TEST(FaultyControllerInProcess, ResendFollowsTheRoundOfTheSoftChannels) {
    struct Case {
        int periodMs;
        const char* count;  // what the resend line reports
        int rounds;         // rounds from one resend to the next
    };
    // 1, 101, ..., 501 and 1, 301, 601: the round that passes 500 ms resends.
    const Case cases[] = {{100, "501", 6}, {300, "601", 3}};
    FakeDiscoveryResponder discovery;
    FakeController uc;
    uc.setReply(UcAddr::HW_TYPE, FakeController::Reply::Value, VARIANT);
    uc.answerAll();
    tcpSetDiscoveryTarget("127.0.0.1", discovery.port());
    tcpSetDataPort(uc.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodMs);
        uc.setSilent(false);
        testkit::ScratchDir dir;
        dir.write("soft.qdx",
                  servertest::productSpecText(testkit::freePort(), "Soft box", "0x40000"));
        ServerOptions options;
        options.pspec = dir.path() + "/soft.qdx";
        options.logTo = dir.path() + "/trace.txt";
        auto log = [&] {
            std::ifstream f(options.logTo);
            std::stringstream s;
            s << f.rdbuf();
            return s.str();
        };
        std::future<int> result =
            std::async(std::launch::async, [&] { return serverMain(options); });
        ASSERT_TRUE(testkit::waitUntil(
            [&] { return log().find("Starting up UC interface") != std::string::npos; }, 10000));
        const std::string text = log();
        const std::string key = "CS interface on port ";
        TelClient client;
        ASSERT_TRUE(client.connect(std::atoi(text.c_str() + text.find(key) + key.size())));
        ASSERT_TRUE(client.send(makeSet(UcAddr::SOFT_PERIOD, 0, c.periodMs, 1)));
        ASSERT_TRUE(client.waitFor(ackOf(UcAddr::SOFT_PERIOD, 1), nullptr));

        uc.setSilent(true);
        const size_t asked = static_cast<size_t>(uc.countMatching(getOf(UNREAD)));
        ASSERT_TRUE(client.send(makeGet(UNREAD, 0, 2)));
        ASSERT_TRUE(uc.waitForCount(getOf(UNREAD), static_cast<int>(asked) + 3, 10000)) << log();
        const std::vector<std::string> counts = resendCounts(log());
        ASSERT_GE(counts.size(), 2u) << log();
        for (const std::string& n : counts) EXPECT_EQ(n, c.count);
        const std::vector<int64_t> at = uc.receivedAtMs(getOf(UNREAD));
        const int64_t gap = at[asked + 2] - at[asked + 1];
        EXPECT_GE(gap, c.rounds * c.periodMs - 50);
        EXPECT_LT(gap, c.rounds * c.periodMs + 1000);

        ASSERT_TRUE(client.send(makeSet(UcAddr::SHUTDOWN, 0, SrvShut::Stop, 3)));
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(result.get(), 0) << log();
    }
    // Nobody listens there.
    tcpSetDiscoveryTarget("127.0.0.1", 9);
    tcpSetDataPort(9);
}

}  // namespace
