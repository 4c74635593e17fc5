// Painting speed of the scan area canvas: a full repaint of a 1024 x 1024 canvas
// into an image with every layer busy (coverage, range, grid, a 1024-line scan
// path, a 1024 x 1024 path-mode grid, a 10000-command lithography path and a
// decoration), beside a plain QPainter drawing as many lines and points with the
// same pens, the same two filled rectangles and the same image.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <cmath>
#include <cstdlib>

#include "bench/benchapp.h"
#include "client/instruments/scanwidget.h"
#include "client/instruments/shape.h"

namespace {

constexpr int SIDE = 1024;
constexpr int GRID = 1024;
constexpr int LITHO = 10000;

struct Scene {
    Scene() {
        w.resize(SIDE, SIDE);
        QImage first(SIDE, SIDE, QImage::Format_ARGB32_Premultiplied);
        w.render(&first);  // the first resize fits the view to the range
        w.setUnipolar(true);
        w.setCoverageOriginX(0);
        w.setCoverageOriginY(0);
        w.setCoverageSizeX(100000);
        w.setCoverageSizeY(100000);
        w.setRangeSizeX(60000);
        w.setRangeSizeY(60000);
        w.setRangeOriginX(50000);
        w.setRangeOriginY(50000);
        w.setRangeRotation(2000);
        w.setSaturationFlags(0x5);
        w.setScannerPos(QPoint(30000, 70000), true);
        // 1024 lines over the range's height.
        w.setScanPath(QPointF(20000, 20000), QPointF(80000, 20000), QPointF(0, 60000.0 / 1024),
                      true);
        const QPoint corners[] = {{10000, 10000}, {90000, 12000}, {8000, 90000}};
        for (int i = 0; i < 3; ++i) {
            w.setPathModePointX(i, corners[i].x());
            w.setPathModePointY(i, corners[i].y());
        }
        w.setPathModeGridX(GRID);
        w.setPathModeGridY(GRID);
        w.setPathMode(-1);
        LithoCommand on;
        on.type = LithoCommand::Beam;
        path.addCommand(on);
        for (int i = 1; i < LITHO; ++i) {
            LithoCommand m;
            m.type = LithoCommand::Move;
            const double a = i * 0.01;
            m.x = int(std::lround(a * 200 * std::cos(a)));
            m.y = int(std::lround(a * 200 * std::sin(a)));
            path.addCommand(m);
        }
        w.setPath(&path);
        QPixmap deco(256, 256);
        deco.fill(QColor(200, 120, 40));
        w.addDecoration(deco, QRectF(75000, 80000, 20000, 0), 0.3);
        w.zoomMin();
        countWhatIsDrawn();
    }

    // The scan lines thinning keeps and the grid points drawn, for the plain
    // drawing to match.
    void countWhatIsDrawn() {
        const QPointF v = w.getVoltageZeroInCov();
        const QPointF step(0, 60000.0 / 1024);
        QPoint a;
        for (int i = 0; i < 1024; ++i) {
            const QPoint A = w.coord2Qt(w.coverageFrame().transformTo(
                v + QPointF(20000, 20000) + i * step, &w.viewportFrame()));
            if (i == 0 || std::abs(A.x() - a.x()) + std::abs(A.y() - a.y()) > 2.5) {
                scanLines += i == 0 ? 1 : 2;
                a = A;
            }
        }
        const QPolygonF k = w.calcPathModePath();
        const QPointF c = (k[1] - k[0]) / (GRID - 1);
        const QPointF r = (k[2] - k[0]) / (GRID - 1);
        const int sc = std::max(1, int(3 / (std::fabs(c.x()) + std::fabs(c.y()))));
        const int sr = std::max(1, int(3 / (std::fabs(r.x()) + std::fabs(r.y()))));
        gridPoints = ((GRID + sc - 1) / sc) * ((GRID + sr - 1) / sr);
    }

    QApplication* app = offscreenApp();  // before the widget
    ScanWidget w;
    Path path;
    int scanLines = 0;
    int gridPoints = 0;
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_CanvasRepaint(benchmark::State& state) {
    Scene& s = scene();
    QImage image(SIDE, SIDE, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        s.w.paintScanWidget(p);
        s.w.paintScannerPos(p);
    }
    state.counters["scanLines"] = s.scanLines;
    state.counters["gridPoints"] = s.gridPoints;
}
BENCHMARK(BM_CanvasRepaint)->Unit(benchmark::kMillisecond);

void BM_PlainDrawing(benchmark::State& state) {
    Scene& s = scene();
    QImage image(SIDE, SIDE, QImage::Format_ARGB32_Premultiplied);
    // The same amount of drawing, laid out plainly.
    QPolygon spiral;
    for (int i = 0; i < LITHO; ++i) {
        const double a = i * 0.01;
        spiral << QPoint(512 + int(a * 3 * std::cos(a)), 512 + int(a * 3 * std::sin(a)));
    }
    QPolygon dots;
    const int perRow = int(std::sqrt(double(s.gridPoints)));
    for (int i = 0; i < s.gridPoints; ++i)
        dots << QPoint(150 + (i % perRow) * 3, 150 + (i / perRow) * 3);
    QPixmap deco(256, 256);
    deco.fill(QColor(200, 120, 40));
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        p.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
        for (int x = 64; x < SIDE; x += 128) p.drawLine(x, 0, x, SIDE - 1);
        for (int y = 64; y < SIDE; y += 128) p.drawLine(0, y, SIDE - 1, y);
        p.setPen(ScanWidget::coverageLimColor);
        p.setBrush(ScanWidget::coverageColor);
        p.drawRect(170, 170, 683, 683);
        p.setPen(ScanWidget::rangeLimColor);
        p.setBrush(ScanWidget::rangeColor);
        p.drawRect(307, 307, 410, 410);
        p.setPen(ScanWidget::lithColor);
        p.drawPolyline(spiral);
        p.setPen(ScanWidget::pathColor);
        for (int i = 0; i < s.scanLines; ++i) p.drawLine(300, 300 + i, 720, 310 + i);
        p.setPen(ScanWidget::pathModeColor);
        p.drawPoints(dots);
        p.drawPixmap(700, 100, deco);
    }
}
BENCHMARK(BM_PlainDrawing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
