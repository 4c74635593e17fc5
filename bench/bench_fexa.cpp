// Start-stop correlation speed of the time-tag module: a synthetic two-channel
// stream with a fixed mean number of pairs per event (other-channel events
// within the histogram's reach) goes through the module, once as decoded
// events in batches of one decoder pop, once as default-format data telegrams
// through the module's full data path. A plain sliding-window kernel over the
// same events runs beside them as the reference.
//
// Counters: items_per_second = events per second; s_per_pair = time per
// counted pair; pairs_per_event as measured by the histogram increments.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/tdc56.h"
#include "base/telegram.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/engine/procedure.h"
#include "server/modules/fexadatagen.h"
#include "server/runtime/telsink.h"
#include "server/tests/rowimage.h"

namespace {

constexpr int BATCH = TDC56_RING_SIZE;
constexpr int STREAM_CHANNEL = 2;

// Drops everything; the benchmark measures the module, not the clients.
class NullSink : public TelSink {
public:
    int sendTelegram(const int*, int, const UcTelegram*, int) override { return 0; }
    int sendAck(const int*, int, int, int, int, int, const int32_t*, int) override { return 0; }
    int sendTell(const int*, int, int, int, int, int) override { return 0; }
    void setDfltTimeout(int, int) override {}
    void excludeFromBroadcast(int, bool) override {}
    void includeToBroadcast(int, int, bool) override {}
    void controllerSet(int, int, int, int, const void*) override {}
    void controllerGet(int, int, int) override {}
};

using Row = GenericDate::DateStatics;
Row _csRows[] = {
    {"HwType", 359, 0, 0, nullptr, nullptr, nullptr},
    {"CorrEnable", 684, 0, 0, nullptr, nullptr, nullptr},
    {"Bins", 925, 0, 0, nullptr, nullptr, nullptr},
    {"RatePeriod", 926, 0, 0, nullptr, nullptr, nullptr},
    {"Range", 929, 0, 0, nullptr, nullptr, nullptr},
    {"ChanA", 952, 0, 0, nullptr, nullptr, nullptr},
    {"ChanB", 953, 0, 0, nullptr, nullptr, nullptr},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};
Row _ucRows[] = {
    {"CorrEnable", 684, 0, 0, nullptr, nullptr, nullptr},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// Bins per side for each pairs-per-event case, and the mean gap between events
// that gives that many pairs: each channel sees rate * h events of the other.
struct Shape {
    double pairs;
    int bins;
    double meanGap() const { return bins / (2.0 * pairs); }
};
const Shape SHAPES[] = {{0.3, 16}, {4, 64}, {50, 1024}};

// A batch of events with gaps relative to the batch start, channels 4 and 5 at random.
struct Pattern {
    std::vector<int64_t> offset;
    std::vector<uint8_t> channel;
    int64_t span = 0;
};

Pattern makePattern(const Shape& s, int n) {
    std::mt19937_64 rng(99);
    // Geometric gaps: a Poisson stream, so a window anchored at an event holds
    // the stream's mean count.
    std::geometric_distribution<int> gap(1.0 / (1.0 + s.meanGap()));
    Pattern p;
    int64_t t = 0;
    for (int i = 0; i < n; ++i) {
        t += gap(rng);
        p.offset.push_back(t);
        p.channel.push_back(static_cast<uint8_t>(4 + (rng() & 1)));
    }
    p.span = t + 4 * s.bins;
    return p;
}

struct Bench {
    NullSink sink;
    std::unique_ptr<DataModel> cs, uc;
    MetaDataMgr md;
    ProcContext context;
    std::unique_ptr<DtDispatcher> dispatcher;
    std::unique_ptr<FexaDataGen> module;

    explicit Bench(int bins) {
        telSetSink(&sink);
        cs = rowImage(_csRows);
        uc = rowImage(_ucRows);
        context = ProcContext{nullptr, cs.get(), uc.get(), &md};
        dispatcher = std::make_unique<DtDispatcher>(&md, cs.get());
        module = std::make_unique<FexaDataGen>();
        module->setContext(&context);
        module->setDtDispatcher(dispatcher.get());
        set(359, 0x6100);
        set(684, 1);
        set(925, bins);
        set(926, 10);
        set(929, 1);  // the narrowest range: bin width 1
        set(952, 4);
        set(953, 5);
        module->tick();
    }
    ~Bench() {
        module.reset();
        dispatcher.reset();
        telSetSink(nullptr);
    }
    void set(int addr, int value) { cs->getElement(addr)->setInt32(value, 0); }
    int64_t increments() const {
        return int64_t(module->block(0).increments) + module->block(1).increments;
    }
};

void fill(const Pattern& p, int64_t base, std::vector<PpTimest>* out) {
    for (size_t i = 0; i < p.offset.size(); ++i) {
        (*out)[i].time = base + p.offset[i];
        (*out)[i].channel = p.channel[i];
    }
}

void report(benchmark::State& state, int64_t events, int64_t pairs) {
    state.SetItemsProcessed(events);
    state.counters["pairs_per_event"] = double(pairs) / double(events);
    state.counters["s_per_pair"] = benchmark::Counter(
        double(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ModuleCorrelation(benchmark::State& state) {
    const Shape& shape = SHAPES[state.range(0)];
    Bench b(shape.bins);
    const Pattern p = makePattern(shape, BATCH);
    std::vector<PpTimest> events(BATCH);
    int64_t base = int64_t(1) << 32;
    int64_t n = 0;
    const int64_t before = b.increments();
    for (auto _ : state) {
        fill(p, base, &events);
        base += p.span;
        b.module->feedEvents(events.data(), BATCH);
        n += BATCH;
    }
    report(state, n, b.increments() - before);
}

void BM_ModuleTelegrams(benchmark::State& state) {
    const Shape& shape = SHAPES[state.range(0)];
    Bench b(shape.bins);
    const unsigned short tag = b.md.makeNewTag(MetaDataSet(8208, 5, 1 << STREAM_CHANNEL));
    const Pattern p = makePattern(shape, BATCH);
    std::vector<PpTimest> events(BATCH);
    std::vector<UcTelegram> telegrams;
    Tdc56Instance* enc = tdc56Init();
    int64_t base = int64_t(1) << 32;
    int64_t n = 0;
    const int64_t before = b.increments();
    for (auto _ : state) {
        state.PauseTiming();
        fill(p, base, &events);
        base += p.span;
        telegrams.clear();
        for (int done = 0; done < BATCH;) {
            UcTelegram t;
            int taken = BATCH - done;
            const int words = tdc56Encode(enc, events.data() + done, &taken,
                                          reinterpret_cast<uint32_t*>(t.Data), 1000);
            csMakeHeader(&t, UC_TELL, 16 + 4 * words, UcAddr::DATA_FIRST + STREAM_CHANNEL, 0,
                         ucMakeCNo(tag, 0));
            telegrams.push_back(t);
            done += taken;
        }
        state.ResumeTiming();
        for (const UcTelegram& t : telegrams)
            benchmark::DoNotOptimize(b.module->processDtTelegram(&t));
        n += BATCH;
    }
    tdc56DeInit(enc);
    report(state, n, b.increments() - before);
}

// Reference: per channel a plain array of its recent times and a window start
// that slides forward; every event counts the other channel's events in reach.
void BM_SlidingWindowReference(benchmark::State& state) {
    const Shape& shape = SHAPES[state.range(0)];
    const int64_t h = shape.bins;
    const Pattern p = makePattern(shape, BATCH);
    std::vector<int64_t> times[2];
    std::vector<int32_t> hist[2];
    for (int c = 0; c < 2; ++c) {
        times[c].reserve(BATCH);
        hist[c].assign(static_cast<size_t>(h), 0);
    }
    int64_t base = int64_t(1) << 32;
    int64_t n = 0, pairs = 0;
    for (auto _ : state) {
        size_t lo[2] = {0, 0};
        times[0].clear();
        times[1].clear();
        for (size_t i = 0; i < p.offset.size(); ++i) {
            const int64_t t = base + p.offset[i];
            const int c = p.channel[i] - 4;
            const std::vector<int64_t>& other = times[1 - c];
            size_t j = lo[1 - c];
            while (j < other.size() && t - other[j] >= h) ++j;
            lo[1 - c] = j;
            for (; j < other.size(); ++j) ++hist[c][static_cast<size_t>(t - other[j])];
            pairs += static_cast<int64_t>(other.size() - lo[1 - c]);
            times[c].push_back(t);
        }
        base += p.span;
        n += BATCH;
        benchmark::DoNotOptimize(hist[0].data());
        benchmark::DoNotOptimize(hist[1].data());
    }
    report(state, n, pairs);
}

}  // namespace

BENCHMARK(BM_ModuleCorrelation)->DenseRange(0, 2)->ArgName("shape");
BENCHMARK(BM_ModuleTelegrams)->DenseRange(0, 2)->ArgName("shape");
BENCHMARK(BM_SlidingWindowReference)->DenseRange(0, 2)->ArgName("shape");

BENCHMARK_MAIN();
