// The shared transform against a plain DFT, its pass hook, and the real-block
// helpers against the full complex transform of the same block.
#include "base/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

std::vector<std::complex<double>> dft(const std::vector<double>& re,
                                      const std::vector<double>& im) {
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> s = 0;
        for (size_t j = 0; j < n; ++j)
            s += std::complex<double>(re[j], im[j]) *
                 std::polar(1.0, -2 * PI * static_cast<double>(j * k % n) / static_cast<double>(n));
        out[k] = s;
    }
    return out;
}

TEST(Fft, EverySizeMatchesThePlainTransform) {
    const FftTwiddles tw(1024, PI);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1, 1);
    for (int n = 1; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> re(static_cast<size_t>(n)), im(re.size()), wr(re.size()), wi(re.size());
        for (size_t i = 0; i < re.size(); ++i) re[i] = value(rng), im[i] = value(rng);
        const auto want = dft(re, im);
        const int end = fftTransform(re.data(), im.data(), wr.data(), wi.data(), n, tw);
        const double* xr = end == FftInWork ? wr.data() : re.data();
        const double* xi = end == FftInWork ? wi.data() : im.data();
        for (size_t k = 0; k < re.size(); ++k) {
            EXPECT_NEAR(xr[k], want[k].real(), 1e-10 * n);
            EXPECT_NEAR(xi[k], want[k].imag(), 1e-10 * n);
        }
    }
}

TEST(Fft, HookRunsBeforeEveryPassAndCanGiveUp) {
    const FftTwiddles tw(64, PI);
    std::vector<double> re(64, 1.0), im(64), wr(64), wi(64);
    struct Count {
        int passes = 0;
        int stopAt = 100;
    } c;
    auto hook = [](int pass, void* ctx) {
        auto* k = static_cast<Count*>(ctx);
        EXPECT_EQ(pass, k->passes);
        ++k->passes;
        return pass < k->stopAt;
    };
    EXPECT_EQ(FftInPlace,
              fftTransform(re.data(), im.data(), wr.data(), wi.data(), 64, tw, hook, &c));
    EXPECT_EQ(c.passes, 6);
    EXPECT_NEAR(re[0], 64.0, 1e-12);  // a constant lands in bin 0 alone
    EXPECT_NEAR(re[1], 0.0, 1e-12);

    std::vector<double> before = re;
    c = Count{0, 3};
    EXPECT_EQ(FftGaveUp,
              fftTransform(re.data(), im.data(), wr.data(), wi.data(), 64, tw, hook, &c));
    EXPECT_EQ(c.passes, 4);
}

TEST(Fft, RealBlockBinsMatchTheComplexTransform) {
    const int n = 256, m = n / 2;
    const FftTwiddles tw(n, PI);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> x(n), w(n), zr(m), zi(m), wr(m), wi(m);
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = value(rng), w[static_cast<size_t>(i)] = 0.5 + 0.5 * value(rng);
    std::vector<double> xw(n);
    for (int i = 0; i < n; ++i)
        xw[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] * w[static_cast<size_t>(i)];
    const auto want = dft(xw, std::vector<double>(n));

    fftPackReal(x.data(), w.data(), m, zr.data(), zi.data());
    const double* r = zr.data();
    const double* i = zi.data();
    if (fftTransform(zr.data(), zi.data(), wr.data(), wi.data(), m, tw) == FftInWork)
        r = wr.data(), i = wi.data();
    std::vector<double> mags(m), sre(m), sim(m);
    fftAddMagnitudes(r, i, tw, m, 1, m - 1, 0.5, mags.data());
    fftAddBins(r, i, tw, m, 1, m - 1, sre.data(), sim.data());
    EXPECT_NEAR(r[0] + i[0], want[0].real(), 1e-9);  // bin 0: even plus odd sums
    for (int k = 1; k < m; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(mags[static_cast<size_t>(k)], 0.5 * std::abs(want[static_cast<size_t>(k)]),
                    1e-9);
        EXPECT_NEAR(sre[static_cast<size_t>(k)], want[static_cast<size_t>(k)].real(), 1e-9);
        EXPECT_NEAR(sim[static_cast<size_t>(k)], want[static_cast<size_t>(k)].imag(), 1e-9);
    }
}

}  // namespace
