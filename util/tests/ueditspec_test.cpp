/*
 * Runs value sweeps on a unit edit and checks what goes out and when. Settings enter through
 * setSpecParams or the dialog, run starts the sweep, and two signal spies record values and
 * telegrams. Sweep also plays the device: its queued answer, followed by the delay, lets the next
 * point go out, so a sweep stands still until the test waits on the event loop. When a sweep ends,
 * by its last point, by Stop or for want of an answer, the value from before it is sent again.
 * UEditSpecDlg::_instance is shared by the dialog tests and bars a second dialog while one is
 * open.
 */
#include "util/ueditspec.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "util/qthelpers.h"
#include "util/tests/guitest.h"

namespace {

// A sweep edit for a frequency and a device that acknowledges every value it
// is sent a moment later, as the server's answer does.
struct Sweep {
    // The edit starts at 7, the value a finished sweep must return to. setValue(7) emits no
    // changed, so both spies are still empty when a test begins.
    explicit Sweep(const QString& unit = "Hz", const QString& name = "sweep")
        : edit(nullptr, UnitEdit::InputPfShown, nullptr, false, name),
          changed(&edit, &UnitEdit::changed),
          tels(&edit, &UEditSpec::sendTel) {
        edit.configure(unit, ' ', 1, 0, -100000, 100000, false);
        edit.setValue(7);
        // The connection is queued so that the answer reaches the edit after the emitting call has
        // returned, not from inside it. With the edit as context object, an answer still pending
        // when the edit is destroyed is dropped.
        QObject::connect(
            &edit, &UnitEdit::changed, &edit,
            [this](Int64 v) {
                if (acknowledge) edit.setValue(static_cast<int>(v));
            },
            Qt::QueuedConnection);
    }
    QList<int> points() const {
        QList<int> out;
        for (const QList<QVariant>& c : changed) out << c.at(0).toInt();
        return out;
    }
    // The values sent to one server parameter.
    QList<int> sentTo(int addr) const {
        // The flag must be true and the third argument 0 on each telegram recorded, whatever
        // address was asked for.
        QList<int> out;
        for (const QList<QVariant>& t : tels) {
            EXPECT_TRUE(t.at(0).toBool());
            EXPECT_EQ(0, t.at(2).toInt());
            if (t.at(1).toInt() == addr) out << t.at(3).toInt();
        }
        return out;
    }
    bool acknowledge = true;
    UEditSpec edit;
    QSignalSpy changed;
    QSignalSpy tels;
};

void openDialog(UEditSpec& edit) {
    // The menu is answered while sendEvent is still running, so the responder must be in place
    // before the event is sent and stay in scope until it returns.
    QthResponderScope scope(
        [](QthModalRequest& r) { EXPECT_TRUE(r.triggerAction("Spectroscopy...")); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(&edit, &event);
}

// One step is refused, as are equal ends and a delay outside 10 to 10000 ms. There may be no more
// points than whole device units in the range: 0 to 5 holds six values, so 6 steps pass and 7 do
// not.
TEST(UEditSpec, ValidityRule) {
    Sweep s;
    struct Case {
        int start, end, steps, delay;
        bool valid;
    } cases[] = {
        {0, 100, 101, 10, true},   {0, 10, 3, 10000, true}, {0, 100, 1, 10, false},
        {0, 5, 7, 10, false},      {0, 5, 6, 10, true},     {0, 100, 2, 9, false},
        {0, 100, 2, 10001, false}, {50, 50, 2, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " n=" << c.steps);
        EXPECT_EQ(c.valid, s.edit.setSpecParams(c.start, c.end, c.steps, c.delay, false));
    }
    int xs = -1, xe = -1, unit = -1;
    ASSERT_TRUE(s.edit.setSpecParams(0, 100, 101, 10, false));
    ASSERT_TRUE(s.edit.checkXResolution(&xs, &xe, &unit));
    EXPECT_EQ(0, xs);
    EXPECT_EQ(100000000, xe);      // 100 Hz in µHz
    EXPECT_EQ(0x300 + 126, unit);  // Hz with the micro prefix

    Sweep unknown("furlong");
    EXPECT_FALSE(unknown.edit.setSpecParams(0, 100, 101, 10, false));
}

TEST(UEditSpec, ForwardAndBackwardPassesThenTheSavedValue) {
    Sweep s;
    ASSERT_TRUE(s.edit.setSpecParams(0, 10, 3, 10, true));
    QMetaObject::invokeMethod(&s.edit, "run");
    ASSERT_TRUE(s.edit.isRunning());
    // A second telegram for a parameter would lengthen the joined list and fail the check. The
    // ends are in µHz, so 10 Hz goes out as 10000000; 0x37E is the 0x300 + 126 of the rule test,
    // and the final 1 stands for the backward pass.
    EXPECT_EQ((QList<int>{0, 10000000, 3, 0x37E, 1}),
              s.sentTo(UEditSpec::SoftSpStart) + s.sentTo(UEditSpec::SoftSpEnd) +
                  s.sentTo(UEditSpec::SoftSpSteps) + s.sentTo(UEditSpec::SoftSpUnitX) +
                  s.sentTo(UEditSpec::SoftSpFwbw));
    ASSERT_TRUE(guitest::waitUntil([&] { return !s.edit.isRunning(); }));
    // Three steps over 0 to 10 are 5 apart. The turning point 10 is sent twice, as last point
    // forward and first point back, and 7 is the restored value. The run numbers count on through
    // both passes, with none for the 7.
    EXPECT_EQ((QList<int>{0, 5, 10, 10, 5, 0, 7}), s.points());
    EXPECT_EQ((QList<int>{0, 1, 2, 3, 4, 5}), s.sentTo(UEditSpec::SoftSpRun));
}

TEST(UEditSpec, AHundredAndOnePointsForward) {
    Sweep s;
    ASSERT_TRUE(s.edit.setSpecParams(0, 100, 101, 10, false));
    QMetaObject::invokeMethod(&s.edit, "run");
    ASSERT_TRUE(guitest::waitUntil([&] { return !s.edit.isRunning(); }, 20000));
    QList<int> expected;
    for (int i = 0; i <= 100; ++i) expected << i;
    EXPECT_EQ(expected, s.sentTo(UEditSpec::SoftSpRun));
    expected << 7;
    EXPECT_EQ(expected, s.points());
}

TEST(UEditSpec, PointsNeverComeCloserThanTheDelay) {
    Sweep s;
    constexpr int DELAY_MS = 30, STEPS = 11;
    QElapsedTimer clock;
    QList<qint64> sentAt;
    // This connection is direct, so the time is taken at the moment of sending and not when the
    // answer is handled.
    QObject::connect(&s.edit, &UnitEdit::changed, &s.edit,
                     [&](Int64) { sentAt << clock.nsecsElapsed(); });
    ASSERT_TRUE(s.edit.setSpecParams(0, 100, STEPS, DELAY_MS, false));
    clock.start();
    QMetaObject::invokeMethod(&s.edit, "run");
    ASSERT_TRUE(guitest::waitUntil([&] { return !s.edit.isRunning(); }, 20000));
    ASSERT_EQ(STEPS + 1, sentAt.size());  // the points, then the saved value
    // Each gap holds the acknowledgement and the delay; the delay alone is the bound.
    for (int i = 1; i < STEPS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(sentAt[i] - sentAt[i - 1], qint64(DELAY_MS) * 1000000);
    }
}

TEST(UEditSpec, AnUnacknowledgedPointEndsTheSweepAndRestoresTheFullValue) {
    Sweep s;
    const Int64 big = (Int64(1) << 40) + 3;  // beyond 32 bits
    s.edit.configure("Hz", ' ', 1, 0, 0, 0, false);
    // The cast reaches the base class's setValue, which takes the full Int64. Cut to 32 bits the
    // number would be 3, so the last check fails if the saved value passes through an int.
    static_cast<UnitEdit&>(s.edit).setValue(big);
    s.acknowledge = false;
    ASSERT_TRUE(s.edit.setSpecParams(0, 100, 11, 10, false));
    QMetaObject::invokeMethod(&s.edit, "run");
    s.edit.setValue(3);  // a limited value: not the point's value
    EXPECT_TRUE(s.edit.isRunning());
    ASSERT_TRUE(guitest::waitUntil([&] { return !s.edit.isRunning(); }));
    ASSERT_EQ(2, s.changed.count());
    EXPECT_EQ(0, s.changed.at(0).at(0).toLongLong());
    EXPECT_EQ(big, s.changed.at(1).at(0).toLongLong());
}

// The false from setSpecParams is ignored here, so run itself must refuse to start: neither a
// telegram nor a value may go out.
TEST(UEditSpec, InvalidSettingsSendNothing) {
    Sweep s;
    s.edit.setSpecParams(0, 5, 7, 10, false);
    QMetaObject::invokeMethod(&s.edit, "run");
    EXPECT_FALSE(s.edit.isRunning());
    EXPECT_EQ(0, s.tels.count());
    EXPECT_EQ(0, s.changed.count());
}

TEST(UEditSpecDlg, RunStaysDisabledForBadSettings) {
    Sweep s;
    openDialog(s.edit);
    UEditSpecDlg* dialog = s.edit.getDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(dialog, UEditSpecDlg::_instance);
    EXPECT_EQ(QStringLiteral("Soft Spectroscopy"), dialog->windowTitle());
    // The dialog takes its start from the edit's current value. The delay is entered in units of
    // 10 ms, so the 3 means 30 ms and the 1000 in the cases below is the upper limit of 10000 ms.
    EXPECT_EQ(QStringLiteral("7 Hz"), dialog->getStartEdit()->text());
    EXPECT_EQ(QStringLiteral("100"), dialog->getStepsEdit()->text());
    EXPECT_EQ(QStringLiteral("3"), dialog->getDelayEdit()->text());
    EXPECT_FALSE(dialog->getRunButton()->isEnabled());
    EXPECT_FALSE(dialog->getStopButton()->isEnabled());

    struct Case {
        const char *start, *end, *steps, *delay;
        bool run;
    } cases[] = {
        {"0", "1 kHz", "100", "3", true},     {"0", "1 kHz", "1", "3", false},
        {"0", "5", "7", "3", false},          {"0", "1 kHz", "100", "0", false},
        {"0", "1 kHz", "100", "1001", false}, {"0", "1 kHz", "100", "1000", true},
        {"0", "x", "100", "3", false},        {"0", "1 kHz", "abc", "3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end << " " << c.steps << " " << c.delay);
        dialog->getStartEdit()->setText(c.start);
        dialog->getEndEdit()->setText(c.end);
        dialog->getStepsEdit()->setText(c.steps);
        dialog->getDelayEdit()->setText(c.delay);
        EXPECT_EQ(c.run, dialog->getRunButton()->isEnabled());
    }
    dialog->getStepsEdit()->setText("100");
    dialog->getDelayEdit()->setText("3");
    EXPECT_EQ(30, s.edit.getDelay());
    EXPECT_TRUE(dialog->getRunButton()->isEnabled());
    EXPECT_TRUE(guitest::saveScreenshot(dialog, "ueditspec-dialog"));

    Sweep unknown("furlong", "other");
    UEditSpecDlg::_instance = nullptr;  // let the second edit open its own dialog
    openDialog(unknown.edit);
    ASSERT_NE(nullptr, unknown.edit.getDialog());
    // An end of 1000 leaves plenty of room for the steps, so it is the unit that keeps Run off.
    unknown.edit.getDialog()->getEndEdit()->setText("1000");
    EXPECT_FALSE(unknown.edit.getDialog()->getRunButton()->isEnabled());
}

TEST(UEditSpecDlg, RunWaitsTheDelayAfterEachAcknowledgement) {
    Sweep s;
    openDialog(s.edit);
    UEditSpecDlg* dialog = s.edit.getDialog();
    dialog->getStartEdit()->setText("0");
    dialog->getEndEdit()->setText("20");
    dialog->getStepsEdit()->setText("3");
    dialog->getDelayEdit()->setText("3");
    ASSERT_TRUE(dialog->getRunButton()->isEnabled());
    EXPECT_EQ(3, dialog->getProgress()->maximum());
    // The steps are told by the progress bar's own signal: a poll of its value could miss a
    // step on a loaded machine, where the 30 ms delay may pass between two looks.
    QSignalSpy progress(dialog->getProgress(), &QProgressBar::valueChanged);
    QTest::mouseClick(dialog->getRunButton(), Qt::LeftButton);
    EXPECT_TRUE(s.edit.isRunning());
    EXPECT_FALSE(dialog->getStartEdit()->isEnabled());
    EXPECT_TRUE(dialog->getStopButton()->isEnabled());
    // Found by object name, so the timer must keep the name delayTimer. The wait below also ends
    // if the sweep stops without the timer being seen active.
    QTimer* delay = s.edit.findChild<QTimer*>("delayTimer");
    ASSERT_NE(nullptr, delay);
    ASSERT_TRUE(guitest::waitUntil([&] { return delay->isActive() || !s.edit.isRunning(); }));
    EXPECT_EQ(30, delay->interval());
    ASSERT_TRUE(guitest::waitUntil([&] { return !s.edit.isRunning(); }));
    QList<int> steps;
    for (const QList<QVariant>& args : progress) steps << args.at(0).toInt();
    steps.removeAll(0);  // the bar's reset at the start, where it shows one
    EXPECT_EQ((QList<int>{1, 2, 3}), steps);
    EXPECT_EQ(3, dialog->getProgress()->value());
    EXPECT_TRUE(dialog->getStartEdit()->isEnabled());
    EXPECT_FALSE(dialog->getStopButton()->isEnabled());
    EXPECT_EQ((QList<int>{0, 10, 20, 7}), s.points());

    // The device acknowledges the restored value a moment later; a run started
    // before that would keep 20 as the value to return to.
    ASSERT_TRUE(guitest::waitUntil([&] { return s.edit.getValue() == 7; }));
    // Stop follows Run with no wait in between. It must end the sweep and send the 7 within the
    // click itself.
    QTest::mouseClick(dialog->getRunButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->getStopButton(), Qt::LeftButton);
    EXPECT_FALSE(s.edit.isRunning());
    EXPECT_EQ(7, s.points().last());
}

TEST(UEditSpecDlg, OneDialogAtATime) {
    auto a = std::make_unique<Sweep>("Hz", "a");
    Sweep b("Hz", "b");
    openDialog(a->edit);
    ASSERT_NE(nullptr, UEditSpecDlg::_instance);
    bool enabled = true;
    {
        QthResponderScope scope(
            [&](QthModalRequest& r) { enabled = r.findAction("Spectroscopy...")->isEnabled(); });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
        QApplication::sendEvent(&b.edit, &event);
    }
    EXPECT_FALSE(enabled);

    a->edit.getDialog()->close();  // the window's close control: hidden, no longer the one
    EXPECT_EQ(nullptr, UEditSpecDlg::_instance);
    openDialog(b.edit);
    ASSERT_NE(nullptr, b.edit.getDialog());
    EXPECT_EQ(b.edit.getDialog(), UEditSpecDlg::_instance);
    a.reset();  // destroying the closed dialog leaves the open one in place
    EXPECT_EQ(b.edit.getDialog(), UEditSpecDlg::_instance);
    // reject frees the shared pointer just as close does, yet the edit keeps the hidden dialog
    // object, which is why it can still be asked whether it is visible.
    b.edit.getDialog()->reject();
    EXPECT_EQ(nullptr, UEditSpecDlg::_instance);
    EXPECT_FALSE(b.edit.getDialog()->isVisible());
}

}  // namespace
