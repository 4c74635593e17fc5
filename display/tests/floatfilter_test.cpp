// The float filter and the YeltPol rate filter.
#include "display/floatfilter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/testkit/wait.h"
#include "display/tests/pluginbench.h"
#include "display/tests/screenshot.h"
#include "display/yeltpolfilter.h"

namespace {

// The filter's input is int words that hold float bit patterns. memcpy keeps the pattern, where a
// cast would convert the value, and does not break the aliasing rules.
int bits(float f) {
    int w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The cast is unchecked, so the bench must have been built with "Float Filter".
FloatFilter* ff(PluginBench& b) {
    return static_cast<FloatFilter*>(b.plugin.get());
}

// Calls each setter alone on a cleared log, so the log size tells whether that one call reached
// the output. init is left out of the loop because it sends eight lines of its own, which are
// compared below together with their order.
TEST(FloatFilter, DefaultsAndUpstreamMetadataNeverPasses) {
    PluginBench b(QStringLiteral("Float Filter"));
    // The fifteen the filter replaces never pass; the others keep the default.
    const QStringList passing{"setDataRangeZ",           "setDataOffsetZ", "setDataPhysZ",
                              "setDataPhysValNumerator", "setDataUnitZ",   "setFixXY",
                              "setDataScanSpeed"};
    for (const SetterCase& c : allSetters()) {
        if (QLatin1String(c.line) == QLatin1String("init")) continue;
        SCOPED_TRACE(c.line);
        b.clearOutput();
        c.call(b.plugin.get());
        // The case line is the setter's name followed by its arguments; the part before the first
        // space is the name.
        const QString setter = QString::fromLatin1(c.line).section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(b.log.size(), passing.contains(setter) ? 1 : 0);
    }
    b.clearOutput();
    b->init();
    EXPECT_EQ(b.log, (QStringList{"out: init", "out: setDataOrder 2", "out: setDataRangeX 512",
                                  "out: setDataPhysX 1000000000", "out: setDataOffsetX 500000000",
                                  QStringLiteral("out: setDataUnitX %1").arg(0x37E),
                                  "out: setDataUnitVal 128", "out: setDataPhysVal 1"}));
    b.page.show();
    saveScreenshot(&b.page, QStringLiteral("float-filter"));
}

// The factor follows the largest magnitude seen: 1e9 / 1.0 = 1e9, later 1e9 / 2.0 = 5e8. A block
// is still converted with the factor that held before it, which is why the first block comes out
// as zeros and the filter asks the host to send the frame again.
TEST(FloatFilter, FirstValuesScaleTheStreamAndAskForTheFrameAgain) {
    PluginBench b(QStringLiteral("Float Filter"));
    // This is the frame the host hands out on a replay; it equals the block fed next, so the
    // replay shows the same values scaled.
    b.host.setLastFrame({}, {bits(1.0f), bits(-0.5f)});
    b.feed({bits(1.0f), bits(-0.5f)}, 0);
    EXPECT_EQ(b.rec->blocks.at(0).words, (std::vector<int>{0, 0}));
    EXPECT_DOUBLE_EQ(ff(b)->getFactor(), 1e9);
    EXPECT_EQ(ff(b)->getUnitVal(), 0x27D);  // nV
    EXPECT_EQ(ff(b)->getPhysVal(), 10000);
    EXPECT_EQ(b.host.replayRequests, 1);
    // The request is counted at once, but the replay itself needs the event loop, so the wait has
    // to keep processing events.
    ASSERT_TRUE(testkit::waitUntil([&] { return b.host.replays == 1; }, 5000,
                                   [] { QCoreApplication::processEvents(); }));
    EXPECT_EQ(b.rec->blocks.back().words, (std::vector<int>{1000000000, -500000000}));
    // 2.0 lowers the factor to 5e8, yet its own block still uses 1e9 and gives 2000000000.
    b.feed({bits(2.0f)}, 0);
    EXPECT_DOUBLE_EQ(ff(b)->getFactor(), 5e8);
    EXPECT_EQ(b.rec->blocks.back().words, std::vector<int>{2000000000});
    // Taken after the block with 2.0, so that only a request caused by the next block would change
    // the count. 0.5 is below the largest value: the factor stays, and 0.5 * 5e8 = 250000000.
    const int requests = b.host.replayRequests;
    b.feed({bits(0.5f)}, 0);
    EXPECT_EQ(b.host.replayRequests, requests);
    EXPECT_EQ(b.rec->blocks.back().words, std::vector<int>{250000000});
}

TEST(FloatFilter, NonFiniteWordsGiveZeroAndLongBlocksPass) {
    PluginBench b(QStringLiteral("Float Filter"));
    // Sets the largest value to 1.0 and with it the factor to 1e9 before the block under test.
    b.feed({bits(1.0f)}, 0);
    std::vector<int> block(3000, bits(0.25f));
    block[0] = bits(std::numeric_limits<float>::infinity());
    block[1] = bits(std::numeric_limits<float>::quiet_NaN());
    block[2] = bits(-std::numeric_limits<float>::infinity());
    b.feed(block, 0);
    // An infinity must not become the largest value, or the factor derived from it would turn the
    // finite words to zero.
    EXPECT_DOUBLE_EQ(ff(b)->getLargest(), 1.0);
    const std::vector<int>& w = b.rec->blocks.back().words;
    ASSERT_EQ(w.size(), 3000u);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[2999], 250000000);
}

// Halves round away from zero and products beyond the int range saturate,
// in the wide loop as in its tail.
TEST(FloatFilter, RoundingAndSaturationKnownAnswers) {
    // The block with 1.0 fixes the factor at 1e9. The 4.0 in the test block does not disturb the
    // other answers, since a block is converted with the factor from before it.
    PluginBench b(QStringLiteral("Float Filter"));
    b.feed({bits(1.0f)}, 0);
    // 2^-10 is exact as a float, and times 1e9 it is 976562.5, a true half that goes to 976563.
    // 2^-11 gives 488281.25 and 1.5 * 2^-10 gives 1464843.75, which round to the nearest. 4.0
    // would be 4e9 and stops at the int limit.
    const struct {
        float in;
        int out;
    } cases[] = {{0.0009765625f, 976563},    {-0.0009765625f, -976563}, {0.00048828125f, 488281},
                 {-0.00048828125f, -488281}, {0.00146484375f, 1464844}, {-0.00146484375f, -1464844},
                 {4.0f, 2147483647},         {-4.0f, INT32_MIN},        {-1.0f, -1000000000}};
    std::vector<int> block, expected;
    // Two rounds make 18 words, so each case stands at two places in the block.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            block.push_back(bits(c.in));
            expected.push_back(c.out);
        }
    b.feed(block, 0);
    EXPECT_EQ(b.rec->blocks.back().words, expected);
}

// Text that is no number, a negative one, zero and a value too large are each refused in the same
// way: the field turns red and the output gets the metadata of a range of 1. A valid entry turns
// the field white again.
TEST(FloatFilter, InvalidRangeTurnsRedAndCountsAsOne) {
    PluginBench b(QStringLiteral("Float Filter"));
    for (const char* text : {"x", "-1", "0", "1e9"}) {
        SCOPED_TRACE(text);
        b.clearOutput();
        ff(b)->rangeEdit()->setText(QLatin1String(text));
        ff(b)->setButton()->click();
        EXPECT_EQ(ff(b)->rangeEdit()->palette().color(QPalette::Base), QColor(Qt::red));
        // 1 Hz becomes 1e9 nHz.
        EXPECT_TRUE(b.log.contains(QStringLiteral("out: setDataPhysX 1000000000")));
        EXPECT_TRUE(b.log.contains(QStringLiteral("out: setDataUnitX %1").arg(0x37D)));
    }
    ff(b)->rangeEdit()->setText(QStringLiteral("250"));
    ff(b)->setButton()->click();
    EXPECT_EQ(ff(b)->rangeEdit()->palette().color(QPalette::Base), QColor(Qt::white));
}

// ---- YeltPol

TEST(YeltPolFilter, PairsBecomeRatesAtTheirPosition) {
    PluginBench b(QStringLiteral("YeltPol Filter"));
    EXPECT_EQ(b->getWidget(), nullptr);
    // These values are kept for the position and not passed on: the output gets a range and a phys
    // of 1. The unit gains 0x100, from 0x280 (640) to 0x380 (896).
    b->setDataRangeX(100);
    b->setDataPhysX(50);
    b->setDataOrder(GPlugin::Linear);
    b->setDataUnitVal(0x280);
    EXPECT_EQ(b.log, (QStringList{"out: setDataRangeX 1", "out: setDataPhysX 1",
                                  "out: setDataOrder 0", "out: setDataUnitVal 896"}));
    // The second word's low part is 10, so the position is 10 * 50 / 100 = 5. The block's own
    // index, 99, plays no part.
    b.feed({0x001003E8, static_cast<int>(0x8010000A)}, 99);
    ASSERT_EQ(b.blocks(), QStringList{"1@5"});
    EXPECT_EQ(b.rec->blocks[0].words, std::vector<int>{1025000});
    // A second word alone, and a second one after a pair, send nothing.
    b.feed({static_cast<int>(0x8010000A), static_cast<int>(0x8010000A)}, 0);
    EXPECT_EQ(b.blocks().size(), 1);
    // Cyclic: the index wraps at PhysX.
    b->setDataOrder(GPlugin::Cyclic);
    // 0x96 is 150, and 150 * 50 / 100 = 75 lies beyond PhysX; 75 - 50 = 25.
    b.feed({0x001003E8, static_cast<int>(0x80100096)}, 0);
    EXPECT_EQ(b.blocks().last(), QStringLiteral("1@25"));
}

TEST(YeltPolFilter, PairsWithoutTimeOrScaleAreDropped) {
    struct Case {
        const char* what;
        int rangeX, physX, order;
        int first;
    } cases[] = {{"T = 0", 100, 50, GPlugin::Linear, 0x00100000},
                 {"RangeX 0", 0, 50, GPlugin::Linear, 0x001003E8},
                 {"PhysX 0, cyclic", 100, 0, GPlugin::Cyclic, 0x001003E8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bench for each case keeps metadata and a waiting first word from reaching the next
        // one.
        PluginBench b(QStringLiteral("YeltPol Filter"));
        b->setDataRangeX(c.rangeX);
        b->setDataPhysX(c.physX);
        b->setDataOrder(static_cast<GPlugin::DataOrder>(c.order));
        b.feed({c.first, static_cast<int>(0x8010000A)}, 0);
        EXPECT_TRUE(b.blocks().isEmpty());
    }
    // Without any metadata set a pair still gives a block, at index 0 although its second word
    // carries 1000.
    PluginBench fresh(QStringLiteral("YeltPol Filter"));
    fresh.feed({0x001003E8, static_cast<int>(0x801003E8)}, 0);
    EXPECT_EQ(fresh.blocks(), QStringList{"1@0"});
}

}  // namespace
