// One 65536-point spectrum of the server's FFT module (window, transform,
// magnitude sums, averaging, scaling into integers) against the same spectrum
// with FFTW doing the transform, on the same input. FFTW runs here only, as the
// yardstick; the ratio of the two is printed after the runs.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/engine/datamodel.h"
#include "server/modules/dtalgo.h"

namespace {

constexpr int N = 65536;
constexpr int K = 0;
constexpr int WINDOW = 1;  // Hamming
constexpr double RMS = 0.7071067811865475;

using Row = GenericDate::DateStatics;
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

const std::vector<int>& samples() {
    static const std::vector<int> s = [] {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-20000, 20000);
        std::vector<int> v(N);
        for (int i = 0; i < N; ++i) {
            v[static_cast<size_t>(i)] =
                static_cast<int>(1000000 * std::cos(6.283185307179586 * 1234.5 * i / N)) +
                noise(rng);
        }
        return v;
    }();
    return s;
}

std::unique_ptr<DataModel> image() {
    auto cs = std::make_unique<DataModel>();
    for (Row* r = _rows; r->address >= 0; ++r) cs->createElement(r);
    auto set = [&](int addr, int v) { cs->getElement(addr)->setInt32(v, 0); };
    set(898, WINDOW);
    set(899, 1);
    set(902, N);
    set(903, 1);
    set(905, N / 2 - 1);
    set(906, 1000000);
    set(907, 1);
    set(909, 1000);
    return cs;
}

void BM_SpectrumModule(benchmark::State& state) {
    auto cs = image();
    DtAlgorithm a(K, cs.get());
    const std::vector<int>& x = samples();
    for (auto _ : state) {
        bool ready = a.fftDataIn(x.data(), N);
        benchmark::DoNotOptimize(ready);
        benchmark::DoNotOptimize(a.result(1234));
    }
}

// The same spectrum with FFTW's transform: complex (the transform the module
// describes) or real-input (FFTW's fastest for this input).
template <bool RealInput>
void BM_SpectrumFftw(benchmark::State& state) {
    const std::vector<int>& x = samples();
    std::vector<double> window(N), in(N), sums(N / 2), scaled(N / 2);
    std::vector<int32_t> result(N / 2);
    for (int i = 0; i < N; ++i) {
        window[static_cast<size_t>(i)] =
            0.54 - 0.46 * std::cos(6.283185308 * (static_cast<double>(i) / (N - 1)));
    }
    fftw_complex* cin = fftw_alloc_complex(N);
    fftw_complex* out = fftw_alloc_complex(N);
    fftw_plan plan = RealInput ? fftw_plan_dft_r2c_1d(N, in.data(), out, FFTW_MEASURE)
                               : fftw_plan_dft_1d(N, cin, out, FFTW_FORWARD, FFTW_MEASURE);
    const double gain = 0.54;
    for (auto _ : state) {
        if (RealInput) {
            for (int i = 0; i < N; ++i)
                in[static_cast<size_t>(i)] =
                    x[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
        } else {
            for (int i = 0; i < N; ++i) {
                cin[i][0] = x[static_cast<size_t>(i)] * window[static_cast<size_t>(i)];
                cin[i][1] = 0.0;
            }
        }
        fftw_execute(plan);
        const double scale = RMS / N;
        for (int i = 0; i < N / 2; ++i) {
            const double m = std::sqrt(out[i][0] * out[i][0] + out[i][1] * out[i][1]) * scale;
            sums[static_cast<size_t>(i)] += i == 0 ? m : 2.0 * m;
        }
        for (int i = 0; i < N / 2; ++i) {
            result[static_cast<size_t>(i)] =
                static_cast<int32_t>(sums[static_cast<size_t>(i)] / gain * 1000.0);
            sums[static_cast<size_t>(i)] = 0.0;
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(cin);
    fftw_free(out);
}

BENCHMARK(BM_SpectrumModule)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SpectrumFftw, false)
    ->Name("BM_SpectrumFftwComplex")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_SpectrumFftw, true)
    ->Name("BM_SpectrumFftwReal")
    ->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration (the median when repeated) so the
// ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[name] = r.GetAdjustedRealTime();
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                last[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        auto m = medians.find(name);
        if (m != medians.end()) return m->second;
        auto l = last.find(name);
        return l != last.end() ? l->second : 0.0;
    }

private:
    std::map<std::string, double> medians, last;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.time("BM_SpectrumModule");
    for (const char* name : {"BM_SpectrumFftwComplex", "BM_SpectrumFftwReal"}) {
        const double other = reporter.time(name);
        if (ours > 0 && other > 0) {
            std::printf("spectrum time module / %s: %.2f\n", name + 3, ours / other);
        }
    }
    benchmark::Shutdown();
    return 0;
}
