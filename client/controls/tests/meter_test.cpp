/*
 * Checks that a meter turns server values into the position of a horizontal bar, a vertical bar or
 * a dial. The tests before MeterOnline use a Meter directly on a local QWidget, some of them with
 * hand-made acknowledgements; the last one receives its values over the fixture's connection. A
 * bar shows the raw value divided by the scale and clipped to the limits. A dial shows it
 * multiplied by a unit factor and wrapped at the period.
 */
#include "client/controls/meter.h"

#include <gtest/gtest.h>

#include <QDial>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include "base/telegram.h"
#include "client/controls/tests/onlinecontrol.h"
#include "util/tests/guitest.h"

namespace {

// Hands the control an acknowledgement without a connection. The first word counts the bytes after
// itself: six of the seven words make 6 * 4 = 24. The index is fixed at 0, as in the tests'
// addAddress() calls.
void ackNamed(Control& c, int address, int value) {
    int words[] = {24, UC_ACK, address, 0, 0, UC_REASON_OK, value};
    c.ackTel(reinterpret_cast<UcAckTelegram*>(words));
}

// Null when the meter holds a dial, so a null check also tests which kind was built. Fetch the
// pointer again after a style change, which can replace the indicator.
QSlider* slider(const Meter& m) {
    return qobject_cast<QSlider*>(m.getIndicator());
}

QDial* dial(const Meter& m) {
    return qobject_cast<QDial*>(m.getIndicator());
}

}  // namespace

TEST(Meter, EachStyleBuildsItsIndicator) {
    QWidget panel;
    const struct {
        int style;
        double left, right;
        MeterStyle stored;
        Qt::Orientation orientation;  // of a bar
        QSlider::TickPosition ticks;
        bool leftShown, rightShown;
        // A tenth of the distance between the limits, at least 1: 50 and -250 are 300 apart and
        // give 30, 0 and 5 give 1. The limits count before truncation: -3.7 and 96.9 are 100.6
        // apart and give 10, while -3 and 96 would give 9 in whole numbers.
        int pageStep;
    } cases[] = {
        {0, 0, 100, MeterHorizontal, Qt::Horizontal, QSlider::TicksAbove, true, true, 10},
        {2, 0, 100, MeterVertical, Qt::Vertical, QSlider::TicksLeft, false, true, 10},
        {7, -3.7, 96.9, MeterHorizontal, Qt::Horizontal, QSlider::TicksAbove, true, true, 10},
        {-1, 0, 5, MeterHorizontal, Qt::Horizontal, QSlider::TicksAbove, true, true, 1},
        {2, 50, -250, MeterVertical, Qt::Vertical, QSlider::TicksLeft, false, true, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Meter m("Z", &panel, 1, c.left, c.right, MeterStyle(c.style), 1);
        EXPECT_EQ(m.getStyle(), c.stored);
        ASSERT_NE(slider(m), nullptr);
        EXPECT_EQ(slider(m)->orientation(), c.orientation);
        EXPECT_EQ(slider(m)->tickPosition(), c.ticks);
        EXPECT_EQ(slider(m)->pageStep(), c.pageStep);
        // Truncation is toward zero, so -3.7 becomes -3. With 50 and -250 the minimum is still 50:
        // the constructor keeps reversed limits in the order given, whereas the setters swap them.
        EXPECT_EQ(slider(m)->minimum(), int(c.left));
        EXPECT_FALSE(slider(m)->isEnabled());
        EXPECT_EQ(slider(m)->focusPolicy(), Qt::NoFocus);
        // The panel is never shown, so isVisible() would be false for both labels; isVisibleTo()
        // tells whether the label itself was hidden.
        EXPECT_EQ(m.getLeftLabel()->isVisibleTo(m.widget), c.leftShown);
        EXPECT_EQ(m.getRightLabel()->isVisibleTo(m.widget), c.rightShown);
        EXPECT_EQ(m.getLeftLabel()->text(), QString::number(int(c.left)));
        EXPECT_EQ(m.getRightLabel()->text(), QString::number(int(c.right)));
    }
}

TEST(Meter, TheDialWrapsAtItsPeriod) {
    QWidget panel;
    Meter m("", &panel, 1, 0, 0, MeterDial, 360);
    ASSERT_NE(dial(m), nullptr);
    EXPECT_EQ(dial(m)->maximum(), 360);
    EXPECT_EQ(dial(m)->singleStep(), 30);
    EXPECT_TRUE(dial(m)->wrapping());
    EXPECT_TRUE(dial(m)->notchesVisible());
    EXPECT_FALSE(m.getLeftLabel()->isVisibleTo(m.widget));
    EXPECT_FALSE(m.getRightLabel()->isVisibleTo(m.widget));
    // The first 0 is no new position: the dial keeps its start.
    m.valueChanged(0);
    EXPECT_EQ(dial(m)->value(), 1);
    // The values are millionths, shown rounded and wrapped into 0 to 359. -90000000 is -90 and
    // shows 270, 450000000 is 450 and shows 90. 359.6 rounds to 360, which must appear as 0
    // although the dial's maximum is 360.
    const struct {
        int value, shown;
    } cases[] = {{-90000000, 270}, {450000000, 90}, {359600000, 0}, {1499999, 1}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        m.valueChanged(c.value);
        EXPECT_EQ(dial(m)->value(), c.shown);
    }
    // A unit code whose low byte names no prefix gives the factor 0.
    m.special("Unit", 0x1FF);
    m.valueChanged(90000000);
    EXPECT_EQ(dial(m)->value(), 0);
}

TEST(Meter, ScaleAndPeriodNeverDivideByZero) {
    QWidget panel;
    Meter zero("", &panel, 0, 0, 100, MeterHorizontal, 0);
    EXPECT_EQ(zero.getScale(), 1);
    EXPECT_EQ(zero.getPeriod(), 1);
    zero.valueChanged(42);
    EXPECT_EQ(slider(zero)->value(), 42);
    // The server switches a meter built without a period to the dial.
    zero.special("Style", 1);
    ASSERT_NE(dial(zero), nullptr);
    zero.special("Unit", 0x180);  // no prefix: factor 1
    // The lowest int has no positive counterpart in 32 bits, so wrapping must not depend on
    // negating it. With a period of 1 any whole number wraps to 0.
    zero.valueChanged(INT_MIN);
    EXPECT_EQ(dial(zero)->value(), 0);
    Meter negative("", &panel, 1, 0, 1, MeterDial, -12);
    EXPECT_EQ(negative.getPeriod(), 1);
    negative.valueChanged(5000000);
    EXPECT_EQ(dial(negative)->value(), 0);
}

TEST(Meter, BarsShowThePositionClippedToTheirRange) {
    QWidget panel;
    Meter m("", &panel, 10, 0, 50, MeterHorizontal, 1);
    // 259 / 10 drops the fraction and gives 25, not 26. The next two values land outside 0 to 50
    // and stop at the nearer limit.
    m.valueChanged(259);
    EXPECT_EQ(m.getLastPosition(), 25);
    EXPECT_EQ(slider(m)->value(), 25);
    m.valueChanged(-400);
    EXPECT_EQ(slider(m)->value(), 0);
    m.valueChanged(INT_MAX);
    EXPECT_EQ(slider(m)->value(), 50);
}

// The bar of limits that span the 32 bits (a server's "no limit") is drawn, and a
// value sits where it lies between them.
TEST(Meter, LimitsAcrossTheWholeRangeAreDrawn) {
    QWidget panel;
    // Compares the covered fraction of the bar instead of raw numbers, so the bar may use a
    // coarser scale inside. Between -2147483648 and 0 the value -1000000000 lies at 1147483648 /
    // 2147483648, about 0.534.
    const auto check = [](Meter& m, int value) {
        m.widget->resize(590, 60);
        m.valueChanged(value);
        EXPECT_FALSE(m.widget->grab().isNull());
        const QSlider* bar = slider(m);
        // The differences need more than 32 bits: from -2147483648 to 42 is 2147483690, which no
        // int holds.
        const double shown = double(qint64(bar->value()) - bar->minimum()) /
                             double(qint64(bar->maximum()) - bar->minimum());
        const double left = m.getLeftLimit();
        const double right = std::min(m.getRightLimit(), 2147483647.0);
        EXPECT_NEAR(
            shown,
            (value - std::max(left, -2147483648.0)) / (right - std::max(left, -2147483648.0)),
            1e-6);
    };
    const struct {
        double left, right;
        int value;
    } cases[] = {{-2147483648.0, 0, -1000000000},
                 {-2147483648.0, 42, 0},
                 {-1, 2147483647, 1 << 30},
                 {-3e9, 3e9, 12345}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + ".." + std::to_string(c.right));
        Meter m("", &panel, 1, c.left, c.right, MeterHorizontal, 1);
        check(m, c.value);
    }
    Meter fromServer("", &panel, 1, 0, 50, MeterVertical, 1);
    fromServer.addAddress("LeftLimit", 403, 0);
    ackNamed(fromServer, 403, -2147483647 - 1);
    check(fromServer, 25);
}

TEST(Meter, LimitsThatCrossSwap) {
    QWidget panel;
    const struct {
        bool left;
        double x;
        double expectedLeft, expectedRight;
    } cases[] = {
        {true, 80, 50, 80}, {false, -10, -10, 0}, {true, 20, 20, 50},
        {false, 70, 0, 70}, {true, 0, 0, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Meter m("", &panel, 1, 0, 50, MeterHorizontal, 1);
        m.valueChanged(30);
        // A left limit of 80 on a range of 0 to 50 passes the right one, so the two change places
        // and become 50 and 80. The value 30 then lies below the range and shows as 50. Labels and
        // bar must follow the same new limits.
        c.left ? m.setLeftLimit(c.x) : m.setRightLimit(c.x);
        EXPECT_EQ(m.getLeftLimit(), c.expectedLeft);
        EXPECT_EQ(m.getRightLimit(), c.expectedRight);
        EXPECT_EQ(m.getLeftLabel()->text(), QString::number(c.expectedLeft));
        EXPECT_EQ(m.getRightLabel()->text(), QString::number(c.expectedRight));
        EXPECT_EQ(slider(m)->minimum(), int(c.expectedLeft));
        EXPECT_EQ(slider(m)->maximum(), int(c.expectedRight));
        EXPECT_EQ(slider(m)->value(),
                  std::min(std::max(30, int(c.expectedLeft)), int(c.expectedRight)));
    }
    // Limits less than ten apart page by 1.
    Meter narrow("", &panel, 1, 0, 50, MeterVertical, 1);
    narrow.setRightLimit(9);
    EXPECT_EQ(slider(narrow)->pageStep(), 1);
}

TEST(Meter, NamedValuesFromTheServer) {
    QWidget panel;
    Meter m("", &panel, 10, 0, 100, MeterHorizontal, 360);
    m.addAddress("Scaling", 401, 0);
    m.addAddress("Style", 402, 0);
    m.addAddress("LeftLimit", 403, 0);
    m.addAddress("RightLimit", 404, 0);
    m.addAddress("Unit", 405, 0);
    m.addAddress("scaling", 406, 0);
    // A limit from the server is divided by the scaling: 500 / 10 = 50. The -1000 below becomes a
    // right limit of -100, which is less than 50, so the two swap.
    ackNamed(m, 403, 500);
    EXPECT_EQ(m.getLeftLimit(), 50);
    EXPECT_EQ(m.getLeftLabel()->text(), "50");
    ackNamed(m, 404, -1000);
    EXPECT_EQ(m.getLeftLimit(), -100);
    EXPECT_EQ(m.getRightLimit(), 50);
    ackNamed(m, 401, 3);
    // A scaling of 0 is ignored and the 3 stays. The 7 is ignored too, because names are matched
    // with their case.
    ackNamed(m, 401, 0);
    ackNamed(m, 406, 7);
    EXPECT_EQ(m.getScaling(), 3);
    ackNamed(m, 405, 0x180);
    EXPECT_EQ(m.getUnit(), 0x180);
    for (int style : {2, 1, 1000, -5}) {
        SCOPED_TRACE(style);
        ackNamed(m, 402, style);
        EXPECT_EQ(m.getStyle(), style == 1 || style == 2 ? MeterStyle(style) : MeterHorizontal);
        ASSERT_NE(m.getIndicator(), nullptr);
        // The previous indicator must be out of the widget tree by the time ackNamed() returns;
        // deleting it later would leave two here.
        EXPECT_EQ(m.widget->findChildren<QAbstractSlider*>().size(), 1);
    }
    EXPECT_EQ(m.getLeftLimit(), -100);
    EXPECT_EQ(m.getRightLimit(), 50);
}

class MeterOnline : public OnlineControlTest {};

TEST_F(MeterOnline, ServerValuesMoveEachStyle) {
    QWidget panel;
    auto* row = new QHBoxLayout(&panel);
    const struct {
        const char* caption;
        MeterStyle style;
        int value;
    } meters[] = {{"Horizontal", MeterHorizontal, 35},
                  {"Dial", MeterDial, 120000000},
                  {"Vertical", MeterVertical, 70}};
    std::vector<Meter*> all;
    for (int k = 0; k < 3; ++k) {
        auto* m = new Meter(meters[k].caption, &panel, 1, 0, 100, meters[k].style, 360);
        m->address = 330 + k;
        m->index = 0;
        wire(*m);
        row->addWidget(m->widget);
        all.push_back(m);
    }
    // Reading on connection is the base's; a meter sends no SET.
    for (int k = 0; k < 3; ++k) ack(330 + k, 0, meters[k].value);
    EXPECT_EQ(slider(*all[0])->value(), 35);
    EXPECT_EQ(dial(*all[1])->value(), 120);
    EXPECT_EQ(slider(*all[2])->value(), 70);
    // sets() waits for its own fence to reach the controller, so an empty result covers whatever
    // was sent before it.
    EXPECT_TRUE(sets().empty());
    panel.resize(420, 160);
    panel.show();
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "meter_styles"));
}
