/*
 * Checks that a Check sends its on or off value with its secondaries when clicked, follows server
 * values without sending, and can be locked by the server. The online tests take a wired box from
 * make, drive it with click or ack, and read the SETs since the previous call from sets(). The
 * others use a control without a connection and give it its data or a telegram directly.
 */
#include "client/controls/check.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QVBoxLayout>
#include <QWidget>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

class CheckOnline : public OnlineControlTest {
protected:
    // Data 5, OffData 2 at address 100, secondary "s" at 201 with on and off 7.
    Check* make() {
        auto* c = new Check("Heater", &panel, QString());
        c->address = 100;
        c->index = 0;
        wire(*c);
        c->addAddress("s", 201, 0);
        // Two names that differ only in case, so that a lookup ignoring case would show up in the
        // lock test.
        c->addAddress("Lock", 300, 0);
        c->addAddress("lock", 301, 0);
        c->addSecondary("s", 7, 7);
        c->setData(5, 2);
        panel.show();
        return c;
    }
    QWidget panel;
};

}  // namespace

TEST_F(CheckOnline, CheckingSendsSecondariesFirstAndUncheckingSkipsEqualOnes) {
    Check* c = make();
    click(c->getBox());
    EXPECT_TRUE(c->getBox()->isChecked());
    EXPECT_EQ(sets(), (Lines{"201,0=7", "100,0=5"}));
    click(c->getBox());
    EXPECT_EQ(sets(), (Lines{"100,0=2"}));
}

TEST_F(CheckOnline, ServerValuesCheckOnlyTheOnValueAndSendNothing) {
    Check* c = make();
    const struct {
        int value;
        bool checked;
        const char* text;
    } cases[] = {{5, true, "yes"}, {9, false, "no"}, {5, true, "yes"}, {2, false, "no"}};
    // 9 is neither the on value 5 nor the off value 2 and still unchecks the box: only an exact 5
    // counts as on.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        ack(100, 0, k.value);
        EXPECT_EQ(c->getBox()->isChecked(), k.checked);
        EXPECT_EQ(c->getText(), k.text);
    }
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(CheckOnline, LockOneDisablesAndOnlyTheExactName) {
    Check* c = make();
    const struct {
        int address, value;
        bool enabled;
    } cases[] = {{300, 1, false}, {301, 0, false}, {300, 2, true}, {301, 1, true}, {300, 0, true}};
    // The box starts enabled. The 0 sent to "lock" must not release it, and the 1 sent there must
    // not disable it. A 2 at "Lock" enables it again, as 1 alone locks.
    for (const auto& k : cases) {
        // Address and value make one number that names the row: 300 with 1 gives 3001.
        SCOPED_TRACE(k.address * 10 + k.value);
        ack(k.address, 0, k.value);
        EXPECT_EQ(c->getBox()->isEnabled(), k.enabled);
    }
}

TEST_F(CheckOnline, ReadOnlySendsNothingButFollowsTheServer) {
    Check* c = make();
    c->setReadOnly(true);
    click(c->getBox());
    // The click's own effect on the box is left open; the server's off value settles the state.
    ack(100, 0, 2);
    EXPECT_FALSE(c->getBox()->isChecked());
    EXPECT_EQ(sets(), Lines{});
}

TEST(Check, SetDataShowsTheCurrentValueWithoutSending) {
    QWidget panel;
    Check c("Fan", &panel, "Ctrl+F");
    int sends = 0;
    // Control::send is overloaded, so the four-argument form has to be picked by type.
    QObject::connect(&c, QOverload<bool, int, int, int>::of(&Control::send),
                     [&](bool, int, int, int) { ++sends; });
    // Before any value the current value is 0: an on value of 0 shows checked.
    c.setData(0, 1);
    EXPECT_TRUE(c.getBox()->isChecked());
    // The current value is still 0, which is now the off value, so the same value shows unchecked.
    c.setData(1, 0);
    EXPECT_FALSE(c.getBox()->isChecked());
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(c.getBox()->shortcut(), QKeySequence("Ctrl+F"));
}

TEST(CheckScreens, CheckedUncheckedAndLocked) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    Check off("Heater", &panel, QString());
    Check on("Fan", &panel, QString());
    Check locked("Pump (locked)", &panel, QString());
    on.getBox()->setChecked(true);
    locked.addAddress("Lock", 300, 0);
    // Lock telegram as ints: 24 bytes follow the length field, the address is 300 and the last
    // int, 1, locks the box.
    int lock[] = {24, UC_ACK, 300, 0, 0, 0, 1};
    locked.ackTel(reinterpret_cast<UcAckTelegram*>(lock));
    for (Check* c : {&off, &on, &locked}) column->addWidget(c->widget);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_FALSE(locked.getBox()->isEnabled());
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "check_states"));
}
