// Discovery through the loopback seam, the force-disconnect datagram, and the
// Connector helpers the transports share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/testkit/fakecontroller.h"
#include "devlink/detail/connector.h"
#include "devlink/qzc.h"
#include "devlink/tcp/tcpclient.h"
#include "devlink/tcp/tcpconnector.h"
#include "devlink/tests/testutil.h"

namespace {

constexpr int WAIT_MS = 5000;

// Each test starts with the data port on its own fake controller. The fake is a member, so it is
// listening before SetUp asks for its port and is still there while TearDown cleans up.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { tcpSetDataPort(fake.port()); }
    // The device list, the registered addresses and both targets outlive a single test, so
    // whatever stays set here would show up in the next one. Port 9 is the same resting value that
    // LoopbackOnly sets for the whole program.
    void TearDown() override {
        QZC_clean();
        TcpConnector::clearExternalDevs();
        tcpSetDiscoveryTarget("127.0.0.1", 9);
        tcpSetDataPort(9);
    }
    FakeController fake;
};

TEST_F(DiscoveryTest, ReplyMakesTheSenderANewDevice) {
    struct Case {
        unsigned flags;
        std::string message;
    };
    // The lengths are given because the messages contain zero bytes. The first has 17 characters
    // and its closing zero, 18 in all; the second would end after four bytes if it were built from
    // a plain C string.
    const Case cases[] = {
        {QZC_PRESENCE_TCP, std::string("Korvane discovery", 18)},
        {QZC_PRESENCE_ADDP,
         std::string("\x44\x49\x47\x49\x00\x01\x00\x06\xAD\xAD\xAD\xAD\xAD\xAD", 14)},
    };
    FakeDiscoveryResponder responder;
    tcpSetDiscoveryTarget("127.0.0.1", responder.port());
    // The list is not cleaned between the cases, so the first search finds 0 devices before it and
    // the second finds 1, the device the first one added.
    int expectedBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TraceCapture trace;
        int added = -1, before = -1;
        ASSERT_EQ(0, QZC_presence(&added, &before, c.flags));
        EXPECT_EQ(expectedBefore, before);
        EXPECT_EQ(1, added);
        EXPECT_EQ(c.message, responder.takeDatagram(WAIT_MS));
        // New devices go behind the known ones, so the count before the search is the index of the
        // first new device.
        unsigned index = static_cast<unsigned>(before);
        EXPECT_STREQ("127.0.0.1", QZC_getAddress(index));
        EXPECT_EQ(QZC_INTERFACE_TCP, QZC_getInterface(index));
        EXPECT_TRUE(trace.contains("TcpConnector::presence: found device IP 127.0.0.1."))
            << trace.text();
        // The found device is the fake controller behind the data port.
        EXPECT_EQ(0, QZC_connect(index));
        int32_t type = 0;
        EXPECT_EQ(0, QZC_getType(index, &type));
        EXPECT_EQ(0x1234, type);
        EXPECT_EQ(0, QZC_disconnect(index));
        expectedBefore += added;
    }
}

TEST_F(DiscoveryTest, EveryReplyCountsAndFixedAddressesJoinOnce) {
    FakeDiscoveryResponder responder(2);
    tcpSetDiscoveryTarget("127.0.0.1", responder.port());
    ASSERT_EQ(0, QZC_registerExternalIp("127.0.0.1"));  // also answers the search
    ASSERT_EQ(0, QZC_registerExternalIp("127.0.0.3"));
    int added = 0, before = 0;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_TCP));
    ASSERT_EQ(3, added);
    EXPECT_STREQ("127.0.0.1", QZC_getAddress(0));
    EXPECT_STREQ("127.0.0.1", QZC_getAddress(1));
    EXPECT_STREQ("127.0.0.3", QZC_getAddress(2));

    // Fixed addresses only: nothing is sent, every fixed address is listed.
    EXPECT_FALSE(responder.takeDatagram(WAIT_MS).empty());
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY));
    EXPECT_EQ(3, before);
    EXPECT_EQ(2, added);
    // The datagram of the first search was taken out above, so anything arriving now would come
    // from the fixed-only search. The wait is short because a passing test sits through all of it.
    EXPECT_TRUE(responder.takeDatagram(300).empty());
}

TEST_F(DiscoveryTest, SilentNetworkFindsNothing) {
    FakeDiscoveryResponder responder(0);
    tcpSetDiscoveryTarget("127.0.0.1", responder.port());
    int added = -1, before = -1;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_TCP));
    EXPECT_EQ(0, added);
    // Shows that the search did send its question, so the zero above comes from the missing reply.
    EXPECT_FALSE(responder.takeDatagram(WAIT_MS).empty());
}

TEST(ForceDisconnect, SendsTheGivenTextOrTheDefault) {
    const std::string standard("Korvane disconect", 18);
    struct Case {
        const char* message;
        std::string sent;
    };
    // A text goes out with its closing zero and may take 20 bytes with it. 19 characters make
    // exactly 20 and are sent; 20 characters would make 21, so the default goes out instead, as it
    // does for null and for an empty text.
    const Case cases[] = {
        {nullptr, standard},
        {"", standard},
        {"stop now", std::string("stop now", 9)},
        {"nineteen characters", std::string("nineteen characters", 20)},
        {"twenty characters!!!", standard},
    };
    FakeDiscoveryResponder responder(0);
    tcpSetDiscoveryTarget("127.0.0.1", responder.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "null");
        EXPECT_EQ(0, QZC_forceDisconnect(c.message));
        EXPECT_EQ(c.sent, responder.takeDatagram(WAIT_MS));
    }
    // This test has no fixture to restore the target, and the responder's port closes with the
    // test.
    tcpSetDiscoveryTarget("127.0.0.1", 9);
}

TEST(ConnectorHelpers, PackageLengthAndEmptiness) {
    struct Case {
        int length;
        bool plausible;
    };
    // Both limits belong to the valid range: 20 and 4096 pass, while 19 and 4097 do not.
    for (const Case& c : {Case{19, false}, Case{20, true}, Case{4096, true}, Case{4097, false},
                          Case{0, false}, Case{-20, false}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(c.plausible, Connector::checkPackageLength(c.length));
    }
    const char zeros[8] = {0};
    const char one[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(Connector::isEmptyPackage(zeros, 8));
    EXPECT_FALSE(Connector::isEmptyPackage(one, 8));
    // The only byte that is not zero is the eighth, so a length of 7 does not reach it. A length
    // of zero or below leaves nothing to look at and counts as empty.
    EXPECT_TRUE(Connector::isEmptyPackage(one, 7));
    EXPECT_TRUE(Connector::isEmptyPackage(one, 0));
    EXPECT_TRUE(Connector::isEmptyPackage(one, -3));
}

TEST(ConnectorHelpers, TelegramStartIsTheFirstDataChannelTell) {
    struct Case {
        const char* name;
        std::vector<int32_t> header;  // Len, OpCode, Addr placed at byte offset 6
        int start;
    };
    const Case cases[] = {
        {"data channel 0", {24, 4, 0xF00}, 6},
        {"data channel 15", {4096, 4, 0xF0F}, 6},
        {"channel 16", {24, 4, 0xF10}, -1},
        {"ACK", {24, 3, 0xF00}, -1},
        {"length not a multiple of 4", {26, 4, 0xF00}, -1},
        {"length too small", {16, 4, 0xF00}, -1},
        {"length too large", {4100, 4, 0xF00}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The search is told of 64 bytes. A 12-byte header that began at the last of them, offset
        // 63, would end at 75, which is 64 + 11, so reading it stays inside the vector.
        std::vector<unsigned char> buffer(64 + 11, 0x11);
        memcpy(buffer.data() + 6, c.header.data(), 12);
        int length = 64;
        EXPECT_EQ(c.start, Connector::findTelegramStart(buffer.data(), length));
    }
}

// Fills in the pure virtual methods with stubs, so that the rate counters of the base class can be
// driven without a device.
class RateConnector : public Connector {
public:
    RateConnector() : Connector(QZC_INTERFACE_USB, false) {}
    int connect() override { return 0; }
    int disconnect() override { return 0; }
    int recv(void*, int*) override { return 1; }
    int send(int, const void*) override { return 0; }
    int startSync() override { return 0; }
    const char* getAddress() const override { return "USB2"; }
};

TEST(ConnectorHelpers, DataRateIsReportedOncePerThreshold) {
    TraceCapture trace;
    RateConnector c;
    c.measureThroughput(5000, 3);  // logging off
    EXPECT_EQ(0, c.rateBytes);
    c.rateLogging = true;
    // The first 4096 bytes stay below 6000, and the second call brings the sum to 8192 and
    // triggers the report: 2 packets, 8192 / 2 = 4.00 kB each, (2 + 4) / 2 = 3 buffers. The
    // starting -1 is not added in, or the mean would be 2.5. Afterwards the counters are back at
    // their start values.
    c.rateReportBytes = 6000;
    c.rateBufsInUse = -1;
    c.measureThroughput(4096, 2);
    c.measureThroughput(4096, 4);
    EXPECT_TRUE(trace.contains("UsbConn: 2 P ")) << trace.text();
    EXPECT_TRUE(trace.contains(" 4.00 kB/P 0 carries 3.000000 bufs in use")) << trace.text();
    EXPECT_EQ(0, c.rateBytes);
    EXPECT_EQ(0, c.ratePackets);
    EXPECT_EQ(-1, c.rateBufsInUse);
}

}  // namespace
