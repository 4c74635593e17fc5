// The shared transform against a plain DFT and, to the bit, against its own
// butterflies pass by pass; a long one against an exact reference; its pass hook; the
// real-block helpers against the full complex transform of the same block; and each
// form of its loops this processor runs against the plain one.
#include "base/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <random>
#include <utility>
#include <vector>

#include "base/testkit/fftpath.h"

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

// The transform pass by pass, one butterfly at a time; twiddle(m, p) gives
// e^(-i pi p / m) as its real and imaginary parts.
template <class T, class Twiddle>
void passByPass(std::vector<T>& re, std::vector<T>& im, Twiddle twiddle) {
    const size_t n = re.size();
    std::vector<T> yr(n), yi(n);
    for (size_t m = n / 2, s = 1; m >= 1; m /= 2, s *= 2) {
        for (size_t p = 0; p < m; ++p) {
            const auto [wr, wi] = twiddle(m, p);
            for (size_t q = 0; q < s; ++q) {
                const T ar = re[q + s * p], ai = im[q + s * p];
                const T br = re[q + s * (p + m)], bi = im[q + s * (p + m)];
                const T dr = ar - br, di = ai - bi;
                yr[q + 2 * s * p] = ar + br;
                yi[q + 2 * s * p] = ai + bi;
                yr[q + 2 * s * p + s] = dr * wr - di * wi;
                yi[q + 2 * s * p + s] = dr * wi + di * wr;
            }
        }
        re.swap(yr);
        im.swap(yi);
    }
}

// With the table's twiddles: what every faster arrangement of the same
// butterflies must give.
void plainPasses(std::vector<double>& re, std::vector<double>& im, const FftTwiddles& tw) {
    passByPass(re, im, [&](size_t m, size_t p) {
        return std::pair<double, double>(tw.re()[m + p], tw.im()[m + p]);
    });
}

TEST(Fft, EverySizeGivesThePassByPassResultToTheBit) {
    const int most = 1 << 17;
    const FftTwiddles tw(most, 3.141592654);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> sample(-2000000, 2000000);
    for (int n = 1; n <= most; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> re(static_cast<size_t>(n)), im(re.size()), wr(re.size()), wi(re.size());
        for (size_t i = 0; i < re.size(); ++i) re[i] = sample(rng), im[i] = sample(rng);
        std::vector<double> wantRe = re, wantIm = im;
        plainPasses(wantRe, wantIm, tw);
        const int end = fftTransform(re.data(), im.data(), wr.data(), wi.data(), n, tw);
        EXPECT_TRUE(end == FftInWork ? wr == wantRe && wi == wantIm : re == wantRe && im == wantIm);
    }
}

// The pass-by-pass transform in long double with exactly rounded twiddles:
// far more accurate than any double transform, so its distance from one is
// that transform's own error.
void longPasses(std::vector<long double>& re, std::vector<long double>& im) {
    const long double pi = 3.141592653589793238462643383279502884L;
    passByPass(re, im, [&](size_t m, size_t p) {
        const long double t = pi * static_cast<long double>(p) / static_cast<long double>(m);
        return std::pair<long double, long double>(std::cos(t), -std::sin(t));
    });
}

// Long transforms take the first step's twiddles as products of two table
// values: at the length of a 2^20-sample spectrum the result must stay as
// close to the exact one as with the table's twiddles alone (an rms error of
// 7.1e-16 of the values, the largest 3.5e-15 of their rms), and the samples
// read straight into the first passes must still give the packed block's
// result to the bit.
TEST(Fft, LongTransformKeepsTheAccuracyOfTheTableTwiddles) {
    const int m = 1 << 19;
    const FftTwiddles tw(2 * m, PI);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> sample(-2000000, 2000000);
    std::uniform_real_distribution<double> weight(0, 1);
    std::vector<int> s(2 * m);
    std::vector<double> w(s.size());
    for (size_t i = 0; i < s.size(); ++i) s[i] = sample(rng), w[i] = weight(rng);
    std::vector<double> zr(m), zi(m), wr(m), wi(m);
    fftPackSamples(s.data(), 2 * m, 0, 5.0, w.data(), zr.data(), zi.data());
    std::vector<long double> want(zr.begin(), zr.end()), wantIm(zi.begin(), zi.end());
    longPasses(want, wantIm);

    std::vector<double> pr = zr, pi = zi;
    const int end = fftTransform(pr.data(), pi.data(), wr.data(), wi.data(), m, tw);
    const std::vector<double>& xr = end == FftInWork ? wr : pr;
    const std::vector<double>& xi = end == FftInWork ? wi : pi;
    long double err2 = 0, ref2 = 0, worst = 0;
    for (size_t k = 0; k < xr.size(); ++k) {
        const long double dr = xr[k] - want[k], di = xi[k] - wantIm[k];
        err2 += dr * dr + di * di;
        ref2 += want[k] * want[k] + wantIm[k] * wantIm[k];
        worst = std::max(worst, dr * dr + di * di);
    }
    EXPECT_LT(std::sqrt(err2 / ref2), 1e-15L);
    EXPECT_LT(std::sqrt(worst / (ref2 / m)), 5e-15L);

    std::vector<double> sr(m), si(m), qr(m), qi(m);
    ASSERT_EQ(end, fftTransformSamples(s.data(), 5.0, w.data(), sr.data(), si.data(), qr.data(),
                                       qi.data(), m, tw));
    EXPECT_TRUE(end == FftInWork ? qr == xr && qi == xi : sr == xr && si == xi);
}

TEST(Fft, HookRunsBeforeEveryPassAndCanGiveUp) {
    struct Count {
        int passes = 0;
        int stopAt = 100;
    };
    auto hook = [](int pass, void* ctx) {
        auto* k = static_cast<Count*>(ctx);
        EXPECT_EQ(pass, k->passes);
        ++k->passes;
        return pass < k->stopAt;
    };
    // Short transforms run pass by pass, long ones in steps of several passes.
    for (int log2 : {6, 13}) {
        SCOPED_TRACE(log2);
        const int n = 1 << log2;
        const FftTwiddles tw(n, PI);
        std::vector<double> re(static_cast<size_t>(n), 1.0), im(re.size()), wr(re.size()),
            wi(re.size());
        Count c;
        const int end = fftTransform(re.data(), im.data(), wr.data(), wi.data(), n, tw, hook, &c);
        EXPECT_EQ(c.passes, log2);
        const double* xr = end == FftInWork ? wr.data() : re.data();
        EXPECT_NEAR(xr[0], n, 1e-9);  // a constant lands in bin 0 alone
        EXPECT_NEAR(xr[1], 0.0, 1e-9);

        for (int stop : {0, 3, log2 - 1}) {
            SCOPED_TRACE(stop);
            c = Count{0, stop};
            EXPECT_EQ(FftGaveUp,
                      fftTransform(re.data(), im.data(), wr.data(), wi.data(), n, tw, hook, &c));
            EXPECT_EQ(c.passes, stop + 1);
        }
    }
}

TEST(Fft, SamplesPackedAsTheyComeMatchTheWindowedBlock) {
    const int n = 4096, m = n / 2;
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> sample(INT_MIN, INT_MAX);
    std::uniform_real_distribution<double> weight(0, 1);
    std::vector<int> s(n);
    std::vector<double> w(n), x(n), wantRe(m), wantIm(m);
    for (int i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)] = sample(rng);
        w[static_cast<size_t>(i)] = weight(rng);
        x[static_cast<size_t>(i)] = static_cast<double>(s[static_cast<size_t>(i)]) - 12.0;
    }
    fftPackReal(x.data(), w.data(), m, wantRe.data(), wantIm.data());
    // Pieces of every length up to some tens, from odd and even places.
    std::vector<double> zr(m), zi(m);
    for (int at = 0, len = 1; at < n; at += len, len = len % 37 + 1) {
        const int count = std::min(len, n - at);
        fftPackSamples(s.data() + at, count, at, 12.0, w.data(), zr.data(), zi.data());
    }
    EXPECT_TRUE(zr == wantRe);
    EXPECT_TRUE(zi == wantIm);
}

// A whole block read straight into the first passes: what packing it and then
// transforming gives, to the bit, at sizes transformed pass by pass and in
// steps; the hook runs before every pass and can give up.
TEST(Fft, SamplesTransformedStraightGiveThePackedBlockResultToTheBit) {
    const int most = 1 << 16;
    const FftTwiddles tw(2 * most, 3.141592654);
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> sample(INT_MIN, INT_MAX);
    std::uniform_real_distribution<double> weight(0, 1);
    std::vector<int> s(2 * most);
    std::vector<double> w(s.size());
    for (size_t i = 0; i < s.size(); ++i) s[i] = sample(rng), w[i] = weight(rng);
    struct Passes {
        int seen = 0;
        int stopAt = 100;
    };
    auto hook = [](int pass, void* ctx) {
        auto* p = static_cast<Passes*>(ctx);
        EXPECT_EQ(pass, p->seen++);
        return pass < p->stopAt;
    };
    for (int m = 1, log2 = 0; m <= most; m *= 2, ++log2) {
        SCOPED_TRACE(m);
        std::vector<double> zr(static_cast<size_t>(m)), zi(zr.size()), wr(zr.size()), wi(zr.size());
        std::vector<double> pr = zr, pi = zi, qr = zr, qi = zi;
        fftPackSamples(s.data(), 2 * m, 0, -3.0, w.data(), pr.data(), pi.data());
        const int want = fftTransform(pr.data(), pi.data(), qr.data(), qi.data(), m, tw);
        Passes p;
        const int end = fftTransformSamples(s.data(), -3.0, w.data(), zr.data(), zi.data(),
                                            wr.data(), wi.data(), m, tw, hook, &p);
        ASSERT_EQ(end, want);
        EXPECT_TRUE(end == FftInWork ? wr == qr && wi == qi : zr == pr && zi == pi);
        EXPECT_EQ(p.seen, log2);
        if (log2 > 0) {
            p = Passes{0, log2 - 1};
            EXPECT_EQ(FftGaveUp, fftTransformSamples(s.data(), -3.0, w.data(), zr.data(), zi.data(),
                                                     wr.data(), wi.data(), m, tw, hook, &p));
            EXPECT_EQ(p.seen, log2);
        }
    }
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

// Ranges that hold bins k and m - k both sum them together: every bin of every
// range must get the sum it gets alone, to the bit.
TEST(Fft, MagnitudeSumsOfARangeAreThoseOfItsBinsAlone) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    for (int m : {8, 64, 4096, 1 << 18}) {
        SCOPED_TRACE(m);
        const FftTwiddles tw(2 * m, 3.141592654);
        std::vector<double> zr(static_cast<size_t>(m)), zi(zr.size()), start(zr.size());
        for (size_t i = 0; i < zr.size(); ++i) zr[i] = value(rng), zi[i] = value(rng);
        for (double& v : start) v = value(rng);
        std::uniform_int_distribution<int> bin(1, m - 1);
        std::vector<std::pair<int, int>> ranges = {
            {1, m - 1}, {1, m / 2}, {m / 2, m - 1}, {3, m - 5}, {m / 2 - 3, m / 2 + 2}};
        for (int i = 0; i < 20; ++i) {
            const int a = bin(rng), b = bin(rng);
            ranges.emplace_back(std::min(a, b), std::max(a, b));
        }
        for (const auto& r : ranges) {
            SCOPED_TRACE(r.first);
            SCOPED_TRACE(r.second);
            std::vector<double> sums = start, want = start;
            fftAddMagnitudes(zr.data(), zi.data(), tw, m, r.first, r.second, 0.25, sums.data());
            for (int k = r.first; k <= r.second; ++k)
                fftAddMagnitudes(zr.data(), zi.data(), tw, m, k, k, 0.25, want.data());
            EXPECT_TRUE(sums == want);
        }
    }
}

// A long block's bins take their twiddles as products of two table values:
// their magnitudes must stay as close to the exact ones as with the table's
// twiddles alone (an rms error of 9.2e-17 of the magnitudes, the largest
// 6.6e-16 of their rms).
TEST(Fft, LongBlockMagnitudesKeepTheAccuracyOfTheTableTwiddles) {
    const int m = 1 << 19;
    const FftTwiddles tw(2 * m, PI);
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    std::vector<double> zr(m), zi(m), sums(m);
    for (int k = 0; k < m; ++k)
        zr[static_cast<size_t>(k)] = value(rng), zi[static_cast<size_t>(k)] = value(rng);
    fftAddMagnitudes(zr.data(), zi.data(), tw, m, 1, m - 1, 1.0, sums.data());
    const long double pi = 3.141592653589793238462643383279502884L;
    long double err2 = 0, ref2 = 0, worst = 0;
    for (int k = 1; k < m; ++k) {
        const size_t a = static_cast<size_t>(k), b = static_cast<size_t>(m - k);
        const long double t = pi * k / m, wr = std::cos(t), wi = -std::sin(t);
        const long double er = 0.5L * (zr[a] + zr[b]), ei = 0.5L * (zi[a] - zi[b]);
        const long double orr = 0.5L * (zi[a] + zi[b]), oi = 0.5L * (zr[b] - zr[a]);
        const long double xr = er + (wr * orr - wi * oi), xi = ei + (wr * oi + wi * orr);
        const long double want = std::sqrt(xr * xr + xi * xi), d = sums[a] - want;
        err2 += d * d;
        ref2 += want * want;
        worst = std::max(worst, std::fabs(d));
    }
    EXPECT_LT(std::sqrt(err2 / ref2), 1.5e-16L);
    EXPECT_LT(worst / std::sqrt(ref2 / (m - 1)), 1e-15L);
}

// A real block's spectrum as the modules compute it: the transform of the
// packed block, that of its samples read straight into the first passes, and
// the magnitude sums of every bin.
struct Spectrum {
    std::vector<double> re, im, straightRe, straightIm, sums;
};

Spectrum spectrumOf(const std::vector<int>& s, const std::vector<double>& w, int m,
                    const FftTwiddles& tw) {
    const size_t n = static_cast<size_t>(m);
    std::vector<double> zr(n), zi(n), wr(n), wi(n);
    Spectrum out;
    fftPackSamples(s.data(), 2 * m, 0, 7.0, w.data(), zr.data(), zi.data());
    const bool work = fftTransform(zr.data(), zi.data(), wr.data(), wi.data(), m, tw) == FftInWork;
    out.re = work ? wr : zr;
    out.im = work ? wi : zi;
    out.sums.assign(n, 0.5);
    fftAddMagnitudes(out.re.data(), out.im.data(), tw, m, 1, m - 1, 0.25, out.sums.data());
    const bool straightWork = fftTransformSamples(s.data(), 7.0, w.data(), zr.data(), zi.data(),
                                                  wr.data(), wi.data(), m, tw) == FftInWork;
    out.straightRe = straightWork ? wr : zr;
    out.straightIm = straightWork ? wi : zi;
    return out;
}

// Every form of the loops this processor runs gives the plain form's spectrum
// to the bit, at lengths run pass by pass, in two steps and in three, and long
// enough for the twiddle products; on a processor with AVX2 that includes the
// eight-lane loops of the AVX-512 form, built for AVX2.
TEST(Fft, EveryPathHereGivesThePlainPathsSpectrumToTheBit) {
    const std::vector<FftPath> paths = fftPathsHere();
    ASSERT_EQ(paths.front(), FftPlain);
    if (fftHaveAvx2()) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), FftWideAvx2), paths.end());
    }
    const int most = 1 << 18;
    const FftTwiddles tw(2 * most, 3.141592654);
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> sample(-2000000, 2000000);
    std::uniform_real_distribution<double> weight(0, 1);
    std::vector<int> s(2 * most);
    std::vector<double> w(s.size());
    for (size_t i = 0; i < s.size(); ++i) s[i] = sample(rng), w[i] = weight(rng);
    for (int m : {256, 1 << 11, 1 << 14, 1 << 15, most}) {
        SCOPED_TRACE(m);
        Spectrum want;
        {
            testkit::UseFftPath plain(FftPlain);
            want = spectrumOf(s, w, m, tw);
        }
        for (FftPath path : paths) {
            SCOPED_TRACE(path);
            testkit::UseFftPath at(path);
            ASSERT_EQ(fftPath(), path);
            const Spectrum got = spectrumOf(s, w, m, tw);
            EXPECT_TRUE(got.re == want.re && got.im == want.im);
            EXPECT_TRUE(got.straightRe == want.straightRe && got.straightIm == want.straightIm);
            EXPECT_TRUE(got.sums == want.sums);
        }
    }
}

}  // namespace
