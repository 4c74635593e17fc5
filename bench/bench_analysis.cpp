// The analysis plug-ins on their streams, each beside its yardstick in the same
// run: the histogram filter fed default-format time-tag words (decode, pop,
// both histograms) beside the codec's bare decode and pop of the same words,
// and one full spectrum of the FFT data filter (collection, window, transform,
// sums, scaling) beside the same spectrum with FFTW doing the transform. FFTW
// runs here only; the ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/tdc56.h"
#include "bench/benchsink.h"
#include "bench/medianreporter.h"
#include "display/analysis/fftplugin.h"
#include "display/analysis/histfilter.h"
#include "display/framework/gplugin.h"

namespace {

constexpr int EVENTS = 1 << 20;
constexpr int BLOCK = 65536;  // words per setData call

// Four inputs, 20 to 180 ticks apart, in the default format.
const std::vector<uint32_t>& tagWords() {
    static const std::vector<uint32_t> words = [] {
        // A fixed seed gives the same stream on every run, so figures from different runs stay
        // comparable.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> gap(20, 180);
        std::vector<PpTimest> ev(EVENTS);
        int64_t t = 1000;
        for (int i = 0; i < EVENTS; ++i) {
            t += gap(rng);
            // The inputs take turns 0, 1, 2, 3, so each gets 262144 events. An event on input 2
            // follows the one on input 0 by two gaps, which is 40 to 360 ticks.
            ev[static_cast<size_t>(i)] = {t, static_cast<uint8_t>(i & 3)};
        }
        Tdc56Instance* enc = tdc56Init();
        // Room for two words per event; the encoder's return value then cuts the vector to the
        // words written.
        std::vector<uint32_t> w(static_cast<size_t>(EVENTS) * 2);
        int n = EVENTS;
        w.resize(static_cast<size_t>(
            tdc56Encode(enc, ev.data(), &n, w.data(), static_cast<int>(w.size()))));
        tdc56DeInit(enc);
        return w;
    }();
    return words;
}

void BM_TdcDecodePop(benchmark::State& state) {
    const std::vector<uint32_t>& words = tagWords();
    Tdc56Instance* dec = tdc56Init();
    std::vector<PpTimest> out(TDC56_RING_SIZE);
    const int total = static_cast<int>(words.size());
    for (auto _ : state) {
        // Every iteration starts the stream from its beginning, so state left by the previous pass
        // must not carry over.
        tdc56Reset(dec);
        int64_t sum = 0;
        for (int k = 0; k < total; k += TDC56_RING_SIZE) {
            // A chunk never exceeds the ring size and is popped before the next one is decoded;
            // the last chunk may be shorter.
            tdc56Decode(dec, words.data() + k, std::min(TDC56_RING_SIZE, total - k));
            const int n = tdc56Pop(dec, out.data());
            // With n at 0, the index n - 1 would lie far outside the vector, hence the test.
            // Summing one time per chunk makes the popped data count as used.
            sum += n ? out[static_cast<size_t>(n - 1)].time : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    tdc56DeInit(dec);
    // Counts events, not words, as the histogram benchmark does, so the two item rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * EVENTS);
}
BENCHMARK(BM_TdcDecodePop)->Unit(benchmark::kMillisecond);

void BM_HistogramFilter(benchmark::State& state) {
    const std::vector<uint32_t>& words = tagWords();
    QWidget page;
    auto* f = new HistogramFilter(&page, QStringLiteral("hist"));
    f->setSuccessor(new Sink);
    f->create();
    f->setDataEncoding(GPlugin::Int56Tdc);
    f->startList()->setCurrentIndex(1);  // start channel 0
    f->stopList()->setCurrentIndex(2);   // stop channel 2
    f->channelChanged();
    const int total = static_cast<int>(words.size());
    const int* w = reinterpret_cast<const int*>(words.data());
    for (auto _ : state) {
        for (int k = 0; k < total; k += BLOCK) f->setData(w + k, std::min(BLOCK, total - k), k);
        benchmark::DoNotOptimize(f->globalHistogram().inside);
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
    delete f;
}
BENCHMARK(BM_HistogramFilter)->Unit(benchmark::kMillisecond);

// A cosine of amplitude 1000000 with noise of up to 20000 either way. Its 1234.5 cycles per block
// fall midway between bins 1234 and 1235, so the energy spreads over neighbouring bins. The fixed
// seed gives the filter and FFTW the same samples for the same n.
std::vector<int> samples(int n) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<int>(1000000 * std::cos(6.283185307179586 * 1234.5 * i / n)) + noise(rng);
    return v;
}

void BM_FftFilterSpectrum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> x = samples(n);
    QWidget page;
    auto* f = new FftFilter(&page, QStringLiteral("fft"));
    auto* sink = new Sink;
    f->setSuccessor(sink);
    // The period equals the block length, so each setData call below completes one spectrum.
    f->setOption(QStringLiteral("period"), QString::number(n));
    f->setDataPhysX(1);
    f->setDataUnitX(0x47E);
    f->setDataPhysVal(1000);
    f->changeFftWindow(1);  // Hamming
    for (auto _ : state) {
        f->setData(x.data(), n, 0);  // one full block: one spectrum
        benchmark::DoNotOptimize(sink->last);
    }
    delete f;
}
BENCHMARK(BM_FftFilterSpectrum)
    ->Arg(1 << 12)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Arg(1 << 24)
    ->Unit(benchmark::kMillisecond);

// The same spectrum with FFTW's real transform: window, transform, magnitude
// sums, averaging and scaling into integers over the same bins.
void BM_FftwSpectrum(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> x = samples(n);
    std::vector<double> window(static_cast<size_t>(n)), sums(static_cast<size_t>(n / 2));
    std::vector<int32_t> words(static_cast<size_t>(n / 2));
    for (int i = 0; i < n; ++i)
        window[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(2 * M_PI * i / (n - 1));
    double* in = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
    // Planning comes before the input is filled because FFTW_MEASURE overwrites both arrays. Sizes
    // up to 2^20 are measured; 2^24 uses the quick estimate, as measuring would take long.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, n > (1 << 20) ? FFTW_ESTIMATE : FFTW_MEASURE);
    const double s = 5e7 / 1000;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            in[i] = x[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
        fftw_execute(plan);
        // FFTW does not normalise, hence the division by n; 0.7071 is 1/sqrt(2), which turns a
        // sine's peak into its RMS value.
        const double scale = 0.7071067811865475 / n;
        for (int i = 0; i < n / 2; ++i) {
            const double m = std::sqrt(out[i][0] * out[i][0] + out[i][1] * out[i][1]) * scale;
            // A real signal's spectrum is mirrored, so the other bins count twice; bin 0 has no
            // mirror image.
            sums[static_cast<size_t>(i)] += i == 0 ? m : 2.0 * m;
        }
        for (int i = 0; i < n / 2; ++i) {
            words[static_cast<size_t>(i)] =
                static_cast<int32_t>(sums[static_cast<size_t>(i)] / 0.54 * s);
            // Cleared here so the next iteration again sums a single spectrum.
            sums[static_cast<size_t>(i)] = 0.0;
        }
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_FftwSpectrum)
    ->Arg(1 << 12)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Arg(1 << 24)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plug-in when constructed. The final 0
    // keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The benchmarks create widgets, which need a QApplication to exist first.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double pop = reporter.time("BM_TdcDecodePop");
    const double histogram = reporter.time("BM_HistogramFilter");
    // Ratios are printed only when both times are positive, which also rules out a division by
    // zero.
    if (pop > 0 && histogram > 0)
        std::printf("histogram filter time / bare decode and pop: %.2f\n", histogram / pop);
    // These exponents must match the Arg lists above, since results are looked up by name: 12
    // gives "BM_FftFilterSpectrum/4096".
    for (int e : {12, 16, 20, 24}) {
        const std::string a = "BM_FftFilterSpectrum/" + std::to_string(1 << e);
        const std::string b = "BM_FftwSpectrum/" + std::to_string(1 << e);
        if (reporter.time(a) > 0 && reporter.time(b) > 0)
            std::printf("spectrum time filter / FFTW at 2^%d: %.2f\n", e,
                        reporter.time(a) / reporter.time(b));
    }
    benchmark::Shutdown();
    return 0;
}
