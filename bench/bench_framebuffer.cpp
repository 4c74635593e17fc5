// Frame buffer throughput: a scan image arriving in telegram-sized runs, and the
// sort that turns a finished frame into its two images for a snapshot.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "util/framebuffer.h"

namespace {

// Times the two halves of a frame buffer's work on square images with sides of 256 and 1024.
// makeFrame has to come first, because fb.size() is read after it to tell fillFrame how far to go;
// fillFrame then moves on by one whole run per call. The filling benchmark clears and refills the
// buffer in each iteration, while the sorting one fills it once, outside the timing.
void fillFrame(FrameBuffer& fb, const std::vector<int>& run, int frameSize) {
    const int n = static_cast<int>(run.size());
    for (int p = 0; p < frameSize; p += n) fb.addData(run.data(), n, p);
}

void makeFrame(FrameBuffer& fb, int x, int y) {
    fb.setMetaData(FrameBuffer::DataOrder, FrameBuffer::forBack);
    fb.setMetaData(FrameBuffer::DataRangeX, x);
    fb.setMetaData(FrameBuffer::DataRangeY, y);
    fb.setActive(true);
}

void BM_AddDataRuns(benchmark::State& state) {
    const int x = static_cast<int>(state.range(0));
    FrameBuffer fb;
    makeFrame(fb, x, x);
    std::vector<int> run(256);
    std::iota(run.begin(), run.end(), 0);
    const int frameSize = static_cast<int>(fb.size());
    for (auto _ : state) {
        fb.clear();
        fillFrame(fb, run, frameSize);
        benchmark::DoNotOptimize(fb.getFilled());
    }
    state.SetItemsProcessed(state.iterations() * frameSize);
}
BENCHMARK(BM_AddDataRuns)->Arg(256)->Arg(1024);

void BM_SortBothDirections(benchmark::State& state) {
    const int x = static_cast<int>(state.range(0));
    FrameBuffer fb;
    makeFrame(fb, x, x);
    std::vector<int> run(256, 7);
    fillFrame(fb, run, static_cast<int>(fb.size()));
    std::vector<int> image(static_cast<size_t>(x) * x);
    for (auto _ : state) {
        // Both directions go to the same x * x vector, since only the time of the two sorts counts
        // and not the images.
        benchmark::DoNotOptimize(fb.sortData(image.data(), true, 0));
        benchmark::DoNotOptimize(fb.sortData(image.data(), false, 0));
    }
    state.SetItemsProcessed(state.iterations() * fb.size());
}
BENCHMARK(BM_SortBothDirections)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
