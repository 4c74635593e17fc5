// The FFT data filter: sizes and bounds from the metadata, block collection,
// the spectrum's scale, and data arriving while a large transform lets the GUI run.
#include "display/analysis/fftplugin.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "display/framework/tests/pluginbench.h"
#include "util/savable.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// The cast is unchecked, so it relies on the bench having been built with the name "FFT Data
// Filter". The bench keeps ownership of the filter.
FftFilter* ff(PluginBench& b) {
    return static_cast<FftFilter*>(b.plugin.get());
}

// Period mode of P points per line at 1 us a point: Fs = 1 MHz, N the largest
// power of two not above P.
void periodic(PluginBench& b, int p) {
    b->setOption(QStringLiteral("period"), QString::number(p));
    b->setDataPhysX(1);
    b->setDataUnitX(0x47E);
}

// The cosine makes `bin` whole cycles in n samples and starts on its peak. When n is also the
// transform size, its energy falls on that one bin and does not leak into the neighbours.
std::vector<int> sine(int n, double amplitude, int bin) {
    std::vector<int> w(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        w[static_cast<size_t>(k)] =
            static_cast<int>(std::lround(amplitude * std::cos(2 * M_PI * bin * k / n)));
    return w;
}

TEST(FftFilter, PeriodModeTakesTheLineAsItsRate) {
    PluginBench b(QStringLiteral("FFT Data Filter"));
    periodic(b, 1000);
    FftFilter* f = ff(b);
    EXPECT_EQ(f->pointsPerLine(), 1000);
    EXPECT_DOUBLE_EQ(f->sampleRate(), 1e6);
    EXPECT_TRUE(f->isCyclic());
    // 1000 points hold no more than 512 as a power of two. The bins then run from 0 to 512 / 2 - 1
    // = 255, which is the range of 256 announced below.
    EXPECT_EQ(f->fftSize(), 512);
    EXPECT_EQ(f->outputInterval(), 1);
    EXPECT_EQ(f->lastBin(), 255);  // the new rate snaps the upper bound to Nyquist
    EXPECT_TRUE(b.log.contains(QStringLiteral("out: setDataRangeX 256")));
    EXPECT_TRUE(b.log.contains(QStringLiteral("out: setDataUnitX %1").arg(0x380)));
}

TEST(FftFilter, SizeAndBinsFollowTheFrequencyRange) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {"fftsizemax"}, {"65536"});
    FftFilter* f = ff(b);
    // 1001 points enclose 1000 intervals, so a line of 1 ms gives exactly 1 MHz. Dividing by the
    // number of points would give 1.001 MHz.
    b->setDataRangeX(1001);
    b->setDataPhysX(1);
    b->setDataUnitX(0x47F);  // a line of 1 ms: 1 MHz
    EXPECT_DOUBLE_EQ(f->sampleRate(), 1e6);
    EXPECT_EQ(f->maxEdit()->getValue(), 500000);  // snapped to Nyquist
    f->maxEdit()->setValue(40000);
    f->changeFftFmax();
    // At 16384 points a bin is 1e6 / 16384 = 61.0352 Hz wide, and 40000 Hz lies at bin 655.36,
    // which is rounded up to 656. With 8192 points the same range would span only about 328 bins.
    EXPECT_EQ(f->fftSize(), 16384);
    EXPECT_EQ(f->firstBin(), 0);
    EXPECT_EQ(f->lastBin(), 656);
    EXPECT_EQ(f->outputInterval(), 4);
    EXPECT_EQ(f->infoText(),
              QStringLiteral(
                  "Performing 16384 points FFT (657 points displayed), resolution:61.0352[Hz]"));
    // A lower bound edited last raises the upper one by the points' width.
    f->minEdit()->setValue(39990);
    f->changeFftFmin();
    // 500 points of 1e6 / 65536 Hz above it: 47619.4 Hz.
    EXPECT_NEAR(f->savable(QStringLiteral("MaxFrequency"))->getValue().toDouble(), 47619.4, 0.1);
    // The savable keeps the fraction of the raised bound while the edit shows whole hertz, so the
    // two are compared with different expectations.
    EXPECT_EQ(f->maxEdit()->getValue(), 47619);
    // The narrow range asks for the finest resolution, and the size stops at the "fftsizemax" of
    // 65536 given to the bench.
    EXPECT_EQ(f->fftSize(), 65536);
}

TEST(FftFilter, SizeLimitIsAPowerOfTwo) {
    struct Case {
        const char* value;
        // 1000 is rounded down to 512, but 100 is raised to 128, the smallest limit, instead of
        // falling to 64. Zero and negative values give the largest limit, 0x1000000 = 2^24, and an
        // exact power of two stays as it is.
        int limit;
    } cases[] = {{"1000", 512}, {"100", 128}, {"0", 0x1000000}, {"-4", 0x1000000}, {"4096", 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PluginBench b(QStringLiteral("FFT Data Filter"), {"FFTSizeMax"}, {c.value});
        EXPECT_EQ(ff(b)->maxFftSize(), c.limit);
        // No metadata has been set yet, so this checks that the size the filter starts with
        // already respects the limit.
        EXPECT_LE(ff(b)->fftSize(), c.limit);
    }
}

TEST(FftFilter, SineOnABinReadsItsAmplitude) {
    for (bool rmsOn : {false, true}) {
        SCOPED_TRACE(rmsOn);
        PluginBench b(QStringLiteral("FFT Data Filter"), {"showrms"}, {rmsOn ? "1" : "0"});
        periodic(b, 1024);
        b->setDataPhysVal(1000);  // 1000 counts a volt
        // The setters above announce metadata of their own. Clearing here leaves just what the fed
        // block causes.
        b.clearOutput();
        b.feed(sine(1024, 1000, 10), 0);
        // 1024 real samples give 512 bins. The assertion must stop the test on failure, because
        // the lines below index into the first block.
        ASSERT_EQ(b.blocks(), QStringList{"512@0"});
        // 5e7 counts a volt go out, whatever the input's scale.
        const double volts = b.rec->blocks[0].words[10] / 5e7;
        EXPECT_NEAR(volts, rmsOn ? 0.70710678 : 1.0, 1e-4);
        // The signal fits the block with whole cycles, so the bin next to the peak has to be
        // empty. A window that widens the peak would show up here.
        EXPECT_NEAR(b.rec->blocks[0].words[11] / 5e7, 0.0, 1e-4);
    }
}

TEST(FftFilter, ComplexAveragingOfAConstantGivesItAtBinZero) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {"showrms", "complexavg", "average"},
                  {"0", "1", "2"});
    periodic(b, 256);
    b->setDataUnitVal(0x80);  // no unit: words are counts
    b.clearOutput();
    b.feed(constant(256, 300), 0);
    // With an average of 2 the first block is held back. The second completes the average, and bin
    // 0 becomes (300 + 500) / 2 = 400, while a constant leaves bin 3 at zero.
    EXPECT_TRUE(b.blocks().isEmpty());
    b.feed(constant(256, 500), 256);
    ASSERT_EQ(b.blocks().size(), 1);
    EXPECT_EQ(b.rec->blocks[0].words[0], 400);
    EXPECT_EQ(b.rec->blocks[0].words[3], 0);
}

TEST(FftFilter, FortyEightBitPairsSkipAHalfPairAtTheStart) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {"showrms"}, {"0"});
    periodic(b, 128);
    b->setDataUnitVal(0x80);
    b->setDataEncoding(GPlugin::Int48Raxi);
    EXPECT_TRUE(ff(b)->is48Bit());
    b.clearOutput();
    // A lone word precedes the 128 pairs. If it were taken as the first half of a pair, all later
    // pairs would be shifted by one word and the value at bin 0 would be wrong.
    std::vector<int> w{static_cast<int>(0x80FFFFFFu)};
    for (int k = 0; k < 128; ++k) {
        w.push_back(0x00123456);
        w.push_back(0x00FFFFFF);
    }
    b.feed(w, 0);
    ASSERT_EQ(b.blocks().size(), 1);
    // A pair holds the low 24 bits first and the high 24 bits second, as a signed number: -1 *
    // 2^24 + 0x123456 = -16777216 + 1193046 = -15584170. Bin 0 shows it without its sign.
    EXPECT_EQ(b.rec->blocks[0].words[0], 15584170);  // its magnitude
}

TEST(FftFilter, BlocksOpenOnSyncAndOnLineStarts) {
    {
        PluginBench b(QStringLiteral("FFT Data Filter"), {"packetsync"}, {"1"});
        // With packet sync on, data at index 5 opens no block, and index 0 does. NO_BLOCK tells
        // this state apart from an open block.
        b.feed({1, 2, 3}, 5);
        EXPECT_EQ(ff(b)->fillCount(), FftFilter::NO_BLOCK);
        b.feed({1, 2, 3}, 0);
        EXPECT_EQ(ff(b)->fillCount(), 3);
    }
    PluginBench b(QStringLiteral("FFT Data Filter"));
    periodic(b, 1000);
    // The words cover indices 998 to 1007. The block opens at the line start, index 1000, and so
    // takes eight of them; the next call continues at 1008 without a gap.
    b.feed(constant(10, 1), 998);
    EXPECT_EQ(ff(b)->fillCount(), 8);  // 998 and 999 skipped
    b.feed(constant(2, 1), 1008);
    EXPECT_EQ(ff(b)->fillCount(), 10);
    b->init();
    EXPECT_EQ(ff(b)->fillCount(), FftFilter::NO_BLOCK);
}

TEST(FftFilter, AGapAbandonsTheBlockOutsidePeriodMode) {
    PluginBench b(QStringLiteral("FFT Data Filter"));
    b.feed({1, 2, 3}, 0);
    // Index 3 was expected, so the block is given up. These three words are dropped as well, and
    // collecting starts again with the next call.
    b.feed({1, 2, 3}, 10);
    EXPECT_EQ(ff(b)->fillCount(), FftFilter::NO_BLOCK);
    b.feed({1, 2, 3}, 13);  // a new block
    EXPECT_EQ(ff(b)->fillCount(), 3);
}

TEST(FftFilter, AZeroValueScaleStillGivesTheSpectrum) {
    PluginBench b(QStringLiteral("FFT Data Filter"));
    periodic(b, 128);
    // A scale of zero leaves nothing to divide by when counts are converted to volts, yet the 64
    // bins must still go out.
    b->setDataPhysVal(0);
    b.clearOutput();
    b.feed(sine(128, 1000, 3), 0);
    EXPECT_EQ(b.blocks(), QStringList{"64@0"});
}

TEST(FftFilter, LargeTransformsDropDataThatArrivesBetweenPasses) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {"showrms"}, {"0"});
    periodic(b, 65536);
    b->setDataPhysVal(1000);
    FftFilter* f = ff(b);
    ASSERT_EQ(f->fftSize(), 65536);
    b.clearOutput();
    bool nested = false;
    // The timer can fire only when the event loop runs, which here happens inside the feed below
    // while the transform is being computed. Capturing locals by reference therefore works, and
    // `nested` proves that the call really came in between.
    QTimer::singleShot(0, f, [&] {
        nested = true;
        b.feed(constant(100, 7), 0);
    });
    b.feed(sine(65536, 1000, 100), 0);
    EXPECT_TRUE(nested);
    ASSERT_EQ(b.blocks().size(), 1);
    EXPECT_NEAR(b.rec->blocks[0].words[100] / 5e7, 1.0, 1e-4);
    EXPECT_NEAR(b.rec->blocks[0].words[0] / 5e7, 0.0, 1e-4);  // the 7s never reached it

    // A new stream while the transform runs: it gives up, nothing goes out.
    b.clearOutput();
    // init() arrives in the middle of the transform this time. The running computation has to
    // notice it after the pass and return without sending its result.
    QTimer::singleShot(0, f, [&] { b->init(); });
    b.feed(sine(65536, 1000, 100), 0);
    EXPECT_TRUE(b.blocks().isEmpty());
}

TEST(FftFilter, LogarithmicScalingAnnouncesDecibels) {
    PluginBench b(QStringLiteral("FFT Data Filter"));
    periodic(b, 128);
    b.clearOutput();
    ff(b)->changeFftYScaling(FftFilter::PowerSpectrum);
    // The change of scaling makes announcements too. They are removed so that the exact list below
    // holds just the reaction to setDataPhysVal.
    b.clearOutput();
    b->setDataPhysVal(2000);
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 2500000",
                                  QStringLiteral("out: setDataUnitVal %1").arg(0x280),
                                  QStringLiteral("out: setDataUnitVal %1").arg(0xB80)}));
    // Millivolts in magnitude mode: 50000 counts a millivolt.
    ff(b)->changeFftYScaling(FftFilter::MagnitudeV);
    b->setDataUnitVal(0x27F);
    // The incoming scale is still 2000 counts a millivolt, so the factor from input to output is
    // 50000 / 2000 = 25.
    EXPECT_DOUBLE_EQ(ff(b)->valueScale(), 50000.0 / 2000);
}

TEST(FftFilter, StartsCollapsedAndOptionsShapeThePanel) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {"ScalingEntries", "showpointbox"},
                  {"a=0:b:c", "1"});
    FftFilter* f = ff(b);
    EXPECT_EQ(f->scalingBox()->count(), 0);  // three captions: left empty
    // isHidden() tells whether the widget itself was hidden, so it works although the page is not
    // shown until later. isVisible() would be false here in either case.
    EXPECT_TRUE(f->controlPanel()->isHidden());
    b->setOption(QStringLiteral("scalingentries"), QStringLiteral("a:b:c:d"));  // case matters
    EXPECT_EQ(f->scalingBox()->count(), 0);
    b->setOption(QStringLiteral("ScalingEntries"), QStringLiteral("a:b:c:d"));
    EXPECT_EQ(f->scalingBox()->count(), 4);
    f->toggleButton()->click();
    EXPECT_FALSE(f->controlPanel()->isHidden());
    EXPECT_FALSE(f->pointsEdit()->isHidden());
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("fft-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList{});
}

}  // namespace

namespace {

TEST(FftFilter, APeakBeyondTwentyNineBitsHalvesTheWordsAndAnnouncesOnce) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {"showrms"}, {"0"});
    periodic(b, 128);
    b->setDataUnitVal(0x80);  // no unit: one count a count, incoming scale 13107
    b.clearOutput();
    // 2^29 - 1 is 536870911, and one and a half times that is 805306366 after truncation. Halving
    // once gives 402653183, which fits again.
    b.feed(constant(128, 805306366), 0);  // 1.5 x (2^29 - 1) at bin 0
    ASSERT_EQ(b.blocks().size(), 1);
    EXPECT_EQ(b.rec->blocks[0].words[0], 402653183);
    // The announced scale must shrink with the words, or the receiver would read half the value:
    // 13107 * 1000 / 2 = 6553500, together with the unit changing from 0x80 to 0x81.
    EXPECT_EQ(b.log.filter(QStringLiteral("setDataPhysVal")),
              QStringList{"out: setDataPhysVal 6553500"});
    EXPECT_TRUE(b.log.contains(QStringLiteral("out: setDataUnitVal %1").arg(0x81)));
    b.clearOutput();
    // The same peak again needs no further halving, so the scale already announced stays valid and
    // is not repeated.
    b.feed(constant(128, 805306366), 0);
    EXPECT_TRUE(b.log.filter(QStringLiteral("setDataPhysVal")).isEmpty());
}

TEST(FftFilter, RestoredSettingsReachTheControls) {
    PluginBench b(QStringLiteral("FFT Data Filter"), {}, {}, QStringLiteral("spectrum"));
    FftFilter* f = ff(b);
    // The value is pushed in as restored settings would be, under the bench's name "spectrum". The
    // savable must read back the limited number, so that the control and the stored setting agree.
    f->savable(QStringLiteral("Average"))->setValueFromExt("spectrum", "Average", "99999");
    EXPECT_EQ(f->averageEdit()->getValue(), 16384);  // held at the edit's range
    EXPECT_EQ(f->savable(QStringLiteral("Average"))->getValue(), QStringLiteral("16384"));
    f->savable(QStringLiteral("WindowFunction"))
        ->setValueFromExt("spectrum", "WindowFunction", "3");
    EXPECT_EQ(f->windowBox()->currentIndex(), 3);
    // The value 2 also ticks the box, so the switch is not restricted to "1".
    f->savable(QStringLiteral("PacketSync"))->setValueFromExt("spectrum", "PacketSync", "2");
    EXPECT_TRUE(f->syncBox()->isChecked());
}

}  // namespace
