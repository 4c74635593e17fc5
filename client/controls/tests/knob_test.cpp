/*
 * Checks how Knob turns dial positions into a running count, and how presses and server values
 * reach its addresses, label and LED. The count tests call rotated directly, the dial test sends
 * real mouse, key and wheel events, and the online tests compare what was sent through sets().
 * Each call of sets() covers just the lines since the previous call, so the order of checks
 * matters.
 */
#include "client/controls/knob.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "client/controls/tests/onlinecontrol.h"
#include "util/led.h"
#include "util/tests/guitest.h"

namespace {

// The knob has no parent widget to delete its widget, so the destructor does it. The destructor
// body runs before k is destroyed, so the widget goes while the Knob still exists.
struct Dial {
    Dial() : k("Knob", nullptr) {}
    ~Dial() { delete k.widget; }
    Knob k;
};

}  // namespace

// The expected counts fit a total of signed steps, 96 to a turn, divided by 3 and rounded down.
// Each move takes the shorter way round: from 0 to 95 is -1 step, giving count -1, and from 3 to
// 90 is -9 steps, taking the total from -93 to -102 and the count from -31 to -34.
TEST(KnobCount, WrapsAcrossTheEndOfTheDialBothWays) {
    struct Case {
        const char* what;
        std::vector<int> positions;  // from count 0 at position 0
        std::vector<int> counts;     // after the last len(counts) positions
    };
    // Position 94 is reached in single steps because a direct jump from 0 would be taken as two
    // steps backwards.
    std::vector<int> upTo94;
    for (int p = 1; p <= 94; ++p) upTo94.push_back(p);
    const auto then = [&](std::vector<int> more) {
        std::vector<int> v = upTo94;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    const Case cases[] = {
        {"forwards past the end", then({96, 1, 3}), {31, 32, 32, 33}},
        {"a jump past the end", then({2}), {31, 32}},
        {"backwards from 0", {95}, {-1}},
        {"backwards through 0 again", {95, 48, 3, 90}, {-1, -16, -31, -34}},
        {"a whole negative turn", {95, 48, 1, 95, 3}, {-1, -16, -32, -33, -31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dial d;
        std::vector<int> counts;
        for (int p : c.positions) {
            d.k.rotated(p);
            counts.push_back(d.k.getCount());
        }
        // Keeps the counts after the last positions. The first case has 97 positions and compares
        // four counts, starting with the 31 reached at 94.
        counts.erase(counts.begin(), counts.end() - c.counts.size());
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(KnobDial, ClickDoesNotMoveTheDialButKeysAndWheelTurnIt) {
    Dial d;
    d.k.widget->resize(120, 140);
    d.k.widget->show();
    WheelDial* dial = d.k.getDial();
    EXPECT_TRUE(dial->wrapping());
    EXPECT_EQ(dial->maximum(), 96);
    // The click lands near the left edge, where a plain QDial would turn towards the pointer.
    QTest::mouseClick(dial, Qt::LeftButton, Qt::NoModifier, QPoint(10, dial->height() / 2));
    EXPECT_EQ(dial->value(), 0);
    QTest::keyClick(dial, Qt::Key_Up);
    EXPECT_EQ(dial->value(), 1);
    QWheelEvent wheel(QPointF(20, 20), QPointF(dial->mapToGlobal(QPoint(20, 20))), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(dial, &wheel);
    // Only movement is required; direction and size of a wheel step are left open.
    EXPECT_NE(dial->value(), 1);
}

class KnobOnline : public OnlineControlTest {
protected:
    void SetUp() override {
        OnlineControlTest::SetUp();
        d.k.address = 500;
        d.k.index = 0;
        // The knob's own address 500 carries the count, while presses and clicks go out under
        // these two names.
        d.k.addAddress("Pressed", 501, 0);
        d.k.addAddress("Clicked", 502, 0);
        wire(d.k);
    }
    Dial d;
};

// A line is sent for each position even when the count stays the same: 1 and 2 both send 0, and 3
// sends 1.
TEST_F(KnobOnline, EveryStepOfTheDialSendsTheCount) {
    for (int p = 1; p <= 30; ++p) d.k.getDial()->setValue(p);
    Lines expected;
    for (int p = 1; p <= 30; ++p) expected.push_back("500,0=" + std::to_string(p / 3));
    EXPECT_EQ(sets(), expected);
    // The server's value is shown but is not where the knob counts from.
    ack(500, 0, 77);
    EXPECT_EQ(d.k.getValueLabel()->text(), "77");
    // Three steps in one jump send one line. The count goes on from 10 to 11, not from the
    // server's 77.
    d.k.getDial()->setValue(33);
    EXPECT_EQ(sets(), (Lines{"500,0=11"}));
}

TEST_F(KnobOnline, ClickAndLongPressSendToTheirNamedAddresses) {
    WheelDial* dial = d.k.getDial();
    QTest::mousePress(dial, Qt::LeftButton);
    QTest::mouseRelease(dial, Qt::LeftButton);
    EXPECT_EQ(sets(), (Lines{"501,0=1", "501,0=0", "502,0=1"}));

    QTest::mousePress(dial, Qt::LeftButton);
    QElapsedTimer held;
    held.start();
    // Holding for 600 ms makes this a long press, so the release reports 2 to the Clicked address
    // instead of 1.
    guitest::waitUntil([&] { return held.elapsed() >= 600; }, 2000);
    QTest::mouseRelease(dial, Qt::LeftButton);
    EXPECT_EQ(sets(), (Lines{"501,0=1", "501,0=0", "502,0=2"}));

    d.k.setReadOnly(true);
    QTest::mousePress(dial, Qt::LeftButton);
    QTest::mouseRelease(dial, Qt::LeftButton);
    dial->setValue(5);
    EXPECT_EQ(sets(), Lines{});
}

// The LED reacts to acknowledged values, not to the local mouse press. A click value of 2 flashes
// red and 1 flashes yellow, after which the LED returns to the pressed state: green while 501 is
// 1, off once it is 0.
TEST_F(KnobOnline, LedFollowsTheServerAndFlashesTheClick) {
    Led* led = d.k.getLed();
    QTest::mousePress(d.k.getDial(), Qt::LeftButton);
    EXPECT_EQ(led->getColor(), Led::off);  // the own press lights nothing
    ack(501, 0, 1);
    EXPECT_EQ(led->getColor(), Led::green);
    ack(502, 0, 2);
    EXPECT_EQ(led->getColor(), Led::red);
    EXPECT_TRUE(guitest::waitUntil([&] { return led->getColor() == Led::green; }));
    ack(501, 0, 0);
    EXPECT_EQ(led->getColor(), Led::off);
    ack(502, 0, 1);
    EXPECT_EQ(led->getColor(), Led::yellow);
    EXPECT_TRUE(guitest::waitUntil([&] { return led->getColor() == Led::off; }));
    ack(502, 0, 5);  // another value leaves the colour
    EXPECT_EQ(led->getColor(), Led::off);
    d.k.special("pressed", 1);  // names are compared case-sensitively
    EXPECT_EQ(led->getColor(), Led::off);
}

TEST(KnobScreenshot, DialValueAndLed) {
    Dial d;
    d.k.getDial()->setValue(40);
    // Without a server, the value and the LED are set through the handlers directly.
    d.k.srvVal(13);
    d.k.special("Pressed", 1);
    d.k.widget->resize(120, 150);
    d.k.widget->show();
    EXPECT_TRUE(guitest::saveScreenshot(d.k.widget, "knob"));
}
