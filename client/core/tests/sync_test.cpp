// The start-up synchronisation against a fake controller: when the product's
// start-up values go out, how long the window waits for the values it expects,
// which profile values it sends in its ten passes and at what pace, and the
// progress window beside it.

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "client/core/tests/windowfixture.h"
#include "client/panels/panel.h"

namespace {

using windowtest::isGet;
using windowtest::isSet;
using windowtest::isSetOf;
using windowtest::spec;

// The product's start-up value and the value it expects back.
constexpr int kInitAddr = 4104;
constexpr int kExpectAddr = 4242;
const std::string kInit = "<Init><Value Addr=\"4104\" Value=\"3\"/></Init>";
const std::string kExpect = "<Expect><Value Addr=\"4242\" Value=\"7\"/></Expect>";

std::string persistence(int first, int count, int value) {
    std::string s = "<?xml version=\"1.0\"?>\n<Profile><Persistence>\n";
    for (int i = 0; i < count; ++i)
        s += "<Persist Addr=\"" + std::to_string(first + i) + "\" Value=\"" +
             std::to_string(value) + "\"/>\n";
    return s + "</Persistence></Profile>\n";
}

class SyncTest : public windowtest::WindowTest {
protected:
    // The expected value reaches the window only when a test pushes it. The fake's
    // own answer to the window's read (status 1, value 0) could otherwise overtake
    // a push and leave the window's cache holding another value.
    SyncTest() { fake.setReply(kExpectAddr, testkit::FakeController::Reply::Silent); }

    // The window with the profile on its command line, which it loads before it
    // connects; the run starts with the connection.
    void startWith(const std::string& serverExtra, const std::string& profileText,
                   int waitLimitMs = 30000) {
        writeSpec(spec(fake.port(), serverExtra));
        const QString p = write("p.ovp", profileText);
        start({p}, [=](Qtclient* w) {
            w->setSyncWaitLimit(waitLimitMs);
            noteRunEnds(w);
        });
        ASSERT_TRUE(waitConnected());
    }
    // When the window last ended a run (letting popups through again and starting
    // the events' timer), on the fake's clock. Taken on the window's side: the fake's
    // stamp of the telegram before can come late on a loaded machine, and a second
    // from it would then look shorter than the window waited.
    void noteRunEnds(Qtclient* w) {
        QObject::connect(w, &Qtclient::enablePopups, w, [this] {
            if (PanelDialog::_popupEnabled) runEndedAt = fake.elapsedMs();
        });
    }
    int64_t runEndedAt = -1;
    // The events' timer is a coarse one, which may fire up to 5% early, and a
    // millisecond more where the toolkit drops the fraction of one.
    static constexpr int64_t kSecondMs = 949;
    QProgressDialog* progress() const {
        for (auto* d : window->findChildren<QProgressDialog*>())
            if (d->labelText() != "Booting Controller") return d;
        return nullptr;
    }
    bool runEnded(int ms = 5000) {
        return guitest::waitUntil([this] { return PanelDialog::_popupEnabled && !progress(); }, ms);
    }
};

TEST_F(SyncTest, WithoutProfileValuesNothingIsSentAndEventsComeOnASecondLater) {
    writeSpec(spec(fake.port(), kInit));
    int64_t connectedAt = -1;
    start({}, [&](Qtclient* w) {
        noteRunEnds(w);
        QObject::connect(w, &Qtclient::clientConnected, w, [&] { connectedAt = fake.elapsedMs(); });
    });
    ASSERT_TRUE(waitConnected());
    EXPECT_TRUE(PanelDialog::_popupEnabled);
    EXPECT_FALSE(progress());
    ASSERT_TRUE(seen(isSetOf(Param::DataEn, 1)));
    EXPECT_EQ(fake.countMatching(isSet(kInitAddr)), 0);
    // The run ends with the connection, and the events come a second later.
    ASSERT_GE(connectedAt, 0);
    EXPECT_GE(runEndedAt, connectedAt);
    const int64_t eventsAt = fake.receivedAtMs(isSetOf(Param::DataEn, 1))[0];
    EXPECT_GE(eventsAt - connectedAt, kSecondMs);
    EXPECT_EQ(fake.countMatching(isSetOf(Param::DataEn, 0)), 0);
}

TEST_F(SyncTest, StartUpValuesWaitForTheServersFirstTelegram) {
    fake.setSilent(true);
    startWith(kInit, persistence(5000, 1, 1));
    // The window asks for its values on connecting; nothing has answered.
    ASSERT_TRUE(seen([](const UcTelegram& t) { return t.OpCode == UC_GET; }));
    guitest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(fake.countMatching(isSet(kInitAddr)), 0);
    EXPECT_FALSE(PanelDialog::_popupEnabled);

    pushAck(399, 0, 1);
    ASSERT_TRUE(seen(isSetOf(kInitAddr, 3)));
    ASSERT_TRUE(seen(isSetOf(Param::DataEn, 0)));
    EXPECT_TRUE(seen(isSetOf(5000, 1)));
    EXPECT_TRUE(runEnded());
    EXPECT_EQ(fake.countMatching(isSet(kInitAddr)), 1);
}

TEST_F(SyncTest, AnExpectedValueNotReportedIsAskedForNamedAfterTheWaitAndStillAwaited) {
    startWith(kInit + kExpect, persistence(5000, 2, 1), 300);
    // Asked for once, since it was not held.
    ASSERT_TRUE(seen(isGet(kExpectAddr)));
    ASSERT_TRUE(guitest::waitUntil([this] { return progress() != nullptr; }));
    EXPECT_EQ(progress()->windowTitle(), "Boot Progress");
    EXPECT_EQ(progress()->labelText(), "Shutting down");
    EXPECT_EQ(progress()->maximum(), 2);

    const QString said = "Start-up: still waiting for the server's value of address 4242, index 0";
    ASSERT_TRUE(guitest::waitUntil([&] { return window->statusBar()->currentMessage() == said; }));
    auto* box = window->findChild<MsgBox*>();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->getLines().size(), 1);
    // Said once; the wait goes on.
    guitest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(box->getLines().size(), 1);
    EXPECT_EQ(fake.countMatching(isSet(5000)), 0);
    EXPECT_EQ(fake.countMatching(isGet(kExpectAddr)), 1);

    // Another value is not the one expected.
    pushAck(kExpectAddr, 0, 6);
    guitest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(fake.countMatching(isSet(5000)), 0);
    pushAck(kExpectAddr, 0, 7);
    EXPECT_TRUE(seen(isSetOf(5001, 1)));
    EXPECT_TRUE(runEnded());
}

TEST_F(SyncTest, ConfirmedValuesAreNeverSentAndOthersInEachOfTenPasses) {
    // 5000 is held already, 5001 held with another value, 5002 not held at all.
    startWith(kExpect, persistence(5000, 3, 4));
    ASSERT_TRUE(seen(isGet(kExpectAddr)));
    // One delivery, in order: the held values arrive before the expected one.
    ASSERT_TRUE(fake.push({24, UC_ACK, 5000, 0,  0,      0,           4, 24, UC_ACK, 5001, 0,
                           0,  0,      9,    24, UC_ACK, kExpectAddr, 0, 0,  0,      7}));
    ASSERT_TRUE(runEnded());
    // The events come on after the run on the same link: once the fake has read
    // that, it has read every value the run sent.
    ASSERT_TRUE(seen(isSetOf(Param::DataEn, 1)));
    EXPECT_EQ(fake.countMatching(isSet(5000)), 0);
    EXPECT_EQ(fake.countMatching(isSetOf(5001, 4)), 10);
    EXPECT_EQ(fake.countMatching(isSetOf(5002, 4)), 10);
    // Events were off from the start-up values to a second after the run, which
    // ended with the last value.
    const int64_t offAt = fake.receivedAtMs(isSetOf(Param::DataEn, 0)).back();
    ASSERT_GE(runEndedAt, 0);
    for (int64_t onAt : fake.receivedAtMs(isSetOf(Param::DataEn, 1)))
        EXPECT_TRUE(onAt < offAt || onAt - runEndedAt >= kSecondMs) << onAt - runEndedAt;
}

TEST_F(SyncTest, OneValueGoesOutPerTick) {
    startWith("", persistence(6000, 45, 2));
    const auto inRange = [](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr >= 6000 && t.Addr < 6045;
    };
    // The first of the ten passes.
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.countMatching(inRange) >= 45; }));
    const std::vector<int64_t> at = fake.receivedAtMs(inRange);
    // 44 ticks of 10 ms from the first to the last, give or take the timer.
    EXPECT_GE(at[44] - at[0], 44 * 8);
    std::vector<UcTelegram> sent;
    for (const UcTelegram& t : fake.received())
        if (inRange(t)) sent.push_back(t);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(sent[static_cast<size_t>(i)].Addr, 6000 + i);
}

TEST_F(SyncTest, CloseHidesTheProgressWindowAndTheRunGoesOn) {
    startWith(kExpect, persistence(5000, 3, 1));
    ASSERT_TRUE(guitest::waitUntil([this] { return progress() != nullptr; }));
    QProgressDialog* shown = progress();
    EXPECT_TRUE(shown->isVisible());
    QPushButton* close = nullptr;
    for (auto* b : shown->findChildren<QPushButton*>())
        if (b->text() == "Close") close = b;
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_TRUE(shown->isHidden());
    pushAck(kExpectAddr, 0, 7);
    ASSERT_TRUE(seenCount(isSet(5002), 10));
    EXPECT_TRUE(runEnded());
}

TEST_F(SyncTest, ALostConnectionEmptiesTheCacheAndTheNextConnectionStartsAgain) {
    startWith(kInit + kExpect, persistence(5000, 1, 1));
    ASSERT_TRUE(seen(isSetOf(kInitAddr, 3)));
    pushAck(5000, 0, 1);
    ASSERT_TRUE(guitest::waitUntil(
        [this] { return window->getValueCache().value(IndexedAddr(5000, 0)).value == 1; }));
    std::vector<bool> emptied;
    auto noting = QObject::connect(window, &Qtclient::clientDisconnected,
                                   [&] { emptied.push_back(window->getValueCache().isEmpty()); });
    fake.closeClient();
    ASSERT_TRUE(guitest::waitUntil([&] { return !emptied.empty(); }));
    QObject::disconnect(noting);
    EXPECT_TRUE(emptied[0]);
    EXPECT_TRUE(seenCount(isSetOf(kInitAddr, 3), 2));
    ASSERT_TRUE(waitConnected());
    // The value the old connection confirmed counts no more.
    pushAck(kExpectAddr, 0, 7);
    EXPECT_TRUE(seen(isSetOf(5000, 1)));
    EXPECT_TRUE(runEnded());
}

}  // namespace
