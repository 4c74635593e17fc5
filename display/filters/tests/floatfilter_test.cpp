// The float filter and the YeltPol rate filter.
#include "display/filters/floatfilter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "display/filters/tests/simdlevels.h"
#include "display/filters/yeltpolfilter.h"
#include "display/framework/tests/pluginbench.h"
#include "util/tests/guitest.h"

namespace {

int bits(float f) {
    int w;
    std::memcpy(&w, &f, 4);
    return w;
}

float fromBits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

FloatFilter* ff(PluginBench& b) {
    return static_cast<FloatFilter*>(b.plugin.get());
}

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
    guitest::saveScreenshot(&b.page, QStringLiteral("float-filter"));
    EXPECT_EQ(guitest::textFitProblems(&b.page), QStringList());
}

TEST(FloatFilter, FirstValuesScaleTheStreamAndAskForTheFrameAgain) {
    PluginBench b(QStringLiteral("Float Filter"));
    b.host.setLastFrame({}, {bits(1.0f), bits(-0.5f)});
    b.feed({bits(1.0f), bits(-0.5f)}, 0);
    EXPECT_EQ(b.rec->blocks.at(0).words, (std::vector<int>{0, 0}));
    EXPECT_DOUBLE_EQ(ff(b)->getFactor(), 1e9);
    EXPECT_EQ(ff(b)->getUnitVal(), 0x27D);  // nV
    EXPECT_EQ(ff(b)->getPhysVal(), 10000);
    EXPECT_EQ(b.host.replayRequests, 1);
    ASSERT_TRUE(guitest::waitUntil([&] { return b.host.replays == 1; }));
    EXPECT_EQ(b.host.replayRequests, 1);  // the replay's init asks for no frame again
    EXPECT_EQ(b.rec->blocks.back().words, (std::vector<int>{1000000000, -500000000}));
    b.feed({bits(2.0f)}, 0);
    EXPECT_DOUBLE_EQ(ff(b)->getFactor(), 5e8);
    EXPECT_EQ(b.rec->blocks.back().words, std::vector<int>{2000000000});
    const int requests = b.host.replayRequests;
    b.feed({bits(0.5f)}, 0);
    EXPECT_EQ(b.host.replayRequests, requests);
    EXPECT_EQ(b.rec->blocks.back().words, std::vector<int>{250000000});
}

TEST(FloatFilter, NonFiniteWordsGiveZeroAndLongBlocksPass) {
    atEachSimdLevel([] {
        PluginBench b(QStringLiteral("Float Filter"));
        b.feed({bits(1.0f)}, 0);
        std::vector<int> block(3000, bits(0.25f));
        block[0] = bits(std::numeric_limits<float>::infinity());
        block[1] = bits(std::numeric_limits<float>::quiet_NaN());
        block[2] = bits(-std::numeric_limits<float>::infinity());
        b.feed(block, 0);
        EXPECT_DOUBLE_EQ(ff(b)->getLargest(), 1.0);
        const std::vector<int>& w = b.rec->blocks.back().words;
        ASSERT_EQ(w.size(), 3000u);
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], 0);
        EXPECT_EQ(w[2], 0);
        EXPECT_EQ(w[2999], 250000000);
    });
}

// Halves round away from zero and products beyond the int range saturate,
// in the wide loops as in their tails (63 words: 32- and 16-word parts, a tail).
TEST(FloatFilter, RoundingAndSaturationKnownAnswers) {
    const struct {
        float in;
        int out;
    } cases[] = {{0.0009765625f, 976563},    {-0.0009765625f, -976563}, {0.00048828125f, 488281},
                 {-0.00048828125f, -488281}, {0.00146484375f, 1464844}, {-0.00146484375f, -1464844},
                 {4.0f, 2147483647},         {-4.0f, INT32_MIN},        {-1.0f, -1000000000}};
    std::vector<int> block, expected;
    for (int round = 0; round < 7; ++round)
        for (const auto& c : cases) {
            block.push_back(bits(c.in));
            expected.push_back(c.out);
        }
    atEachSimdLevel([&] {
        PluginBench b(QStringLiteral("Float Filter"));
        b.feed({bits(1.0f)}, 0);
        b.feed(block, 0);
        EXPECT_EQ(b.rec->blocks.back().words, expected);
    });
}

// The word a float gives at factor f, worked out apart from the filter: the
// product in double; its magnitude's whole part, one more where the rest is
// a half or more; the sign back; held in the int range. Infinite and NaN
// words give 0.
int expectedWord(float x, double f) {
    if (!std::isfinite(x)) return 0;
    const double d = static_cast<double>(x) * f;
    const double m = std::fabs(d);
    if (m >= 4294967296.0) return d < 0 ? INT_MIN : INT_MAX;
    int64_t n = static_cast<int64_t>(m);
    if (m - static_cast<double>(n) >= 0.5) ++n;
    return static_cast<int>(std::clamp<int64_t>(d < 0 ? -n : n, INT_MIN, INT_MAX));
}

// Floats whose products at f are hard to get right: zeros, denormals, the
// normal and float limits, infinities, NaNs, and a few steps about the
// rounding halves and both int limits.
std::vector<float> trickyFloats(double f) {
    std::vector<float> v;
    for (uint32_t w : {0x00000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u, 0x3F800000u, 0x7F7FFFFFu,
                       0x7F800000u, 0x7FC00000u, 0x7F800001u, 0x7FFFFFFFu})
        for (uint32_t sign : {0u, 0x80000000u}) v.push_back(fromBits(w | sign));
    // Halves and the int limits at factor 1; at 1e9, q / 1024 for odd q gives
    // q * 976562.5, a half up to 2147460937.5.
    for (float x : {0.5f, 1.5f, 2.5f, 0.49999997f, 8388607.5f, 2147483520.0f, 2147483648.0f,
                    1.0f / 1024, 3.0f / 1024, 2197.0f / 1024, 2199.0f / 1024, 2201.0f / 1024})
        for (float sign : {1.0f, -1.0f}) v.push_back(sign * x);
    for (double target :
         {0.5, 1.5, 2.5, 1000.5, 2147483646.5, 2147483647.0, 2147483647.5, 2147483648.0, -0.5, -2.5,
          -2147483647.5, -2147483648.0, -2147483648.5, -2147483649.0}) {
        if (std::fabs(target / f) > 3e38) continue;
        float x = static_cast<float>(target / f);
        for (int step = 0; step < 2; ++step) x = std::nextafter(x, -INFINITY);
        for (int step = 0; step < 5; ++step, x = std::nextafter(x, INFINITY)) v.push_back(x);
    }
    return v;
}

// Every kind of word at several factors, at each vector form: words whose
// products all lie in the int range, the same with one infinite, NaN or
// saturating word at the very end, and all words together; the blocks run
// through 32- and 16-word parts into a tail. The largest magnitude is that of the
// largest finite word.
TEST(FloatFilter, ConvertsEveryKindOfWordAtEachVectorForm) {
    // 4e-25 gives a factor just below 2^111, the widest the magnitude form scales
    // (1e-40 one past it).
    const float largests[] = {1.0f, 1e9f, 0.5f, 3.0f, 0.46566128730773926f, 1e-40f, 4e-25f, 3e38f};
    for (float largest : largests) {
        const double f = 1e9 / static_cast<double>(largest);
        SCOPED_TRACE(testing::Message() << "factor " << f);
        const std::vector<float> tricky = trickyFloats(f);
        std::vector<float> inRange;
        for (float x : tricky)
            if (std::isfinite(x) && std::fabs(static_cast<double>(x) * f) <= 2147483647.0)
                inRange.push_back(x);
        const double over = std::min(4294967296.0 / f, 3e38);
        const float last[] = {INFINITY, fromBits(0xFFC00000u), static_cast<float>(over),
                              static_cast<float>(-over)};
        std::vector<std::vector<float>> blocks{inRange, tricky};
        for (float x : last) {
            blocks.push_back(inRange);
            blocks.back().push_back(x);
        }
        for (std::vector<float>& block : blocks) {
            // Repeated with a shift until past 80 words, so each word meets
            // other lanes, with 32- and 16-word parts and a tail of odd length.
            const std::vector<float> once = block;
            for (size_t r = 1; block.size() < 80 || block.size() % 32 < 16 || block.size() % 2 == 0;
                 ++r)
                block.insert(block.begin(), once[r % once.size()]);
            std::vector<int> words, want;
            float top = largest;
            for (float x : block) {
                words.push_back(bits(x));
                want.push_back(expectedWord(x, f));
                if (std::isfinite(x)) top = std::max(top, std::fabs(x));
            }
            atEachSimdLevel([&] {
                PluginBench b(QStringLiteral("Float Filter"));
                b.feed({bits(largest)}, 0);
                ASSERT_EQ(ff(b)->getFactor(), f);
                b.feed(words, 0);
                const std::vector<int>& got = b.rec->blocks.back().words;
                ASSERT_EQ(got.size(), want.size());
                for (size_t k = 0; k < want.size(); ++k)
                    EXPECT_EQ(got[k], want[k]) << "word " << k << " of " << want.size() << ": "
                                               << std::hexfloat << block[k] << std::defaultfloat;
                EXPECT_EQ(ff(b)->getLargest(), static_cast<double>(top));
            });
        }
    }
}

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
    b->setDataRangeX(100);
    b->setDataPhysX(50);
    b->setDataOrder(GPlugin::Linear);
    b->setDataUnitVal(0x280);
    EXPECT_EQ(b.log, (QStringList{"out: setDataRangeX 1", "out: setDataPhysX 1",
                                  "out: setDataOrder 0", "out: setDataUnitVal 896"}));
    b.feed({0x001003E8, static_cast<int>(0x8010000A)}, 99);
    ASSERT_EQ(b.blocks(), QStringList{"1@5"});
    EXPECT_EQ(b.rec->blocks[0].words, std::vector<int>{1025000});
    // A second word alone, and a second one after a pair, send nothing.
    b.feed({static_cast<int>(0x8010000A), static_cast<int>(0x8010000A)}, 0);
    EXPECT_EQ(b.blocks().size(), 1);
    // Cyclic: the index wraps at PhysX.
    b->setDataOrder(GPlugin::Cyclic);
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
        PluginBench b(QStringLiteral("YeltPol Filter"));
        b->setDataRangeX(c.rangeX);
        b->setDataPhysX(c.physX);
        b->setDataOrder(static_cast<GPlugin::DataOrder>(c.order));
        b.feed({c.first, static_cast<int>(0x8010000A)}, 0);
        EXPECT_TRUE(b.blocks().isEmpty());
    }
    PluginBench fresh(QStringLiteral("YeltPol Filter"));
    fresh.feed({0x001003E8, static_cast<int>(0x801003E8)}, 0);
    EXPECT_EQ(fresh.blocks(), QStringList{"1@0"});
}

}  // namespace
