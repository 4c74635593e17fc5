// The oscilloscope data filter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>

#include "display/filters/ugfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/qthelpers.h"
#include "util/savable.h"
#include "util/tests/guitest.h"
#include "util/unitedit.h"

namespace {

OsziFilter* oszi(PluginBench& b) {
    return static_cast<OsziFilter*>(b.plugin.get());
}

// Volts with 1000 stream units per volt.
void volts(PluginBench& b) {
    b->setDataPhysVal(1000);
    b->setDataOffsetVal(0);
    b->setDataUnitVal(0x280);
}

void choose(PluginBench& b, int index) {
    oszi(b)->gainBox()->setCurrentIndex(index);
    emit oszi(b)->gainBox()->activated(index);
}

TEST(OsziFilter, StartsAtHalfAVoltPerDivisionAndOneVoltGivesOneDivision) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
    volts(b);
    EXPECT_EQ(b.log, (QStringList{"out: setDataPhysVal 1000", "out: setDataOffsetVal 0",
                                  "out: setDataUnitVal 128"}));
    QComboBox* box = oszi(b)->gainBox();
    ASSERT_EQ(box->count(), 73);
    EXPECT_EQ(box->currentIndex(), 36);
    EXPECT_EQ(box->currentText(), QStringLiteral("500mV"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("1pV"));
    EXPECT_EQ(box->itemText(37), QStringLiteral("1 V"));
    EXPECT_EQ(box->itemText(72), QStringLiteral("500GV"));
    EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), 0.5);
    b.feed({1000, -250}, 0);
    EXPECT_EQ(b.rec->blocks.at(0).words, (std::vector<int>{2000, -500}));
    choose(b, 37);
    EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), 1);
    b.feed({1000}, 2);
    EXPECT_EQ(b.rec->blocks.at(1).words, std::vector<int>{1000});
    b.page.show();
    guitest::saveScreenshot(&b.page, QStringLiteral("oscilloscope-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
    // The position field holds every offset it takes, not only the one shown.
    UnitEdit* edit = oszi(b)->positionEdit();
    for (long long v : {0LL, -2000000000LL, 2000000000LL, -1234567LL, 999999LL}) {
        edit->setValue(v);
        EXPECT_LE(qth_fieldWidthFor(edit, edit->text()), edit->width())
            << edit->text().toStdString();
        EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList()) << v;
    }
}

TEST(OsziFilter, OffAnnouncesNoDataAndDropsBlocks) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
    b->setDataEncoding(GPlugin::Int32);
    oszi(b)->onBox()->setChecked(false);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataEncoding 255"));
    b->setDataEncoding(GPlugin::Counter);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataEncoding 255"));
    b.feed({1, 2}, 0);
    EXPECT_TRUE(b.blocks().isEmpty());
    oszi(b)->onBox()->setChecked(true);
    EXPECT_EQ(b.log.last(), QStringLiteral("out: setDataEncoding 4"));
}

TEST(OsziFilter, GroundShowsAFlatTraceAtThePosition) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
    volts(b);
    choose(b, 37);  // 1 V
    oszi(b)->gndBox()->setChecked(true);
    oszi(b)->positionEdit()->setValueAndCommit(-500);  // -0.5 V in stream units
    EXPECT_DOUBLE_EQ(oszi(b)->getOffset(), -0.5);
    b.feed({123, 9999, -7}, 0);
    EXPECT_EQ(b.rec->blocks.at(0).words, constant(3, -500));
}

TEST(OsziFilter, AutoScalingFitsTwoVoltsPeakToPeakIntoEightDivisions) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
    volts(b);
    b->setDataOrder(GPlugin::Linear);
    oszi(b)->autoClicked();
    EXPECT_TRUE(oszi(b)->isAuto());
    EXPECT_TRUE(oszi(b)->positionEdit()->isReadOnly());
    std::vector<int> sine(1000);
    for (int i = 0; i < 1000; ++i)
        sine[static_cast<size_t>(i)] =
            static_cast<int>(std::lround(1000 * std::sin(i * M_PI / 50)));
    b.feed(sine, 0);
    EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), 0.25);
    EXPECT_EQ(oszi(b)->gainBox()->itemText(0), QStringLiteral("Auto: 250.00mV"));
    EXPECT_EQ(oszi(b)->gainBox()->currentIndex(), 0);
    EXPECT_TRUE(oszi(b)->positionEdit()->isReadOnly());
    const std::vector<int>& w = b.rec->blocks.at(0).words;
    EXPECT_EQ(*std::max_element(w.begin(), w.end()), 4000);
    EXPECT_EQ(*std::min_element(w.begin(), w.end()), -4000);
    // A flat signal has no span: the division stays, the position follows.
    b.feed(constant(1000, 300), 1000);
    EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), 0.25);
    EXPECT_EQ(oszi(b)->positionEdit()->getValue(), -300);
    EXPECT_EQ(b.rec->blocks.at(1).words, constant(1000, 0));
    choose(b, 37);
    EXPECT_FALSE(oszi(b)->isAuto());
    EXPECT_FALSE(oszi(b)->positionEdit()->isReadOnly());
}

// Lines of 50 points, 60 points fed from the index given: the first line start
// in the block closes the points seen so far, that point with all its channels
// included. Channel c of the i-th point fed is 50 i + 100 c. Line starts fall
// on the same points whatever the channels, also before index 0.
TEST(OsziFilter, AutoScalingOfLinesRunsAtEachLineStart) {
    struct Case {
        int encoding, index;
        double division;
        long long position;
    };
    const Case cases[] = {
        {GPlugin::Int32, 10, 0.25, -1000},    // start at 50 closes 0..2000
        {0x301, 10, 0.2625, -1050},           // 0..2100
        {GPlugin::Int32, -10, 0.0625, -250},  // start at 0 closes 0..500
        {0x301, -10, 0.075, -300},            // 0..600
        {0x701, -110, 0.0875, -350},          // start at -100 closes 0..700
    };
    for (const Case& c : cases) {
        const int k = GPlugin::pointWords(c.encoding);
        PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
        volts(b);
        b->setDataEncoding(GPlugin::DataEncoding(c.encoding));
        b.rec->wordsPerPoint = k;
        b.lines(GPlugin::ForBack, 50);
        EXPECT_EQ(oszi(b)->getAutoSize(), 100);
        oszi(b)->autoClicked();
        std::vector<int> ramp;
        for (int i = 0; i < 60; ++i)
            for (int ch = 0; ch < k; ++ch) ramp.push_back(i * 50 + ch * 100);
        b->setData(ramp.data(), 60, c.index);
        EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), c.division)
            << std::hex << c.encoding << std::dec << " at " << c.index;
        EXPECT_EQ(oszi(b)->positionEdit()->getValue(), c.position)
            << std::hex << c.encoding << std::dec << " at " << c.index;
    }
}

// The auto scaling takes the points since the last wrap of its buffer of two
// lines (100 points, whatever the channels); the point at each wrap is not
// taken. With none taken since, it looks at the first sample of the round
// before. Blocks of 7 points split the rounds. Channel c of point p is
// 1000 + 10 p + 1000 c; one range covers all channels.
TEST(OsziFilter, AutoScalingTakesTheSamplesSinceTheBufferWrapped) {
    struct Case {
        int encoding, points, block;
        double division;
        long long position;
    };
    const Case cases[] = {
        {GPlugin::Int32, 130, 130, 0.035, -2150},  // 101..129 after the wrap at 100
        {GPlugin::Int32, 130, 7, 0.035, -2150},
        {GPlugin::Int32, 101, 101, 0.5, -1000},    // none since the wrap: sample 0, no span
        {GPlugin::Int32, 250, 7, 0.05875, -3255},  // 202..249
        {0x301, 90, 7, 0.23625, -1945},            // no wrap: 1000..2890
        {0x301, 101, 7, 0.5, -1000},               // none since the wrap: point 0's first
        {0x701, 160, 7, 0.3225, -3300},            // 101..159: 2010..4590
    };
    for (const Case& c : cases) {
        const int k = GPlugin::pointWords(c.encoding);
        PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
        volts(b);
        b->setDataEncoding(GPlugin::DataEncoding(c.encoding));
        b.rec->wordsPerPoint = k;
        b.lines(GPlugin::ForBack, 50);
        std::vector<int> ramp;
        for (int p = 0; p < c.points; ++p)
            for (int ch = 0; ch < k; ++ch) ramp.push_back(1000 + 10 * p + 1000 * ch);
        for (int p = 0; p < c.points; p += c.block) {
            const int n = std::min(c.block, c.points - p);
            b->setData(ramp.data() + p * k, n, p);
        }
        oszi(b)->autoClicked();
        EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), c.division)
            << std::hex << c.encoding << std::dec << ": " << c.points << " in " << c.block;
        EXPECT_EQ(oszi(b)->positionEdit()->getValue(), c.position)
            << std::hex << c.encoding << std::dec << ": " << c.points << " in " << c.block;
    }
}

// A change of the value scale, the stream offset or the position between two
// blocks takes effect with the next block, as on a fresh filter.
TEST(OsziFilter, ScalingChangedBetweenBlocksActsOnTheNextBlock) {
    const std::vector<int> block = {1000, -250, 4000};
    const std::vector<std::function<void(PluginBench&)>> changes = {
        [](PluginBench& b) { b->setDataPhysVal(500); },
        [](PluginBench& b) { b->setDataOffsetVal(100); },
        [](PluginBench& b) { oszi(b)->positionEdit()->setValueAndCommit(-500); },
    };
    for (size_t c = 0; c < changes.size(); ++c) {
        PluginBench running(QStringLiteral("Oscilloscope Data Filter"));
        volts(running);
        running.feed(block, 0);
        changes[c](running);
        running.feed(block, 3);
        PluginBench fresh(QStringLiteral("Oscilloscope Data Filter"));
        volts(fresh);
        changes[c](fresh);
        fresh.feed(block, 0);
        EXPECT_NE(running.rec->blocks.at(1).words, running.rec->blocks.at(0).words) << c;
        EXPECT_EQ(running.rec->blocks.at(1).words, fresh.rec->blocks.at(0).words) << c;
    }
}

// The sample at a wrap is left out also where it is the highest or the lowest
// of its block, and a sample between those changes nothing.
TEST(OsziFilter, AutoScalingLeavesOutTheSampleAtTheWrapWhateverItsValue) {
    for (const int atWrap : {5000, -5000, 1200}) {
        PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
        volts(b);
        b.lines(GPlugin::ForBack, 50);  // a buffer of 100 samples
        const std::vector<int> full = constant(100, 700);
        b->setData(full.data(), 100, 0);
        const std::vector<int> block = {atWrap, 1000, 1400, 1200, 1100, 1300, 1000, 1200};
        b->setData(block.data(), 8, 100);
        oszi(b)->autoClicked();
        EXPECT_DOUBLE_EQ(oszi(b)->getDivision(), 0.05) << atWrap;  // 400 per 8 divisions
        EXPECT_EQ(oszi(b)->positionEdit()->getValue(), -1200) << atWrap;
    }
}

TEST(OsziFilter, NoValueScaleGivesAZeroTraceAndLargeBlocksPassWhole) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
    b.feed({5, 6}, 0);  // no PhysVal yet
    EXPECT_EQ(b.rec->blocks.at(0).words, constant(2, 0));
    volts(b);
    choose(b, 37);
    b.feed(constant(5000, 2000), 2);
    EXPECT_EQ(b.rec->blocks.at(1).words, constant(5000, 2000));
}

TEST(OsziFilter, HighPassTakesTheConstantPartAway) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
    volts(b);
    choose(b, 37);
    oszi(b)->hpBox()->setChecked(true);
    b.feed(constant(2000, 1000), 0);
    const std::vector<int>& w = b.rec->blocks.at(0).words;
    EXPECT_GT(w[0], 900);
    EXPECT_EQ(w.back(), 0);
}

// The high pass of a multi-channel stream filters each channel against its
// own past, as if it came alone; the expected outputs apply the filter's
// difference equation to each channel by itself. Two blocks show that each
// channel's past carries over a block edge.
TEST(OsziFilter, HighPassFiltersEachChannelOfAPointAlone) {
    const auto alone = [](const std::vector<int>& x) {
        long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        std::vector<int> y;
        for (const int v : x) {
            const long double out = 0.9564229053725101L * v - 1.9128458107450201L * x1 +
                                    0.9564229053725101L * x2 + 1.9111970674333187L * y1 -
                                    0.9149758348082895L * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = static_cast<double>(out);
            y.push_back(static_cast<int>(std::trunc(static_cast<double>(out))));
        }
        return y;
    };
    struct Case {
        int encoding;
        std::vector<std::vector<int>> channels;  // the samples of each channel
    };
    const std::vector<int> step = constant(7, 1000);
    const std::vector<int> swing = {-2000, 2000, -2000, 2000, -2000, 2000, -2000};
    const std::vector<int> ramp = {0, 300, 600, 900, 1200, 1500, 1800};
    const Case cases[] = {
        {GPlugin::Int32, {step}},
        {0x301, {step, swing}},
        {0x701, {step, swing, ramp}},
    };
    for (const Case& c : cases) {
        const int k = static_cast<int>(c.channels.size());
        PluginBench b(QStringLiteral("Oscilloscope Data Filter"));
        volts(b);
        choose(b, 37);  // 1 V a division: the output is the filtered sample
        oszi(b)->hpBox()->setChecked(true);
        b->setDataEncoding(GPlugin::DataEncoding(c.encoding));
        b.rec->wordsPerPoint = k;
        std::vector<int> in, expected;
        std::vector<std::vector<int>> filtered;
        for (const std::vector<int>& ch : c.channels) filtered.push_back(alone(ch));
        for (size_t p = 0; p < step.size(); ++p)
            for (int ch = 0; ch < k; ++ch) {
                in.push_back(c.channels[static_cast<size_t>(ch)][p]);
                expected.push_back(filtered[static_cast<size_t>(ch)][p]);
            }
        b->setData(in.data(), 4, 0);
        b->setData(in.data() + 4 * k, 3, 4);
        EXPECT_EQ(b.blocks(), (QStringList{"4@0", "3@4"})) << c.encoding;
        std::vector<int> out = b.rec->blocks.at(0).words;
        const std::vector<int>& rest = b.rec->blocks.at(1).words;
        out.insert(out.end(), rest.begin(), rest.end());
        EXPECT_EQ(out, expected) << std::hex << c.encoding;
        EXPECT_EQ(out[0], 956) << c.encoding;  // the step's first output, 0.9564 of it
    }
}

TEST(OsziFilter, DivisionAndOffsetAreSavedValuesOfTheInstance) {
    PluginBench b(QStringLiteral("Oscilloscope Data Filter"), {}, {}, QStringLiteral("scope1"));
    EXPECT_EQ(oszi(b)->divisionValue()->getOwner(), QStringLiteral("scope1"));
    EXPECT_EQ(oszi(b)->divisionValue()->getName(), QStringLiteral("division"));
    EXPECT_EQ(oszi(b)->offsetValue()->getName(), QStringLiteral("offset"));
    volts(b);
    oszi(b)->divisionValue()->setValueFromExt(QStringLiteral("scope1"), QStringLiteral("division"),
                                              QStringLiteral("2"));
    b.feed({1000}, 0);
    EXPECT_EQ(b.rec->blocks.at(0).words, std::vector<int>{500});
    oszi(b)->offsetValue()->setValueFromExt(QStringLiteral("scope1"), QStringLiteral("offset"),
                                            QStringLiteral("0.25"));
    b.feed({1000}, 1);
    EXPECT_EQ(b.rec->blocks.at(1).words, std::vector<int>{625});  // (1000 + 250) / 2
}

}  // namespace
