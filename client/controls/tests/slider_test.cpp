/*
 * Checks how bounds given as doubles become the integer range of a slider, how typed, keyed and
 * dragged positions are sent, and how server values move the handle. Bar builds a slider with no
 * parent, and SliderOnline wires one to address 200, index 0. What went out is read with sets(),
 * which returns the sends since its previous call, so each call also clears the ground for the
 * next check. The drag test sends mouse events to the point where the style draws the handle.
 */
#include "client/controls/slider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <memory>

#include "client/controls/edit.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

QColor background(QWidget* w) {
    // Asks for the Active group explicitly, so the answer does not depend on whether the window
    // has the focus.
    return w->palette().color(QPalette::Active, w->backgroundRole());
}

struct Bar {
    Bar(double min, double max, double step, double scale, const QString& caption = "Position",
        Qt::Orientation o = Qt::Horizontal)
        : s(caption, o, min, max, step, scale, nullptr, nullptr, nullptr) {}
    // The destructor body runs before the member s is destroyed, so the widget goes while its
    // Slider still exists.
    ~Bar() { delete s.widget; }
    Slider s;
};

// The centre of the slider's handle, where a press grabs it.
QPoint handleCentre(QSlider* bar) {
    // The option is filled by hand because QSlider::initStyleOption() is protected. Range,
    // position and direction all enter into where the style places the handle.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.tickPosition = bar->tickPosition();
    opt.tickInterval = bar->tickInterval();
    // Follows QSlider's own rule: a vertical slider has its maximum at the top, which the style
    // calls upside down, so the flag is the reverse of the inversion there. With the wrong flag
    // the style would report the mirrored handle position.
    opt.upsideDown = bar->orientation() == Qt::Horizontal ? bar->invertedAppearance()
                                                          : !bar->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return bar->style()
        ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar)
        .center();
}

void mouse(QWidget* w, QEvent::Type type, QPoint at) {
    // QMouseEvent's buttons are the state after the event, so a release has none held although the
    // left button caused it.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent() delivers at once, so the slider has already reacted when mouse() returns.
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST(SliderRange, BoundsAreTruncatedSwappedAndStepped) {
    struct Case {
        double min, max, step, scale;
        int low, high, single;
        bool inverted;
        const char* minText;
        const char* maxText;
    };
    // Bounds and step are multiplied by the scale and cut toward zero: -0.39 and 0.39 at scale 10
    // give -3.9 and 3.9, hence -3 and 3, and a step of 0.25 gives 2.5, hence 2. A minimum above
    // the maximum swaps the pair and sets the inverted flag. 2.5e9 does not fit an int and stops
    // at 2147483647.
    const Case cases[] = {
        {1, 100, 1, 1, 1, 100, 1, false, "1", "100"},
        {10, 0, 1, 1, 0, 10, 1, true, "10", "0"},
        {0, 1, 0.25, 10, 0, 10, 2, false, "0", "1"},
        {-0.39, 0.39, 0.1, 10, -3, 3, 1, false, "-0.39", "0.39"},
        {0, 2.5e9, 1, 1, 0, 2147483647, 1, false, "0", "2.5e+09"},
        {0, 10, 1, 0, 0, 10, 1, false, "0", "10"},  // a scale of 0 counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        Bar b(c.min, c.max, c.step, c.scale);
        EXPECT_EQ(b.s.getLow(), c.low);
        EXPECT_EQ(b.s.getHigh(), c.high);
        // A range wider than 2^30 is drawn halved (ARangeAcrossThe32BitsIsDrawnAndItsEndsAreSent).
        if (qint64(c.high) - c.low <= (1 << 30)) {
            EXPECT_EQ(b.s.slider()->minimum(), c.low);
            EXPECT_EQ(b.s.slider()->maximum(), c.high);
        }
        EXPECT_EQ(b.s.slider()->singleStep(), c.single);
        EXPECT_EQ(b.s.isInverted(), c.inverted);
        EXPECT_EQ(b.s.slider()->invertedAppearance(), c.inverted);
        // The labels keep the bounds as given.
        EXPECT_EQ(b.s.minLabel()->text(), c.minText);
        EXPECT_EQ(b.s.maxLabel()->text(), c.maxText);
    }
}

// A range across the 32 bits is drawn and its ends are sent; a wide one draws a
// bounded number of tick marks instead of one every ten units.
TEST(SliderRange, ARangeAcrossThe32BitsIsDrawnAndItsEndsAreSent) {
    const struct {
        double min, max;
        int low, high;
    } cases[] = {{-3e9, 0, -2147483647 - 1, 0},
                 {-1, 2147483647, -1, 2147483647},
                 {-3e9, 3e9, -2147483647 - 1, 2147483647},
                 {0, 1e9, 0, 1000000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        Bar b(c.min, c.max, 1, 1);
        b.s.widget->resize(590, 80);
        EXPECT_FALSE(b.s.widget->grab().isNull());
        QSlider* bar = b.s.slider();
        const qint64 span = qint64(bar->maximum()) - bar->minimum();
        // With a tick interval of 0 QSlider picks its spacing from the single and page steps, so
        // the page step stands in for it here.
        const int interval = bar->tickInterval() > 0 ? bar->tickInterval() : bar->pageStep();
        EXPECT_LE(span / interval, 1000);
        // Starts from the middle so that both moves below change the value, since QSlider reports
        // only changes. Each end is halved before the addition, which keeps the sum within an int,
        // and the spy is created afterwards so that this move is not counted.
        bar->setValue(bar->minimum() / 2 + bar->maximum() / 2);
        QSignalSpy sent(&b.s, qOverload<bool, int, int, int>(&Control::send));
        bar->setValue(bar->minimum());
        bar->setValue(bar->maximum());
        ASSERT_EQ(sent.size(), 2);
        // Argument 3 is the value. It has to be the full bound even where the bar itself runs over
        // a halved range.
        EXPECT_EQ(sent[0][3].toInt(), c.low);
        EXPECT_EQ(sent[1][3].toInt(), c.high);
        // A server value in the middle puts the handle in the middle.
        b.s.srvVal(int((qint64(c.low) + c.high) / 2));
        // The tolerance covers what halving and truncation lose: one unit in a span of 1e9 is only
        // 1e-9.
        EXPECT_NEAR(double(qint64(bar->value()) - bar->minimum()) / span, 0.5, 1e-6);
    }
}

TEST(SliderLayout, WithoutCaptionTheSliderStandsAlone) {
    Bar alone(0, 10, 1, 1, QString());
    // A child counts as visible only once its ancestors are shown, so without this call the three
    // checks for hidden parts would pass for the wrong reason.
    alone.s.widget->show();
    EXPECT_TRUE(alone.s.slider()->isVisible());
    EXPECT_FALSE(alone.s.lineEdit()->isVisible());
    EXPECT_FALSE(alone.s.minLabel()->isVisible());
    EXPECT_FALSE(alone.s.maxLabel()->isVisible());
    Bar captioned(0, 10, 1, 1);
    captioned.s.widget->show();
    EXPECT_TRUE(captioned.s.lineEdit()->isVisible());
    EXPECT_TRUE(captioned.s.minLabel()->isVisible());
}

TEST(SliderLayout, VerticalLabelsStandAtTheEndsTheyName) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted);
        Bar b(inverted ? 10 : 0, inverted ? 0 : 10, 1, 1, "Height", Qt::Vertical);
        b.s.widget->resize(160, 240);
        b.s.widget->show();
        QSlider* bar = b.s.slider();
        // The handle at the given max lies at the same end as the max label.
        bar->setValue(inverted ? b.s.getLow() : b.s.getHigh());
        // handleCentre() answers in the bar's own coordinates; mapping the point to the outer
        // widget lets it be compared with the positions of the labels.
        const int handleY = bar->mapTo(b.s.widget, handleCentre(bar)).y();
        const int maxY = b.s.maxLabel()->geometry().center().y();
        const int minY = b.s.minLabel()->geometry().center().y();
        EXPECT_LT(std::abs(handleY - maxY), std::abs(handleY - minY));
        EXPECT_GE(b.s.widget->minimumHeight(), 200);
    }
}

class SliderOnline : public OnlineControlTest {
protected:
    // The caller owns the result, and dropping it deletes the widget as well, so a loop can build
    // a fresh slider for each case.
    std::unique_ptr<Bar> make(double min, double max, double step, double scale) {
        auto b = std::make_unique<Bar>(min, max, step, scale);
        b->s.address = 200;
        b->s.index = 0;
        wire(b->s);
        return b;
    }
    // Leaves the text checked and coloured but not sent; a caller that wants it sent presses
    // Return once more.
    static void enter(Slider& s, const QString& text) {
        s.lineEdit()->clear();
        QTest::keyClicks(s.lineEdit(), text);
        QTest::keyClick(s.lineEdit(), Qt::Key_Return);
    }
};

// The Return that ends the typing checks and colours; the next one sends.
TEST_F(SliderOnline, TypedValueIsSentByTheSecondReturn) {
    auto b = make(0, 2, 0.1, 1000);
    enter(b->s, "1.5");
    EXPECT_EQ(background(b->s.lineEdit()), QColor("lightgreen"));
    EXPECT_EQ(sets(), Lines{});
    QTest::keyClick(b->s.lineEdit(), Qt::Key_Return);
    // 1.5 times the scale of 1000 gives 1500, the unit of both the telegram and the bar.
    EXPECT_EQ(sets(), (Lines{"200,0=1500"}));
    EXPECT_EQ(b->s.slider()->value(), 1500);
}

TEST_F(SliderOnline, TypedValuesAreTruncatedAndCheckedAgainstTheBounds) {
    struct Case {
        double min, max, scale;
        const char* text;
        bool good;
        Lines sent;
    };
    // 2.5 at scale 1000 would be 2500, above the limit of 2000, and is refused rather than
    // clamped. Bounds given as 10 and 0 accept 7 and refuse -1, just as 0 and 10 would.
    const Case cases[] = {
        {0, 1, 3, "0.9", true, {"200,0=2"}},  // trunc(2.7), no rounding
        {0, 2, 1000, "2.5", false, {}},
        {10, 0, 1, "-1", false, {}},
        {10, 0, 1, "7", true, {"200,0=7"}},
        // Not a number: red and kept, rather than taken as 0 and sent.
        {0, 2, 1000, "abc", false, {}},
        {0, 2, 1000, "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto b = make(c.min, c.max, 1, c.scale);
        const int before = b->s.slider()->value();
        enter(b->s, c.text);
        // The second Return is the one that sends, so pressing it here shows that a refused text
        // stays unsent even then.
        QTest::keyClick(b->s.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(background(b->s.lineEdit()), QColor(c.good ? "lightgreen" : "red"));
        EXPECT_EQ(sets(), c.sent);
        if (!c.good) {
            EXPECT_EQ(b->s.slider()->value(), before);
        }
    }
}

TEST_F(SliderOnline, KeyboardMovesAreSentAtOnceAndServerValuesMoveTheSliderSilently) {
    auto b = make(0, 100, 5, 1);
    ack(200, 0, 40);
    EXPECT_EQ(b->s.slider()->value(), 40);
    EXPECT_EQ(b->s.lineEdit()->text(), "40");
    EXPECT_EQ(background(b->s.lineEdit()), QColor(Qt::white));
    EXPECT_EQ(sets(), Lines{});
    QTest::keyClick(b->s.slider(), Qt::Key_Right);
    QTest::keyClick(b->s.slider(), Qt::Key_Right);
    // Each key press adds the step of 5 to the acknowledged 40, and each result goes out by
    // itself, without a timer or Return.
    EXPECT_EQ(sets(), (Lines{"200,0=45", "200,0=50"}));
    EXPECT_EQ(b->s.lineEdit()->text(), "50");
    b->s.changeValue(60);
    EXPECT_EQ(sets(), (Lines{"200,0=60"}));
    b->s.setReadOnly(true);
    QTest::keyClick(b->s.slider(), Qt::Key_Right);
    // changeValue(60) sent its value but left the bar at 50, so one step of 5 ends at 55.
    EXPECT_EQ(b->s.slider()->value(), 55);  // moves locally
    EXPECT_EQ(sets(), Lines{});
}

// While the button holds the slider, its position goes out on the timer, whether it
// moved or not, and once more on release; server values meanwhile are ignored.
TEST_F(SliderOnline, HeldSliderIsSentOnTheTimerAndOnRelease) {
    auto b = make(0, 100, 1, 1);
    b->s.updateInterval = 100;
    XSlider* bar = b->s.slider();
    b->s.widget->resize(300, 60);
    b->s.widget->show();
    ack(200, 0, 20);
    const QPoint grab = handleCentre(bar);
    mouse(bar, QEvent::MouseButtonPress, grab);
    ASSERT_TRUE(b->s.isMouseDown());
    mouse(bar, QEvent::MouseMove, grab + QPoint(60, 0));
    // How far 60 pixels carry the handle depends on the style and the width, so the value is read
    // back instead of being written into the test.
    const int held = bar->value();
    ASSERT_GT(held, 20);
    EXPECT_EQ(sets(), Lines{});  // the move itself waits for the timer
    const auto atHeld = [&](const UcTelegram& t) {
        return t.OpCode == UC_SET && t.Addr == 200 && t.Data[0] == held;
    };
    // Two sends of an unmoved position prove that the timer repeats it; counting them here does
    // not take them away from the later sets().
    ASSERT_TRUE(guitest::waitUntil([&] { return fake.countMatching(atHeld) >= 2; }));
    const auto when = fake.receivedAtMs(atHeld);
    // Half of the 100 ms interval, which leaves room for a first telegram that arrives late.
    EXPECT_GE(when[1] - when[0], 50);
    // A value of 3 would pull the handle out from under the mouse if it were applied during the
    // drag.
    ack(200, 0, 3);
    EXPECT_EQ(bar->value(), held);
    const std::string heldSet = "200,0=" + std::to_string(held);
    Lines ticks = sets();
    ASSERT_GE(ticks.size(), 2u);
    for (const std::string& t : ticks) EXPECT_EQ(t, heldSet);
    mouse(bar, QEvent::MouseButtonRelease, grab + QPoint(60, 0));
    EXPECT_FALSE(b->s.isMouseDown());
    // Called directly rather than waited for, so the late tick is certain to happen.
    b->s.timerDone();  // a tick after the release sends nothing
    Lines after = sets();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), heldSet);
    EXPECT_EQ(b->s.lineEdit()->text(), QString::number(held));
    // Ticks that were already due at the release are all the same position.
    for (const std::string& t : after) EXPECT_EQ(t, heldSet);
}

TEST(SliderScreenshot, BothOrientations) {
    QWidget both;
    auto* layout = new QHBoxLayout(&both);
    Slider h("Horizontal, 0 to 10", Qt::Horizontal, 0, 10, 1, 100, &both, nullptr, nullptr);
    Slider v("Vertical, 10 to 0", Qt::Vertical, 10, 0, 1, 100, &both, nullptr, nullptr);
    Slider bare(QString(), Qt::Horizontal, 0, 10, 1, 1, &both, nullptr, nullptr);
    layout->addWidget(h.widget, 0, Qt::AlignTop);
    layout->addWidget(v.widget);
    layout->addWidget(bare.widget, 0, Qt::AlignTop);
    // At scale 100 the value 250 stands for 2.5. The same value goes to the inverted vertical
    // slider, so the picture shows both directions at one reading; the bare slider has scale 1 and
    // takes 7 as it is.
    h.srvVal(250);
    v.srvVal(250);
    bare.srvVal(7);
    both.resize(640, 260);
    both.show();
    EXPECT_TRUE(guitest::saveScreenshot(&both, "slider_orientations"));
}
