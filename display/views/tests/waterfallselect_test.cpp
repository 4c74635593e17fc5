/*
 * Drives the waterfall widget with synthetic mouse events and checks the selection it holds, the
 * signals it emits and the mask it cuts. The Selection fixture joins one widget to one signal spy;
 * a test sets a mode, presses, drags, then compares the last signal with the stored list or probes
 * mask pixels. The two can differ, because the signal may carry a normalised rectangle while the
 * stored list keeps the raw drag. Further tests call the static geometry helpers directly, type
 * into the grid dialog and compare rendered gauges pixel by pixel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <vector>

#include "display/views/waterfall.h"
#include "display/views/waterfallgriddlg.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// Takes both corners as inclusive, so rect(0, 0, 9, 9) is 10 pixels wide. The corners are stored
// unordered, which lets a test expect a rectangle that runs backwards.
QRect rect(int x1, int y1, int x2, int y2) {
    QRect r;
    r.setCoords(x1, y1, x2, y2);
    return r;
}

struct Selection : ::testing::Test {
    Selection() : spy(&w, &Waterfall::selected) { EXPECT_TRUE(w.setRange(200, 150)); }

    // True when the widget took the press.
    bool press(QPoint p) {
        // The event is sent synchronously, so the accepted flag already holds the widget's answer
        // when it is read.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
        return e.isAccepted();
    }
    void move(QPoint p) {
        // A move has no causing button, hence NoButton; the held left button in the second field
        // is what makes it a drag.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    // Needs at least one recorded signal, since last() on an empty spy is invalid. Argument 0 is
    // the mode, argument 1 the list.
    int lastMode() { return spy.last()[0].toInt(); }
    Waterfall::SelectionList last() { return spy.last()[1].value<Waterfall::SelectionList>(); }
    // True when the display pixel is cut out of the mask.
    bool seeThrough(int x, int y) {
        // A widget with no mask returns an empty region, which contains no point. Without the
        // first test, an unmasked widget would count as cut out everywhere.
        return !w.mask().isEmpty() && !w.mask().contains(QPoint(x, y));
    }
    // Counts cut pixels in a square of side 2 * radius + 1, so checks near a line or marker don't
    // depend on the exact pixel it was drawn on. Radius 3 looks at 49 pixels.
    int seeThroughNear(QPoint c, int radius) {
        int n = 0;
        for (int y = c.y() - radius; y <= c.y() + radius; ++y)
            for (int x = c.x() - radius; x <= c.x() + radius; ++x) n += seeThrough(x, y);
        return n;
    }

    // Must stay declared before the spy, which connects to it during construction.
    Waterfall w;
    QSignalSpy spy;
};

TEST_F(Selection, CentrePointMarkerFollowsTheMouse) {
    w.setSelectionMode(3);
    spy.clear();
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(lastMode(), 3);
    // The marker is 10 x 10 and runs from 4 before the point to 5 after it: x 20 gives 16 to 25, y
    // 30 gives 26 to 35.
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(16, 26, 25, 35)});
    move(QPoint(40, 40));
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(36, 36, 45, 45)});
    w.selectionZoom(2.0);
    // Zooming multiplies the inclusive corners rather than the size: 36 becomes 72 and 45 becomes
    // 90, so 10 pixels turn into 19, not 20.
    EXPECT_EQ(w.getSelectionList(), Waterfall::SelectionList{rect(72, 72, 90, 90)});
}

TEST_F(Selection, ZoomScalesTheSelection) {
    w.setSelectionMode(3);
    press(QPoint(20, 30));
    w.selectionZoom(2.0);
    EXPECT_EQ(w.getSelectionList(), Waterfall::SelectionList{rect(32, 52, 50, 70)});
    // A scale change carries the selection along by the ratio of new to old scale, here 0.5, which
    // exactly undoes the zoom: 32 to 16 and 50 to 25.
    w.setScale(-2);  // from 1 to a half
    EXPECT_EQ(w.getSelectionList(), Waterfall::SelectionList{rect(16, 26, 25, 35)});
}

TEST_F(Selection, SquareRectanglesTakeTheLongerSide) {
    w.setSelectionMode(1);
    w.setFixXY(true);
    // The longer side counts and each axis keeps its own direction. From (10, 10) to (0, 30) the
    // sides are -10 and 20, so x becomes 10 - 20 = -10. The corner may leave the widget; it isn't
    // clipped.
    const struct {
        QPoint to, corner;
    } cases[] = {{{30, 15}, {30, 30}}, {{12, 40}, {40, 40}}, {{10, 25}, {25, 25}},
                 {{25, 10}, {25, 25}}, {{0, 30}, {-10, 30}}, {{40, 0}, {40, -20}}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::make_pair(c.to.x(), c.to.y())));
        spy.clear();
        ASSERT_TRUE(press(QPoint(10, 10)));
        ASSERT_EQ(spy.count(), 1);
        // A press alone reports mode 0 with an empty list, withdrawing the earlier selection. The
        // real mode is reported once the mouse moves.
        EXPECT_EQ(lastMode(), 0);
        EXPECT_TRUE(last().isEmpty());
        move(c.to);
        // Reads the stored list, where the moving corner remains bottomRight even when it lies
        // left of or above the start. The reported list would have it swapped.
        EXPECT_EQ(w.getSelectionList().front().bottomRight(), c.corner);
        EXPECT_EQ(lastMode(), 1);
    }
}

TEST_F(Selection, RectanglesAreReportedNormalisedAndLinesKeepTheirStart) {
    w.setSelectionMode(1);
    press(QPoint(50, 60));
    move(QPoint(20, 25));
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(20, 25, 50, 60)});
    w.setSelectionMode(5);
    press(QPoint(50, 60));
    move(QPoint(20, 25));
    EXPECT_EQ(lastMode(), 5);
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(20, 25, 50, 60)});
    // Mode 2 is direction sensitive: the start stays in topLeft and the end in bottomRight, so
    // swapping the corners would turn the line round.
    w.setSelectionMode(2);
    press(QPoint(50, 60));
    move(QPoint(20, 25));
    EXPECT_EQ(lastMode(), 2);
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(50, 60, 20, 25)});
}

TEST_F(Selection, PathTakesAtMost200Points) {
    w.setSelectionMode(4);
    // Lays 190 points on the first row and the rest 20 pixels lower, all inside the 200 x 150
    // range: k = 190 lands on (5, 25).
    for (int k = 0; k < 200; ++k) ASSERT_TRUE(press(QPoint(k % 190 + 5, k / 190 * 20 + 5))) << k;
    ASSERT_EQ(w.getSelectionList().size(), 200);
    const int emitted = spy.count();
    EXPECT_FALSE(press(QPoint(100, 100)));
    EXPECT_EQ(spy.count(), emitted);
    EXPECT_EQ(w.getSelectionList().size(), 200);
    // The refused press added nothing, yet a drag still moves the last accepted point; the first
    // one stays around (5, 5).
    move(QPoint(100, 100));
    EXPECT_EQ(last().size(), 200);
    EXPECT_EQ(last().back(), rect(96, 96, 105, 105));
    EXPECT_EQ(last().front(), rect(1, 1, 10, 10));
}

TEST_F(Selection, OtherButtonsAndModeZeroSelectNothing) {
    w.setSelectionMode(1);
    spy.clear();
    QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(spy.count(), 0);
    w.setSelectionMode(0);
    EXPECT_FALSE(press(QPoint(20, 20)));
    // The count also covers the switch to mode 0 above, so changing mode with nothing selected
    // emits no signal.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(w.getSelectionList().isEmpty());
}

TEST_F(Selection, OutlinesAreCutSeeThroughIntoTheMask) {
    w.setSelectionMode(1);
    press(QPoint(20, 20));
    move(QPoint(80, 60));
    EXPECT_GT(seeThroughNear(QPoint(20, 40), 1), 0);
    EXPECT_GT(seeThroughNear(QPoint(50, 60), 1), 0);
    EXPECT_FALSE(seeThrough(50, 40));
    EXPECT_FALSE(seeThrough(150, 100));
    w.setSelectionMode(2);
    // Changing the mode must restore the mask, or the old rectangle would remain cut out beside
    // the new line.
    EXPECT_FALSE(seeThrough(20, 40));
    press(QPoint(30, 30));
    move(QPoint(130, 80));
    EXPECT_GT(seeThroughNear(QPoint(80, 55), 1), 0);
    EXPECT_GT(seeThroughNear(QPoint(130, 80), 3), 0);
    EXPECT_FALSE(seeThrough(80, 20));
}

TEST_F(Selection, GridPointsSpreadOverTheRectangle) {
    w.setSelectionMode(5);
    press(QPoint(20, 20));
    move(QPoint(120, 120));  // 101 pixels each way
    // Five columns 25 apart, the last on the right edge; two rows.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(seeThroughNear(QPoint(20 + 25 * i, 20), 3), 0);
        EXPECT_GT(seeThroughNear(QPoint(20 + 25 * i, 120), 3), 0);
        EXPECT_EQ(seeThroughNear(QPoint(20 + 25 * i, 70), 3), 0);
    }
    // Halfway between the columns at 20 and 45, out of reach of either marker.
    EXPECT_EQ(seeThroughNear(QPoint(32, 20), 3), 0);

    // Forty columns would be 2 apart: the spacing stays 3 and points are single pixels.
    w.gridPointsXChanged(40);
    // 100 / 39 falls to 2, below the minimum of 3, so cuts are expected at 20, 23, 26 and so on up
    // to 119.
    for (int x = 20; x <= 121; ++x) EXPECT_EQ(seeThrough(x, 20), (x - 20) % 3 == 0) << x;
    EXPECT_FALSE(seeThrough(21, 21));

    // One column sits on the left edge.
    w.gridPointsXChanged(1);
    w.gridPointsYChanged(3);
    EXPECT_GT(seeThroughNear(QPoint(20, 70), 3), 0);
    EXPECT_EQ(seeThroughNear(QPoint(45, 20), 3), 0);
    EXPECT_EQ(seeThroughNear(QPoint(120, 20), 3), 0);
}

TEST_F(Selection, SquareGridFollowsItsOwnSwitch) {
    w.setSelectionMode(5);
    w.setFixXY(true);
    press(QPoint(10, 10));
    move(QPoint(30, 15));
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(10, 10, 30, 15)});
    w.gridFixXy(true);
    // The same move is repeated so that the rectangle is worked out under the new switch: the
    // sides 20 and 5 become 20 and 20.
    move(QPoint(30, 15));
    EXPECT_EQ(last(), Waterfall::SelectionList{rect(10, 10, 30, 30)});
}

TEST_F(Selection, ModeChangeAndResetEmptyTheSelection) {
    w.setSelectionMode(3);
    press(QPoint(20, 30));
    EXPECT_FALSE(w.mask().isEmpty());
    w.setSelectionMode(4);
    EXPECT_TRUE(w.getSelectionList().isEmpty());
    EXPECT_TRUE(w.mask().isEmpty());
    press(QPoint(20, 30));
    spy.clear();
    w.reset();
    ASSERT_EQ(spy.count(), 1);
    // reset() reports mode 0 with its single signal, but the widget itself stays in mode 4, ready
    // for the next press.
    EXPECT_EQ(lastMode(), 0);
    EXPECT_TRUE(w.getSelectionList().isEmpty());
    EXPECT_EQ(w.getSelectionMode(), 4);
}

TEST(SelectionGeometry, CentringKeepsTheExtent) {
    QVector<QRect> list = {rect(0, 0, 9, 9), rect(10, 20, 3, 4), rect(-7, -3, 2, 8),
                           rect(INT_MAX - 10, INT_MIN, INT_MAX, INT_MIN + 4)};
    Waterfall::normalizeRectsCenter(list);
    EXPECT_EQ(list[0], rect(0, 0, 9, 9));
    // Centres round toward zero: (10 + 3) / 2 = 6, (-7 + 2) / 2 = -2.
    EXPECT_EQ(list[1], rect(9, 20, 2, 4));
    EXPECT_EQ(list[2], rect(-6, -3, 3, 8));
    // Adding these coordinates overflows an int, so the centre has to be formed in a wider type to
    // leave the rectangle unchanged.
    EXPECT_EQ(list[3], rect(INT_MAX - 10, INT_MIN, INT_MAX, INT_MIN + 4));
    QVector<QRect> flipped = {rect(10, 20, 3, 4)};
    Waterfall::normalizeRects(flipped);
    EXPECT_EQ(flipped[0], rect(3, 4, 10, 20));
}

TEST(SelectionGeometry, GridFromTheCentre) {
    QVector<QRect> list = {rect(96, 46, 105, 55), rect(0, 0, 9, 9)};
    // Only the first rectangle matters: its centre and the given point span the grid, and the
    // other entries are replaced. Steps are the distance over count minus one: 20 / 2 = 10 across,
    // 30 / 1 = 30 down.
    Waterfall::calcGrid(&list, QPoint(120, 80), 3, 2);
    // Centre (100, 50), steps 10 and 30; the centre's own marker stays first.
    const QVector<QRect> expect = {rect(96, 46, 105, 55),  rect(106, 46, 115, 55),
                                   rect(116, 46, 125, 55), rect(96, 76, 105, 85),
                                   rect(106, 76, 115, 85), rect(116, 76, 125, 85)};
    EXPECT_EQ(list, expect);

    QVector<QRect> column = {rect(96, 46, 105, 55)};
    Waterfall::calcGrid(&column, QPoint(120, 80), 1, 3);
    EXPECT_EQ(column, (QVector<QRect>{rect(96, 46, 105, 55), rect(96, 61, 105, 70),
                                      rect(96, 76, 105, 85)}));
    QVector<QRect> single = {rect(96, 46, 105, 55), rect(1, 1, 2, 2)};
    Waterfall::calcGrid(&single, QPoint(120, 80), 1, 1);
    EXPECT_EQ(single, QVector<QRect>{rect(96, 46, 105, 55)});
    // A count of zero adds no points and must not divide by count minus one; the starting marker
    // is kept.
    Waterfall::calcGrid(&single, QPoint(120, 80), 0, 4);
    EXPECT_EQ(single.size(), 1);
    QVector<QRect> none;
    Waterfall::calcGrid(&none, QPoint(1, 1), 3, 3);
    EXPECT_TRUE(none.isEmpty());
}

TEST(GridDialog, TypedCountsAreEmittedWhenTheyRead) {
    WaterfallGridDlg dlg(nullptr, QStringLiteral("grid"));
    QSignalSpy xs(&dlg, &WaterfallGridDlg::pointsXChanged);
    QSignalSpy ys(&dlg, &WaterfallGridDlg::pointsYChanged);
    QSignalSpy fix(&dlg, &WaterfallGridDlg::fixXyOn);
    EXPECT_FALSE(dlg.isModal());
    EXPECT_TRUE(dlg.windowFlags() & Qt::Tool);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);

    dlg.setPointsX(7);
    dlg.setPointsY(3);
    EXPECT_EQ(xs.count() + ys.count(), 0);
    EXPECT_EQ(dlg.getPointsXEdit()->text().trimmed(), QStringLiteral("7"));

    dlg.getPointsXEdit()->clear();
    xs.clear();
    QTest::keyClicks(dlg.getPointsXEdit(), QStringLiteral("12"));
    // Typing may signal after each key, first for 1 and then for 12, so only the last value is
    // fixed.
    ASSERT_GE(xs.count(), 1);
    EXPECT_EQ(xs.last()[0].toInt(), 12);

    dlg.getPointsYEdit()->clear();
    ys.clear();
    QTest::keyClicks(dlg.getPointsYEdit(), QStringLiteral("abc"));
    EXPECT_EQ(ys.count(), 0);
    EXPECT_EQ(dlg.getPointsYEdit()->text(), QStringLiteral("abc"));

    xs.clear();
    ys.clear();
    // init() announces the current contents again, skipping a field that doesn't read as a number:
    // X repeats 12, Y still holds abc.
    dlg.init();
    ASSERT_EQ(xs.count(), 1);
    EXPECT_EQ(xs[0][0].toInt(), 12);
    EXPECT_EQ(ys.count(), 0);

    dlg.getFixCheck()->click();
    ASSERT_EQ(fix.count(), 1);
    EXPECT_TRUE(fix[0][0].toBool());

    dlg.show();
    guitest::saveScreenshot(&dlg, QStringLiteral("waterfall-grid-dialog"));
    EXPECT_EQ(guitest::textFitProblems(&dlg), QStringList{});
    QPushButton* close = nullptr;
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Close")) close = b;
    ASSERT_NE(close, nullptr);
    // Buttons in a QDialog are auto-default unless told otherwise, and Return in a count field
    // would then close the dialog.
    EXPECT_FALSE(close->autoDefault());
    close->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
}

TEST(Gauges, ColourGaugeShowsTheTableBottomUp) {
    Waterfall w;
    ColorGauge gauge(nullptr, &w);
    // At 256 rows each table entry gets exactly one, with entry 255 on top: row 100 shows grey
    // 155.
    gauge.resize(12, 256);
    QImage shot = gauge.grab().toImage();
    for (int row : {0, 1, 100, 254, 255})
        EXPECT_EQ(shot.pixel(5, row) | 0xFF000000u, qRgb(255 - row, 255 - row, 255 - row)) << row;
    guitest::saveScreenshot(&gauge, QStringLiteral("waterfall-colour-gauge"));
    EXPECT_EQ(guitest::textFitProblems(&gauge), QStringList{});

    QTemporaryDir dir;
    QFile one(dir.filePath(QStringLiteral("one.lut")));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write("200 10 10\n");
    // Closing flushes the buffered line to disk before the widget reads the file.
    one.close();
    ASSERT_TRUE(w.setColorCoding(one.fileName()));
    const QRgb background = gauge.palette().color(QPalette::Window).rgb();
    shot = gauge.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 0) | 0xFF000000u, background);
    EXPECT_EQ(shot.pixel(5, 255) | 0xFF000000u, background);
}

TEST(Gauges, ScaleBarHasEndStrokesAndAMiddleLine) {
    GaugeLabel bar(nullptr);
    bar.resize(50, 7);
    const QImage shot = bar.grab().toImage();
    const QRgb background = bar.palette().color(QPalette::Window).rgb();
    // Alpha is forced on both sides of the comparison so that only the colour decides.
    auto ink = [&](int x, int y) { return (shot.pixel(x, y) | 0xFF000000u) != background; };
    for (int y = 0; y < 7; ++y) {
        EXPECT_TRUE(ink(0, y)) << y;
        EXPECT_TRUE(ink(49, y)) << y;
    }
    for (int x = 0; x < 50; ++x) EXPECT_TRUE(ink(x, 3)) << x;
    EXPECT_FALSE(ink(25, 1));
    EXPECT_FALSE(ink(25, 5));
}

}  // namespace
