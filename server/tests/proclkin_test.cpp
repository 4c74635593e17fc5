// The lock-in and signal-generator procedure on a small image binding its maker:
// the DDS model and frequency window, the refusals while a frequency spectroscopy
// runs or the frequency is the feedback's input, averaging, output filters,
// deviation, dual pass, coupled regulator gains and the controller's reports.

#include "server/procedures/proclkin.h"

#include <gtest/gtest.h>

#include <cmath>

#include "server/engine/procgeneric.h"
#include "server/tests/devimages.h"

namespace {

constexpr int CLOCK_HZ = 100000000;
constexpr int FREQ_SIGNAL = 3;   // signal of type 13
constexpr int PHASE_SIGNAL = 4;  // signal of type 17

class LockinTest : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        for (int a : {199, 200, 219, 201, 202,  208,  210,  224,  230,  235,  245,
                      250, 255, 539, 872, 4141, 4142, 4261, 4262, 4269, 4274, 249}) {
            row(a, 0, mpCsLkin);
        }
        row(253, 0, mpCsLkin, true, mpCsLkin);
        row(343, 2, mpCsLkin, true, mpCsLkin);
        row(217, 0, mpCsSet, true, mpCsLkin);
        row(564, 0, mpCsSet, true, mpCsLkin);
        for (int a : {5376, 5377}) row(a, 4, mpCsLkin);
        for (int a : {4289, 4291, 467}) row(a, 3, mpCsLkin);
        plain({96,  98,  216, 336, 337, 338, 339, 340,  472,  221,  251, 252, 214, 237,
               215, 238, 542, 543, 544, 551, 359, 4180, 4183, 4277, 225, 852, 853, 471});
        plain({598, 599}, 4);
        plain({466, 468, 850}, 3);
        plain({464, 465}, 3);
        plain({49}, 2);
        clientOnly({4165, 4166, 4167}, 8);
        spec.signalSrcs = {{"in", 0, 30},
                           {"b", 1, 30},
                           {"c", 2, 30},
                           {"freq", FREQ_SIGNAL, 13},
                           {"phase", PHASE_SIGNAL, 17}};
        start();
        put(216, CLOCK_HZ);
        put(4165, 1000, 0);
        put(4167, 128, 0);
    }
    void window(int lo, int f, int hi) {
        put(199, lo);
        put(200, f);
        put(219, hi);
    }
    // One deviation step of the DDS, in mHz.
    double ddsStep() const { return csv(216) * 1000.0 / std::ldexp(1.0, csv(337) + 21); }
    // The frequency the DDS registers give, in mHz.
    double ddsFrequency() const {
        const double c = csv(216);
        return csv(336) * c * std::ldexp(1.0, -38) * 1000 +
               csv(472) * c / std::ldexp(1.0, csv(337) + 21) * 1000;
    }
};

TEST_F(LockinTest, WindowLimitsAreHeldToTheGeneratorRange) {
    struct Case {
        int address, value, stored;
    };
    const Case cases[] = {{199, 600000000, 500000000}, {199, -5, 0}, {219, 700000000, 500000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.value);
        window(1000000, 2000000, 3000000);
        set(c.address, c.value);
        EXPECT_EQ(csv(c.address), c.stored);
        EXPECT_EQ(lastAck(c.address), c.stored);
    }
}

TEST_F(LockinTest, MinimumAboveMaximumMovesTheWindowAndTheFrequency) {
    window(1000000, 1500000, 2000000);
    set(199, 3000000);
    EXPECT_EQ(csv(219), 3000000);
    EXPECT_EQ(csv(199), 3000000);
    EXPECT_NEAR(csv(200), 3000000, ddsStep());
    EXPECT_EQ(csv(221), 3000000) << "the meter centre follows the window";
}

TEST_F(LockinTest, ClientsSeeTheFrequencyTheRegistersGive) {
    window(1000000, 1500000, 2000000);
    set(200, 1234567);
    EXPECT_EQ(sets(340), (std::vector<int>{1, 0})) << "the registers travel as one set";
    EXPECT_NEAR(csv(200), ddsFrequency(), 0.5);
    EXPECT_NEAR(csv(200), 1234567, ddsStep());
    EXPECT_EQ(lastAck(200), csv(200));
    EXPECT_GT(csv(337), 0);
    EXPECT_LE(csv(337), 25);
}

TEST_F(LockinTest, FrequencyOutsideTheWindowWidensIt) {
    window(1000000, 1500000, 2000000);
    set(200, 2500000);
    EXPECT_EQ(csv(219), 2500000);
    EXPECT_EQ(csv(199), 1000000);
    EXPECT_NEAR(csv(200), 2500000, ddsStep());
}

TEST_F(LockinTest, ResolutionFollowsTheWindowWidth) {
    struct Case {
        int lo, hi, resolution;
    };
    // clock / 2^(n + 5) >= span * 2 / 500
    const Case cases[] = {
        {0, 500000000, 0}, {1000000, 1000000, 25}, {1000000, 1000100, 22}, {1000000, 1100000, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hi - c.lo);
        ProcCsLkin p(1);
        p.calcDdsParams(c.lo, c.lo, c.hi, 0);
        EXPECT_EQ(csv(337), c.resolution);
    }
}

TEST_F(LockinTest, NewResolutionPublishesAFrequencyChannelTag) {
    put(49, FREQ_SIGNAL, 0);
    window(1000000, 1500000, 2000000);
    put(337, 0);
    set(200, 1600000);
    ASSERT_EQ(sets(UcAddr::NOOP).size(), 1u);
    sink.clear();
    set(200, 1700000);
    EXPECT_TRUE(sets(UcAddr::NOOP).empty()) << "an unchanged resolution draws no tag";
}

TEST_F(LockinTest, AnyChangeDuringFrequencySpectroscopyIsRefusedWithMessage514) {
    for (int address : {200, 230, 4261, 5376}) {
        SCOPED_TRACE(address);
        sink.clear();
        put(599, 24, 1);
        put(598, 1, 1);
        put(address, 17);
        set(address, 99);
        EXPECT_EQ(csv(address), 17);
        EXPECT_EQ(acks(address), std::vector<int>{17});
        EXPECT_EQ(messageCodes(), std::vector<int>{514});
        EXPECT_TRUE(sink.toController.empty());
    }
}

TEST_F(LockinTest, FrequencyIsKeptWhileItIsTheFeedbackInput) {
    put(96, 1);
    put(98, FREQ_SIGNAL);
    window(1000000, 1500000, 2000000);
    for (int address : {199, 200, 219}) {
        SCOPED_TRACE(address);
        sink.clear();
        const int before = csv(address);
        set(address, 1800000);
        EXPECT_EQ(csv(address), before);
        EXPECT_EQ(lastAck(address), before);
        EXPECT_EQ(messageCodes(), std::vector<int>{515});
    }
}

TEST_F(LockinTest, DdsClockOfZeroKeepsTheFrequency) {
    put(216, 0);
    window(1000000, 1500000, 2000000);
    set(200, 1700000);
    EXPECT_EQ(csv(200), 1500000);
    EXPECT_EQ(lastAck(200), 1500000);
    EXPECT_TRUE(sets(336).empty());
    EXPECT_TRUE(trace->contains("DDS clock is 0"));
}

TEST_F(LockinTest, AveragingTicksPerPeriodAndExponents) {
    struct Case {
        int f, time, avg;
        int ticks, storedAvg, extra;
    };
    const Case cases[] = {
        {1001000, 0, 0, 50000, 0, 0},
        {2000000, 0, 0, 25000, 0, 0},  // (1000 + 50 000 000) / 2000
        {1000000, 0, 20, 50000 * 32768, 15, 0},
        {1000000, 200000, 0, 200000, 0, 2},         // 4 periods, extra exponent 2
        {500000000, 50000000, 0, 100 * 256, 0, 8},  // extra exponent capped at 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        SCOPED_TRACE(c.avg);
        put(200, c.f);
        put(4141, c.time);
        put(230, c.avg);
        ProcCsLkin(1).calcLockinAvg(4141, 200, 230, 251);
        EXPECT_EQ(csv(4141), c.ticks);
        EXPECT_EQ(csv(230), c.storedAvg);
        EXPECT_EQ(csv(251), c.extra);
    }
}

TEST_F(LockinTest, AveragingExponentOfTwentyIsStoredAsFifteen) {
    put(200, 1000000);
    set(230, 20);
    EXPECT_EQ(csv(230), 15);
    EXPECT_EQ(lastAck(230), 15);
    EXPECT_EQ(sets(230).back(), 15);
}

TEST_F(LockinTest, HfFilterCutoffFollowsTheIntegrationTime) {
    struct Case {
        int ticks, cutoff;
    };
    const Case cases[] = {{0, 22500}, {1000, 22500}, {100000, 777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        put(4141, c.ticks);
        put(4289, 777, 1);
        ProcCsLkin(1).calcFilter(1);
        EXPECT_EQ(csv(4289, 1), c.cutoff);
        EXPECT_EQ(csv(466, 1), 2);
        EXPECT_EQ(csv(468, 1), 2);
    }
}

TEST_F(LockinTest, DeviationIsHeldInsideTheWindowAndKeepsAnEqualDisplay) {
    window(1000000, 1500000, 2000000);
    put(337, 10);
    set(4269, 900000);
    EXPECT_EQ(csv(4269), 500000) << "f + deviation stays at the window's top";
    const int reg = csv(253);
    sink.clear();
    set(4269, 500001);  // the same DDS value
    EXPECT_EQ(csv(4269), 500000);
    EXPECT_EQ(sets(253), std::vector<int>{reg}) << "the register is sent all the same";
}

TEST_F(LockinTest, ControllerDeviationIsShownInMillihertz) {
    put(337, 9);  // one step: 1e8 Hz / 2^30, about 93 mHz
    tell(253, 100);
    EXPECT_EQ(csv(253), 100);
    EXPECT_EQ(csv(4269), 9313);
    EXPECT_EQ(lastAck(4269), 9313);
}

TEST_F(LockinTest, SpectroscopyLimitsOfTheFrequencyChannelMoveTheWindow) {
    put(599, 24, 1);
    window(1000000, 1500000, 2000000);
    put(5377, 1800000, 1);
    set(5376, 1200000, 1);
    EXPECT_EQ(csv(199), 1200000);
    EXPECT_EQ(csv(219), 1800000);
    EXPECT_EQ(sets(340), (std::vector<int>{1, 0}));
    sink.clear();
    put(599, 27, 2);  // a channel of another kind, without DAC or Z limits
    set(5376, 1100000, 2);
    EXPECT_EQ(csv(5376, 2), 1100000);
    EXPECT_EQ(sets(5376, 2), std::vector<int>{1100000});
    EXPECT_EQ(csv(199), 1200000);
}

TEST_F(LockinTest, SpectroscopyLimitsWiderThanThirtyTwoBitsCentreTheMeter) {
    put(599, 24, 1);
    window(1000000, 1500000, 2000000);
    put(5377, 2000000000, 1);
    set(5376, -2000000000, 1);
    EXPECT_EQ(csv(199), -2000000000);
    EXPECT_EQ(csv(219), 2000000000);
    EXPECT_EQ(csv(221), 0);
    EXPECT_EQ(lastAck(221), 0);
}

TEST_F(LockinTest, DeviationIsKeptWhileTheFrequencyLoopRuns) {
    put(235, 1);
    put(4269, 300);
    set(4269, 900);
    EXPECT_EQ(csv(4269), 300);
    EXPECT_EQ(lastAck(4269), 300);
}

TEST_F(LockinTest, DualPassFrequencyOutsideTheWindowIsRefused) {
    window(1000000, 1500000, 2000000);
    put(539, 1200000);
    set(539, 2500000);
    EXPECT_EQ(csv(539), 1200000);
    EXPECT_EQ(lastAck(539), 1200000);
    EXPECT_TRUE(sets(551).empty());
    set(539, 1800000);
    EXPECT_EQ(csv(539), 1800000);
    EXPECT_EQ(sets(551).size(), 1u);
}

TEST_F(LockinTest, CoupledGainThatWouldOverflowIsRefused) {
    put(4274, 1);
    put(4277, 1000);
    put(4261, 5);
    put(4262, 5000);
    set(4261, 2000000);
    EXPECT_EQ(csv(4261), 5);
    EXPECT_EQ(lastAck(4261), 5);
    EXPECT_EQ(sets(4261), std::vector<int>{5});
    EXPECT_EQ(csv(4262), 5000);
}

TEST_F(LockinTest, GainRegistersTravelLowWordFirstAndDisplayFollowsThem) {
    set(4262, 1000);
    const std::vector<int> order = setAddresses();
    auto low = std::find(order.begin(), order.end(), 237);
    auto high = std::find(order.begin(), order.end(), 214);
    ASSERT_NE(low, order.end());
    ASSERT_NE(high, order.end());
    EXPECT_LT(low, high);
    ProcCsLkin p(1);
    const long long r = p.calcKpReg(1000);
    EXPECT_EQ(csv(237), static_cast<int32_t>(static_cast<uint64_t>(r)));
    EXPECT_EQ(csv(214), static_cast<int32_t>(static_cast<uint64_t>(r) >> 32));
    EXPECT_EQ(csv(4262), p.calcKpDisp(r));
}

TEST_F(LockinTest, MeasuredPhaseCorrectsThePhaseShift) {
    put(4165, 100, PHASE_SIGNAL);
    put(225, 119304647);  // 10 degrees
    tell(217, 0);
    EXPECT_NEAR(csv(225), 119304647, 1);
    tell(217, 500);  // 5 degrees measured
    EXPECT_NEAR(csv(225), 59652324, 1);
    EXPECT_EQ(sets(225).back(), csv(225));
}

TEST_F(LockinTest, AmplitudeOutputIsShownAsExcitationAmplitude) {
    struct Case {
        int output, fine, coarse;
    };
    // Outputs above 2^31 / 20 must not overflow before the output stage divides.
    const Case cases[] = {{65535, 0, 0}, {200000000, 0, 0}, {-200000000, 0, 1}, {1000000, 4095, 2}};
    put(359, 0xC000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        put(852, c.fine);
        put(853, c.coarse);
        tell(564, c.output);
        const double g = std::pow(10.0, 2.0 * c.fine / 4095) * (c.coarse == 0   ? 1
                                                                : c.coarse == 1 ? 10
                                                                                : 100);
        const double expected = c.output * 20.0 / g * 52428.7 * 0.5 / 65535;
        EXPECT_EQ(csv(564), c.output);
        EXPECT_EQ(csv(249), static_cast<int>(std::lround(expected)));
        EXPECT_EQ(lastAck(249), csv(249));
    }
}

TEST_F(LockinTest, InputStageRefusalsAreTraced) {
    struct Case {
        int hw, explicitStage;
        const char* line;
    };
    const Case cases[] = {{0xC000, 1, "calcInputStage, wrong product"},
                          {0x1000, 0, "calcInputStage, explicit settings"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        put(359, c.hw);
        put(872, c.explicitStage);
        put(850, 7, 0);
        ProcCsLkin(1).calcInputStage();
        EXPECT_TRUE(trace->contains(c.line));
        EXPECT_EQ(csv(850, 0), 7);
    }
    put(359, 0x1000);
    put(872, 1);
    put(224, 32767);  // 10 V range
    ProcCsLkin(1).calcInputStage();
    const int expected = static_cast<int>(std::lround(std::log10(0.25) * 0.5 * 4095));
    EXPECT_EQ(csv(850, 0), std::max(0, expected));
    EXPECT_EQ(csv(850, 1), csv(850, 0));
}

TEST_F(LockinTest, SpectroscopySettingIsMadeOnceAndUndoneOnce) {
    put(599, 24, 0);
    put(598, 1, 0);
    put(5376, 3000000, 0);
    put(5377, 2000000, 0);
    put(4141, 1234);
    ProcCsLkin(1).setFinForSpectroscopy();
    EXPECT_EQ(csv(4180), 2000000);
    EXPECT_EQ(csv(4183), 1234);
    const int ticks = csv(4141);
    ProcCsLkin(1).setFinForSpectroscopy();
    EXPECT_EQ(csv(4183), 1234) << "a second call changes nothing";
    EXPECT_EQ(csv(4141), ticks);
    put(598, 0, 0);
    ProcCsLkin(1).setFinForSpectroscopy();
    EXPECT_EQ(csv(4180), 0);
    EXPECT_EQ(csv(4183), 0);
}

}  // namespace
