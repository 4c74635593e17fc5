/*
 * Simulates pointer moves and drags on a shown ScanWidget and checks the operation and cursor
 * chosen, the preview drawn meanwhile and the values asked for through signals. A plain move picks
 * the operation from what lies under the pointer, moves with the left button held carry it out,
 * and the release sends the final values. Confirmed frames change only through the setters, so a
 * preview without an answer falls back after a short hold. Canvas gives the tests a fixed geometry
 * of 10 units per pixel, spies on the five signals and a clock for the timing checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "client/instruments/scanwidget.h"
#include "util/tests/guitest.h"

namespace {

// A shown 600 x 600 canvas at 10 units per pixel: the coverage (0, 0)..(4000, 4000)
// covers viewport-local pixels 100..500, the range (1000, 1000)..(3000, 3000)
// pixels 200..400, its centre at (300, 300).
struct Canvas {
    Canvas() {
        w.resize(600, 600);
        w.setUnipolar(true);
        w.setCoverageOriginX(0);
        w.setCoverageOriginY(0);
        w.setCoverageSizeX(4000);
        w.setCoverageSizeY(4000);
        w.setRangeSizeX(2000);
        w.setRangeSizeY(2000);
        // The range origin is its centre, so 2000 +- 1000 gives 1000..3000, while the coverage
        // extends from its origin towards larger values.
        w.setRangeOriginX(2000);
        w.setRangeOriginY(2000);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The same fit the canvas makes by itself once the values have settled.
        w.zoomMin();
        EXPECT_DOUBLE_EQ(w.viewportFrame().getScale(), 10);
        EXPECT_TRUE(guitest::waitUntil([&] { return w.previewRangeFrame() == w.rangeFrame(); }));
        clock.start();
    }

    // The widget pixel of a viewport-local point.
    static QPoint at(int x, int y) { return QPoint(x, 599 - y); }

    // A pointer move to viewport-local (x, y) with the buttons held.
    void move(int x, int y, Qt::MouseButtons held = Qt::NoButton) {
        const QPoint p = at(x, y);
        QMouseEvent e(QEvent::MouseMove, p, w.mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }
    void press(int x, int y) { QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, at(x, y)); }
    void release(int x, int y) {
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, at(x, y));
    }
    // A left-button drag from (x0, y0) to (x1, y1) in one step, as chosen by a
    // plain move to its start.
    void drag(int x0, int y0, int x1, int y1) {
        move(x0, y0);
        press(x0, y0);
        move(x1, y1, Qt::LeftButton);
        release(x1, y1);
    }
    // Lets the send clock run past its 250 ms since the last send.
    void pause() {
        const qint64 until = clock.elapsed() + 300;
        guitest::waitUntil([&] { return clock.elapsed() >= until; });
    }

    // Reads the view as it is now. If the same absolute point lies under the pointer before and
    // after a drag, the view has followed the pointer exactly.
    QPointF abs(int x, int y) const { return w.viewportFrame().transformToParent(QPointF(x, y)); }
    int emitted() const {
        return origin.count() + sizeX.count() + sizeY.count() + rotation.count() +
               covOrigin.count();
    }

    // The widget has to come before the spies, which connect to it as they are constructed and are
    // destroyed before it.
    ScanWidget w;
    QElapsedTimer clock;
    QSignalSpy origin{&w, &ScanWidget::newOrigin};
    QSignalSpy sizeX{&w, &ScanWidget::newSizeX};
    QSignalSpy sizeY{&w, &ScanWidget::newSizeY};
    QSignalSpy rotation{&w, &ScanWidget::newRotation};
    QSignalSpy covOrigin{&w, &ScanWidget::newCovOrigin};
};

// Cursors made from bitmaps all report the shape Qt::BitmapCursor, so only their images tell them
// apart.
QImage cursorBitmap(const QCursor& c) {
    return c.bitmap(Qt::ReturnByValue).toImage();
}

}  // namespace

TEST(ScanMouseChoice, TheBoxUnderThePointerPicksOperationAndCursor) {
    Canvas c;
    // Both values lie above those of Qt::CursorShape, so they can share the cursor column with
    // real shapes.
    enum Cur { Turn = 100, Rect = 101 };
    struct Case {
        const char* where;
        int x, y;
        int op;
        int cursor;
    };
    // The range's left edge is at pixel 200 and the coverage's at 100. Around a range edge the
    // zones follow one another: 5 pixels to either side resizes, 15 inside turns, while 12 outside
    // and 25 inside already pan. Near a corner both directions resize together.
    const Case cases[] = {
        {"range centre", 300, 300, ScanWidget::MouseOpMoveRange, Qt::SizeAllCursor},
        {"15 inside the left edge", 215, 300, ScanWidget::MouseOpRotate, Turn},
        {"5 inside the left edge", 205, 300, ScanWidget::MouseOpResizeX, Qt::SplitHCursor},
        {"5 outside the left edge", 195, 300, ScanWidget::MouseOpResizeX, Qt::SplitHCursor},
        {"12 outside the left edge", 188, 300, ScanWidget::MouseOpPan, Qt::OpenHandCursor},
        {"5 inside left and bottom", 205, 205, ScanWidget::MouseOpResizeXY, Rect},
        {"5 inside the top edge", 300, 395, ScanWidget::MouseOpResizeY, Qt::SplitVCursor},
        {"25 inside the left edge", 225, 300, ScanWidget::MouseOpPan, Qt::OpenHandCursor},
        {"at the coverage border", 105, 300, ScanWidget::MouseOpMoveCoverage, Qt::SizeAllCursor},
        {"outside everything", 50, 50, ScanWidget::MouseOpPan, Qt::OpenHandCursor},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        c.move(k.x, k.y);
        EXPECT_EQ(c.w.mouseOperation(), k.op);
        if (k.cursor == Turn || k.cursor == Rect) {
            const QCursor& want = k.cursor == Turn ? c.w.turnCursor() : c.w.rectangleCursor();
            EXPECT_EQ(c.w.cursor().shape(), Qt::BitmapCursor);
            EXPECT_EQ(cursorBitmap(c.w.cursor()), cursorBitmap(want));
        } else {
            EXPECT_EQ(c.w.cursor().shape(), k.cursor);
        }
    }
    // If the two images were equal, the comparisons above could not tell turning from resizing.
    EXPECT_NE(cursorBitmap(c.w.turnCursor()), cursorBitmap(c.w.rectangleCursor()));
    c.w.enableCovMove(false);
    c.move(105, 300);
    EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpPan);
}

TEST(ScanMouseChoice, OnlyTheFirstChoiceAsksForARepaint) {
    ScanWidget w;
    w.resize(100, 100);
    EXPECT_TRUE(w.setMouseOperation(QPoint(50, 50), false));
    EXPECT_FALSE(w.setMouseOperation(QPoint(60, 50), true));
}

TEST(ScanMouseChoice, ANarrowRangeHasNoTurningBand) {
    Canvas c;
    c.w.setRangeSizeX(150);  // 15 pixels wide
    // The sweep crosses the whole range and its surroundings at the height of its centre. A
    // turning band like the one found 15 pixels inside an edge would reach right across a range
    // this narrow.
    for (int x = 180; x <= 420; ++x) {
        c.w.setMouseOperation(QPoint(x, 300), false);
        EXPECT_NE(c.w.mouseOperation(), ScanWidget::MouseOpRotate) << x;
    }
}

TEST(ScanMouseChoice, DisabledOperationsLeaveOnlyPanning) {
    Canvas c;
    c.w.enableMouseOperations(false);
    // With operations enabled these points would move the range, turn it, resize it both ways and
    // move the coverage.
    for (const QPoint& p :
         {QPoint(300, 300), QPoint(215, 300), QPoint(205, 205), QPoint(105, 300)}) {
        c.move(p.x(), p.y());
        EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpPan) << p.x() << "," << p.y();
    }
    const QPointF grabbed = c.abs(300, 300);
    c.drag(300, 300, 320, 310);
    EXPECT_NEAR(c.abs(320, 310).x(), grabbed.x(), 1e-9);
    EXPECT_NEAR(c.abs(320, 310).y(), grabbed.y(), 1e-9);
    EXPECT_EQ(c.emitted(), 0);
}

TEST(ScanMouseChoice, EnablingChoosesAnewForThePointersPosition) {
    Canvas c;
    // Enabling has no mouse event to take a position from, so the real cursor must be placed. The
    // window system may move it with a delay, hence the wait before going on.
    QCursor::setPos(c.w.mapToGlobal(Canvas::at(300, 300)));
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return QCursor::pos() == c.w.mapToGlobal(Canvas::at(300, 300)); }));
    c.w.enableMouseOperations(false);
    EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpPan);
    EXPECT_EQ(c.w.cursor().shape(), Qt::OpenHandCursor);
    c.w.enableMouseOperations(true);
    EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpMoveRange);
    EXPECT_EQ(c.w.cursor().shape(), Qt::SizeAllCursor);

    QCursor::setPos(c.w.mapToGlobal(Canvas::at(105, 300)));
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return QCursor::pos() == c.w.mapToGlobal(Canvas::at(105, 300)); }));
    c.w.enableCovMove(false);
    EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpPan);
    c.w.enableCovMove(true);
    EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpMoveCoverage);
}

TEST(ScanMouseDrag, MovingTheRangeAsksForTheNewOrigin) {
    Canvas c;
    c.pause();
    c.drag(300, 300, 350, 270);
    EXPECT_TRUE(c.w.rangePreviewShown());
    EXPECT_FALSE(c.w.coveragePreviewShown());
    const QRectF r = c.w.previewRangeFrame().getRect();
    const QPointF centre = c.w.previewRangeFrame().transformTo(r.center(), &c.w.absoluteFrame());
    // 50 pixels right and 30 down at 10 units per pixel: 2000 + 500 and 2000 - 300.
    EXPECT_NEAR(centre.x(), 2500, 1e-6);
    EXPECT_NEAR(centre.y(), 1700, 1e-6);
    // Sent at the first step (the clock had run out) and again at the release.
    ASSERT_EQ(c.origin.count(), 2);
    EXPECT_EQ(c.origin.last(), (QList<QVariant>{2500, 1700}));
    EXPECT_EQ(c.sizeX.count() + c.sizeY.count() + c.rotation.count() + c.covOrigin.count(), 0);
    // The confirmed range stays until the server answers.
    EXPECT_EQ(c.w.getRangeOrigin(), QPoint(2000, 2000));
    const qint64 released = c.clock.elapsed();
    ASSERT_TRUE(guitest::waitUntil([&] { return !c.w.rangePreviewShown(); }, 2000));
    // Without an answer the preview is held for at least 200 ms after the release.
    EXPECT_GE(c.clock.elapsed() - released, 200);
}

TEST(ScanMouseDrag, ResizingScalesAboutTheCentre) {
    for (bool square : {false, true}) {
        SCOPED_TRACE(square ? "square" : "free");
        Canvas c;
        c.w.setSquare(square);
        c.pause();
        // The right edge from 100 to 150 pixels right of the centre.
        c.move(400, 300);
        ASSERT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpResizeX);
        // No press is needed: the plain move has chosen the operation and the held button carries
        // it out. The half width grows from 100 to 150 pixels, a factor of 1.5, so 2000 units
        // become 3000.
        c.move(450, 300, Qt::LeftButton);
        const QRectF r = c.w.previewRangeFrame().getRect();
        EXPECT_NEAR(r.width(), 3000, 1e-6);
        EXPECT_NEAR(r.height(), square ? 3000 : 2000, 1e-6);
        c.release(450, 300);
        ASSERT_GE(c.sizeX.count(), 1);
        EXPECT_EQ(c.sizeX.last()[0].toInt(), 3000);
        // The height is sent only when the square setting makes it follow the width.
        EXPECT_EQ(c.sizeY.count() >= 1, square);
        if (square) {
            EXPECT_EQ(c.sizeY.last()[0].toInt(), 3000);
        }
        EXPECT_EQ(c.origin.last(), (QList<QVariant>{2000, 2000}));  // the centre stays
    }
}

TEST(ScanMouseDrag, StepsPastTheCentreLineOrTheLimitsAreDropped) {
    Canvas c;
    c.pause();
    c.move(400, 300);
    c.move(420, 300, Qt::LeftButton);  // accepted: 2400 wide
    // The pointer is now 50 pixels left of the centre, which would make the width -1000. The step
    // is dropped and the last accepted 2400 is what the release sends.
    c.move(250, 300, Qt::LeftButton);  // past the centre line: negative
    EXPECT_NEAR(c.w.previewRangeFrame().getRect().width(), 2400, 1e-6);
    c.release(250, 300);
    EXPECT_EQ(c.sizeX.last()[0].toInt(), 2400);

    // A range moved beyond 32 bits is refused as well.
    Canvas far;
    far.pause();
    far.w.zoom(1e6, QPoint(300, 300));  // 1e7 units per pixel
    far.move(300, 300);
    ASSERT_EQ(far.w.mouseOperation(), ScanWidget::MouseOpMoveRange);
    // 300 pixels at 1e7 units each are 3e9, above the 32-bit maximum of 2147483647. With no step
    // accepted, the release has nothing to send.
    far.move(600, 300, Qt::LeftButton);
    EXPECT_TRUE(far.w.previewRangeFrame() == far.w.rangeFrame());
    far.release(600, 300);
    EXPECT_EQ(far.origin.count(), 0);
}

TEST(ScanMouseDrag, TurningFollowsThePointersAngleAboutTheCentre) {
    Canvas c;
    c.pause();
    // From the left of the centre to above it: a quarter turn clockwise.
    c.drag(215, 300, 300, 385);
    ASSERT_GE(c.rotation.count(), 1);
    EXPECT_EQ(c.rotation.last()[0].toInt(), -16384);
    EXPECT_NEAR(c.w.previewRangeFrame().getAngle(), -3.141592653589793 / 2, 1e-9);
    EXPECT_EQ(c.origin.last(), (QList<QVariant>{2000, 2000}));
}

TEST(ScanMouseDrag, AOneSecondDragSendsAboutFourTimesAndAtTheRelease) {
    Canvas c;
    c.pause();
    c.move(300, 300);
    c.press(300, 300);
    QElapsedTimer t;
    t.start();
    // Fifty steps 20 ms apart last one second. With at least 250 ms between sends about four fit
    // in, and the bounds of 3 and 5 leave room for timer jitter.
    for (int step = 1; step <= 50; ++step) {
        guitest::waitUntil([&] { return t.elapsed() >= step * 20; });
        c.move(300 + step, 300, Qt::LeftButton);
    }
    const int during = c.origin.count();
    EXPECT_GE(during, 3);
    EXPECT_LE(during, 5);
    c.release(350, 300);
    // The release sends once more regardless of the clock, so the final position is never held
    // back.
    EXPECT_EQ(c.origin.count(), during + 1);
    EXPECT_EQ(c.origin.last(), (QList<QVariant>{2500, 2000}));
}

TEST(ScanMouseDrag, PanningMovesOnlyTheView) {
    Canvas c;
    c.pause();
    // This point lies inside the coverage but outside the range and away from every edge, where
    // dragging pans.
    const QPointF grabbed = c.abs(150, 450);
    c.move(150, 450);
    ASSERT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpPan);
    c.press(150, 450);
    c.move(170, 440, Qt::LeftButton);
    EXPECT_EQ(c.w.cursor().shape(), Qt::ClosedHandCursor);
    EXPECT_NEAR(c.abs(170, 440).x(), grabbed.x(), 1e-9);
    EXPECT_NEAR(c.abs(170, 440).y(), grabbed.y(), 1e-9);
    EXPECT_FALSE(c.w.rangePreviewShown());
    c.release(170, 440);
    EXPECT_EQ(c.emitted(), 0);
}

TEST(ScanMouseDrag, ACoverageDragSnapsBackAfterItsRelease) {
    Canvas c;
    c.pause();
    c.drag(105, 300, 125, 300);
    EXPECT_TRUE(c.w.coveragePreviewShown());
    EXPECT_NEAR(c.w.previewCoverageFrame().getOrigin().x(), 200, 1e-9);
    EXPECT_DOUBLE_EQ(c.w.coverageFrame().getOrigin().x(), 0);
    ASSERT_GE(c.covOrigin.count(), 1);
    // 20 pixels are 200 units. Only the preview has moved; the confirmed coverage still starts at
    // 0.
    EXPECT_EQ(c.covOrigin.last(), (QList<QVariant>{200, 0}));
    EXPECT_EQ(c.origin.count() + c.sizeX.count() + c.rotation.count(), 0);
    ASSERT_TRUE(guitest::waitUntil([&] { return !c.w.coveragePreviewShown(); }, 2000));
    // The next picture shows the confirmed coverage again.
    ASSERT_TRUE(guitest::waitUntil(
        [&] { return c.w.previewCoverageFrame() == c.w.coverageFrame(); }, 2000));
}

TEST(ScanMouseDrag, EchoesProlongThePreview) {
    Canvas c;
    c.pause();
    c.drag(300, 300, 350, 300);
    const qint64 released = c.clock.elapsed();
    guitest::waitUntil([&] { return c.clock.elapsed() >= released + 150; });
    c.w.setRangeOriginX(2500);  // the server's answer
    // The answer at 150 ms restarts the hold of 200 ms, so the preview must last until 350 ms at
    // least. Looking at 320 ms falls after a hold counted from the release and before the
    // prolonged one ends.
    guitest::waitUntil([&] { return c.clock.elapsed() >= released + 320; });
    EXPECT_TRUE(c.w.rangePreviewShown());
    ASSERT_TRUE(guitest::waitUntil([&] { return !c.w.rangePreviewShown(); }, 2000));
    EXPECT_GE(c.clock.elapsed() - released, 350);
    EXPECT_TRUE(guitest::waitUntil([&] { return c.w.previewRangeFrame() == c.w.rangeFrame(); }));
}

TEST(ScanMouseDrag, ThePointerModeNeitherPansNorMoves) {
    Canvas c;
    c.pause();
    c.w.setStdPointer(true);
    const QPointF origin = c.w.viewportFrame().getOrigin();
    c.move(300, 300);
    EXPECT_EQ(c.w.mouseOperation(), ScanWidget::MouseOpNone);
    EXPECT_EQ(c.w.cursor().shape(), Qt::CrossCursor);
    // A complete press, move and release at the range's centre, which would move the range in the
    // normal mode, must change neither view nor preview and send nothing.
    c.press(300, 300);
    c.move(350, 320, Qt::LeftButton);
    c.release(350, 320);
    EXPECT_EQ(c.w.viewportFrame().getOrigin(), origin);
    EXPECT_FALSE(c.w.rangePreviewShown());
    EXPECT_EQ(c.emitted(), 0);
}
