// The record and merge tool's merge: two temporary files of raw blocks merged
// into the binary output, beside reading and decoding the same files without
// merging, and a plain read of the same bytes, in the same run. Goal: the merge
// at least half as fast as reading and decoding.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/tdc56.h"
#include "timetag/stampmerge/mergethread.h"

namespace {

// Times three ways through the same two event files: merging them, decoding them event by event,
// and reading their bytes. The files are written once, on first use, as blocks of encoded events
// with a length in front, and are removed at program exit. Each benchmark opens them afresh in
// every iteration, so a round starts at the first block. All three report the same item and byte
// counts, so their rates compare directly.
constexpr int EVENTS = 2'000'000;  // per device
constexpr int BLOCK_EVENTS = 1000;

struct Files {
    std::string path[2];
    size_t bytes = 0;
    Files() {
        std::mt19937_64 rng(7);
        std::exponential_distribution<double> gap(1.0 / 400);
        for (int d = 0; d < 2; ++d) {
            char name[] = "/tmp/bench_stampmerge_XXXXXX";
            int fd = mkstemp(name);
            FILE* f = fdopen(fd, "wb");
            path[d] = name;
            Tdc56Instance* enc = tdc56Init();
            std::vector<PpTimest> evs(BLOCK_EVENTS);
            // Room for 12 bytes per event plus 16, 12016 in all; the encoder is told this in
            // 32-bit words, 12016 / 4 = 3004.
            std::vector<uint8_t> out(BLOCK_EVENTS * 12 + 16);
            int64_t t = 1000;
            for (int b = 0; b < EVENTS / BLOCK_EVENTS; ++b) {
                for (PpTimest& e : evs) {
                    // The gap is cut to a whole number and may be 0; the added 1 keeps the times
                    // of one file strictly rising.
                    t += 1 + static_cast<int64_t>(gap(rng));
                    e = {t, static_cast<uint8_t>(rng() % 8)};
                }
                int n = BLOCK_EVENTS;
                int words = tdc56Encode60b(enc, evs.data(), &n, out.data(), int(out.size() / 4));
                // The encoder returns 32-bit words, while the prefix gives the block's length in
                // bytes, without its own 4.
                uint32_t len = uint32_t(words) * 4;
                fwrite(&len, 4, 1, f);
                fwrite(out.data(), 1, len, f);
                bytes += 4 + len;
            }
            tdc56DeInit(enc);
            fclose(f);
        }
    }
    ~Files() {
        for (auto& p : path) unlink(p.c_str());
    }
};

Files& files() {
    static Files f;
    return f;
}

struct Decoders {
    Tdc56Instance* d[2] = {tdc56Init(), tdc56Init()};
    ~Decoders() {
        tdc56DeInit(d[0]);
        tdc56DeInit(d[1]);
    }
};

void BM_Merge(benchmark::State& state) {
    Files& in = files();
    Decoders dec;
    std::string outPath = in.path[0] + ".out";
    for (auto _ : state) {
        // The last round's output is freed outside the measurement.
        state.PauseTiming();
        unlink(outPath.c_str());
        state.ResumeTiming();
        std::vector<MergeSource> src(2);
        for (int d = 0; d < 2; ++d) {
            src[size_t(d)].devNo = d;
            src[size_t(d)].mergeIndex = d;
            src[size_t(d)].decoder = dec.d[d];
            src[size_t(d)].tmpFile = fopen(in.path[d].c_str(), "rb");
        }
        FILE* bin = fopen(outPath.c_str(), "w+b");
        MergeThread m(src, nullptr, bin);
        // Called directly, so run() has returned before completed() is asked and the files are
        // closed.
        m.run();
        if (!m.completed()) state.SkipWithError("merge did not complete");
        // Closing is inside the timing, so output still held in the stdio buffer is written at the
        // benchmark's cost.
        fclose(bin);
        for (auto& s : src) fclose(s.tmpFile);
    }
    unlink(outPath.c_str());
    state.SetItemsProcessed(state.iterations() * 2 * EVENTS);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes));
}

void BM_ReadAndDecode(benchmark::State& state) {
    Files& in = files();
    Decoders dec;
    std::unique_ptr<TBuf> buf(new TBuf);
    std::unique_ptr<uint8_t[]> block(new uint8_t[MERGE_BLOCK_MAX]);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int d = 0; d < 2; ++d) {
            MergeSource s;
            s.decoder = dec.d[d];
            s.tmpFile = fopen(in.path[d].c_str(), "rb");
            // The decoder has served the previous round; its state must not carry over into the
            // first block.
            tdc56Reset(s.decoder);
            buf->decoder = s.decoder;
            // Read and end pointers together mean an empty buffer, so nothing of the file before
            // is taken for an event.
            buf->readPtr = buf->endPtr = buf->events;
            buf->events[0].time = MERGE_END_TIME;
            // One call before the loop and one after each event bring up the next event;
            // MERGE_END_TIME in its place ends the file and stays out of the sum.
            mergeRead1(s, buf.get(), block.get());
            while (buf->readPtr->time != MERGE_END_TIME) {
                sum += buf->readPtr->time;
                mergeRead1(s, buf.get(), block.get());
            }
            fclose(s.tmpFile);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * EVENTS);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes));
}

void BM_PlainRead(benchmark::State& state) {
    Files& in = files();
    std::vector<char> chunk(1 << 16);
    for (auto _ : state) {
        size_t total = 0;
        for (int d = 0; d < 2; ++d) {
            FILE* f = fopen(in.path[d].c_str(), "rb");
            size_t n;
            while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) total += n;
            fclose(f);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 2 * EVENTS);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes));
}

}  // namespace

BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
