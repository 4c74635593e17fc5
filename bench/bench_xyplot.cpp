// Drawing speed of the line plot widget, offscreen at 1000 x 800: a full redraw of
// a 65536-point curve beside a plain polyline of the same points into an image of
// the same size, and the incremental drawing of one 1019-point block.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPolygon>
#include <cmath>
#include <vector>

#include "bench/benchapp.h"
#include "display/views/xyplot.h"

namespace {

constexpr int POINTS = 65536;
constexpr int BLOCK = 1019;

int sample(int i) {
    return static_cast<int>(400000 * std::sin(i * 0.001) + 20000 * std::sin(i * 0.37));
}

void fill(XyPlot& plot, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        const int v = sample(i);
        plot.setValue(i % POINTS, &v);
    }
}

void setUp(XyPlot& plot) {
    plot.resize(1000, 800);
    plot.setRangeX(0, POINTS);
    plot.setYLimits(-500000, 500000);
}

void BM_FullRedraw(benchmark::State& state) {
    offscreenApp();
    XyPlot plot;
    setUp(plot);
    fill(plot, 0, POINTS);
    for (auto _ : state) plot.setChanged();
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

void BM_PlainPolyline(benchmark::State& state) {
    offscreenApp();
    QPolygon line(POINTS);
    for (int i = 0; i < POINTS; ++i)
        line[i] = QPoint(i * 999 / (POINTS - 1), 400 - sample(i) * 799 / 1000000);
    drawPlainPolyline(state, line);
}
BENCHMARK(BM_PlainPolyline)->Unit(benchmark::kMillisecond);

void BM_IncrementalBlock(benchmark::State& state) {
    offscreenApp();
    XyPlot plot;
    setUp(plot);
    plot.setChanged();
    int next = 0;
    for (auto _ : state) {
        if (next + BLOCK > POINTS) {
            state.PauseTiming();
            plot.reset(true);
            next = 0;
            state.ResumeTiming();
        }
        fill(plot, next, BLOCK);
        plot.drawToDblBuf();
        next += BLOCK;
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}
BENCHMARK(BM_IncrementalBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
