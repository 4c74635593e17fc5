#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <string>

#include "client/instruments/scanwidget.h"
#include "client/instruments/shape.h"
#include "display/views/ticklabels.h"
#include "util/tests/guitest.h"

namespace {

// A shown 600 x 600 canvas at 10 units per pixel: the coverage (0, 0)..(4000, 4000)
// covers viewport-local pixels 100..500, the range (1000, 1000)..(3000, 3000)
// pixels 200..400. The grid lines of this view lie on every hundredth pixel.
struct Canvas {
    explicit Canvas(QPoint rangeOrigin = QPoint(2000, 2000)) {
        w.resize(600, 600);
        w.setUnipolar(true);
        w.setCoverageOriginX(0);
        w.setCoverageOriginY(0);
        w.setCoverageSizeX(4000);
        w.setCoverageSizeY(4000);
        w.setRangeSizeX(2000);
        w.setRangeSizeY(2000);
        w.setRangeOriginX(rangeOrigin.x());
        w.setRangeOriginY(rangeOrigin.y());
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.zoomMin();
        EXPECT_DOUBLE_EQ(w.viewportFrame().getScale(), 10);
    }
    // Widget pixel of a viewport-local one.
    static QPoint at(int x, int y) { return QPoint(x, 599 - y); }
    QColor pixel(int x, int y) { return shot().pixelColor(at(x, y)); }
    QImage shot() { return w.grab().toImage(); }
    // The scanner position's marker is a child label.
    QLabel* marker() { return w.findChild<QLabel*>(); }

    ScanWidget w;
};

// What a colour of the given alpha gives over an opaque one.
QColor over(const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    auto mix = [&](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()),
                  mix(top.blue(), below.blue()));
}
const QColor white(Qt::white);

std::string show(const QColor& c) {
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ")";
}

// Within the rounding of the toolkit's blending.
::testing::AssertionResult near(const QColor& got, const QColor& want, int tolerance = 3) {
    if (std::abs(got.red() - want.red()) <= tolerance &&
        std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << show(got) << " is not " << show(want);
}

QImage render(ScanWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

LithoCommand beam(bool on) {
    LithoCommand c;
    c.type = LithoCommand::Beam;
    c.beamOn = on;
    return c;
}

LithoCommand move(int x, int y) {
    LithoCommand c;
    c.type = LithoCommand::Move;
    c.x = x;
    c.y = y;
    return c;
}

const QColor coverageFill = over(ScanWidget::coverageColor, white);
const QColor rangeFill = over(ScanWidget::rangeColor, coverageFill);

}  // namespace

TEST(ScanPaint, AnIncompleteCanvasShowsOnlyItsWhiteBackground) {
    ScanWidget w;
    w.resize(200, 150);
    w.setCoverageSizeX(1000);
    w.setCoverageSizeY(1000);
    w.setRangeSizeX(500);  // no range height, origin or polarity yet
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QImage blank(w.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_EQ(differingPixels(render(w), blank), 0);
    EXPECT_TRUE(w.findChild<QLabel*>()->isHidden());
}

TEST(ScanPaint, CoverageAndRangeAreFilledAndOutlined) {
    Canvas c;
    EXPECT_TRUE(near(c.pixel(150, 150), coverageFill));
    EXPECT_TRUE(near(c.pixel(250, 250), rangeFill));
    EXPECT_TRUE(near(c.pixel(50, 50), white));
    EXPECT_EQ(c.pixel(100, 150), ScanWidget::coverageLimColor);
    EXPECT_EQ(c.pixel(400, 350), ScanWidget::rangeLimColor);
    c.w.setViewEnable(ScanWidget::ViewRange);
    EXPECT_TRUE(near(c.pixel(150, 150), white));
    EXPECT_TRUE(near(c.pixel(250, 250), over(ScanWidget::rangeColor, white)));
}

TEST(ScanPaint, SaturatedSidesShowFivePixelBars) {
    Canvas c;
    // Just outside each side of the coverage, at its middle, and 3 pixels out.
    struct Side {
        int bit;
        QPoint in, out;
    };
    const Side sides[] = {
        {0x1, {99, 250}, {96, 250}},
        {0x2, {501, 250}, {504, 250}},
        {0x4, {250, 99}, {250, 96}},
        {0x8, {250, 501}, {250, 504}},
    };
    const QColor bar = over(ScanWidget::coverageErrColor, white);
    for (int flags : {0x0, 0x9, 0x6, 0xF}) {
        SCOPED_TRACE(flags);
        c.w.clearSaturationFlags();
        c.w.setSaturationFlags(flags);
        const QImage shot = c.shot();
        for (const Side& s : sides) {
            SCOPED_TRACE(s.bit);
            const QColor want = (flags & s.bit) ? bar : white;
            EXPECT_TRUE(near(shot.pixelColor(Canvas::at(s.in.x(), s.in.y())), want));
            EXPECT_TRUE(near(shot.pixelColor(Canvas::at(s.out.x(), s.out.y())), white));
        }
    }
}

TEST(ScanPaint, GridLinesFallOnTheTicksAndTheUnitCarriesThePrefix) {
    // 2.5 um across 250 pixels, the left edge 10 pm past 0 (one unit per 10 pm),
    // with the coverage and range far away.
    ScanWidget w;
    w.resize(250, 250);
    w.setUnipolar(true);
    w.setCoverageOriginX(10000000);
    w.setCoverageOriginY(10000000);
    for (auto set : {&ScanWidget::setCoverageSizeX, &ScanWidget::setCoverageSizeY,
                     &ScanWidget::setRangeSizeX, &ScanWidget::setRangeSizeY})
        (w.*set)(1000);
    w.setRangeOriginX(500);
    w.setRangeOriginY(500);
    w.setScannerPos(QPoint(0, 0), false);
    // Shown first: the first resize fits the view to the range.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const double side = 250000 / 1.5;
    w.zoomOn(QRectF(1 + 125000 - side / 2, 1 + 125000 - side / 2, side, side));
    ASSERT_NEAR(w.viewportFrame().getScale(), 1000, 1e-9);
    ASSERT_NEAR(w.viewportFrame().getOrigin().x(), 1, 1e-6);

    const ScanWidget::Grid g = w.calcGrid(QFontMetrics(w.font()));
    QStringList texts;
    QList<int> columns;
    for (int i = 0; i < g.verticalLines; ++i) {
        texts << g.labels[i].text;
        columns << g.lines[i].p1().x();
    }
    EXPECT_EQ(texts, (QStringList{"0.4", "0.8", "1.2", "1.6", "2", "2.4"}));
    EXPECT_EQ(columns, (QList<int>{40, 80, 120, 160, 200, 240}));
    EXPECT_EQ(g.unitText, QString::fromUtf8(" \xC2\xB5m "));

    // The dotted lines are there in the picture; beside them only the dots of
    // the six horizontal lines they cross.
    const QImage shot = render(w);
    shot.save(guitest::screenshotDir() + "/scanpaint-grid.png");
    auto greyIn = [&](int x) {
        int n = 0;
        for (int y = 20; y < 200; ++y) n += shot.pixelColor(x, y) == QColor(Qt::darkGray);
        return n;
    };
    for (int x : columns) {
        EXPECT_GE(greyIn(x), 50) << x;
        EXPECT_LE(greyIn(x + 2), 6) << x;
    }
}

namespace {

// Every label the grid shows lies inside the widget, keeps a free pixel to the
// unit text and to every other shown label, and stays beside its line. Its cell
// holds its text with a margin all round, so no digit touches the widget's edge.
void expectGridLabelsReadable(const ScanWidget& w, const ScanWidget::Grid& g) {
    const QRect area = w.rect();
    const QFontMetrics fm(w.font());
    EXPECT_FALSE(g.unitCell.isEmpty());
    EXPECT_TRUE(area.contains(g.unitCell)) << g.unitCell.x() << "," << g.unitCell.y();
    std::vector<QRect> shown;
    if (!g.unitCell.isEmpty()) shown.push_back(g.unitCell);
    for (size_t i = 0; i < g.labels.size(); ++i) {
        const ScanWidget::GridLabel& l = g.labels[i];
        if (!l.shown) continue;
        SCOPED_TRACE(l.text.toStdString());
        EXPECT_TRUE(area.contains(l.cell));
        EXPECT_GE(l.cell.width(), fm.horizontalAdvance(l.text) + 2 * ticklabels::kPad);
        EXPECT_GE(l.cell.height(), fm.height() + 2 * ticklabels::kPad);
        const QLine& line = g.lines[i];
        EXPECT_TRUE(
            area.contains(int(i) < g.verticalLines ? QPoint(line.x1(), 0) : QPoint(0, line.y1())));
        for (const QRect& other : shown)
            EXPECT_FALSE(l.cell.adjusted(-1, -1, 1, 1).intersects(other));
        shown.push_back(l.cell);
        if (int(i) < g.verticalLines) {
            EXPECT_LE(std::abs(l.cell.center().x() - line.x1()), l.cell.width() / 2 + 1);
        } else {
            EXPECT_LE(std::abs(l.cell.center().y() - line.y1()), l.cell.height() / 2 + 1);
            // No dot of its own line is left before the number.
            EXPECT_EQ(l.cell.left(), 0);
        }
    }
}

// The lines of one direction that lie in sight, and how many of them carry
// their label.
struct LabelCount {
    int lines = 0;
    int shown = 0;
};
LabelCount countLabels(const ScanWidget& w, const ScanWidget::Grid& g, bool vertical) {
    LabelCount n;
    for (size_t i = 0; i < g.labels.size(); ++i) {
        if ((int(i) < g.verticalLines) != vertical) continue;
        const QLine& l = g.lines[i];
        if (!(vertical ? l.x1() >= 0 && l.x1() < w.width() : l.y1() >= 0 && l.y1() < w.height()))
            continue;
        ++n.lines;
        n.shown += g.labels[i].shown;
    }
    return n;
}

}  // namespace

TEST(ScanPaintGrid, LabelsStayInsideTheCanvasAndApartAtEverySize) {
    struct Case {
        QSize size;
        int coverage;  // units of 10 pm, square, at the origin
        bool roomy;    // the lines lie far enough apart for all labels but one per axis
    };
    const Case cases[] = {
        {QSize(600, 600), 4000, true},       // the painting tests' canvas
        {QSize(250, 250), 250000, true},     // micrometres with a 0.4 step
        {QSize(460, 400), 20000, true},      // about the scanner control's canvas
        {QSize(1400, 1000), 3000000, true},  // a large window
        {QSize(90, 70), 4000, false},        // squeezed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        ScanWidget w;
        w.resize(c.size);
        w.setUnipolar(true);
        w.setCoverageOriginX(0);
        w.setCoverageOriginY(0);
        w.setCoverageSizeX(c.coverage);
        w.setCoverageSizeY(c.coverage);
        w.setRangeSizeX(c.coverage / 2);
        w.setRangeSizeY(c.coverage / 2);
        w.setRangeOriginX(c.coverage / 2);
        w.setRangeOriginY(c.coverage / 2);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.zoomMin();
        const ScanWidget::Grid g = w.calcGrid(QFontMetrics(w.font()));
        ASSERT_GT(g.verticalLines, 1);
        ASSERT_GT(g.labels.size(), size_t(g.verticalLines) + 1);
        expectGridLabelsReadable(w, g);
        // Only the bottom-left corner, where the unit and both axes meet, may
        // cost a label of each axis.
        for (bool vertical : {true, false}) {
            const LabelCount n = countLabels(w, g, vertical);
            EXPECT_GE(n.shown, c.roomy ? n.lines - 1 : 1) << vertical;
        }
    }
}

TEST(ScanPaint, ARangeDragShowsTheConfirmedRangeAsGhostAndThePreviewMark) {
    Canvas c;
    QElapsedTimer clock;
    clock.start();
    guitest::waitUntil([&] { return clock.elapsed() > 300; });  // the send clock runs out
    auto moveTo = [&](int x, int y, Qt::MouseButtons held) {
        const QPoint p = Canvas::at(x, y);
        QMouseEvent e(QEvent::MouseMove, p, c.w.mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(&c.w, &e);
    };
    moveTo(300, 300, Qt::NoButton);
    QTest::mousePress(&c.w, Qt::LeftButton, Qt::NoModifier, Canvas::at(300, 300));
    moveTo(350, 270, Qt::LeftButton);
    ASSERT_TRUE(c.w.rangePreviewShown());

    QImage shot = c.shot();
    for (QPoint corner : {QPoint(584, 584), QPoint(599, 584), QPoint(584, 599), QPoint(599, 599)})
        EXPECT_EQ(shot.pixelColor(corner), ScanWidget::previewColor) << corner.x() << corner.y();
    // The confirmed range's top edge as a ghost, the preview filled and outlined
    // where it went.
    EXPECT_TRUE(near(shot.pixelColor(Canvas::at(230, 400)),
                     over(ScanWidget::rangeGhostColor, coverageFill)));
    EXPECT_TRUE(near(shot.pixelColor(Canvas::at(270, 250)), rangeFill));
    EXPECT_EQ(shot.pixelColor(Canvas::at(250, 250)), ScanWidget::rangeLimColor);
    EXPECT_TRUE(guitest::saveScreenshot(&c.w, "canvas-drag"));
    // A grid line running into the mark leaves its label out rather than under it.
    c.w.moveViewport(QPoint(-900, 0));
    const ScanWidget::Grid g = c.w.calcGrid(QFontMetrics(c.w.font()));
    const QRect mark = c.w.previewMarkRect();
    bool lineInMark = false;
    for (int i = 0; i < g.verticalLines; ++i) {
        lineInMark |= g.lines[i].x1() >= mark.left() && g.lines[i].x1() <= mark.right();
        EXPECT_FALSE(g.labels[i].shown && g.labels[i].cell.intersects(mark)) << i;
    }
    EXPECT_TRUE(lineInMark);
    expectGridLabelsReadable(c.w, g);
    c.w.moveViewport(QPoint(900, 0));

    QTest::mouseRelease(&c.w, Qt::LeftButton, Qt::NoModifier, Canvas::at(350, 270));
    ASSERT_TRUE(guitest::waitUntil([&] { return !c.w.rangePreviewShown(); }, 2000));
    shot = c.shot();
    EXPECT_NE(shot.pixelColor(599, 599), ScanWidget::previewColor);
    // The server has not answered: the range is back where it was confirmed.
    EXPECT_EQ(shot.pixelColor(Canvas::at(230, 400)), ScanWidget::rangeLimColor);
}

TEST(ScanPaint, APointExposureIsAFilledDotOfEightPixels) {
    Canvas c;
    c.w.setScannerPos(QPoint(0, 0), false);
    const QImage before = c.shot();
    Path path;
    // 500 units (50 pixels) right of the range centre (305, 305 with this origin).
    for (const LithoCommand& cmd : {beam(false), move(550, 50), beam(true), beam(false)})
        path.addCommand(cmd);
    c.w.setPath(&path);
    const QImage shot = c.shot();
    const QPoint p = Canvas::at(355, 305);
    for (QPoint d : {QPoint(0, 0), QPoint(-2, -2), QPoint(1, 1), QPoint(-3, 0), QPoint(0, 2)})
        EXPECT_TRUE(
            near(shot.pixelColor(p + d), over(ScanWidget::lithColor, before.pixelColor(p + d))))
            << d.x() << "," << d.y();
    for (QPoint d : {QPoint(-6, 0), QPoint(6, 0), QPoint(0, -6), QPoint(0, 6)})
        EXPECT_EQ(shot.pixelColor(p + d), before.pixelColor(p + d)) << d.x() << "," << d.y();
    c.w.setPath(nullptr);
}

TEST(ScanPaint, AScanPathWithoutStepPaintsNothing) {
    Canvas c;
    c.w.setScanPath(QPointF(100, 100), QPointF(3900, 100), QPointF(0, 0), false);
    const QImage hidden = render(c.w);
    c.w.setScanPath(QPointF(100, 100), QPointF(3900, 100), QPointF(0, 0), true);
    EXPECT_EQ(differingPixels(render(c.w), hidden), 0);
    c.w.setScanPath(QPointF(100, 100), QPointF(3900, 100), QPointF(0, 10), true);
    EXPECT_GT(differingPixels(render(c.w), hidden), 300);
}

namespace {

// The scan path as the canvas would draw it walking every line, onto an image of
// the canvas drawn without it.
void paintEveryLine(const ScanWidget& w, QImage& image, QPointF start, QPointF stop, QPointF step) {
    QPainter p(&image);
    QPen pen = p.pen();
    pen.setWidth(1);
    pen.setStyle(Qt::SolidLine);
    pen.setColor(ScanWidget::pathColor);
    p.setPen(pen);
    p.setBrush(ScanWidget::pathColor);
    const long long n =
        std::trunc(w.rangeFrame().getRect().height() / std::hypot(step.x(), step.y()) + 0.5);
    const QPointF s = w.getVoltageZeroInCov() + start;
    const QPointF t = w.getVoltageZeroInCov() + stop;
    QPoint a;
    for (long long i = 0; i < n; ++i) {
        const QPoint A =
            w.coord2Qt(w.coverageFrame().transformTo(s + double(i) * step, &w.viewportFrame()));
        const QPoint B =
            w.coord2Qt(w.coverageFrame().transformTo(t + double(i) * step, &w.viewportFrame()));
        if (i == 0 || std::abs(A.x() - a.x()) + std::abs(A.y() - a.y()) > 2.5) {
            if (i > 0) p.drawLine(a, A);
            p.drawLine(A, B);
            a = A;
        }
    }
}

}  // namespace

TEST(ScanPaintScanPath, DenseRastersDrawTheLinesOfTheFullWalk) {
    struct Case {
        const char* what;
        int rangeHeight;
        QPointF start, stop, step;
        double zoom;  // applied to the fitted view about its centre
    };
    const Case cases[] = {
        {"a million lines one unit apart", 1000000, {0, 0}, {900000, 0}, {0, 1}, 1},
        {"a turned raster", 30000, {500000, 490000}, {520000, 499000}, {-0.45, 1.2}, 0.01},
        {"seen closely, every line",
         3000,
         {500000, 500000},
         {500300, 500100},
         {0.5, 10},
         1.0 / 2000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ScanWidget w;
        w.resize(300, 240);
        w.setUnipolar(true);
        w.setCoverageOriginX(-5000);
        w.setCoverageOriginY(-5000);
        w.setCoverageSizeX(1000000);
        w.setCoverageSizeY(1000000);
        w.setRangeSizeX(1000);
        w.setRangeSizeY(k.rangeHeight);
        // The range (and its cross) lies outside the view; only its height counts.
        w.setRangeOriginX(-100000000);
        w.setRangeOriginY(0);
        w.setScannerPos(QPoint(0, 0), false);
        w.setViewEnable(ScanWidget::ViewFlag(0));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.zoomMin();
        if (k.zoom != 1) w.zoom(k.zoom, QPoint(150, 120));
        w.setScanPath(k.start, k.stop, k.step, false);
        const QImage hidden = render(w);
        QImage want = hidden;
        paintEveryLine(w, want, k.start, k.stop, k.step);
        w.setScanPath(k.start, k.stop, k.step, true);
        const QImage got = render(w);
        EXPECT_EQ(differingPixels(got, want), 0);
        EXPECT_GT(differingPixels(got, hidden), 100);
    }
}

namespace {

// Path mode -1 with the grid's corner points given in absolute units.
void setGrid(ScanWidget& w, QPointF p0, QPointF p1, QPointF p2, int nx, int ny) {
    const QPointF corners[] = {p0, p1, p2};
    for (int i = 0; i < 3; ++i) {
        w.setPathModePointX(i, int(corners[i].x()));
        w.setPathModePointY(i, int(corners[i].y()));
    }
    w.setPathModeGridX(nx);
    w.setPathModeGridY(ny);
    w.setPathMode(-1);
}

// Every point of the grid as the canvas would draw it walking all of them.
void paintEveryPoint(const ScanWidget& w, QImage& image, int nx, int ny) {
    QPainter p(&image);
    QPen pen = p.pen();
    pen.setWidth(1);
    pen.setColor(ScanWidget::pathModeColor);
    p.setPen(pen);
    const QPolygonF k = w.calcPathModePath();
    const QPointF c = (k[1] - k[0]) / (nx - 1);
    const QPointF r = (k[2] - k[0]) / (ny - 1);
    const double o = std::fabs(c.x()) + std::fabs(c.y());
    const double q = std::fabs(r.x()) + std::fabs(r.y());
    const int sc = std::max(1, int(3 / o));
    const int sr = std::max(1, int(3 / q));
    for (int i = 0; i < nx; i += sc)
        for (int j = 0; j < ny; j += sr) {
            const QPoint x = w.coord2Qt(k[0] + i * c + j * r);
            if (o < 4 || q < 4)
                p.drawPoint(x);
            else
                p.drawEllipse(QRect(x - QPoint(2, 2), x + QPoint(1, 1)));
        }
}

}  // namespace

TEST(ScanPaintPathMode, AGridIsThinnedToPointsAboutThreePixelsApart) {
    Canvas c;
    c.w.setScannerPos(QPoint(0, 0), false);
    const QImage before = render(c.w);
    // 1000 x 1000 points over 100 pixels each way, beside the range: every 29th.
    setGrid(c.w, {3100, 100}, {4100, 100}, {3100, 1100}, 1000, 1000);
    EXPECT_EQ(differingPixels(render(c.w), before), 35 * 35);
}

TEST(ScanPaintPathMode, OnlyThePointsInSightAreWalked) {
    struct Case {
        const char* what;
        int nx, ny;
        QPointF p1, p2;  // p0 is (0, 0)
    };
    // At 10 units per pixel.
    const Case cases[] = {
        {"circles 5 pixels apart, partly in sight", 400, 300, {20000, 0}, {0, 15000}},
        {"a turned grid of dots", 500, 500, {8000, 6000}, {-6000, 8000}},
        {"a line of points", 300, 200, {3000, 3000}, {6000, 6000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The range and its cross, drawn above the points, out of sight.
        Canvas c(QPoint(-10000000, 0));
        c.w.setScannerPos(QPoint(0, 0), false);
        c.w.setViewEnable(ScanWidget::ViewFlag(0));
        const QImage hidden = render(c.w);
        setGrid(c.w, {0, 0}, k.p1, k.p2, k.nx, k.ny);
        const QImage got = render(c.w);
        QImage want = hidden;
        paintEveryPoint(c.w, want, k.nx, k.ny);
        EXPECT_EQ(differingPixels(got, want), 0);
        EXPECT_GT(differingPixels(got, hidden), 300);
    }
}

TEST(ScanPaintPathMode, AHugeGridSeenCloselyCostsOnlyWhatIsInSight) {
    Canvas c(QPoint(-10000000, 0));
    c.w.setScannerPos(QPoint(0, 0), false);
    c.w.setViewEnable(ScanWidget::ViewFlag(0));
    const QImage hidden = render(c.w);
    // A billion points each way, 0.2 pixels apart: every 15th is drawn, some
    // two hundred each way in sight out of 67 million.
    setGrid(c.w, {-1000000000, -1000000000}, {1000000000, -1000000000}, {-1000000000, 1000000000},
            1000000000, 1000000000);
    const int drawn = differingPixels(render(c.w), hidden);
    EXPECT_GT(drawn, 150 * 150);
    EXPECT_LT(drawn, 250 * 250);
}

TEST(ScanPaintCentre, ACrossOrAnArrowTowardsTheDrift) {
    struct Case {
        const char* what;
        bool enabled;
        int drift;     // pixels right of the range centre
        int on, off;   // columns on and beside the horizontal stroke
        bool upright;  // the cross's vertical arm is there
    };
    const Case cases[] = {
        {"a near drift still gets an 8 pixel shaft", true, 3, 308, 318, false},
        {"a far one its full length", true, 30, 322, 340, false},
        {"drift disabled: the cross", false, 30, 309, 318, true},
    };
    const QColor stroke = over(ScanWidget::rangeCenterColor, rangeFill);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The range centre at (305, 305), off the grid lines.
        Canvas c(QPoint(2050, 2050));
        c.w.setScannerPos(QPoint(0, 0), false);
        c.w.setDriftX(1000 + 10 * k.drift);  // range-local units of 0.1 pixels
        c.w.setDriftY(1000);
        c.w.setDriftEnable(k.enabled);
        const QImage shot = c.shot();
        EXPECT_TRUE(near(shot.pixelColor(Canvas::at(k.on, 305)), stroke));
        EXPECT_TRUE(near(shot.pixelColor(Canvas::at(k.off, 305)), rangeFill));
        EXPECT_EQ(near(shot.pixelColor(Canvas::at(305, 310)), stroke), k.upright);
    }
}

TEST(ScanPaintPosition, AMarkerALineOrAnArrowAtTheBorder) {
    const QColor red = ScanWidget::rdotColor;
    auto redIn = [&](const QImage& shot, QPoint from, QPoint to) {
        int n = 0;
        for (int y = std::min(from.y(), to.y()); y <= std::max(from.y(), to.y()); ++y)
            for (int x = std::min(from.x(), to.x()); x <= std::max(from.x(), to.x()); ++x)
                n += shot.pixelColor(x, y) == red;
        return n;
    };
    {
        SCOPED_TRACE("inside: the dot centred on it");
        Canvas c;
        c.w.setScannerPos(QPoint(500, 3500), true);
        c.shot();
        EXPECT_TRUE(c.marker()->isVisibleTo(&c.w));
        EXPECT_EQ(c.marker()->geometry(), QRect(147, 146, 6, 6));
    }
    {
        SCOPED_TRACE("as line: across the range at the position's height");
        Canvas c;
        c.w.setScanPosLine(true);
        c.w.setScannerPos(QPoint(2000, 2500), true);
        const QImage shot = c.shot();
        EXPECT_FALSE(c.marker()->isVisibleTo(&c.w));
        EXPECT_EQ(redIn(shot, {250, 245}, {250, 253}), 2);
        EXPECT_EQ(redIn(shot, {350, 245}, {350, 253}), 2);
        EXPECT_EQ(redIn(shot, {150, 245}, {150, 253}), 0);
    }
    {
        SCOPED_TRACE("far above: an arrow at the top edge above the centre");
        Canvas c;
        c.w.setScannerPos(QPoint(2000, 100000000), true);
        const QImage shot = c.shot();
        EXPECT_FALSE(c.marker()->isVisibleTo(&c.w));
        EXPECT_GE(redIn(shot, {299, 6}, {300, 20}), 15);
        EXPECT_EQ(redIn(shot, {290, 30}, {310, 60}), 0);
    }
    {
        SCOPED_TRACE("level with the centre, far left: at the left edge");
        Canvas c;
        c.w.setScannerPos(QPoint(-10000000, 1990), true);
        const QImage shot = c.shot();
        EXPECT_GE(redIn(shot, {4, 299}, {16, 301}), 13);
        EXPECT_EQ(redIn(shot, {30, 290}, {60, 310}), 0);
    }
}

TEST(ScanPaintDecorations, AboveTheRectanglesUnlessAMouseOperationIsChosen) {
    Canvas c;
    QPixmap blue(40, 40);
    blue.fill(Qt::blue);
    // Centred at (450, 150), one image pixel to a screen pixel.
    c.w.addDecoration(blue, QRectF(3500, 500, 400, 0), 0);
    const QPoint centre = Canvas::at(450, 150);
    const QPoint corner = Canvas::at(430, 131);  // the image's lower-left pixel
    const QPoint pinTip = Canvas::at(430, 130);  // the pixel of the frame's origin
    QImage shot = c.shot();
    EXPECT_EQ(shot.pixelColor(centre), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(corner), QColor(Qt::blue));
    EXPECT_TRUE(near(shot.pixelColor(pinTip), coverageFill));
    c.w.setViewEnable(ScanWidget::ViewFlag(ScanWidget::ViewCoverage | ScanWidget::ViewRange |
                                           ScanWidget::ViewDecoPins));
    shot = c.shot();
    // The pin's needle tip is its top-left pixel.
    EXPECT_EQ(shot.pixelColor(pinTip), QColor(0x1a, 0x3a, 0x5a));
    EXPECT_EQ(shot.pixelColor(Canvas::at(469, 169)), QColor(0x1a, 0x3a, 0x5a));
    ASSERT_NE(c.w.setMouseOperation(QPoint(450, 150), false), false);
    EXPECT_TRUE(near(c.shot().pixelColor(centre), over(ScanWidget::coverageColor, Qt::blue)));
}

TEST(ScanPaint, Screenshot) {
    Canvas c;
    c.w.setRangeRotation(2500);
    c.w.setSaturationFlags(0x9);
    c.w.setDriftX(1400);
    c.w.setDriftY(1250);
    c.w.setDriftEnable(true);
    c.w.setScannerPos(QPoint(2600, 1500), true);
    c.w.setScanPath(QPointF(1200, 1200), QPointF(2800, 1200), QPointF(-10, 40), true);
    setGrid(c.w, {3300, 200}, {3900, 250}, {3250, 1600}, 12, 20);
    auto path = makePathFromXml(std::string(INSTRUMENTS_TEST_DATA) + "/cross.ovl");
    for (const LithoCommand& cmd : {beam(false), move(600, 600), beam(true), beam(false)})
        path->addCommand(cmd);
    c.w.setPath(path.get());
    // A picture as an image display shows one.
    QImage image(120, 80, QImage::Format_ARGB32);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            image.setPixelColor(x, y, QColor(60 + x, 40 + 2 * y, 120 + (x * y) % 100));
    c.w.addDecoration(QPixmap::fromImage(image), QRectF(1000, 3400, 1200, 0), 0.2);
    c.w.setViewEnable(ScanWidget::ViewFlag(ScanWidget::ViewCoverage | ScanWidget::ViewRange |
                                           ScanWidget::ViewDecoPins));
    EXPECT_TRUE(guitest::saveScreenshot(&c.w, "canvas-full"));
    c.w.setPath(nullptr);
}

namespace {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

TEST(ScanPaintPosition, AnIdleCanvasPaintsOnce) {
    for (QPoint pos : {QPoint(500, 3500), QPoint(2000, 100000000)}) {
        SCOPED_TRACE(pos.y());
        Canvas c;
        c.w.setScannerPos(pos, true);
        PaintCounter counter;
        c.w.installEventFilter(&counter);
        ASSERT_TRUE(guitest::waitUntil([&] { return counter.paints > 0; }));
        QElapsedTimer clock;
        clock.start();
        guitest::waitUntil([&] { return clock.elapsed() > 300; });
        EXPECT_LE(counter.paints, 2);
    }
}
