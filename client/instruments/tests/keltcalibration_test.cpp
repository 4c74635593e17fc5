/*
 * Drives the KeltCalibration control as a user and a server would: acknowledgements deliver
 * counter values and units, key strokes and clicks do the rest. A sample pairs the counter of the
 * selected axis with the typed position, and Calc turns two samples into an offset and a gain that
 * are merely displayed. The raw counting button is the one that sends settings. The tests without
 * a connection check the grid and the unit texts on a control of their own.
 */
#include "client/instruments/keltcalibration.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

constexpr int kCounter = 900, kUnit = 901;

// Owns a control built without a parent widget. The destructor deletes the widget while c still
// exists, because members go after the destructor body.
struct Kelt {
    Kelt() : c("Calibration", nullptr) {
        // Index -1 lets the values of any axis through, and the control itself picks those of the
        // selected one.
        c.addAddress("Counter", kCounter, -1);
        c.addAddress("Unit", kUnit, -1);
    }
    ~Kelt() { delete c.widget; }
    QString text(QLabel* l) const { return l->text(); }
    KeltCalibration c;
};

// The text in the grid's cell, of a label or a button.
QString cellText(QWidget* top, int row, int column) {
    auto* grid = qobject_cast<QGridLayout*>(top->layout());
    QLayoutItem* item = grid ? grid->itemAtPosition(row, column) : nullptr;
    if (!item || !item->widget()) return "<none>";
    if (auto* l = qobject_cast<QLabel*>(item->widget())) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(item->widget())) return b->text();
    return "<other>";
}

class KeltOnline : public OnlineControlTest {
protected:
    std::unique_ptr<Kelt> make() {
        auto k = std::make_unique<Kelt>();
        wire(k->c);
        return k;
    }
    static void enter(QLineEdit* e, const QString& text) {
        // Selecting first makes the typed text replace the old one, and Return commits it.
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // A sample at the counter value the server reports and the position typed.
    void sample(Kelt& k, int counter, const QString& position) {
        // The counter must have arrived and the position must be committed before Set is clicked,
        // since Set stores whatever both are at that moment.
        ack(kCounter, k.c.getAxis(), counter);
        enter(k.c.getPositionEdit(), position);
        k.c.getSetButton()->click();
    }
};

}  // namespace

TEST(KeltBuild, TheGridAndItsStartValues) {
    Kelt k;
    QWidget* top = k.c.widget;
    const char* const texts[7][3] = {
        {"Axis No:", "<other>", "<none>"},
        {"Counter:", "0", "Raw Res Counter"},
        {"Position:", "<other>", "Set"},
        {"Sample Points:", "0", "Reset"},
        {"Calc", "<none>", ""},
        {"Offset:", "0", "<none>"},
        {"Gain:", "0", "<none>"},
    };
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(cellText(top, r, c), texts[r][c]) << r << "," << c;
    EXPECT_EQ(k.c.getAxisEdit()->text(), "1");
    // The user counts axes from 1, the control and the server from 0.
    EXPECT_EQ(k.c.getAxis(), 0);
    auto* v = qobject_cast<const QIntValidator*>(k.c.getAxisEdit()->validator());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->bottom(), 1);
    EXPECT_EQ(v->top(), 99);
    EXPECT_EQ(k.c.getPositionEdit()->getValue(), 0);
}

TEST_F(KeltOnline, TwoSamplesGiveOffsetAndGain) {
    auto k = make();
    sample(*k, 10000, "0");
    EXPECT_EQ(k->c.getSamplePointsLabel()->text(), "1");
    sample(*k, 30000, "1000");
    EXPECT_EQ(k->c.getSamplePointsLabel()->text(), "2");
    // The slope is 1000 / 20000 = 0.05, shown times 1e8 as 5000000. Position 0 belongs to counter
    // 10000, shown times 10 as 100000.
    k->c.getCalcButton()->click();
    EXPECT_EQ(k->c.getOffsetLabel()->text(), "100000");
    EXPECT_EQ(k->c.getGainLabel()->text(), "5000000");
    // The result is shown, not sent.
    EXPECT_TRUE(sets().empty());
}

TEST_F(KeltOnline, ThirdSetAndDegenerateSamplesChangeNothing) {
    auto k = make();
    k->c.getCalcButton()->click();  // no samples
    EXPECT_EQ(k->c.getOffsetLabel()->text(), "0");
    sample(*k, 10000, "0");
    k->c.getCalcButton()->click();  // one sample
    EXPECT_EQ(k->c.getOffsetLabel()->text(), "0");
    // Equal counters would make the slope divide by 30000 - 30000, or here 10000 - 10000, so Calc
    // leaves both labels alone.
    sample(*k, 10000, "500");  // equal counters
    k->c.getCalcButton()->click();
    EXPECT_EQ(k->c.getOffsetLabel()->text(), "0");
    EXPECT_EQ(k->c.getGainLabel()->text(), "0");
    // A third Set leaves the samples and their count.
    sample(*k, 50000, "900");
    EXPECT_EQ(k->c.getSamplePoints(), 2);
    EXPECT_EQ(k->c.getSamplePointsLabel()->text(), "2");
    EXPECT_EQ(k->c.getSampleCounter(1), 10000);
    EXPECT_EQ(k->c.getSamplePosition(1), 500);

    // Reset forgets the count only; equal positions compute nothing either.
    k->c.getResetButton()->click();
    EXPECT_EQ(k->c.getSamplePointsLabel()->text(), "0");
    // The old values stay in place until new samples overwrite them, so the count alone tells
    // which of them are valid.
    EXPECT_EQ(k->c.getSampleCounter(1), 10000);
    sample(*k, 20000, "700");
    sample(*k, 40000, "700");
    k->c.getCalcButton()->click();
    EXPECT_EQ(k->c.getOffsetLabel()->text(), "0");
    k->c.getResetButton()->click();
    sample(*k, 20000, "700");
    sample(*k, 40000, "900");
    // The slope is 200 / 20000 = 0.01, hence the gain 1000000. Position 0 would be 700 / 0.01 =
    // 70000 counts below 20000, at -50000, hence the offset -500000.
    k->c.getCalcButton()->click();
    EXPECT_EQ(k->c.getGainLabel()->text(), "1000000");
    EXPECT_EQ(k->c.getOffsetLabel()->text(), "-500000");
    k->c.getResetButton()->click();
    // Reset does not touch the results of the last calculation.
    EXPECT_EQ(k->c.getGainLabel()->text(), "1000000");
}

TEST_F(KeltOnline, TheCounterOfTheSelectedAxisShowsInHundreds) {
    auto k = make();
    struct Step {
        int index, value;
        const char* label;
    };
    // The steps build on one another: the value for index 1 is ignored while axis 0 is selected,
    // so the label still shows -123 from the step before. Division by 100 cuts towards zero, so 99
    // shows as 0.
    const Step steps[] = {
        {0, 12345, "123"},
        {0, -12345, "-123"},
        {1, 99900, "-123"},
        {0, 99, "0"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.index) + ":" + std::to_string(s.value));
        ack(kCounter, s.index, s.value);
        EXPECT_EQ(k->c.getCounterLabel()->text(), s.label);
    }
    // The label loses digits, but the control keeps the full value for sampling.
    EXPECT_EQ(k->c.getCounter(), 99);
    // Another axis: the label keeps the old value until its own arrives.
    enter(k->c.getAxisEdit(), "2");
    EXPECT_EQ(k->c.getAxis(), 1);
    EXPECT_EQ(k->c.getCounterLabel()->text(), "0");
    ack(kCounter, 1, 4200);
    EXPECT_EQ(k->c.getCounterLabel()->text(), "42");
}

TEST_F(KeltOnline, AnAcknowledgementWithoutValueIsNoCounter) {
    auto k = make();
    ack(kCounter, 0, 5000);
    const int before = client.acksSeen();
    // Header and reason word only.
    ASSERT_TRUE(fake.push({20, UC_ACK, kCounter, 0, 0, UC_REASON_OK}));
    // Waiting until the client has counted the message matters, since otherwise the checks below
    // could pass before it was handled.
    ASSERT_TRUE(guitest::waitUntil([&] { return client.acksSeen() > before; }));
    EXPECT_EQ(k->c.getCounterLabel()->text(), "50");
    EXPECT_EQ(k->c.getCounter(), 5000);
}

TEST_F(KeltOnline, TheUnitOfAnyAxisIsThePositionsUnit) {
    auto k = make();
    // The unit comes for index 5 while axis 0 is selected, and it is taken all the same.
    ack(kUnit, 5, 0x180 - 3);  // nanometres
    EXPECT_EQ(k->c.getPositionEdit()->getBaseUnit(), "m");
    EXPECT_EQ(k->c.getPositionEdit()->getInputPrefix(), 'n');
    // The device value stays; what the user types is counted in nanometres.
    enter(k->c.getPositionEdit(), "2 um");
    EXPECT_EQ(k->c.getPosition(), 2000);
}

// The position reads in the unit the server names, prefixed or not.
TEST(KeltCalibrationUnits, APositionReadsInTheUnitItsCodeNames) {
    // The low byte counts powers of a thousand around 0x80: 0x7D is three below and reads nano,
    // 0x7F is one below and reads milli. The part above it picks the unit, here 1 for m, 2 for V,
    // 4 for s and 0xF for percent.
    const struct {
        int code;
        const char* text;
    } cases[] = {{0x17D, "465 nm"}, {0x17E, "465 \u00b5m"}, {0x27F, "465 mV"},
                 {0x47C, "465 ps"}, {0x280, "465 V"},       {0xF80, "465 %"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Kelt k;
        k.c.setUnit(0, c.code);
        k.c.getPositionEdit()->setValue(465, false);
        EXPECT_EQ(k.c.getPositionEdit()->text(), QString::fromUtf8(c.text));
    }
}

TEST_F(KeltOnline, RawCountingSetsTheAxissSensor) {
    auto k = make();
    enter(k->c.getAxisEdit(), "3");
    k->c.getRawButton()->click();
    // The typed axis 3 is index 2 in every line. The comparison covers the order of the settings
    // as well as their values.
    EXPECT_EQ(sets(), (Lines{"1363,2=1000", "1319,2=100000", "1320,2=0", "1339,2=0", "1337,2=1",
                             "1369,2=-2000000000", "1370,2=2000000000"}));
}

TEST_F(KeltOnline, RawCountingSendsNothingWithoutAxisOrReadOnly) {
    auto k = make();
    // An empty axis field yields index -1, which must neither address a setting nor match an
    // incoming counter of that index.
    k->c.getAxisEdit()->clear();
    EXPECT_EQ(k->c.getAxis(), -1);
    k->c.getRawButton()->click();
    EXPECT_TRUE(sets().empty());
    // No counter value matches either.
    ack(kCounter, -1, 777);
    EXPECT_EQ(k->c.getCounterLabel()->text(), "0");

    // With a valid axis again, read-only mode is the one thing left that can hold the settings
    // back.
    enter(k->c.getAxisEdit(), "1");
    k->c.setReadOnly(true);
    k->c.getRawButton()->click();
    EXPECT_TRUE(sets().empty());
}

TEST_F(KeltOnline, APositionBeyond32BitsIsNoSample) {
    auto k = make();
    ack(kUnit, 0, 0x180);  // metres
    // 5000000 km are 5e9 m, beyond the int32 limit of 2147483647. Set then stores nothing, and the
    // next valid position becomes sample 0.
    sample(*k, 10000, "5000000 km");
    EXPECT_FALSE(k->c.isPositionValid());
    EXPECT_EQ(k->c.getSamplePoints(), 0);
    sample(*k, 10000, "7 m");
    EXPECT_TRUE(k->c.isPositionValid());
    EXPECT_EQ(k->c.getSamplePoints(), 1);
    EXPECT_EQ(k->c.getSamplePosition(0), 7);
}

TEST_F(KeltOnline, Screenshot) {
    auto k = make();
    ack(kUnit, 0, 0x180 - 3);
    sample(*k, 10000, "0");
    sample(*k, 30000, "1000");
    k->c.getCalcButton()->click();
    k->c.widget->setWindowTitle("Kelt calibration");
    k->c.widget->show();
    // The window must be on screen before its picture and its text sizes mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(k->c.widget));
    EXPECT_TRUE(guitest::saveScreenshot(k->c.widget, "kelt"));
    const QStringList cramped = guitest::textFitProblems(k->c.widget);
    EXPECT_TRUE(cramped.isEmpty()) << qPrintable(cramped.join('\n'));
}
