/*
 * Tests a range chart and the control around it at two levels. The ZephLabels tests give a bare
 * ZephWidget fixed values and check the boxes and texts that chartLayout() reports. The ZephOnline
 * tests put the whole control in a visible panel and drive it from both sides: ack() delivers
 * values as the server would, and synthetic mouse and wheel events play the user. Results are read
 * from the chart, from the Apply and Cancel buttons and from sets(), the lines sent to the server.
 * The chart refreshes its rectangles on a mouse move, so the helpers and tests move the pointer
 * before reading one.
 */
#include "client/instruments/zephwidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "client/controls/tests/onlinecontrol.h"
#include "util/substwidget.h"
#include "util/tests/guitest.h"

using Lines = std::vector<std::string>;

namespace {

// The values count up from 800, so LaserIntens is 801 and VMax 805. Their order has to match the
// name table in make(), which computes the same numbers as WorkRange + i.
enum Addr { WorkRange = 800, LaserIntens, XLimMin, XLimMax, XLimRatio, VMax };

constexpr double kLowest = 0.031212;
// A range with left end x reaches to x * (1 + width factor), which is x * 50 / 3 for the default
// factor 47 / 3. Its left end is therefore highest when the right end meets the upper limit of
// 2.3409 m.
constexpr double kHighest = 2.3409 / (50.0 / 3.0);  // 0.140454

class ZephOnline : public OnlineControlTest {
protected:
    void SetUp() override {
        OnlineControlTest::SetUp();
        box = new QVBoxLayout(&panel);
        z = make(true);
        chart = z->getZephWidget();
        panel.show();
        // Visibility and geometry count only once the panel is on screen. A timeout here is fatal,
        // so the test body is then skipped.
        ASSERT_TRUE(guitest::waitUntil([&] { return chart->isVisible(); }));
    }
    ZephControl* make(bool laserPower) {
        auto* c = new ZephControl(&panel, laserPower, 4);
        box->addWidget(c->widget);
        wire(*c);
        const char* const names[] = {"WorkRange", "LaserIntens", "XLimMin",
                                     "XLimMax",   "XLimRatio",   "VMax"};
        for (int i = 0; i < 6; ++i) c->addAddress(names[i], WorkRange + i, 0);
        return c;
    }
    // A move of the pointer with the buttons held.
    void moveTo(QPoint at, Qt::MouseButtons buttons) {
        // The event's own button stays NoButton, as no button causes a move; the held ones go into
        // buttons, which tells a drag from hovering. sendEvent() delivers directly, so the chart
        // has already reacted when this returns.
        QMouseEvent e(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(chart, &e);
    }
    void wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint at = chart->rect().center();
        // The empty point is the pixel delta. The turn goes into the angle delta, where 120 is one
        // notch of an ordinary wheel.
        QWheelEvent e(at, chart->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &e);
    }
    // Where the pointer takes the triangle: just above its base, on its apex column.
    QPoint inTriangle() {
        moveTo(QPoint(0, 0), Qt::NoButton);  // lays the chart out for the values now
        const QRect r = chart->getRangeRect();
        return QPoint((r.left() + r.right()) / 2, r.bottom() - 3);
    }
    // The user drags from one point to another with the left button.
    void drag(QPoint from, QPoint to) {
        // Hovering comes first because a move is what makes the triangle or the marker hot. The
        // drag itself then takes two moves, so a test can tell a reaction per move from one per
        // drag.
        moveTo(from, Qt::NoButton);
        QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, from);
        moveTo((from + to) / 2, Qt::LeftButton);
        moveTo(to, Qt::LeftButton);
        QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, to);
    }
    bool buttonsEnabled() const {
        // Checks on each call that the two buttons agree, so the state of Apply can stand for
        // both.
        EXPECT_EQ(z->getApplyButton()->isEnabled(), z->getCancelButton()->isEnabled());
        return z->getApplyButton()->isEnabled();
    }

    QWidget panel;
    QVBoxLayout* box = nullptr;
    ZephControl* z = nullptr;
    ZephWidget* chart = nullptr;
};

// Whether a line drawn with a pen of up to 2 pixels touches the box: points every
// quarter pixel along it.
bool lineTouches(const QLine& line, const QRect& box) {
    // One pixel more on each side allows for the width of the pen around the ideal line.
    const QRectF near = QRectF(box).adjusted(-1, -1, 1, 1);
    const QPointF a = line.p1(), d = line.p2() - line.p1();
    const int n = 4 * std::max(std::abs(line.dx()), std::abs(line.dy())) + 1;
    for (int i = 0; i <= n; ++i)
        if (near.contains(a + d * (double(i) / n))) return true;
    return false;
}

// What a reader would see wrong with the chart's labels: one that leaves the
// chart, two that touch, a line through one.
QStringList labelProblems(const ZephWidget& chart) {
    const ZephWidget::Layout g = chart.chartLayout();
    QStringList problems;
    for (size_t i = 0; i < g.labels.size(); ++i) {
        const ZephWidget::Label& a = g.labels[i];
        if (!chart.rect().contains(a.box)) problems << a.text + " leaves the chart";
        // Starting at i + 1 compares each pair once. The box grown by a pixel demands a free pixel
        // between labels: one ending in column 9 touches one starting in column 10, but not one
        // starting in column 11.
        for (size_t j = i + 1; j < g.labels.size(); ++j)
            if (a.box.adjusted(-1, -1, 1, 1).intersects(g.labels[j].box))
                problems << a.text + " touches " + g.labels[j].text;
        for (const QLine& m : g.marks())
            if (lineTouches(m, a.box))
                problems << QStringLiteral("line %1,%2-%3,%4 through %5")
                                .arg(m.x1())
                                .arg(m.y1())
                                .arg(m.x2())
                                .arg(m.y2())
                                .arg(a.text);
    }
    return problems;
}

}  // namespace

TEST(ZephLabels, LieInsideTheChartApartFromEachOtherAndFromTheLines) {
    struct Case {
        QSize size;
        double position;  // relative, 0 lowest
        int speedSteps;   // wheel steps with Shift from vMax / 2
    } cases[] = {
        {{400, 250}, 0, 0},   {{400, 250}, 1, 30},   {{400, 250}, 0.5, -80}, {{400, 250}, 0, -80},
        {{400, 250}, 1, -80}, {{400, 250}, 0.3, 30}, {{520, 300}, 0.6, 0},   {{520, 300}, 0, 30},
        {{520, 300}, 1, 0},   {{1400, 900}, 0, 0},   {{1400, 900}, 1, -80},  {{1400, 900}, 0.5, 30},
    };
    for (const Case& c : cases) {
        ZephWidget chart;
        chart.setVMax(3.5955);
        chart.setWidthFactor(47.0 / 3.0);
        chart.setXLimMin(0.031212);
        chart.setXLimMax(2.3409);
        chart.setXRelativ(c.position);
        chart.resize(c.size);
        // The sign of speedSteps gives the direction of the wheel and its size the number of
        // events; 0 leaves the speed at half of vMax.
        for (int i = 0; i < std::abs(c.speedSteps); ++i) {
            const QPoint at = chart.rect().center();
            QWheelEvent e(at, chart.mapToGlobal(at), QPoint(), QPoint(0, c.speedSteps),
                          Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&chart, &e);
        }
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3, speed %4")
                         .arg(c.size.width())
                         .arg(c.size.height())
                         .arg(c.position)
                         .arg(chart.getVUser())
                         .toStdString());
        const ZephWidget::Layout g = chart.chartLayout();
        // At vMax the marker is not drawn and its labels could not be counted, so the upward steps
        // in the table must stop short of it.
        ASSERT_TRUE(g.marker);
        // Two axis names, three envelope, two range and three marker labels.
        EXPECT_EQ(g.labels.size(), 10u);
        EXPECT_EQ(labelProblems(chart), QStringList{});
        // c is a reference into the table, so comparing addresses identifies the row. Inserting
        // rows shifts which cases are saved as pictures.
        if (&c == &cases[1]) {
            EXPECT_TRUE(guitest::saveScreenshot(&chart, "zeph-small"));
        } else if (&c == &cases[10]) {
            EXPECT_TRUE(guitest::saveScreenshot(&chart, "zeph-large"));
        }
    }
}

TEST(ZephLabels, NamesTheEndsOfTheRangeAndOfItsUsablePart) {
    ZephWidget chart;
    chart.setVMax(3.5955);
    chart.setWidthFactor(47.0 / 3.0);
    chart.setXLimMin(0.031212);
    chart.setXLimMax(2.3409);
    // Puts the left end on the lower limit, so the range runs from 31.212 mm to 31.212 * 50 / 3 =
    // 520.2 mm and is 488.99 mm wide. At half of vMax a quarter of that width, 122.25 mm, is lost
    // at each end.
    chart.setXRelativ(0);
    chart.resize(400, 250);
    QStringList texts;
    for (const ZephWidget::Label& l : chart.chartLayout().labels) texts << l.text;
    // The usable part at half of vMax: 31.212 mm + 122.25 mm and 520.2 mm - 122.25 mm.
    EXPECT_EQ(texts, (QStringList{"Distance", "Speed", "31.2 mm", "2.34 m", "3.60 m/s", "31.2 mm",
                                  "520 mm", "1.80 m/s", "153 mm", "398 mm"}));
}

TEST_F(ZephOnline, StartsWithTheSensorsDefaultValues) {
    EXPECT_DOUBLE_EQ(chart->getXLimMin(), 0.031212);
    EXPECT_DOUBLE_EQ(chart->getXLimMax(), 2.3409);
    EXPECT_DOUBLE_EQ(chart->getWidthFactor(), 47.0 / 3.0);
    EXPECT_DOUBLE_EQ(chart->getVMax(), 3.5955);
    EXPECT_DOUBLE_EQ(chart->getVUser(), 1.79775);
    // Halfway between the lowest and highest left end, (0.031212 + 0.140454) / 2, which is a work
    // range of 500.
    EXPECT_NEAR(chart->getXLeft(), 0.085833, 1e-6);
    EXPECT_EQ(z->getCurveBox()->currentText(), "high");
    EXPECT_EQ(z->getCurveBox()->count(), 7);
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_TRUE(z->getCurveBox()->isVisible());
    EXPECT_TRUE(z->getCurveLabel()->isVisible());
    EXPECT_EQ(z->getContainer()->getCaption(), "Range Control");
    ZephControl* plain = make(false);
    EXPECT_FALSE(plain->getCurveBox()->isVisible());
    EXPECT_FALSE(plain->getCurveLabel()->isVisible());
}

// The relative position is 1 - workRange / 1000. Values outside 0 to 1000 stop at the nearer end
// on the chart, while getLastWorkRange() keeps the number as received.
TEST_F(ZephOnline, WorkRangeIsPerMilleFromTheTop) {
    struct Case {
        int workRange;
        double xLeft;
    } cases[] = {
        {1000, kLowest}, {0, kHighest},   {-50, kHighest},
        {1200, kLowest}, {500, 0.085833}, {1000, 0.031212},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workRange);
        ack(WorkRange, 0, c.workRange);
        EXPECT_NEAR(chart->getXLeft(), c.xLeft, 1e-6);
        EXPECT_EQ(z->getLastWorkRange(), c.workRange);
    }
    // Values that come from the server must not be sent back to it.
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ZephOnline, LimitsKeepTheRelativePosition) {
    ack(WorkRange, 0, 750);
    // Limits arrive in millionths, so this is 3 m. The highest left end becomes 3 / (50 / 3) =
    // 0.18, and a quarter of the way up from 0.031212 is 0.068409.
    ack(XLimMax, 0, 3000000);
    EXPECT_NEAR(chart->relativePosition(), 0.25, 1e-12);
    EXPECT_NEAR(chart->getXLeft(), 0.75 * kLowest + 0.25 * 3 / (50.0 / 3.0), 1e-12);
    // A width factor of 1 puts the right end at twice the left, so the highest left end is 3 / 2 =
    // 1.5.
    ack(XLimRatio, 0, 1000000);  // ranges now span a factor 2
    EXPECT_NEAR(chart->relativePosition(), 0.25, 1e-12);
    EXPECT_NEAR(chart->highest(), 1.5, 1e-12);
    ack(XLimMin, 0, 100000);
    EXPECT_NEAR(chart->getXLeft(), 0.75 * 0.1 + 0.25 * 1.5, 1e-12);
    EXPECT_EQ(z->shownWorkRange(), 750);
    EXPECT_FALSE(buttonsEnabled());
}

// The user speed stays as long as it fits: 3 survives the drop of vMax from 6 to 4. At 2 it no
// longer fits and becomes half of the new maximum, 1, instead of being cut to 2.
TEST_F(ZephOnline, LowerVMaxHalvesTheUserSpeed) {
    ack(VMax, 0, 0);
    EXPECT_EQ(chart->getVUser(), 0);
    ack(VMax, 0, 6000000);  // no user speed yet: half of vMax
    EXPECT_DOUBLE_EQ(chart->getVUser(), 3);
    ack(VMax, 0, 4000000);
    EXPECT_DOUBLE_EQ(chart->getVUser(), 3);
    ack(VMax, 0, 2000000);
    EXPECT_DOUBLE_EQ(chart->getVUser(), 1);
}

TEST_F(ZephOnline, DraggingTheTrianglePastTheLeftEndStopsAtTheLowestPosition) {
    QSignalSpy moved(chart, &ZephWidget::moved);
    const QPoint at = inTriangle();
    moveTo(at, Qt::NoButton);
    EXPECT_TRUE(chart->isRangeHot());
    EXPECT_EQ(chart->cursor().shape(), Qt::OpenHandCursor);
    drag(at, QPoint(0, at.y()));
    EXPECT_DOUBLE_EQ(chart->getXLeft(), kLowest);
    // One signal for the whole drag, although the chart received two moves with the button down.
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved[0][0].toDouble(), kLowest);
    EXPECT_EQ(z->shownWorkRange(), 1000);
    EXPECT_TRUE(buttonsEnabled());
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ZephOnline, DraggingTheTriangleMovesItsApexWithThePointer) {
    const QPoint at = inTriangle();
    const QRect before = chart->getRangeRect();
    drag(at, at + QPoint(-10, 0));
    // Lays the chart out again, so that the rectangle read next belongs to the new position.
    moveTo(QPoint(0, 0), Qt::NoButton);
    const QRect after = chart->getRangeRect();
    // Halving integer edges can drop half a pixel on either side, hence the tolerance of 1.
    EXPECT_NEAR((after.left() + after.right()) / 2, (before.left() + before.right()) / 2 - 10, 1);
    EXPECT_LT(chart->getXLeft(), 0.085833);
    EXPECT_TRUE(buttonsEnabled());
}

TEST_F(ZephOnline, DraggingTheMarkerUpStopsAtVMaxWhereItIsNotDrawn) {
    moveTo(QPoint(0, 0), Qt::NoButton);
    const QPoint at = chart->getSpeedRect().center();
    moveTo(at, Qt::NoButton);
    EXPECT_TRUE(chart->isSpeedHot());
    EXPECT_EQ(chart->cursor().shape(), Qt::SplitVCursor);
    QSignalSpy moved(chart, &ZephWidget::moved);
    drag(at, QPoint(at.x(), 0));
    EXPECT_DOUBLE_EQ(chart->getVUser(), chart->getVMax());
    // The speed is not part of what Apply sends, so changing it neither emits moved nor enables
    // the buttons.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_FALSE(buttonsEnabled());
    moveTo(QPoint(0, 0), Qt::NoButton);
    const QRect marker = chart->getSpeedRect();
    EXPECT_EQ(marker.width(), 50);  // no marker between the grab margins
}

TEST_F(ZephOnline, WheelMovesTheRangeAndTheButtonsFollow) {
    const double x = chart->getXLeft();
    wheel(120);
    EXPECT_DOUBLE_EQ(chart->getXLeft(), x * 1.02);
    EXPECT_TRUE(buttonsEnabled());
    wheel(-120);
    EXPECT_NEAR(chart->getXLeft(), x * 1.02 * 0.98, 1e-15);
    // Back to a per-mille value of 500? 1.02 * 0.98 lands a little below it.
    EXPECT_EQ(z->shownWorkRange() == 500, !buttonsEnabled());
    // More steps than needed: at 2 % each, about 25 reach the upper end, and the rest must leave
    // the range there.
    for (int i = 0; i < 100; ++i) wheel(120);
    EXPECT_DOUBLE_EQ(chart->getXLeft(), kHighest);
    EXPECT_EQ(z->shownWorkRange(), 0);

    const double v = chart->getVUser();
    wheel(-120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(chart->getVUser(), v * 0.98);
    for (int i = 0; i < 100; ++i) wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(chart->getVUser(), chart->getVMax());
    EXPECT_DOUBLE_EQ(chart->getXLeft(), kHighest);
}

TEST_F(ZephOnline, ApplySendsTheCurveBeforeTheRange) {
    wheel(120);
    z->getCurveBox()->setCurrentIndex(2);
    // Read before the click as the value expected on the wire; one step up from 500 gives about
    // 484.
    const int w = z->shownWorkRange();
    z->getApplyButton()->click();
    EXPECT_EQ(sets(), (Lines{"801,0=2", "800,0=" + std::to_string(w)}));
    EXPECT_FALSE(buttonsEnabled());
    // Apply disables the buttons at once, but the last server value changes only with the
    // acknowledgement.
    EXPECT_EQ(z->getLastWorkRange(), 500);  // until the server's values come back
    ack(LaserIntens, 0, 2);
    ack(WorkRange, 0, w);
    EXPECT_EQ(z->getLastWorkRange(), w);
    EXPECT_EQ(z->getLastLaserIntens(), 2);
    EXPECT_FALSE(buttonsEnabled());
}

TEST_F(ZephOnline, CancelReturnsToTheServersValuesWithoutSending) {
    ack(WorkRange, 0, 300);
    ack(LaserIntens, 0, 1);
    drag(inTriangle(), QPoint(0, 0));
    z->getCurveBox()->setCurrentIndex(6);
    EXPECT_TRUE(buttonsEnabled());
    z->getCancelButton()->click();
    EXPECT_EQ(z->getCurveBox()->currentIndex(), 1);
    // The server's 300 per mille from the top is 0.7 from the bottom.
    EXPECT_NEAR(chart->relativePosition(), 0.7, 1e-12);
    EXPECT_FALSE(buttonsEnabled());
    EXPECT_EQ(sets(), Lines{});
}

TEST_F(ZephOnline, ChoosingTheReportedCurveAgainDisablesTheButtons) {
    ack(WorkRange, 0, 250);
    z->getCurveBox()->setCurrentIndex(0);
    EXPECT_TRUE(buttonsEnabled());
    // No curve has been reported here, so the one to return to is the starting one, index 4.
    z->getCurveBox()->setCurrentIndex(4);
    EXPECT_FALSE(buttonsEnabled());
}

TEST_F(ZephOnline, UnknownCurveLeavesNoSelectionAndApplySendsOnlyTheRange) {
    ack(LaserIntens, 0, 9);
    // The box has entries 0 to 6, so 9 matches none. An empty selection does not count as a change
    // by the user, and Apply leaves the curve out.
    EXPECT_EQ(z->getCurveBox()->currentIndex(), -1);
    EXPECT_FALSE(buttonsEnabled());
    wheel(-120);
    z->getApplyButton()->click();
    EXPECT_EQ(sets(), (Lines{"800,0=" + std::to_string(z->shownWorkRange())}));
}

TEST_F(ZephOnline, Screenshot) {
    // The limits and vMax repeat the defaults, spelled out in millionths, so the picture does not
    // depend on them.
    ack(XLimMin, 0, 31212);
    ack(XLimMax, 0, 2340900);
    ack(VMax, 0, 3595500);
    ack(WorkRange, 0, 400);
    ack(LaserIntens, 0, 3);
    wheel(120);
    panel.resize(520, 380);
    // Lays the chart out for the new panel size and leaves the triangle hot for the picture.
    moveTo(inTriangle(), Qt::NoButton);
    EXPECT_EQ(labelProblems(*chart), QStringList{});
    EXPECT_EQ(chart->chartLayout().labels.size(), 10u);
    EXPECT_TRUE(guitest::saveScreenshot(&panel, "zeph"));
}
