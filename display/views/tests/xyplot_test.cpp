/*
 * Drives a real XyPlot widget through its public calls and checks stored points, limits, unit
 * conversions, drawn pixels and emitted signals. The fixture sizes the plot so that data map to
 * pixels by round numbers, and the drawing tests look for a colour near a computed column and row.
 * Points go in through setValue, where a position such as -3 is a mark between curves and not
 * data. Tests that depend on deferred painting or the mouse show the widget and wait for its
 * exposure first.
 */
#include "display/views/xyplot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <vector>

#include "util/tests/guitest.h"

namespace {

constexpr QRgb WHITE = 0xffffffff;
constexpr QRgb RED = 0xffff0000;
constexpr QRgb YELLOW = 0xffffff00;

// A plot whose data area is 401 x 101 over x positions 0 .. 6 and raw values
// 0 .. 1000, so that x position k sits near column k * 66.8 of the data area
// and raw value v at row (1000 - v) / 10.
struct PlotTest : ::testing::Test {
    PlotTest() {
        plot.setRangeX(0, 7);
        plot.setYLimits(0, 1000);
        plot.resize(401, 101);
        // The margins around the data area are not known beforehand, so each pass adds the missing
        // difference: a data area 350 wide in a widget 401 wide makes the widget 452 wide.
        // Repeating it allows for margins that change with the size.
        for (int i = 0; i < 3; ++i) {
            plot.setChanged();  // a hidden widget gets its resize event only when shown
            const QRect d = plot.dataArea();
            plot.resize(plot.width() + 401 - d.width(), plot.height() + 101 - d.height());
        }
        // The loop ends with a resize, so without this the size check and left would read the data
        // area from before it.
        plot.setChanged();
        EXPECT_EQ(plot.dataArea().size(), QSize(401, 101));
        left = plot.dataArea().left();
    }
    // Hands over the address of a single int, so it fits a plot with one curve; with more curves
    // setValue needs an array holding a value for each.
    void add(int x, int value) { plot.setValue(x, &value); }
    QImage buffer() {
        plot.setChanged();
        return plot.getBuffer()->toImage();
    }
    // Whether any pixel of the colour lies in rows row-1 .. row+1 at column,
    // counted from the data area's left edge.
    bool near(const QImage& img, int column, int row, QRgb colour) const {
        // Only the column is shifted by the data area's edge; the row counts from the top of the
        // image. It must be at least 1 to stay inside.
        for (int r = row - 1; r <= row + 1; ++r)
            if (img.pixel(left + column, r) == colour) return true;
        return false;
    }
    XyPlot plot;
    int left = 0;  // of the data area
};

TEST_F(PlotTest, YLimitsAreOrderedAndBounded) {
    // A maximum that is not above the minimum becomes minimum + 10, so 100, 50 gives 100, 110. Two
    // INT_MAX end as RAW_LIMIT and RAW_LIMIT + 10: the maximum can lie 10 above the limit.
    struct Case {
        int min, max, wantMin, wantMax;
    } cases[] = {
        {100, 50, 100, 110},
        {5, 5, 5, 15},
        {-5, 7, -5, 7},
        {INT_MIN, INT_MAX, -XyPlot::RAW_LIMIT, XyPlot::RAW_LIMIT},
        {INT_MAX, INT_MAX, XyPlot::RAW_LIMIT, XyPlot::RAW_LIMIT + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        plot.setYLimits(c.min, c.max);
        EXPECT_EQ(plot.getYMin(), c.wantMin);
        EXPECT_EQ(plot.getYMax(), c.wantMax);
    }
}

TEST_F(PlotTest, PointsAreHeldInsideThePaintersRange) {
    add(INT_MAX, 2000000000);
    add(INT_MIN, -2000000000);
    EXPECT_EQ(plot.rawValue(0, 0), 1073741823);
    EXPECT_EQ(plot.rawValue(0, 1), -1073741823);
    EXPECT_EQ(plot.xPosition(0), XyPlot::X_LIMIT);
    EXPECT_EQ(plot.xPosition(1), -XyPlot::X_LIMIT);
    // No span, no scale: refused or taken as the least that divides.
    plot.setRangeX(0, 1);
    // An axis of n positions has n - 1 steps, so a single position would leave none to divide by;
    // the count is raised to 2.
    EXPECT_EQ(plot.getRangeCount(), 2);
    plot.setXScale(0);
    EXPECT_EQ(plot.getXScale(), 0.001);
    plot.resize(60, 3);  // too low for ticks
    plot.setChanged();
}

TEST_F(PlotTest, LinesJoinOnlyNeighbouringPositions) {
    // Value 500 lies on row 50. The columns tested are midway between positions, 33 being 0.5 *
    // 66.8 and 234 being 3.5 * 66.8, where only a joining line can leave colour.
    for (int x : {0, 1, 2, 5, 6}) add(x, 500);
    const QImage img = buffer();
    EXPECT_TRUE(near(img, 33, 50, WHITE));    // 0 - 1
    EXPECT_TRUE(near(img, 100, 50, WHITE));   // 1 - 2
    EXPECT_FALSE(near(img, 234, 50, WHITE));  // nothing from 2 to 5
    EXPECT_TRUE(near(img, 367, 50, WHITE));   // 5 - 6
    guitest::saveScreenshot(&plot, QStringLiteral("xyplot-gaps"));
}

TEST_F(PlotTest, ASegmentMarkStartsANewColourAndANewCurve) {
    add(0, 800);
    add(1, 800);
    add(-3, 0);
    add(0, 200);
    add(1, 200);
    const QImage img = buffer();
    EXPECT_TRUE(near(img, 33, 20, WHITE));
    EXPECT_TRUE(near(img, 33, 80, RED));
    const QVector<XyPlot::Point> first = plot.getValues(0), second = plot.getValues(1);
    ASSERT_EQ(first.size(), 2);
    ASSERT_EQ(second.size(), 2);
    EXPECT_DOUBLE_EQ(first[1].y, 800);
    EXPECT_DOUBLE_EQ(second[0].y, 200);
    EXPECT_DOUBLE_EQ(second[1].x, 0.001);
    EXPECT_TRUE(plot.getValues(2).isEmpty());
}

TEST_F(PlotTest, ColoursFollowTheEnabledSlots) {
    // The first argument is the index of the last curve, so 2 means three curves; the mask enables
    // colour slots. With two bits set the third curve gets 0x0080ff, with all sixteen it gets
    // green.
    plot.setCurveCount(2, 0x0003);
    EXPECT_EQ(plot.getColor(0), QColor(Qt::white));
    EXPECT_EQ(plot.getColor(1), QColor(0xff, 0, 0));
    EXPECT_EQ(plot.getColor(2), QColor(0x00, 0x80, 0xff));
    plot.setCurveCount(2, 0xffff);
    EXPECT_EQ(plot.getColor(2), QColor(0, 0xff, 0));
    plot.setCurveCount(20, 0xffff);
    EXPECT_EQ(plot.getLastCurve(), 15);
    plot.setCurveCount(0, 0xffff);
    EXPECT_EQ(plot.getLastCurve(), 0);
}

TEST_F(PlotTest, SeveralCurvesShareThePositions) {
    plot.setCurveCount(1, 0xffff);
    // Each array holds one position with a value per curve, not one curve: curve 0 gets 100 twice
    // and curve 1 gets 900 twice, hence flat lines on rows 90 and 10 and an average of 500.
    const int a[2] = {100, 900}, b[2] = {100, 900};
    plot.setValue(0, a);
    plot.setValue(1, b);
    const QImage img = buffer();
    EXPECT_TRUE(near(img, 33, 90, WHITE));
    EXPECT_TRUE(near(img, 33, 10, RED));
    ASSERT_EQ(plot.getValues(1).size(), 2);
    EXPECT_DOUBLE_EQ(plot.getValues(1)[0].y, 900);
    int lo = 0, hi = 0;
    plot.getDataRange(lo, hi);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 900);
    EXPECT_EQ(plot.getDataAverage(), 500);
    EXPECT_TRUE(plot.getValues(2).isEmpty());
}

TEST_F(PlotTest, ValuesAreFoundBeforeTheFirstMark) {
    plot.setOffsetX(2.0);
    add(6, 10);
    add(7, 20);
    add(-3, 0);
    add(8, 40);
    double x = 0, y = 0;
    ASSERT_TRUE(plot.getValue(7, &x, &y));
    EXPECT_DOUBLE_EQ(x, 7 * 0.001 + 2.0);
    EXPECT_DOUBLE_EQ(y, 20);
    // Position 8 was stored after the mark, and the search ends there.
    EXPECT_FALSE(plot.getValue(8, &x, &y));
    int lo = 0, hi = 0;
    plot.getXRange(lo, hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 8);
}

TEST_F(PlotTest, ArraysGrowInSteps) {
    // The 513th point is the first beyond 512, so the arrays grow once, and the values must
    // survive the move.
    for (int i = 0; i < 513; ++i) add(i, i);
    EXPECT_EQ(plot.getCapacity(), 512 + XyPlot::GROW_STEP);
    EXPECT_EQ(plot.getFillCount(), 513);
    EXPECT_EQ(plot.rawValue(0, 512), 512);
}

TEST_F(PlotTest, LabelBoxesStayInsideTheWidget) {
    // QRect::right() is left + width - 1, so a right edge of width - 2 leaves one free column.
    const QRect right = plot.calcTagPosition(QStringLiteral("label"), 10000, false);
    EXPECT_EQ(right.right(), plot.width() - 2);
    EXPECT_EQ(right.bottom(), plot.height() - 1);
    const QRect left = plot.calcTagPosition(QStringLiteral("label"), -5, false);
    EXPECT_EQ(left.left(), 0);
    EXPECT_EQ(left.width(), right.width()) << "pushed in, not cut";
    const QRect top = plot.calcTagPosition(QStringLiteral("V"), -1, true);
    EXPECT_EQ(top.top(), 0);
    EXPECT_EQ(top.left(), 0);
    const QRect bottom = plot.calcTagPosition(QStringLiteral("V"), 10000, true);
    EXPECT_EQ(bottom.bottom(), plot.height() - 1);
    EXPECT_EQ(bottom.height(), top.height());
}

TEST_F(PlotTest, HorizontalLinesAreDrawnAtTheirValues) {
    // Given in the unit of the y axis: 1 to 2 V over the 101 rows.
    plot.setUnitY(0x280);
    plot.setYScale(0.001);
    // Raw 1000 .. 2000 times 0.001 is 1 .. 2 V, so 1.5 V is raw 1500 and falls on row (2000 -
    // 1500) / 10 = 50.
    plot.setYLimits(1000, 2000);
    plot.setHorizontalLines({1.5, 5});  // the second lies above the range
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    plot.makeGrid();
    const QImage shot = plot.grab().toImage();
    const QRgb cyan = QColor(Qt::cyan).rgb();
    int rows = 0;
    for (int r = 0; r < shot.height(); ++r) {
        if ((shot.pixel(200, r) | 0xff000000u) == cyan) {
            EXPECT_NEAR(r, 50, 1);
            ++rows;
        }
    }

    EXPECT_GE(rows, 1);
    EXPECT_LE(rows, 2) << "one line of width 2";
}

TEST_F(PlotTest, TheStatusLineGivesTheScaleOfBothAxes) {
    QLabel status;
    plot.resize(400, 300);
    plot.setUnitX(0x17F);  // mm
    plot.setUnitY(0x280);  // V
    plot.setRangeX(0, 1001);
    plot.setXScale(0.0004);  // 1.0 .. 1.4 mm
    plot.setOffsetX(1.0);
    plot.setYScale(0.001);  // 1 .. 2 V
    plot.setYLimits(1000, 2000);
    // Attaching the label fills it at once, with no event loop in between. The 0.4 mm make 8
    // divisions of 0.05, the 1 V makes 5 of 0.2.
    plot.setStatusLine(&status);
    EXPECT_EQ(status.text(), QStringLiteral("X: 0.05 mm/div  \t\tY: 0.2 V/div"));
}

TEST_F(PlotTest, AFrozenReferenceKeepsTheSweepCompletedAtTheFirstReset) {
    for (int x = 0; x < 4; ++x) add(x, 200);
    // Freezing only asks for a reference. It is taken at the next reset, so the points added at
    // positions 4 to 6 belong to it too.
    plot.freezeCurve(true);  // halfway through the sweep
    for (int x = 4; x < 7; ++x) add(x, 200);
    plot.reset();  // the completed sweep becomes the reference
    EXPECT_EQ(plot.getFrozenState(), 2);
    for (int x = 0; x < 7; ++x) add(x, 800);
    plot.reset();
    const QImage img = buffer();
    // Column 300 lies between positions 4 and 5, and row 80 is value 200.
    EXPECT_TRUE(near(img, 300, 80, YELLOW));  // the second half of the first sweep
    EXPECT_FALSE(near(img, 100, 20, YELLOW));
    plot.freezeCurve(false);
    EXPECT_FALSE(near(buffer(), 300, 80, YELLOW));
}

TEST_F(PlotTest, ASoftResetHoldsTheCompletedSweepAndThenShowsTheNewOne) {
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    for (int x = 0; x < 7; ++x) add(x, 800);
    plot.reset();
    EXPECT_TRUE(plot.isPaintPending());
    EXPECT_EQ(plot.getFillCount(), 0);
    for (int x = 0; x < 3; ++x) add(x, 200);
    plot.reset();  // within 50 ms: only clears
    EXPECT_EQ(plot.getFillCount(), 0);
    for (int x = 0; x < 3; ++x) add(x, 200);
    // Spins the event loop so that the pending paint can finish; the three newest points must
    // outlast it.
    QTRY_VERIFY_WITH_TIMEOUT(!plot.isPaintPending(), 2000);
    EXPECT_EQ(plot.getFillCount(), 3);
}

TEST_F(PlotTest, SelectionToolsReportInPhysicalUnits) {
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    QSignalSpy spy(&plot, &XyPlot::selected);
    plot.setSelectionMode(XyPlot::PointX);
    const int L = plot.dataArea().left();
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(L + 100, 50));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), XyPlot::PointX);
    EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), plot.pixel2UnitX(L + 100));
    EXPECT_NEAR(spy[0][1].toDouble(), 0.0015, 1e-12);  // 100 of 400 columns over 6 steps of 0.001
    EXPECT_EQ(plot.getSelectionRect(), QRect(QPoint(L + 99, 50), QPoint(L + 102, 50)));

    plot.setSelectionMode(XyPlot::RangeX);
    spy.clear();
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(L + 200, 50));
    // Built by hand so that it carries the held left button, which makes the move a drag. It goes
    // leftwards, yet the range must be reported in order, 0.0015 before 0.003.
    QMouseEvent move(QEvent::MouseMove, QPointF(L + 100, 60), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &move);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), XyPlot::NoSelection);
    EXPECT_EQ(spy[1][0].toInt(), XyPlot::RangeX);
    EXPECT_DOUBLE_EQ(spy[1][1].toDouble(), plot.pixel2UnitX(L + 100));
    EXPECT_DOUBLE_EQ(spy[1][2].toDouble(), plot.pixel2UnitX(L + 200));
    EXPECT_NEAR(spy[1][1].toDouble(), 0.0015, 1e-12);
    EXPECT_NEAR(spy[1][2].toDouble(), 0.003, 1e-12);
    EXPECT_TRUE(plot.mask().contains(QPoint(L + 150, 50)));
    EXPECT_FALSE(plot.mask().contains(QPoint(L + 100, 50)));  // cut see-through

    plot.setSelectionMode(XyPlot::PointY);
    spy.clear();
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(10, 40));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), plot.pixel2UnitY(40));
    EXPECT_NEAR(spy[0][1].toDouble(), 600, 1e-9);  // 40 of 100 rows down from 1000
    // Conversions are each other's inverse on whole pixels.
    EXPECT_EQ(plot.unit2PixelX(plot.pixel2UnitX(123)), 123);
    EXPECT_EQ(plot.unit2PixelY(plot.pixel2UnitY(77)), 77);
    EXPECT_EQ(plot.unit2IntY(plot.int2UnitY(-45)), -45);
    EXPECT_EQ(plot.unit2IdxX(plot.idx2UnitX(31)), 31);
    guitest::saveScreenshot(&plot, QStringLiteral("xyplot-selection"));
}

}  // namespace
