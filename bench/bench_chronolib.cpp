// The time-tagger library's intake of device data:
//  - CallbackIntake: full 60b blocks of 4076 bytes (one TELL each) through the
//    3841 callback into processing, analyses off, a ring of 10^6 time stamps.
//  - CallbackIntake/startstop:1: the same with start-stop on as TDC_enableStartStop
//    leaves it (all 1024 pairs, 10000 bins); goal 100 M stamps/s on one core.
//  - DecodeAndPop: the same bytes through tdc56Decode60b and tdc56Pop alone, the
//    reference. The goal of CallbackIntake is at least half its rate.
//  - Hg2: heralded g2 (511 bins of 100 ps) on stamps fed straight into
//    processing, at rising detector rates: the argument is the mean number of
//    detector events per herald window. Report only.
//  - WriteFile / ReadFile: formats 1 to 3 through the library beside fwrite and
//    fread of the same bytes (format 0 stands for the plain calls). Report only.
//  - Hbt: HBT correlation (bin width 10 ps) of two inputs at 256 and 8192 bins and
//    0.3 or 1 pair per stamp (argument pairs x 10), fed straight into processing;
//    HbtWindowCount counts the same pairs with a plain sliding window, the
//    reference. Counters give ns per stamp and per pair; goal 20 ns per stamp and
//    5 ns per pair.
//  - Lifetime: starts at 80 MHz on input 1, every fourth followed by an event on
//    input 2, 1024 bins of 10 ps. Report only.
// All report time stamps per second; they run on the demo device. The intake's
// rates are printed against each other at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/tdc56.h"
#include "bench/medianreporter.h"
#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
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

// Heralds every 100 ns on input 1; each detector (inputs 2, 3) fires with the
// rate that puts `perWindow` events into a herald's window of 51 ns.
std::vector<Timestamp> hg2Stream(double perWindow, int count) {
    std::mt19937 rng(11);
    std::exponential_distribution<double> gap(perWindow / 51100.0);
    std::vector<Timestamp> out;
    double next[2] = {gap(rng), gap(rng)};
    for (int64_t herald = 100000; static_cast<int>(out.size()) < count; herald += 100000) {
        for (int d = 0; d < 2; ++d)
            while (next[d] < herald) {
                out.push_back({static_cast<int64_t>(next[d]), static_cast<uint8_t>(d + 1)});
                next[d] += gap(rng);
            }
        out.push_back({herald, 0});
    }
    return out;
}

void Hg2(benchmark::State& state) {
    const double perWindow = static_cast<double>(state.range(0)) / 10.0;
    std::vector<Timestamp> stamps = hg2Stream(perWindow, 200000);
    TDC_init(-1);
    TDC_setHg2Params(100, 511);
    TDC_enableHg2(1);
    void** slots = UL_getContext(0);
    int64_t shift = 0;
    for (auto _ : state) {
        // Each pass goes on later in time, so that the rings stay ordered.
        std::vector<Timestamp> pass = stamps;
        for (Timestamp& t : pass) t.time += shift;
        shift += stamps.back().time + 1000000;
        for (size_t i = 0; i < pass.size(); i += TDC_BATCH) {
            int n = static_cast<int>(std::min<size_t>(TDC_BATCH, pass.size() - i));
            processCorrectedTimestamps(slots, pass.data() + i, n);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stamps.size()));
    TDC_deInit();
}
BENCHMARK(Hg2)->ArgName("perWindowX10")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

constexpr int FILE_STAMPS = 1 << 20;

std::vector<Timestamp> fileStamps() {
    std::vector<Timestamp> out(FILE_STAMPS);
    for (int i = 0; i < FILE_STAMPS; ++i)
        out[static_cast<size_t>(i)] = {1000 + 997 * i, uint8_t(i & 7)};
    return out;
}

std::string scratchPath() {
    static const std::string path = "/tmp/bench_chronolib_" + std::to_string(getpid());
    return path;
}

void WriteFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const std::vector<Timestamp> stamps = fileStamps();
    std::vector<uint8_t> bytes(stamps.size() * 10);
    TDC_init(-1);
    void** slots = UL_getContext(0);
    for (auto _ : state) {
        if (format == 0) {
            FILE* f = fopen(scratchPath().c_str(), "wb");
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
            continue;
        }
        TDC_writeTimestamps(scratchPath().c_str(), format);
        baseLockTimestamps(0, 1);
        for (size_t i = 0; i < stamps.size(); i += TDC_BATCH)
            writeTimestampsToFile(slots, stamps.data() + i, TDC_BATCH);
        baseLockTimestamps(0, 0);
        TDC_writeTimestamps(nullptr, 4);
    }
    state.SetItemsProcessed(state.iterations() * FILE_STAMPS);
    TDC_deInit();
    unlink(scratchPath().c_str());
}
BENCHMARK(WriteFile)->ArgName("format")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void ReadFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const std::vector<Timestamp> stamps = fileStamps();
    TDC_init(-1);
    void** slots = UL_getContext(0);
    TDC_writeTimestamps(scratchPath().c_str(), format == 0 ? 3 : format);
    baseLockTimestamps(0, 1);
    for (size_t i = 0; i < stamps.size(); i += TDC_BATCH)
        writeTimestampsToFile(slots, stamps.data() + i, TDC_BATCH);
    baseLockTimestamps(0, 0);
    TDC_writeTimestamps(nullptr, 4);
    std::vector<uint8_t> bytes(stamps.size() * 10);
    for (auto _ : state) {
        if (format == 0) {
            FILE* f = fopen(scratchPath().c_str(), "rb");
            size_t got = fread(bytes.data(), 1, bytes.size(), f);
            benchmark::DoNotOptimize(got);
            fclose(f);
            continue;
        }
        TDC_readTimestamps(scratchPath().c_str(), format);
    }
    state.SetItemsProcessed(state.iterations() * FILE_STAMPS);
    TDC_deInit();
    unlink(scratchPath().c_str());
}
BENCHMARK(ReadFile)->ArgName("format")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

constexpr int HBT_STAMPS = 1 << 20;
constexpr int HBT_WIDTH = 10;

// Exponential gaps chosen so that a stamp has `pairs` events of the other input
// within bins * HBT_WIDTH before it, on average.
std::vector<Timestamp> hbtStream(int bins, double pairs) {
    std::mt19937_64 rng(5);
    const double gap = bins * double(HBT_WIDTH) / (2 * pairs);
    std::exponential_distribution<double> next(1.0 / gap);
    std::vector<Timestamp> out(HBT_STAMPS);
    double t = 1e6;
    for (Timestamp& s : out) {
        t += next(rng);
        s = {static_cast<int64_t>(t), static_cast<uint8_t>(rng() & 1)};
    }
    return out;
}

// The pairs the correlation counts: for each stamp the other input's earlier
// events less than bins bins before it, by a window that slides forward.
int64_t windowPairs(const std::vector<Timestamp>& s, int bins) {
    std::vector<int64_t> seen[2];
    size_t first[2] = {0, 0};
    int64_t pairs = 0;
    for (const Timestamp& e : s) {
        const int own = e.channel, other = 1 - own;
        const int64_t b = e.time / HBT_WIDTH;
        std::vector<int64_t>& o = seen[other];
        while (first[other] < o.size() && b - o[first[other]] >= bins) ++first[other];
        pairs += static_cast<int64_t>(o.size() - first[other]);
        seen[own].push_back(b);
    }
    return pairs;
}

void Hbt(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    const std::vector<Timestamp> stamps = hbtStream(bins, state.range(1) / 10.0);
    const int64_t pairs = windowPairs(stamps, bins);
    TDC_init(-1);
    TDC_setHbtParams(HBT_WIDTH, bins);
    TDC_enableHbt(1);
    void** slots = UL_getContext(0);
    int64_t shift = 0;
    std::vector<Timestamp> pass(stamps.size());
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass goes on later in time, far beyond the window of the last.
        for (size_t i = 0; i < stamps.size(); ++i)
            pass[i] = {stamps[i].time + shift, stamps[i].channel};
        shift += stamps.back().time + int64_t(bins) * HBT_WIDTH * 4;
        state.ResumeTiming();
        for (size_t i = 0; i < pass.size(); i += TDC_BATCH) {
            int n = static_cast<int>(std::min<size_t>(TDC_BATCH, pass.size() - i));
            processCorrectedTimestamps(slots, pass.data() + i, n);
        }
    }
    state.SetItemsProcessed(state.iterations() * HBT_STAMPS);
    state.counters["pairsPerStamp"] = double(pairs) / HBT_STAMPS;
    state.counters["nsPerStamp"] = benchmark::Counter(
        double(HBT_STAMPS) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["nsPerPair"] =
        benchmark::Counter(double(pairs) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    TDC_deInit();
}
BENCHMARK(Hbt)
    ->ArgNames({"bins", "pairsX10"})
    ->Args({256, 3})
    ->Args({256, 10})
    ->Args({8192, 3})
    ->Args({8192, 10})
    ->Unit(benchmark::kMillisecond);

void HbtWindowCount(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    const std::vector<Timestamp> stamps = hbtStream(bins, state.range(1) / 10.0);
    for (auto _ : state) benchmark::DoNotOptimize(windowPairs(stamps, bins));
    state.SetItemsProcessed(state.iterations() * HBT_STAMPS);
    state.counters["nsPerStamp"] = benchmark::Counter(
        double(HBT_STAMPS) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(HbtWindowCount)
    ->ArgNames({"bins", "pairsX10"})
    ->Args({256, 3})
    ->Args({256, 10})
    ->Args({8192, 3})
    ->Args({8192, 10})
    ->Unit(benchmark::kMillisecond);

void Lifetime(benchmark::State& state) {
    std::vector<Timestamp> stamps;
    std::mt19937 rng(3);
    for (int64_t t = 12500; stamps.size() < (1u << 20); t += 12500) {
        stamps.push_back({t, 0});
        if ((rng() & 3) == 0) stamps.push_back({t + 200 + int64_t(rng() % 5000), 1});
    }
    TDC_init(-1);
    TDC_enableLft(1);
    TDC_setLftParams(10, 1024);
    TDC_setLftStartInput(1);
    TDC_addLftHistogram(2, 1);
    void** slots = UL_getContext(0);
    for (auto _ : state) {
        for (size_t i = 0; i < stamps.size(); i += TDC_BATCH) {
            int n = static_cast<int>(std::min<size_t>(TDC_BATCH, stamps.size() - i));
            processCorrectedTimestamps(slots, stamps.data() + i, n);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(stamps.size()));
    TDC_deInit();
}
BENCHMARK(Lifetime)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* pairs[][2] = {{"CallbackIntake/startstop:1", "CallbackIntake/startstop:0"},
                              {"CallbackIntake/startstop:1", "DecodeAndPop"},
                              {"CallbackIntake/startstop:0", "DecodeAndPop"}};
    for (const auto& p : pairs) {
        const double a = reporter.rate(p[0]), b = reporter.rate(p[1]);
        if (a > 0 && b > 0) std::printf("stamps per second %s / %s: %.2f\n", p[0], p[1], a / b);
    }
    benchmark::Shutdown();
    return 0;
}
