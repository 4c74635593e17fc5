// The regulator procedures on small images binding their makers: the z feedback
// gains and their coupling, the Z range set-up, filters and Z output refusals; the
// Z positioning and slope compensation; the amplitude regulator's limits and
// output stage; and the generic cross-link regulators with their outputs, ranges,
// gains and stages.

#include "server/procedures/procreg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/params.h"
#include "server/engine/procgeneric.h"
#include "server/engine/setpointunits.h"
#include "server/procedures/procgenreg.h"
#include "server/tests/devimages.h"

namespace {

// Registers of 64 bits travel as two signed 32-bit words. A word with its top bit set shows as
// negative: 2305843009 splits into low -1989124287 and high 0.
int low(long long r) {
    return static_cast<int32_t>(static_cast<uint64_t>(r));
}
int high(long long r) {
    return static_cast<int32_t>(static_cast<uint64_t>(r) >> 32);
}

// Index of the first client ACK or controller SET of an address, in one sequence.
int firstAck(const RecordingSink& sink, int address) {
    // Positions are counted in sink.toClients, so two results can be compared for order. The
    // answer is -1 if the address was not acknowledged, which a caller has to exclude before it
    // compares.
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
        // The fifth argument of row names what runs on the controller's report of the address, a
        // sixth what runs on a client's read. The tests below use the former for DdsResolution and
        // OutputActive, the latter for ZRawStartPm.
        row(Param::ZLimitLoReg, 0, mpCsSet, true, mpUcProp);
        row(Param::DdsResolution, 0, mpCsReg, true, mpUcIntg);
        row(Param::ZMode, 0, mpCsSet, true, mpCsReg);
        for (int a : {107, 108, 262, 489, 4112, 4117, 4149, 4279, 4281, 4282, 4338}) {
            row(a, 0, mpCsRegM);
        }
        row(Param::ZPiezoRangeCal, 2, mpCsRegM);
        row(Param::ZPiezoGainCal, 2, mpCsRegM);
        row(Param::ZRawStartPm, 2, mpCsSet, false, nullptr, mpCsRegM);
        row(Param::ZRawEndPm, 2, mpCsSet, false, nullptr, mpCsRegM);
        row(Param::OutputActive, 0, mpCsSet, true, mpCsRegM);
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
        put(Param::SignalFactor, 1000, 0);
        put(Param::SignalFactor, 1000, 1);
        put(Param::SignalUnit, 128, 0);
        put(Param::SignalUnit, 128, 1);
        put(Param::ZRangeReg, 1048574);    // range scaling 1
        put(Param::ZFullScale, 10000000);  // output scaling 1
    }
};

TEST_F(RegTest, KiOfZeroWithFeedbackOnGivesTheRegisterOfOne) {
    ProcCsReg p(1);
    p.setContext(&factory->context());
    EXPECT_EQ(p.calcKiReg(0), 0);
    put(Param::ZControl, 1);
    // A gain of 0 would leave the running feedback without integral action, so it converts like 1
    // while ZControl is on and stays 0 with it off. The displayed value is worked back from the
    // register and so follows the replacement, not the request.
    EXPECT_EQ(p.calcKiReg(0), p.calcKiReg(1));
    EXPECT_GT(p.calcKiReg(1), 0);
    put(Param::OutputActive, 1);
    set(Param::RegKi, 0);
    EXPECT_EQ(csv(Param::KiRegLo), low(p.calcKiReg(1)));
    EXPECT_EQ(csv(Param::KiRegHi), high(p.calcKiReg(1)));
    EXPECT_EQ(csv(Param::RegKi), p.calcKiDisp(p.calcKiReg(1)));
}

// Known answers of the Z feedback gains, worked out by hand from the formulas. The
// input signal gives 2^32 / 1000 / 20 = 2^32 / 20000 per unit, the range scaling is
// 1048574 / [116], the output scaling 10^7 / [4150] and the sample time 2^e x 2.5 us:
//   Kp register = p x rs x 2^32/20000 x 2^30/10^6 x os   (p x 230584300.92 at unit scalings)
//   Ki register = i x rs x 2^32/20000 x (2^e x 2.5 us x 2^30 / 2000) x os
//                                                  (i x 288230.38 x 2^e at unit scalings)
// A wrong factor, a sample time read from the wrong exponent or an exponent off by one
// changes every register below.
TEST_F(RegTest, GainRegistersHaveTheirKnownValues) {
    struct Case {
        const char* what;
        int zRange, fullScale, sampleExp, kp, ki;
        long long kpReg, kiReg;
        int kpShown, kiShown;
    };
    const Case cases[] = {
        {"unit scalings", 1048574, 10000000, 0, 1000, 1000, 230584300921LL, 288230376LL, 1000,
         1000},
        {"sample time 2^3 x 2.5 us", 1048574, 10000000, 3, 1, 1000, 230584301LL, 2305843009LL, 1,
         1000},
        {"large Kp, small Ki", 1048574, 10000000, 0, 123456, 7, 28467015454549LL, 2017613LL, 123456,
         7},
        {"half the Z range doubles both", 524287, 10000000, 2, 1000, 1000, 461168601843LL,
         2305843009LL, 1000, 1000},
        {"half the full scale doubles both", 1048574, 5000000, 2, 1000, 1000, 461168601843LL,
         2305843009LL, 1000, 1000},
        {"sample time 2^5", 1048574, 10000000, 5, 250, 3, 57646075230LL, 27670116LL, 250, 3},
    };
    // With the outputs inactive an integral gain is only stored, and there would be no Ki register
    // telegrams to compare.
    put(Param::OutputActive, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The factors go in before the gains because the registers are computed when a gain is
        // set. In the fourth row 524287 doubles the range scaling and 2^2 quadruples the sample
        // time, so Ki gives 1000 x 288230.38 x 2 x 4 = 2305843009.
        put(Param::ZRangeReg, c.zRange);
        put(Param::ZFullScale, c.fullScale);
        put(Param::ZSampleExp, c.sampleExp);
        sink.clear();
        set(Param::RegKp, c.kp);
        set(Param::RegKi, c.ki);
        EXPECT_EQ(sets(Param::KpRegLo), std::vector<int>{low(c.kpReg)});
        // In the first row 230584300921 is 53 x 2^32 + 2951034233, so the high word is 53 and the
        // low word, read as signed, -1343933063.
        EXPECT_EQ(sets(Param::KpRegHi), std::vector<int>{high(c.kpReg)});
        EXPECT_EQ(sets(Param::KiRegLo), std::vector<int>{low(c.kiReg)});
        EXPECT_EQ(sets(Param::KiRegHi), std::vector<int>{high(c.kiReg)});
        EXPECT_EQ(lastAck(Param::RegKp), c.kpShown);
        EXPECT_EQ(lastAck(Param::RegKi), c.kiShown);
    }
}

TEST_F(RegTest, GainRegistersTravelLowWordFirstAndClientsSeeTheirDisplay) {
    put(Param::OutputActive, 1);
    set(Param::RegKp, 123456);
    const long long r = 28467015454549LL;  // the known answer above
    EXPECT_EQ(sets(Param::KpRegLo), std::vector<int>{low(r)});
    EXPECT_EQ(sets(Param::KpRegHi), std::vector<int>{high(r)});
    const std::vector<int> order = setAddresses();
    // The two checks above prove that both words were sent. Without them a missing high word would
    // leave its find at end(), and the comparison would hold all the same.
    EXPECT_LT(std::find(order.begin(), order.end(), 101),
              std::find(order.begin(), order.end(), 91));
    EXPECT_EQ(lastAck(Param::RegKp), 123456);
}

TEST_F(RegTest, RefreshTriggerFromTheControllerRecomputesTheRegisters) {
    // put stores the gain without touching the registers, so the telegrams can only come from the
    // report. The outputs are not switched on here; this refresh of Kp does not wait for them.
    put(Param::RegKp, 500);
    tell(Param::DdsResolution, 1);
    ProcCsReg p(1);
    p.setContext(&factory->context());
    EXPECT_EQ(sets(Param::KpRegLo), std::vector<int>{low(p.calcKpReg(500))});
    EXPECT_EQ(sets(Param::KpRegHi), std::vector<int>{high(p.calcKpReg(500))});
}

TEST_F(RegTest, KiWhileOutputsInactiveOnlyStoresTheDisplay) {
    put(Param::KiRegLo, 77);
    put(Param::KiRegHi, 0);
    set(Param::RegKi, 5000);
    EXPECT_EQ(csv(Param::RegKi), 5000);
    EXPECT_EQ(csv(Param::KiRegLo), 77);
    EXPECT_TRUE(sets(Param::KiRegLo).empty());
}

TEST_F(RegTest, CoupledKiThatWouldDropKpToZeroIsRefused) {
    put(Param::OutputActive, 1);
    put(Param::RegCoupling, 1);
    // With a ratio of 0 the coupled Kp would be 0 x 5000 = 0. The change is refused before either
    // gain moves, and the old 40 goes both to the clients and back to the controller.
    put(Param::RegCouplingRatio, 0);
    put(Param::RegKi, 40);
    put(Param::RegKp, 900);
    set(Param::RegKi, 5000);
    EXPECT_EQ(csv(Param::RegKi), 40);
    EXPECT_EQ(acks(4259), std::vector<int>{40});
    EXPECT_EQ(sets(Param::RegKi), std::vector<int>{40});
    EXPECT_EQ(csv(Param::RegKp), 900);
    EXPECT_TRUE(sets(Param::KiRegLo).empty());
}

TEST_F(RegTest, CoupledKiMovesKpByTheRatio) {
    put(Param::OutputActive, 1);
    put(Param::RegCoupling, 1);
    // Kp is derived from the Ki stored after its trip through the register, not from the requested
    // number, so Ki has to be settled first. 1000 leads to about 3 x 1000 = 3000, rounded through
    // the Kp register in turn.
    put(Param::RegCouplingRatio, 3);
    put(Param::RegKi, 40);
    put(Param::RegKp, 120);
    set(Param::RegKi, 1000);
    ProcCsReg p(1);
    p.setContext(&factory->context());
    EXPECT_EQ(csv(Param::RegKi), p.calcKiDisp(p.calcKiReg(1000)));
    EXPECT_EQ(csv(Param::RegKp), p.calcKpDisp(p.calcKpReg(3 * csv(Param::RegKi))));
}

TEST_F(RegTest, CouplingNeedsBothGains) {
    put(Param::RegKi, 0);
    put(Param::RegKp, 50);
    set(Param::RegCoupling, 1);
    EXPECT_EQ(csv(Param::RegCoupling), 0);
    EXPECT_EQ(lastAck(Param::RegCoupling), 0);
    put(Param::RegKi, 10);
    set(Param::RegCoupling, 1);
    EXPECT_EQ(csv(Param::RegCoupling), 1);
    // The ratio is taken when coupling is switched on: 50 / 10 = 5. A Ki of 0 would leave nothing
    // to divide by, which is why the first attempt reads back as 0.
    EXPECT_EQ(csv(Param::RegCouplingRatio), 5);
}

TEST_F(RegTest, DirectKiLowWordOfZeroIsSentAsSixWithFeedbackOn) {
    put(Param::ZControl, 1);
    set(Param::KiRegLo, 0);
    // Writing the register word directly bypasses the gain conversion, so this path has its own
    // floor: 0 is replaced by 6 while ZControl is 1 and accepted with the feedback off.
    EXPECT_EQ(sets(Param::KiRegLo).back(), 6);
    put(Param::ZControl, 0);
    set(Param::KiRegLo, 0);
    EXPECT_EQ(csv(Param::KiRegLo), 0);
}

TEST_F(RegTest, GainsThatCannotBeConvertedKeepTheirRegisters) {
    struct Case {
        const char* what;
        int address, index, value;
    };
    // Both factors are divisors in the gain formula, so a 0 leaves no usable register and the old
    // gain of 40 has to stay.
    const Case cases[] = {{"input signal without scaling", 4165, 0, 0},
                          {"Z range of 0", 116, 0, 0}};
    put(Param::OutputActive, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        // The sound value is kept and put back at the end of the loop; otherwise the second case
        // and the final change would still fail for the first one's reason.
        const int good = csv(c.address, c.index);
        put(c.address, c.value, c.index);  // spoil exactly one factor
        put(Param::RegKi, 40);
        set(Param::RegKi, 500);
        EXPECT_EQ(csv(Param::RegKi), 40);
        EXPECT_EQ(lastAck(Param::RegKi), 40);
        EXPECT_TRUE(sets(Param::KiRegLo).empty());
        EXPECT_TRUE(trace->contains("unusable"));
        put(c.address, good, c.index);
    }
    set(Param::RegKi, 500);
    EXPECT_FALSE(sets(Param::KiRegLo).empty()) << "with sound factors the change goes through";
}

TEST_F(RegTest, ControllerLowerLimitAtTheUpperOneMovesItUp) {
    put(Param::ZLimitHiReg, 100);
    // The controller's value is taken as it is and the upper limit gives way, 150 + 1 = 151, so
    // that the two limits do not meet. The limits in picometres are then recomputed from both
    // registers.
    tell(Param::ZLimitLoReg, 150);
    ProcCsReg p(1);
    p.setContext(&factory->context());
    EXPECT_EQ(csv(Param::ZLimitLoReg), 150);
    EXPECT_EQ(csv(Param::ZLimitHiReg), 151);
    EXPECT_EQ(csv(Param::ZLimitMin), SetpointUnits(p).v2pm_Z(150));
    EXPECT_EQ(csv(Param::ZLimitMax), SetpointUnits(p).v2pm_Z(151));
    EXPECT_EQ(sets(Param::ZLimitHiReg), std::vector<int>{151});
    sink.clear();
    tell(Param::ZLimitLoReg, 20);
    EXPECT_EQ(csv(Param::ZLimitHiReg), 151) << "a lower limit below the upper one leaves it";
}

TEST_F(RegTest, ZRangeSetUp) {
    struct Case {
        int bipolar, offset;
        int z105, z116, z117;
    };
    // The range comes from the 3000 at index 1, not from the 1000 at index 0. Unipolar it spans 0
    // to 3000 with its middle at 1500; bipolar it spans -3000 to 3000, so the range is 6000, its
    // start -3000 and its middle 0. The old offset of 100 is replaced in both cases.
    const Case cases[] = {{0, 100, 1500, 3000, 0}, {1, 100, 0, 6000, -3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bipolar);
        put(Param::ZPiezoRangeCal, 1000, 0);
        put(Param::ZPiezoRangeCal, 3000, 1);
        put(Param::ZBipolar, c.bipolar);
        put(Param::ZOffsetReg, c.offset);
        set(Param::OutputEnable, 1);
        EXPECT_EQ(csv(Param::ZOffsetReg), c.z105);
        EXPECT_EQ(csv(Param::ZRangeReg), c.z116);
        EXPECT_EQ(csv(Param::ZRangeOffsetReg), c.z117);
    }
}

TEST_F(RegTest, ZOutIsRefusedWhileTheFeedbackIsOn) {
    put(Param::ZOutCopy, 500);
    put(Param::ZControl, 1);
    set(Param::ZOutCopy, 900);
    EXPECT_EQ(csv(Param::ZOutCopy), 500);
    EXPECT_EQ(sets(Param::ZOutCopy), std::vector<int>{500});
    // With ZControl at 2 the same write is accepted, so the refusal hangs on the value 1 and not
    // on being nonzero. The wide piezo limits keep 900 from being refused for its range.
    put(Param::ZControl, 2);
    put(Param::ZPiezoUpper, 1000000);
    put(Param::ZPiezoLower, -1000000);
    set(Param::ZOutCopy, 900);
    EXPECT_EQ(csv(Param::ZOutCopy), 900);
}

TEST_F(RegTest, CentringMovesZOutToTheMiddleOfTheRange) {
    struct Case {
        int offset, range, zOut;
    };
    // The target is offset - range / 2, here 100 - 1500 = -1400. In the second row -2147483000 -
    // 524287 lies below the smallest int; in the third the negative range pushes the result above
    // the largest.
    const Case cases[] = {{100, 3000, -1400},
                          {-2147483000, 1048574, INT32_MIN},  // saturates, does not wrap
                          {2147483000, -1048574, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        put(Param::ZOffsetReg, c.offset);
        put(Param::ZRangeReg, c.range);
        set(Param::ZCentre1, 1);
        EXPECT_EQ(csv(Param::ZOutCopy), c.zOut);
        EXPECT_EQ(sets(Param::ZOutCopy).back(), c.zOut);
        EXPECT_EQ(csv(Param::ZCentre1), 1);
    }
}

TEST_F(RegTest, OutputOnlySettingIsRefusedWhileOutputsAreActive) {
    put(Param::OutputActive, 1);
    set(Param::GenInactiveOnly, 3);
    EXPECT_EQ(csv(Param::GenInactiveOnly), 0);
    EXPECT_TRUE(sets(Param::GenInactiveOnly).empty());
    put(Param::OutputActive, 0);
    set(Param::GenInactiveOnly, 3);
    EXPECT_EQ(csv(Param::GenInactiveOnly), 3);
    EXPECT_EQ(sets(Param::GenInactiveOnly), std::vector<int>{3});
}

TEST_F(RegTest, FilterCutoffIsLoweredAndAcknowledgedBeforeTheCoefficients) {
    put(Param::ZSampleExp, 0);  // 2.5 us: 400 kHz sample rate
    put(Param::FilterType, 1);
    set(Param::FilterCutoff, 190000000);
    // Counted in millihertz, 190 kHz is still below half of the 400 kHz sample rate, yet it is
    // lowered: the limit applied is 180 kHz, or 0.45 of the rate.
    EXPECT_EQ(csv(Param::FilterCutoff), 180000000);
    EXPECT_EQ(csv(Param::FilterModeReg), 4);
    const int ackAt = firstAck(sink, 4288);
    const int coeffAt = firstAck(sink, 464);
    // firstAck answers -1 for a missing ACK, which would pass as earlier than the coefficients, so
    // both have to be found first.
    ASSERT_GE(ackAt, 0);
    ASSERT_GE(coeffAt, 0);
    EXPECT_LT(ackAt, coeffAt);
}

TEST_F(RegTest, UnknownFilterTypeLeavesTheFilterAlone) {
    set(Param::FilterType, 5);
    EXPECT_TRUE(sets(Param::FilterModeReg).empty());
    EXPECT_TRUE(sets(Param::FilterCoeffB).empty());
}

TEST_F(RegTest, UnservedAddressIsReportedAndDropped) {
    // The row binds an address that the procedure does not serve, and start() runs again to take
    // the new row in. 4999 is the 0x1387 of the trace line.
    row(4999, 0, mpCsReg);
    start();
    set(4999, 1);
    EXPECT_EQ(messageCodes(), std::vector<int>{16});
    EXPECT_TRUE(trace->contains("invalid address: 0x1387"));
}

TEST_F(RegTest, SlopeCompensationNeedsActiveOutputs) {
    set(Param::SlopeComp, 1);
    EXPECT_EQ(messageCodes(), std::vector<int>{4});
    EXPECT_EQ(csv(Param::SlopeComp), 0);
    EXPECT_EQ(csv(Param::ZMode), 0);
    EXPECT_TRUE(sets(Param::SlopeCompReg).empty());
}

TEST_F(RegTest, SlopeCompensationSwitchOnIsRetriedWhenOutputsComeOn) {
    // The switch is stored as on while ZMode is still 0, and the report of active outputs has to
    // finish the job. The Z output of 9000 lies above the internal range of 1000 to 5000, hence
    // the start Z of 5000.
    put(Param::SlopeComp, 1);
    put(Param::ZIntUpper, 5000);
    put(Param::ZIntLower, 1000);
    put(Param::ZOutCopy, 9000);
    put(Param::OutputActive, 1);  // stored by the start-up procedure that shares the telegram
    tell(Param::OutputActive, 1);
    EXPECT_EQ(csv(Param::ZMode), 2);
    EXPECT_EQ(sets(Param::SlopeCompReg), std::vector<int>{1});
    EXPECT_EQ(csv(Param::SlopeCompZStart), 5000)
        << "the start Z is held inside the internal limits";
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(RegTest, LiftOutsideTheZLimitsMovesNothing) {
    put(Param::OutputActive, 1);
    put(Param::ZActualPm, 1000);
    // The lift subtracts the distance: 1000 - 5000 = -4000 falls below the lower limit of -100, so
    // the command reads back as 0 and Z stays. With a distance of 500 the target is 500, inside
    // both pairs of limits.
    put(Param::LiftDistance, 5000);
    put(Param::ZLimitMin, -100);
    put(Param::ZLimitMax, 100000);
    put(Param::ZPiezoLower, -1000000);
    put(Param::ZPiezoUpper, 1000000);
    set(Param::LiftCmd, 1);
    EXPECT_EQ(lastAck(Param::LiftCmd), 0);
    EXPECT_TRUE(sets(Param::ZOutCopy).empty());
    put(Param::LiftDistance, 500);
    set(Param::LiftCmd, 1);
    EXPECT_EQ(csv(Param::ZOutPm), 500);
    EXPECT_EQ(sets(Param::ZOutCopy).size(), 1u);
}

TEST_F(RegTest, PiezoParametersAreKeptWhileOutputsAreActive) {
    put(Param::OutputActive, 1);
    put(Param::ZBipolar, 0);
    set(Param::ZBipolar, 1);
    EXPECT_EQ(csv(Param::ZBipolar), 0);
    EXPECT_EQ(lastAck(Param::ZBipolar), 0);
    EXPECT_EQ(messageCodes(), std::vector<int>{3});
}

TEST_F(RegTest, RawZReadoutIsGivenInPicometres) {
    put(Param::ZRawStart, 10, 1);
    get(4155, 1);
    ProcCsRegM p(1);
    p.setContext(&factory->context());
    // The raw value is multiplied by 16 before the conversion, 10 x 16 = 160. The client's read
    // sets this off, and the result is stored as well as acknowledged.
    EXPECT_EQ(csv(Param::ZRawStartPm, 1), SetpointUnits(p).v2pm_Z(160));
    EXPECT_EQ(lastAck(Param::ZRawStartPm, 1), SetpointUnits(p).v2pm_Z(160));
}

TEST_F(RegTest, AmplitudeAboveTheHardwareLimitIsReplacedByTheCurrentValue) {
    struct Case {
        int hw, value, stored;
    };
    // AmplMax is 500000, so the first row is refused because of hardware type 0x1000 and not
    // because of the set maximum. The 300000 is not clamped either; the old 1000 stays. The last
    // row shows that type 0 accepts exactly 262144.
    const Case cases[] = {{0x1000, 300000, 1000}, {0x1100, 300000, 300000}, {0, 262144, 262144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hw);
        put(Param::GetHwType, c.hw);
        put(Param::ExcAmpl, 1000);
        put(Param::AmplMax, 500000);
        put(Param::AmplMin, 0);
        set(Param::ExcAmpl, c.value);
        EXPECT_EQ(csv(Param::ExcAmpl), c.stored);
    }
}

TEST_F(RegTest, OutputStageFollowsTheAmplitudeMaximum) {
    struct Case {
        int maximum, coarse, fine;
    };
    const Case cases[] = {{26215, 0, 2048}, {13108, 1, 616}, {300000, 0, 0}, {-5, 2, 0}};
    put(Param::GetHwType, 0xC000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        put(Param::AmplMax, c.maximum);
        // put only stores the maximum, so the stage is computed by a direct call. Lower maxima
        // select a higher coarse step, and the fine part is 0 for both the very large and the
        // negative one.
        attached<ProcCsAReg>(1)->calcOutputStage();
        EXPECT_EQ(csv(Param::OutStageCoarse), c.coarse);
        EXPECT_EQ(csv(Param::OutStageFine), c.fine);
    }
}

TEST_F(RegTest, DualPassAmplitudeOutsideTheLimitsIsRefused) {
    put(Param::AmplMax, 1000);
    put(Param::AmplMin, 100);
    put(Param::ExcAmplAlt, 500);
    set(Param::ExcAmplAlt, 2000);
    EXPECT_EQ(csv(Param::ExcAmplAlt), 500);
    EXPECT_EQ(sets(Param::ExcAmplAlt), std::vector<int>{500});
}

TEST_F(RegTest, AmplitudeLimitsPullTheAmplitudeAlong) {
    put(Param::AmplMax, 1000);
    put(Param::AmplMin, 100);
    put(Param::ExcAmpl, 800);
    set(Param::AmplMax, 600);
    // Lowering the maximum does clamp the amplitude, 800 to 600, where a bad dual-pass amplitude
    // is refused. The range is 600 - 100 = 500 and the register 2 x 600 = 1200.
    EXPECT_EQ(csv(Param::ExcAmpl), 600);
    EXPECT_EQ(csv(Param::AmplRange), 500);
    EXPECT_EQ(csv(Param::AmplOutMaxReg), 1200) << "hardware type 0 doubles the register";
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
        row(Param::GenOutRangeMin, 2, mpCsGenReg, true, nullptr, mpCsGenReg);
        row(Param::GenOutRangeMax, 2, mpCsGenReg, true, nullptr, mpCsGenReg);
        row(Param::GenOutReg, 2, mpCsSet, true, mpCsGenReg);
        for (int a : {480, 4315, 4316}) row(a, 5, mpCsGenReg);
        plain({448, 449, 450, 451, 457, 458, 4313, 4314}, 2);
        plain({481, 482, 483, 484}, 5);
        plain({4342, 4343}, 4);
        plain({4130, 4131, 4140, 4144, 208});
        clientOnly({4165, 4166, 4167}, 8);
        spec.signalSrcs = {{"a", 0, 30}, {"b", 1, 30}};
        start();
        for (int s = 0; s < 2; ++s) {
            put(Param::SignalFactor, 53687091, s);  // 1 V full scale over 2^32 / 80
            put(Param::SignalUnit, 128, s);
        }
        for (int k = 0; k < 4; ++k) {
            put(Param::DacMax, 10000000, k);
            put(Param::DacMin, -10000000, k);
        }
        put(Param::GenOutSelect, 2, 0);  // regulator 0 drives DAC 2
        put(Param::GenOutSelect, 3, 1);
        put(Param::GenSampleTime, 100, 0);
        put(Param::GenSampleTime, 100, 1);
    }
};

TEST_F(GenRegTest, DacValueOfADrivenOutputWidensItsRange) {
    put(Param::GenOutRangeMin, 0, 0);
    put(Param::GenOutRangeMax, 1000000, 0);
    set(Param::DacOut, 16384, 2);
    // 16384 x 10000000 / 32767 is about 5000152 microvolts, far above the maximum of 1000000. The
    // DAC write is carried out nevertheless, and the regulator driving the DAC adapts: maximum,
    // span, output value and register follow.
    EXPECT_EQ(csv(Param::GenOutRangeMax, 0), 5000152);
    EXPECT_EQ(csv(Param::GenOut, 0), 5000152);
    EXPECT_EQ(csv(Param::GenOutReg, 0), 16384);
    EXPECT_EQ(sets(Param::GenOutReg, 0), std::vector<int>{16384});
    EXPECT_EQ(sets(Param::GenOutMax, 0), std::vector<int>{5000152});
    EXPECT_EQ(csv(Param::GenOutSpan, 0), 5000152);
}

TEST_F(GenRegTest, DacValueOfAFreeOutputIsHeldToItsLimit) {
    put(Param::GenOutSelect, 28, 1);  // nothing drives DAC 3
    put(Param::DacMax, 5000000, 3);
    set(Param::DacOut, 32767, 3);
    // No regulator drives this DAC whose range could widen, so its own limit applies: 5000000 x
    // 32767 / 10000000 = 16383.5, rounded to 16384.
    EXPECT_EQ(csv(Param::DacOut, 3), 16384);
    EXPECT_EQ(sets(Param::DacOut, 3), std::vector<int>{16384});
    EXPECT_TRUE(sets(Param::GenOutReg, 1).empty());
}

TEST_F(GenRegTest, OutputSelectionIsRefusedWhenTakenOrRunning) {
    struct Case {
        const char* what;
        int other, running;
    };
    // Each row leaves one reason to refuse: first regulator 0 holds DAC 1 while regulator 1 is
    // stopped, then DAC 1 is free but regulator 1 runs.
    const Case cases[] = {{"DAC used by regulator 0", 1, 0}, {"regulator 1 running", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sink.clear();
        put(Param::GenOutSelect, c.other, 0);
        put(Param::GenRegOn, c.running, 1);
        put(Param::GenOutSelect, 3, 1);
        set(Param::GenOutSelect, 1, 1);
        EXPECT_EQ(csv(Param::GenOutSelect, 1), 3);
        EXPECT_EQ(sets(Param::GenOutSelect, 1), std::vector<int>{3});
        EXPECT_TRUE(sets(Param::GenOutReg, 1).empty());
    }
}

TEST_F(GenRegTest, OutputSelectionTakesOverTheDacValue) {
    put(Param::GenOutSelect, 2, 0);
    put(Param::GenRegOn, 0, 1);
    put(Param::DacOut, 3277, 1);  // about 1 V
    put(Param::GenOutRangeMin, 0, 1);
    put(Param::GenOutRangeMax, 500000, 1);
    set(Param::GenOutSelect, 1, 1);
    EXPECT_EQ(csv(Param::GenOutSelect, 1), 1);
    // The regulator starts from the value the DAC already has, so the output does not jump. 3277
    // is about 1000092 microvolts, twice the maximum of 500000, and the range is widened to hold
    // it.
    EXPECT_EQ(csv(Param::GenOutReg, 1), 3277);
    EXPECT_EQ(csv(Param::GenOutRangeMax, 1), 1000092);
    EXPECT_EQ(csv(Param::GenOut, 1), 1000092);
}

TEST_F(GenRegTest, OutputValueOutsideTheRangeIsRefused) {
    put(Param::GenOutRangeMin, 0, 0);
    put(Param::GenOutRangeMax, 1000000, 0);
    put(Param::GenOut, 200000, 0);
    set(Param::GenOut, 2000000, 0);
    EXPECT_EQ(csv(Param::GenOut, 0), 200000);
    EXPECT_EQ(lastAck(Param::GenOut, 0), 200000);
    EXPECT_TRUE(sets(Param::GenOutReg, 0).empty());
    set(Param::GenOut, 500000, 0);
    EXPECT_EQ(sets(Param::GenOutReg, 0), std::vector<int>{1638});
    EXPECT_EQ(csv(Param::DacOut, 2), 1638);
}

TEST_F(GenRegTest, ActuatorOutputTakesItsRangeInMicrovolts) {
    // Actuator limits in output units: X -2.5 V .. 5 V, Y -1.25 V .. 2.5 V.
    put(Param::PiezoMinX, -8192);
    put(Param::PiezoMaxX, 16384);
    put(Param::PiezoMinY, -4096);
    put(Param::PiezoMaxY, 8192);
    // Two scales are in play. Actuator limits convert with 32768, so 16384 is exactly 5000000. The
    // output register uses 32767 and drops the fraction: 4000000 gives 13106.8 and then 13106,
    // -1000000 gives -3276.7 and then -3276.
    struct Case {
        int output, min, max, inside, reg;
    } cases[] = {{28, -2500000, 5000000, 4000000, 13106}, {29, -1250000, 2500000, -1000000, -3276}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        sink.clear();
        put(Param::GenOutSelect, 3, 1);
        put(Param::GenOutRangeMin, -3000000, 1);
        put(Param::GenOutRangeMax, 6000000, 1);
        set(Param::GenOutSelect, c.output, 1);
        EXPECT_EQ(csv(Param::GenOutSelect, 1), c.output);
        EXPECT_EQ(csv(Param::GenOutRangeMin, 1), c.min);
        EXPECT_EQ(csv(Param::GenOutRangeMax, 1), c.max);
        EXPECT_EQ(csv(Param::GenOutSpan, 1), c.max - c.min);
        set(Param::GenOut, c.inside, 1);
        EXPECT_EQ(csv(Param::GenOut, 1), c.inside);
        EXPECT_EQ(sets(Param::GenOutReg, 1), std::vector<int>{c.reg});
        set(Param::GenOutRangeMax, 9000000, 1);
        EXPECT_EQ(csv(Param::GenOutRangeMax, 1), c.max) << "held to the actuator's limit";
    }
}

TEST_F(GenRegTest, CoupledIntegralGainBeyondTheLimitIsRefused) {
    put(Param::GenCoupling, 1, 0);
    // With a ratio of 2 the requested Ki would ask for a Kp of 400000000. The refusal covers both
    // gains: the old 10 goes back to the controller and Kp keeps its 20.
    put(Param::GenCouplingRatio, 2, 0);
    put(Param::GenKi, 10, 0);
    put(Param::GenKp, 20, 0);
    set(Param::GenKi, 200000000, 0);
    EXPECT_EQ(csv(Param::GenKi, 0), 10);
    EXPECT_EQ(sets(Param::GenKi, 0), std::vector<int>{10});
    EXPECT_EQ(csv(Param::GenKp, 0), 20);
}

TEST_F(GenRegTest, IntegralRegisterBeyondSixtyThreeBitsIsMinusOne) {
    // A signal factor of 1 in place of 53687091 and a sample time 10000 times longer push the
    // register past 63 bits. It then holds -1, all bits set, which reads as -1 in both words.
    put(Param::SignalFactor, 1, 0);
    put(Param::GenSampleTime, 1000000, 0);
    set(Param::GenKi, 100000, 0);
    EXPECT_EQ(csv(Param::GenKiRegLo, 0), -1);
    EXPECT_EQ(csv(Param::GenKiRegHi, 0), -1);
}

TEST_F(GenRegTest, StageGainOfZeroConvertsLikeOne) {
    ProcCsGenReg p(1);
    p.setContext(&factory->context());
    EXPECT_EQ(p.calcGainReg(0, 0), p.calcGainReg(1, 0));
    set(Param::StageGain, 0, 3);
    EXPECT_EQ(csv(Param::StageGainLo, 3), low(p.calcGainReg(1, 0)));
    EXPECT_EQ(csv(Param::StageGainHi, 3), high(p.calcGainReg(1, 0)));
    EXPECT_EQ(csv(Param::StageGain, 3), 1);
}

TEST_F(GenRegTest, StageIndicesBelowThreeAreNotServed) {
    put(Param::StageGain, 7, 1);
    set(Param::StageGain, 9, 1);
    // An index that is not served keeps its stored gain, and the old 7 is sent to the controller
    // in place of the requested 9.
    EXPECT_EQ(csv(Param::StageGain, 1), 7);
    EXPECT_EQ(sets(Param::StageGain, 1), std::vector<int>{7});
    EXPECT_TRUE(sets(Param::StageGainLo, 1).empty());
}

TEST_F(GenRegTest, RangeGetAnswersWithTheControllerValue) {
    put(Param::GenOutRangeMax, 3000, 0);
    // The minimum is placed in the controller's image only, so it is the get that brings it over.
    // Span and centre are then rebuilt: 3000 - 1000 = 2000 and (1000 + 3000) / 2 = 2000.
    uc->getElement(Param::GenOutMin)->setInt32(1000, 0);
    get(4311, 0);
    EXPECT_EQ(lastAck(Param::GenOutRangeMin, 0), 1000);
    EXPECT_EQ(csv(Param::GenOutSpan, 0), 2000);
    EXPECT_EQ(csv(Param::GenOutCentre, 0), 2000);
}

TEST_F(GenRegTest, ControllerOutputReachesTheSelectedDac) {
    tell(Param::GenOutReg, 3277, 0);
    // 3277 x 10000000 / 32767 is 1000091.56 and this path drops the fraction, whereas
    // OutputSelectionTakesOverTheDacValue expects 1000092 from the same DAC value.
    EXPECT_EQ(csv(Param::GenOut, 0), 1000091);
    EXPECT_EQ(csv(Param::DacOut, 2), 3277);
    EXPECT_EQ(lastAck(Param::DacOut, 2), 3277);
}

TEST_F(GenRegTest, RetriggerRunsEveryIndexAgain) {
    put(Param::GenOutRangeMin, 0, 0);
    put(Param::GenOutRangeMax, 1000000, 0);
    put(Param::GenOut, 500000, 0);
    put(Param::GenOutRangeMin, 0, 1);
    put(Param::GenOutRangeMax, 1000000, 1);
    put(Param::GenOut, 250000, 1);
    ProcCsGenReg p(1);
    p.setContext(&factory->context());
    // The return value counts the indices that ran. Both outputs were only stored by put, so the
    // register telegrams come from this call: 250000 x 32767 / 10000000 = 819.175 gives 819, and
    // twice the voltage 1638.
    EXPECT_EQ(p.RetriggerEvents(4310), 2);
    EXPECT_EQ(sets(Param::GenOutReg, 0), std::vector<int>{1638});
    EXPECT_EQ(sets(Param::GenOutReg, 1), std::vector<int>{819});
}

}  // namespace
