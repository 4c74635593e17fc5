// The simulator's hot paths: rebuilding a scan pattern after a geometry change, and
// one parameter read answered through the reply queue.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/telegram.h"
#include "devlink/sim/simgenerators.h"
#include "devlink/sim/simquarn.h"
#include "devlink/sim/simreplyqueue.h"

// Measures recalculating a square scan pattern at 64 and 256 points a side, and a get request for
// one stored value, whose reply is taken from the queue and freed before the next request.
static void BM_ScanPattern(benchmark::State& state) {
    UsbIf out;
    SimSpotGroup spots[SIM_SPOT_GROUPS];
    ScanThread scan(&out, spots);
    scan.pointsPerLine = static_cast<int32_t>(state.range(0));
    scan.lineCount = static_cast<int32_t>(state.range(0));
    scan.rangeX = 10000;
    scan.rangeY = 10000;
    scan.patternDirty = false;
    for (auto _ : state) benchmark::DoNotOptimize(scan.calcData());
    // Four items per pattern point: with 64 lines of 64 points one iteration counts 4 * 64 * 64 =
    // 16384.
    state.SetItemsProcessed(state.iterations() * 4 * state.range(0) * state.range(0));
}
BENCHMARK(BM_ScanPattern)->Arg(64)->Arg(256);

static void BM_GetRoundTrip(benchmark::State& state) {
    ucQuarnReset();
    ucQuarnStore(5000, 0, 42, nullptr);
    for (auto _ : state) {
        ucQuarnGet(5000, 0, 1);
        UcTelegram* t = ucQuarnRecv();
        benchmark::DoNotOptimize(t);
        free(t);
    }
    ucQuarnReset();
}
BENCHMARK(BM_GetRoundTrip);

BENCHMARK_MAIN();
