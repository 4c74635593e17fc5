/*
 * Checks the calculation helpers DataScaling, FftStepScanMeta, SetpointUnits and OutputLimits, and
 * the fixed SignalScales table, against worked numbers. A test sets up parameters with add and
 * put, builds a helper around the fixture's p, calls one method and compares what it left behind:
 * values in the client image (csv), telegrams in the sink (lastAck, sets), entries in a
 * MetaDataSet, or lines in the trace. Most tests run a table of cases on one fixture, so
 * parameters that a case sets stay in force for the next one unless they are put back.
 */
#include "server/engine/prochelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/params.h"
#include "server/engine/datascaling.h"
#include "server/engine/fftmeta.h"
#include "server/engine/outputlimits.h"
#include "server/engine/setpointunits.h"
#include "server/tests/helperfixture.h"

namespace {

using ChannelLookup = HelperTest;
using DataScalingTest = HelperTest;
using LockinResolutions = HelperTest;
using SpecDisplay = HelperTest;
using FftMetadata = HelperTest;
using StepScanMetadata = HelperTest;
using GuardedDivision = HelperTest;

}  // namespace

// ---------------------------------------------------------------------------
// Fixed tables

TEST(SignalScales, ScaleOfKeyZeroAndDefaultsForOthers) {
    EXPECT_DOUBLE_EQ(6470.866094462639, SignalScales::getScale(0));
    // Keys without an entry, negative ones included, get the neutral scale 1.0, so a caller can
    // multiply without checking the key first.
    EXPECT_DOUBLE_EQ(1.0, SignalScales::getScale(5));
    EXPECT_DOUBLE_EQ(1.0, SignalScales::getScale(-1));
    EXPECT_DOUBLE_EQ(0.0, SignalScales::getOffset(0));
}

TEST_F(SpecDisplay, TableOfKinds) {
    struct Case {
        int kind;
        double scale;
        int unit;
    } cases[] = {{0, 3276.7, 640},  {3, 3276.7, 640}, {4, 1.0, 128},     {23, 1.0, 128},
                 {24, 1000.0, 896}, {25, 1.0, 128},   {26, 1000.0, 381}, {27, 1000.0, 896},
                 {28, 1.0, 128},    {30, 1.0, 128},   {-1, 1.0, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Starts from 0, which no case expects, so an output that the call fails to write shows up
        // as a mismatch.
        double scale = 0;
        int unit = 0;
        DataScaling::calcSpecDispScaling(c.kind, &scale, &unit);
        EXPECT_DOUBLE_EQ(c.scale, scale);
        EXPECT_EQ(c.unit, unit);
    }
    DataScaling::calcSpecDispScaling(26, nullptr, nullptr);  // either output may be null
}

TEST_F(SpecDisplay, UpdateSpecParamAcknowledgesTheUnitOfTheChannelsKind) {
    add(Param::SpecKind, 3);
    add(Param::SpecUnit, 3);
    put(Param::SpecKind, 26, 1);
    // The value comes before the index: element 2 gets kind 2, which leads to unit 640, while kind
    // 26 in element 1 leads to 381.
    put(Param::SpecKind, 2, 2);
    DataScaling(p).updateSpecParam(1);
    DataScaling(p).updateSpecParam(2);
    EXPECT_EQ(381, csv(Param::SpecUnit, 1));
    EXPECT_EQ(381, lastAck(Param::SpecUnit, 1));
    EXPECT_EQ(640, lastAck(Param::SpecUnit, 2));
    EXPECT_TRUE(sink.toController.empty()) << "client side only";
    // An index outside the array is answered with message 16 instead of an access to the
    // parameter.
    DataScaling(p).updateSpecParam(-1);
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
}

// ---------------------------------------------------------------------------
// Channel lookups

TEST_F(ChannelLookup, MasksByTriggerSignalSourceAndAlgorithm) {
    // The arguments are id and type. The ordinal that the lookups take is the position among
    // entries of the same type: triggers 1 and 2 both have type 8 and so get ordinals 0 and 1,
    // while trigger 3 is ordinal 0 of type 4.
    addTrigger(1, 8);
    addTrigger(2, 8);
    addTrigger(3, 4);
    addSignal(10, 15);
    addSignal(11, 15);
    addSignal(12, 19);
    spec.dataGroups[5].id = 5;
    spec.dataGroups[5].algorithm = 7;
    spec.dataGroups[6].id = 6;
    spec.dataGroups[6].algorithm = 2;
    add(Param::ChanConnect, 34);
    add(Param::ChanADC, 34);
    add(Param::ChanDGroup, 34);
    put(Param::ChanConnect, 2, 0);   // type 8, ordinal 1
    put(Param::ChanConnect, 1, 33);  // type 8, ordinal 0: bit 1
    put(Param::ChanConnect, 3, 4);
    put(Param::ChanADC, 11, 2);  // type 15, ordinal 1
    put(Param::ChanADC, 12, 3);
    put(Param::ChanADC, 10, 5);
    put(Param::ChanDGroup, 5, 1);
    put(Param::ChanDGroup, 5, 7);
    put(Param::ChanDGroup, 6, 8);
    put(Param::ChanDGroup, 99, 9);  // unknown group

    // Bit n of the result stands for channel n. Channel 0 holds trigger 2 and channel 33 holds
    // trigger 1, both of type 8; channel 33 lands on bit 1 (33 - 32), which gives 0x1 + 0x2 = 0x3.
    // An ordinal of -1 accepts every entry of the type.
    EXPECT_EQ(0x3, DataScaling(p).findChannelsByTrgType(8, -1));
    EXPECT_EQ(0x2, DataScaling(p).findChannelsByTrgType(8, 0));
    EXPECT_EQ(0x1, DataScaling(p).findChannelsByTrgType(8, 1));
    EXPECT_EQ(0x10, DataScaling(p).findChannelsByTrgType(4, -1));
    // Signals 11 and 10 have type 15 and sit on channels 2 and 5: 0x4 + 0x20 = 0x24. Signal 12 on
    // channel 3 has type 19 and is left out.
    EXPECT_EQ(0x24, DataScaling(p).findChannelsByAdcType(15, -1));
    EXPECT_EQ(0x4, DataScaling(p).findChannelsByAdcType(15, 1));
    EXPECT_EQ(0x8, DataScaling(p).findChannelsByAdc(12));
    // The way from channel to algorithm leads through the data group: channels 1 and 7 hold group
    // 5, whose algorithm is 7, so 0x2 + 0x80 = 0x82. Channel 9 names a group that is not in the
    // spec and yields 0.
    EXPECT_EQ(0x82, DataScaling(p).findChannelsByAlgorithm(7));
    EXPECT_EQ(7, DataScaling(p).findAlgorithmByChannel(7));
    EXPECT_EQ(2, DataScaling(p).findAlgorithmByChannel(8));
    EXPECT_EQ(0, DataScaling(p).findAlgorithmByChannel(9));
}

TEST_F(ChannelLookup, ProductWithoutChannelParametersHasNoChannels) {
    // None of the channel parameters was added here. The lookups must treat that as no channels,
    // not as an error.
    EXPECT_EQ(0, DataScaling(p).findChannelsByTrgType(8, -1));
    EXPECT_EQ(0, DataScaling(p).findChannelsByAdc(0));
    EXPECT_EQ(0, DataScaling(p).findAlgorithmByChannel(3));
}

// ---------------------------------------------------------------------------
// Data scaling

TEST_F(DataScalingTest, TableOfFamiliesAndSignalTypes) {
    // The product code selects the family of scalings, then the signal type selects the row. Some
    // rows also read parameters: for the single channel form of type 24, bit 0x10 of parameter 359
    // gives 11340000, and with 0x20 instead it is 12352500. The angle form of type 38 depends on
    // the ordinal as well: with 1800 set, ordinal 2 gives 1000 and ordinal 1 gives 1000000.
    struct Case {
        const char* name;
        int64_t code;
        int type;
        int ordinal;
        std::vector<std::pair<int, int>> params;
        int phys, unit, offset, encoding;
    } cases[] = {
        {"plain type 2", 0x8, 2, 0, {}, 1, 3200, 0, 0},
        {"type 3 on a scanning product", 0x8, 3, 0, {}, 2147483647, 128, 0, 0},
        {"type 3 on the core", 0x40000000, 3, 0, {}, 2147483647, 128, 0, 0},
        {"type 3 on a calibrated product", 0x2000, 3, 0, {}, 2147483647, 128, 0, 0},
        {"type 1 keeps the defaults", 0x8, 1, 0, {}, 1, 128, 0, 0},
        {"no family", 0x40000000, 24, 0, {}, 1, 128, 0, 0},
        {"type 24 two channel", 0x8, 24, 0, {}, 1000000000, 1151, 0, 5},
        {"type 24 single, hw bit", 0x800000, 24, 0, {{359, 0x10}}, 11340000, 1151, 0, 5},
        {"type 24 single, no hw bit", 0x800000, 24, 0, {{359, 0x20}}, 12352500, 1151, 0, 5},
        {"type 26", 0x40, 26, 0, {}, 1000000000, 1151, 0, 9},
        {"type 27", 0x80, 27, 0, {}, 1000000000, 1151, 0, 10},
        {"type 52", 0x8, 52, 0, {}, 8127, 2177, 0, 0},
        {"lomvi 55", 0x4000, 55, 0, {{16709, 77}}, 77, 4481, 0, 0},
        {"lomvi 57", 0x100, 57, 0, {}, 1, 4480, 0, 0},
        {"lomvi falls back", 0x4000, 25, 0, {}, 1000000000, 1151, 0, 7},
        {"nelko 10", 0x20, 10, 0, {}, 53687091, 640, 0, 0},
        {"nelko 54", 0x20, 54, 0, {}, 6554, 383, 0, 8},
        {"zeph 38 angle", 0x2, 38, 2, {{1800, 1}}, 1000, 2430, 0, 6},
        {"zeph 38 plain", 0x2, 38, 1, {{1800, 1}}, 1000000, 382, 0, 6},
        {"zeph 43", 0x2, 43, 0, {}, 4194, 1406, 0, 0},
        {"raxi 30 angle", 0x1000000, 30, 1, {{1800, 1}, {1801, 1}}, 1000, 2430, 0, 0},
        {"raxi 38 no angle", 0x1000000, 38, 0, {{1800, 1}, {1801, 1}}, 1000000, 382, 0, 6},
        {"raxi 31", 0x1000000, 31, 0, {}, 54613, 640, 0, 0},
        {"raxi 37", 0x1000000, 37, 0, {{1676, 400000000}, {1677, 800000000}}, -81920000, 383, 0, 0},
        {"raxi 41", 0x1000000, 41, 0, {}, 1000, 1662, 0, 0},
        {"raxi other", 0x1000000, 60, 0, {}, 1, 128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec.code = c.code;
        for (auto [a, v] : c.params) put(a, v);
        MetaDataSet set(1);
        // Without a source signal (-1) the type and ordinal passed in are used directly.
        EXPECT_TRUE(DataScaling(p).calcDataScaling(&set, -1, c.type, c.ordinal));
        // The second argument is the result for a missing key. With -1 a missing offset or
        // encoding cannot pass for the expected 0.
        EXPECT_EQ(c.phys, set.value(MetaKey::DataPhysVal, -1));
        EXPECT_EQ(c.unit, set.value(MetaKey::DataUnitVal, -1));
        EXPECT_EQ(c.offset, set.value(MetaKey::DataOffsetVal, -1));
        EXPECT_EQ(c.encoding, set.value(MetaKey::DataEncoding, -1));
        EXPECT_EQ(4, set.size());
        // Put back to 0, or a parameter such as 1800 would switch later cases to the angle form.
        for (auto [a, v] : c.params) put(a, 0);
    }
}

TEST_F(DataScalingTest, SignalIsResolvedToItsTypeAndOrdinal) {
    spec.code = 0x2;
    addSignal(20, 38);
    addSignal(21, 38);
    addSignal(22, 38);
    // The three signals share type 38, so their ordinals are 0, 1 and 2 in the order of their ids.
    // With the angle switch on, only the ordinal decides between the next two results.
    put(Param::RaxiAngleEn, 1);
    MetaDataSet set;
    EXPECT_TRUE(DataScaling(p).calcDataScaling(&set, 22, -1, -1));  // ordinal 2: angle form
    EXPECT_EQ(1000, set.value(MetaKey::DataPhysVal));
    // The same set is used again: the new value has to replace the 1000 stored by the call before.
    EXPECT_TRUE(DataScaling(p).calcDataScaling(&set, 21, -1, -1));
    EXPECT_EQ(1000000, set.value(MetaKey::DataPhysVal));
    EXPECT_TRUE(DataScaling(p).calcDataScaling(nullptr, 20, -1, -1));
}

TEST_F(DataScalingTest, LineSignalsCarryTheirFrame) {
    struct Case {
        int64_t code;
        int type;
        int range, physX, offsetX;
    } cases[] = {
        {0x40, 50, 5, 4, 3},
        {0x8, 51, 5, 4, 3},
        {0x800000, 50, 26, 25, 13},
        {0x800000, 51, 19, 18, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " type " << std::dec << c.type);
        spec.code = c.code;
        MetaDataSet set(1);
        EXPECT_TRUE(DataScaling(p).calcDataScaling(&set, -1, c.type, 0));
        // Four entries describe the value, as for any other type, and five describe the frame:
        // order, range, physical length, offset and unit of X. The length is one less than the
        // number of points and the offset is half that number rounded up, so 19 points give 18 and
        // 10.
        EXPECT_EQ(9, set.size());
        EXPECT_EQ(2, set.value(MetaKey::DataOrder));
        EXPECT_EQ(c.range, set.value(MetaKey::DataRangeX));
        EXPECT_EQ(c.physX, set.value(MetaKey::DataPhysX));
        EXPECT_EQ(c.offsetX, set.value(MetaKey::DataOffsetX));
        EXPECT_EQ(128, set.value(MetaKey::DataUnitX));
        EXPECT_EQ(1, set.value(MetaKey::DataPhysVal));
        EXPECT_EQ(128, set.value(MetaKey::DataUnitVal));
    }
    spec.code = 0x40;
    EXPECT_TRUE(DataScaling(p).calcDataScaling(nullptr, -1, 50, 0));
}

TEST_F(DataScalingTest, GenericLinearAndRangeScaling) {
    // Three elements each, one per generic channel. Types 100, 101 and 102 select elements 0, 1
    // and 2.
    for (int a : {305, 306, 307, 308, 309, 310, 311, 312, 313, 314}) add(a, 3);
    // Channel 0: linear 10/4 with offset -7/2; channel 1: fixed table; channel 2: range.
    put(Param::GenSigScaleNum, 10, 0);
    put(Param::GenSigScaleDen, 4, 0);
    put(Param::GenSigOffsetNum, -7, 0);
    put(Param::GenSigOffsetDen, 2, 0);
    put(Param::GenSigUnit, 640, 0);
    put(Param::GenSigScaleCoded, 1, 1);
    put(Param::GenSigOffsetCoded, 1, 1);
    put(Param::GenSigUnit, 382, 1);
    put(Param::GenSigKind, 1, 2);
    put(Param::GenSigRangeHi, 1000, 2);
    put(Param::GenSigRangeLo, -1000, 2);
    struct Case {
        // Halves round away from zero: 10/4 = 2.5 becomes 3 and -7/2 = -3.5 becomes -4. Type 101
        // takes the scale 6470.87 of key 0 from the fixed table, rounded to 6471. Type 102 spreads
        // 32 bits over the span from -1000 to 1000: 4294967296 / 2000 = 2147483.6, rounded to
        // 2147484, with the lower end as offset.
        int type, phys, unit, offset;
    } cases[] = {{100, 3, 640, -4}, {101, 6471, 382, 0}, {102, 2147484, 0, -1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MetaDataSet set;
        EXPECT_TRUE(DataScaling(p).calcDataScaling(&set, -1, c.type, 0));
        EXPECT_EQ(c.phys, set.value(MetaKey::DataPhysVal));
        EXPECT_EQ(c.unit, set.value(MetaKey::DataUnitVal));
        EXPECT_EQ(c.offset, set.value(MetaKey::DataOffsetVal));
        EXPECT_EQ(0, set.value(MetaKey::DataEncoding, -1));
    }
}

// A calibrated product with two signals. Only signal 1 gets calibration values, so an access to
// the wrong index shows up in the results.
class CalibratedScaling : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        spec.code = 0x2000;
        addSignal(0, 21);
        addSignal(1, 22);
        for (int a = 4160; a <= 4168; ++a) add(a, 2);
        put(Param::AdcGain1, 2000000, 1);  // gain 2
        put(Param::AdcGain2, 1000000, 1);
        put(Param::AdcOffset1, 1000, 1);  // offset 1000 / 1e6 of phys
        put(Param::AdcUnit, 640, 1);
    }
};

TEST_F(CalibratedScaling, GainOffsetAndUnitAreStoredPerSignal) {
    MetaDataSet set;
    ASSERT_TRUE(DataScaling(p).calcDataScaling(&set, 1, -1, -1));
    // Type 22 has a physical value of 3277 before calibration; the gain 2000000 / 1000000 = 2
    // doubles it.
    EXPECT_EQ(6554, set.value(MetaKey::DataPhysVal));
    // The offset is taken from the 3277 before the gain. With 6554 it would round to 7.
    EXPECT_EQ(3, set.value(MetaKey::DataOffsetVal));  // 3277 * 1000 / 1e6
    EXPECT_EQ(640, set.value(MetaKey::DataUnitVal));
    EXPECT_EQ(6554, csv(Param::SignalFactor, 1));
    EXPECT_EQ(3, csv(Param::SignalOffset, 1));
    EXPECT_EQ(640, csv(Param::SignalUnit, 1));
    // The unit is also reported to the clients through a parameter of its own, next to the three
    // values stored for the signal.
    EXPECT_EQ(640, lastAck(Param::SignalUnitOut, 1));
    EXPECT_TRUE(sets(Param::AdcUnit, 1).empty()) << "a valid unit is not sent again";
}

TEST_F(CalibratedScaling, InvalidUnitIsReplacedAndSent) {
    put(Param::AdcUnit, 5000, 1);
    MetaDataSet set;
    ASSERT_TRUE(DataScaling(p).calcDataScaling(&set, 1, -1, -1));
    // The code 5000 is replaced by 128, and the controller is told so that both sides hold the
    // same unit. The metadata then falls back to 640, the unit of type 22.
    EXPECT_EQ(std::vector<int>{128}, sets(Param::AdcUnit, 1));
    EXPECT_EQ(640, set.value(MetaKey::DataUnitVal)) << "the signal's own unit stays";
}

TEST_F(CalibratedScaling, OverflowingCalibrationIsRefusedAndWritesNothing) {
    struct Case {
        // The gain case gives 3277 * 2000000, far beyond 32 bits. In the offset case the gain of
        // 1000 alone would fit (3277000), so the refusal has to come from the offset. The last
        // case divides by 0.
        const char* name;
        int g1, g2, o2;
    } cases[] = {{"gain", 2000000000, 1000, 0},
                 {"offset", 1000000000, 1000000, -2000000000},
                 {"zero divisor", 1000000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(Param::AdcGain1, c.g1, 1);
        put(Param::AdcGain2, c.g2, 1);
        put(Param::AdcOffset2, c.o2, 1);
        // A marker value: it must survive, because a refused calibration may not leave factor,
        // offset and unit half updated.
        put(Param::SignalFactor, 42, 1);
        MetaDataSet set;
        EXPECT_FALSE(DataScaling(p).calcDataScaling(&set, 1, -1, -1));
        EXPECT_TRUE(set.empty());
        EXPECT_EQ(42, csv(Param::SignalFactor, 1));
        // Called directly, the calibration works in place on the caller's three values, and on
        // failure it has to leave all of them as they were.
        int phys = 3277, offset = 5, unit = 7;
        EXPECT_FALSE(DataScaling(p).calcAdcCalibration(1, &phys, &offset, &unit));
        EXPECT_EQ(3277, phys);
        EXPECT_EQ(5, offset);
        EXPECT_EQ(7, unit);
    }
    EXPECT_TRUE(trace->contains("gain divisor 0 refused"));
}

TEST_F(CalibratedScaling, TypeWithoutSourceTouchesNoSignalsCalibration) {
    put(Param::SignalFactor, 42, 0);
    MetaDataSet set;
    // There is no signal to store the result for. The -1 must not be turned into index 0, whose
    // factor 42 has to stay, and it is not reported as an error either.
    EXPECT_TRUE(DataScaling(p).calcDataScaling(&set, -1, 23, 0));
    EXPECT_EQ(100000, set.value(MetaKey::DataPhysVal));
    EXPECT_EQ(42, csv(Param::SignalFactor, 0));
    EXPECT_TRUE(messageCodes().empty());
}

TEST_F(CalibratedScaling, DravoTypesFromThePreampAndClock) {
    // Starts from 0, so that the case without a clock really has none.
    for (int a : {4150, 337, 216, 359}) put(a, 0);
    struct Case {
        const char* name;
        int type;
        std::vector<std::pair<int, int>> params;
        int phys, unit;
    } cases[] = {
        {"12 small full scale", 12, {{4150, 50}}, 0, 382},
        {"12", 12, {{4150, 1000000}}, 536870000, 382},
        {"12 would overflow 32 bits", 12, {{4150, 100}}, 2147483647, 382},
        {"13 without clock", 13, {}, 1, 897},
        {"13", 13, {{337, 11}, {216, 100000000}}, 42950, 897},
        {"13 exponent at the top of int", 13, {{337, 2147483647}, {216, 3}}, 1, 897},
        {"21", 21, {}, 1, 128},
        {"22", 22, {}, 3277, 640},
        {"other", 40, {}, 53687091, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [a, v] : c.params) put(a, v);
        // Offset and encoding start at -1, so the zeros expected below prove that the call wrote
        // them.
        int phys = 0, unit = 0, offset = -1, encoding = -1;
        DataScaling(p).calcDataScalingDravo(c.type, 0, &phys, &unit, &offset, &encoding);
        EXPECT_EQ(c.phys, phys);
        EXPECT_EQ(c.unit, unit);
        EXPECT_EQ(0, offset);
        EXPECT_EQ(0, encoding);
        for (auto [a, v] : c.params) put(a, 0);
    }
}

TEST_F(LockinResolutions, ShiftsFromFrequencyAmplitudeAndClock) {
    for (int a : {200, 224, 240, 241, 242, 243, 195, 196, 216, 4180, 359, 872}) add(a);
    struct Case {
        const char* name;
        int freq, amp, clock, hw;
        int s0, m, t15, k, id7, u;
    } cases[] = {
        {"fast clock", 100000, 4000, 100000000, 0, 2, 19, 19, 8, 17, 1},
        {"slow clock, no amplitude", 100000, 0, 1000, 0, 12, 3, 32, 3, 9, 12},
        {"hardware with output gain", 100000, 4000, 100000000, 0x1200, 0, 19, 17, 8, 19, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(Param::ExcFreq, c.freq);
        put(Param::HfRange, c.amp);
        put(Param::DdsClock, c.clock);
        put(Param::GetHwType, c.hw);
        int out1 = 0, out2 = 0;
        DataScaling(p).calcLockinResolutions(0, &out1, &out2);
        // The same in every case: the shifts absorb the differences in clock, amplitude and
        // hardware, so the resolution of both outputs stays put.
        EXPECT_EQ(759250124, out1);
        EXPECT_EQ(759250124, out2);
        EXPECT_EQ(c.s0, csv(Param::LkinInShift));
        EXPECT_EQ(c.m, csv(Param::LkinFreqShift));
        EXPECT_EQ(c.t15, csv(Param::LkinMixShift));
        EXPECT_EQ(c.k, csv(Param::LkinFilterShift));
        EXPECT_EQ(c.id7, csv(Param::LkinOutShift));
        EXPECT_EQ(c.u, csv(Param::LkinOutRes));
    }
    // The override frequency wins when set.
    put(Param::LckinFIntern, 1000000);
    DataScaling(p).calcLockinResolutions(0, nullptr, nullptr);
    EXPECT_EQ(16, csv(Param::LkinFreqShift));
}

TEST_F(DataScalingTest, RefreshAfmMetadataTagsEveryTypeInUse) {
    spec.code = 0x2000;
    addSignal(3, 15);
    addSignal(4, 19);
    add(Param::ChanADC, 4);
    // Channel 1 measures signal 3 (type 15) and channel 2 signal 4 (type 19), so two types are in
    // use.
    put(Param::ChanADC, 3, 1);
    put(Param::ChanADC, 4, 2);
    add(Param::LkinInShift);
    for (int a :
         {200, 224, 241, 242, 243, 195, 196, 216, 202, 212, 204, 205, 206, 207, 197, 198, 41, 4168})
        add(a, 8);
    for (int a = 4160; a <= 4167; ++a) add(a, 8);
    // Equal gains make a calibration factor of 1, so the calibration does not change the
    // resolution.
    for (int s : {3, 4}) {
        put(Param::AdcGain1, 1000000, s);
        put(Param::AdcGain2, 1000000, s);
        put(Param::AdcUnit, 640, s);
    }
    const unsigned short before = metadata.nextTag();
    MetaDataSet out;
    DataScaling(p).refreshAfmMetadata(&out);
    // One new tag for each of the two types. The cast is needed because before + 2 is an int,
    // while the tag wraps at 16 bits.
    EXPECT_EQ(static_cast<unsigned short>(before + 2), metadata.nextTag());
    // The mask is that of channel 2, so out holds the set of signal 4. Its physical value is the
    // lock-in resolution divided by 20; the added 10 is half the divisor and rounds the result.
    EXPECT_EQ(0x4, out.mask());
    EXPECT_EQ(37962506, out.value(MetaKey::DataPhysVal));  // (759250124 + 10) / 20
    EXPECT_EQ(640, out.value(MetaKey::DataUnitVal));

    // The caller must hand in an empty set. One that still holds entries is answered with message
    // 16.
    DataScaling(p).refreshAfmMetadata(&out);  // not empty
    EXPECT_EQ(std::vector<int>{16}, messageCodes());
}

// ---------------------------------------------------------------------------
// FFT metadata

class FftTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        for (int a : {896, 897}) add(a);
        // Two elements each, since the tests run the calculation for index 0 as well as index 1.
        for (int a : {900, 902, 904, 905, 906, 908, 909, 910, 911, 912, 914, 915}) add(a, 2);
    }
};

TEST_F(FftTest, SizeFromWindowAndSampleRate) {
    struct Case {
        int f0, f1, fs;
        // Bins are fs / n wide. At 1000 Hz and 1024 points, bin 511 lies at 499.023 Hz: physX is
        // 499023 in thousandths and offsetX is the middle, 249511. A window of 100 to 100 Hz at 1
        // MHz has bins of 15.2588 Hz, so 100 Hz falls between bins 6 and 7; physX is then one bin
        // width and offsetX 6.5 bins, 99182. In the third case the upper bound is far above half
        // the sample rate, and the last bin stops at n / 2 - 1 = 63.
        int n, first, last, physX, offsetX, average;
    } cases[] = {
        {0, 500, 1000, 1024, 0, 511, 499023, 249511, 0},
        {100, 100, 1000000, 65536, 6, 7, 15258, 99182, 1},
        {0, 100000, 10, 128, 0, 63, 4921, 2460, 0},
        {0, 1, 100000000, 65536, 0, 1, 1525878, 762939, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f0 << ".." << c.f1 << " at " << c.fs);
        // The window is written without an index and yet used for index 1: it is shared, while the
        // sample rate belongs to one index.
        put(Param::FftFreqLo, c.f0);
        put(Param::FftFreqHi, c.f1);
        put(Param::FftSampleRate, c.fs, 1);
        MetaDataSet set;
        FftStepScanMeta(p).fftCalculateSize(&set, 1);
        EXPECT_EQ(c.n, csv(Param::FftSize, 1));
        EXPECT_EQ(c.first, csv(Param::FftFirstBin, 1));
        EXPECT_EQ(c.last, csv(Param::FftLastBin, 1));
        EXPECT_EQ(c.physX, csv(Param::FftPhysX, 1));
        EXPECT_EQ(c.offsetX, csv(Param::FftOffsetX, 1));
        EXPECT_EQ(c.average, csv(Param::FftRestart, 1));
        EXPECT_EQ(c.physX, set.value(MetaKey::DataPhysX));
        EXPECT_EQ(c.offsetX, set.value(MetaKey::DataOffsetX));
        // Both end bins count, hence the + 1: bins 0 to 511 make 512 points.
        EXPECT_EQ(c.last - c.first + 1, set.value(MetaKey::DataRangeX));
    }
}

TEST_F(FftTest, UpperFrequencyIsLoweredToNyquist) {
    put(Param::FftFreqLo, 100);
    put(Param::FftFreqHi, 800);
    put(Param::FftSampleRate, 1000, 0);
    // Half the sample rate of 1000 is the highest frequency the FFT can show, so 800 becomes 500.
    // The lower bound is below that and stays.
    FftStepScanMeta(p).fftCheckFreqTopRange(nullptr, 0);
    EXPECT_EQ(500, csv(Param::FftFreqHi));
    EXPECT_EQ(100, csv(Param::FftFreqLo));

    // A collapsed window moves the bound the client chose.
    struct Case {
        int moveUpper, f0, f1;
    } cases[] = {{1, 400, 400}, {0, 300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveUpper);
        put(Param::FftFreqLo, 400);
        put(Param::FftFreqHi, 300);
        // A 1 keeps the lower bound and raises the upper one to 400; a 0 keeps the upper bound and
        // lowers the other to 300. Either way the window has no width left, which calls for the
        // largest size, 65536.
        put(Param::FftKeepLower, c.moveUpper, 0);
        FftStepScanMeta(p).fftCheckFreqTopRange(nullptr, 0);
        EXPECT_EQ(c.f0, csv(Param::FftFreqLo));
        EXPECT_EQ(c.f1, csv(Param::FftFreqHi));
        EXPECT_EQ(65536, csv(Param::FftSize, 0));
    }
}

TEST_F(FftTest, PeriodSetsTheSampleRate) {
    put(Param::FftFreqHi, 1000);
    MetaDataSet set;
    // The period is in nanoseconds: 1e9 / 400 = 2500000 Hz.
    FftStepScanMeta(p).fftSetMetaDataPhysX(&set, 1, 400);  // 2.5 MHz
    EXPECT_EQ(2500000, csv(Param::FftSampleRate, 1));
    EXPECT_TRUE(set.contains(MetaKey::DataRangeX));
    // A period of 0 has no sample rate. The call must leave the old one alone instead of dividing.
    FftStepScanMeta(p).fftSetMetaDataPhysX(&set, 1, 0);
    EXPECT_EQ(2500000, csv(Param::FftSampleRate, 1));
}

TEST_F(FftTest, YScalingWithFixedUnit) {
    put(Param::FftReference, 1000, 0);
    put(Param::FftUnit, 640, 0);
    MetaDataSet set;
    FftStepScanMeta(p).fftChangeYScaling(&set, 0, 2);
    EXPECT_EQ(2, csv(Param::FftYMode));
    EXPECT_EQ(2944, set.value(MetaKey::DataUnitVal));
    // Mode 2 gives 1e9 / 20 / 20, one more division by 20 than mode 0 below, and switches the unit
    // code along with it.
    EXPECT_EQ(2500000, csv(Param::FftScale));
    EXPECT_EQ(2500000, set.value(MetaKey::DataPhysVal));

    MetaDataSet plain;
    FftStepScanMeta(p).fftChangeYScaling(&plain, 0, 0);
    EXPECT_EQ(640, plain.value(MetaKey::DataUnitVal));
    EXPECT_EQ(50000000, plain.value(MetaKey::DataPhysVal));  // 1e9 / 20 in V

    put(Param::FftUnit, 0, 0);  // not a voltage: fixed resolution 0.1
    MetaDataSet other;
    FftStepScanMeta(p).fftSetMetaDataUnitVal(&other, 0, 128);
    EXPECT_EQ(128, csv(Param::FftUnit));
    // The reference of 1000 times the fixed resolution 0.1.
    EXPECT_EQ(100, csv(Param::FftScale));
    EXPECT_EQ(128, other.value(MetaKey::DataUnitVal));
}

TEST_F(FftTest, PhysicalValueRescalesTheResolution) {
    put(Param::FftReference, 1000, 0);
    put(Param::FftScale, 4000, 0);
    put(Param::FftUnit, 128, 0);
    MetaDataSet set;
    FftStepScanMeta(p).fftSetMetaDataPhysVal(&set, 0, 2000);
    EXPECT_EQ(2000, csv(Param::FftReference));
    // The old scale of 4000 is not carried over in proportion, which would give 8000. It is worked
    // out anew from the new reference: 2000 * 0.1 = 200.
    EXPECT_EQ(200, csv(Param::FftScale)) << "0.1 per unit for a code without unit";
    EXPECT_EQ(200, set.value(MetaKey::DataPhysVal));
}

// ---------------------------------------------------------------------------
// Step scan

TEST(StepScanPrefix, LargestPrefixThatKeepsTheStepIn31Bits) {
    struct Case {
        double step;
        // Starting from prefix 0, up to three factors of 1000 may be applied as long as the step
        // stays below 2^31. A step of 0.5 becomes 5e8 and takes all three; 5.0 would become 5e9
        // and stops at two; 5e9 is too large from the start. NaN and infinity have to return as
        // well, without an endless search.
        int prefix, result;
    } cases[] = {{0.5, 0, 3}, {5.0, 0, 2}, {5e9, 0, 0}, {0.5, 2, 2},
                 {0.5, 5, 2}, {0.0, 0, 3}, {NAN, 1, 1}, {INFINITY, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " prefix " << c.prefix);
        EXPECT_EQ(c.result, FftStepScanMeta::StepScanCalcPrefixIncr(c.step, c.prefix));
    }
}

class StepScanTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        // The frame belongs to the channels connected to a trigger of type 8. Trigger 7 is put on
        // channel 2, so the metadata must carry the mask 0x4.
        addTrigger(7, 8);
        add(Param::ChanConnect, 4);
        put(Param::ChanConnect, 7, 2);
        for (int a : {729, 730, 731, 732, 5632, 5633, 5634, 5635, 5636, 5637, 5638, 5639, 5640,
                      5641, 5644, 5645})
            add(a);
        put(Param::StepStartX, 0);
        put(Param::StepEndX, 3000);
        put(Param::StepStartY, -1000);
        put(Param::StepEndY, 1000);
        put(Param::StepPrefixX, 0x181);  // km
        put(Param::StepPrefixY, 0x181);
        put(Param::StepFactorX, 1000);
        put(Param::StepFactorY, 1000);
        put(Param::StepPointsX, 11);
        put(Param::StepPointsY, 5);
        put(Param::StepLengthX, 3000);
        put(Param::StepLengthY, 2000);
    }
};

TEST_F(StepScanTest, MetadataOfTheSteppedFrame) {
    MetaDataSet set;
    FftStepScanMeta(p).StepScanSetMeta(&set);
    // X: 0..3 km, Y: -1..1 km; from the prefix of 0x181 there is room for two steps of 1000.
    EXPECT_EQ(0x4, set.mask());
    EXPECT_EQ(3, set.value(MetaKey::DataOrder));
    // 3 km times 1000 twice is 3000000; a third factor would give 3e9 and exceed 31 bits. The unit
    // code moves by the same two steps, from 0x181 to 0x183, and the offset is the middle of 0 to
    // 3000000.
    EXPECT_EQ(3000000, set.value(MetaKey::DataPhysX));
    EXPECT_EQ(1000000, set.value(MetaKey::DataPhysY));
    EXPECT_EQ(1500000, set.value(MetaKey::DataOffsetX));
    EXPECT_EQ(-500000, set.value(MetaKey::DataOffsetY));
    EXPECT_EQ(11, set.value(MetaKey::DataRangeX));
    EXPECT_EQ(5, set.value(MetaKey::DataRangeY));
    EXPECT_EQ(0x183, set.value(MetaKey::DataUnitX));
}

TEST_F(StepScanTest, StepSizeFromLengthAndPoints) {
    struct Case {
        int points, step;
    } cases[] = {{11, 300}, {2, 3000}, {1, 3000}};  // one point keeps the step it had
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        put(Param::StepPointsX, c.points);
        sink.clear();
        FftStepScanMeta(p).StepScanActualizeX();
        EXPECT_EQ(c.step, csv(Param::StepX));
        // The last case sends 3000 again although the step did not change.
        ASSERT_EQ(1u, sets(Param::StepX).size()) << "sent forced once";
        // The upper half of CNo holds the metadata tag, the lower 16 bits the procedure number.
        EXPECT_NE(0, sink.toController[0].CNo >> 16) << "with the frame's tag";
    }
    EXPECT_TRUE(trace->contains("Step scan X: division"));
    FftStepScanMeta(p).StepScanActualizeY();
    EXPECT_EQ(500, csv(Param::StepY));
}

// ---------------------------------------------------------------------------
// Divisions by values that clients and the controller set

TEST_F(GuardedDivision, ZeroAndHugeDivisorsKeepTheOldValueAndSayWhy) {
    spec.code = 0x1000000;
    for (int a : {305, 306, 307, 308, 309, 310, 311, 312, 313, 314}) add(a, 3);
    for (int a : {464, 465}) add(a, 32);
    for (int a : {908, 909, 910, 900, 906, 902, 904, 905, 911, 914, 915, 896, 897}) add(a, 2);
    for (int a : {4109, 4110, 4111, 4115, 4116, 4118, 4150, 4121, 4122, 471, 88, 89, 118, 490})
        add(a);
    for (int a : {4281, 4282, 4270, 4271, 96, 126, 4149, 4152}) add(a);
    for (int a : {249, 537, 562, 560, 541, 564, 565, 566}) add(a);
    // Each case prepares parameters, makes one call and reduces its effect to an int: a result, a
    // parameter read back, or the number of telegrams sent. The expected value is mostly the
    // default or the value from before, and the trace has to name the calculation that was
    // refused. Parameters are not reset in between, so cases that need a zero must come before
    // those that set it.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<int()> call;
        int expected;
        const char* traceText;
    } cases[] = {
        {"linear scaling by 0", [&] { put(Param::GenSigScaleNum, 5, 0); },
         [&] {
             MetaDataSet s;
             DataScaling(p).calcDataScaling(&s, -1, 100, 0);
             return s.value(MetaKey::DataPhysVal);
         },
         1, "Generic scaling: division of 5 by 0"},
        {"range scaling over an empty span",
         [&] {
             // Equal upper and lower ends make a span of 0. Element 1 is used, which type 101
             // selects, so the linear case in element 0 is not disturbed.
             put(Param::GenSigKind, 1, 1);
             put(Param::GenSigRangeHi, 7, 1);
             put(Param::GenSigRangeLo, 7, 1);
         },
         [&] {
             MetaDataSet s;
             DataScaling(p).calcDataScaling(&s, -1, 101, 0);
             return s.value(MetaKey::DataPhysVal);
         },
         1, "Generic range scaling: division"},
        {"wavelength 0", [&] { put(Param::RaxiLambda2, 600); },
         [&] {
             MetaDataSet s;
             DataScaling(p).calcDataScaling(&s, -1, 37, 0);
             return s.value(MetaKey::DataPhysVal);
         },
         1, "Wavelength scaling: division"},
        {"DDS clock 0", [] {}, [&] { return SetpointUnits(p).mHz2Da(1000); }, 0,
         "Frequency conversion"},
        {"DDS exponent huge",
         [&] { put(Param::DdsResolution, 2000000000), put(Param::DdsClock, 3); },
         [&] { return SetpointUnits(p).mHz2Da(1000); }, 0, "Frequency conversion"},
        {"DDS exponent at the top of int",
         [&] { put(Param::DdsResolution, 2147483647), put(Param::DdsClock, 7); },
         [&] { return SetpointUnits(p).mHz2Da(1000); }, 0,
         "Frequency conversion: division of inf by 7"},
        {"Z scale 0", [&] { put(Param::ZFullScale, 0); },
         [&] { return SetpointUnits(p).pm2V_Z(1000); }, 0, "Z conversion: division"},
        {"microvolts infinite", [] {}, [&] { return SetpointUnits(p).uV2Dac(INFINITY); }, 0,
         "DAC conversion: value inf"},
        {"microvolts NaN", [] {}, [&] { return SetpointUnits(p).uV2Dac(NAN); }, 0,
         "DAC conversion"},
        {"FIR at sample rate 0", [] {},
         [&] {
             SetpointUnits(p).calcFirCoeff(0, 100);
             // Counts what was sent: with a sample rate of 0 no coefficient may reach the
             // controller.
             return static_cast<int>(sink.toController.size());
         },
         0, "FIR filter: division"},
        {"IIR with cutoff 0", [] {},
         [&] {
             SetpointUnits(p).calcIirCoeff(1000, 0, 2);
             return static_cast<int>(sink.toController.size());
         },
         0, "IIR filter: division"},
        {"FFT resolution without physical value",
         [&] {
             // The 123 is a marker; without a physical value the resolution has to stay as it is.
             put(Param::FftUnit, 640, 0);
             put(Param::FftScale, 123, 0);
         },
         [&] {
             FftStepScanMeta(p).fftAdaptResolution(0);
             return csv(Param::FftScale);
         },
         123, "FFT resolution: division"},
        {"FFT without sample rate", [&] { put(Param::FftFreqHi, 100); },
         [&] {
             FftStepScanMeta(p).fftCalculateSize(nullptr, 0);
             return csv(Param::FftLastBin);
         },
         0, "FFT window: division"},
        {"Z limits with range 0", [&] { put(Param::ZOutUpper, 100); },
         [&] {
             // The call still returns true although its division is refused, and it takes null for
             // all three outputs.
             return OutputLimits(p).calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr) ? 1
                                                                                                : 0;
         },
         1, "Z limits: division"},
        {"preamp gain underflow",
         [&] {
             // The extreme fine stage value drives the preamp gain down to 0. The gain is reported
             // as out of range, and the amplitude still comes out as 125.
             put(Param::GetHwType, 0xC000);
             put(Param::OutStageFine, -2000000000);
             put(Param::ExcAmpl, 1000);
         },
         [&] {
             SetpointUnits(p).calcQControl(false);
             return csv(Param::QControlAmpl);
         },
         125, "Preamp gain 0 out of range"},
        {"Z limits with scale 0", [&] { put(Param::ZFullScale, 0), put(Param::ZSpecLimitReg, 17); },
         [&] {
             OutputLimits(p).checkZlimits(0);
             return csv(Param::ZSpecLimitReg);
         },
         17, "Z limits: division"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter cases count telegrams, so none may be left over from an earlier case.
        sink.clear();
        c.setup();
        EXPECT_EQ(c.expected, c.call());
        EXPECT_TRUE(trace->contains(c.traceText)) << trace->text();
    }
}

TEST_F(GuardedDivision, HugeButFiniteResultsSaturate) {
    // Finite values that are too large are clamped to the nearest int, unlike infinity and NaN
    // above, which give 0 and an error line.
    EXPECT_EQ(2147483647, SetpointUnits(p).uV2Dac(1e300));
    // Written as a difference because 2147483648 does not fit into an int, so the smallest int has
    // no plain literal.
    EXPECT_EQ(-2147483647 - 1, SetpointUnits(p).uV2Dac(-1e300));
    put(Param::ZFullScale, 2147483647);
    EXPECT_EQ(2147483647, SetpointUnits(p).v2pm_Z(2147483647));
    EXPECT_EQ(0, SetpointUnits(p).pm2V_Z(1));
    // Clamping is a normal result and leaves no error in the trace.
    EXPECT_FALSE(trace->contains("ERROR"));
}
