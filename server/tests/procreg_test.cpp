// The regulator procedures on small images binding their makers: the z feedback
// gains and their coupling, the Z range set-up, filters and Z output refusals; the
// Z positioning and slope compensation; the amplitude regulator's limits and
// output stage; and the generic cross-link regulators with their outputs, ranges,
// gains and stages.

#include "server/procedures/procreg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "server/engine/procgeneric.h"
#include "server/procedures/procgenreg.h"
#include "server/tests/devimages.h"

namespace {

int low(long long r) {
    return static_cast<int32_t>(static_cast<uint64_t>(r));
}
int high(long long r) {
    return static_cast<int32_t>(static_cast<uint64_t>(r) >> 32);
}

// Index of the first client ACK or controller SET of an address, in one sequence.
int firstAck(const RecordingSink& sink, int address) {
    for (size_t i = 0; i < sink.toClients.size(); ++i) {
        const UcTelegram& t = sink.toClients[i].t;
        if (t.OpCode == UC_ACK && t.Addr == address) return static_cast<int>(i);
    }
    return -1;
}

class RegTest : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        for (int a : {96,  98,  99,  120, 122, 123, 145,  530,  531,  4319, 100,  126, 127,
                      135, 144, 164, 165, 321, 462, 4259, 4260, 4272, 4283, 4288, 4290}) {
            row(a, 0, mpCsReg);
        }
        row(88, 0, mpCsSet, true, mpUcProp);
        row(337, 0, mpCsReg, true, mpUcIntg);
        row(488, 0, mpCsSet, true, mpCsReg);
        for (int a : {107, 108, 262, 489, 4112, 4117, 4149, 4279, 4281, 4282, 4338}) {
            row(a, 0, mpCsRegM);
        }
        row(4113, 2, mpCsRegM);
        row(4114, 2, mpCsRegM);
        row(4155, 2, mpCsSet, false, nullptr, mpCsRegM);
        row(4156, 2, mpCsSet, false, nullptr, mpCsRegM);
        row(320, 0, mpCsSet, true, mpCsRegM);
        for (int a : {249, 537, 4336, 4337, 254, 4263, 4264, 4273}) row(a, 0, mpCsAReg);
        plain({86,   89,   90,  91,   94,   101,  105,  106,  116,  117,  263,  487,
               535,  466,  471, 4109, 4111, 4150, 4152, 4270, 4271, 4275, 4116, 4122,
               4118, 4110, 118, 490,  4121, 4146, 4147, 193,  227,  233,  234,  4258,
               4276, 852,  853, 359,  564,  565,  566,  541,  560,  562});
        plain({464}, 32);
        plain({465, 592, 593}, 2);
        plain({49}, 2);
        clientOnly({4165, 4166, 4167}, 8);
        spec.signalSrcs = {{"in", 0, 30}, {"amp", 1, 16}, {"z", 2, 12}};
        start();
        put(4165, 1000, 0);
        put(4165, 1000, 1);
        put(4167, 128, 0);
        put(4167, 128, 1);
        put(116, 1048574);    // range scaling 1
        put(4150, 10000000);  // output scaling 1
    }
};

TEST_F(RegTest, KiOfZeroWithFeedbackOnGivesTheRegisterOfOne) {
    ProcCsReg p(1);
    EXPECT_EQ(p.calcKiReg(0), 0);
    put(96, 1);
    EXPECT_EQ(p.calcKiReg(0), p.calcKiReg(1));
    EXPECT_GT(p.calcKiReg(1), 0);
    put(320, 1);
    set(4259, 0);
    EXPECT_EQ(csv(100), low(p.calcKiReg(1)));
    EXPECT_EQ(csv(90), high(p.calcKiReg(1)));
    EXPECT_EQ(csv(4259), p.calcKiDisp(p.calcKiReg(1)));
}

TEST_F(RegTest, GainRegistersTravelLowWordFirstAndClientsSeeTheirDisplay) {
    put(320, 1);
    set(4260, 123456);
    ProcCsReg p(1);
    const long long r = p.calcKpReg(123456);
    EXPECT_EQ(sets(101), std::vector<int>{low(r)});
    EXPECT_EQ(sets(91), std::vector<int>{high(r)});
    const std::vector<int> order = setAddresses();
    EXPECT_LT(std::find(order.begin(), order.end(), 101),
              std::find(order.begin(), order.end(), 91));
    EXPECT_EQ(lastAck(4260), p.calcKpDisp(r));
}

TEST_F(RegTest, RefreshTriggerFromTheControllerRecomputesTheRegisters) {
    put(4260, 500);
    tell(337, 1);
    ProcCsReg p(1);
    EXPECT_EQ(sets(101), std::vector<int>{low(p.calcKpReg(500))});
    EXPECT_EQ(sets(91), std::vector<int>{high(p.calcKpReg(500))});
}

TEST_F(RegTest, KiWhileOutputsInactiveOnlyStoresTheDisplay) {
    put(100, 77);
    put(90, 0);
    set(4259, 5000);
    EXPECT_EQ(csv(4259), 5000);
    EXPECT_EQ(csv(100), 77);
    EXPECT_TRUE(sets(100).empty());
}

TEST_F(RegTest, CoupledKiThatWouldDropKpToZeroIsRefused) {
    put(320, 1);
    put(4272, 1);
    put(4275, 0);
    put(4259, 40);
    put(4260, 900);
    set(4259, 5000);
    EXPECT_EQ(csv(4259), 40);
    EXPECT_EQ(acks(4259), std::vector<int>{40});
    EXPECT_EQ(sets(4259), std::vector<int>{40});
    EXPECT_EQ(csv(4260), 900);
    EXPECT_TRUE(sets(100).empty());
}

TEST_F(RegTest, CoupledKiMovesKpByTheRatio) {
    put(320, 1);
    put(4272, 1);
    put(4275, 3);
    put(4259, 40);
    put(4260, 120);
    set(4259, 1000);
    ProcCsReg p(1);
    EXPECT_EQ(csv(4259), p.calcKiDisp(p.calcKiReg(1000)));
    EXPECT_EQ(csv(4260), p.calcKpDisp(p.calcKpReg(3 * csv(4259))));
}

TEST_F(RegTest, CouplingNeedsBothGains) {
    put(4259, 0);
    put(4260, 50);
    set(4272, 1);
    EXPECT_EQ(csv(4272), 0);
    EXPECT_EQ(lastAck(4272), 0);
    put(4259, 10);
    set(4272, 1);
    EXPECT_EQ(csv(4272), 1);
    EXPECT_EQ(csv(4275), 5);
}

TEST_F(RegTest, DirectKiLowWordOfZeroIsSentAsSixWithFeedbackOn) {
    put(96, 1);
    set(100, 0);
    EXPECT_EQ(sets(100).back(), 6);
    put(96, 0);
    set(100, 0);
    EXPECT_EQ(csv(100), 0);
}

TEST_F(RegTest, GainsThatCannotBeConvertedKeepTheirRegisters) {
    struct Case {
        const char* what;
        int address, index, value;
    };
    const Case cases[] = {{"input signal without scaling", 4165, 0, 0},
                          {"Z range of 0", 116, 0, 0}};
    put(320, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        const int good = csv(c.address, c.index);
        put(c.address, c.value, c.index);  // spoil exactly one factor
        put(4259, 40);
        set(4259, 500);
        EXPECT_EQ(csv(4259), 40);
        EXPECT_EQ(lastAck(4259), 40);
        EXPECT_TRUE(sets(100).empty());
        EXPECT_TRUE(trace->contains("unusable"));
        put(c.address, good, c.index);
    }
    set(4259, 500);
    EXPECT_FALSE(sets(100).empty()) << "with sound factors the change goes through";
}

TEST_F(RegTest, ControllerLowerLimitAtTheUpperOneMovesItUp) {
    put(89, 100);
    tell(88, 150);
    ProcCsReg p(1);
    EXPECT_EQ(csv(88), 150);
    EXPECT_EQ(csv(89), 151);
    EXPECT_EQ(csv(4270), p.v2pm_Z(150));
    EXPECT_EQ(csv(4271), p.v2pm_Z(151));
    EXPECT_EQ(sets(89), std::vector<int>{151});
    sink.clear();
    tell(88, 20);
    EXPECT_EQ(csv(89), 151) << "a lower limit below the upper one leaves it";
}

TEST_F(RegTest, ZRangeSetUp) {
    struct Case {
        int bipolar, offset;
        int z105, z116, z117;
    };
    const Case cases[] = {{0, 100, 1500, 3000, 0}, {1, 100, 0, 6000, -3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bipolar);
        put(4113, 1000, 0);
        put(4113, 3000, 1);
        put(4112, c.bipolar);
        put(105, c.offset);
        set(321, 1);
        EXPECT_EQ(csv(105), c.z105);
        EXPECT_EQ(csv(116), c.z116);
        EXPECT_EQ(csv(117), c.z117);
    }
}

TEST_F(RegTest, ZOutIsRefusedWhileTheFeedbackIsOn) {
    put(126, 500);
    put(96, 1);
    set(126, 900);
    EXPECT_EQ(csv(126), 500);
    EXPECT_EQ(sets(126), std::vector<int>{500});
    put(96, 2);
    put(4122, 1000000);
    put(4116, -1000000);
    set(126, 900);
    EXPECT_EQ(csv(126), 900);
}

TEST_F(RegTest, CentringMovesZOutToTheMiddleOfTheRange) {
    struct Case {
        int offset, range, zOut;
    };
    const Case cases[] = {{100, 3000, -1400},
                          {-2147483000, 1048574, INT32_MIN},  // saturates, does not wrap
                          {2147483000, -1048574, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        put(105, c.offset);
        put(116, c.range);
        set(164, 1);
        EXPECT_EQ(csv(126), c.zOut);
        EXPECT_EQ(sets(126).back(), c.zOut);
        EXPECT_EQ(csv(164), 1);
    }
}

TEST_F(RegTest, OutputOnlySettingIsRefusedWhileOutputsAreActive) {
    put(320, 1);
    set(462, 3);
    EXPECT_EQ(csv(462), 0);
    EXPECT_TRUE(sets(462).empty());
    put(320, 0);
    set(462, 3);
    EXPECT_EQ(csv(462), 3);
    EXPECT_EQ(sets(462), std::vector<int>{3});
}

TEST_F(RegTest, FilterCutoffIsLoweredAndAcknowledgedBeforeTheCoefficients) {
    put(127, 0);  // 2.5 us: 400 kHz sample rate
    put(4290, 1);
    set(4288, 190000000);
    EXPECT_EQ(csv(4288), 180000000);
    EXPECT_EQ(csv(466), 4);
    const int ackAt = firstAck(sink, 4288);
    const int coeffAt = firstAck(sink, 464);
    ASSERT_GE(ackAt, 0);
    ASSERT_GE(coeffAt, 0);
    EXPECT_LT(ackAt, coeffAt);
}

TEST_F(RegTest, UnknownFilterTypeLeavesTheFilterAlone) {
    set(4290, 5);
    EXPECT_TRUE(sets(466).empty());
    EXPECT_TRUE(sets(464).empty());
}

TEST_F(RegTest, UnservedAddressIsReportedAndDropped) {
    row(4999, 0, mpCsReg);
    start();
    set(4999, 1);
    EXPECT_EQ(messageCodes(), std::vector<int>{16});
    EXPECT_TRUE(trace->contains("invalid address: 0x1387"));
}

TEST_F(RegTest, SlopeCompensationNeedsActiveOutputs) {
    set(489, 1);
    EXPECT_EQ(messageCodes(), std::vector<int>{4});
    EXPECT_EQ(csv(489), 0);
    EXPECT_EQ(csv(488), 0);
    EXPECT_TRUE(sets(106).empty());
}

TEST_F(RegTest, SlopeCompensationSwitchOnIsRetriedWhenOutputsComeOn) {
    put(489, 1);
    put(4109, 5000);
    put(4111, 1000);
    put(126, 9000);
    put(320, 1);  // stored by the start-up procedure that shares the telegram
    tell(320, 1);
    EXPECT_EQ(csv(488), 2);
    EXPECT_EQ(sets(106), std::vector<int>{1});
    EXPECT_EQ(csv(487), 5000) << "the start Z is held inside the internal limits";
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(RegTest, LiftOutsideTheZLimitsMovesNothing) {
    put(320, 1);
    put(4152, 1000);
    put(263, 5000);
    put(4270, -100);
    put(4271, 100000);
    put(4116, -1000000);
    put(4122, 1000000);
    set(262, 1);
    EXPECT_EQ(lastAck(262), 0);
    EXPECT_TRUE(sets(126).empty());
    put(263, 500);
    set(262, 1);
    EXPECT_EQ(csv(4149), 500);
    EXPECT_EQ(sets(126).size(), 1u);
}

TEST_F(RegTest, PiezoParametersAreKeptWhileOutputsAreActive) {
    put(320, 1);
    put(4112, 0);
    set(4112, 1);
    EXPECT_EQ(csv(4112), 0);
    EXPECT_EQ(lastAck(4112), 0);
    EXPECT_EQ(messageCodes(), std::vector<int>{3});
}

TEST_F(RegTest, RawZReadoutIsGivenInPicometres) {
    put(592, 10, 1);
    get(4155, 1);
    ProcCsRegM p(1);
    EXPECT_EQ(csv(4155, 1), p.v2pm_Z(160));
    EXPECT_EQ(lastAck(4155, 1), p.v2pm_Z(160));
}

TEST_F(RegTest, AmplitudeAboveTheHardwareLimitIsReplacedByTheCurrentValue) {
    struct Case {
        int hw, value, stored;
    };
    const Case cases[] = {{0x1000, 300000, 1000}, {0x1100, 300000, 300000}, {0, 262144, 262144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hw);
        put(359, c.hw);
        put(249, 1000);
        put(4336, 500000);
        put(4337, 0);
        set(249, c.value);
        EXPECT_EQ(csv(249), c.stored);
    }
}

TEST_F(RegTest, OutputStageFollowsTheAmplitudeMaximum) {
    struct Case {
        int maximum, coarse, fine;
    };
    const Case cases[] = {{26215, 0, 2048}, {13108, 1, 616}, {300000, 0, 0}, {-5, 2, 0}};
    put(359, 0xC000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        put(4336, c.maximum);
        ProcCsAReg(1).calcOutputStage();
        EXPECT_EQ(csv(853), c.coarse);
        EXPECT_EQ(csv(852), c.fine);
    }
}

TEST_F(RegTest, DualPassAmplitudeOutsideTheLimitsIsRefused) {
    put(4336, 1000);
    put(4337, 100);
    put(537, 500);
    set(537, 2000);
    EXPECT_EQ(csv(537), 500);
    EXPECT_EQ(sets(537), std::vector<int>{500});
}

TEST_F(RegTest, AmplitudeLimitsPullTheAmplitudeAlong) {
    put(4336, 1000);
    put(4337, 100);
    put(249, 800);
    set(4336, 600);
    EXPECT_EQ(csv(249), 600);
    EXPECT_EQ(csv(4258), 500);
    EXPECT_EQ(csv(193), 1200) << "hardware type 0 doubles the register";
}

// ---------------------------------------------------------------------------

class GenRegTest : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        for (int a : {128}) row(a, 4, mpCsGenReg, true, nullptr);
        for (int a : {453, 454, 456, 459, 461, 4304, 4305, 4306, 4307, 4308, 4310}) {
            row(a, 2, mpCsGenReg);
        }
        row(4311, 2, mpCsGenReg, true, nullptr, mpCsGenReg);
        row(4312, 2, mpCsGenReg, true, nullptr, mpCsGenReg);
        row(460, 2, mpCsSet, true, mpCsGenReg);
        for (int a : {480, 4315, 4316}) row(a, 5, mpCsGenReg);
        plain({448, 449, 450, 451, 457, 458, 4313, 4314}, 2);
        plain({481, 482, 483, 484}, 5);
        plain({4342, 4343}, 4);
        plain({4130, 4131, 4140, 4144, 208});
        clientOnly({4165, 4166, 4167}, 8);
        spec.signalSrcs = {{"a", 0, 30}, {"b", 1, 30}};
        start();
        for (int s = 0; s < 2; ++s) {
            put(4165, 53687091, s);  // 1 V full scale over 2^32 / 80
            put(4167, 128, s);
        }
        for (int k = 0; k < 4; ++k) {
            put(4342, 10000000, k);
            put(4343, -10000000, k);
        }
        put(461, 2, 0);  // regulator 0 drives DAC 2
        put(461, 3, 1);
        put(453, 100, 0);
        put(453, 100, 1);
    }
};

TEST_F(GenRegTest, DacValueOfADrivenOutputWidensItsRange) {
    put(4311, 0, 0);
    put(4312, 1000000, 0);
    set(128, 16384, 2);
    EXPECT_EQ(csv(4312, 0), 5000152);
    EXPECT_EQ(csv(4310, 0), 5000152);
    EXPECT_EQ(csv(460, 0), 16384);
    EXPECT_EQ(sets(460, 0), std::vector<int>{16384});
    EXPECT_EQ(sets(458, 0), std::vector<int>{5000152});
    EXPECT_EQ(csv(4313, 0), 5000152);
}

TEST_F(GenRegTest, DacValueOfAFreeOutputIsHeldToItsLimit) {
    put(461, 28, 1);  // nothing drives DAC 3
    put(4342, 5000000, 3);
    set(128, 32767, 3);
    EXPECT_EQ(csv(128, 3), 16384);
    EXPECT_EQ(sets(128, 3), std::vector<int>{16384});
    EXPECT_TRUE(sets(460, 1).empty());
}

TEST_F(GenRegTest, OutputSelectionIsRefusedWhenTakenOrRunning) {
    struct Case {
        const char* what;
        int other, running;
    };
    const Case cases[] = {{"DAC used by regulator 0", 1, 0}, {"regulator 1 running", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        put(461, c.other, 0);
        put(454, c.running, 1);
        put(461, 3, 1);
        set(461, 1, 1);
        EXPECT_EQ(csv(461, 1), 3);
        EXPECT_EQ(sets(461, 1), std::vector<int>{3});
        EXPECT_TRUE(sets(460, 1).empty());
    }
}

TEST_F(GenRegTest, OutputSelectionTakesOverTheDacValue) {
    put(461, 2, 0);
    put(454, 0, 1);
    put(128, 3277, 1);  // about 1 V
    put(4311, 0, 1);
    put(4312, 500000, 1);
    set(461, 1, 1);
    EXPECT_EQ(csv(461, 1), 1);
    EXPECT_EQ(csv(460, 1), 3277);
    EXPECT_EQ(csv(4312, 1), 1000092);
    EXPECT_EQ(csv(4310, 1), 1000092);
}

TEST_F(GenRegTest, OutputValueOutsideTheRangeIsRefused) {
    put(4311, 0, 0);
    put(4312, 1000000, 0);
    put(4310, 200000, 0);
    set(4310, 2000000, 0);
    EXPECT_EQ(csv(4310, 0), 200000);
    EXPECT_EQ(lastAck(4310, 0), 200000);
    EXPECT_TRUE(sets(460, 0).empty());
    set(4310, 500000, 0);
    EXPECT_EQ(sets(460, 0), std::vector<int>{1638});
    EXPECT_EQ(csv(128, 2), 1638);
}

TEST_F(GenRegTest, CoupledIntegralGainBeyondTheLimitIsRefused) {
    put(4308, 1, 0);
    put(4307, 2, 0);
    put(4304, 10, 0);
    put(4305, 20, 0);
    set(4304, 200000000, 0);
    EXPECT_EQ(csv(4304, 0), 10);
    EXPECT_EQ(sets(4304, 0), std::vector<int>{10});
    EXPECT_EQ(csv(4305, 0), 20);
}

TEST_F(GenRegTest, IntegralRegisterBeyondSixtyThreeBitsIsMinusOne) {
    put(4165, 1, 0);
    put(453, 1000000, 0);
    set(4304, 100000, 0);
    EXPECT_EQ(csv(449, 0), -1);
    EXPECT_EQ(csv(451, 0), -1);
}

TEST_F(GenRegTest, StageGainOfZeroConvertsLikeOne) {
    ProcCsGenReg p(1);
    EXPECT_EQ(p.calcGainReg(0, 0), p.calcGainReg(1, 0));
    set(4315, 0, 3);
    EXPECT_EQ(csv(481, 3), low(p.calcGainReg(1, 0)));
    EXPECT_EQ(csv(482, 3), high(p.calcGainReg(1, 0)));
    EXPECT_EQ(csv(4315, 3), 1);
}

TEST_F(GenRegTest, StageIndicesBelowThreeAreNotServed) {
    put(4315, 7, 1);
    set(4315, 9, 1);
    EXPECT_EQ(csv(4315, 1), 7);
    EXPECT_EQ(sets(4315, 1), std::vector<int>{7});
    EXPECT_TRUE(sets(481, 1).empty());
}

TEST_F(GenRegTest, RangeGetAnswersWithTheControllerValue) {
    put(4312, 3000, 0);
    uc->getElement(457)->setInt32(1000, 0);
    get(4311, 0);
    EXPECT_EQ(lastAck(4311, 0), 1000);
    EXPECT_EQ(csv(4313, 0), 2000);
    EXPECT_EQ(csv(4314, 0), 2000);
}

TEST_F(GenRegTest, ControllerOutputReachesTheSelectedDac) {
    tell(460, 3277, 0);
    EXPECT_EQ(csv(4310, 0), 1000091);
    EXPECT_EQ(csv(128, 2), 3277);
    EXPECT_EQ(lastAck(128, 2), 3277);
}

TEST_F(GenRegTest, RetriggerRunsEveryIndexAgain) {
    put(4311, 0, 0);
    put(4312, 1000000, 0);
    put(4310, 500000, 0);
    put(4311, 0, 1);
    put(4312, 1000000, 1);
    put(4310, 250000, 1);
    ProcCsGenReg p(1);
    EXPECT_EQ(p.RetriggerEvents(4310), 2);
    EXPECT_EQ(sets(460, 0), std::vector<int>{1638});
    EXPECT_EQ(sets(460, 1), std::vector<int>{819});
}

}  // namespace
