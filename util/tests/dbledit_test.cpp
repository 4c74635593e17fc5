/*
 * Drives a DblEdit with key and wheel events and checks the shown text, the stored number, the
 * background colour and the changed signal. The Edit helper pairs a visible widget with a spy on
 * that signal. Numbers come in through setNumber, which sends no signal in these tests, or through
 * typing and stepping, which do when the number is accepted.
 */
#include "util/dbledit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "util/tests/guitest.h"

namespace {

QString colorOf(const QWidget& w) {
    return w.palette().color(w.backgroundRole()).name();
}

struct Edit {
    explicit Edit(const QString& unit = "V") : changed(&edit, &DblEdit::changed) {
        // The bounds 0 and 0 mean no limit, as the tests set numbers like 2000 and -3e-9 on such a
        // widget.
        edit.configure(unit, 0, 0);
        edit.show();
    }
    void enter(const QString& text) {
        // The old text has to go first, or the keys would mix with the number and unit shown.
        // Return then ends the entry.
        edit.selectAll();
        edit.del();
        QTest::keyClicks(&edit, text);
        QTest::keyClick(&edit, Qt::Key_Return);
    }
    // -99 stands for no signal so far; no test expects it as a number.
    double last() const { return changed.isEmpty() ? -99 : changed.last().at(0).toDouble(); }
    // Must stay declared before changed: the spy connects to the widget while it is constructed.
    DblEdit edit;
    QSignalSpy changed;
};

TEST(DblEdit, ShowsNumbersWithPrefixAndUnit) {
    Edit e("V");
    struct Case {
        double number;
        const char* text;
    } cases[] = {
        {0.0015, "1.5 mV"}, {0, "0 V"}, {2000, "2 kV"}, {-3e-9, "-3 nV"}, {12.5, "12.5 V"}};
    for (const Case& c : cases) {
        e.edit.setNumber(c.number);
        EXPECT_EQ(QString::fromUtf8(c.text), e.edit.text());
    }
    Edit s("s");
    // Seconds turn into a time once they are large: 3725 = 1 * 3600 + 2 * 60 + 5.
    s.edit.setNumber(3725);
    EXPECT_EQ(QStringLiteral("01:02:05 h"), s.edit.text());
}

TEST(DblEdit, TypedPrefixBecomesTheDefaultForTheNextEntry) {
    Edit e("V");
    e.edit.setNumber(1);
    e.enter("2 k");
    EXPECT_EQ(2000, e.last());
    EXPECT_EQ('k', e.edit.getLastPrefix());
    EXPECT_EQ(QStringLiteral("2 kV"), e.edit.text());
    // The k of the entry before still applies, so a bare 3 means 3000.
    e.enter("3");
    EXPECT_EQ(3000, e.last());
    EXPECT_EQ(2, e.changed.count());
    e.enter("1:2:3 h");  // no time entry for volts
    EXPECT_EQ(2, e.changed.count());
}

TEST(DblEdit, BoundsColoursAndClamping) {
    Edit e("V");
    e.edit.configure("V", 0, 10);
    e.edit.setNumber(10);
    EXPECT_FALSE(e.edit.setNumber(10));
    QTest::keyClick(&e.edit, Qt::Key_Up);
    EXPECT_EQ(QStringLiteral("10 V"), e.edit.text());  // refused at the bound
    // With true as second argument 12 is cut to the bound 10, and the result true reports the cut.
    EXPECT_TRUE(e.edit.setNumber(12, true));
    EXPECT_EQ(10, e.edit.getNumber());
    EXPECT_FALSE(e.edit.setNumber(12));  // unlimited
    EXPECT_EQ(12, e.edit.getNumber());

    e.edit.setNumber(5);
    e.edit.selectAll();
    e.edit.del();
    QTest::keyClicks(&e.edit, "11");
    EXPECT_EQ(QColor("red").name(), colorOf(e.edit));
    QTest::keyClick(&e.edit, Qt::Key_Return);
    // Neither setNumber, nor the refused step, nor Return on a number out of range has sent a
    // signal.
    EXPECT_EQ(0, e.changed.count());
    QTest::keyClick(&e.edit, Qt::Key_Escape);
    EXPECT_EQ(QStringLiteral("5 V"), e.edit.text());
    EXPECT_EQ(QColor("white").name(), colorOf(e.edit));
    // Typing replaces the selected text. 7.5 lies within 0 to 10, so the field turns green while
    // the entry is still open.
    e.edit.selectAll();
    QTest::keyClicks(&e.edit, "7.5 V");
    EXPECT_EQ(QColor("lightgreen").name(), colorOf(e.edit));
    EXPECT_TRUE(guitest::saveScreenshot(&e.edit, "dbledit-editing"));
}

TEST(DblEdit, StepsByFivePercentWhateverTheModifiers) {
    Edit e("V");
    e.edit.setNumber(100);
    // An angle delta of 120 is one notch of a usual wheel, hence one step: 100 * 1.05 = 105.
    QWheelEvent wheel(QPointF(5, 5), e.edit.mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&e.edit, &wheel);
    EXPECT_EQ(QStringLiteral("105 V"), e.edit.text());
    // The signal may arrive later than the new text, so it is waited for.
    ASSERT_TRUE(guitest::waitUntil([&] { return e.changed.count() == 1; }));
    EXPECT_DOUBLE_EQ(105, e.last());
    QTest::keyClick(&e.edit, Qt::Key_Down);
    // Down divides by 1.05 and so undoes Up; taking 5 percent off 105 would give 99.75.
    EXPECT_EQ(QStringLiteral("100 V"), e.edit.text());

    e.edit.setNumber(-10);
    QTest::keyClick(&e.edit, Qt::Key_Up);
    EXPECT_EQ(QStringLiteral("-10.5 V"), e.edit.text());  // a negative number grows
}

// The tolerance is relative: 100.5 is 0.5 percent away from the shown 100 and leaves the text
// alone, while 102 exceeds 1 percent. The stored number follows in either case.
TEST(DblEdit, ToleranceKeepsTheShownText) {
    Edit e("V");
    e.edit.setTolerance(0.01);
    e.edit.setNumber(100);
    e.edit.setNumber(100.5);
    EXPECT_EQ(QStringLiteral("100 V"), e.edit.text());
    EXPECT_DOUBLE_EQ(100.5, e.edit.getNumber());
    e.edit.setNumber(102);
    EXPECT_EQ(QStringLiteral("102 V"), e.edit.text());
}

}  // namespace
