#pragma once
// The fixture of the widget control tests: a ClientHarness connected to a
// testkit::FakeController, controls wired to it as the client core wires them, server
// values pushed by the fake, and what the fake received read back in order. GUI
// thread only.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/telegram.h"
#include "base/testkit/fakecontroller.h"
#include "client/controls/control.h"
#include "client/controls/tests/clientharness.h"
#include "util/tests/guitest.h"

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace ctltest {

using Lines = std::vector<std::string>;

// A GET of this address ends every read-back: what was sent before it has arrived.
constexpr int kMarker = 65000;

// An acknowledgement of one value, reason 0.
inline std::vector<int32_t> ack(int address, int index, int32_t value) {
    return {24, UC_ACK, address, index, 0, UC_REASON_OK, value};
}

// Where a click lands on the button itself: a check box or radio button laid out wider
// than its text only takes clicks on its indicator and text.
inline QPoint hitPoint(QAbstractButton* b) {
    QStyleOptionButton o;
    o.initFrom(b);
    if (qobject_cast<QCheckBox*>(b))
        return b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, b).center();
    if (qobject_cast<QRadioButton*>(b))
        return b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &o, b).center();
    return b->rect().center();
}

inline void click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, hitPoint(b));
}

class Online : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the acknowledgements a test pushed count: the fake's answers to the
        // read-back marker arrive whenever they do.
        QObject::connect(&client, &ClientHarness::ackTel, [this](UcAckTelegram* t) {
            if (t->Addr != kMarker) ++pushedAcks;
        });
        ASSERT_TRUE(client.connectTo(fake.port()));
    }

    // Bound to address,index and wired to the client; connected already, so a control
    // that asks on connection asks at once.
    void wire(Control& c, int address, int index = 0, bool connectedNow = false) {
        c.address = address;
        c.index = index;
        c.makeConnections(&client, connectedNow, ClientHarness::sendTelegramSlot,
                          ClientHarness::sendSlot, ClientHarness::ackSignal,
                          ClientHarness::connectedSignal, ClientHarness::requestSignal);
    }

    // The server reports value; returns once the client has dispatched it.
    void serverSays(int address, int index, int32_t value) {
        const int before = pushedAcks;
        ASSERT_TRUE(fake.push(ack(address, index, value)));
        ASSERT_TRUE(guitest::waitUntil([&] { return pushedAcks > before; }));
    }

    // What the fake received since the last call, as "SET a,i=v" and "GET a,i".
    Lines sent() {
        client.sendClient(false, kMarker, 0, 0);
        ++markers;
        auto isMarker = [](const UcTelegram& t) { return t.OpCode == UC_GET && t.Addr == kMarker; };
        EXPECT_TRUE(fake.waitForCount(isMarker, markers, 5000));
        const std::vector<UcTelegram> all = fake.received();
        Lines out;
        for (size_t k = seen; k < all.size(); ++k) {
            const UcTelegram& t = all[k];
            if (isMarker(t)) continue;
            std::string line = (t.OpCode == UC_SET ? "SET " : "GET ") + std::to_string(t.Addr) +
                               "," + std::to_string(t.Index);
            if (t.OpCode == UC_SET) line += "=" + std::to_string(t.Data[0]);
            out.push_back(line);
        }
        seen = all.size();
        return out;
    }

    testkit::FakeController fake;
    ClientHarness client;
    size_t seen = 0;
    int markers = 0;
    int pushedAcks = 0;
};

}  // namespace ctltest
