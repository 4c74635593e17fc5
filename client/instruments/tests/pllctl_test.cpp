/*
 * Types frequencies into a clock divider panel, switches its boxes and plays in server values,
 * then checks what is shown and sent. The frequencies expected here all fit 2e10 * R / (N * K): N
 * 400, R 1 and K 5 give 10 MHz. K itself comes from the two boxes as 5 * D / M. Typing searches
 * for a triple and sends it; server values change the display and send nothing. Tests that look at
 * a later step first empty the record with sets().
 */
#include "client/instruments/pllctl.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

#include "client/controls/tests/onlinecontrol.h"
#include "util/led.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

using Lines = std::vector<std::string>;

namespace {

// The order must match the name list in make(), which adds the loop index to DivN.
enum Addr { DivN = 700, DivR, DivK, Freq, Locked };

class PllOnline : public OnlineControlTest {
protected:
    void SetUp() override {
        OnlineControlTest::SetUp();
        box = new QVBoxLayout(&panel);
        pll = make(true);
        panel.show();
    }
    // Each control made here listens at the same addresses, so one ack reaches them all. The
    // layout has to exist before the first call.
    PllCtl* make(bool lockLed) {
        auto* c = new PllCtl(&panel, lockLed, 4);
        box->addWidget(c->widget);
        wire(*c);
        const char* const names[] = {"DivN", "DivR", "DivK", "Freq", "Locked"};
        for (int i = 0; i < 5; ++i) c->addAddress(names[i], DivN + i, 0);
        return c;
    }
    // The user types text into the edit and commits it.
    static void type(UnitEdit* edit, const QString& text) {
        // Typed keys replace the selection; without it they would be added to the text of an
        // earlier entry.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Text that is no number gives -1, a value that no test expects, so an empty edit cannot pass
    // for a frequency of 0.
    static double shown(UnitEdit* edit) {
        bool ok = false;
        const double n = edit->getNumber(&ok);
        return ok ? n : -1;
    }

    QWidget panel;
    QVBoxLayout* box = nullptr;
    PllCtl* pll = nullptr;
};

// The room a line edit gives its text: its contents less the text margins and the
// two pixels it keeps on either side.
int textRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom() does not fill in the frame width, and the style subtracts it when it works out
    // the contents, so it is set by hand.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect r = edit->style()
                        ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                        .marginsRemoved(edit->textMargins());
    return r.width() - 4;
}

}  // namespace

TEST(PllParams, FindsTheWorkedTriples) {
    struct Case {
        double f;
        int R, N, K;
    } cases[] = {
        {10e6, 1, 400, 5},
        {500e6, 1, 8, 5},
        {10e3, 1, 400000, 5},
        {123456789, 5, 162, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const Params p(c.f);
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.R, c.R);
        EXPECT_EQ(p.N, c.N);
        EXPECT_EQ(p.K, c.K);
    }
    // The target cannot be met exactly: 2e10 * 5 / (162 * 5) is 123456790.12, which is 1.12 Hz too
    // high.
    EXPECT_NEAR(Params(123456789).fin() - 123456789, 1.12, 0.01);
    for (double f : {0.0, -5.0, std::nan("")}) EXPECT_FALSE(Params(f).valid) << f;
}

TEST_F(PllOnline, TypedFrequencySendsTheTripleOnce) {
    type(pll->getDesiredEdit(), "10 MHz");
    EXPECT_EQ(sets(), (Lines{"700,0=400", "701,0=1", "702,0=5", "703,0=10000000"}));
    EXPECT_EQ(shown(pll->getObtainedEdit()), 10e6);
    EXPECT_EQ(shown(pll->getExtClockEdit()), 10e6);
    EXPECT_EQ(shown(pll->getDifferenceEdit()), 0);
    EXPECT_EQ(pll->getMultiplierBox()->currentText(), "1");
    EXPECT_EQ(pll->getDividerBox()->currentText(), "1");
    // The same frequency finds the same triple, and values equal to those last sent are not sent
    // again.
    type(pll->getDesiredEdit(), "10 MHz");
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(PllOnline, FoundDividerIsSentEvenBelowTheInputsRange) {
    type(pll->getDesiredEdit(), "500 MHz");
    EXPECT_EQ(pll->getNEdit()->getValue(), 8);
    EXPECT_EQ(pll->getREdit()->getValue(), 1);
    EXPECT_EQ(sets(), (Lines{"700,0=8", "701,0=1", "702,0=5", "703,0=500000000"}));
}

TEST_F(PllOnline, ChangingOnlyTheDividerBoxSendsKAndTheFrequency) {
    type(pll->getDesiredEdit(), "10 MHz");
    (void)sets();
    // The second entry is D = 2 with M still 1, so K goes from 5 to 10 and the frequency halves. N
    // and R are unchanged and stay out of the record. The desired value and the difference are
    // cleared, as they belonged to the search.
    pll->getDividerBox()->setCurrentIndex(1);
    EXPECT_EQ(sets(), (Lines{"702,0=10", "703,0=5000000"}));
    EXPECT_EQ(shown(pll->getObtainedEdit()), 5e6);
    EXPECT_EQ(pll->getDesiredEdit()->text(), "");
    EXPECT_EQ(pll->getDifferenceEdit()->text(), "");
    pll->getMultiplierBox()->setCurrentIndex(1);  // M 5 / D 2: K 2
    EXPECT_EQ(sets(), (Lines{"702,0=2", "703,0=25000000"}));
}

TEST_F(PllOnline, ServerValuesShowTheirFrequencyAndSendNothing) {
    type(pll->getDesiredEdit(), "10 MHz");
    (void)sets();
    // Twice the N halves the frequency. It no longer stems from the typed value, so the desired
    // and difference edits empty.
    ack(DivN, 0, 800);
    EXPECT_EQ(pll->getNEdit()->getValue(), 800);
    EXPECT_EQ(shown(pll->getObtainedEdit()), 5e6);
    EXPECT_EQ(shown(pll->getExtClockEdit()), 5e6);
    EXPECT_EQ(pll->getDesiredEdit()->text(), "");
    EXPECT_EQ(pll->getDifferenceEdit()->text(), "");
    ack(DivR, 0, 3);
    EXPECT_EQ(shown(pll->getObtainedEdit()), 15e6);
    ack(DivK, 0, 3);  // no such K: M 1, D 1
    EXPECT_EQ(pll->getK(), 5);
    // K = 1 stands for M 5 and D 1: 2e10 * 3 / (800 * 1) is 75 MHz.
    ack(DivK, 0, 1);
    EXPECT_EQ(pll->getK(), 1);
    EXPECT_EQ(shown(pll->getObtainedEdit()), 75e6);
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(PllOnline, EchoOfTheSentValuesKeepsTheBestEffortResult) {
    type(pll->getDesiredEdit(), "123456789 Hz");
    (void)sets();
    const QString difference = pll->getDifferenceEdit()->text();
    EXPECT_FALSE(difference.isEmpty());
    // These are the very values the search found. Just a changed value may clear the difference,
    // or each echo would wipe the result the user has asked for.
    ack(DivN, 0, 162);
    ack(DivR, 0, 5);
    ack(DivK, 0, 5);
    EXPECT_EQ(pll->getDifferenceEdit()->text(), difference);
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(PllOnline, ADividerOfZeroClearsTheFrequencies) {
    type(pll->getDesiredEdit(), "10 MHz");
    (void)sets();
    ack(DivN, 0, 0);
    EXPECT_EQ(pll->getObtainedEdit()->text(), "");
    EXPECT_EQ(pll->getExtClockEdit()->text(), "");
    // Changing a box then sends the new K but no frequency.
    pll->getDividerBox()->setCurrentIndex(1);
    // N is sent as well, because the 0 taken from the server differs from the 400 last sent.
    EXPECT_EQ(sets(), (Lines{"700,0=0", "702,0=10"}));
}

TEST_F(PllOnline, UnreachableFrequencyIsMarkedInvalidAndNothingIsSent) {
    type(pll->getDesiredEdit(), "0 Hz");
    EXPECT_EQ(pll->getDesiredEdit()->getStatus(), UnitEdit::StatusInvalid);
    EXPECT_EQ(sets(), Lines{});
    // The failed search leaves the divider edits untouched, here still empty.
    EXPECT_EQ(pll->getNEdit()->text(), "");
}

TEST_F(PllOnline, LockIndicatorFollowsLockedAlsoWhenHidden) {
    PllCtl* hidden = make(false);
    EXPECT_TRUE(pll->getLockLed()->isVisible());
    EXPECT_TRUE(pll->getLockLabel()->isVisible());
    EXPECT_FALSE(hidden->getLockLed()->isVisible());
    EXPECT_FALSE(hidden->getLockLabel()->isVisible());
    for (int locked : {1, 0}) {
        // Both controls get this value, so the LED that is not shown must still change colour.
        ack(Locked, 0, locked);
        const int expected = locked ? Led::green : Led::off;
        EXPECT_EQ(pll->getLockLed()->getColor(), expected);
        EXPECT_EQ(hidden->getLockLed()->getColor(), expected);
    }
}

TEST_F(PllOnline, EveryNumberIsShownWhole) {
    // A small panel: the edits keep the room of their widest texts.
    panel.resize(200, 150);
    // A row with a text is typed and its three numbers are not used; a row with an empty text is
    // set through server values. The last two give an awkwardly large and an awkwardly broken
    // frequency: 2e10 / (300751 * 10) is about 6650.02 Hz.
    const struct {
        const char* desired;
        int r, n, k;  // expert settings then
    } cases[] = {
        {"123456789 Hz", 0, 0, 0}, {"10.0001 kHz", 0, 0, 0}, {"499.999999 MHz", 0, 0, 0},
        {"", 16383, 40, 1},        {"", 1, 300751, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desired);
        if (*c.desired) {
            type(pll->getDesiredEdit(), c.desired);
        } else {
            ack(DivR, 0, c.r);
            ack(DivN, 0, c.n);
            ack(DivK, 0, c.k);
        }
        ASSERT_TRUE(guitest::waitUntil([&] { return panel.isVisible(); }));
        for (UnitEdit* e :
             {pll->getREdit(), pll->getNEdit(), pll->getExtClockEdit(), pll->getDesiredEdit(),
              pll->getObtainedEdit(), pll->getDifferenceEdit()}) {
            SCOPED_TRACE(e->text().toStdString());
            EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()), textRoom(e));
        }
    }
    // Empty edits would pass the width check without showing anything, so at least this one must
    // hold a number.
    EXPECT_FALSE(pll->getObtainedEdit()->text().isEmpty());
}

TEST_F(PllOnline, Screenshot) {
    type(pll->getDesiredEdit(), "123456789 Hz");
    ack(Locked, 0, 1);
    panel.resize(620, 260);
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "pll"));
}
