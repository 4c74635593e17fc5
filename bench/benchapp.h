#pragma once
// What the GUI benchmarks share: their one QApplication on the offscreen
// platform, and the plain polyline the plot benchmarks measure themselves by.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cerrno>

// Made at the first call and named as the program is.

inline QApplication* offscreenApp() {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return a;
}

// line drawn as a plain polyline into a black 1000 x 800 image, once an iteration.
inline void drawPlainPolyline(benchmark::State& state, const QPolygon& line) {
    QImage image(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter p(&image);
        p.setPen(QPen(Qt::white, 0));
        p.drawPolyline(line);
    }
    state.SetItemsProcessed(state.iterations() * line.size());
}
