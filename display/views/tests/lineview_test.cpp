/*
 * Checks how LineView, LvCurve, Raster and ScaleGraph turn points in data units into pixels and
 * mouse input back into data units. The drawing tests put points into curves, render to the
 * off-screen buffer and read single pixels, so a widget need not be shown for them. The selection
 * tests send mouse events straight to the widget and look at its selection rectangle, its mask and
 * the signals it emits. Nearly all expected positions rest on the fixed 400 x 400 geometry of
 * ViewTest, so a change to that fixture moves the numbers in the tests built on it.
 */
#include "display/views/lineview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <memory>

#include "util/tests/guitest.h"

namespace {

constexpr QRgb WHITE = 0xffffffff;
constexpr QRgb CYAN = 0xff00ffff;

// The two lists are walked in step, but the loop ends with xs. ys must therefore hold at least as
// many values, because nothing checks its end.
QVector<QPointF> points(std::initializer_list<double> xs, std::initializer_list<double> ys) {
    QVector<QPointF> p;
    auto y = ys.begin();
    for (double x : xs) p.append(QPointF(x, *y++));
    return p;
}

// A widget whose data area is 400 x 400 over the window x 0 .. 4, y 0 .. 8:
// x k sits in column 100 k of the data area, y v in row 399 - 50 v.
struct ViewTest : ::testing::Test {
    // The size of the data area follows from what the axis labels leave over, so it can't be set
    // directly. The loop corrects the widget by the error it measures: a data area 360 wide in a
    // 400 wide widget makes the widget 440 wide. Several passes allow for margins that change
    // again with the new size.
    explicit ViewTest(bool pointMode = false) : view(nullptr, pointMode) {
        view.resize(400, 400);
        view.setWindow(QRectF(0, 0, 4, 8), QStringLiteral("+"), QStringLiteral("+"));
        for (int i = 0; i < 3; ++i) {
            view.setChanged();  // a hidden widget gets its resize event only when shown
            const QRect d = view.dataArea();
            view.resize(view.width() + 400 - d.width(), view.height() + 400 - d.height());
        }
        view.setChanged();
        // An EXPECT because the fatal ASSERT macros return from the function and can't be used in
        // a constructor. If this fails, the pixel numbers in the tests mean nothing.
        EXPECT_EQ(view.dataArea().size(), QSize(400, 400));
        // Taken once, after the last size change. A test that changes the axis numbers, and with
        // them the left margin, has to read it again before calling at() or px().
        left = view.dataArea().left();
    }
    // Renders without a paint event and returns a copy as an image, since a QPixmap offers no
    // access to single pixels.
    QImage draw() {
        view.drawToDblBuf();
        return view.bufferPixmap.toImage();
    }
    // The pixel at column x of the data area and row y.
    QRgb at(const QImage& img, int x, int y) const { return img.pixel(left + x, y); }
    // Only the column is shifted. Rows are used as they stand, since the data area begins at the
    // top row of the widget: y 0 lands in row 399.
    QPoint px(int x, int y) const { return QPoint(left + x, y); }
    void press(QPoint at) { QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at); }
    // Built by hand so that the event is a drag: no button caused it, but the left one is reported
    // as held down.
    void move(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &e);
    }
    LineView view;
    int left = 0;  // of the data area
};

// The same geometry with the constructor's pointMode switched on, so the two fixtures can share
// pixel numbers.
struct PointViewTest : ViewTest {
    PointViewTest() : ViewTest(true) {}
};

// The limit of 1000 has a tolerance of one percent, so 1010 points stay and 1011 are cut back to
// 1000. The count of drawn points shrinks with the cut and stops at 0: 30 - 11 gives 19, while 5 -
// 11 gives 0.
TEST(LvCurve, TruncateCutsOnlyBeyondOnePercent) {
    struct Case {
        int size, drawn, removed, drawnAfter;
    } cases[] = {{1010, 5, 0, 5}, {1011, 5, 11, 0}, {1011, 30, 11, 19}, {999, 5, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        LvCurve curve(Qt::red);
        // x equals the index, so after a cut the x of the first point left is the number of points
        // removed.
        for (int i = 0; i < c.size; ++i) curve.points.append(QPointF(i, 0));
        curve.drawnCount = c.drawn;
        EXPECT_EQ(curve.truncate(1000), c.removed);
        EXPECT_EQ(curve.points.size(), c.removed ? 1000 : c.size);
        EXPECT_EQ(curve.drawnCount, c.drawnAfter);
        if (c.removed) {
            EXPECT_EQ(curve.points.first().x(), c.removed);  // the oldest went
        }
    }
}

// A height of -1 from getRangeY means that no point lies in the x range, which keeps it apart from
// flat data with height 1. The average has no such mark and gives (0, 0) when nothing is found.
TEST(LvCurve, RangesAndAverages) {
    LvCurve c;
    EXPECT_EQ(c.getRangeY(QRectF(0, 0, 10, 1)), QRectF(0, 0, 10, -1));
    EXPECT_EQ(c.getAverage(0, 10), QPointF(0, 0));
    c.points = points({0, 1, 2, 3}, {5, -1, 7, 2});
    // x 1 .. 2 takes in the values -1 and 7, hence the minimum -1 and the height 8.
    EXPECT_EQ(c.getRangeY(QRectF(1, 0, 1, 1)), QRectF(1, -1, 1, 8));
    EXPECT_EQ(c.getRangeY(QRectF(3, 0, 5, 1)), QRectF(3, 2, 5, 1));  // flat: height 1
    EXPECT_EQ(c.getRangeY(QRectF(10, 0, 5, 1)), QRectF(10, 0, 5, -1));
    // The points (1, -1) and (2, 7) average to (1.5, 3). With all four points the y values 5, -1,
    // 7 and 2 sum to 13, which gives 3.25 below.
    EXPECT_EQ(c.getAverage(1, 2), QPointF(1.5, 3));
    EXPECT_EQ(c.getAverage(5, 5), QPointF(1.5, 3.25));  // empty range: all points
    EXPECT_EQ(c.getAverage(10, 20), QPointF(0, 0));
    EXPECT_FALSE(c.isReverse());
    c.points = points({2, 1}, {0, 0});
    EXPECT_TRUE(c.isReverse());
}

// An argument of -1 leaves the colour to the view, a number picks a palette entry. The eighteenth
// automatic curve is red here, so the automatic choice keeps giving colours for long lists.
TEST_F(ViewTest, CurvesTakeThePaletteAndForeignPointersAreIgnored) {
    for (int i = 0; i < 17; ++i) view.addCurve(-1);
    EXPECT_EQ(view.addCurve(-1)->color.rgb(), 0xffff0000);
    EXPECT_EQ(view.addCurve(6)->color.rgb(), 0xffffff00);
    LvCurve foreign;
    // The foreign curve lives on the stack and was never added. The view must look it up before
    // deleting anything, since deleting this one would be undefined behaviour.
    view.removeCurve(&foreign);
    EXPECT_EQ(view.curves.size(), 19);
    LvCurve* keep = view.curves[3];
    // Removes all curves but the one given, which must survive as the same object and not as a
    // copy.
    view.removeCurves(keep);
    ASSERT_EQ(view.curves.size(), 1);
    EXPECT_EQ(view.curves[0], keep);
    EXPECT_FALSE(view.bufferValid);
}

// Going to pixels, (1, 2) gives column 100 and row 399 - 2 * 50 = 299. Coming back, a pixel stands
// for its centre, so the same pixel gives 1.005 and 2.01: a round trip is off by half a pixel.
TEST_F(ViewTest, PixelsMapToTheirCentres) {
    EXPECT_EQ(view.unit2Pixel(QPointF(1, 2)), px(100, 299));
    EXPECT_EQ(view.unit2Pixel(QPointF(0, 0)), px(0, 399));
    // The value is clamped before it becomes an int, because converting an out-of-range double to
    // int is undefined in C++.
    EXPECT_EQ(view.unit2Pixel(QPointF(-1e300, 1e300)).x(), left - 1000000000)
        << "held, not undefined";
    const QPointF u = view.pixel2Unit(px(100, 299));
    EXPECT_DOUBLE_EQ(u.x(), 100.5 * 4 / 400);
    EXPECT_DOUBLE_EQ(u.y(), 100.5 * 8 / 400);
}

// The second argument of moveWindow is the fraction of the width at which the new point shall sit.
// For x 12 in a window of width 10 the left edge becomes 12 - 0.9 * 10 = 3.
TEST_F(ViewTest, WindowMovesOnlyForPointsOutsideIt) {
    view.window = QRectF(0, 0, 10, 1);
    EXPECT_FALSE(view.moveWindow(7, 0.9));
    EXPECT_TRUE(view.moveWindow(12, 0.9));
    EXPECT_DOUBLE_EQ(view.window.x(), 3);
    EXPECT_FALSE(view.gridValid);
    view.freezeWindow(true);
    const QRectF frozen = view.window;
    // On a frozen view the result still says that the point lies outside, though the window stays
    // put. A caller can't take true as proof of a move.
    EXPECT_TRUE(view.moveWindow(100, 0.9));
    EXPECT_EQ(view.window, frozen);
    view.freezeWindow(false);

    // A window of width 0 is refused, but the units of the same call are taken over.
    view.setWindow(QRectF(5, 5, 0, 3), QStringLiteral("+V"), QStringLiteral("-A"));
    EXPECT_EQ(view.window, frozen);
    EXPECT_EQ(view.unitX, QStringLiteral("+V"));
    EXPECT_EQ(view.unitY, QStringLiteral("-A"));
    // Drawing builds the grid and copies the window into drawnWindow. Until then the two can
    // differ.
    view.drawToDblBuf();
    EXPECT_TRUE(view.gridValid);
    EXPECT_EQ(view.drawnWindow, frozen);
    // The same window within the tolerance changes nothing.
    view.setWindow(QRectF(frozen.x(), frozen.y(), frozen.width() * (1 + 1e-14), frozen.height()),
                   QStringLiteral("+V"), QStringLiteral("-A"));
    EXPECT_TRUE(view.gridValid);
}

// A single point gives no line in line mode, yet it counts as drawn, so that the next drawing
// continues from it.
TEST_F(ViewTest, LinesNeedTwoPointsAndRangesGrowInside) {
    LvCurve* c = view.addCurve(0);
    c->points = points({1}, {2});
    QImage img = draw();
    EXPECT_NE(at(img, 100, 299), WHITE);
    EXPECT_EQ(c->drawnCount, 1);
    c->points.append(QPointF(3, 2));
    // With x 9 beyond the window, the x range runs from 3 to 9 and has width 6. The y range sees
    // just the value 2 and has height 0.
    c->points.append(QPointF(9, 7));  // outside: x counts, y does not
    img = draw();
    EXPECT_EQ(at(img, 200, 299), WHITE);
    EXPECT_EQ(c->drawnCount, 3);
    // Lines start at the second point, and so does the range.
    EXPECT_EQ(view.dataRange, QRectF(3, 2, 6, 0));
    view.startCurve();  // the next drawing starts from the grid again
    view.curves[0]->points = points({1, 2}, {4, 4});
    img = draw();
    EXPECT_NE(at(img, 200, 299), WHITE);
    EXPECT_EQ(at(img, 150, 199), WHITE);
}

// In point mode one point is enough for a mark. In average mode the view draws the mean of the
// curves: 1, 2, 3 and 3, 4, 5 give 2, 3, 4, which is x + 1 and explains the row 399 - 50 * (x +
// 1).
TEST_F(PointViewTest, PointModeDrawsTheFirstPointAndAveragesCurves) {
    LvCurve* a = view.addCurve(0);
    LvCurve* b = view.addCurve(1);
    a->points = points({1}, {2});
    QImage img = draw();
    EXPECT_EQ(at(img, 100, 299), WHITE);

    view.startCurve();
    a->points = points({1, 2, 3}, {1, 2, 3});
    b->points = points({1, 2, 3}, {3, 4, 5});
    view.setAvgMode(true);
    img = draw();
    for (int x : {1, 2, 3}) {
        EXPECT_EQ(at(img, 100 * x, 399 - 50 * (x + 1)), WHITE) << x;  // the mean, in a's colour
        EXPECT_NE(at(img, 100 * x, 399 - 50 * x), WHITE) << x;
    }
    EXPECT_EQ(a->drawnCount, 0);  // the curves themselves stay undrawn
    view.startCurve();
    // Now b has four points and a has three. With unequal lengths the former mean positions stay
    // empty.
    b->points.append(QPointF(3.5, 5));
    img = draw();
    for (int x : {1, 2, 3}) EXPECT_NE(at(img, 100 * x, 399 - 50 * (x + 1)), WHITE) << x;
}

// Between (1, 2) and (3, 4) the step lies halfway, at x 2 or column 200, and runs from row 299 up
// to row 199. A slanted line would pass column 150 at y 2.5, in row 274, and not in row 299.
TEST_F(ViewTest, StepModeDrawsFlatStepsCentredOnThePoints) {
    view.stepMode = true;
    LvCurve* c = view.addCurve(0);
    c->points = points({1, 3}, {2, 4});
    const QImage img = draw();
    EXPECT_EQ(at(img, 150, 299), WHITE);  // flat at 2 up to the middle
    EXPECT_EQ(at(img, 200, 250), WHITE);  // the rise in the middle
    EXPECT_EQ(at(img, 250, 199), WHITE);  // flat at 4
    EXPECT_NE(at(img, 150, 250), WHITE);  // no slanted line
}

TEST_F(ViewTest, MarkerLinesAndScaleText) {
    QLabel status;
    view.setStatusWidget(&status);
    // A height of 0.008 V is shown as 8 mV, since a unit flagged "+" may take a prefix. The
    // horizontal marker uses these shown numbers, so 4 is the middle of the axis.
    view.setWindow(QRectF(0, 0, 4, 0.008), QStringLiteral("+s"), QStringLiteral("+V"));
    view.drawToDblBuf();
    view.setVerticalLines({2});
    view.setHorizontalLines({4});  // in the mV shown on the axis
    const QImage img = view.getPixmap().toImage();
    const QRect d = view.dataArea();  // the y numbers in mV took another width
    left = d.left();
    EXPECT_EQ(at(img, d.width() / 2, 100), CYAN);
    // Rows count downwards, so the middle is taken from the last row: for a height of 400 this
    // would be row 399 - 200 = 199.
    EXPECT_EQ(at(img, 300, (d.height() - 1) - d.height() / 2), CYAN);
    EXPECT_TRUE(status.text().startsWith(QStringLiteral("X: ")));
    EXPECT_TRUE(status.text().contains(QStringLiteral(" mV/div"))) << status.text().toStdString();
    EXPECT_TRUE(status.text().contains(QStringLiteral(" s/div")));

    // A unit flagged "-" takes no prefix.
    view.setWindow(QRectF(0, 0, 4, 0.008), QStringLiteral("+s"), QStringLiteral("-V"));
    view.drawToDblBuf();
    EXPECT_TRUE(status.text().contains(QStringLiteral(" V/div")));
    EXPECT_FALSE(status.text().contains(QStringLiteral("mV")));
    guitest::saveScreenshot(&view, QStringLiteral("lineview-markers"));

    // An empty window draws a plain background and leaves the text.
    const QString before = status.text();
    // Set directly, because setWindow refuses an empty window and would never let one reach
    // makeGrid.
    view.drawnWindow = QRectF(0, 0, 0, 1);
    view.makeGrid();
    EXPECT_EQ(status.text(), before);
    // A widget too low for ticks still builds its grid.
    view.resize(100, 3);
    view.setWindow(QRectF(0, 0, 4, 8), QStringLiteral("+"), QStringLiteral("+"));
    view.drawToDblBuf();
    EXPECT_EQ(view.gridPixmap.height(), 3);
}

// With fixedYDiv set, a window a hundred times higher keeps the old distance of the grid lines.
TEST_F(ViewTest, FixedDivisionKeepsTheLastStep) {
    view.drawToDblBuf();
    const double step = view.yDivision;
    view.fixedYDiv = true;
    view.setWindow(QRectF(0, 0, 4, 800), QStringLiteral("+"), QStringLiteral("+"));
    view.drawToDblBuf();
    EXPECT_EQ(view.yDivision, step);
    view.fixedYDiv = false;
    // 801 and not 800 again: setting the same window leaves the grid valid, so a new height is
    // needed to have a new step worked out.
    view.setWindow(QRectF(0, 0, 4, 801), QStringLiteral("+"), QStringLiteral("+"));
    view.drawToDblBuf();
    EXPECT_GT(view.yDivision, step);
}

// The flag picks the axis: false places an x label along the bottom, true a y label along the left
// edge. Positions far outside are pulled back until the box fits, here to right 398 in a widget
// 400 wide and to the last row 299.
TEST_F(ViewTest, LabelBoxesStayInsideTheWidget) {
    view.resize(400, 300);
    const QRect right = view.calcTagPosition(QStringLiteral("label"), 10000, false);
    EXPECT_EQ(right.right(), 398);
    EXPECT_EQ(right.bottom(), 299);
    EXPECT_EQ(view.calcTagPosition(QStringLiteral("label"), -5, false).left(), 0);
    const QRect top = view.calcTagPosition(QStringLiteral("V"), -1, true);
    EXPECT_EQ(top.top(), 0);
    EXPECT_EQ(top.left(), 0);
    EXPECT_EQ(view.calcTagPosition(QStringLiteral("V"), 10000, true).bottom(), 299);
}

TEST(Raster, SpacingFollowsTheWidgetSize) {
    // 400 x 300: spacing min(60, 39) = 39, so 10 x ticks and 7 y ticks at most.
    const Raster r(QRectF(0, 0, 10, 1), QSize(400, 300));
    // A spacing of 39 pixels fits 10 times into 400 and 7 times into 300, which gives the limits
    // for the number of steps.
    EXPECT_GT(r.stepX, 0);
    EXPECT_LE(10 / r.stepX, 10);
    EXPECT_LE(1 / r.stepY, 7);
    EXPECT_EQ(r.scaleX, 1);
    const Raster low(QRectF(0, 0, 10, 1), QSize(400, 4));  // no spacing: nothing divides by it
    EXPECT_GT(low.stepX, 0);
}

// New data asks for a repaint after 40 ms, a finished curve after 200 ms. The first repaint must
// be over before finishCurve is called, or the pending state seen there could still be that of
// updateCurves.
TEST_F(ViewTest, RepaintsAreThrottled) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.updateCurves();
    EXPECT_TRUE(view.isPaintPending());
    EXPECT_EQ(view.paintTimer->interval(), 40);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isPaintPending(), 2000);
    view.finishCurve(false);
    EXPECT_TRUE(view.isPaintPending());
    // The end of a curve also blocks the reset for 50 ms, and freshBuffer stays false meanwhile.
    EXPECT_TRUE(view.isResetBlocked());
    EXPECT_EQ(view.paintTimer->interval(), 200);
    EXPECT_EQ(view.resetTimer->interval(), 50);
    EXPECT_FALSE(view.freshBuffer);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isResetBlocked(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isPaintPending(), 2000);
}

TEST_F(ViewTest, AnchoredZoomRectangleStartsAtTheLeftEdge) {
    view.setSelectionMode(LineView::ZoomRectLeft);
    QSignalSpy spy(&view, &LineView::selected);
    press(px(50, 40));
    EXPECT_EQ(view.selection.topLeft(), px(0, 40));
    // QRect stores its right and bottom as left + width - 1 and top + height - 1. The corner (-1,
    // 39) thus means width and height 0, an empty selection that needs no mask.
    EXPECT_EQ(view.selection.bottomRight(), px(-1, 39));
    EXPECT_TRUE(view.mask().isEmpty());
    move(px(80, 70));
    EXPECT_EQ(view.selection.topLeft(), px(0, 40));
    EXPECT_EQ(view.selection.bottomRight(), px(80, 70));
    // One signal for the press and one for the move.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(view.mask().isEmpty());
    EXPECT_FALSE(view.mask().contains(px(40, 40)));  // the outline is a hole
    EXPECT_TRUE(view.mask().contains(px(40, 55)));
}

// The icons in the upper corners of the rectangle need room: at 20 pixels a press there accepts,
// at 17 it merely begins a new selection. The acceptance has to come first, since receivers read
// the old rectangle, which the same press then resets.
TEST_F(ViewTest, ZoomIconPressAcceptsBeforeTheSelectionResets) {
    struct Case {
        int size;
        bool accepted;
    } cases[] = {{20, true}, {17, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        view.setSelectionMode(LineView::ZoomRect);
        view.selection = QRect(QPoint(100, 100), QPoint(100 + c.size, 100 + c.size));
        view.paintSelection();
        QStringList order;
        auto a = QObject::connect(&view, &LineView::selAccepted,
                                  [&](int b) { order << QStringLiteral("accepted %1").arg(b); });
        auto s = QObject::connect(&view, &LineView::selected,
                                  [&] { order << QStringLiteral("selected"); });
        press(QPoint(100 + c.size - 5, 105));
        // Both lambdas hold a reference to order, which ends with this pass of the loop. Left
        // connected, they would write to a dead list in the next pass.
        QObject::disconnect(a);
        QObject::disconnect(s);
        if (c.accepted)
            EXPECT_EQ(order,
                      (QStringList{QStringLiteral("accepted 1"), QStringLiteral("selected")}));
        else
            EXPECT_EQ(order, QStringList{QStringLiteral("selected")});
        EXPECT_TRUE(view.mask().isEmpty());
    }
    // The left icon.
    view.selection = QRect(QPoint(100, 100), QPoint(150, 150));
    QSignalSpy spy(&view, &LineView::selAccepted);
    press(QPoint(105, 105));
    ASSERT_EQ(spy.count(), 1);
    // The receiver tells the icons apart by this number: 2 is the left one, 1 the right one.
    EXPECT_EQ(spy[0][0].toInt(), 2);
}

TEST_F(ViewTest, PointSelectionsFollowTheMouse) {
    view.setSelectionMode(LineView::PointX);
    // The marker line is cut out of the mask around column 100 over the full height, so row 200
    // shows it although the press was in row 100.
    press(px(100, 100));
    EXPECT_FALSE(view.mask().contains(px(99, 200)));
    EXPECT_FALSE(view.mask().contains(px(102, 200)));
    EXPECT_TRUE(view.mask().contains(px(150, 200)));
    move(px(200, 50));
    EXPECT_EQ(view.selection, QRect(px(200, 50), px(200, 50)));
    const QRectF s = view.getSelection();
    EXPECT_DOUBLE_EQ(s.x(), 200.5 * 4 / 400);
    view.setSelectionMode(LineView::RangeX);
    press(px(300, 10));
    move(px(100, 20));
    // Dragged from right to left, 300 to 100, and still returned with a positive width: the left
    // edge is 100.5 / 100 = 1.005 and the width 2.
    const QRectF r = view.getSelection();
    EXPECT_DOUBLE_EQ(r.x(), 100.5 / 100);
    EXPECT_NEAR(r.width(), 2.0, 1e-12);
    view.setSelectionMode(LineView::NoSelection);
    // An empty mask means an unmasked widget in Qt, so the whole view is visible again.
    EXPECT_TRUE(view.mask().isEmpty());
    press(px(10, 10));
    EXPECT_TRUE(view.selection.isNull());
}

TEST_F(ViewTest, WheelEventsAreHandedOut) {
    QSignalSpy spy(&view, &LineView::wheelEventReceived);
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &e);
    EXPECT_EQ(spy.count(), 1);
}

// The owner watches its plot area through the widget: a press on a hole of
// the mask reaches the area and is handled as the widget's own, once.
TEST(LineViewFilter, PressesThroughTheMaskAreHandledOnce) {
    // Declared before the view so that the view is destroyed first and leaves its parent. In the
    // other order the parent would delete a child that lives on the stack.
    QWidget area;
    area.resize(400, 300);
    LineView view(&area, false);
    view.setGeometry(0, 0, 400, 300);
    area.installEventFilter(&view);
    view.setSelectionMode(LineView::RangeX);
    view.selection = QRect(QPoint(100, 10), QPoint(200, 20));
    view.paintSelection();
    QSignalSpy spy(&view, &LineView::selected);
    // A range selection cuts its edges out over the full height, so column 100 is a hole in row 50
    // too, although the rectangle covers rows 10 to 20 only.
    QMouseEvent onHole(QEvent::MouseButtonPress, QPointF(100, 50), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&area, &onHole);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view.selection.topLeft(), QPoint(100, 50));
    // Over the visible part the widget had the press first.
    QMouseEvent visible(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&area, &visible);
    EXPECT_EQ(spy.count(), 1);
    QWheelEvent wheel(QPointF(100, 50), QPointF(100, 50), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSignalSpy wheels(&view, &LineView::wheelEventReceived);
    view.setSelectionMode(LineView::NoSelection);  // no mask: everything is the widget's
    QApplication::sendEvent(&area, &wheel);
    EXPECT_EQ(wheels.count(), 0);
}

// The full bar is 98 pixels long. The window 2.5 .. 5 in the range 0 .. 10 starts half the way
// down, at 98 * 0.5 = 49, and takes a quarter, 24.5, rounded to 25.
TEST(ScaleGraph, BarShowsTheWindowInsideTheRange) {
    ScaleGraph g(nullptr);
    g.resize(30, 100);
    g.setAbsMax(10);
    g.setAbsMin(0);
    g.setWindow(QRectF(0, 2.5, 1, 2.5));
    int top = 0, length = 0;
    g.barGeometry(&top, &length);
    EXPECT_EQ(top, 49);
    EXPECT_EQ(length, 25);
    const QImage img = g.grab().toImage();
    const QRgb blue = QColor(173, 216, 230).rgb();
    // The painted bar begins one pixel below the value of barGeometry: top 49 and length 25 fill
    // the rows 50 to 74.
    EXPECT_EQ(img.pixel(15, 50), blue);
    EXPECT_EQ(img.pixel(15, 74), blue);
    EXPECT_NE(img.pixel(15, 49), blue);
    EXPECT_NE(img.pixel(15, 75), blue);
    guitest::saveScreenshot(&g, QStringLiteral("scalegraph"));
    // An empty absolute range shows a full bar; a vanishing window two pixels.
    ScaleGraph empty(nullptr);
    empty.resize(30, 100);
    empty.barGeometry(&top, &length);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(length, 98);
    g.setWindow(QRectF(0, 10, 1, 0));
    g.barGeometry(&top, &length);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(top, 1);
}

}  // namespace
