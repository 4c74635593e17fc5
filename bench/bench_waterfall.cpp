// Frame image speed: a full refresh of a 1024 x 1024 frame (every cell
// recoloured, then the widget painted into an offscreen image) beside a plain
// loop mapping the same values through a 256-entry table into a QImage; the
// recolouring of single cells; and the spike-filtered range of a whole frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

#include "display/views/waterfall.h"

namespace {

constexpr int kSide = 1024;

std::vector<int> surface() {
    std::vector<int> v(size_t(kSide) * kSide);
    unsigned seed = 1;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // A linear congruential step from a fixed seed, relying on unsigned wrap-around, gives
            // every benchmark and run the same noise.
            seed = seed * 1103515245u + 12345u;
            // The ramp stays within 0 to 3999 and the noise adds 0 to 49, so no value exceeds 4048
            // and all fit the gradation of 0 to 4050. At x = 1000, y = 300 the ramp is 4500 % 4000
            // = 500.
            v[size_t(y) * kSide + x] = (x * 3 + y * 5) % 4000 + int((seed >> 16) % 50);
        }
    return v;
}

// A widget holding the surface in its shown (backward) frame.
struct Frame {
    Frame() {
        // The size is set before the buffers are fetched, as the copies below write kSide * kSide
        // cells into them.
        w.setRange(kSide, kSide);
        int* buffer = nullptr;
        char* valid = nullptr;
        w.getBuffers(false, &buffer, &valid);
        const std::vector<int> v = surface();
        std::memcpy(buffer, v.data(), v.size() * sizeof(int));
        std::memset(valid, 1, v.size());
        w.setGradation(0, 4050);
    }
    Waterfall w;
};

void BM_FrameRefresh(benchmark::State& state) {
    Frame f;
    QImage target(kSide, kSide, QImage::Format_RGB32);
    for (auto _ : state) {
        f.w.paint();
        f.w.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameRefresh)->Unit(benchmark::kMillisecond);

void BM_PlainTableLoop(benchmark::State& state) {
    const std::vector<int> v = surface();
    QRgb table[256];
    for (int g = 0; g < 256; ++g) table[g] = qRgb(g, g, g);
    QImage image(kSide, kSide, QImage::Format_RGB32);
    const double scale = 256.0 / 4050;
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const int* row = v.data() + size_t(y) * kSide;
            for (int x = 0; x < kSide; ++x) {
                const double t = row[x] * scale;
                // Clamping keeps the index within the table at both ends. A value of 1000 gives t
                // = 63.2 and entry 63, while 4048 gives 255.9 and takes the last entry.
                line[x] = table[t <= 0 ? 0 : t >= 255 ? 255 : int(t)];
            }
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTableLoop)->Unit(benchmark::kMillisecond);

void BM_PaintCell(benchmark::State& state) {
    Frame f;
    int x = 0, y = 0;
    for (auto _ : state) {
        f.w.paint(x, y);
        // Goes through the cells row by row and starts over after the last, so any number of
        // iterations stays inside the frame.
        if (++x == kSide) {
            x = 0;
            if (++y == kSide) y = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintCell);

void BM_DataRange(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        int min = 0, max = 0;
        f.w.getDataRange(min, max, false);
        // Using the sum keeps both results alive for the compiler.
        benchmark::DoNotOptimize(min + max);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataRange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the QApplication, which picks its platform when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before the benchmarks because they create widgets, and before Initialize so that Qt
    // takes its own options out of argv first. Otherwise the check for unrecognized arguments
    // would reject them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
