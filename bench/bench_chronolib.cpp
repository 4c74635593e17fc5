// The time-tagger library's intake of device data:
//  - CallbackIntake: full 60b blocks of 4076 bytes (one TELL each) through the
//    3841 callback into processing, analyses off, a ring of 10^6 time stamps.
//  - CallbackIntake/startstop:1: the same with start-stop on as TDC_enableStartStop
//    leaves it (all 1024 pairs, 10000 bins); goal 100 M stamps/s on one core.
//  - DecodeAndPop: the same bytes through tdc56Decode60b and tdc56Pop alone, the
//    reference. The goal of CallbackIntake is at least half its rate.
// Both report time stamps per second; they run on the demo device.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/tdc56.h"
#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr int BLOCK_BYTES = 4076;
constexpr int BLOCKS = 64;

struct Stream {
    std::vector<std::vector<uint8_t>> blocks;
    int64_t stamps = 0;
};

// Two inputs, 1 to 100 ns apart, packed into full blocks.
const Stream& stream() {
    static Stream s = [] {
        Stream out;
        std::mt19937 rng(7);
        Tdc56Instance* enc = tdc56Init();
        int64_t t = 0;
        std::vector<PpTimest> events(2000);
        for (int b = 0; b < BLOCKS; ++b) {
            for (PpTimest& e : events) {
                t += 1000 + static_cast<int64_t>(rng() % 99000);
                e.time = t;
                e.channel = static_cast<uint8_t>(rng() & 1);
            }
            std::vector<uint8_t> bytes(BLOCK_BYTES);
            int n = static_cast<int>(events.size());
            int words = tdc56Encode60b(enc, events.data(), &n, bytes.data(), BLOCK_BYTES / 4);
            bytes.resize(static_cast<size_t>(words) * 4);
            out.stamps += n;
            // The next block goes on from the last stamp this one carried.
            t = events[static_cast<size_t>(n - 1)].time;
            out.blocks.push_back(bytes);
        }
        tdc56DeInit(enc);
        return out;
    }();
    return s;
}

void CallbackIntake(benchmark::State& state) {
    const Stream& s = stream();
    TDC_init(-1);
    TDC_setTimestampBufferSize(1000000);
    if (state.range(0)) TDC_enableStartStop(1);
    void** slots = UL_getContext(0);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& b : s.blocks)
            timestampCallback(slots, 3841, -static_cast<int>(b.size()), 0,
                              reinterpret_cast<const int*>(b.data()));
    }
    state.SetItemsProcessed(state.iterations() * s.stamps);
    TDC_deInit();
}
BENCHMARK(CallbackIntake)->ArgName("startstop")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void DecodeAndPop(benchmark::State& state) {
    const Stream& s = stream();
    Tdc56Instance* dec = tdc56Init();
    std::vector<PpTimest> out(TDC56_RING_SIZE);
    int64_t popped = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& b : s.blocks) {
            tdc56Decode60b(dec, b.data(), -static_cast<int>(b.size()), TDC56_MARKER_ALL);
            popped += tdc56Pop(dec, out.data());
        }
    }
    benchmark::DoNotOptimize(popped);
    state.SetItemsProcessed(state.iterations() * s.stamps);
    tdc56DeInit(dec);
}
BENCHMARK(DecodeAndPop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
