/*
 * Drives a ScanWidget the way a connected instrument would and checks what it makes of the values.
 * Most tests feed geometry through the setters, often with send(), then read it back through the
 * widget's coordinate frames, its init flags or its signals. Positions are compared in the
 * absolute frame or the viewport frame, so the chain from range to coverage to absolute is
 * exercised as a whole. Size and rotation requests only emit signals, and the frames change when a
 * setter brings the value back. Timed tests run the event loop against an elapsed clock, and drag
 * and drop is replayed with hand-made events.
 */
#include "client/instruments/scanwidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <functional>

#include "client/instruments/shape.h"
#include "util/substwidget.h"
#include "util/tests/guitest.h"

namespace {

constexpr double pi = 3.141592653589793;

// The checks are non-fatal, so a test goes on after a mismatch. A failure is reported at the
// helper's line, and looping callers depend on SCOPED_TRACE to tell which case it was.
void expectNear(const QPointF& got, const QPointF& want, double tol = 1e-6) {
    EXPECT_NEAR(got.x(), want.x(), tol);
    EXPECT_NEAR(got.y(), want.y(), tol);
}

void expectRect(const QRectF& got, const QRectF& want, double tol = 1e-6) {
    EXPECT_NEAR(got.x(), want.x(), tol);
    EXPECT_NEAR(got.y(), want.y(), tol);
    EXPECT_NEAR(got.width(), want.width(), tol);
    EXPECT_NEAR(got.height(), want.height(), tol);
}

// The geometry values the scanner control forwards from the server.
struct Geometry {
    // With the defaults the range covers the coverage exactly: its centre (500, 500) and size 1000
    // span 0..1000 on both axes. Origins of the range are centres, while the unipolar coverage
    // origin is a corner.
    int covX = 0, covY = 0, covW = 1000, covH = 1000;
    int originX = 500, originY = 500, rangeW = 1000, rangeH = 1000;
    bool unipolar = true;
};

// Sends each value that isComplete() waits for, so a widget given positive sizes is complete
// afterwards. Rotation is not sent, so a fresh widget keeps the angle 0.
void send(ScanWidget& w, const Geometry& g) {
    w.setUnipolar(g.unipolar);
    w.setCoverageOriginX(g.covX);
    w.setCoverageOriginY(g.covY);
    w.setCoverageSizeX(g.covW);
    w.setCoverageSizeY(g.covH);
    w.setRangeSizeX(g.rangeW);
    w.setRangeSizeY(g.rangeH);
    w.setRangeOriginX(g.originX);
    w.setRangeOriginY(g.originY);
}

// Maps the middle of the range's own rect up the frame chain, so the result holds for either
// parent of the range and for a turned range.
QPointF rangeCentreAbs(const ScanWidget& w) {
    const QRectF r = w.rangeFrame().getRect();
    return w.rangeFrame().transformTo(r.center(), &w.absoluteFrame());
}

// The envelope is parallel to the absolute axes, so a turned frame yields a different box from its
// own rect: 200 x 100 after a quarter turn gives 100 x 200.
QRectF absEnvelope(const CoordSystem& f, const ScanWidget& w) {
    return f.calcEnvelope(f.getRect(), &w.absoluteFrame());
}

// Waits until ms have passed on the clock, with events running.
void waitFor(const QElapsedTimer& clock, qint64 ms) {
    // ms counts from the clock's start and not from this call, so waits on one clock don't add up.
    // The timeout is the time left plus a second of slack: 200 ms asked at 100 ms gives 1100 ms.
    guitest::waitUntil([&] { return clock.elapsed() >= ms; }, int(ms - clock.elapsed() + 1000));
}

}  // namespace

TEST(ScanWidgetSetup, StartsWithItsFramesAndNothingReceived) {
    ScanWidget w;
    EXPECT_EQ(w.absoluteFrame().getParent(), nullptr);
    EXPECT_EQ(w.coverageFrame().getParent(), &w.absoluteFrame());
    EXPECT_EQ(w.previewCoverageFrame().getParent(), &w.absoluteFrame());
    // The range hangs in the coverage, so moving the coverage carries the range along, while the
    // viewport is a sibling of the coverage under the absolute frame.
    EXPECT_EQ(w.rangeFrame().getParent(), &w.coverageFrame());
    EXPECT_EQ(w.previewRangeFrame().getParent(), &w.coverageFrame());
    EXPECT_EQ(w.viewportFrame().getParent(), &w.absoluteFrame());
    EXPECT_EQ(w.initFlags(), 0);
    EXPECT_FALSE(w.isComplete());
    EXPECT_EQ(w.mouseOperation(), ScanWidget::MouseOpNone);
    EXPECT_TRUE(w.acceptDrops());
    EXPECT_TRUE(w.hasMouseTracking());
    EXPECT_EQ(w.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(w.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(w.sizeHint(), QSize(200, 200));
    w.setPrefSize(320);
    EXPECT_EQ(w.sizeHint(), QSize(320, 320));
    const QLabel* marker = w.findChild<QLabel*>();
    ASSERT_TRUE(marker);
    EXPECT_TRUE(marker->isHidden());
    EXPECT_EQ(marker->size(), QSize(6, 6));
    for (const QCursor* c : {&w.turnCursor(), &w.rectangleCursor()}) {
        EXPECT_EQ(c->shape(), Qt::BitmapCursor);
        EXPECT_EQ(c->hotSpot(), QPoint(7, 7));
    }
}

TEST(ScanWidgetGeometry, RangeCentreLiesAtCoverageOriginPlusRangeOrigin) {
    struct Case {
        bool unipolar;
        QPointF covFrameOrigin;
        QRectF covRect;
        QPointF voltageZero;
        QPoint rangeOrigin;  // the centre in the coverage's coordinates
    };
    // A bipolar coverage reaches the given size to both sides of voltage zero. Size 500 x 400 thus
    // gives a rect of 1000 x 800, a frame origin of (1000 - 500, 2000 - 400) = (500, 1600) and
    // voltage zero at (500, 400) inside it. The range origin then becomes (250 + 500, 200 + 400) =
    // (750, 600).
    const Case cases[] = {
        {true, {1000, 2000}, {0, 0, 500, 400}, {0, 0}, {250, 200}},
        {false, {500, 1600}, {0, 0, 1000, 800}, {500, 400}, {750, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unipolar ? "unipolar" : "bipolar");
        ScanWidget w;
        Geometry g;
        g.unipolar = c.unipolar;
        g.covX = 1000;
        g.covY = 2000;
        g.covW = 500;
        g.covH = 400;
        g.originX = 250;
        g.originY = 200;
        g.rangeW = g.rangeH = 100;
        send(w, g);
        expectNear(w.coverageFrame().getOrigin(), c.covFrameOrigin);
        expectRect(w.coverageFrame().getRect(), c.covRect);
        expectNear(w.getVoltageZeroInCov(), c.voltageZero);
        EXPECT_EQ(w.getRangeOrigin(), c.rangeOrigin);
        // Both polarities must agree here, because voltage zero lies at (1000, 2000) either way:
        // 1000 + 250 and 2000 + 200 for unipolar, 500 + 750 and 1600 + 600 for bipolar.
        expectNear(rangeCentreAbs(w), QPointF(1250, 2200));
    }
}

TEST(ScanWidgetGeometry, ViewFollowsTheCoverageWhenThePolarityChanges) {
    ScanWidget w;
    Geometry g;
    g.covX = 1000;
    g.covY = 2000;
    g.covW = 500;
    g.covH = 400;
    send(w, g);
    // Only the shift is compared, so the check doesn't depend on where the view started.
    const QPointF before = w.viewportFrame().getOrigin();
    w.setUnipolar(false);  // the coverage's centre goes from (1250, 2200) to (1000, 2000)
    expectNear(w.viewportFrame().getOrigin() - before, QPointF(-250, -200));
}

TEST(ScanWidgetGeometry, RangeSizeAndRotationKeepTheCentre) {
    ScanWidget w;
    send(w, Geometry());
    // A new width spreads evenly about the centre: 400 around x 500 spans 300..700. Keeping the
    // corner instead would move the centre to 200.
    w.setRangeSizeX(400);
    expectNear(rangeCentreAbs(w), QPointF(500, 500));
    EXPECT_DOUBLE_EQ(w.rangeFrame().getRect().width(), 400);
    // 16384 steps are a quarter turn. getCurrentRotation() must give back the same integer, not
    // one that drifted on the way through radians.
    w.setRangeRotation(16384);
    EXPECT_DOUBLE_EQ(w.rangeFrame().getAngle(), pi / 2);
    EXPECT_EQ(w.getCurrentRotation(), 16384);
    expectNear(rangeCentreAbs(w), QPointF(500, 500));
    // The range may stand outside the coverage.
    w.setRangeOriginX(-5000);
    expectNear(rangeCentreAbs(w), QPointF(-5000, 500));
}

TEST(ScanWidgetGeometry, AbsoluteOriginModeRehangsTheRangeWithoutMovingIt) {
    ScanWidget w;
    Geometry g;
    g.covX = 1000;
    g.covY = 2000;
    // An oblong range, turned a little below, makes the envelope sensitive to a lost angle or
    // swapped sides. The coverage origin away from zero separates the parents: the centre is (500,
    // 500) in the coverage but (1500, 2500) in the absolute frame.
    g.rangeH = 500;
    send(w, g);
    w.setRangeRotation(3000);
    const QRectF before = absEnvelope(w.rangeFrame(), w);
    w.setRangeOriginAbs(true);
    EXPECT_EQ(w.rangeFrame().getParent(), &w.absoluteFrame());
    EXPECT_EQ(w.previewRangeFrame().getParent(), &w.absoluteFrame());
    expectRect(absEnvelope(w.rangeFrame(), w), before);
    // Turning needs the parent's rect, which the absolute frame lacks.
    EXPECT_FALSE(w.rotateRelative(100, true));
    // Going back has to undo the change of parent exactly, so the envelope is compared with the
    // one taken before the first switch.
    w.setRangeOriginAbs(false);
    EXPECT_EQ(w.rangeFrame().getParent(), &w.coverageFrame());
    expectRect(absEnvelope(w.rangeFrame(), w), before);
}

TEST(ScanWidgetCompletion, NeedsRangeCoverageSizesAndPolarity) {
    using Setter = std::function<void(ScanWidget&)>;
    const std::pair<const char*, Setter> required[] = {
        {"RangeX", [](ScanWidget& w) { w.setRangeSizeX(100); }},
        {"RangeY", [](ScanWidget& w) { w.setRangeSizeY(100); }},
        {"OriginX", [](ScanWidget& w) { w.setRangeOriginX(0); }},
        {"OriginY", [](ScanWidget& w) { w.setRangeOriginY(0); }},
        {"CovSizeX", [](ScanWidget& w) { w.setCoverageSizeX(100); }},
        {"CovSizeY", [](ScanWidget& w) { w.setCoverageSizeY(100); }},
        {"Unipolar", [](ScanWidget& w) { w.setUnipolar(true); }},
    };
    // Each pass withholds one setter, so every entry of the table is shown to be necessary, and
    // sending it last shows that the order of arrival doesn't matter.
    for (const auto& left : required) {
        SCOPED_TRACE(std::string("without ") + left.first);
        ScanWidget w;
        for (const auto& r : required)
            if (&r != &left) r.second(w);
        // Coverage origin and rotation are no substitute for the withheld value: with them sent,
        // the widget must still be incomplete.
        w.setCoverageOriginX(5);
        w.setCoverageOriginY(5);
        w.setRangeRotation(7);
        EXPECT_FALSE(w.isComplete());
        left.second(w);
        EXPECT_TRUE(w.isComplete());
    }
    // A connection starts over; sizes of 0 or less are stored but never count.
    ScanWidget w;
    // All flags are raised first, so that the 0 after delayedAutoZoom() shows a real reset.
    for (const auto& r : required) r.second(w);
    w.delayedAutoZoom();
    EXPECT_EQ(w.initFlags(), 0);
    w.setCoverageSizeX(0);
    w.setRangeSizeY(-1);
    // The other five values arrive normally, so only the zero width and the negative height keep
    // the widget incomplete until skipInitCheck() overrides the check.
    for (const auto& r : required)
        if (std::string(r.first) != "CovSizeX" && std::string(r.first) != "RangeY") r.second(w);
    EXPECT_FALSE(w.isComplete());
    EXPECT_DOUBLE_EQ(w.coverageFrame().getRect().width(), 0);
    w.skipInitCheck();
    EXPECT_TRUE(w.isComplete());
}

TEST(ScanWidgetCompletion, FitsTheView1500msAfterTheLastValue) {
    ScanWidget w;
    w.resize(400, 200);  // hidden: only the timer fits it
    QElapsedTimer clock;
    clock.start();
    send(w, Geometry());
    EXPECT_TRUE(w.isComplete());
    EXPECT_FALSE(w.initFlags() & ScanWidget::InitZoomed);
    waitFor(clock, 1000);
    // The first burst alone would fit the view at 1500 ms. With this value at 1000 ms or later the
    // fit is due at 2500 ms at the earliest, so a flag still clear at 2000 ms proves that the wait
    // was restarted.
    w.setRangeSizeX(800);  // a late value of the burst starts the wait again
    waitFor(clock, 2000);
    EXPECT_FALSE(w.initFlags() & ScanWidget::InitZoomed);
    ASSERT_TRUE(guitest::waitUntil([&] { return w.initFlags() & ScanWidget::InitZoomed; }, 3000));
    // The bound sits 100 ms under the nominal 2500 ms to allow for timer tolerance.
    EXPECT_GE(clock.elapsed(), 2400);
    // Fitted to the 1000 x 1000 coverage.
    EXPECT_NEAR(w.viewportFrame().getScale(), 7.5, 1e-9);
}

TEST(ScanWidgetZoom, FitsARectangleIntoTwoThirdsOfTheView) {
    ScanWidget w;
    w.resize(400, 200);
    send(w, Geometry());  // range envelope (0, 0, 1000, 1000)
    // Scale is in absolute units per pixel, and the tighter side decides it. Two thirds of the 200
    // pixel height are 133.33 pixels, and 1000 / 133.33 = 7.5, where the width alone would need
    // only 3.75.
    w.zoomRange();
    EXPECT_NEAR(w.viewportFrame().getScale(), 7.5, 1e-12);
    // The view shows 400 * 7.5 = 3000 by 200 * 7.5 = 1500 units. Centred on (500, 500), it starts
    // at 500 - 1500 = -1000 and 500 - 750 = -250.
    expectNear(w.viewportFrame().getOrigin(), QPointF(-1000, -250));
    EXPECT_TRUE(w.initFlags() & ScanWidget::InitZoomed);
    const QPolygonF corners =
        w.rangeFrame().transformTo(w.rangeFrame().getRect(), &w.viewportFrame());
    const QRectF shown = corners.boundingRect();
    EXPECT_NEAR(shown.width(), 133.33, 0.01);
    EXPECT_NEAR(shown.height(), 133.33, 0.01);
    expectNear(shown.center(), QPointF(200, 100), 1e-6);

    // A tall rectangle limits the height instead.
    w.zoomOn(QRectF(0, 0, 100, 400));
    EXPECT_NEAR(w.viewportFrame().getScale(), 3, 1e-12);
    // Nothing to fit: the view stays as it was.
    w.zoomOn(QRectF(5, 5, 0, 100));
    EXPECT_NEAR(w.viewportFrame().getScale(), 3, 1e-12);
}

TEST(ScanWidgetZoom, ZoomsAboutTheCentrePixelButNeverBelowOneUnitPerPixel) {
    ScanWidget w;
    w.resize(300, 300);
    w.zoomOn(QRectF(0, 0, 240, 240));  // 1.2 units per pixel
    ASSERT_NEAR(w.viewportFrame().getScale(), 1.2, 1e-12);
    const QPointF origin = w.viewportFrame().getOrigin();
    // A step divides the scale by the square root of 2. From 1.2 that would give about 0.85, under
    // one unit per pixel, so the whole step is dropped and not clamped to 1.
    w.zoomIn();
    EXPECT_NEAR(w.viewportFrame().getScale(), 1.2, 1e-12);
    expectNear(w.viewportFrame().getOrigin(), origin);

    w.zoomOn(QRectF(0, 0, 400, 400));  // 2 units per pixel
    // The centre pixel of a 300 x 300 widget is (149, 149). Viewport-local y runs upwards, so row
    // 149 becomes 299 - 149 = 150.
    const QPointF centre(149, 150);
    const QPointF before = w.viewportFrame().transformToParent(centre);
    w.zoomIn();
    EXPECT_NEAR(w.viewportFrame().getScale(), 1.4142135623730951, 1e-12);
    expectNear(w.viewportFrame().transformToParent(centre), before);
    // Zooming out multiplies by the same factor, so it returns to 2, and the centre must not creep
    // between the two steps.
    w.zoomOut();
    EXPECT_NEAR(w.viewportFrame().getScale(), 2, 1e-12);
    expectNear(w.viewportFrame().transformToParent(centre), before);
}

TEST(ScanWidgetZoom, WheelZoomsAboutThePointer) {
    struct Case {
        Qt::KeyboardModifiers mods;
        int delta;
        double factor;
    };
    // A positive delta raises the units per pixel and so shows more; a negative one divides by the
    // same factor. Control or Shift alone gives 1.3, both together 1.9, and neither 1.1.
    const Case cases[] = {
        {Qt::ControlModifier, -120, 1 / 1.3},
        {Qt::ShiftModifier, 120, 1.3},
        {Qt::ControlModifier | Qt::ShiftModifier, 120, 1.9},
        {Qt::NoModifier, -120, 1 / 1.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ScanWidget w;
        w.resize(400, 200);
        // The starting scale is 1.5 * 10000 / 200 = 75, far enough above one unit per pixel that
        // the lower limit can't interfere with the zoom steps.
        w.zoomOn(QRectF(0, 0, 10000, 10000));
        const double s = w.viewportFrame().getScale();
        // The widget row 50 of 200 counts from the top, and the viewport counts from the bottom:
        // 199 - 50 = 149.
        const QPointF pointer(100, 50);  // viewport-local (100, 149)
        const QPointF before = w.viewportFrame().transformToParent(QPointF(100, 149));
        QWheelEvent e(pointer, w.mapToGlobal(pointer.toPoint()), QPoint(), QPoint(0, c.delta),
                      Qt::NoButton, c.mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_NEAR(w.viewportFrame().getScale(), s * c.factor, 1e-9);
        expectNear(w.viewportFrame().transformToParent(QPointF(100, 149)), before, 1e-6);
    }
}

TEST(ScanWidgetZoom, ResizingKeepsScaleAndCentre) {
    ScanWidget w;
    send(w, Geometry());
    // The widget is still hidden, so its resize event is delivered only when it is shown; the
    // exposure must be awaited before reading the scale.
    w.resize(400, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The first resize fits the range.
    EXPECT_NEAR(w.viewportFrame().getScale(), 7.5, 1e-9);
    // The absolute point in the middle of the 400 x 200 view must reappear at (300, 150), the
    // middle of the 600 x 300 view.
    const QPointF centre = w.viewportFrame().transformToParent(QPointF(200, 100));
    w.resize(600, 300);
    ASSERT_TRUE(guitest::waitUntil([&] { return w.width() == 600; }));
    EXPECT_NEAR(w.viewportFrame().getScale(), 7.5, 1e-9);
    expectNear(w.viewportFrame().transformToParent(QPointF(300, 150)), centre);
    // The corner lies beyond the range, the centre carries the range's cross.
    const QImage shot = w.grab().toImage();
    // The 600 pixels show 4500 units around x 500, starting at -1750. Pixel 10 is therefore at x =
    // -1675, left of the range's 0..1000.
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_NE(shot.pixelColor(300, 150), QColor(Qt::white));
    EXPECT_TRUE(guitest::saveScreenshot(&w, "scanwidget/background"));
}

TEST(ScanWidgetZoom, FitToEverythingTakesDecorationsPathsAndPoints) {
    ScanWidget w;
    w.resize(400, 200);
    send(w, Geometry());
    QPixmap image(100, 100);
    image.fill(Qt::blue);
    // The height of 0 in the area is no obstacle: the width of 1000 over 100 pixels sets the scale
    // to 10, and the pixmap's own height gives the other side.
    w.addDecoration(image, QRectF(5000, 5000, 1000, 0), 0);  // covers 4500..5500
    w.zoomMin();
    // The union (0, 0, 5500, 5500) fills two thirds of the height.
    EXPECT_NEAR(w.viewportFrame().getScale(), 3 * 5500 / 400.0, 1e-9);
    // Half the view is 200 * 41.25 = 8250 wide and 100 * 41.25 = 4125 high, subtracted from the
    // union's centre (2750, 2750).
    expectNear(w.viewportFrame().getOrigin(), QPointF(2750 - 8250, 2750 - 4125));

    // A path stretch reaching to x -9500; a single exposed point counts for nothing.
    Path path;
    LithoCommand beam;
    beam.type = LithoCommand::Beam;
    LithoCommand move;
    move.type = LithoCommand::Move;
    move.x = -10000;
    move.y = 0;
    path.addCommand(move);
    path.addCommand(beam);
    move.x = -9000;
    move.y = 500;
    path.addCommand(move);
    beam.beamOn = false;
    path.addCommand(beam);
    // The beam was switched off before this move and comes on after it, so x 90000 belongs to a
    // stretch of one point. Were it counted, the union would be about 100000 wide.
    move.x = 90000;
    path.addCommand(move);
    beam.beamOn = true;
    path.addCommand(beam);
    w.setPath(&path);
    // Without this the decoration would still stretch the union to 5500 and hide the path's own
    // share.
    w.clearDecorations();
    w.zoomMin();
    // Range centre (500, 500): the stretch runs from (-9500, 500) to (-8500, 1000),
    // so the union is 10500 wide and limited by its width.
    EXPECT_NEAR(w.viewportFrame().getScale(), 1.5 * 10500 / 400.0, 1e-6);
    w.setPath(nullptr);

    // Path mode points are absolute and not relative to the range. The two joined points reach
    // from (0, 0) to (20000, 1000), so with the range the union is 20000 wide and the scale 1.5 *
    // 20000 / 400 = 75.
    w.setPathMode(2);
    w.setPathModePointX(0, 0);
    w.setPathModePointY(0, 0);
    w.setPathModePointX(1, 20000);
    w.setPathModePointY(1, 1000);
    w.zoomMin();
    EXPECT_NEAR(w.viewportFrame().getScale(), 1.5 * 20000 / 400.0, 1e-6);
}

TEST(ScanWidgetRequests, SizeRequestsFitThirtyTwoBitsAndMoreThanOneUnit) {
    struct Case {
        int w, h;
        double factor;
        bool ok;
        int newW, newH;
    };
    // The product is rounded, then checked. 1000 * 1.0001 rounds back to 1000, so growth is forced
    // to 1001; 2 * 0.5 = 1 is refused as too small; 2000000000 * 1.2 = 2400000000 exceeds the
    // 32-bit maximum of 2147483647. A refusal on either axis holds back both signals.
    const Case cases[] = {
        {1000, 500, 1.0001, true, 1001, 501},  // growing gains a unit at least
        {1000, 500, 1.5, true, 1500, 750},
        {3, 3, 0.5, true, 2, 2},  // 1.5 rounded
        {2, 2, 0.5, false, 0, 0},
        {2000000000, 1000, 1.2, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.factor));
        ScanWidget w;
        Geometry g;
        g.rangeW = c.w;
        g.rangeH = c.h;
        send(w, g);
        QSignalSpy sx(&w, &ScanWidget::newSizeX), sy(&w, &ScanWidget::newSizeY);
        // With true as the second argument the call only answers whether the request is possible
        // and must emit nothing; the same question without it sends the request.
        EXPECT_EQ(w.multSize(c.factor, true), c.ok);
        EXPECT_EQ(sx.count(), 0);
        EXPECT_EQ(w.multSize(c.factor), c.ok);
        ASSERT_EQ(sx.count(), c.ok ? 1 : 0);
        ASSERT_EQ(sy.count(), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(sx[0][0].toInt(), c.newW);
            EXPECT_EQ(sy[0][0].toInt(), c.newH);
        }
        // The canvas waits for the server's echo.
        EXPECT_DOUBLE_EQ(w.rangeFrame().getRect().width(), c.w);
    }
}

TEST(ScanWidgetRequests, QuarterTurnsMustStayInsideTheCoverage) {
    struct Case {
        int rangeW, rangeH, cov;
        bool ok;
    };
    // The coverage is 3000 wide throughout and cov is its height. Turned a quarter, 2000 x 1000
    // stands 2000 high, which passes a height of 1500 but fits into 3000.
    const Case cases[] = {
        {1000, 1000, 1000, true},  // a square always turns
        {2000, 1000, 1500, false},
        {2000, 1000, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rangeW) + " in " + std::to_string(c.cov));
        ScanWidget w;
        Geometry g;
        g.covW = 3000;
        g.covH = c.cov;
        g.originX = 1500;
        g.originY = c.cov / 2;
        g.rangeW = c.rangeW;
        g.rangeH = c.rangeH;
        send(w, g);
        QSignalSpy jump(&w, &ScanWidget::jumpRot);
        EXPECT_EQ(w.rotateRelative(16384, true), c.ok);
        EXPECT_EQ(jump.count(), 0);
        EXPECT_EQ(w.rotateRelative(16384), c.ok);
        ASSERT_EQ(jump.count(), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(jump[0][0].toInt(), 16384);
        }
        // The request alone doesn't turn the range; its angle changes only through
        // setRangeRotation().
        EXPECT_DOUBLE_EQ(w.rangeFrame().getAngle(), 0);
    }
}

TEST(ScanWidgetSaturation, AnIndicationIsHeldForHalfASecond) {
    {
        SCOPED_TRACE("5, 0 at 100 ms, 3 at 200 ms");
        ScanWidget w;
        QElapsedTimer clock;
        clock.start();
        w.setSaturationFlags(5);
        waitFor(clock, 100);
        w.setSaturationFlags(0);
        EXPECT_EQ(w.saturationFlags(), 5);
        waitFor(clock, 200);
        // A nonzero value replaces the held one at once. It must also cancel the pending 0, which
        // would otherwise clear the flags at about 500 ms; the check at 800 ms looks for that.
        w.setSaturationFlags(3);
        EXPECT_EQ(w.saturationFlags(), 3);
        waitFor(clock, 800);
        EXPECT_EQ(w.saturationFlags(), 3);
    }
    {
        SCOPED_TRACE("5, 0 at 100 ms");
        ScanWidget w;
        QElapsedTimer clock;
        clock.start();
        w.setSaturationFlags(5);
        waitFor(clock, 100);
        w.setSaturationFlags(0);
        // At 350 ms the hold of the 5 is still running, although the 0 arrived long before.
        waitFor(clock, 350);
        EXPECT_EQ(w.saturationFlags(), 5);
        ASSERT_TRUE(guitest::waitUntil([&] { return w.saturationFlags() == 0; }, 2000));
        // The hold counts from the 5 and not from the 0; 450 ms leaves some tolerance under the
        // nominal half second.
        EXPECT_GE(clock.elapsed(), 450);
    }
    {
        SCOPED_TRACE("5, 0 at 600 ms");
        ScanWidget w;
        QElapsedTimer clock;
        clock.start();
        w.setSaturationFlags(5);
        waitFor(clock, 600);
        // The half second is already over, so the 0 takes effect within the call, without a timer.
        w.setSaturationFlags(0);
        EXPECT_EQ(w.saturationFlags(), 0);
        w.setSaturationFlags(9);
        // An explicit clear doesn't honour the hold, even for the 9 set just before it.
        w.clearSaturationFlags();
        EXPECT_EQ(w.saturationFlags(), 0);
    }
}

TEST(ScanWidgetPathMode, PointsJoinedGriddedOrHidden) {
    struct Case {
        int mode;
        int points;
    };
    // A positive mode is the number of points to join, capped by the six that exist, so 9 yields
    // 6. Mode -1 yields three points, and -2 and 0 yield none.
    for (const Case& c : {Case{4, 4}, Case{-1, 3}, Case{-2, 0}, Case{0, 0}, Case{9, 6}}) {
        SCOPED_TRACE(c.mode);
        ScanWidget w;
        w.resize(400, 200);
        w.zoomOn(QRectF(0, 0, 1000, 1000));  // scale 7.5, origin (-1000, -250)
        for (int i = 0; i < 6; ++i) {
            w.setPathModePointX(i, 500 * i);
            w.setPathModePointY(i, 50);
        }
        w.setPathMode(c.mode);
        const QPolygonF p = w.calcPathModePath();
        ASSERT_EQ(p.size(), c.points);
        // Point 1 is (500, 50) absolute. Relative to the view's origin (-1000, -250) that is
        // (1500, 300), which 7.5 units per pixel turn into (200, 40).
        if (c.points) expectNear(p[1], QPointF(1500 / 7.5, 300 / 7.5));
    }
}

TEST(ScanWidgetPathMode, IndexesGrowThePointsUpToTheServerLimit) {
    ScanWidget w;
    // Setting an index beyond the end grows the list to index + 1 and fills the gap with (0, 0),
    // here 10 points for index 9.
    w.setPathModePointX(9, 7);
    ASSERT_EQ(w.pathModePoints().size(), 10);
    EXPECT_EQ(w.pathModePoints()[9], QPointF(7, 0));
    EXPECT_EQ(w.pathModePoints()[3], QPointF(0, 0));
    w.setPathModePointY(199, 3);
    EXPECT_EQ(w.pathModePoints().size(), 200);
    // The last valid index is 199. Indexes above it or below 0 are ignored, so the huge one
    // neither allocates memory nor changes the size.
    w.setPathModePointX(200, 1);
    w.setPathModePointY(2000000000, 1);
    w.setPathModePointX(-1, 1);
    EXPECT_EQ(w.pathModePoints().size(), 200);
}

TEST(ScanWidgetLithography, EveryStretchWithTheBeamOnIsOnePolyline) {
    auto beam = [](bool on) {
        LithoCommand c;
        c.type = LithoCommand::Beam;
        c.beamOn = on;
        return c;
    };
    auto move = [](int x, int y) {
        LithoCommand c;
        c.type = LithoCommand::Move;
        c.x = x;
        c.y = y;
        return c;
    };
    auto ofType = [](int32_t type) {
        LithoCommand c;
        c.type = type;
        return c;
    };
    using Line = std::vector<QPointF>;
    struct Case {
        const char* what;
        std::vector<LithoCommand> commands;
        std::vector<Line> lines;  // relative to the range centre
    };
    // A stretch starts at the coordinates held by the command just before the switch-on. A move
    // supplies its target, while a handshake or a Beam off supplies (0, 0), not the last position.
    // A Beam as the very first command has no predecessor, so its line starts with the next move.
    // Switching on again while on adds nothing.
    const Case cases[] = {
        {"a single exposure",
         {beam(false), move(0, 0), beam(true), ofType(LithoCommand::Wait), beam(false)},
         {{{0, 0}}}},
        {"moves while on",
         {beam(false), move(1, 2), beam(true), move(3, 4), move(5, 6), beam(false), move(7, 8)},
         {{{1, 2}, {3, 4}, {5, 6}}}},
        {"ends with the beam on",
         {move(1, 1), beam(true), beam(true), move(2, 2)},
         {{{1, 1}, {2, 2}}}},
        {"begins with the beam on",
         {beam(true), move(2, 2), beam(false), beam(true)},
         {{{2, 2}}, {{0, 0}}}},
        {"on after a handshake",
         {move(9, 9), ofType(LithoCommand::Handshake), beam(true), move(1, 0)},
         {{{0, 0}, {1, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanWidget w;
        Geometry g;
        g.originX = 1000;
        g.originY = 2000;
        g.rangeW = 200;
        g.rangeH = 100;
        g.covW = g.covH = 5000;
        send(w, g);
        EXPECT_TRUE(w.calcLithPath().isEmpty());
        Path path;
        for (const LithoCommand& cmd : c.commands) path.addCommand(cmd);
        w.setPath(&path);
        const QList<QPolygonF> lines = w.calcLithPath();
        ASSERT_EQ(lines.size(), int(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            ASSERT_EQ(lines[int(i)].size(), int(c.lines[i].size()));
            // The lines come back in viewport coordinates. Mapping them to absolute ones and
            // adding the range centre makes the check independent of the current zoom.
            for (size_t k = 0; k < c.lines[i].size(); ++k)
                expectNear(w.viewportFrame().transformToParent(lines[int(i)][int(k)]),
                           c.lines[i][k] + QPointF(1000, 2000));
        }
    }
    // The path turns with the confirmed range.
    ScanWidget w;
    Geometry g;
    g.originX = 1000;
    g.originY = 2000;
    send(w, g);
    w.setRangeRotation(16384);
    Path path;
    path.addCommand(beam(true));
    path.addCommand(move(10, 0));
    w.setPath(&path);
    ASSERT_EQ(w.calcLithPath().size(), 1);
    // The leading Beam adds no point, so the first point is the move to (10, 0). A quarter turn
    // takes it to (0, 10), and the range centre (1000, 2000) is added.
    expectNear(w.viewportFrame().transformToParent(w.calcLithPath()[0][0]), QPointF(1000, 2010));
}

TEST(ScanWidgetDecorations, AnImageIsPlacedByItsCentreAndWidth) {
    ScanWidget w;
    QSignalSpy deco(&w, &ScanWidget::newDeco);
    QPixmap image(200, 100);
    image.fill(Qt::red);
    w.addDecoration(image, QRectF(5000, 5000, 2000, 1000), 0);
    ASSERT_EQ(w.decorations().size(), 1u);
    EXPECT_EQ(deco.count(), 1);
    const CoordSystem& f = w.decorations()[0]->frame;
    EXPECT_EQ(f.getParent(), &w.absoluteFrame());
    // The frame keeps the pixmap's pixels as its rect and carries the size in its scale: 2000
    // units / 200 pixels = 10.
    EXPECT_DOUBLE_EQ(f.getScale(), 10);
    expectRect(f.getRect(), QRectF(0, 0, 200, 100));
    expectRect(absEnvelope(f, w), QRectF(4000, 4500, 2000, 1000));

    w.addDecoration(image, QRectF(0, 0, 200, 0), pi / 2);
    // Width 200 over 200 pixels gives scale 1, and the quarter turn about the centre (0, 0) makes
    // the 200 x 100 image 100 wide and 200 high.
    expectRect(absEnvelope(w.decorations()[1]->frame, w), QRectF(-50, -100, 100, 200));
    EXPECT_TRUE(w.hasDecorations());
    w.clearDecorations();
    EXPECT_FALSE(w.hasDecorations());
    // Two additions and one clearing make three signals; clearing an empty list stays silent.
    EXPECT_EQ(deco.count(), 3);
    w.clearDecorations();
    EXPECT_EQ(deco.count(), 3);
}

namespace {

// A canvas that is told where a drag comes from: the toolkit knows the source only
// while its own drag runs, and offscreen no drag runs.
class DropCanvas : public ScanWidget {
public:
    QObject* source = nullptr;

protected:
    QObject* dragSource(const QDropEvent*) const override { return source; }
};

// The canvas and an image display's frame to drag from.
struct DropScene {
    DropScene()
        : placeholder("image is detached", &window),
          display(new SubstitutableWidget(&placeholder, "Image", nullptr, nullptr, false)),
          plain("other", &window) {
        send(canvas, Geometry());
    }

    // Drags data from source onto the canvas's centre and drops it there, as the
    // toolkit delivers a drag; false when the canvas refuses the drag.
    bool dragOnto(QObject* source, const QImage& image, bool withImage = true) {
        canvas.source = source;
        // The data lives on this stack frame, which works because sendEvent() returns only after
        // the canvas has handled the event.
        QMimeData data;
        if (withImage)
            data.setImageData(image);
        else
            data.setText("not an image");
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &enter);
        const bool accepted = enter.isAccepted();
        // The drop is sent even after a refused enter, so a later look at the decorations tests
        // the drop handler as well.
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &drop);
        return accepted;
    }

    // The order of the members matters. The window must exist before the placeholder and the label
    // take it as parent, and it must be destroyed after them, or it would delete children that are
    // members and not heap objects.
    QWidget window;
    SubstituteWidget placeholder;
    SubstitutableWidget* display;  // owned by the placeholder's window
    QLabel plain;
    DropCanvas canvas;
};

}  // namespace

TEST(ScanWidgetDecorations, AnImageDroppedFromADisplayCoversTheAreaItShows) {
    DropScene scene;
    // The area is centre x, centre y, width, height and rotation, so 5000, 5000, 2000, 1000 covers
    // 4000..6000 by 4500..5500.
    double area[5] = {5000, 5000, 2000, 1000, 0};
    scene.display->dragMetadata = area;
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QSignalSpy deco(&scene.canvas, &ScanWidget::newDeco);
    EXPECT_TRUE(scene.dragOnto(scene.display, image));
    ASSERT_EQ(scene.canvas.decorations().size(), 1u);
    EXPECT_EQ(deco.count(), 1);
    const ScanWidget::DecoData& d = *scene.canvas.decorations()[0];
    expectRect(absEnvelope(d.frame, scene.canvas), QRectF(4000, 4500, 2000, 1000));
    EXPECT_TRUE(d.pixmap.mask().isNull());

    // An image on black: the black background turns transparent.
    QImage black(20, 10, QImage::Format_RGB32);
    black.fill(Qt::black);
    for (int x = 5; x < 15; ++x) black.setPixel(x, 5, qRgb(255, 255, 0));
    scene.dragOnto(scene.display, black);
    ASSERT_EQ(scene.canvas.decorations().size(), 2u);
    const QImage mask = scene.canvas.decorations()[1]->pixmap.mask().toImage();
    ASSERT_FALSE(mask.isNull());
    // The background corner and a pixel of the yellow bar must differ in the mask; only the
    // difference is tested, not which value means transparent.
    EXPECT_NE(mask.pixel(0, 0), mask.pixel(7, 5));
}

TEST(ScanWidgetDecorations, DropsWithoutAreaImageOrDisplayAreIgnored) {
    DropScene scene;
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A display that publishes no area may enter, but its drop places nothing.
    EXPECT_TRUE(scene.dragOnto(scene.display, image));
    double area[5] = {0, 0, 100, 100, 0};
    scene.display->dragMetadata = area;
    EXPECT_FALSE(scene.dragOnto(&scene.plain, image));  // not a display's frame
    EXPECT_FALSE(scene.dragOnto(nullptr, image));       // from another program
    EXPECT_FALSE(scene.dragOnto(scene.display, image, false));
    EXPECT_FALSE(scene.canvas.hasDecorations());
    // The same area and image succeed from the display, so the refusals above come from the source
    // or the missing image and not from the area.
    EXPECT_TRUE(scene.dragOnto(scene.display, image));
    EXPECT_TRUE(scene.canvas.hasDecorations());
}

TEST(ScanWidgetToolTip, ShowsThePositionUnderThePointerInPointerMode) {
    ScanWidget w;
    w.resize(400, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.zoomOn(QRectF(0, 0, 1000, 1000));  // 7.5 units per pixel from (-1000, -250)
    // Pixel column 100 stood at 100 * 7.5 - 1000 = -250, and the move of 150250 units brings it to
    // 150000. Row 169 is 199 - 169 = 30 from the bottom, at 30 * 7.5 - 250 = -25.
    w.moveViewport(QPoint(150250, 0));
    // Pixel (100, 169) is viewport-local (100, 30): absolute (150000, -25).
    const QPoint at(100, 169);
    auto ask = [&] {
        QHelpEvent e(QEvent::ToolTip, at, w.mapToGlobal(at));
        return QApplication::sendEvent(&w, &e);
    };
    ask();
    EXPECT_FALSE(QToolTip::isVisible());
    w.setStdPointer(true);
    EXPECT_TRUE(ask());
    ASSERT_TRUE(guitest::waitUntil([] { return QToolTip::isVisible(); }));
    // One absolute unit is 10 pm, so 150000 units read 1.5 µm and -25 units read -250 pm.
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8("X: 1.5 µm\nY: -250 pm"));
    QToolTip::hideText();
}

TEST(ScanWidgetToolTip, FormatsWithThreeDigitsAndAPrefix) {
    struct Case {
        double value;
        const char* text;
    };
    // The prefix is chosen so that the number is at least 1, trailing zeros are dropped, and zero
    // gets no prefix. 0.012345 becomes 12.345 mm and is cut to the three digits 12.3.
    const Case cases[] = {
        {1.5e-6, "1.5 µm"}, {0, "0 m"}, {-2.5e-10, "-250 pm"}, {0.012345, "12.3 mm"}, {3, "3 m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanWidget::formatValue(c.value, "m"), QString::fromUtf8(c.text)) << c.value;
}
