// The sample-by-sample filters of the collection.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>

#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/qthelpers.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

// Drives filter plug-ins through a PluginBench and compares the blocks and setter calls that come
// out with values worked out by hand. A test picks its plug-in by name, casts b.plugin to the
// concrete type to reach its controls, announces scale and units, and then feeds blocks together
// with their position. State such as the carrier phase or the previous sample lives on between
// blocks, so the order of setters and feeds within a test matters.
std::vector<int> out(const PluginBench& b, size_t k) {
    return b.rec->blocks.at(k).words;
}

TEST(AmFilter, CarrierOfAQuarterOfTheSampleRateRunsOnAcrossBlocks) {
    PluginBench b(QStringLiteral("AM Filter"));
    auto* am = static_cast<AmFilter*>(b.plugin.get());
    EXPECT_TRUE(am->bypassBox()->isChecked());
    b->setDataPhysX(1000000);  // 1 ms per sample
    am->frequencyEdit()->setValue(250);
    b.feed({7, 7, 7}, 0);
    EXPECT_EQ(out(b, 0), (std::vector<int>{7, 7, 7}));  // bypassed
    am->bypassBox()->setChecked(false);
    // At 1 ms a sample, 250 Hz advances the cosine by a quarter turn per sample. Its phase starts
    // with the first block that isn't bypassed, giving 1, 0, -1 although that block stands at
    // position 3; the next block goes on with 0, 1, 0, -1, 0.
    b.feed({100, 100, 100}, 3);
    b.feed({100, 100, 100, 100, 100}, 6);
    EXPECT_EQ(out(b, 1), (std::vector<int>{100, 0, -100}));
    EXPECT_EQ(out(b, 2), (std::vector<int>{0, 100, 0, -100, 0}));
    EXPECT_EQ(b.blocks().last(), QStringLiteral("5@6"));
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("am-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
    // The field holds every frequency it takes, not only the one shown.
    UnitEdit* edit = am->frequencyEdit();
    for (long long hz : {0LL, 9999LL, 99999LL, 199999LL, 200000LL}) {
        edit->setValue(hz);
        EXPECT_LE(qth_fieldWidthFor(edit, edit->text()), edit->width()) << hz;
        EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList()) << hz;
    }
}

TEST(AmFilter, NoModulationFrequencyPassesValues) {
    PluginBench b(QStringLiteral("AM Filter"));
    auto* am = static_cast<AmFilter*>(b.plugin.get());
    am->bypassBox()->setChecked(false);
    b.feed({5, INT32_MIN, -9}, 0);  // no PhysX yet: one second per sample
    EXPECT_EQ(out(b, 0), (std::vector<int>{5, INT32_MIN, -9}));
}

TEST(FrequencySwapFilter, ReversesEachBlockUnlessBypassed) {
    PluginBench b(QStringLiteral("Frequency Swap Filter"));
    auto* fs = static_cast<FswapFilter*>(b.plugin.get());
    b.feed({1, 2, 3}, 10);
    fs->bypassBox()->setChecked(false);
    b.feed({1, 2, 3}, 10);
    EXPECT_EQ(out(b, 0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(out(b, 1), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(b.blocks(), (QStringList{"3@10", "3@10"}));
}

DerivativeFilter* der(PluginBench& b) {
    return static_cast<DerivativeFilter*>(b.plugin.get());
}

TEST(DerivativeFilter, NanometresPerMillisecondStepBecomeNanometresPerSecond) {
    PluginBench b(QStringLiteral("Derivative Filter"));
    b->setDataUnitVal(0x17D);  // nm
    b->setDataUnitX(0x47F);    // ms
    b->setDataPhysX(1000);
    // The step is PhysX / (RangeX - 1) = 1000 / 1000 = 1 ms, so a difference of 1 nm is 1000 nm/s.
    // That 1000 stays in the scale: the low byte of the unit, 7D, is the same going in and out.
    b->setDataRangeX(1001);
    EXPECT_DOUBLE_EQ(der(b)->getScale(), 1000);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataRangeX 1001"));
    EXPECT_TRUE(b.log.contains(QStringLiteral("out: setDataUnitVal %1").arg(0xD7D)));
    b.feed({3, 5, 4}, 0);
    // The first sample is compared with 0, hence 3 * 1000, then (5 - 3) * 1000 and (4 - 5) * 1000.
    EXPECT_EQ(out(b, 0), (std::vector<int>{3000, 2000, -1000}));
    // init forgets the previous sample: 1 gives 1000, where a carried-over 4 would give -3000.
    b->init();
    b.feed({1}, 3);
    EXPECT_EQ(out(b, 1), std::vector<int>{1000});
}

TEST(DerivativeFilter, LargeScalesRaiseTheValuePrefix) {
    PluginBench b(QStringLiteral("Derivative Filter"));
    b->setDataUnitVal(0x280);  // V
    b->setDataUnitX(0x47B);    // fs: factor 1e-15
    b->setDataPhysX(200000000);
    b->setDataRangeX(2);  // step 2e8 fs = 2e-7 s: scale 5e6
    // The factor 5e6 is split into 5 for the words and two prefix steps of 1000, which take the
    // unit code from 0x280 to 0x282.
    EXPECT_DOUBLE_EQ(der(b)->getScale(), 5);
    EXPECT_EQ(der(b)->getOutUnit(), 0x282);
}

TEST(DerivativeFilter, AZeroStepKeepsScaleAndUnitAndReturnsAtOnce) {
    PluginBench b(QStringLiteral("Derivative Filter"));
    b->setDataUnitVal(0x280);
    b->setDataPhysX(5);  // with RangeX 2 a step of 5
    EXPECT_DOUBLE_EQ(der(b)->getScale(), 0.2);
    // The step is an integer division, so a range that outgrows PhysX makes it 0. That has no
    // finite reciprocal, hence the last usable scale and unit stay in force.
    b->setDataRangeX(11);  // 5 / 10 = 0
    EXPECT_DOUBLE_EQ(der(b)->getScale(), 0.2);
    EXPECT_EQ(der(b)->getOutUnit(), 0x280);
    b->setDataPhysX(0);
    EXPECT_DOUBLE_EQ(der(b)->getScale(), 0.2);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataPhysX 0"));
}

TEST(DerivativeFilter, PairsOf48BitWordsAndATrailingWordDropped) {
    PluginBench b(QStringLiteral("Derivative Filter"));
    // This encoding holds a value as two words of 24 bits, low half first, and the top byte of the
    // low word is ignored, as the 0x40 shows. On output the high word is sign-extended, so -1
    // becomes 0xFFFFFF and 0xFFFFFFFF.
    b->setDataEncoding(static_cast<GPlugin::DataEncoding>(0x0306));
    // -1 as 48 bits, then 2^24 (low half 0, high half 1), then an odd word.
    b.feed({0x40FFFFFF, 0x00FFFFFF, 0x00000000, 0x00000001, 0x55}, 0);
    ASSERT_EQ(b.blocks(), QStringList{"4@0"});
    // -1 - 0 = -1; 2^24 - (-1) = 2^24 + 1
    EXPECT_EQ(out(b, 0), (std::vector<int>{0xFFFFFF, static_cast<int>(0xFFFFFFFF), 1, 1}));
}

TEST(DerivativeFilter, HalvesRoundAwayFromZero) {
    PluginBench b(QStringLiteral("Derivative Filter"));
    b->setDataPhysX(2);  // RangeX 2: a step of 2, scale 0.5
    // The differences 1, 1, 3, -3 halve to 0.5, 0.5, 1.5, -1.5 and round to 1, 1, 2, -2; the next
    // block gives (1 - 2) / 2 = -0.5, so -1.
    b.feed({1, 2, 5, 2}, 0);
    b.feed({1}, 4);  // the previous sample carries over
    EXPECT_EQ(out(b, 0), (std::vector<int>{1, 1, 2, -2}));
    EXPECT_EQ(out(b, 1), std::vector<int>{-1});
}

TEST(DerivativeFilter, OutputBeyondInt32Saturates) {
    PluginBench b(QStringLiteral("Derivative Filter"));
    // The second difference is 2^32 - 1 and the third its negative; neither fits an int, so the
    // result has to be clamped, not wrapped.
    b.feed({INT32_MIN, INT32_MAX, INT32_MIN}, 0);
    EXPECT_EQ(out(b, 0), (std::vector<int>{INT32_MIN, INT32_MAX, INT32_MIN}));
}

TEST(ArcCosineFilter, CosinesBecomeMillidegrees) {
    PluginBench b(QStringLiteral("Arc Cosine Filter"));
    b->setDataPhysVal(1000);
    b->setDataOffsetVal(0);
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 1000", "out: setDataOffsetVal 0"}));
    b->setDataUnitVal(0xA80);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataUnitVal %1").arg(0x980));
    // A word is turned into (w + offset) / PhysVal before the arc cosine. Ratios outside -1 to 1
    // are clamped, so -2 gives 180 degrees and 5 gives 0.
    b.feed({1000, 0, 500, -2000, 5000}, 0);
    const std::vector<int> w = out(b, 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 90000);
    EXPECT_NEAR(w[2], 60000, 1);
    EXPECT_EQ(w[3], 180000);
    EXPECT_EQ(w[4], 0);
}

TEST(ArcCosineFilter, LeavingCosResendsTheStoredScale) {
    PluginBench b(QStringLiteral("Arc Cosine Filter"));
    b->setDataPhysVal(250);
    b->setDataOffsetVal(-7);
    // Clearing the log here leaves just the lines of the unit call: scale and offset go out again,
    // ahead of the unit.
    b.clearOutput();
    b->setDataUnitVal(0x280);
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 250", "out: setDataOffsetVal -7",
                                  QStringLiteral("out: setDataUnitVal %1").arg(0x280)}));
    b.feed({3, 4}, 0);
    EXPECT_EQ(out(b, 0), (std::vector<int>{3, 4}));
    b->setDataPhysVal(0);  // not active: passed as it is
    b->setDataUnitVal(0xA80);
    b.feed({0}, 2);  // (0 + -7) / 0: the limit, 180 degrees
    EXPECT_EQ(out(b, 1), std::vector<int>{180000});
}

TEST(CounterFilter, AnnouncesItsOwnStreamWhateverArrives) {
    PluginBench b(QStringLiteral("Counter Filter"));
    for (const SetterCase& c : allSetters()) c.call(b.plugin.get());
    // 1151 is 0x47F, the millisecond code of the derivative test, so PhysX 330 agrees with the
    // timer interval of 330 ms.
    for (const char* line : {"setDataOrder 0", "setDataEncoding 0", "setDataRangeX 1",
                             "setDataOffsetX 0", "setDataPhysX 330", "setDataPhysVal 1",
                             "setDataRotation 0", "setDataUnitX 1151", "setDataUnitVal 896"})
        EXPECT_TRUE(b.log.contains(QStringLiteral("out: ") + line)) << line;
}

TEST(CounterFilter, EmitsWordsPerSecondOncePerInterval) {
    PluginBench b(QStringLiteral("Counter Filter"));
    auto* c = static_cast<CounterFilter*>(b.plugin.get());
    EXPECT_TRUE(c->getTimer()->isActive());
    EXPECT_EQ(c->getTimer()->interval(), 330);
    b.feed(constant(3000, 1), 0);
    b.feed(constant(300, 1), 3000);
    EXPECT_TRUE(b.blocks().isEmpty());
    // The test calls outputRate itself rather than wait for the timer. 3000 + 300 words in 330 ms
    // make 10000 a second; the call also clears the count, so the second one gives 0, at the next
    // position.
    c->outputRate();
    c->outputRate();
    EXPECT_EQ(b.blocks(), (QStringList{"1@0", "1@1"}));
    EXPECT_EQ(out(b, 0), std::vector<int>{10000});
    EXPECT_EQ(out(b, 1), std::vector<int>{0});
}

TEST(CounterFilter, ExposureOption) {
    // An exposure of 0, a negative one or text that is no number falls back to 330 ms.
    for (auto [text, interval] : {std::pair{"1000", 1000}, std::pair{"0", 330},
                                  std::pair{"-5", 330}, std::pair{"x", 330}}) {
        PluginBench b(QStringLiteral("Counter Filter"), {QStringLiteral("Exposure")},
                      {QString::fromLatin1(text)});
        auto* c = static_cast<CounterFilter*>(b.plugin.get());
        EXPECT_EQ(c->getInterval(), interval) << text;
        EXPECT_EQ(c->getTimer()->interval(), interval) << text;
    }
}

TEST(TavixFilter, ChangesNothing) {
    PluginBench b(QStringLiteral("Tavix Filter"));
    for (const SetterCase& c : allSetters()) c.call(b.plugin.get());
    // The whole log is compared, so an added, lost or reordered setter call fails the test too.
    QStringList expected;
    for (const SetterCase& c : allSetters()) expected << QStringLiteral("out: ") + c.line;
    EXPECT_EQ(b.log, expected);
    b.feed({1, -2}, 5);
    EXPECT_EQ(out(b, 0), (std::vector<int>{1, -2}));
}

}  // namespace
