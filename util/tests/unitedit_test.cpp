/*
 * Exercises a line edit that shows a device integer as a number with prefix and unit. Typed text
 * is read as a number, scaled to device units and leaves as changed on commit; a device value
 * comes in through setValue and is turned back into text. The edit moves between idle, editing,
 * waiting and invalid, and the tests follow it by its background colour, its text and a spy on
 * changed, which Edit bundles for one widget. Steps from keys, wheel or step() change the text
 * first and are committed later by a timer, so changed does not come at once.
 */
#include "util/unitedit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>

#include "base/testkit/tracecapture.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/tests/guitest.h"

namespace {

QString colorOf(const QWidget& w) {
    return w.palette().color(w.backgroundRole()).name();
}
// Green is text that could be committed, red is text or a value that cannot be used, greenyellow
// is a commit the device has yet to answer, and white is idle. The names are run through QColor so
// that both sides of a comparison have the same #rrggbb form.
const QString kGreen = QColor("lightgreen").name();
const QString kRed = QColor("red").name();
const QString kWaiting = QColor("greenyellow").name();
const QString kWhite = QColor("white").name();

// An edit on screen, configured for unit with factor 1 and range 0 to 10^6.
struct Edit {
    explicit Edit(const QString& unit = "Hz", bool immediate = true,
                  UnitEdit::DfltInputPf dflt = UnitEdit::InputPfShown, const QString& name = "f")
        : edit(nullptr, dflt, nullptr, immediate, name), changed(&edit, &UnitEdit::changed) {
        edit.configure(unit, ' ', 1, 0, 0, 1000000, false);
        edit.show();
    }
    void type(const QString& text) {
        edit.selectAll();
        edit.del();
        QTest::keyClicks(&edit, text);
    }
    void enter(const QString& text) {
        type(text);
        QTest::keyClick(&edit, Qt::Key_Return);
    }
    Int64 lastChanged() const {
        return changed.isEmpty() ? -99 : changed.last().at(0).toLongLong();
    }
    UnitEdit edit;
    QSignalSpy changed;
};

TEST(UnitEdit, TypedPrefixAndUnitAreCompletedOnCommit) {
    for (const char* typed : {"5k", "5 kH", "5 k", "5000 Hz", "5000"}) {
        SCOPED_TRACE(typed);
        Edit e;
        e.type(typed);
        EXPECT_EQ(kGreen, colorOf(e.edit));
        EXPECT_EQ(UnitEdit::StatusEditing, e.edit.getStatus());
        QTest::keyClick(&e.edit, Qt::Key_Return);
        EXPECT_EQ(QStringLiteral("5 kHz"), e.edit.text());
        ASSERT_EQ(1, e.changed.count());
        EXPECT_EQ(5000, e.lastChanged());
        EXPECT_EQ(kWhite, colorOf(e.edit));
        // InputPfShown takes the entry prefix from the text as shown after the commit, so even a
        // typed 5000 leaves k behind.
        EXPECT_EQ('k', e.edit.getEntryPrefix());
    }
}

TEST(UnitEdit, ReadsWhatTheUserTypes) {
    Edit e("Hz");
    // A valid text may still be incomplete: 5 kH has a usable number but lacks part of the unit.
    // The unit is matched without regard to case, as 5 khz shows, but the case of the prefix
    // counts: 7 mHz is 0.007 and 2.5 MHz is 2500000.
    struct Case {
        const char* text;
        double number;
        bool valid, incomplete;
    } cases[] = {
        {"5 kHz", 5000, true, false},
        {"5 khz", 5000, true, false},
        {"5 kH", 5000, true, true},
        {"5k", 5000, true, true},
        {"2.5 MHz", 2.5e6, true, false},
        {"7 mHz", 0.007, true, false},
        {"  12   Hz ", 12, true, false},
        {"abc", 0, false, true},
        {"", 0, false, true},
        {"3 \xb5Hz", 3e-6, true, false},  // Latin-1 micro sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool valid = !c.valid, incomplete = !c.incomplete;
        const double n =
            e.edit.getNumber(&valid, nullptr, &incomplete, QString::fromLatin1(c.text));
        if (c.valid) {
            EXPECT_NEAR(c.number, n, std::fabs(c.number) * 1e-12);
        }
        EXPECT_EQ(c.valid, valid);
        EXPECT_EQ(c.incomplete, incomplete);
    }
}

TEST(UnitEdit, ANewEditAcceptsOnlyMinusOneToOne) {
    UnitEdit edit(nullptr, UnitEdit::InputPfShown, nullptr, true, "n");
    edit.show();
    QTest::keyClicks(&edit, "2");
    EXPECT_EQ(kRed, colorOf(edit));
    EXPECT_FALSE(edit.getTextValid());
    edit.selectAll();
    edit.del();
    QTest::keyClicks(&edit, "1");
    EXPECT_EQ(kGreen, colorOf(edit));
    QTest::keyClick(&edit, Qt::Key_Escape);
    edit.setValue(25000);  // values from the device are shown whatever the range
    EXPECT_EQ(QStringLiteral("25 k"), edit.text());
    EXPECT_EQ(UnitEdit::StatusIdle, edit.getStatus());
}

TEST(UnitEdit, SecondsShowAsHoursMinutesSeconds) {
    Edit e("s");
    // From 60 up the text is in hours, minutes and seconds: 3725 is 1 × 3600 + 2 × 60 + 5. 59
    // still shows in plain seconds, and the hours can grow past two digits, 360000 / 3600 being
    // 100.
    struct Case {
        Int64 value;
        const char* text;
    } cases[] = {{3725, "01:02:05 h"},
                 {90, "00:01:30 h"},
                 {59, "59 s"},
                 {360000, "100:00:00 h"},
                 {60, "00:01:00 h"}};
    for (const Case& c : cases) {
        e.edit.setValue(c.value);
        EXPECT_EQ(QString::fromLatin1(c.text), e.edit.text());
    }
    e.edit.setValue(0);
    e.enter("1:2:5 h");
    EXPECT_EQ(3725, e.lastChanged());
    EXPECT_EQ(QStringLiteral("01:02:05 h"), e.edit.text());
    e.type("1:2 h");
    EXPECT_EQ(kRed, colorOf(e.edit));
    e.type("1:x:5 h");
    EXPECT_EQ(kRed, colorOf(e.edit));
}

TEST(UnitEdit, WithoutImmediateACommitWaitsForTheDevice) {
    Edit e("Hz", false);
    e.edit.setValue(10);
    // The edit stays read-only after this Return until setValue brings the device's answer, here
    // the same 20. With immediate set, as Edit does by default, it is white again right after the
    // commit.
    e.enter("20");
    EXPECT_EQ(20, e.lastChanged());
    EXPECT_EQ(kWaiting, colorOf(e.edit));
    EXPECT_EQ(UnitEdit::StatusWaiting, e.edit.getStatus());
    EXPECT_TRUE(e.edit.isReadOnly());
    QTest::keyClick(&e.edit, Qt::Key_Return);  // a commit without change keeps waiting
    EXPECT_TRUE(e.edit.isReadOnly());
    e.edit.setValue(20);
    EXPECT_FALSE(e.edit.isReadOnly());
    EXPECT_EQ(kWhite, colorOf(e.edit));
    EXPECT_EQ(QStringLiteral("20 Hz"), e.edit.text());
}

TEST(UnitEdit, PrefixesOfEntryAndDisplay) {
    UnitEdit edit(nullptr, UnitEdit::InputPfTyped, nullptr, true, "p");
    edit.configure("m", 'u', 1, 0, -1000000, 1000000, false);
    edit.setValue(0);
    EXPECT_EQ(QString::fromUtf8("0 \xc2\xb5m"), edit.text());  // zero in entryPrefix

    UnitEdit milli(nullptr, UnitEdit::InputPfTyped, nullptr, true, "q");
    milli.configure("m", 'm', 1, 0, -1000000, 1000000, false);
    EXPECT_DOUBLE_EQ(0.012, milli.getNumber(nullptr, nullptr, nullptr, "12"));

    UnitEdit nano(nullptr, UnitEdit::InputPfTyped, nullptr, true, "n");
    nano.configure("m", 'n', 1, 0, -1000000, 1000000, false);
    nano.setValue(5);
    nano.show();
    nano.selectAll();
    nano.del();
    // InputPfTyped adopts the prefix that was typed: 3 µm are 3000 device units of 1 nm, and the
    // entry prefix moves from n to u.
    QTest::keyClicks(&nano, "3 u");
    QTest::keyClick(&nano, Qt::Key_Return);
    EXPECT_EQ('u', nano.getEntryPrefix());
    EXPECT_EQ(3000, nano.getValue());

    UnitEdit fixed(nullptr, UnitEdit::InputPfFixed, nullptr, true, "r");
    fixed.configure("m", 'u', 1, 0, -1000000, 1000000, false);
    fixed.setValue(1);
    fixed.show();
    fixed.selectAll();
    fixed.del();
    // InputPfFixed still reads the typed prefix, 3 mm being 3000 units of 1 µm, but keeps u as the
    // entry prefix.
    QTest::keyClicks(&fixed, "3 mm");
    QTest::keyClick(&fixed, Qt::Key_Return);
    EXPECT_EQ('u', fixed.getEntryPrefix());
    EXPECT_EQ(3000, fixed.getValue());

    // Static shows the number in the entry prefix instead of moving on to 3 mm, and the text is
    // redone at once without a new value. The unknown selection and the negative resolution below
    // must leave that text as it is.
    fixed.setOutputPrefixSelection(UnitEdit::Static);
    EXPECT_EQ(QString::fromUtf8("3000 \xc2\xb5m"), fixed.text());
    fixed.setOutputPrefixSelection(UnitEdit::OutputPfSelect(3));  // ignored
    EXPECT_EQ(UnitEdit::Static, fixed.getOutputPrefixSelection());
    fixed.setResolution(-1);  // ignored
    EXPECT_EQ(QString::fromUtf8("3000 \xc2\xb5m"), fixed.text());
}

TEST(UnitEdit, UnsignedValuesAndFormulas) {
    UnitEdit edit(nullptr, UnitEdit::InputPfShown, nullptr, true, "u");
    edit.setInputUnsigned(true);
    // Read as unsigned, the 64 bits of -1 are 2^64 - 1. A negative number has no unsigned
    // counterpart and is cut to 0.
    EXPECT_DOUBLE_EQ(18446744073709551615.0, edit.value2Number(-1));
    EXPECT_EQ(0, edit.number2Value(-5));

    UnitEdit formula(nullptr, UnitEdit::InputPfShown, nullptr, true, "v");
    formula.configure("V", 'k', 1, 0, 0, 1000, false);
    formula.setFormulas("x", "x");
    formula.setValue(5);
    EXPECT_EQ(QStringLiteral("5 kV"), formula.text());
    // The first formula turns the device value into what is shown and the second goes back; both
    // are in prefix notation. 5 becomes 10 kV, redrawn without a new setValue, and 10000 V give 10
    // kV / 2, that is 5 units of 1 kV.
    formula.setFormulas("*(2, x)", "/(x, 2)");
    EXPECT_EQ(QStringLiteral("10 kV"), formula.text());
    EXPECT_EQ(5, formula.number2Value(10000));
}

TEST(UnitEdit, AFailingFormulaShowsRedAndSendsNothing) {
    testkit::TraceCapture trace;
    Edit e("Hz");
    e.edit.setValue(7);
    // Here just the way from text to value fails, so a typed number cannot be converted: no
    // signal, the value unchanged and step refused. The second setFormulas turns this round, so
    // that it is a value from the device that cannot be shown.
    e.edit.setFormulas(QString(), "foo(x)");
    e.type("3");
    EXPECT_EQ(kRed, colorOf(e.edit));
    QTest::keyClick(&e.edit, Qt::Key_Return);
    EXPECT_EQ(0, e.changed.count());
    EXPECT_EQ(7, e.edit.getValue());
    EXPECT_FALSE(e.edit.step(1));
    e.edit.setFormulas("foo(x)", QString());
    e.edit.setValue(9);  // a value arriving through a failing formula
    EXPECT_EQ(kRed, colorOf(e.edit));
    EXPECT_TRUE(trace.contains("foo"));
}

TEST(UnitEdit, ToleranceKeepsNearlyEqualTexts) {
    Edit e("Hz");
    // The tolerance is a fraction, so 0.001 means 0.1 %. After the refused setTolerance(1) it
    // still holds: 100250 lies about 0.05 % from 100200 and the text stays.
    e.edit.setTolerance(0.001);
    e.edit.setValue(100000);
    EXPECT_EQ(QStringLiteral("100 kHz"), e.edit.text());
    e.edit.setValue(100050);  // 0.05 %
    EXPECT_EQ(QStringLiteral("100 kHz"), e.edit.text());
    e.edit.setValue(100200);  // 0.2 %
    EXPECT_EQ(QStringLiteral("100.2 kHz"), e.edit.text());
    e.edit.setTolerance(1);  // ignored
    e.edit.setValue(100250);
    EXPECT_EQ(QStringLiteral("100.2 kHz"), e.edit.text());
}

TEST(UnitEdit, ValuesArrivingWhileTypingWaitForEscape) {
    Edit e("Hz");
    e.edit.setValue(10);
    e.type("x");
    EXPECT_EQ(kRed, colorOf(e.edit));
    // The new value is kept but does not touch the text being typed. Escape then shows 30, the
    // latest value, and not the 10 from before the typing; F5 drops typed text the same way.
    e.edit.setValue(30);
    EXPECT_EQ(QStringLiteral("x"), e.edit.text());
    QTest::keyClick(&e.edit, Qt::Key_Escape);
    EXPECT_EQ(QStringLiteral("30 Hz"), e.edit.text());
    EXPECT_EQ(kWhite, colorOf(e.edit));
    e.type("4");
    QTest::keyClick(&e.edit, Qt::Key_F5);
    EXPECT_EQ(QStringLiteral("30 Hz"), e.edit.text());
}

TEST(UnitEdit, LimitsAverageAndInvalidMarks) {
    Edit e("Hz");
    e.edit.configure("Hz", ' ', 1, 0, 0, 100, false);
    // The second argument asks for limiting to the range 0 to 100, and the result tells whether
    // that was needed: 150 becomes 100 and -4 becomes 0. Without it the value is taken as it is,
    // so 150 stays 150.
    EXPECT_TRUE(e.edit.setValue(150, true));
    EXPECT_EQ(100, e.edit.getValue());
    EXPECT_TRUE(e.edit.setValue(-4, true));
    EXPECT_EQ(0, e.edit.getValue());
    EXPECT_FALSE(e.edit.setValue(0, true));
    EXPECT_FALSE(e.edit.setValue(150));
    EXPECT_EQ(150, e.edit.getValue());

    e.edit.setEnabled(false);
    // Three values are collected without a change of text, and the fourth shows the mean: (1 + 2 +
    // 2 + 2) / 4 is 1.75, cut to 1 because the result is a whole device value.
    e.edit.averageCount = 4;
    EXPECT_FALSE(e.edit.setValue(1));
    EXPECT_FALSE(e.edit.setValue(2));
    EXPECT_FALSE(e.edit.setValue(2));
    EXPECT_EQ(QStringLiteral("150 Hz"), e.edit.text());
    e.edit.setValue(2);
    EXPECT_EQ(QStringLiteral("1 Hz"), e.edit.text());

    e.edit.setInvalid(true);
    EXPECT_EQ(kRed, colorOf(e.edit));
    e.edit.setInvalid(false);
    EXPECT_EQ(kWhite, colorOf(e.edit));
    e.edit.setDefaultColor(QColor("lightgray"));
    EXPECT_EQ(QColor("lightgray").name(), colorOf(e.edit));
}

TEST(UnitEdit, SetValueAndCommitSendsTheNewValue) {
    Edit e("Hz");
    e.edit.setValue(10);
    e.edit.setValueAndCommit(20);
    EXPECT_EQ(20, e.lastChanged());
    EXPECT_EQ(1, e.changed.count());
    e.edit.setValueAndCommit(20);
    EXPECT_EQ(1, e.changed.count());
    e.edit.setNumber(0.03, false, true);  // kHz? no: in inputPrefix units, here Hz
    EXPECT_EQ(0, e.edit.getValue());
}

TEST(UnitEdit, Int64IsConnectedByItsSignatureText) {
    Edit e("Hz");
    // SIGNAL and SLOT texts are matched at run time, so a differently spelled argument type would
    // still compile. It would show up here as an invalid spy or a refused connect.
    QSignalSpy byText(&e.edit, SIGNAL(changed(Int64)));
    ASSERT_TRUE(byText.isValid());
    Savable receiver(nullptr, "r", "o", true);
    EXPECT_TRUE(
        QObject::connect(&e.edit, SIGNAL(changed(Int64)), &receiver, SLOT(setValue(long long))));
    e.enter("42");
    ASSERT_EQ(1, byText.count());
    EXPECT_EQ(42, byText.at(0).at(0).toLongLong());
    EXPECT_EQ(QStringLiteral("42"), receiver.getValue());
}

// ---- Steps ----

TEST(UnitEditSteps, RelativeStepsReturnToTheStart) {
    Edit e("Hz");
    // The default relative step is 10 × 0.1 %, that is 1 %. From 101 it is 1.01, which must come
    // out as one whole unit so that going down ends at 100 again.
    e.edit.setValue(100);
    EXPECT_TRUE(e.edit.step(1));
    EXPECT_EQ(QStringLiteral("101 Hz"), e.edit.text());
    EXPECT_TRUE(e.edit.step(-1));
    EXPECT_EQ(QStringLiteral("100 Hz"), e.edit.text());
    QTest::keyClick(&e.edit, Qt::Key_Up);
    EXPECT_EQ(QStringLiteral("101 Hz"), e.edit.text());
    QTest::keyClick(&e.edit, Qt::Key_Down);
    EXPECT_EQ(QStringLiteral("100 Hz"), e.edit.text());
}

TEST(UnitEditSteps, WheelNotchesCountByModifiers) {
    // A delta of 120 is one wheel notch, here 1 % of 100. Shift or Ctrl multiplies the step by 10,
    // both together by 100, which gives 110 and 200. The edit is made anew for each case, so that
    // each starts from 100.
    struct Case {
        Qt::KeyboardModifiers mods;
        int delta;
        const char* text;
    } cases[] = {
        {Qt::NoModifier, 120, "101 Hz"},
        {Qt::ShiftModifier, 120, "110 Hz"},
        {Qt::ControlModifier, 120, "110 Hz"},
        {Qt::ShiftModifier | Qt::ControlModifier, 120, "200 Hz"},
        {Qt::NoModifier, -120, "99 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Edit e("Hz");
        e.edit.setValue(100);
        QWheelEvent wheel(QPointF(5, 5), e.edit.mapToGlobal(QPoint(5, 5)), QPoint(),
                          QPoint(0, c.delta), Qt::NoButton, c.mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&e.edit, &wheel);
        EXPECT_TRUE(wheel.isAccepted());
        EXPECT_EQ(QString::fromLatin1(c.text), e.edit.text());
    }
}

TEST(UnitEditSteps, QuickStepsSendOneValue) {
    Edit e("Hz");
    e.edit.setValue(100);
    for (int i = 0; i < 3; ++i) QTest::keyClick(&e.edit, Qt::Key_Up);
    EXPECT_EQ(0, e.changed.count());
    ASSERT_TRUE(guitest::waitUntil([&] { return e.changed.count() > 0; }));
    EXPECT_EQ(103, e.lastChanged());
    EXPECT_EQ(1, e.changed.count());  // the single-shot timer fired once for all three
}

TEST(UnitEditSteps, MinimumStepsZeroAndBounds) {
    Edit e("Hz");
    e.edit.configure("Hz", ' ', 1, 0, -1000, 100, false);
    e.edit.setValue(0);
    EXPECT_TRUE(e.edit.step(1));  // 1 % of 0 is 0: one device unit
    EXPECT_EQ(QStringLiteral("1 Hz"), e.edit.text());
    EXPECT_EQ(UnitEdit::StatusEditing, e.edit.getStatus());  // until the step timer commits
    // Escape drops the step before its timer commits it; otherwise the edit would still be in its
    // editing state and hold back the text of the next setValue.
    QTest::keyClick(&e.edit, Qt::Key_Escape);
    e.edit.setValue(-500);
    EXPECT_TRUE(e.edit.step(-1));  // the magnitude of 1 % of it, downwards
    EXPECT_EQ(QStringLiteral("-505 Hz"), e.edit.text());
    QTest::keyClick(&e.edit, Qt::Key_Escape);
    e.edit.setValue(100);
    EXPECT_FALSE(e.edit.step(1));
    EXPECT_EQ(QStringLiteral("100 Hz"), e.edit.text());

    UnitEdit fine(nullptr, UnitEdit::InputPfShown, nullptr, true, "fine");
    fine.configure("m", 'u', 1, 0, -1000000, 1000000, false);
    fine.setValue(1);  // 1 µm, so the last shown digit is 1 nm but one unit is 1 µm
    // Both step sizes are given as 0, so the least step applies, and it is one device unit: 1 µm
    // down from 1 µm shows 0 µm, where a step of 1 nm would be lost in rounding.
    fine.changeStep(QString(), false, 0, 0);
    EXPECT_TRUE(fine.step(-1));
    EXPECT_EQ(QString::fromUtf8("0 \xc2\xb5m"), fine.text());

    Edit top("Hz");
    top.edit.configure("Hz", ' ', 1, 0, 0, 0, false);
    top.edit.setValue(std::numeric_limits<Int64>::max());
    top.edit.step(1);  // the neighbouring value is taken without overflow
}

TEST(UnitEditSteps, AbsoluteStepFollowsValuesUntilTheDialogWasOpened) {
    UnitEdit edit(nullptr, UnitEdit::InputPfShown, nullptr, true, "abs");
    edit.configure("m", 'm', 1, 0, -1000000, 1000000, false);
    edit.setValue(5);
    // The absolute step is kept as text in the plain unit, so 1 mm reads 0.001. Until the step
    // dialog has been opened, setValue derives it anew, which is why the 2 mm are gone after
    // setValue(6) while the later 3 mm survive setValue(7).
    EXPECT_EQ(QStringLiteral("0.001"), edit.getAbsStep()->getValue());
    edit.setAbsoluteStepsize("2 mm");
    EXPECT_EQ(QStringLiteral("0.002"), edit.getAbsStep()->getValue());
    edit.setValue(6);
    EXPECT_EQ(QStringLiteral("0.001"), edit.getAbsStep()->getValue());
    QthResponderScope scope([](QthModalRequest& r) { r.triggerAction("Step Width..."); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(&edit, &event);
    ASSERT_NE(nullptr, edit.getStepDialog());
    edit.setAbsoluteStepsize("3 mm");
    edit.setValue(7);
    EXPECT_EQ(QStringLiteral("0.003"), edit.getAbsStep()->getValue());

    edit.getStepDialog()->getAbsRadio()->setChecked(true);
    edit.getStepDialog()->getAbsEdit()->setText("2 mm");
    edit.getStepDialog()->accept();
    EXPECT_EQ(QStringLiteral("0"), edit.getStepIsRel()->getValue());
    EXPECT_TRUE(edit.step(1));
    EXPECT_EQ(QStringLiteral("9 mm"), edit.text());
}

TEST(UnitEditMenu, ReplacesTheStandardUndoAndOffersStepsAndPrefixes) {
    Edit e("Hz");
    e.edit.setValue(100);
    QStringList choices;
    bool undoEnabled = true, prefixEnabled = false;
    qRegisterMetaType<QMenu*>();
    QSignalSpy created(&e.edit, &UnitEdit::contextMenuCreated);
    const auto open = [&](const QString& pick) {
        QthResponderScope scope([&](QthModalRequest& r) {
            choices = r.choices;
            undoEnabled = r.findAction("Undo")->isEnabled();
            prefixEnabled = r.findAction("Unit Prefix")->isEnabled();
            if (!pick.isEmpty()) {
                EXPECT_TRUE(r.triggerAction(pick));
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3),
                                e.edit.mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(&e.edit, &event);
    };
    open(QString());
    EXPECT_EQ(1, created.count());
    EXPECT_EQ(1, choices.count("Undo"));
    EXPECT_FALSE(choices.contains("Redo"));
    for (const QString& c : choices) EXPECT_FALSE(c.contains("Unicode")) << c.toStdString();
    EXPECT_TRUE(choices.contains("Step Width..."));
    EXPECT_TRUE(choices.contains("Unit Prefix > Dynamic"));
    EXPECT_TRUE(choices.contains("Unit Prefix > Static"));
    EXPECT_TRUE(choices.contains("Unit Prefix > Use Input"));
    EXPECT_FALSE(undoEnabled);
    EXPECT_TRUE(prefixEnabled);

    // Undo means going back to the device value, so it was off while nothing had been typed and
    // gives 100 Hz here.
    e.type("200");
    open("Undo");
    EXPECT_TRUE(undoEnabled);
    EXPECT_EQ(QStringLiteral("100 Hz"), e.edit.text());

    e.edit.configure("Hz", 'k', 1, 0, 0, 1000000, false);
    e.edit.setValue(1);
    open("Unit Prefix > Static");
    EXPECT_EQ(UnitEdit::Static, e.edit.getOutputPrefixSelection());
    EXPECT_EQ(QStringLiteral("1 kHz"), e.edit.text());

    e.edit.configure("", 'X', 1, 0, 0, 1000000, false);
    open(QString());
    EXPECT_FALSE(prefixEnabled);
}

TEST(UnitEditMenu, StepDialogShowsAndStoresTheStepSettings) {
    Edit e("Hz");
    e.edit.setValue(100);
    QthResponderScope scope([](QthModalRequest& r) { r.triggerAction("Step Width..."); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), QPoint(3, 3));
    QApplication::sendEvent(&e.edit, &event);
    StepDialog* dialog = e.edit.getStepDialog();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QStringLiteral("Step Width Up/Down/Wheel"), dialog->windowTitle());
    EXPECT_EQ(0, dialog->getRelSpin()->minimum());
    EXPECT_EQ(1000, dialog->getRelSpin()->maximum());
    EXPECT_EQ(QStringLiteral("  [0.1%]"), dialog->getRelSpin()->suffix());
    EXPECT_EQ(10, dialog->getRelSpin()->value());
    EXPECT_TRUE(dialog->getRelRadio()->isChecked());
    EXPECT_EQ(QStringLiteral("1 Hz"), dialog->getAbsEdit()->text());
    EXPECT_TRUE(guitest::saveScreenshot(dialog, "unitedit-step-dialog"));

    dialog->getAbsEdit()->setText("nonsense");
    EXPECT_FALSE(dialog->getOkButton()->isEnabled());
    dialog->getAbsEdit()->setText("5");
    EXPECT_TRUE(dialog->getOkButton()->isEnabled());
    // The spin box counts in 0.1 %, so 50 is 5 %, and 5 % of 100 leads to the 105 Hz at the end.
    // The absolute 5 is stored as well, in plain Hz, although relative stepping stays selected.
    dialog->getRelSpin()->setValue(50);
    QTest::mouseClick(dialog->getOkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(QStringLiteral("50"), e.edit.getRelStep()->getValue());
    EXPECT_EQ(QStringLiteral("5"), e.edit.getAbsStep()->getValue());
    EXPECT_TRUE(e.edit.step(1));
    EXPECT_EQ(QStringLiteral("105 Hz"), e.edit.text());
}

TEST(UnitEditMenu, StepGroupsShareTheirSettings) {
    Edit a("Hz", true, UnitEdit::InputPfShown, "a");
    Edit b("Hz", true, UnitEdit::InputPfShown, "b");
    Edit other("Hz", true, UnitEdit::InputPfShown, "c");
    a.edit.groupName = b.edit.groupName = "freq";
    other.edit.groupName = "gain";
    // stepChanged carries the sender's group name first, and changeStep takes the settings where
    // that name equals the receiver's own. Both edits are connected alike, so it is the name gain
    // that keeps other at 10.
    QObject::connect(&a.edit, &UnitEdit::stepChanged, &b.edit, &UnitEdit::changeStep);
    QObject::connect(&a.edit, &UnitEdit::stepChanged, &other.edit, &UnitEdit::changeStep);
    QSignalSpy spy(&a.edit, &UnitEdit::stepChanged);
    a.edit.setValue(100);
    QthResponderScope scope([](QthModalRequest& r) { r.triggerAction("Step Width..."); });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), QPoint(3, 3));
    QApplication::sendEvent(&a.edit, &event);
    a.edit.getStepDialog()->getRelSpin()->setValue(20);
    a.edit.getStepDialog()->accept();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(QStringLiteral("freq"), spy.at(0).at(0).toString());
    EXPECT_EQ(QStringLiteral("20"), b.edit.getRelStep()->getValue());
    EXPECT_EQ(QStringLiteral("10"), other.edit.getRelStep()->getValue());
}

TEST(UnitEdit, FocusSelectsTheTextWhenTheOptionIsSet) {
    for (bool option : {true, false}) {
        SCOPED_TRACE(option);
        UnitEdit edit(nullptr, UnitEdit::InputPfShown, &option, true, "focus");
        edit.configure("Hz", ' ', 1, 0, 0, 1000, false);
        edit.setValue(12);
        edit.show();
        QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);  // Tab would select anyway
        QApplication::sendEvent(&edit, &focus);
        // The selection may come later than sendEvent returns. The true case waits for it, and the
        // false case runs the pending events first so that a late selection would be seen.
        if (option) {
            EXPECT_TRUE(guitest::waitUntil([&] { return edit.selectedText() == "12 Hz"; }));
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(edit.selectedText().isEmpty());
        }
    }
}

TEST(UnitEditMenu, CancelStoresNothing) {
    Edit e("Hz");
    e.edit.setValue(100);
    // Opens the dialog by calling the slot by name, without the menu. The second call below shows
    // the same dialog object again, so the rejected 70 has to be overwritten there.
    QMetaObject::invokeMethod(&e.edit, "configureStep");
    StepDialog* dialog = e.edit.getStepDialog();
    ASSERT_NE(nullptr, dialog);
    dialog->getRelSpin()->setValue(70);
    dialog->reject();
    EXPECT_EQ(QStringLiteral("10"), e.edit.getRelStep()->getValue());
    QMetaObject::invokeMethod(&e.edit, "configureStep");
    EXPECT_EQ(10, dialog->getRelSpin()->value());  // refreshed from the stored settings
}

TEST(UnitEdit, ScreenshotOfTheFourStates) {
    Edit idle, editing, invalid, waiting("Hz", false);
    idle.edit.setValue(1500);
    editing.edit.setValue(1500);
    editing.type("2.5k");
    invalid.edit.setValue(1500);
    invalid.type("2.5 kq");
    waiting.edit.setValue(1500);
    waiting.enter("3k");
    const QList<UnitEdit*> edits{&idle.edit, &editing.edit, &invalid.edit, &waiting.edit};
    // The extra 30 are the three gaps of 10 between the four edits.
    QImage out(edits[0]->width(), 4 * edits[0]->height() + 30, QImage::Format_RGB32);
    out.fill(QColor("dimgray"));
    QPainter painter(&out);
    for (int i = 0; i < 4; ++i)
        painter.drawPixmap(0, i * (edits[i]->height() + 10), edits[i]->grab());
    painter.end();
    EXPECT_EQ(kWhite, colorOf(idle.edit));
    EXPECT_EQ(kGreen, colorOf(editing.edit));
    EXPECT_EQ(kRed, colorOf(invalid.edit));
    EXPECT_EQ(kWaiting, colorOf(waiting.edit));
    EXPECT_TRUE(guitest::saveScreenshot(out, "unitedit-idle-editing-invalid-waiting"));
}

}  // namespace
