// Drawing speed of the curve widget, offscreen at 1000 x 800: a full redraw of a
// 65536-point curve (buffer reset from the grid, every point again) beside a
// plain polyline of the same points into an image of the same size, and the
// incremental drawing of one appended 1019-point block.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPolygon>
#include <cmath>

#include "bench/benchapp.h"
#include "display/views/lineview.h"

namespace {

constexpr int POINTS = 65536;
constexpr int BLOCK = 1019;

double sample(int i) {
    return 0.4 * std::sin(i * 0.001) + 0.02 * std::sin(i * 0.37);
}

void setUp(LineView& view) {
    view.resize(1000, 800);
    view.setWindow(QRectF(0, -0.5, POINTS - 1, 1), QStringLiteral("+s"), QStringLiteral("+V"));
    view.setChanged();
}

void BM_FullRedraw(benchmark::State& state) {
    offscreenApp();
    LineView view(nullptr, false);
    setUp(view);
    LvCurve* c = view.addCurve(0);
    for (int i = 0; i < POINTS; ++i) c->points.append(QPointF(i, sample(i)));
    for (auto _ : state) {
        view.startCurve();  // the next drawing starts from the grid
        view.drawToDblBuf();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_PlainPolyline(benchmark::State& state) {
    offscreenApp();
    QPolygon line(POINTS);
    for (int i = 0; i < POINTS; ++i)
        line[i] = QPoint(i * 1000 / POINTS, 799 - int(800 * (sample(i) + 0.5)));
    drawPlainPolyline(state, line);
}
BENCHMARK(BM_PlainPolyline)->Unit(benchmark::kMillisecond);

void BM_IncrementalBlock(benchmark::State& state) {
    offscreenApp();
    LineView view(nullptr, false);
    setUp(view);
    LvCurve* c = view.addCurve(0);
    int next = 0;
    for (auto _ : state) {
        if (next + BLOCK > POINTS) {
            state.PauseTiming();
            c->points.clear();
            view.startCurve();
            next = 0;
            state.ResumeTiming();
        }
        for (int i = next; i < next + BLOCK; ++i) c->points.append(QPointF(i, sample(i)));
        view.drawToDblBuf();
        next += BLOCK;
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}
BENCHMARK(BM_IncrementalBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
