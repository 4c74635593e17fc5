// The connection interface against a fake controller on loopback, and against a
// scripted stream transport plugged into a later transport's slot.
#include "devlink/qzc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "devlink/detail/connector.h"
#include "devlink/detail/devicelist.h"
#include "devlink/tcp/tcpclient.h"
#include "devlink/tcp/tcpconnector.h"
#include "devlink/tests/testutil.h"

namespace {

// Exercises the QZC_ calls by device index against two kinds of far end: FakeController behind a
// real loopback TCP connection, and ScriptedConnector objects that a presence hook puts into the
// device list. A fixture first arranges the far end and then runs a presence search, so the index
// a test uses exists before it connects. The TCP tests queue replies or raw words and compare
// return codes with the telegrams the fake recorded; the scripted ones compare them with the byte
// counts that recv was asked for. Device list, data port, sync times and transport hooks outlive a
// single test, so the fixtures put them back in TearDown.
constexpr int WAIT_MS = 8000;

bool isGet(const UcTelegram& t, int32_t addr) {
    return t.OpCode == UC_GET && t.Addr == addr;
}

// Matches a SET with exactly one data word. Len does not count its own four bytes: 20 is four
// header words plus one data word, and 24 bytes go over the wire.
bool isSet(const UcTelegram& t, int32_t addr, int32_t value) {
    return t.OpCode == UC_SET && t.Len == 20 && t.Addr == addr && t.Index == 0 && t.CNo == 0 &&
           t.Data[0] == value;
}

// One TCP device in the list (index 0), a fixed loopback address whose data port
// is the fake controller's.
class FakeControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tcpSetDataPort(fake.port());
        ASSERT_EQ(0, QZC_registerExternalIp("127.0.0.1"));
        int added = -1, before = -1;
        ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY));
        ASSERT_EQ(1, added);
        // Tests address the fake as index 0, which holds only if no earlier test left a device in
        // the list.
        ASSERT_EQ(0, before);
        TcpConnector::setSyncTimes(50, 2000);
    }
    void TearDown() override {
        QZC_clean();
        // The registered address is kept apart from the device list. Left behind, it would be
        // listed by the next TCP search and upset the exact counts of added devices.
        TcpConnector::clearExternalDevs();
        TcpConnector::setSyncTimes(500, 2000);
        tcpSetDataPort(9);
    }

    // Runs the connect thread to its end; false when it did not end in time.
    bool startup(int32_t extraAddress, int* code, int* stage) {
        // False also means that the thread could not be started; code and stage then keep the
        // caller's values.
        if (QZC_startupAsync(0, extraAddress) != 0) return false;
        bool ended =
            waitUntil([] { return QZC_getStartupRunning(0, nullptr, nullptr) == 0; }, WAIT_MS);
        // The polling calls pass null for both outputs, so one more call fetches the result. It is
        // made after a time-out too, so code and stage mean something only when true is returned.
        QZC_getStartupRunning(0, code, stage);
        return ended;
    }

    // Everything sent before this call has reached the fake afterwards.
    void flushToFake() {
        UcTelegram marker;
        csMakeHeader(&marker, UC_SET, 20, 999, 0, 0);
        // The marker follows everything sent earlier on the same TCP stream, so its arrival proves
        // that the rest has arrived. Each flush uses a new value (1, 2, ...), so an earlier marker
        // cannot be taken for this one.
        marker.Data[0] = ++_markers;
        ASSERT_EQ(0, QZC_send(0, 24, &marker));
        int n = _markers;
        ASSERT_TRUE(fake.waitFor([n](const UcTelegram& t) { return isSet(t, 999, n); }, WAIT_MS));
    }

    FakeController fake;
    int _markers = 0;
};

TEST_F(FakeControllerTest, ConnectThreadIdentifiesDeviceAndCachesWhatItRead) {
    fake.setReply(500, FakeController::Reply::Value, 42);
    // No expected code or stage is -5, so an output that was not written shows up in the
    // comparisons.
    int code = -5, stage = -5;
    ASSERT_TRUE(startup(500, &code, &stage));
    EXPECT_EQ(0, code);
    EXPECT_EQ(QZC_STAGE_SERIAL, stage);
    EXPECT_EQ(1, QZC_getConnected(0));
    EXPECT_STREQ("127.0.0.1", QZC_getAddress(0));
    EXPECT_EQ(QZC_INTERFACE_TCP, QZC_getInterface(0));

    int32_t type = 0, id = 0, extra = 0, serial = 0;
    EXPECT_EQ(0, QZC_getType(0, &type));
    EXPECT_EQ(0, QZC_getId(0, &id));
    EXPECT_EQ(0, QZC_getFeature(0, UcAddr::SERIAL_NO, &serial, 0));
    EXPECT_EQ(0, QZC_getFeature(0, 500, &extra, 0));
    EXPECT_EQ(0x1234, type);
    EXPECT_EQ(77, id);
    EXPECT_EQ(5555, serial);
    EXPECT_EQ(42, extra);

    flushToFake();
    // The connect thread read these four addresses and the calls above asked for them again. One
    // GET each shows that the second answers came from the cache. The flush comes first because a
    // repeated GET still on its way would be missed by the count.
    for (int32_t addr : {UcAddr::HW_TYPE, UcAddr::DEVICE_ID, UcAddr::SERIAL_NO, 500}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(1, fake.countMatching([addr](const UcTelegram& t) { return isGet(t, addr); }));
    }
    const std::vector<UcTelegram> got = fake.received();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(16, got[0].Len);  // a GET carries no data word
    EXPECT_EQ(1, got[0].CNo);
}

TEST_F(FakeControllerTest, RefusedDeviceIdEndsAtStageThreeDisconnectedAndCachesNothing) {
    fake.setReply(UcAddr::DEVICE_ID, FakeController::Reply::ErrorStatus, 3);
    int code = -5, stage = -5;
    ASSERT_TRUE(startup(0, &code, &stage));
    EXPECT_EQ(QZC_READ_ERROR, code);
    EXPECT_EQ(QZC_STAGE_ID, stage);
    EXPECT_EQ(0, QZC_getConnected(0));
    EXPECT_TRUE(fake.waitForPeerClose(WAIT_MS));

    // The refused read left no value behind: the next read asks the device again.
    fake.setReply(UcAddr::DEVICE_ID, FakeController::Reply::Value, 78);
    ASSERT_EQ(0, QZC_connect(0));
    int32_t id = 0;
    EXPECT_EQ(0, QZC_getId(0, &id));
    EXPECT_EQ(78, id);
    // One GET is the refused read of the connect thread, the other is from QZC_getId after
    // reconnecting. A count of 1 would mean that the refusal had been cached.
    EXPECT_EQ(2, fake.countMatching([](const UcTelegram& t) { return isGet(t, 360); }));
}

TEST_F(FakeControllerTest, ConnectThreadOnConnectedDeviceReportsLockedAndKeepsTheConnection) {
    ASSERT_EQ(0, QZC_connect(0));
    EXPECT_EQ(QZC_LOCKED, QZC_connect(0));
    int code = -5, stage = -5;
    ASSERT_TRUE(startup(0, &code, &stage));
    EXPECT_EQ(QZC_LOCKED, code);
    EXPECT_EQ(QZC_STAGE_CONNECT, stage);
    EXPECT_EQ(1, QZC_getConnected(0));
    int32_t type = 0;
    EXPECT_EQ(0, QZC_getType(0, &type));  // the connection still works
    EXPECT_EQ(0x1234, type);
    EXPECT_TRUE(fake.waitForConnections(1, WAIT_MS));
    flushToFake();
    // SET 413 = 1 is what a disconnect sends. The failed second start must not send it, since the
    // connection belongs to the earlier QZC_connect. Finding none proves something only after the
    // flush.
    EXPECT_EQ(0, fake.countMatching([](const UcTelegram& t) { return isSet(t, 413, 1); }));
}

TEST_F(FakeControllerTest, ConnectThreadOnRefusedPortReportsNotConnectedAtStageOne) {
    // SetUp has already listed the device with the fake's port. The change still takes effect
    // because the port is used when connecting, not when listing.
    tcpSetDataPort(refusedPort());
    int code = -5, stage = -5;
    ASSERT_TRUE(startup(0, &code, &stage));
    EXPECT_EQ(QZC_NOT_CONNECTED, code);
    EXPECT_EQ(QZC_STAGE_CONNECT, stage);
    EXPECT_EQ(0, QZC_getConnected(0));
}

TEST_F(FakeControllerTest, SecondStartWhileRunningStartsNoSecondThreadAndAbortEndsIt) {
    // Without an answer to its first read the connect thread stays in the type stage, so the
    // second start surely meets a running thread. Waiting for the GET below confirms that it got
    // that far.
    fake.setReply(UcAddr::HW_TYPE, FakeController::Reply::Silent);
    ASSERT_EQ(0, QZC_startupAsync(0, 0));
    ASSERT_TRUE(fake.waitFor([](const UcTelegram& t) { return isGet(t, 359); }, WAIT_MS));
    // A start while the thread runs returns 0 like a successful one; only the number of
    // connections, checked at the end, tells that no second thread began.
    EXPECT_EQ(0, QZC_startupAsync(0, 0));
    QZC_abortAsync();
    ASSERT_TRUE(waitUntil([] { return QZC_getStartupRunning(0, nullptr, nullptr) == 0; }, WAIT_MS));
    int code = -5, stage = -5;
    QZC_getStartupRunning(0, &code, &stage);
    EXPECT_EQ(QZC_TIMEOUT, code);
    EXPECT_EQ(QZC_STAGE_TYPE, stage);
    EXPECT_TRUE(fake.waitForConnections(1, WAIT_MS));
    EXPECT_FALSE(fake.waitForConnections(2, 200));
}

TEST_F(FakeControllerTest, BrokenStreamIsReportedAndDrainedAfterAResyncRequest) {
    struct Case {
        const char* name;
        std::vector<int32_t> words;  // what the controller sends
        const char* errorLine;
        const char* syncLine;
    };
    // Both cases send 24 bytes. In the first, the length word is rejected on its own (5000 plus
    // its own 4 bytes gives the 5004 in the trace), which leaves five words, 20 bytes, to skip. In
    // the second the length is valid, so the whole telegram is read before its opcode is refused
    // and nothing is left to skip.
    const Case cases[] = {
        {"length field of 5000",
         {5000, UC_ACK, 359, 0, 1, 0},
         "ERROR: Receive from device: Length too large (5004), assuming out of sync.",
         "Sync finished, 20 bytes skipped."},
        {"SET from the controller",
         {20, UC_SET, 359, 0, 1, 7},
         "ERROR: Receive from device: invalid opcode 0, assuming out of sync.",
         "Sync finished, 0 bytes skipped."},
    };
    ASSERT_EQ(0, QZC_connect(0));
    ASSERT_TRUE(fake.waitForConnections(1, WAIT_MS));
    // The fake keeps its record across the cases, so the number of SET 10 telegrams must reach 1
    // and then 2. The trace capture is new in each round, so lines of the previous case cannot
    // satisfy the checks.
    int resyncs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceCapture trace;
        ASSERT_TRUE(fake.sendRaw(c.words.data(), static_cast<int>(c.words.size() * 4)));
        UcTelegram buffer;
        EXPECT_EQ(QZC_OUT_OF_SYNC, QZC_recv(0, &buffer));
        ++resyncs;
        EXPECT_TRUE(fake.waitForCount([](const UcTelegram& t) { return isSet(t, 10, 0); }, resyncs,
                                      WAIT_MS));
        EXPECT_TRUE(trace.contains(c.errorLine)) << trace.text();
        EXPECT_TRUE(trace.contains("Start Sync.")) << trace.text();
        EXPECT_TRUE(trace.contains(c.syncLine)) << trace.text();

        // The stream is usable again.
        ASSERT_TRUE(fake.sendTelegram(UC_ACK, 359, 1, {0, 5}));
        memset(&buffer, 0, sizeof buffer);
        EXPECT_EQ(0, QZC_recv(0, &buffer));
        EXPECT_EQ(359, buffer.Addr);
        EXPECT_EQ(5, buffer.Data[1]);
    }
    EXPECT_EQ(1, QZC_getConnected(0));
}

TEST_F(FakeControllerTest, ControllerThatLostSyncMakesRecvTimeOut) {
    qzcSetOutOfSyncPause(0);
    TraceCapture trace;
    ASSERT_EQ(0, QZC_connect(0));
    ASSERT_TRUE(fake.waitForConnections(1, WAIT_MS));
    UcTelegram buffer;
    // Address 10 is judged by its opcode: a TELL means that the controller lost sync, so recv
    // traces it and reports a time-out instead of delivering it, while the ACK sent below is
    // handed out as an ordinary telegram.
    ASSERT_TRUE(fake.sendTelegram(UC_TELL, 10, 0, {0}));
    EXPECT_EQ(QZC_TIMEOUT, QZC_recv(0, &buffer));
    EXPECT_TRUE(trace.contains("ERROR: Controller is out of sync, sleeping.")) << trace.text();
    ASSERT_TRUE(fake.sendTelegram(UC_ACK, 10, 0, {0}));  // the answer to our own SET 10
    EXPECT_EQ(0, QZC_recv(0, &buffer));
    qzcSetOutOfSyncPause(2000);
}

TEST_F(FakeControllerTest, PeerThatClosesDisconnectsTheDevice) {
    ASSERT_EQ(0, QZC_connect(0));
    ASSERT_TRUE(fake.waitForConnections(1, WAIT_MS));
    fake.closeClient();
    UcTelegram buffer;
    int rc = QZC_TIMEOUT;
    // The close reaches this side some time after the call, so recv may time out a few times
    // first. The first other result is QZC_FAILED, which also marks the device disconnected; later
    // calls then give QZC_NOT_CONNECTED.
    ASSERT_TRUE(waitUntil([&] { return (rc = QZC_recv(0, &buffer)) != QZC_TIMEOUT; }, WAIT_MS));
    EXPECT_EQ(QZC_FAILED, rc);
    EXPECT_EQ(0, QZC_getConnected(0));
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_recv(0, &buffer));
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(0, 24, &buffer));
}

TEST_F(FakeControllerTest, DisconnectSendsClosingSetAndCloses) {
    ASSERT_EQ(0, QZC_connect(0));
    ASSERT_TRUE(fake.waitForConnections(1, WAIT_MS));
    EXPECT_EQ(0, QZC_disconnect(0));
    EXPECT_EQ(0, QZC_getConnected(0));
    EXPECT_TRUE(fake.waitFor([](const UcTelegram& t) { return isSet(t, 413, 1); }, WAIT_MS));
    EXPECT_TRUE(fake.waitForPeerClose(WAIT_MS));
    EXPECT_EQ(0, QZC_disconnect(0));  // a second disconnect sends nothing more
    EXPECT_EQ(1, fake.countMatching([](const UcTelegram& t) { return isSet(t, 413, 1); }));
    EXPECT_EQ(0, QZC_connect(0));  // and the device can be connected again
    // The fake counts connections over its whole life, so the reconnect is number 2.
    EXPECT_TRUE(fake.waitForConnections(2, WAIT_MS));
}

TEST_F(FakeControllerTest, BadIndexGivesNineEverywhereAndTouchesNoDevice) {
    UcTelegram buffer;
    memset(&buffer, 0, sizeof buffer);
    // The list holds index 0 only: 1 is the first index past its end and 0xFFFFFFFF the largest an
    // unsigned can hold.
    for (unsigned bad : {1u, 7u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        int32_t value = -77;
        EXPECT_EQ(9, QZC_connect(bad));
        EXPECT_EQ(9, QZC_disconnect(bad));
        EXPECT_EQ(9, QZC_startupAsync(bad, 0));
        EXPECT_EQ(9, QZC_send(bad, 24, &buffer));
        EXPECT_EQ(9, QZC_recv(bad, &buffer));
        EXPECT_EQ(9, QZC_abortRecv(bad));
        EXPECT_EQ(9, QZC_startSync(bad));
        EXPECT_EQ(9, QZC_getFeature(bad, 359, &value, -1));
        EXPECT_EQ(9, QZC_getType(bad, &value));
        EXPECT_EQ(9, QZC_getId(bad, &value));
        EXPECT_EQ(9, QZC_getHwRev(bad, &value));
        EXPECT_EQ(-77, value);
        EXPECT_EQ(0, QZC_getConnected(bad));
        EXPECT_EQ(0, QZC_getInterface(bad));
        EXPECT_STREQ("INVALID", QZC_getAddress(bad));
        int code = -5, stage = -5;
        EXPECT_EQ(0, QZC_getStartupRunning(bad, &code, &stage));
        EXPECT_EQ(9, code);
        EXPECT_EQ(0, stage);
    }
    EXPECT_EQ(0, QZC_getConnected(0));
    EXPECT_FALSE(fake.waitForConnections(1, 100));
}

TEST_F(FakeControllerTest, ParameterReadsNeedAConnectionAndIgnoreAddressesBelowOne) {
    int32_t value = -77;
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_getType(0, &value));
    // An address below 1 is answered with 0 even without a connection, and neither the cache nor
    // the default 5 is written to value.
    EXPECT_EQ(0, QZC_getFeature(0, 0, &value, 5));
    EXPECT_EQ(0, QZC_getFeature(0, -3, &value, 5));
    EXPECT_EQ(-77, value);
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_send(0, 24, &value));
}

TEST(Presence, FlagsThatSelectNoTransportGiveNineAndWriteNothing) {
    for (unsigned flags : {0u, 0x100u, 0x20u, 0x40u, 0x120u, 0x10000u}) {
        SCOPED_TRACE(flags);
        int added = -7, before = -7;
        EXPECT_EQ(9, QZC_presence(&added, &before, flags));
        EXPECT_EQ(-7, added);
        EXPECT_EQ(-7, before);
    }
    EXPECT_EQ(0, QZC_getInterface(0));
}

TEST(Presence, FixedAddressesAreListedOncePerDiscoveryMethod) {
    ASSERT_EQ(0, QZC_registerExternalIp("127.0.0.2"));
    ASSERT_EQ(0, QZC_registerExternalIp("127.0.0.2"));  // already known
    EXPECT_EQ(9, QZC_registerExternalIp(""));
    int added = 0, before = 0;
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY));
    EXPECT_EQ(1, added);
    ASSERT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_TCP | QZC_PRESENCE_ADDP));
    EXPECT_EQ(1, before);  // the earlier entry stays; the list is never searched
    EXPECT_EQ(2, added);
    // One entry from the first search and two from the second make indexes 0 to 2, all with the
    // same address.
    for (unsigned i = 0; i < 3; ++i) EXPECT_STREQ("127.0.0.2", QZC_getAddress(i));
    QZC_clean();
    TcpConnector::clearExternalDevs();
    EXPECT_STREQ("INVALID", QZC_getAddress(0));
}

TEST(TransferSize, IsTheLargestTelegram) {
    EXPECT_EQ(4096, QZC_getTransferSize());
}

// A stream transport that hands out what a test scripted, piece by piece.
class ScriptedConnector : public Connector {
public:
    // One answer of recv. The bytes are delivered only when rc is 0; with any other rc they are
    // ignored.
    struct Step {
        int rc;
        std::vector<unsigned char> bytes;
    };
    explicit ScriptedConnector(bool useDefaults = false)
        : Connector(QZC_INTERFACE_USB, useDefaults) {}
    int connect() override {
        connected = true;
        return 0;
    }
    int disconnect() override {
        connected = false;
        return 0;
    }
    // On entry count is the number of bytes the caller asks for, on return the number delivered.
    // The request is recorded before it is overwritten. The step's size is not compared with the
    // request, so a script must keep its pieces within the caller's buffer. An exhausted script
    // gives QZC_NOT_CONNECTED, so a caller that reads too often fails instead of waiting.
    int recv(void* buffer, int* count) override {
        requested.push_back(*count);
        if (steps.empty()) return QZC_NOT_CONNECTED;
        Step s = steps.front();
        steps.pop_front();
        if (s.rc == 0) {
            memcpy(buffer, s.bytes.data(), s.bytes.size());
            *count = static_cast<int>(s.bytes.size());
        }
        return s.rc;
    }
    int send(int, const void*) override {
        ++sends;
        return 0;
    }
    int startSync() override { return 0; }
    const char* getAddress() const override { return "USB2"; }

    std::deque<Step> steps;
    std::vector<int> requested;
    int sends = 0;
};

// Connectors waiting for the next presence search; the first recording hook that runs moves them
// all into the device list.
std::vector<Connector*> _nextDevices;
std::vector<int> _hookCalls;

// Slot and Rc are template parameters so that each hook is a plain function that knows its own
// number and result. The waiting connectors are cleared after the insertion, or a second hook in
// the same search would list the same pointers again.
template <int Slot, int Rc>
int recordingPresence(std::vector<Connector*>& list) {
    _hookCalls.push_back(Slot);
    list.insert(list.end(), _nextDevices.begin(), _nextDevices.end());
    _nextDevices.clear();
    return Rc;
}

// Puts its connectors into the simulator's slot for the length of a test.
class ScriptedTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All slots are saved, not just the simulator's, because a test may fill others as well.
        for (int s = 0; s < static_cast<int>(TransportSlot::Count); ++s)
            _saved[s] = transportHooks(static_cast<TransportSlot>(s));
        TransportHooks h;
        h.presence = recordingPresence<4, 0>;
        setTransportHooks(TransportSlot::Simulator, h);
        _hookCalls.clear();
    }
    void TearDown() override {
        QZC_clean();
        for (int s = 0; s < static_cast<int>(TransportSlot::Count); ++s)
            setTransportHooks(static_cast<TransportSlot>(s), _saved[s]);
        QZC_setFixedTelLength(false);
    }
    // Runs one search per call, so in a fresh list the n-th connector gets index n-1. The device
    // list holds the connector; the returned pointer is for scripting and inspecting it, and the
    // test does not delete it.
    ScriptedConnector* add(bool useDefaults = false) {
        auto* c = new ScriptedConnector(useDefaults);
        _nextDevices.push_back(c);
        int added = 0, before = 0;
        EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_SIMULATOR));
        EXPECT_EQ(1, added);
        return c;
    }
    static std::vector<unsigned char> bytesOf(std::vector<int32_t> words) {
        std::vector<unsigned char> b(words.size() * 4);
        memcpy(b.data(), words.data(), b.size());
        return b;
    }
    TransportHooks _saved[static_cast<int>(TransportSlot::Count)];
};

TEST_F(ScriptedTransportTest, LaterTransportFlagsReachTheirSlotsInSearchOrder) {
    TransportHooks h;
    h.presence = recordingPresence<0, 8>;
    setTransportHooks(TransportSlot::Libusb, h);
    h.presence = recordingPresence<1, 3>;
    setTransportHooks(TransportSlot::DriverInterface, h);
    h.presence = recordingPresence<2, 0>;
    setTransportHooks(TransportSlot::Fx3, h);
    h.presence = recordingPresence<3, 0>;
    setTransportHooks(TransportSlot::Ft60x, h);
    int added = -7, before = -7;
    // Slots 0 and 1 return 8 and 3, the others 0. The smallest code is the result, so one
    // transport that succeeds hides the failures of the rest. With the USB flag alone only 8 and 3
    // remain, and the result is 3.
    EXPECT_EQ(0, QZC_presence(&added, &before, 0x1 | 0x8 | 0x10 | 0x80 | 0x20));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), _hookCalls);
    EXPECT_EQ(0, added);
    EXPECT_EQ(0, before);

    // The smallest code wins; a failure writes no outputs.
    _hookCalls.clear();
    added = before = -7;
    EXPECT_EQ(3, QZC_presence(&added, &before, QZC_PRESENCE_USB));
    EXPECT_EQ(-7, added);
    EXPECT_EQ(-7, before);
    EXPECT_EQ((std::vector<int>{0, 1}), _hookCalls);

    // A slot no transport filled finds nothing and fails nothing.
    setTransportHooks(TransportSlot::Simulator, TransportHooks());
    added = before = -7;
    EXPECT_EQ(0, QZC_presence(&added, &before, QZC_PRESENCE_SIMULATOR));
    EXPECT_EQ(0, added);
    EXPECT_EQ(0, before);
}

TEST_F(ScriptedTransportTest, RecvCompletesATelegramDeliveredInPieces) {
    ScriptedConnector* c = add();
    std::vector<unsigned char> t = bytesOf({24, UC_ACK, 359, 0, 1, 0, 0x55});
    // The 28 bytes arrive as 2, 2 and 24 with time-outs between them. A time-out inside a telegram
    // must neither end the call nor lose what has already come, so recv asks again for the same
    // remainder: 2 twice, then 24 twice.
    c->steps = {{0, {t.begin(), t.begin() + 2}},
                {QZC_TIMEOUT, {}},
                {0, {t.begin() + 2, t.begin() + 4}},
                {QZC_TIMEOUT, {}},
                {0, {t.begin() + 4, t.end()}}};
    UcTelegram buffer;
    memset(&buffer, 0, sizeof buffer);
    EXPECT_EQ(0, QZC_recv(0, &buffer));
    EXPECT_EQ(0, memcmp(&buffer, t.data(), t.size()));
    // First the next telegram, then the rest of its length field, then of the telegram.
    EXPECT_EQ((std::vector<int>{0, 2, 2, 24, 24}), c->requested);
}

TEST_F(ScriptedTransportTest, RecvRefusesALengthThatWouldOverrunTheBuffer) {
    ScriptedConnector* c = add();
    // Only 16 bytes are delivered, but the length word announces 5004 in all, more than the 4096
    // of the transfer size. The fill value 0xEE from byte 16 on, including 64 bytes past that
    // size, shows that nothing else was written.
    c->steps = {{0, bytesOf({5000, UC_TELL, 0xF00, 0})}};
    std::vector<unsigned char> buffer(QZC_TRANSFER_SIZE + 64, 0xEE);
    EXPECT_EQ(QZC_OUT_OF_SYNC, QZC_recv(0, buffer.data()));
    EXPECT_EQ(1u, c->requested.size());  // no request for the rest
    for (size_t i = 16; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << i;
}

TEST_F(ScriptedTransportTest, FixedTelegramLengthCollectsWholeBlocks) {
    ScriptedConnector* c = add();
    QZC_setFixedTelLength(true);
    // The telegram is complete after 24 bytes, yet with fixed length recv goes on to ask for 1000
    // more, which fills a block of 1024. Unread, that padding would be taken for the start of the
    // next telegram.
    c->steps = {{0, bytesOf({20, UC_TELL, 0xF00, 0, 0, 1})},
                {0, std::vector<unsigned char>(1000, 0)}};
    std::vector<unsigned char> buffer(QZC_TRANSFER_SIZE);
    EXPECT_EQ(0, QZC_recv(0, buffer.data()));
    EXPECT_EQ((std::vector<int>{0, 1000}), c->requested);
}

TEST_F(ScriptedTransportTest, DevicesThatUseDefaultsAreNotAskedUnlessThereIsNone) {
    ScriptedConnector* c = add(true);
    int32_t value = 0;
    // The device was never connected, so the 12 can only be the default. It is cached as if it had
    // been read, which is why the default 99 in the next call has no effect.
    EXPECT_EQ(0, QZC_getFeature(0, 359, &value, 12));
    EXPECT_EQ(12, value);
    EXPECT_EQ(0, QZC_getFeature(0, 359, &value, 99));  // cached now
    EXPECT_EQ(12, value);
    // The value -99999 says that there is no default. The device would then have to be asked, and
    // that needs a connection.
    EXPECT_EQ(QZC_NOT_CONNECTED, QZC_getFeature(0, 360, &value, -99999));
    EXPECT_EQ(0, c->sends);
    EXPECT_EQ(0, QZC_startSync(0));  // resynchronising is for TCP only
    EXPECT_EQ(0, c->sends);
}

TEST_F(ScriptedTransportTest, ParameterReadSkipsUnrelatedTelegramsAndChecksTheStatus) {
    struct Case {
        const char* name;
        std::vector<int32_t> answer;
        int rc;
        int32_t value;
    };
    // The word after the CNo is the status and the one after it the value. Status 0 delivers 31;
    // status 2 gives QZC_READ_ERROR and leaves the caller's -77 in place, although the telegram
    // carries 31 as well.
    const Case cases[] = {
        {"accepted", {24, UC_ACK, 700, 0, 1, 0, 31}, 0, 31},
        {"refused", {24, UC_ACK, 700, 0, 1, 2, 31}, QZC_READ_ERROR, -77},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedConnector* c = add();
        // The devices of both cases stay in the list. Each add() makes one hook call, so the calls
        // so far minus one give the newest index: 0, then 1.
        unsigned index = static_cast<unsigned>(_hookCalls.size() - 1);
        ASSERT_EQ(0, QZC_connect(index));
        c->steps = {{0, bytesOf({24, UC_TELL, 0xF01, 0, 0, 0, 0})},  // data on the way
                    {0, bytesOf(k.answer)}};
        int32_t value = -77;
        EXPECT_EQ(k.rc, QZC_getFeature(index, 700, &value, 0));
        EXPECT_EQ(k.value, value);
        EXPECT_EQ(1, c->sends);
    }
}

}  // namespace
