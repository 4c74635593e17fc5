/*
 * Checks the conversions between physical, display and register values, and the helpers that
 * derive trigger, Q control and filter parameters from them. Tests add the parameters they need to
 * the fixture's images, put input values there, call one SetpointUnits method and compare the
 * stored results with the telegrams in the recording sink. Stored values survive between the cases
 * of a loop while the sink is cleared, and some expectations depend on that. Where a result
 * carries scaling, the metadata of its channel and the tag in the telegram's CNo are checked as
 * well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "base/params.h"
#include "server/engine/setpointunits.h"
#include "server/tests/helperfixture.h"

namespace {

using UnitConversion = HelperTest;
using SlaveTrigger = HelperTest;
using QControl = HelperTest;

// (address, index) of every SET queued for the controller.
std::set<std::pair<int, int>> setTargets(const RecordingSink& sink) {
    // A set merges repeated sends of one element, so a value that is sent and then forced counts
    // as one target.
    std::set<std::pair<int, int>> out;
    for (const auto& t : sink.toController) out.insert({t.Addr, t.Index});
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit conversions

TEST_F(UnitConversion, MicrovoltsDacAndBack) {
    // Full scale is 32767 for 10 V: 1000000 * 32767 / 10000000 = 3276.7, rounded to 3277. The rows
    // at 152.6 lie just above half a step (0.50002) and show that negative values round as mirror
    // images of positive ones.
    struct Case {
        double uV;
        int dac;
    } cases[] = {{1000000, 3277}, {-1000000, -3277}, {0.1, 0},
                 {152.6, 1},      {-152.6, -1},      {10000000, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uV);
        EXPECT_EQ(c.dac, SetpointUnits(p).uV2Dac(c.uV));
    }
    // The way back is not exact, because the DAC value was rounded: 3277 * 10000000 / 32767 is
    // about 91.6 uV above the original 1 V.
    EXPECT_NEAR(1000091.5556, SetpointUnits(p).dac2uV(3277), 1e-4);
    EXPECT_DOUBLE_EQ(0.0, SetpointUnits(p).dac2uV(0));
}

TEST_F(UnitConversion, FrequencyAndZ) {
    put(Param::DdsResolution, 11);  // 2^32 DDS units per clock
    put(Param::DdsClock, 100000000);
    // 1000000 mHz is 1000 Hz, and 1000 * 2^32 / 100000000 = 42949.67, rounded to 42950. One mHz is
    // only 0.04 units and becomes 0.
    struct Case {
        int mHz, da;
    } cases[] = {{1000000, 42950}, {0, 0}, {-1000, -43}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mHz);
        EXPECT_EQ(c.da, SetpointUnits(p).mHz2Da(c.mHz));
    }
    put(Param::ZFullScale, 3 << 19);  // 3 pm per unit
    EXPECT_EQ(9, SetpointUnits(p).v2pm_Z(3));
    EXPECT_EQ(-3, SetpointUnits(p).v2pm_Z(-1));
    // 8 pm / 3 pm per unit = 2.67, which rounds to 3 and does not truncate to 2; the negative
    // value mirrors it.
    EXPECT_EQ(3, SetpointUnits(p).pm2V_Z(8));
    EXPECT_EQ(-3, SetpointUnits(p).pm2V_Z(-8));
}

// ---------------------------------------------------------------------------
// Set points

class SetpointTest : public HelperTest {
protected:
    // Adds the rows that the set point methods read or write, with as many elements as the tests
    // need, and then one signal whose factor, offset and unit give results that are easy to tell
    // apart.
    void SetUp() override {
        HelperTest::SetUp();
        spec.code = 0x40000000;  // no family scaling: the stored signal scaling holds
        for (int a : {4165, 4166, 4167}) add(a, 8);
        for (int a : {120, 123, 485, 4319}) add(a, 5);
        for (int a : {98,  99,  113, 122, 129,  145,  172,  173,  201,  230, 232, 236, 244,  245,
                      250, 530, 531, 545, 4177, 4178, 4179, 4181, 4182, 727, 728, 740, 5644, 5645})
            add(a);
        for (int a = 5632; a <= 5642; ++a) add(a);
        for (int a : {452, 456, 4306, 4309}) add(a, 2);
        for (int a : {602, 603, 606, 607, 5379, 5380}) add(a, 4);
        put(Param::SignalFactor, 2000, 2);  // signal 2: 2000 per unit, offset 100, in V
        put(Param::SignalOffset, 100, 2);
        put(Param::SignalUnit, 640, 2);
        put(Param::ZRegAuxFactor, 5000, 0);
        put(Param::ZRegAuxFactor2, 10000, 0);
        // 3277 DAC units are about 1 V, so the second auxiliary factor comes out almost equal to
        // the signal factor.
        put(Param::LfAmpl, 3277);
    }
};

TEST_F(SetpointTest, DisplayToRegisterWithCompanions) {
    // Display values count 10000 per unit, so 5000 stands for 0.5.
    put(Param::ZSetpointDisp, 5000);
    SetpointUnits(p).sendSingleSetpoint(122, 0, 0, 2, 99, 4177, 4181, 4182, false);
    EXPECT_EQ(1100, csv(Param::ZSetpoint));  // 0.5 * 2000 + 100
    EXPECT_EQ(1100, sets(Param::ZSetpoint).back());
    EXPECT_EQ((std::vector<int>{-100, -100}), sets(Param::ZSetpointOffsetReg))
        << "sent, then forced";
    // The companion is the register value without the offset: 1100 - 100.
    EXPECT_EQ(1000, csv(Param::ZSetpointCompanion));
    EXPECT_EQ(640, csv(Param::ZSetpointUnit));
    EXPECT_EQ(2000, lastAck(Param::ZSetpointPhys));
    EXPECT_EQ(100, lastAck(Param::ZSetpointOffset));
    EXPECT_TRUE(sets(Param::ZSetpointPhys).empty() && sets(Param::ZSetpointOffset).empty())
        << "client side only";
    EXPECT_EQ(1000, csv(Param::ZRegAuxReg, 0));   // 2000 * 5000 / 10000
    EXPECT_EQ(2000, csv(Param::ZRegAuxReg2, 0));  // 1 * 2000 * 3277 / 3276.7

    sink.clear();
    // With the final argument true the offset is left out: the register gets 0.5 * 2000 = 1000 and
    // the offset register 0. With -1 for the third argument and the last three addresses, no
    // auxiliary register is sent.
    SetpointUnits(p).sendSingleSetpoint(122, 0, -1, 2, 99, -1, -1, -1, true);
    EXPECT_EQ(1000, csv(Param::ZSetpoint));
    EXPECT_EQ(0, csv(Param::ZSetpointOffsetReg));
    EXPECT_TRUE(sets(Param::ZRegAuxReg).empty());
}

TEST_F(SetpointTest, RegisterToDisplay) {
    // The inverse of the previous test: (1100 - 100) / 2000 = 0.5 gives 5000 and (-900 - 100) /
    // 2000 = -0.5 gives -5000. Without the offset, 1100 / 2000 = 0.55 gives 5500, and the
    // companion equals the register.
    struct Case {
        bool noOffset;
        int reg, display, companion;
    } cases[] = {{false, 1100, 5000, 1000}, {true, 1100, 5500, 1100}, {false, -900, -5000, -1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        put(Param::ZSetpoint, c.reg);
        sink.clear();
        SetpointUnits(p).sendSetpointDisp(122, 0, 0, 2, 99, 4177, 4181, 4182, c.noOffset);
        EXPECT_EQ(c.display, csv(Param::ZSetpointDisp));
        EXPECT_EQ(c.companion, csv(Param::ZSetpointCompanion));
        // The companion goes out twice in this direction too, while the unit is not sent at all.
        EXPECT_EQ((std::vector<int>{c.companion, c.companion}), sets(Param::ZSetpointCompanion));
        EXPECT_TRUE(sets(Param::ZSetpointUnit).empty());
    }
    put(Param::SignalFactor, 0, 2);  // no scaling: the display keeps its value
    put(Param::ZSetpoint, 1234);
    SetpointUnits(p).sendSetpointDisp(122, 0, 0, 2, 99, 4177, 4181, 4182, false);
    // -5000 is left over from the last case of the loop: a zero factor would divide by zero, so
    // the conversion is skipped and traced.
    EXPECT_EQ(-5000, csv(Param::ZSetpointDisp));
    EXPECT_TRUE(trace->contains("Set point display: division"));
}

TEST_F(SetpointTest, AllSetpointsKeepTheRegisterFormForFeedbackOnlyRows) {
    addSignal(1, 16);
    put(Param::SignalFactor, 1000, 1);
    put(Param::ZInputSignal, 2);         // Z signal
    put(Param::ZSetpoint, 1100);         // register of 122
    put(Param::LkinSetpointDisp, 3000);  // display of 244
    put(Param::LkinSetpoint, 7);
    // With true, the Z row is converted from register to display, while the other row still goes
    // from display to register: 0.3 * 1000 = 300, replacing the 7.
    SetpointUnits(p).sendSetpoints(true);
    EXPECT_EQ(5000, csv(Param::ZSetpointDisp)) << "display form from the register";
    EXPECT_EQ(300, csv(Param::LkinSetpoint)) << "244 still goes to its register";
    EXPECT_EQ(3000, csv(Param::LkinSetpointDisp));
    EXPECT_TRUE(messageCodes().empty());

    put(Param::ZSetpointDisp, 2000);
    // With false, the Z row goes from display to register as well, so the new display value now
    // wins.
    SetpointUnits(p).sendSetpoints(false);
    EXPECT_EQ(500, csv(Param::ZSetpoint));  // 0.2 * 2000 + 100
}

// ---------------------------------------------------------------------------
// Slave trigger, Q control

TEST_F(SlaveTrigger, RangeAndStepFromCountAndDivider) {
    add(Param::SlaveTrgDivider, 3);
    add(Param::SlaveTrgPoints, 3);
    add(Param::SlaveTrgRange);
    // A positive divider splits the points in whole numbers: 100 / 7 = 14, spanning 14 * 7 = 98
    // with its centre at 49. Zero and negative dividers leave the range at 100; the span is still
    // points times divider, so -3 gives -300 and a centre of -150.
    struct Case {
        int n, k, m, physX, offsetX;
    } cases[] = {{100, 0, 100, 0, 0}, {100, 7, 14, 98, 49}, {100, -3, 100, -300, -150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "/" << c.k);
        put(Param::SlaveTrgPoints, c.n, 1);
        put(Param::SlaveTrgDivider, c.k, 1);
        sink.clear();
        SetpointUnits(p).updateSlaveTrigger(1);
        EXPECT_EQ(c.m, csv(Param::SlaveTrgRange));
        ASSERT_EQ(1u, sets(Param::SlaveTrgRange).size());
        // The metadata tag sits in the upper 16 bits of CNo; a zero there would send the range
        // without its scaling.
        const unsigned tag = static_cast<unsigned>(sink.toController[0].CNo) >> 16;
        EXPECT_NE(0u, tag);
        MetaDataSet now = metadata.current(1);
        EXPECT_EQ(1, now.value(MetaKey::DataOrder));
        EXPECT_EQ(c.physX, now.value(MetaKey::DataPhysX));
        EXPECT_EQ(c.offsetX, now.value(MetaKey::DataOffsetX));
        EXPECT_EQ(c.m, now.value(MetaKey::DataRangeX));
        EXPECT_FALSE(metadata.current(0).contains(MetaKey::DataRangeX)) << "channel 1 only";
    }
}

TEST_F(QControl, AmplitudesAreClampedToTheOutputRange) {
    spec.code = 0x40000000;
    addSignal(14, 14);
    add(Param::ChanADC, 2);
    // Signal 14 is assigned to channel 1, which is why its metadata is looked up there at the end.
    put(Param::ChanADC, 14, 1);
    for (int a : {249, 537, 562, 560, 359, 852, 853, 541, 564, 565, 566}) add(a);
    // Amplitudes are limited to 0 to 524287 and scaled to 65535 for the Q control registers: 1000
    // * 65535 / 524287 = 125. With Q control off, hi and lo are 65535 and 0. With it on, factors
    // 250 and 750 swap 65535 and 32768 between them.
    struct Case {
        const char* name;
        bool outputOnly;
        int a, b, on, c;
        int a249, a537, q564, q541, hi, lo;
    } cases[] = {
        {"in range", false, 1000, 2000, 0, 0, 1000, 2000, 125, 250, 65535, 0},
        {"clamped", false, -5, 1000000, 1, 250, 0, 524287, 0, 65535, 65535, 32768},
        {"upper half", false, 1000, 1000, 1, 750, 1000, 1000, 125, 125, 32768, 65535},
        {"outputs only", true, 1000000, -100, 0, 0, 1000000, 0, 125, 0, 32768, 65535},
    };
    // The order of the cases matters: the last one does not touch hi and lo, so it expects the
    // values left by the case before it, not the 65535 and 0 that Q control off would give.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(Param::ExcAmpl, c.a);
        put(Param::ExcAmplAlt, c.b);
        put(Param::QControlOn, c.on);
        put(Param::QControlFactor, c.c);
        sink.clear();
        // The procedure is expected to be finished after the calculation, so each case gets a
        // fresh one with its own context.
        HelperProbe q;
        q.setContext(&context);
        SetpointUnits(q).calcQControl(c.outputOnly);
        EXPECT_TRUE(q.isFinished());
        EXPECT_EQ(c.a249, csv(Param::ExcAmpl));
        EXPECT_EQ(c.a537, csv(Param::ExcAmplAlt));
        EXPECT_EQ(c.q541, csv(Param::QControlAmplAlt));
        EXPECT_EQ(c.hi, csv(Param::QControlHi));
        EXPECT_EQ(c.lo, csv(Param::QControlLo));
        // In this mode ExcAmpl keeps its 1000000 unclamped, while the alternative amplitude is
        // still limited to 0 and its register is updated.
        if (c.outputOnly) {
            EXPECT_TRUE(sets(Param::QControlAmpl).empty());
            EXPECT_TRUE(sets(Param::QControlHi).empty());
        } else {
            EXPECT_EQ(std::vector<int>{c.q564}, sets(Param::QControlAmpl));
            for (const auto& t : sink.toController) {
                if (t.Addr == 564) {
                    EXPECT_NE(0, t.CNo >> 16) << "with the scaling of signal 14";
                }
            }
            EXPECT_EQ(1, metadata.current(1).value(MetaKey::DataPhysVal));
        }
    }
}

// ---------------------------------------------------------------------------
// Filters

class FilterTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        add(Param::FilterCoeffB, 32);
        add(Param::FilterCoeffA, 32);
        add(Param::FilterShift);
    }
    // The tap values as stored in the client image, after rounding to integers.
    std::vector<int> taps() {
        std::vector<int> out;
        for (int k = 0; k < 32; ++k) out.push_back(csv(Param::FilterCoeffB, k));
        return out;
    }
};

TEST_F(FilterTest, FirTapsAreSymmetricAndSumToFullScale) {
    // A cutoff of 0 must pass the same checks as the ordinary ones, so it may not end in empty or
    // unscaled taps.
    struct Case {
        int sampleRate, cutoff;
    } cases[] = {{1000, 0}, {1000, 100}, {48000, 12000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        sink.clear();
        SetpointUnits(p).calcFirCoeff(c.sampleRate, c.cutoff);
        std::set<std::pair<int, int>> expected;
        for (int k = 0; k < 32; ++k) expected.insert({464, k});
        EXPECT_EQ(expected, setTargets(sink));
        const std::vector<int> h = taps();
        // Summed in 64 bits, because partial sums of taps this large could leave the range of an
        // int.
        long long sum = 0;
        for (int k = 0; k < 32; ++k) {
            sum += h[k];
            // Mirrored taps may differ by one count from rounding.
            EXPECT_NEAR(h[k], h[31 - k], 1) << k;
            EXPECT_LT(h[k], 2147483647);
            EXPECT_EQ(h[k], sets(Param::FilterCoeffB, k).back())
                << "the forced send carries the tap";
        }
        // The taps add up to a gain of one at zero frequency; the tolerance allows one count of
        // rounding for each of the 32 taps.
        EXPECT_NEAR(2147483647.0, static_cast<double>(sum), 32.0);
        EXPECT_GT(h[15], h[0]);
    }
}

TEST_F(FilterTest, IirSendsOnlyTheCoefficientsOfItsOrder) {
    // An order n needs the numerator coefficients 0 to n and the feedback coefficients 0 to n - 1.
    // An order of -1 sends no coefficients, only the shift.
    struct Case {
        int order;
        std::set<std::pair<int, int>> targets;
    } cases[] = {
        {1, {{464, 0}, {464, 1}, {465, 0}, {471, 0}}},
        {2, {{464, 0}, {464, 1}, {464, 2}, {465, 0}, {465, 1}, {471, 0}}},
        {-1, {{471, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        sink.clear();
        SetpointUnits(p).calcIirCoeff(1000, 250, c.order);
        EXPECT_EQ(c.targets, setTargets(sink));
        EXPECT_EQ(1, csv(Param::FilterShift));
        if (c.order == 1) {
            // A cutoff at a quarter of the sample rate makes tan(pi / 4) = 1, so both numerator
            // coefficients are one half of full scale and the feedback term vanishes.
            EXPECT_EQ(1073741823, csv(Param::FilterCoeffB, 0));
            EXPECT_EQ(csv(Param::FilterCoeffB, 0), csv(Param::FilterCoeffB, 1));
            EXPECT_EQ(0, csv(Param::FilterCoeffA, 0));
        }
        if (c.order == 2) {
            EXPECT_EQ(628983397, csv(Param::FilterCoeffB, 0));  // full scale / (2 + sqrt 2)
            // The feedback coefficients are stored with the sign reversed: the second one is about
            // 0.17 in the usual form and negative here.
            EXPECT_LT(csv(Param::FilterCoeffA, 1), 0);
            EXPECT_LT(csv(Param::FilterCoeffB, 2), csv(Param::FilterCoeffB, 0))
                << "b2 carries the correction";
        }
    }
}

TEST_F(FilterTest, IirShiftGrowsWithTheLargestCoefficient) {
    // A cutoff near the sample rate gives a1 close to -2 for the second order.
    SetpointUnits(p).calcIirCoeff(1000, 499, 2);
    // A coefficient near 2 in size does not fit the range that shift 1 allows, so one more bit is
    // needed.
    EXPECT_EQ(2, csv(Param::FilterShift));
    // The first-order feedback coefficient is about 0.994, just below 1, so the shift must come
    // back down from the 2 left by the previous call.
    SetpointUnits(p).calcIirCoeff(1000, 1, 1);
    EXPECT_EQ(1, csv(Param::FilterShift));
}
