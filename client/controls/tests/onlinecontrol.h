#pragma once
// A fixture for controls wired to the test client over a real connection to the fake
// controller: what a control sends is read where the controller reads it. A fence SET
// written by the client after the control's sends marks the end of a batch, so a test
// sees both what was sent and that nothing else was.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QString>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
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

class OnlineControlTest : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;
    static constexpr int kFenceAddress = 0x7FFF0;

    void SetUp() override {
        ASSERT_TRUE(client.connectTo(fake.port()));
        // The client may see its end up before the controller has taken the connection.
        ASSERT_TRUE(guitest::waitUntil([&] { return fake.connected(); }));
    }

    void wire(Control& c) {
        c.makeConnections(&client, false, ClientHarness::sendTelegramSlot, ClientHarness::sendSlot,
                          ClientHarness::ackSignal, ClientHarness::connectedSignal,
                          ClientHarness::requestSignal);
    }

    // The SETs that reached the controller since the last call, as "address,index=value";
    // with withGets the GETs too, as "GET address,index", in the order they came.
    Lines sets(bool withGets = false) {
        const int fence = ++fences;
        client.sendClient(true, kFenceAddress, 0, fence);
        const auto isFence = [&](const UcTelegram& t) {
            return t.OpCode == UC_SET && t.Addr == kFenceAddress && t.Data[0] == fence;
        };
        EXPECT_TRUE(guitest::waitUntil([&] { return fake.countMatching(isFence) == 1; }));
        const std::vector<UcTelegram> all = fake.received();
        Lines out;
        for (; seen < all.size(); ++seen) {
            const UcTelegram& t = all[seen];
            if (isFence(t)) {
                ++seen;
                break;
            }
            if (t.OpCode == UC_SET)
                out.push_back(std::to_string(t.Addr) + "," + std::to_string(t.Index) + "=" +
                              std::to_string(t.Data[0]));
            else if (withGets && t.OpCode == UC_GET)
                out.push_back("GET " + std::to_string(t.Addr) + "," + std::to_string(t.Index));
        }
        return out;
    }

    // The controller acknowledges value at address and index; returns once the client
    // has passed the acknowledgement on.
    void ack(int address, int index, int value) {
        const int before = client.acksSeen();
        std::vector<int32_t> w = {20, UC_ACK, address, index, 0, UC_REASON_OK, value};
        w[0] = static_cast<int32_t>(w.size() * 4 - 4);
        ASSERT_TRUE(fake.push(w));
        ASSERT_TRUE(guitest::waitUntil([&] { return client.acksSeen() > before; }));
    }

    // A mouse click where the button takes it: a check box or radio button laid out
    // wider than its text only takes clicks on its indicator and text.
    static void click(QAbstractButton* b) {
        QStyleOptionButton o;
        o.initFrom(b);
        QPoint at = b->rect().center();
        if (qobject_cast<QCheckBox*>(b))
            at = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, b).center();
        else if (qobject_cast<QRadioButton*>(b))
            at = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &o, b).center();
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
    }

    testkit::FakeController fake;
    ClientHarness client;

private:
    int fences = 0;
    size_t seen = 0;
};
