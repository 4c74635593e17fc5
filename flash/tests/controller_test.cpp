#include "flash/tool/controller.h"

#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "base/testkit/tracecapture.h"
#include "base/trace.h"
#include "flash/tests/flashtestutil.h"
#include "util/tests/guitest.h"

namespace {

using testkit::FakeController;

bool connectAndWait(Controller* c) {
    if (!c || !c->connect(true)) return false;
    return guitest::waitUntil(
        [c] { return c->getConnected() && c->getReady() && c->getHwType() != 0; });
}

bool disconnectAndWait(Controller* c) {
    return c->connect(false) && guitest::waitUntil([c] { return c->getFinished(); });
}

bool isSet(const UcTelegram& t, int address) {
    return t.OpCode == UC_SET && t.Addr == address;
}

TEST(ControllerLink, IdentifiesTheSimulatorAndKeepsEachFeatureOnceAcrossReconnects) {
    QObject parent;
    Controller* c = simulatedController(&parent);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, c->saveFeatures()) << "nothing read yet";
    EXPECT_EQ(0, c->queuedCount());

    ASSERT_TRUE(connectAndWait(c));
    EXPECT_EQ(-2, c->getHwType());
    EXPECT_EQ(999, c->getHwId());
    EXPECT_FALSE(c->connect(true)) << "already connected";
    ASSERT_EQ(1, c->features().size());
    EXPECT_EQ(Controller::SerialAddress, c->features()[0].address);

    ASSERT_TRUE(disconnectAndWait(c));
    ASSERT_TRUE(connectAndWait(c));
    EXPECT_EQ(1, c->features().size());
    ASSERT_TRUE(disconnectAndWait(c));
}

TEST(ControllerLink, WritesBackWhatItReadThenUnlocksAndStoresWithTheGuardKeptOutOfTheTrace) {
    FakeController fake;
    fake.setReply(359, FakeController::Reply::Value, Controller::CalibratedType);
    // Of the calibration settings only these two can be read; the rest are refused.
    fake.setReply(686, FakeController::Reply::Value, 11);
    fake.setReply(2113, FakeController::Reply::Value, 22);
    QObject parent;
    Controller* c = fakeLinkedController(fake, &parent);
    ASSERT_TRUE(connectAndWait(c));
    ASSERT_EQ(3, c->features().size());

    testkit::TraceCapture trace(TRACE_INFO | TRACE_UC_SEND | TRACE_FLUSH);
    bool queued = false;
    EXPECT_EQ(3, c->saveFeatures(&queued));
    EXPECT_TRUE(queued);
    EXPECT_EQ(5, c->queuedCount());
    ASSERT_TRUE(c->sendEmpty());
    ASSERT_TRUE(guitest::waitForTelegram(fake, [](const UcTelegram& t) { return isSet(t, 5891); }));

    std::vector<std::pair<int, int>> sets;
    for (const UcTelegram& t : fake.received())
        if (t.OpCode == UC_SET) sets.push_back({t.Addr, t.Data[0]});
    ASSERT_EQ(5u, sets.size());
    EXPECT_EQ(std::make_pair(1647, 5555), sets[0]);
    EXPECT_EQ(std::make_pair(686, 11), sets[1]);
    EXPECT_EQ(std::make_pair(2113, 22), sets[2]);
    EXPECT_EQ(5890, sets[3].first);
    EXPECT_EQ(std::make_pair(5891, 1), sets[4]);

    const std::string log = trace.text();
    EXPECT_NE(std::string::npos, log.find("Addr=1703")) << log;
    EXPECT_EQ(std::string::npos, log.find("Addr=1702")) << log;
    ASSERT_TRUE(disconnectAndWait(c));
}

TEST(ControllerLink, DropsAnInvalidTelegramWithError10AndTracesProcessorLogs) {
    struct Case {
        const char* what;
        int32_t length;
        int32_t opCode;
    } cases[] = {{"length field 12", 12, UC_TELL}, {"opcode 5", 20, UC_STAT}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The controller's thread emits the errors: counted there, not by a signal
        // spy, which the test thread would read while that thread appends. Declared
        // first, so that they outlive the controller.
        std::atomic<int> errors{0}, firstError{0};
        FakeController fake;
        QObject parent;
        Controller* c = fakeLinkedController(fake, &parent);
        ASSERT_TRUE(connectAndWait(c));
        QObject::connect(
            c, &Controller::notifyError, c,
            [&](int e) {
                if (errors == 0) firstError = e;
                ++errors;
            },
            Qt::DirectConnection);
        const int32_t words[] = {k.length, k.opCode, 33, 0, 0, 7};
        ASSERT_TRUE(fake.sendRaw(words, k.length + 4));
        ASSERT_TRUE(guitest::waitUntil([&] { return errors.load() > 0; }));
        EXPECT_EQ(10, firstError.load());
        EXPECT_TRUE(c->getReceived().empty());
        ASSERT_TRUE(disconnectAndWait(c));
    }

    testkit::TraceCapture trace(TRACE_INFO | TRACE_FLUSH);
    std::atomic<int> received{0};  // counted on the controller's thread, as above
    FakeController fake;
    QObject parent;
    Controller* c = fakeLinkedController(fake, &parent);
    ASSERT_TRUE(connectAndWait(c));
    QObject::connect(
        c, &Controller::received, c, [&] { ++received; }, Qt::DirectConnection);
    ASSERT_TRUE(fake.sendTelegram(UC_TELL, 2, 0, {'O', 'K', 0}));
    ASSERT_TRUE(guitest::waitUntil([&] { return received.load() > 0; }));
    EXPECT_EQ(1u, c->getReceived().size());
    EXPECT_NE(std::string::npos, trace.text().find("DSP LogMsg: OK"));
    ASSERT_TRUE(disconnectAndWait(c));
}

}  // namespace
