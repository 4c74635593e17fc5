/*
 * Drives a ScanCtrl from both ends, with keystrokes in its mode box and value edit on one side and
 * acknowledged values fed in by ack() on the other. One edit serves four quantities, so the tests
 * follow how the Input value picks the quantity, its unit and the address a typed number goes to.
 * Speed owns the control and exposes its two widgets, and ScanCtrlOnline wires it to the test
 * connection whose outgoing values sets() lists. Stored values change only through ack(), so a
 * test has to acknowledge a value before it can expect the getters to return it.
 */
#include "client/instruments/scanctrl.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QTest>
#include <memory>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

constexpr int kInput = 800, kSampleTime = 801, kScanSpeed = 802, kLineFrq = 803, kFrameTime = 804;

// The flag is declared before the control that is given its address, so it is constructed first
// and destroyed last. The destructor deletes the widget while the control still exists.
struct Speed {
    Speed() : c(nullptr, &selectOnFocus, 4) {
        c.addAddress("Input", kInput, 0);
        c.addAddress("SampleTime", kSampleTime, 0);
        c.addAddress("ScanSpeed", kScanSpeed, 0);
        c.addAddress("LineFrq", kLineFrq, 0);
        c.addAddress("FrameTime", kFrameTime, 0);
    }
    ~Speed() { delete c.widget; }
    QComboBox* box() const { return c.getModeBox(); }
    UnitEdit* edit() const { return c.getValueEdit(); }
    // The number the edit stands for, in base units.
    double shown() const { return edit()->value2Number(edit()->getValue()); }
    bool selectOnFocus = false;
    ScanCtrl c;
};

class ScanCtrlOnline : public OnlineControlTest {
protected:
    // Returns the object on the heap, so the control keeps the address it was wired with. The
    // test's local pointer destroys it before the fixture itself goes away.
    std::unique_ptr<Speed> make() {
        auto s = std::make_unique<Speed>();
        wire(s->c);
        return s;
    }
    // Selecting everything first makes the typed text replace the old number instead of extending
    // it. Return then commits it.
    static void enter(UnitEdit* e, const QString& text) {
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
};

}  // namespace

TEST(ScanCtrlBuild, FourWaysAndAnEditWithoutUnitUntilAValueArrives) {
    Speed s;
    ASSERT_EQ(s.box()->count(), 4);
    EXPECT_EQ(s.box()->itemText(0), "Sample Time");
    EXPECT_EQ(s.box()->itemText(1), "Scan Speed");
    EXPECT_EQ(s.box()->itemText(2), "Line Freq.");
    EXPECT_EQ(s.box()->itemText(3), "Frame Time");
    EXPECT_EQ(s.box()->currentIndex(), 0);
    EXPECT_TRUE(s.edit()->getBaseUnit().isEmpty());
    EXPECT_EQ(s.edit()->getInputPrefix(), 'X');
    EXPECT_TRUE(s.edit()->checkNumberValid(2000));
    EXPECT_FALSE(s.edit()->checkNumberValid(2001));
    EXPECT_FALSE(s.edit()->checkNumberValid(0));
    // All four quantities start at 10 before a value has arrived, which the echo test below relies
    // on.
    for (Int32 v : {s.c.getSampleTime(), s.c.getScanSpeed(), s.c.getLineFrq(), s.c.getFrameTime()})
        EXPECT_EQ(v, 10);
    // The SampleTime entry is also the control's own address.
    EXPECT_EQ(s.c.address, kSampleTime);
    auto* layout = qobject_cast<QHBoxLayout*>(s.c.widget->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 4);
    EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST_F(ScanCtrlOnline, EachWayShowsItsStoredValueInItsUnit) {
    auto s = make();
    ack(kSampleTime, 0, 400);
    ack(kScanSpeed, 0, 500);
    ack(kLineFrq, 0, 1500);
    ack(kFrameTime, 0, 2500);
    struct Case {
        int input;
        const char* entry;
        const char* unit;
        Int64 value;
        double number;
    };
    // The factors differ by quantity: 400 sample time units are 1 ms (2.5 us each), 500 speed
    // units are 5 nm/s (10 pm/s each), and line frequency and frame time count thousandths. Inputs
    // outside 0..3, here 7 and -1, show as Sample Time.
    const Case cases[] = {
        {2, "Line Freq.", "Hz", 1500, 1.5}, {1, "Scan Speed", "m/s", 500, 5e-9},
        {3, "Frame Time", "s", 2500, 2.5},  {0, "Sample Time", "s", 400, 1e-3},
        {7, "Sample Time", "s", 400, 1e-3}, {-1, "Sample Time", "s", 400, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ack(kInput, 0, c.input);
        EXPECT_EQ(s->box()->currentText(), c.entry);
        EXPECT_EQ(s->edit()->getBaseUnit(), c.unit);
        EXPECT_EQ(s->edit()->getValue(), c.value);
        EXPECT_NEAR(s->shown(), c.number, c.number * 1e-12);
    }
    EXPECT_TRUE(sets().empty());
}

TEST_F(ScanCtrlOnline, AValueOfAnotherWayIsStoredWhileTheEditKeepsItsOwn) {
    auto s = make();
    ack(kInput, 0, 1);
    ack(kScanSpeed, 0, 700);
    ack(kSampleTime, 0, 400);
    EXPECT_EQ(s->c.getSampleTime(), 400);
    EXPECT_EQ(s->box()->currentText(), "Scan Speed");
    EXPECT_EQ(s->edit()->getBaseUnit(), "m/s");
    EXPECT_EQ(s->edit()->getValue(), 700);
    // Names it does not know still show the way afresh.
    ack(kFrameTime, 0, 9);
    EXPECT_EQ(s->c.getFrameTime(), 9);
    EXPECT_EQ(s->edit()->getValue(), 700);
}

TEST_F(ScanCtrlOnline, PickingAWaySendsInputAndShowsThatWay) {
    auto s = make();
    ack(kFrameTime, 0, 4000);
    s->box()->setFocus();
    // End jumps to the last entry, index 3. The edit changes over at once, without waiting for an
    // acknowledged Input, and shows the stored 4000 as 4 s.
    QTest::keyClick(s->box(), Qt::Key_End);
    EXPECT_EQ(s->box()->currentText(), "Frame Time");
    EXPECT_EQ(sets(), (Lines{"800,0=3"}));
    EXPECT_EQ(s->edit()->getBaseUnit(), "s");
    EXPECT_EQ(s->edit()->getValue(), 4000);
    EXPECT_DOUBLE_EQ(s->shown(), 4.0);
}

TEST_F(ScanCtrlOnline, ACommittedSpeedIsSentAndStoredOnlyWithItsEcho) {
    auto s = make();
    ack(kInput, 0, 1);
    enter(s->edit(), "5 nm/s");
    EXPECT_EQ(sets(), (Lines{"802,0=500"}));
    // Still the initial 10: sending does not touch the stored value.
    EXPECT_EQ(s->c.getScanSpeed(), 10);
    ack(kScanSpeed, 0, 500);
    EXPECT_EQ(s->c.getScanSpeed(), 500);
    EXPECT_EQ(s->edit()->getValue(), 500);
    // The way decides the address.
    ack(kInput, 0, 0);
    enter(s->edit(), "1 ms");
    // Only the new line is listed, so sets() no longer holds the speed sent before. 1 ms / 2.5 us
    // gives 400.
    EXPECT_EQ(sets(), (Lines{"801,0=400"}));
}

TEST_F(ScanCtrlOnline, AReadOnlyControlSendsNothing) {
    auto s = make();
    s->c.setReadOnly(true);
    // Acknowledged values are still fed in while the control is read-only; only the user's two
    // routes, edit and box, must stay silent.
    ack(kInput, 0, 1);
    enter(s->edit(), "5 nm/s");
    s->box()->setFocus();
    QTest::keyClick(s->box(), Qt::Key_End);
    EXPECT_TRUE(sets().empty());
}

TEST_F(ScanCtrlOnline, Screenshot) {
    auto s = make();
    ack(kLineFrq, 0, 1500);
    ack(kInput, 0, 2);
    s->c.widget->setWindowTitle("Scan speed");
    s->c.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s->c.widget));
    EXPECT_TRUE(guitest::saveScreenshot(s->c.widget, "scanctrl"));
}
