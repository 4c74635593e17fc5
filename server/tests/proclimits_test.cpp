#include <gtest/gtest.h>

#include "server/engine/prochelpers.h"
#include "server/tests/helperfixture.h"

namespace {

// The parameters of the Z and output limits, all present on both sides.
class LimitsTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        spec.code = 0x40000000;
        for (int a :
             {46,   88,   89,   96,   106,  107,  108,  112,  117,  118,  126,  141,  142,  143,
              201,  208,  322,  487,  488,  490,  510,  4109, 4110, 4111, 4112, 4115, 4116, 4117,
              4118, 4121, 4122, 4130, 4131, 4136, 4137, 4138, 4139, 4140, 4144, 4145, 4146, 4147,
              4149, 4150, 4151, 4152, 4153, 4154, 4157, 4158, 4270, 4271, 4281, 4282})
            add(a);
        for (int a : {457, 458, 460, 461, 4310, 4311, 4312, 4313, 4314, 4113, 4114, 4132, 4133,
                      4134, 4135, 4148})
            add(a, 2);
        for (int a : {599, 5376, 5377}) add(a, 3);
        for (int a : {128, 140, 532, 4317, 4341, 4342, 4343, 620}) add(a, 4);
    }
    void dacLimits(int lo, int hi) {
        for (int i = 0; i < 4; ++i) {
            put(4343, lo, i);
            put(4342, hi, i);
        }
    }
    // A telegram as a client sends it.
    static UcTelegram tg(int address, int index, int value) { return tgSet(address, index, value); }
};

using ZLimits = LimitsTest;
using ZSpectroscopy = LimitsTest;
using OutputLimits = LimitsTest;
using SlopeCompensation = LimitsTest;
using PiezoTransfer = LimitsTest;

}  // namespace

TEST(ProcClamp, LowerBoundWinsWhenBoundsCross) {
    struct Case {
        int v, lo, hi, result;
    } cases[] = {{7, 10, 5, 10}, {3, 0, 5, 3}, {9, 0, 5, 5}, {-1, 0, 5, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " in " << c.lo << ".." << c.hi);
        EXPECT_EQ(c.result, procClamp(c.v, c.lo, c.hi));
    }
}

TEST_F(ZLimits, EffectiveLimitsByMode) {
    struct Case {
        int mode, min, max;
    } cases[] = {{0, -5, 900}, {1, 3, 1000}, {2, 3, 900}, {7, 3, 900}};
    put(4116, -5);
    put(4118, 3);
    put(4122, 900);
    put(4110, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        put(488, c.mode);
        EXPECT_EQ(c.min, p.getZMinM());
        EXPECT_EQ(c.max, p.getZMaxM());
        EXPECT_EQ(c.min, Procedure::getZMinM(c.mode, -5, 3));
        EXPECT_EQ(c.max, Procedure::getZMaxM(c.mode, 900, 1000));
    }
}

TEST_F(ZLimits, InternalLimitsFromSlopeAndPolarity) {
    struct Case {
        const char* name;
        bool bipolar;
        int gainX, gainY, slopeX, slopeY;
        bool ok;
        int range, maximum, minimum;
    } cases[] = {
        {"no slope", false, 0, 0, 0, 0, true, 2000, 0, 0},
        {"bipolar", true, 0, 0, 0, 0, true, 2000, -2000, -2000},
        {"slope eats the range", false, 1000, 0, 163835, 0, false, -8000, 0, 0},
        {"falling slope", false, 0, 1000, 0, -16384, true, 2000, 1000, 0},
        {"falling slope takes all", false, 0, 1000, 0, -32767, false, 2000, 2000, 0},
    };
    put(4121, 1000);
    put(4122, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(4112, c.bipolar);
        put(4146, c.gainX);
        put(4147, c.gainY);
        int range = 1, maximum = 1, minimum = 1;
        EXPECT_EQ(c.ok,
                  p.calcInternalZLimits(true, c.slopeX, c.slopeY, &range, &maximum, &minimum));
        EXPECT_EQ(c.range, range);
        EXPECT_EQ(c.maximum, maximum);
        EXPECT_EQ(c.minimum, minimum);
    }
    EXPECT_TRUE(sink.toController.empty()) << "a dry run sends nothing";

    put(4112, 1);
    put(4146, 0);
    put(107, 163835);  // read from the image when not a dry run; no gain, no effect
    EXPECT_TRUE(p.calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(1000, csv(4109));
    EXPECT_EQ(2000, csv(4110));
    EXPECT_EQ(-1000, csv(4111));
    EXPECT_EQ(-2000, csv(4118));
    EXPECT_EQ(-1000, csv(4115));
    EXPECT_EQ(-2000, csv(4116));
    EXPECT_EQ(1048576, csv(4150));
}

TEST_F(ZLimits, SpectroscopyAndRegulatorLimitsFollowTheRange) {
    struct Case {
        const char* name;
        int changed, bipolar, feedback, smin, smax, zpos;
        int lo, hi, reg0, reg1, z126, t490;
    } cases[] = {
        {"Z moves into range", 0, 0, 0, -2000, 500, 800, -1000, 500, -1000, 500, 500, 524287},
        {"upper bound follows Z", 4282, 0, 0, -2000, 500, 800, -1000, 800, -1000, 800, 0, 524287},
        {"lower bound follows Z", 4281, 0, 0, -2000, 500, -1500, -1500, 500, -1000, 500, -1000,
         524287},
        {"feedback keeps Z", 0, 0, 1, -2000, 500, 800, -1000, 500, -1000, 500, 0, 524287},
        {"bipolar", 0, 1, 1, -2000, 500, 0, -1000, 500, -1000, 500, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(4150, 1 << 19);  // 1 pm per unit
        put(4116, -1000);
        put(4122, 1000);
        put(488, 0);
        put(4113, 2000, 0);
        put(4113, 1000, 1);
        put(4112, c.bipolar);
        put(96, c.feedback);
        put(4281, c.smin);
        put(4282, c.smax);
        put(4152, c.zpos);
        put(126, 0);
        sink.clear();
        p.checkZlimits(c.changed);
        EXPECT_EQ(c.lo, csv(4281));
        EXPECT_EQ(c.hi, csv(4282));
        EXPECT_EQ(std::max(c.lo, -1000), csv(4270));
        EXPECT_EQ(std::min(c.hi, 1000), csv(4271));
        EXPECT_EQ(c.reg0, csv(88));
        EXPECT_EQ(c.reg1, csv(89));
        EXPECT_EQ(c.z126, csv(126));
        EXPECT_EQ(c.t490, csv(490));
        EXPECT_EQ(c.bipolar ? 0 : 1000, csv(118));
        EXPECT_EQ(c.reg0, sets(88).back()) << "88 is sent forced";
        if (c.z126 != 0) {
            EXPECT_EQ(c.z126, lastAck(4149));
            EXPECT_TRUE(sets(4149).empty()) << "client side only";
        }
    }
}

TEST_F(ZLimits, ZPositionChecksAndCentre) {
    put(4111, -100);
    put(4109, 100);
    put(4115, -500);
    put(4121, 500);
    put(88, -50);
    put(89, 50);
    struct Case {
        int mode, z;
        bool alternative, allowed, regulator;
    } cases[] = {{0, 300, false, true, false}, {1, 300, false, false, false},
                 {0, 300, true, false, false}, {0, -600, false, false, false},
                 {2, 50, false, true, true},   {0, -50, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " z " << c.z);
        put(488, c.mode);
        put(126, c.z);
        EXPECT_EQ(c.allowed, p.checkZInAllowedRange(c.alternative));
        EXPECT_EQ(c.regulator, p.checkZInRegulatorLimits());
    }
    put(4150, 1 << 20);  // 2 pm per unit
    put(4122, 1000);
    put(4116, -1000);
    EXPECT_EQ(0, p.calcZOffset());
    EXPECT_EQ(1000, p.calcZRange());
    put(4116, 0);
    EXPECT_EQ(250, p.calcZOffset());
    EXPECT_EQ(500, p.calcZRange());
}

// ---------------------------------------------------------------------------
// Z spectroscopy

TEST_F(ZSpectroscopy, StartAndEndInsideTheZRange) {
    put(4116, -1000);
    put(4122, 1000);
    const int kinds[] = {26, 26, 1}, starts[] = {-500, -2000, -5000}, ends[] = {500, 500, 5000};
    for (int i = 0; i < 3; ++i) {
        put(599, kinds[i], i);
        put(5376, starts[i], i);
        put(5377, ends[i], i);
    }
    EXPECT_TRUE(p.checkZSpecStartEnd(0));
    EXPECT_FALSE(p.checkZSpecStartEnd(1));
    EXPECT_TRUE(p.checkZSpecStartEnd(2)) << "not a Z channel";

    struct Case {
        std::vector<int> path;
        bool ok;
    } cases[] = {{{2, 1, 3, 0}, true},
                 {{2, 1, 2, 0}, false},
                 {{0, 2, 2, 2}, true},
                 {{1000000, 4, 0, 0}, true}};  // a count past the element stops at its end
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path[0]);
        for (int i = 0; i < 4; ++i) put(620, c.path[i], i);
        EXPECT_EQ(c.ok, p.checkPathWithZSpecForLimits());
    }
}

TEST_F(ZSpectroscopy, LimitsCorrectTheClientValuesOnly) {
    const int kinds[] = {26, 26, 1}, starts[] = {-500, -2000, -5000}, ends[] = {500, 500, 5000};
    for (int i = 0; i < 3; ++i) {
        put(599, kinds[i], i);
        put(5376, starts[i], i);
        put(5377, ends[i], i);
    }
    put(4281, -800);
    put(4282, 800);
    UcTelegram t = tg(4281, 0, -800);
    EXPECT_EQ(-800, p.limitZSpecStartEnd(&t));
    EXPECT_EQ(-500, csv(5376, 0));
    EXPECT_EQ(-800, csv(5376, 1));
    EXPECT_EQ(-800, lastAck(5376, 1));
    EXPECT_EQ(-5000, csv(5376, 2)) << "not a Z channel";
    EXPECT_TRUE(sink.toController.empty());

    struct Case {
        int address, index, value, corrected;
    } cases[] = {{5377, 0, 900, 800},
                 {5376, 1, -900, -800},
                 {5377, 2, 9000, -999999},
                 {5377, 0, 100, -999999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << "[" << c.index << "] " << c.value);
        sink.clear();
        t = tg(c.address, c.index, c.value);
        EXPECT_EQ(c.value, p.limitZSpecStartEnd(&t));
        EXPECT_EQ(c.corrected, lastAck(c.address, c.index));
    }

    // Crossed bounds: the lower one wins.
    put(4281, 800);
    put(4282, -800);
    put(5377, 0, 0);
    t = tg(4282, 0, -800);
    p.limitZSpecStartEnd(&t);
    EXPECT_EQ(800, csv(5377, 0));
}

TEST_F(ZSpectroscopy, DacRampsStayInsideTheOutputRange) {
    put(599, 1, 2);
    put(599, 0, 0);
    put(4343, -2000000, 1);
    put(4342, 3000000, 1);
    put(5376, -5000, 2);
    put(5377, 5000, 2);
    put(5376, 7, 0);  // DAC 0 has the range 0..0
    p.limitDacSpecStartEnd();
    EXPECT_EQ(-2000, csv(5376, 2));
    EXPECT_EQ(3000, csv(5377, 2));
    EXPECT_EQ(0, csv(5376, 0));
    EXPECT_TRUE(sink.toController.empty());
}

// ---------------------------------------------------------------------------
// Outputs

TEST_F(OutputLimits, GeneralDacsAndTheirCrossLinks) {
    dacLimits(-2000000, 2000000);
    put(461, 0, 0);
    put(461, 1, 1);
    put(128, 3277, 0);
    put(128, 10000, 2);
    put(532, -10000, 2);
    p.limitGenDacs();

    // Output 2 is no cross-link: corrected on the client side, the second value is set.
    EXPECT_EQ(6553, csv(128, 2));
    EXPECT_TRUE(sets(128, 2).empty());
    EXPECT_EQ(std::vector<int>{-6553}, sets(532, 2));

    // Output 0 drives cross-link 0.
    EXPECT_EQ(1000091, csv(4312, 0));
    EXPECT_EQ(0, csv(4311, 0));
    EXPECT_EQ(1000091, csv(458, 0)) << "458 takes the maximum";
    EXPECT_EQ(0, csv(457, 0)) << "457 takes the minimum";
    EXPECT_EQ(500045, csv(4314, 0));
    EXPECT_EQ(1000091, csv(4313, 0));
    EXPECT_EQ(1000091, csv(4310, 0));
    EXPECT_EQ(3277, csv(460, 0));
    EXPECT_EQ(std::vector<int>{3277}, sets(128, 0));
    EXPECT_TRUE(sets(4313, 0).empty()) << "range and centre are corrected, not sent";

    // A cross-link value beyond +-10 V only resends the output.
    dacLimits(-20000000, 20000000);
    put(128, 40000, 0);
    sink.clear();
    p.limitGenDacs();
    EXPECT_EQ(std::vector<int>{40000}, sets(128, 0));
    EXPECT_TRUE(sets(457, 0).empty());
}

TEST_F(OutputLimits, ExcitationAmplitudeFitsBetweenTheOutputs) {
    dacLimits(-2000000, 2000000);
    put(128, 0, 0);
    put(128, 3277, 1);
    struct Case {
        int mode, before;
        bool changed;
        int after;
    } cases[] = {{0, 30000, false, 30000}, {1, 30000, true, 13107}, {2, 30000, true, 6553},
                 {3, 30000, true, 6553},   {4, 30000, true, 0},     {1, 100, false, 100},
                 {4, 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        put(208, c.mode);
        put(201, c.before);
        sink.clear();
        EXPECT_EQ(c.changed, p.limitLfAmpl());
        EXPECT_EQ(c.after, csv(201));
        EXPECT_EQ(c.changed ? 1u : 0u, sets(201).size());
    }
}

TEST_F(OutputLimits, CrossLinkBoundsFromTheDrivenOutput) {
    dacLimits(-1000000, 1000000);
    put(4343, 5, 1);  // output 1 with crossed bounds
    put(4342, -5, 1);
    put(4140, -30000000);
    put(4130, 30000000);
    put(4144, -7);
    put(4131, 7);
    struct Case {
        const char* name;
        int output, min, max;
        int newMin, newMax, sent457, sent458;
    } cases[] = {
        {"X piezo, beyond 10 V", 28, -20000000, 5, -20000000, 5, 10000000, 5},
        {"DAC 0", 0, -2000000, 3000000, -1000000, 1000000, -1000000, 1000000},
        {"crossed bounds", 1, 0, 0, 5, 5, 5, 5},
        {"Y piezo", 29, 9, -9, 7, -7, 7, 7},
        {"no output", 7, 3, -3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(461, c.output, 0);
        put(4311, c.min, 0);
        put(4312, c.max, 0);
        p.limitCrosslinkMinMax(0);
        EXPECT_EQ(c.newMin, csv(4311, 0));
        EXPECT_EQ(c.newMax, csv(4312, 0));
        EXPECT_EQ(c.sent457, csv(457, 0));
        EXPECT_EQ(c.sent458, csv(458, 0));
        const int m = std::max(c.newMin, c.newMax);
        EXPECT_EQ(m - c.newMin, csv(4313, 0));
    }
    int lo = 1, hi = 2;
    put(461, 9, 1);
    p.getCrosslinkOutputLimits(1, &lo, &hi);
    EXPECT_EQ(1, lo) << "other outputs leave the limits alone";
    EXPECT_EQ(2, hi);
    p.getCrosslinkOutputLimits(1, nullptr, &hi);
}

// ---------------------------------------------------------------------------
// Slope compensation

TEST_F(SlopeCompensation, AcceptedMovedOrRefused) {
    struct Case {
        const char* name;
        int mode, feedback, z, slopeX, gainX;
        bool accepted;
        int message;  // 0: none
        int target;   // 487, 0 when Z stays
    } cases[] = {
        {"inside", 0, 0, 500, 1000, 0, true, 0, 0},
        {"Z moves into the range", 0, 0, 3000, 1000, 0, true, 0, 1000},
        {"feedback on, Z outside", 0, 1, 3000, 1000, 0, false, 2053, 0},
        {"no range remains", 1, 0, 0, 163835, 2000, false, 2050, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(4151, 1000);  // h = 1600: the register form equals the slope
        put(4138, 1600);
        put(4139, 1600);
        put(4121, 1000);
        put(4122, 2000);
        put(4146, c.gainX);
        put(488, c.mode);
        put(96, c.feedback);
        put(4149, c.z);
        put(107, c.slopeX);
        put(108, 0);
        put(141, 0);
        put(487, 0);
        sink.clear();
        EXPECT_EQ(c.accepted, p.updateSlopeComp());
        const std::vector<int> codes = messageCodes();
        EXPECT_EQ(c.message ? std::vector<int>{c.message} : std::vector<int>{}, codes);
        if (c.accepted) {
            EXPECT_EQ(std::min(c.slopeX, 32767), csv(142));
            EXPECT_EQ(c.target, csv(487));
            EXPECT_EQ(c.target ? 0 : 1, csv(141));
            EXPECT_EQ(c.target ? 1u : 0u, sets(106).size());
        } else {
            EXPECT_TRUE(sets(107).empty());
            EXPECT_TRUE(sets(142).empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Piezo transfer function

TEST_F(PiezoTransfer, InterpolationBetweenCalibrationPoints) {
    put(4132, 100, 0);
    put(4132, 200, 1);
    struct Case {
        int t, t0, t1, value;
    } cases[] = {{5, 0, 10, 150}, {20, 0, 10, 200}, {-5, 0, 10, 100}, {7, 3, 3, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(c.value, p.interpolate1(c.t, c.t0, c.t1, 4132));
    }
    struct GainCase {
        int g0, g1, r0, r1, t, t0, t1;
        double gain;
    } gains[] = {{200, 300, 100, 100, 5, 0, 10, 2.5},
                 {5, 5, 0, 5, 0, 0, 0, 1e20},
                 {-5, 5, 0, 5, 0, 0, 0, -1e20},
                 {0, 0, 0, 0, 0, 0, 0, 1.0},
                 {200, 300, 100, 100, 50, 0, 10, 3.0}};
    for (const GainCase& c : gains) {
        SCOPED_TRACE(testing::Message() << c.g0 << "/" << c.r0);
        put(4134, c.g0, 0);
        put(4134, c.g1, 1);
        put(4132, c.r0, 0);
        put(4132, c.r1, 1);
        EXPECT_DOUBLE_EQ(c.gain, p.interpolateGain(c.t, c.t0, c.t1, 4134, 4132));
    }
}

TEST_F(PiezoTransfer, GainsRangesAndDacMaximaAtTheOperatingPoint) {
    addSignal(12, 12);
    add(49, 2);
    put(49, 12, 1);
    put(4132, 10000, 0);
    put(4134, 20000, 0);  // gain 2
    put(4133, 8000, 0);
    put(4135, 8000, 0);  // gain 1
    put(4113, 1000, 0);
    put(4114, 3000, 0);  // gain 3
    for (int i = 0; i < 4; ++i) put(4317, 1000000, i);
    put(140, 1, 1);
    put(4150, 1 << 19);
    put(112, 700);
    p.changePiezoTransferFct();

    struct Case {
        int address, index, value;
    } cases[] = {{4146, 0, 20000},   {4147, 0, 8000},     {4130, 0, 10000},    {4131, 0, 8000},
                 {4140, 0, -10000},  {4144, 0, -8000},    {4122, 0, 3000},     {4121, 0, 1000},
                 {4136, 0, 8388608}, {4137, 0, 16777216}, {4138, 0, 512},      {4139, 0, 256},
                 {4151, 0, 768},     {4342, 0, 1000000},  {4343, 0, -1000000}, {4343, 1, 0},
                 {4152, 0, 700},     {4157, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(c.value, csv(c.address, c.index));
    }
    EXPECT_EQ(3000, csv(4110)) << "internal limits follow";
    EXPECT_TRUE(messageCodes().empty());
    ASSERT_EQ(1u, sets(322).size()) << "the no-operation SET carries the new scaling";
    for (const auto& t : sink.toController) {
        if (t.Addr == 322) {
            EXPECT_NE(0, t.CNo >> 16);
        }
    }
    EXPECT_TRUE(metadata.current(1).contains(MetaKey::DataPhysVal));
}

TEST_F(PiezoTransfer, HysteresisAndZeroGainsDoNotStopTheServer) {
    put(510, 1);
    put(4153, 100);
    put(4132, 10000, 0);
    put(4134, 20000, 0);
    p.changePiezoTransferFct();
    EXPECT_EQ(2000, csv(4157));  // 10000 * 2 * 100 / 1000
    EXPECT_EQ(20000 - 4000, csv(4146));
    // 4133 and 4135 are both 0: gain 1, nothing divides by 0.
    EXPECT_EQ(16777216, csv(4137));
}
