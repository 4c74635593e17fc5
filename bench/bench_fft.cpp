// Spectra of 2^12, 2^16 and 2^20 points: the server's FFT module (window,
// transform, magnitude sums, averaging, scaling into integers) against the same
// spectrum with FFTW doing the transform, on the same input. The module takes at
// most 2^16 points, so the largest size runs its steps through the shared
// transform directly, as the display's FFT filter does. FFTW runs here only, as
// the yardstick; the ratios are printed after the runs.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/fft.h"
#include "bench/medianreporter.h"
#include "server/engine/datamodel.h"
#include "server/modules/dtalgo.h"

namespace {

constexpr int K = 0;
constexpr int WINDOW = 1;  // Hamming
// The constant term of the Hamming window, and so nearly its mean. Dividing a magnitude by it
// restores the amplitude the window took away.
constexpr double GAIN = 0.54;
// One over the square root of two, from the peak of a sine to its effective value.
constexpr double RMS = 0.7071067811865475;
// Results are integers in thousandths: a magnitude of 1.5 becomes 1500.
constexpr double SCALE = 1000.0;
constexpr int SIZES[] = {1 << 12, 1 << 16, 1 << 20};

using Row = GenericDate::DateStatics;
// The row with address -1 ends the table; image() stops at the first negative address.
Row _rows[] = {
    {"FftWindow", 898, 0, 0, nullptr, nullptr, nullptr},
    {"FftAverages", 899, 0, 0, nullptr, nullptr, nullptr},
    {"FftMode", 900, 1, 0, nullptr, nullptr, nullptr},
    {"FftDensity", 901, 0, 0, nullptr, nullptr, nullptr},
    {"FftSize", 902, 1, 0, nullptr, nullptr, nullptr},
    {"FftRms", 903, 0, 0, nullptr, nullptr, nullptr},
    {"FftFirstBin", 904, 1, 0, nullptr, nullptr, nullptr},
    {"FftLastBin", 905, 1, 0, nullptr, nullptr, nullptr},
    {"FftSampleRate", 906, 1, 0, nullptr, nullptr, nullptr},
    {"FftReload", 907, 0, 0, nullptr, nullptr, nullptr},
    {"FftReference", 908, 1, 0, nullptr, nullptr, nullptr},
    {"FftScale", 909, 1, 0, nullptr, nullptr, nullptr},
    {"FftRestart", 911, 1, 0, nullptr, nullptr, nullptr},
    {"FftOffset", 916, 1, 0, nullptr, nullptr, nullptr},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// Made once per size and then reused, so the variants at one size see identical input. Inserting
// into a std::map leaves its other elements in place, so references handed out earlier stay valid.
const std::vector<int>& samples(int n) {
    static std::map<int, std::vector<int>> cache;
    std::vector<int>& v = cache[n];
    if (v.empty()) {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-20000, 20000);
        v.resize(static_cast<size_t>(n));
        // A cosine of 1234.5 periods over the n samples falls midway between bins 1234 and 1235,
        // so the window has leakage to deal with. With the noise the values stay within about
        // 1020000, well inside an int.
        for (int i = 0; i < n; ++i) {
            v[static_cast<size_t>(i)] =
                static_cast<int>(1000000 * std::cos(6.283185307179586 * 1234.5 * i / n)) +
                noise(rng);
        }
    }
    return v;
}

std::vector<double> hamming(int n) {
    std::vector<double> w(static_cast<size_t>(n));
    // Dividing by n - 1 makes the window symmetric: the first and the last weight are both 0.54 -
    // 0.46 = 0.08.
    for (int i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(6.283185308 * (double(i) / (n - 1)));
    return w;
}

// Builds the data model the module reads its settings from. The last bin is n / 2 - 1, 2047 for
// 4096 points, which is the range the other variants sum too. Addresses without a set() here keep
// what their table row gives them.
std::unique_ptr<DataModel> image(int n) {
    auto cs = std::make_unique<DataModel>();
    for (Row* r = _rows; r->address >= 0; ++r) cs->createElement(r);
    auto set = [&](int addr, int v) { cs->getElement(addr)->setInt32(v, 0); };
    set(898, WINDOW);
    set(899, 1);
    set(902, n);
    set(903, 1);
    set(905, n / 2 - 1);
    set(906, 1000000);
    set(907, 1);
    set(909, static_cast<int>(SCALE));
    return cs;
}

void BM_SpectrumModule(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Declared before the algorithm, which gets a bare pointer to it, so that it is destroyed
    // after it.
    auto cs = image(n);
    DtAlgorithm a(K, cs.get());
    const std::vector<int>& x = samples(n);
    for (auto _ : state) {
        bool ready = a.fftDataIn(x.data(), n);
        benchmark::DoNotOptimize(ready);
        benchmark::DoNotOptimize(a.result(1234));
    }
}

// The module's steps at a size it does not take: the samples windowed into the
// half-length transform's input, the transform, the magnitude sums and the
// scaling.
void BM_SpectrumShared(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), m = n / 2;
    // The twiddle table is built outside the timed loop, as are the window here and the plan in
    // the FFTW variant.
    const FftTwiddles tw(n, 3.141592654);
    const std::vector<int>& x = samples(n);
    const std::vector<double> window = hamming(n);
    FftArray sums(static_cast<size_t>(m));
    FftArray zr(sums.size()), zi(sums.size()), wr(sums.size()), wi(sums.size());
    std::vector<int32_t> result(sums.size());
    for (auto _ : state) {
        // The transform may finish in either pair of arrays, and its return value tells which one
        // holds the spectrum.
        const bool work = fftTransformSamples(x.data(), 0.0, window.data(), zr.data(), zi.data(),
                                              wr.data(), wi.data(), m, tw) == FftInWork;
        const double* r = work ? wr.data() : zr.data();
        const double* i = work ? wi.data() : zi.data();
        const double scale = RMS / n;
        // In the half-length form the zero-frequency value is the sum of the real and imaginary
        // parts of the first point. It has no mirror image, so it is counted once, while the other
        // bins take the factor 2 for their negative-frequency twin.
        sums[0] += std::fabs(r[0] + i[0]) * scale;
        fftAddMagnitudes(r, i, tw, m, 1, m - 1, 2.0 * scale, sums.data());
        // The sums are cleared as they are converted. Without that the += above would pile up over
        // the iterations, and the results would grow until they no longer fit an int32_t.
        for (size_t k = 0; k < sums.size(); ++k) {
            result[k] = static_cast<int32_t>(sums[k] / GAIN * SCALE);
            sums[k] = 0.0;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
}

// The same spectrum with FFTW's transform: complex (the transform the module
// describes) or real-input (FFTW's fastest for this input).
template <bool RealInput>
void BM_SpectrumFftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int>& x = samples(n);
    const std::vector<double> window = hamming(n);
    // Used by the real-input plan only, as cin is by the complex one; both are allocated either
    // way.
    std::vector<double> in(x.size()), sums(x.size() / 2);
    std::vector<int32_t> result(sums.size());
    fftw_complex* cin = fftw_alloc_complex(static_cast<size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n));
    // Planning with FFTW_MEASURE overwrites the arrays it is given, so they are filled after it,
    // inside the loop. The plan is tied to these arrays, which must not be moved or resized until
    // it is destroyed. The real-input plan writes n / 2 + 1 values, which fit into out.
    fftw_plan plan = RealInput ? fftw_plan_dft_r2c_1d(n, in.data(), out, FFTW_MEASURE)
                               : fftw_plan_dft_1d(n, cin, out, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        if (RealInput) {
            for (size_t i = 0; i < x.size(); ++i) in[i] = x[i] * window[i];
        } else {
            for (size_t i = 0; i < x.size(); ++i) {
                cin[i][0] = x[i] * window[i];
                cin[i][1] = 0.0;
            }
        }
        fftw_execute(plan);
        const double scale = RMS / n;
        // Bins 0 to n / 2 - 1 are read, which both plans deliver alike. The one at n / 2 is left
        // out, as in the shared variant.
        for (size_t i = 0; i < sums.size(); ++i) {
            const double m = std::sqrt(out[i][0] * out[i][0] + out[i][1] * out[i][1]) * scale;
            sums[i] += i == 0 ? m : 2.0 * m;
        }
        for (size_t i = 0; i < sums.size(); ++i) {
            result[i] = static_cast<int32_t>(sums[i] / GAIN * SCALE);
            sums[i] = 0.0;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(cin);
    fftw_free(out);
}

BENCHMARK(BM_SpectrumModule)->Arg(SIZES[0])->Arg(SIZES[1])->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumShared)->Arg(SIZES[2])->Unit(benchmark::kMicrosecond);
// The explicit names replace the template spelling, because main() looks the times up by them.
BENCHMARK_TEMPLATE(BM_SpectrumFftw, false)
    ->Name("BM_SpectrumFftwComplex")
    ->Arg(SIZES[0])
    ->Arg(SIZES[1])
    ->Arg(SIZES[2])
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SpectrumFftw, true)
    ->Name("BM_SpectrumFftwReal")
    ->Arg(SIZES[0])
    ->Arg(SIZES[1])
    ->Arg(SIZES[2])
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Keeps the measured times, so the ratios can be formed once the runs are over.
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int n : SIZES) {
        // The library appends the argument to a benchmark's name, as in "BM_SpectrumModule/4096",
        // and the lookup needs that full name.
        const std::string size = "/" + std::to_string(n);
        double ours = reporter.time("BM_SpectrumModule" + size);
        // No module run is registered at the largest size, so its time comes from the shared
        // variant there.
        if (ours <= 0) ours = reporter.time("BM_SpectrumShared" + size);
        for (const char* name : {"BM_SpectrumFftwComplex", "BM_SpectrumFftwReal"}) {
            const double other = reporter.time(name + size);
            // A benchmark that did not run, for instance because a filter left it out, gives no
            // ratio line. A ratio above 1 means that FFTW was faster.
            if (ours > 0 && other > 0)
                std::printf("spectrum time module / %s at %d: %.2f\n", name + 3, n, ours / other);
        }
    }
    benchmark::Shutdown();
    return 0;
}
