// The FFT module: channel slots by data group, the transform against a plain
// radix-2 transform with its twiddle recurrence, windows, averaging and restart
// count, the output modes, the cut into result telegrams, and the refusal of
// sizes, windows and bin ranges that would overrun the arrays.

#include "server/modules/dtalgo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "base/params.h"
#include "base/testkit/fftpath.h"
#include "base/trace.h"
#include "productspec/productspec.h"
#include "server/engine/datamodel.h"
#include "server/engine/procgeneric.h"
#include "server/runtime/telsink.h"
#include "server/tests/recordingsink.h"
#include "server/tests/testimages.h"

namespace {

using Row = GenericDate::DateStatics;

constexpr int K = 3;  // the channel under test
// SetUp gives this group algorithm 1, which gets an FFT slot, and the next group algorithm 0,
// which gets none.
constexpr int FFT_GROUP = 5;
constexpr int PLAIN_GROUP = 6;
constexpr double TWO_PI = 6.283185307179586;

// Each row gives a name, an address and a number of entries: 99 means one value per channel, and 0
// a single value, used at index 0. The row with address -1 ends the table and stops the loop in
// SetUp.
Row _rows[] = {
    {"ChanDGroup", 59, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftWindow", 898, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftAverages", 899, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftMode", 900, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftDensity", 901, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftSize", 902, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftRms", 903, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftFirstBin", 904, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftLastBin", 905, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftSampleRate", 906, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftReload", 907, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftReference", 908, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftScale", 909, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftRestart", 911, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"FftOffset", 916, 99, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgId", 4240, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"SrvMsgPar", 4241, 0, 0, mpCsSet, mpCsGet, mpInvalid},
    {"", -1, 0, 0, nullptr, nullptr, nullptr},
};

// The transform as first written: bit reversal, then stages whose twiddle
// factor starts at 1 and is advanced by multiplication.
void referenceFft(double* re, double* im, int n) {
    // Here j runs through the bit-reversed values of i by adding one from the top bit down: for n
    // = 8 it goes 0, 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j exchanges each pair once;
    // without that test the second visit would undo the first.
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int m = n >> 1;
        // The test m >= 1 ends the carry at the last element, where all bits of j are set and m
        // would otherwise stay at 0 forever.
        while (m >= 1 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Each stage joins pairs of transforms of length half into one of twice the length, so n must
    // be a power of two. For n = 8 the stages have half = 1, 2 and 4.
    for (int half = 1; half < n; half *= 2) {
        // Pi is rounded to nine decimals and the twiddle factor gathers error with each
        // multiplication, so results are compared with this reference within a tolerance.
        const double t = 3.141592654 / half;
        const double sr = std::cos(t), si = -std::sin(t);
        double wr = 1.0, wi = 0.0;
        for (int j = 0; j < half; ++j) {
            for (int a = j; a < n; a += 2 * half) {
                const int b = a + half;
                const double vr = wr * re[b] - wi * im[b];
                const double vi = wr * im[b] + wi * re[b];
                // The lower element is written first, because it needs the value of re[a] and
                // im[a] from before the sum is added.
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
            // The new real part waits in nr, since the imaginary part still needs the old wr.
            const double nr = wr * sr - wi * si;
            wi = wr * si + wi * sr;
            wr = nr;
        }
    }
}

// A whole number of cycles fits into n samples, so without a window the signal falls into the one
// bin numbered cycles and does not leak into its neighbours. Rounding to integers adds only a
// little noise.
std::vector<int> cosine(int n, int cycles, double amplitude) {
    std::vector<int> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)] =
            static_cast<int>(std::lround(amplitude * std::cos(TWO_PI * cycles * i / n)));
    }
    return s;
}

// Each test gets a fresh image with channel 3 set for 1024 points, bins up to 511, scale 1, no
// averaging and parameter reload on. A test changes parameters in the image, and an algorithm
// built on that image picks them up when samples are fed.
class FftModule : public ::testing::Test {
protected:
    void SetUp() override {
        trace = std::make_unique<testkit::TraceCapture>(TRACE_FLUSH);
        telSetSink(&sink);
        cs = std::make_unique<DataModel>();
        for (Row* r = _rows; r->address >= 0; ++r) cs->createElement(r);
        spec.dataGroups[FFT_GROUP].id = FFT_GROUP;
        spec.dataGroups[FFT_GROUP].algorithm = 1;
        spec.dataGroups[PLAIN_GROUP].id = PLAIN_GROUP;
        spec.dataGroups[PLAIN_GROUP].algorithm = 0;
        set(Param::FftSize, 1024, K);
        set(Param::FftLastBin, 511, K);
        set(Param::FftSampleRate, 1024, K);
        set(Param::FftScale, 1, K);
        set(Param::FftAverages, 1);
        set(Param::FftReload, 1);
    }
    void TearDown() override {
        telSetSink(nullptr);
        trace.reset();
    }

    void set(int addr, int value, int index = 0) { cs->getElement(addr)->setInt32(value, index); }

    // Feeds the samples in data telegrams of `per` words; true when any completed
    // a spectrum.
    bool feed(DtAlgorithm& a, const std::vector<int>& samples, int per = 512, int tag = 0) {
        bool ready = false;
        for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(per)) {
            // The last telegram may be shorter: 1024 samples at 1000 per telegram go out as 1000
            // and 24.
            const int n = std::min(per, static_cast<int>(samples.size() - at));
            UcTelegram t{};
            csMakeHeader(&t, UC_TELL, 16 + 4 * n, UcAddr::DATA_FIRST + K, 0, ucMakeCNo(tag, 0));
            for (int i = 0; i < n; ++i) t.Data[i] = samples[at + static_cast<size_t>(i)];
            // The operator |= calls the algorithm for every telegram, even after one has completed
            // a spectrum; a short-circuit would lose the remaining samples.
            ready |= a.processDtTelegram(&t);
        }
        return ready;
    }
    std::vector<int> messageCodes() const { return sink.messageCodes(); }

    RecordingSink sink;
    std::unique_ptr<testkit::TraceCapture> trace;
    std::unique_ptr<DataModel> cs;
    ProductSpec spec;
};

TEST_F(FftModule, ManagerKeepsAlgorithmsForFftGroupsOnly) {
    set(Param::ChanDGroup, FFT_GROUP, K);
    set(Param::ChanDGroup, PLAIN_GROUP, 4);
    set(Param::ChanDGroup, 77, 5);  // no such group
    // Channel 3 has the FFT group, channel 4 the plain one, and channel 5 a group that the
    // specification does not define. Only the first gets an algorithm.
    DtAlgoMgr mgr(&spec, cs.get());
    UcTelegram t{};
    csMakeHeader(&t, UC_TELL, ucLenFor(1), UcAddr::DATA_FIRST + K, 0, 0);
    DtAlgorithm* a = mgr.findAlgorithmForTel(&t);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(K, a->channel());
    EXPECT_EQ(nullptr, mgr.algorithm(4));
    EXPECT_EQ(nullptr, mgr.algorithm(5));
    t.Addr = 4240;
    EXPECT_EQ(nullptr, mgr.findAlgorithmForTel(&t));

    // A group change takes effect with the next lookup; the same slot is kept.
    t.Addr = UcAddr::DATA_FIRST + K;
    EXPECT_EQ(a, mgr.findAlgorithmForTel(&t));
    set(Param::ChanDGroup, PLAIN_GROUP, K);
    // The lookup itself notices the changed group, as no update is called in between.
    EXPECT_EQ(nullptr, mgr.findAlgorithmForTel(&t));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(FftModule, ManagerWithoutUsableGroupListReportsAndDoesNothing) {
    // Two images are unusable in different ways: one has a group list of 3939 entries, the other
    // has no group list at all.
    Row big[] = {{"ChanDGroup", 59, 3939, 0, mpCsSet, mpCsGet, mpInvalid},
                 {"SrvMsgId", 4240, 0, 0, mpCsSet, mpCsGet, mpInvalid},
                 {"", -1, 0, 0, nullptr, nullptr, nullptr}};
    Row none[] = {{"SrvMsgId", 4240, 0, 0, mpCsSet, mpCsGet, mpInvalid},
                  {"", -1, 0, 0, nullptr, nullptr, nullptr}};
    for (Row* rows : {big, none}) {
        DataModel image;
        for (Row* r = rows; r->address >= 0; ++r) image.createElement(r);
        if (GenericDate* g = image.getElement(59)) g->setInt32(FFT_GROUP, 0);
        sink.clear();
        DtAlgoMgr mgr(&spec, &image);
        mgr.update();
        EXPECT_EQ(nullptr, mgr.algorithm(0));
        // Constructing the manager and calling update together produce one message, not one each.
        EXPECT_EQ(std::vector<int>{MSG_ASSERTION}, messageCodes());
    }
}

TEST_F(FftModule, ManagerServesOnlyTheDataChannels) {
    Row wide[] = {{"ChanDGroup", 59, 150, 0, mpCsSet, mpCsGet, mpInvalid},
                  {"", -1, 0, 0, nullptr, nullptr, nullptr}};
    DataModel image;
    image.createElement(wide);
    // The list is longer than the range of data channels, and each entry names the FFT group.
    // Channel 98 is the last to be served; entry 99 is valid in the list but belongs to no data
    // channel.
    for (int k = 0; k < 150; ++k) image.getElement(59)->setInt32(FFT_GROUP, k);
    DtAlgoMgr mgr(&spec, &image);
    mgr.update();
    EXPECT_NE(nullptr, mgr.algorithm(98));
    EXPECT_EQ(nullptr, mgr.algorithm(99));
}

TEST_F(FftModule, CosineLandsInItsBin) {
    // At 2 to the 20th, cutting a result to an integer costs about one millionth of the amplitude,
    // far below the tolerance of 1e-4.
    const double amplitude = 1 << 20;
    for (bool rms : {false, true}) {
        SCOPED_TRACE(rms ? "rms" : "peak");
        set(Param::FftRms, rms ? 1 : 0);
        DtAlgorithm a(K, cs.get());
        EXPECT_TRUE(feed(a, cosine(1024, 8, amplitude)));
        // With RMS on, a cosine reads as its peak divided by the square root of 2.
        const double expected = rms ? 0.7071067811865475 : 1.0;
        EXPECT_NEAR(expected, a.result(8) / amplitude, 1e-4);
        for (int bin = 0; bin < 512; ++bin) {
            if (bin != 8) {
                EXPECT_NEAR(0.0, a.result(bin) / amplitude, 1e-4) << bin;
            }
        }
    }
}

TEST_F(FftModule, WindowsKeepTheAmplitudeAndBlackmanEndsAtZero) {
    const double amplitude = 1 << 20;
    struct Case {
        int window;
        // The expected value at both ends of the window. For window 1 it is 0.54 - 0.46 = 0.08.
        double ends;
    } cases[] = {{0, 1.0}, {1, 0.08}, {2, 0.0}, {3, -0.000421053}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        set(Param::FftWindow, c.window);
        DtAlgorithm a(K, cs.get());
        EXPECT_TRUE(feed(a, cosine(1024, 8, amplitude)));
        EXPECT_EQ(c.window, a.window());
        EXPECT_NEAR(c.ends, a.windowValue(0), 1e-9);
        EXPECT_NEAR(c.ends, a.windowValue(1023), 1e-9);
        // With 1024 points the centre lies at 511.5, between two samples, so sample 511 comes
        // close to 1 without having to reach it.
        EXPECT_NEAR(1.0, a.windowValue(511), 1e-4);
        // Each window lowers the raw amplitude by its mean value; the result must have this
        // divided out again, so the same cosine reads the same under all four.
        EXPECT_NEAR(1.0, a.result(8) / amplitude, 3e-3);
    }
}

TEST_F(FftModule, SpectraMatchThePlainTransform) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> sample(-1000000, 1000000);
    struct Case {
        int n;
        int window;
    } cases[] = {{128, 0}, {1024, 1}, {4096, 2}, {65536, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        set(Param::FftSize, c.n, K);
        set(Param::FftWindow, c.window);
        set(Param::FftLastBin, c.n, K);  // past the spectrum: ends at n / 2 - 1
        set(Param::FftScale, 1000, K);
        std::vector<int> x(static_cast<size_t>(c.n));
        for (int& v : x) v = sample(rng);
        DtAlgorithm a(K, cs.get());
        ASSERT_TRUE(feed(a, x, 1000));

        std::vector<double> re(x.begin(), x.end()), im(x.size(), 0.0);
        // The module's own window values are applied to the reference, so this comparison covers
        // the transform and the scaling but not the window's shape.
        for (int i = 0; i < c.n; ++i) re[static_cast<size_t>(i)] *= a.windowValue(i);
        referenceFft(re.data(), im.data(), c.n);
        // The mean value of each window, indexed by window number, by which the module's results
        // are already divided.
        const double gains[] = {1.0, 0.54, 0.42, 0.215578948};
        int worst = 0;
        for (int bin = 0; bin < c.n / 2; ++bin) {
            const size_t b = static_cast<size_t>(bin);
            // A real signal splits its amplitude between bin k and its mirror n - k, so the lower
            // half is doubled. Bin 0 has no mirror and counts once.
            double e = std::sqrt(re[b] * re[b] + im[b] * im[b]) / c.n * (bin == 0 ? 1 : 2);
            const int expected = static_cast<int>(e / gains[c.window] * 1000);
            worst = std::max(worst, std::abs(expected - a.result(bin)));
        }
        // Both sides cut to an integer, so a tiny difference in the double values can move a
        // result by one.
        EXPECT_LE(worst, 1);
    }
}

// Every form of the transform's loops this processor runs gives the plain
// form's spectrum, to the last integer: averaged over a block read straight
// into the transform and one packed as it came (its offset changed within it),
// at sizes transformed in two steps and in three.
TEST_F(FftModule, EveryPathHereGivesThePlainPathsSpectrum) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> sample(-1000000, 1000000);
    set(Param::FftWindow, 1);
    set(Param::FftAverages, 2);
    set(Param::FftDensity, 1);
    set(Param::FftScale, 1000, K);
    for (int n : {4096, 65536}) {
        SCOPED_TRACE(n);
        set(Param::FftSize, n, K);
        set(Param::FftLastBin, n, K);
        std::vector<int> first(static_cast<size_t>(n)), second(first.size());
        for (int& v : first) v = sample(rng);
        for (int& v : second) v = sample(rng);
        const std::vector<int> half(second.begin(), second.begin() + n / 2);
        const std::vector<int> rest(second.begin() + n / 2, second.end());
        // With two averages, the first block and half of the second give no spectrum yet. The
        // offset then goes from 7 to -3 in the middle of the second block, and only the remaining
        // half completes the average.
        auto spectrum = [&] {
            set(Param::FftOffset, 7, K);
            DtAlgorithm a(K, cs.get());
            EXPECT_FALSE(feed(a, first, 1000));
            EXPECT_FALSE(feed(a, half, 1000));
            set(Param::FftOffset, -3, K);
            EXPECT_TRUE(feed(a, rest, 1000));
            std::vector<int> bins(static_cast<size_t>(n / 2));
            for (int bin = 0; bin < n / 2; ++bin) bins[static_cast<size_t>(bin)] = a.result(bin);
            return bins;
        };
        std::vector<int> want;
        {
            // The braces end the plain selection before the loop selects another path.
            testkit::UseFftPath plain(FftPlain);
            want = spectrum();
        }
        for (FftPath path : fftPathsHere()) {
            SCOPED_TRACE(path);
            testkit::UseFftPath at(path);
            // No tolerance here, unlike the comparisons with the reference transform: the integer
            // bins must be equal on every path.
            EXPECT_EQ(want, spectrum());
        }
    }
}

TEST_F(FftModule, ComplexTransformMatchesThePlainOne) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int n = 2; n <= DtAlgorithm::MAX_LENGTH; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> re(static_cast<size_t>(n)), im(static_cast<size_t>(n));
        for (size_t i = 0; i < re.size(); ++i) {
            re[i] = value(rng);
            im[i] = value(rng);
        }
        // The transform works in place, so the reference needs its copy of the input before the
        // module overwrites it.
        std::vector<double> rre = re, rim = im;
        // The return value is the number of stages, the base-2 logarithm of the length: 10 for
        // 1024.
        EXPECT_EQ(static_cast<int>(std::log2(n)), DtAlgorithm::fftCalc(re.data(), im.data(), n));
        referenceFft(rre.data(), rim.data(), n);
        double worst = 0;
        for (size_t i = 0; i < re.size(); ++i) {
            worst = std::max(worst, std::abs(re[i] - rre[i]) + std::abs(im[i] - rim[i]));
        }
        // The permitted error grows with the length, from 2e-9 at two points to about 1e-6 at
        // 1024.
        EXPECT_LT(worst, 1e-9 * n);
    }
}

TEST_F(FftModule, AveragesAndRestartCountPaceTheOutput) {
    set(Param::FftSize, 128, K);
    set(Param::FftLastBin, 63, K);
    struct Case {
        int averages;
        int restart;
        // The first spectrum comes after as many blocks as are averaged. After that the restart
        // count sets the distance, or the number of averages if it is 0: averages 2 with restart 3
        // give blocks 2, 5, 8 and 11.
        std::vector<int> outputs;  // blocks (from 1) that complete a spectrum
    } cases[] = {
        {1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {4, 0, {4, 8, 12}},
        {4, 8, {4, 12}},
        {2, 3, {2, 5, 8, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.averages << "/" << c.restart);
        set(Param::FftAverages, c.averages);
        set(Param::FftRestart, c.restart, K);
        DtAlgorithm a(K, cs.get());
        std::vector<int> outputs;
        for (int block = 1; block <= 12; ++block) {
            // A block of 128 samples fits into one telegram, so each feed completes exactly one
            // block.
            if (feed(a, cosine(128, 2, 1000.0 * block))) outputs.push_back(block);
        }
        EXPECT_EQ(c.outputs, outputs);
    }
    // The average of the four blocks 1000..4000 in amplitude, and then of 5000..8000.
    set(Param::FftAverages, 4);
    set(Param::FftRestart, 0, K);
    DtAlgorithm a(K, cs.get());
    for (int block = 1; block <= 4; ++block) feed(a, cosine(128, 2, 1000.0 * block));
    // Amplitudes are averaged, not powers: 1000 to 4000 give 2500, where a power average would
    // give about 2739.
    EXPECT_NEAR(2500, a.result(2), 2);
    for (int block = 5; block <= 8; ++block) feed(a, cosine(128, 2, 1000.0 * block));
    // The second average starts from nothing. If the first four blocks still counted, it would be
    // 4500 instead of 6500.
    EXPECT_NEAR(6500, a.result(2), 2);
}

TEST_F(FftModule, OutputModesScaleTheMagnitude) {
    const double amp = 1000.0;
    // These numbers make fs / n equal 4, so density halves the amplitude: mode 0 gives 1000 * 100
    // / 2 = 50000 without it and 25000 with it. In decibels the same factor is subtracted, which
    // is the only difference between modes 3 and 2. The unknown mode 7 yields 0.
    const double fs = 4096, n = 1024, r = 2, scale = 100;
    struct Case {
        int mode;
        bool density;
        double expected;
    } cases[] = {
        {0, false, amp * scale / r},
        {0, true, amp / std::sqrt(fs / n) * scale / r},
        {1, false, 20 * r * std::log10(amp / (r * 0.7071067811865475)) * scale / r},
        {3, false, 20 * r * std::log10(amp / (r * 0.316)) * scale / r},
        {2, false,
         (20 * r * std::log10(amp / (r * 0.316)) - 10 * r * std::log10(fs / n)) * scale / r},
        {7, false, 0},
    };
    set(Param::FftSampleRate, static_cast<int>(fs), K);
    set(Param::FftReference, static_cast<int>(r), K);
    set(Param::FftScale, static_cast<int>(scale), K);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        set(Param::FftYMode, c.mode, K);
        set(Param::FftDensity, c.density ? 1 : 0);
        DtAlgorithm a(K, cs.get());
        EXPECT_TRUE(feed(a, cosine(1024, 8, amp)));
        // The samples are rounded to integers: a little noise in the bin.
        EXPECT_NEAR(c.expected, a.result(8), 3.0);
    }
}

TEST_F(FftModule, DecibelsOfSilenceStopAtTheFloor) {
    set(Param::FftYMode, 1, K);
    set(Param::FftReference, 1, K);
    set(Param::FftScale, 100, K);
    DtAlgorithm a(K, cs.get());
    EXPECT_TRUE(feed(a, std::vector<int>(1024, 0)));
    // Zero has no logarithm, so the magnitude is held at 0.001 or more. This gives about -56.99
    // dB, times 100 and cut toward zero: -5698.
    const int floor = static_cast<int>(20 * std::log10(0.001 / 0.7071067811865475) * 100);
    for (int bin : {0, 8, 511}) EXPECT_EQ(floor, a.result(bin)) << bin;
}

TEST_F(FftModule, UndefinedScalingGivesBoundedValues) {
    // No sample rate: the density divides by zero.
    set(Param::FftSampleRate, 0, K);
    set(Param::FftDensity, 1);
    set(Param::FftScale, 1, K);
    DtAlgorithm a(K, cs.get());
    EXPECT_TRUE(feed(a, cosine(1024, 8, 1000.0)));
    // The division by zero gives infinity, which no int can hold, so the result stops at the
    // largest int. Silence gives not-a-number instead and reads as 0.
    EXPECT_EQ(INT_MAX, a.result(8));
    DtAlgorithm silent(K, cs.get());
    EXPECT_TRUE(feed(silent, std::vector<int>(1024, 0)));
    EXPECT_EQ(0, silent.result(8));  // 0 / 0
}

TEST_F(FftModule, OffsetIsTakenOffEverySample) {
    set(Param::FftScale, 1, K);
    for (int offset : {0, 500}) {
        set(Param::FftOffset, offset, K);
        DtAlgorithm a(K, cs.get());
        EXPECT_TRUE(feed(a, std::vector<int>(1024, 500)));
        // A constant signal shows up in bin 0 with its own value, so 500 samples' worth of level
        // reads 500 with offset 0, and 0 with offset 500.
        EXPECT_EQ(500 - offset, a.result(0));
    }
}

// Samples are kept as they come and windowed at the end of the block; those
// that came before the offset changed keep the offset they came with.
TEST_F(FftModule, OffsetChangedWithinABlockHoldsFromThenOn) {
    set(Param::FftScale, 1, K);
    set(Param::FftOffset, 0, K);
    DtAlgorithm a(K, cs.get());
    EXPECT_FALSE(feed(a, std::vector<int>(512, 500)));
    set(Param::FftOffset, 500, K);
    EXPECT_FALSE(feed(a, std::vector<int>(256, 500)));
    set(Param::FftOffset, 300, K);
    EXPECT_TRUE(feed(a, std::vector<int>(256, 500)));
    // The three parts contribute 500, 0 and 200 per sample: (256000 + 0 + 51200) / 1024 = 300.
    // Applying the last offset to the whole block would give 200.
    EXPECT_EQ((512 * 500 + 256 * 0 + 256 * 200) / 1024, a.result(0));
    // The next block starts over with the offset of its first samples.
    EXPECT_TRUE(feed(a, std::vector<int>(1024, 500)));
    EXPECT_EQ(200, a.result(0));
}

TEST_F(FftModule, ResultsGoOutInTelegramsOfAtMost123Values) {
    set(Param::FftFirstBin, 10, K);
    set(Param::FftLastBin, 259, K);
    DtAlgorithm a(K, cs.get());
    EXPECT_TRUE(feed(a, cosine(1024, 20, 1000.0), 512, 0x1234));
    struct Want {
        int index;
        int count;
        int cno;
    } want[] = {{0, 123, 0x1234 << 16}, {123, 123, 0}, {246, 4, 0}};
    for (const Want& w : want) {
        const UcTelegram* t = a.getResult();
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(UC_TELL, t->OpCode);
        EXPECT_EQ(UcAddr::DATA_FIRST + K, t->Addr);
        EXPECT_EQ(w.index, t->Index);
        EXPECT_EQ(16 + 4 * w.count, t->Len);
        EXPECT_EQ(w.cno, t->CNo);
        // The accessor takes the absolute bin number, so the first bin, 10, is added to the
        // telegram's index.
        for (int i = 0; i < w.count; ++i) EXPECT_EQ(a.result(10 + w.index + i), t->Data[i]);
    }
    // Null tells the caller that the spectrum has been handed out completely.
    EXPECT_EQ(nullptr, a.getResult());
    EXPECT_NEAR(1000, a.result(20), 2);
}

TEST_F(FftModule, BinRangeIsClampedToTheSpectrum) {
    set(Param::FftSize, 128, K);
    set(Param::FftFirstBin, -5, K);
    set(Param::FftLastBin, 5000, K);
    DtAlgorithm a(K, cs.get());
    EXPECT_TRUE(feed(a, cosine(128, 4, 1000.0)));
    int values = 0, telegrams = 0;
    while (const UcTelegram* t = a.getResult()) {
        values += ucDataWords(t);
        ++telegrams;
    }
    // The range -5 to 5000 shrinks to bins 0 to 63, half of the 128 points, and these fit into one
    // telegram.
    EXPECT_EQ(64, values);
    EXPECT_EQ(1, telegrams);
    EXPECT_NEAR(1000, a.result(4), 2);
}

TEST_F(FftModule, SizesAndWindowsOutsideTheirRangeAreRefused) {
    DtAlgorithm a(K, cs.get());
    set(Param::FftSize, 256, K);
    EXPECT_FALSE(feed(a, std::vector<int>(100, 1)));
    EXPECT_EQ(256, a.length());
    // The size must be a power of two, which rules out 1000, 0 and -256; 64 is too short and
    // 131072 too long.
    for (int bad : {1000, 64, 131072, 0, -256}) {
        SCOPED_TRACE(bad);
        set(Param::FftSize, bad, K);
        feed(a, std::vector<int>(10, 1));
        EXPECT_EQ(256, a.length());
    }
    EXPECT_TRUE(trace->contains("FFT channel 3: size 1000 refused"));
    // The count is 100 samples from the first feed plus 10 for each of the five refused sizes.
    EXPECT_EQ(150, a.fill());  // the refused sizes did not restart the collection
    set(Param::FftSize, 256, K);
    set(Param::FftWindow, 9);
    feed(a, std::vector<int>(10, 1));
    // A refused window leaves the earlier one in force, just as a refused size leaves the length.
    EXPECT_EQ(0, a.window());
    EXPECT_TRUE(trace->contains("FFT channel 3: unknown window 9 refused"));
}

TEST_F(FftModule, ParametersAreReadOnlyWhileReloadIsOn) {
    DtAlgorithm a(K, cs.get());
    // This feed loads the size 1024 and leaves 24 samples to go, before reload is switched off.
    EXPECT_FALSE(feed(a, std::vector<int>(1000, 1)));
    set(Param::FftReload, 0);
    set(Param::FftSize, 128, K);
    // Still 1024: the 24 samples that complete the block come in a longer telegram,
    // whose rest is dropped.
    EXPECT_TRUE(feed(a, std::vector<int>(100, 1), 100));
    EXPECT_EQ(1024, a.length());
    // Of the 100 samples, 24 complete the block and the other 76 are not carried into the next
    // one.
    EXPECT_EQ(0, a.fill());
    set(Param::FftReload, 1);
    feed(a, std::vector<int>(1, 1));
    EXPECT_EQ(128, a.length());
    EXPECT_EQ(1, a.fill());  // a new size restarts the collection
}

}  // namespace
