// Processing plug-ins on a stream of 1019-word blocks (the size the channels
// hand on), beside a memcpy of the same blocks in the same run: the words per
// second of each filter against those of the copy.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "bench/benchsink.h"
#include "bench/medianreporter.h"
#include "display/filters/floatfilter.h"
#include "display/filters/fork.h"
#include "display/filters/statsplugin.h"
#include "display/filters/streamadapters.h"
#include "display/filters/ugfilter.h"
#include "display/filters/yeltpolfilter.h"
#include "display/framework/gplugin.h"

namespace {

// Drives each filter with the same kind of synthetic frame and reports its speed relative to a
// plain copy. A benchmark builds its plug-in on a local page, sets order, ranges and options, and
// hands it to run(), which attaches a sink, times the frames and deletes the plug-in. The
// multi-line Union has its own loop because it needs three inputs in step. main() lets a reporter
// collect the rates, then divides each by that of BM_Memcpy, so the ratios come from one run on
// one machine.
constexpr int BLOCK = 1019;
constexpr int BLOCKS = 64;  // one frame: 64 lines of one block each

std::vector<int> stream() {
    std::vector<int> w(static_cast<size_t>(BLOCK) * BLOCKS);
    // The values climb by one from -5000 to 60215, so both signs occur and no word repeats within
    // a frame.
    std::iota(w.begin(), w.end(), -5000);
    return w;
}

// Word pairs: a low word (bit 31 clear) and a high word (bit 31 set).
std::vector<int> pairStream() {
    std::vector<int> w = stream();
    // The mask clears bits 30 and 31 before odd positions get bit 31 back: -5000 at index 0
    // becomes 0x3FFFEC78, and -4999 at index 1 becomes 0xBFFFEC79. As a block has 1019 words, an
    // odd number, the first one ends on a low word and its high word opens the next, so filters
    // must carry half a pair across calls.
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<int>((static_cast<unsigned>(w[i]) & 0x3FFFFFFFu) |
                                (i % 2 ? 0x80000000u : 0u));
    return w;
}

// Takes over p, which must come from new and be fully set up, and deletes it before returning,
// while the caller's page still exists. words must hold at least block * BLOCKS values. The
// default stream is built at the call, so its cost stays outside the timed loop.
void run(benchmark::State& state, GPlugin* p, const std::vector<int>& words = stream(),
         int block = BLOCK) {
    auto* sink = new Sink;
    p->setSuccessor(sink);
    // Each pass is one frame from index 0 on, as a running scan repeats.
    for (auto _ : state) {
        // The index runs on without gaps inside a frame (0, 1019, 2038 and so on up to 64197) and
        // falls back to 0 only when the next iteration starts.
        for (int b = 0; b < BLOCKS; ++b) p->setData(words.data() + b * block, block, b * block);
        benchmark::DoNotOptimize(sink->last);
    }
    // Counts words going in, 65216 per pass at the default block size, so a filter that passes on
    // fewer words is still compared with the copy on equal terms.
    state.SetItemsProcessed(state.iterations() * block * BLOCKS);
    delete p;
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<int> words = stream();
    std::vector<int> out(BLOCK);
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            std::memcpy(out.data(), words.data() + b * BLOCK, BLOCK * sizeof(int));
            // Without these two barriers the compiler could drop copies whose result is never
            // read.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * BLOCK * BLOCKS);
}
BENCHMARK(BM_Memcpy);

void BM_AvgFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new AvgFilter(&page, QStringLiteral("avg"));
    // Options are passed as text, so the benchmark argument is turned into a string first.
    p->setOption(QStringLiteral("depth"), QString::number(state.range(0)));
    p->setDataOrder(GPlugin::ForFor);
    p->setDataRangeX(BLOCK);
    run(state, p);
}
BENCHMARK(BM_AvgFilter)->ArgName("depth")->Arg(1)->Arg(4)->Arg(16);

void BM_DirectionFilterForward(benchmark::State& state) {
    QWidget page;
    auto* p = new DirectionFilter(&page, QStringLiteral("dir"));
    p->changeMode(DirectionFilter::Forward);
    p->setDataOrder(GPlugin::ForBack);
    p->setDataRangeX(BLOCK);
    run(state, p);
}
BENCHMARK(BM_DirectionFilterForward);

void BM_ReductionFilterColumns3Lines2(benchmark::State& state) {
    QWidget page;
    auto* p = new ReductionFilter(&page, QStringLiteral("red"));
    p->setDataOrder(GPlugin::ForFor);
    p->setDataRangeX(BLOCK);
    // 1019 columns are 339 groups of 3 with 2 left over, so each line also exercises an incomplete
    // group; the 64 lines pair up evenly.
    p->setColR(3);
    p->setLineR(2);
    run(state, p);
}
BENCHMARK(BM_ReductionFilterColumns3Lines2);

void BM_MissingFilter(benchmark::State& state) {
    QWidget page;
    run(state, new MissingFilter(&page, QStringLiteral("mis")));
}
BENCHMARK(BM_MissingFilter);

void BM_IndexCorrFilter(benchmark::State& state) {
    QWidget page;
    run(state, new IndexCorrFilter(&page, QStringLiteral("idx")));
}
BENCHMARK(BM_IndexCorrFilter);

void BM_AverageFilterAccumulating(benchmark::State& state) {
    QWidget page;
    auto* p = new AverageFilter(&page, QStringLiteral("cyc"));
    p->setDataOrder(GPlugin::Cyclic);
    // Here the range covers the whole frame of 65216 words, so one pass of run() is one cycle
    // instead of 64 lines.
    p->setDataRangeX(BLOCK * BLOCKS);
    p->accumulateButton()->setChecked(true);
    run(state, p);
}
BENCHMARK(BM_AverageFilterAccumulating);

void BM_FswapFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new FswapFilter(&page, QStringLiteral("swap"));
    // Bypass is switched off before the run so that the filter's own work is timed.
    p->bypassBox()->setChecked(false);
    run(state, p);
}
BENCHMARK(BM_FswapFilter);

void BM_DerivativeFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new DerivativeFilter(&page, QStringLiteral("der"));
    // 1001 points have 1000 steps between them, which makes one physical unit per step. This range
    // differs from the block length, so its multiples don't fall on block borders.
    p->setDataPhysX(1000);
    p->setDataRangeX(1001);
    run(state, p);
}
BENCHMARK(BM_DerivativeFilter);

void BM_CounterFilter(benchmark::State& state) {
    QWidget page;
    run(state, new CounterFilter(&page, QStringLiteral("cnt")));
}
BENCHMARK(BM_CounterFilter);

void BM_TavixFilter(benchmark::State& state) {
    QWidget page;
    run(state, new TavixFilter(&page, QStringLiteral("tavix")));
}
BENCHMARK(BM_TavixFilter);

void BM_DiffFilterForward(benchmark::State& state) {
    QWidget page;
    auto* p = new DiffFilter(&page, QStringLiteral("diff"));
    p->setDataUnitX(0x17E);
    p->setDataUnitVal(0x17E);
    p->setDataPhysX(1000);
    p->setDataPhysVal(100);
    p->setDataOrder(GPlugin::ForBack);
    p->setDataRangeX(BLOCK);
    p->changeMode(DiffFilter::Forward);
    run(state, p);
}
BENCHMARK(BM_DiffFilterForward);

void BM_OsziFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new OsziFilter(&page, QStringLiteral("oszi"));
    p->setDataPhysVal(1000);
    p->setDataUnitVal(0x280);
    p->setDataOrder(GPlugin::ForFor);
    p->setDataRangeX(BLOCK);
    run(state, p);
}
BENCHMARK(BM_OsziFilter);

// The FIR at 64 and 4096 taps (report only).
void BM_FirFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new FirFilter(&page, QStringLiteral("fir"));
    // The order is one less than the number of taps: 64 taps give order 63, and 4096 give 4095.
    p->orderEdit()->setText(QString::number(state.range(0) - 1));
    p->cutoffEdit()->setText(QStringLiteral("100"));
    p->setDataPhysX(1000);
    p->bypassBox()->setChecked(false);
    run(state, p);
}
BENCHMARK(BM_FirFilter)->Arg(64)->Arg(4096);

void BM_FloatFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new FloatFilter(&page, QStringLiteral("float"));
    std::vector<int> words = stream();
    for (int& w : words) {
        // The float's bit pattern is stored in the int, not its rounded value: 1000 becomes the
        // bits of about 1.0f. memcpy does this without breaking the aliasing rules.
        const float f = static_cast<float>(w) * 0.001f;
        std::memcpy(&w, &f, 4);
    }
    run(state, p, words);
}
BENCHMARK(BM_FloatFilter);

void BM_StatsPlugin(benchmark::State& state) {
    QWidget page;
    auto* p = new StatsPlugin(&page, QStringLiteral("stats"));
    p->setDataOffsetVal(3);
    p->setDataPhysVal(7);
    run(state, p);
}
BENCHMARK(BM_StatsPlugin);

// One word a call, as the filter is made (report only).
void BM_YeltPolFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new YeltPolFilter(&page, QStringLiteral("yp"));
    p->setDataRangeX(100);
    p->setDataPhysX(50);
    std::vector<int> words = stream();
    // Even words stay constant, while odd ones have bit 31 set and carry a changing low part, for
    // example 0x80100001 at k = 1 and again at k = 1001. k % 1000 stays below 1000, so the OR
    // can't disturb the upper bits.
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = k % 2 ? static_cast<int>(0x80100000u | (k % 1000)) : 0x001003E8;
    run(state, p, words);
}
BENCHMARK(BM_YeltPolFilter);
void BM_SixtyFourFilterLsw(benchmark::State& state) {
    QWidget page;
    auto* p = new SixtyFourFilter(&page, QStringLiteral("64"));
    p->filterFunctionChanged(SixtyFourFilter::Lsw);
    run(state, p, pairStream());
}
BENCHMARK(BM_SixtyFourFilterLsw);

void BM_Map64to32Filter(benchmark::State& state) {
    QWidget page;
    auto* p = new Map64to32Filter(&page, QStringLiteral("map"));
    p->setDataEncoding(GPlugin::Int48Raxi);
    run(state, p, pairStream());
}
BENCHMARK(BM_Map64to32Filter);

// Even blocks of aligned pairs whose values all fit in 31 bits, so that every
// pair converts and the dropped bits stay 0.
void BM_Map64to32FilterEven(benchmark::State& state) {
    // 1018 words per block keep both halves of a pair in the same call, unlike pairStream() with
    // its blocks of 1019.
    constexpr int EVEN = BLOCK - 1;
    QWidget page;
    auto* p = new Map64to32Filter(&page, QStringLiteral("map"));
    p->setDataEncoding(GPlugin::Int48Raxi);
    std::vector<int> words(static_cast<size_t>(EVEN) * BLOCKS);
    for (size_t k = 0; k + 1 < words.size(); k += 2) {
        // The result lies between -1073741823 and 1073741823, which is what keeps it within 31
        // signed bits.
        const long long v = static_cast<long long>((k * 7919) % 2147483647) - 1073741823;
        const unsigned long long u = static_cast<unsigned long long>(v);
        // Splits the value into its lower and upper 24 bits and marks the upper word with bit 31.
        // At k = 0, v is -1073741823, which gives 0x000001 and 0x80FFFFC0; the sign survives in
        // the upper bits.
        words[k] = static_cast<int>(u & 0xFFFFFF);
        words[k + 1] = static_cast<int>(((u >> 24) & 0xFFFFFF) | 0x80000000u);
    }
    run(state, p, words, EVEN);
}
BENCHMARK(BM_Map64to32FilterEven);

void BM_FixRaxi48Filter(benchmark::State& state) {
    QWidget page;
    auto* p = new FixRaxi48Filter(&page, QStringLiteral("raxi"));
    p->setDataEncoding(GPlugin::Int48Raxi);
    run(state, p, pairStream());
}
BENCHMARK(BM_FixRaxi48Filter);

void BM_ThreeInOneFilter(benchmark::State& state) {
    QWidget page;
    auto* p = new ThreeInOneFilter(&page, QStringLiteral("three"));
    p->setDataEncoding(static_cast<GPlugin::DataEncoding>(8));
    run(state, p, pairStream());
}
BENCHMARK(BM_ThreeInOneFilter);

void BM_Test64Filter(benchmark::State& state) {
    QWidget page;
    auto* p = new Test64Filter(&page, QStringLiteral("t64"));
    p->setOption(QStringLiteral("output"), QStringLiteral("0"));
    run(state, p);
}
BENCHMARK(BM_Test64Filter);

void BM_IndexRecoveryFilter(benchmark::State& state) {
    QWidget page;
    run(state, new IndexRecoveryFilter(&page, QStringLiteral("idxrec")));
}
BENCHMARK(BM_IndexRecoveryFilter);

// One point per call (report only).
void BM_Para16Filter(benchmark::State& state) {
    QWidget page;
    run(state, new Para16Filter(&page, QStringLiteral("para")));
}
BENCHMARK(BM_Para16Filter);

void BM_MuxedChannelFilter(benchmark::State& state) {
    QWidget page;
    run(state, new MuxedChannelFilter(&page, QStringLiteral("mux")));
}
BENCHMARK(BM_MuxedChannelFilter);

// A Fork paired with a Union in transparent mode: the copy costs the Fork
// one call into the Union.
void BM_Fork(benchmark::State& state) {
    QWidget page;
    auto* u = new UnionPlugin(&page, QStringLiteral("u"));
    u->setOption(QStringLiteral("mode"), QStringLiteral("transparent"));
    u->setSuccessor(new Sink);
    auto* f = new ForkPlugin(&page, QStringLiteral("fork"));
    f->setOption(QStringLiteral("target"), QStringLiteral("u"));
    // The name offered here has to match the target option set just before, and the Union must
    // already exist.
    f->checkForPartner(QStringLiteral("u"), u);
    run(state, f);
    // run() has deleted the Fork by now, so the Union goes last and is never gone while a Fork may
    // still point to it.
    delete u;
}
BENCHMARK(BM_Fork);

// A multi-line Union of three channels: two Forks feed slots 1 and 2 with the
// same frame before the Union's own input merges all three.
void BM_UnionMultiline3(benchmark::State& state) {
    QWidget page;
    auto* u = new UnionPlugin(&page, QStringLiteral("u"));
    u->setOption(QStringLiteral("mode"), QStringLiteral("multiline"));
    auto* sink = new Sink;
    u->setSuccessor(sink);
    std::vector<ForkPlugin*> forks;
    for (int k = 0; k < 2; ++k) {
        auto* f = new ForkPlugin(&page, QStringLiteral("f%1").arg(k));
        f->setOption(QStringLiteral("target"), QStringLiteral("u"));
        f->checkForPartner(QStringLiteral("u"), u);
        // Each Fork also gets a sink of its own, apart from the one that receives the merged
        // output.
        f->setSuccessor(new Sink);
        forks.push_back(f);
    }
    for (GPlugin* p : {static_cast<GPlugin*>(u), static_cast<GPlugin*>(forks[0]),
                       static_cast<GPlugin*>(forks[1])}) {
        // All three plug-ins get the same order and encoding, so the channels agree on how the
        // data is laid out.
        p->setDataOrder(GPlugin::Cyclic);
        p->setDataEncoding(GPlugin::Int32);
    }
    const std::vector<int> words = stream();
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            const int* w = words.data() + b * BLOCK;
            forks[0]->setData(w, BLOCK, b * BLOCK);
            forks[1]->setData(w, BLOCK, b * BLOCK);
            u->setData(w, BLOCK, b * BLOCK);
        }
        benchmark::DoNotOptimize(sink->last);
    }
    // Words per second over all three channels.
    state.SetItemsProcessed(state.iterations() * BLOCK * BLOCKS * 3);
    // The Forks go before the Union they feed.
    for (ForkPlugin* f : forks) delete f;
    delete u;
}
BENCHMARK(BM_UnionMultiline3);

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. The final 0 leaves
    // a value already set in the environment alone, so another platform can still be chosen from
    // outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // QApplication has already taken its own options out of argc and argv, so the benchmark
    // library sees what is left.
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.rate("BM_Memcpy");
    for (const std::string& name : reporter.order()) {
        // Skips the copy itself and any entry without a positive rate, which also keeps the
        // division below from dividing by zero.
        if (name == "BM_Memcpy" || copy <= 0 || reporter.rate(name) <= 0) continue;
        // Adding 3 steps over the "BM_" prefix, so BM_FloatFilter is printed as FloatFilter;
        // benchmark names here need that prefix.
        std::printf("words per second %s / Memcpy: %.2f\n", name.c_str() + 3,
                    reporter.rate(name) / copy);
    }
    benchmark::Shutdown();
    return 0;
}
