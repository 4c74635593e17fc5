/*
 * Runs OutputLimits against a table of parameters held by the test fixture. A test fills the table
 * with put, calls a method on a temporary OutputLimits built from the shared p, then reads values
 * back with csv, what was sent to the controller with sets, and what the client was told with
 * lastAck. GoogleTest makes a new fixture for each test, so nothing carries over between tests,
 * but the rows of one case table share the same parameters and sink. That is why many loops write
 * their inputs again and clear the sink before the call. Only the clamp test needs no fixture.
 */
#include <gtest/gtest.h>

#include "base/params.h"
#include "server/engine/outputlimits.h"
#include "server/engine/prochelpers.h"
#include "server/tests/helperfixture.h"

namespace {

// The parameters of the Z and output limits, all present on both sides.
class LimitsTest : public HelperTest {
protected:
    // The base class sets up first, because everything added here goes into its state. A parameter
    // has to be added with enough elements for the highest index a test writes: dacLimits, for
    // example, writes indices 0 to 3.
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
    // Gives all four outputs the same bounds, in microvolts. The tests below rely on 10 V being
    // 32767 output units, so a bound of 2000000 is 6553 units after the fraction is dropped.
    void dacLimits(int lo, int hi) {
        for (int i = 0; i < 4; ++i) {
            put(Param::DacMin, lo, i);
            put(Param::DacMax, hi, i);
        }
    }
    // A telegram as a client sends it.
    static UcTelegram tg(int address, int index, int value) { return tgSet(address, index, value); }
};

using ZLimits = LimitsTest;
using ZSpectroscopy = LimitsTest;
using OutputLimitsTest = LimitsTest;
using SlopeCompensation = LimitsTest;
using PiezoTransfer = LimitsTest;

}  // namespace

// The upper bound has to be applied before the lower one. With 7 in 10..5 the upper bound gives 5
// and the lower bound then raises it to 10. Other tests here depend on the same rule for crossed
// limits.
TEST(ProcClamp, LowerBoundWinsWhenBoundsCross) {
    struct Case {
        int v, lo, hi, result;
    } cases[] = {{7, 10, 5, 10}, {3, 0, 5, 3}, {9, 0, 5, 5}, {-1, 0, 5, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " in " << c.lo << ".." << c.hi);
        EXPECT_EQ(c.result, procClamp(c.v, c.lo, c.hi));
    }
}

// Mode 0 takes the piezo pair (-5, 900) and mode 1 the regulator pair (3, 1000). The other modes
// tested, 2 and 7, take the tighter value on each side: the larger minimum, 3, and the smaller
// maximum, 900. The static overloads must agree with the methods that read the parameters.
TEST_F(ZLimits, EffectiveLimitsByMode) {
    struct Case {
        int mode, min, max;
    } cases[] = {{0, -5, 900}, {1, 3, 1000}, {2, 3, 900}, {7, 3, 900}};
    put(Param::ZPiezoLower, -5);
    put(Param::ZRegRangeMin, 3);
    put(Param::ZPiezoUpper, 900);
    put(Param::ZRegRangeMax, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        put(Param::ZMode, c.mode);
        EXPECT_EQ(c.min, OutputLimits(p).getZMinM());
        EXPECT_EQ(c.max, OutputLimits(p).getZMaxM());
        EXPECT_EQ(c.min, OutputLimits::getZMinM(c.mode, -5, 3));
        EXPECT_EQ(c.max, OutputLimits::getZMaxM(c.mode, 900, 1000));
    }
}

// A positive slope lowers the upper end of the range and a negative one raises the lower end. With
// gain 1000, a slope of -16384 moves the lower end from 0 to 1000. A slope of 163835 is about ten
// times as steep and takes 10000 off 2000, leaving -8000.
TEST_F(ZLimits, InternalLimitsFromSlopeAndPolarity) {
    struct Case {
        const char* name;
        bool bipolar;
        int gainX, gainY, slopeX, slopeY;
        // In these rows ok is true exactly when range is above maximum. Equality already fails:
        // the last row has 2000 for both.
        bool ok;
        int range, maximum, minimum;
    } cases[] = {
        {"no slope", false, 0, 0, 0, 0, true, 2000, 0, 0},
        {"bipolar", true, 0, 0, 0, 0, true, 2000, -2000, -2000},
        {"slope eats the range", false, 1000, 0, 163835, 0, false, -8000, 0, 0},
        {"falling slope", false, 0, 1000, 0, -16384, true, 2000, 1000, 0},
        {"falling slope takes all", false, 0, 1000, 0, -32767, false, 2000, 2000, 0},
    };
    put(Param::ZOutUpper, 1000);
    put(Param::ZPiezoUpper, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(Param::ZBipolar, c.bipolar);
        put(Param::PiezoRangeX, c.gainX);
        put(Param::PiezoRangeY, c.gainY);
        // Starts at 1, a value no row expects, so an output that the call leaves unwritten makes
        // the row fail.
        int range = 1, maximum = 1, minimum = 1;
        EXPECT_EQ(c.ok, OutputLimits(p).calcInternalZLimits(true, c.slopeX, c.slopeY, &range,
                                                            &maximum, &minimum));
        EXPECT_EQ(c.range, range);
        EXPECT_EQ(c.maximum, maximum);
        EXPECT_EQ(c.minimum, minimum);
    }
    EXPECT_TRUE(sink.toController.empty()) << "a dry run sends nothing";

    put(Param::ZBipolar, 1);
    put(Param::PiezoRangeX, 0);
    put(Param::SlopeCompX, 163835);  // read from the image when not a dry run; no gain, no effect
    // Outside a dry run the results go into the parameters, and the three result pointers may be
    // null. With bipolar set, each lower limit mirrors its upper one.
    EXPECT_TRUE(OutputLimits(p).calcInternalZLimits(false, 0, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(1000, csv(Param::ZIntUpper));
    EXPECT_EQ(2000, csv(Param::ZRegRangeMax));
    EXPECT_EQ(-1000, csv(Param::ZIntLower));
    EXPECT_EQ(-2000, csv(Param::ZRegRangeMin));
    EXPECT_EQ(-1000, csv(Param::ZOutLower));
    EXPECT_EQ(-2000, csv(Param::ZPiezoLower));
    // 2000 at the piezo over 1000 at the output makes 2 pm per unit, and 1 pm per unit is 1 << 19,
    // so the full scale becomes 1 << 20.
    EXPECT_EQ(1048576, csv(Param::ZFullScale));
}

// The changed address decides which side gives way when Z lies outside the spectroscopy range. For
// 4282 the upper bound rises from 500 to 800 to take in Z, and for 4281 the lower bound drops to
// -1500. With 0 the bounds stay and Z moves to 500, unless feedback is on, in which case Z is left
// alone.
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
        // checkZlimits overwrites several of these inputs, such as ZSpecMin and ZOutCopy, so every
        // row has to set them again.
        put(Param::ZFullScale, 1 << 19);  // 1 pm per unit
        put(Param::ZPiezoLower, -1000);
        put(Param::ZPiezoUpper, 1000);
        put(Param::ZMode, 0);
        put(Param::ZPiezoRangeCal, 2000, 0);
        put(Param::ZPiezoRangeCal, 1000, 1);
        put(Param::ZBipolar, c.bipolar);
        put(Param::ZControl, c.feedback);
        put(Param::ZSpecMin, c.smin);
        put(Param::ZSpecMax, c.smax);
        put(Param::ZActualPm, c.zpos);
        put(Param::ZOutCopy, 0);
        sink.clear();
        OutputLimits(p).checkZlimits(c.changed);
        EXPECT_EQ(c.lo, csv(Param::ZSpecMin));
        EXPECT_EQ(c.hi, csv(Param::ZSpecMax));
        // The spectroscopy range may reach beyond the piezo range, but the limits derived from it
        // may not. In the 4281 row the range starts at -1500 while the limit stops at -1000, which
        // is also where Z ends up.
        EXPECT_EQ(std::max(c.lo, -1000), csv(Param::ZLimitMin));
        EXPECT_EQ(std::min(c.hi, 1000), csv(Param::ZLimitMax));
        EXPECT_EQ(c.reg0, csv(Param::ZLimitLoReg));
        EXPECT_EQ(c.reg1, csv(Param::ZLimitHiReg));
        EXPECT_EQ(c.z126, csv(Param::ZOutCopy));
        EXPECT_EQ(c.t490, csv(Param::ZSpecLimitRange));
        EXPECT_EQ(c.bipolar ? 0 : 1000, csv(Param::ZSpecLimitReg));
        EXPECT_EQ(c.reg0, sets(Param::ZLimitLoReg).back()) << "88 is sent forced";
        // ZOutCopy was set to 0 above, so a result other than 0 means that Z was moved. The move
        // must then be acknowledged to the client without a SET going to the controller.
        if (c.z126 != 0) {
            EXPECT_EQ(c.z126, lastAck(Param::ZOutPm));
            EXPECT_TRUE(sets(Param::ZOutPm).empty()) << "client side only";
        }
    }
}

// Mode 0 checks Z against the output limits of +-500. Mode 1, or the alternative flag in mode 0,
// uses the internal limits of +-100, so 300 passes only in the first row. The regulator limits
// include their ends: both 50 and -50 count as inside.
TEST_F(ZLimits, ZPositionChecksAndCentre) {
    put(Param::ZIntLower, -100);
    put(Param::ZIntUpper, 100);
    put(Param::ZOutLower, -500);
    put(Param::ZOutUpper, 500);
    put(Param::ZLimitLoReg, -50);
    put(Param::ZLimitHiReg, 50);
    struct Case {
        int mode, z;
        bool alternative, allowed, regulator;
    } cases[] = {{0, 300, false, true, false}, {1, 300, false, false, false},
                 {0, 300, true, false, false}, {0, -600, false, false, false},
                 {2, 50, false, true, true},   {0, -50, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " z " << c.z);
        put(Param::ZMode, c.mode);
        put(Param::ZOutCopy, c.z);
        EXPECT_EQ(c.allowed, OutputLimits(p).checkZInAllowedRange(c.alternative));
        EXPECT_EQ(c.regulator, OutputLimits(p).checkZInRegulatorLimits());
    }
    put(Param::ZFullScale, 1 << 20);  // 2 pm per unit
    put(Param::ZPiezoUpper, 1000);
    put(Param::ZPiezoLower, -1000);
    EXPECT_EQ(0, OutputLimits(p).calcZOffset());
    // The results are in output units, not pm. -1000..1000 spans 2000 pm, which is 1000 units at 2
    // pm each. With the lower end at 0, the centre at 500 pm becomes 250 units and the span 500.
    EXPECT_EQ(1000, OutputLimits(p).calcZRange());
    put(Param::ZPiezoLower, 0);
    EXPECT_EQ(250, OutputLimits(p).calcZOffset());
    EXPECT_EQ(500, OutputLimits(p).calcZRange());
}

// ---------------------------------------------------------------------------
// Z spectroscopy

TEST_F(ZSpectroscopy, StartAndEndInsideTheZRange) {
    put(Param::ZPiezoLower, -1000);
    put(Param::ZPiezoUpper, 1000);
    // Kind 26 marks a Z channel. Channel 0 fits into +-1000, channel 1 starts too low at -2000,
    // and channel 2 exceeds the range on both sides but is not checked because of its kind.
    const int kinds[] = {26, 26, 1}, starts[] = {-500, -2000, -5000}, ends[] = {500, 500, 5000};
    for (int i = 0; i < 3; ++i) {
        put(Param::SpecKind, kinds[i], i);
        put(Param::SpecStart, starts[i], i);
        put(Param::SpecEnd, ends[i], i);
    }
    EXPECT_TRUE(OutputLimits(p).checkZSpecStartEnd(0));
    EXPECT_FALSE(OutputLimits(p).checkZSpecStartEnd(1));
    EXPECT_TRUE(OutputLimits(p).checkZSpecStartEnd(2)) << "not a Z channel";

    // The first path element is a count and the rest are channel numbers starting at 1. So {2, 1,
    // 3, 0} checks channels 0 and 2 and passes, while {2, 1, 2, 0} reaches channel 1 and fails.
    // With a count of 0 the entries behind it are ignored.
    struct Case {
        std::vector<int> path;
        bool ok;
    } cases[] = {{{2, 1, 3, 0}, true},
                 {{2, 1, 2, 0}, false},
                 {{0, 2, 2, 2}, true},
                 {{1000000, 4, 0, 0}, true}};  // a count past the element stops at its end
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path[0]);
        for (int i = 0; i < 4; ++i) put(Param::PathChannels, c.path[i], i);
        EXPECT_EQ(c.ok, OutputLimits(p).checkPathWithZSpecForLimits());
    }
}

TEST_F(ZSpectroscopy, LimitsCorrectTheClientValuesOnly) {
    const int kinds[] = {26, 26, 1}, starts[] = {-500, -2000, -5000}, ends[] = {500, 500, 5000};
    for (int i = 0; i < 3; ++i) {
        put(Param::SpecKind, kinds[i], i);
        put(Param::SpecStart, starts[i], i);
        put(Param::SpecEnd, ends[i], i);
    }
    put(Param::ZSpecMin, -800);
    put(Param::ZSpecMax, 800);
    UcTelegram t = tg(4281, 0, -800);
    // The return value is the telegram's own value, even when a start or end had to be corrected.
    // A new lower bound of -800 keeps the start at -500 and raises the one at -2000 to -800.
    EXPECT_EQ(-800, OutputLimits(p).limitZSpecStartEnd(&t));
    EXPECT_EQ(-500, csv(Param::SpecStart, 0));
    EXPECT_EQ(-800, csv(Param::SpecStart, 1));
    EXPECT_EQ(-800, lastAck(Param::SpecStart, 1));
    EXPECT_EQ(-5000, csv(Param::SpecStart, 2)) << "not a Z channel";
    EXPECT_TRUE(sink.toController.empty());

    // The value -999999 stands for rows in which no correction is acknowledged: channel 2 is not a
    // Z channel, and 100 already lies inside +-800.
    struct Case {
        int address, index, value, corrected;
    } cases[] = {{5377, 0, 900, 800},
                 {5376, 1, -900, -800},
                 {5377, 2, 9000, -999999},
                 {5377, 0, 100, -999999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << "[" << c.index << "] " << c.value);
        // The first and last rows use the same address and index. Without this clear, the last row
        // would still find the acknowledgement of 800 from the first.
        sink.clear();
        t = tg(c.address, c.index, c.value);
        EXPECT_EQ(c.value, OutputLimits(p).limitZSpecStartEnd(&t));
        EXPECT_EQ(c.corrected, lastAck(c.address, c.index));
    }

    // Crossed bounds: the lower one wins.
    put(Param::ZSpecMin, 800);
    put(Param::ZSpecMax, -800);
    put(Param::SpecEnd, 0, 0);
    t = tg(4282, 0, -800);
    OutputLimits(p).limitZSpecStartEnd(&t);
    EXPECT_EQ(800, csv(Param::SpecEnd, 0));
}

// The kind selects the DAC whose bounds apply: channel 2 has kind 1 and follows DAC 1. Ramp values
// are a thousand times coarser than the DAC bounds, so -2000000 limits the start to -2000 and
// 3000000 limits the end to 3000.
TEST_F(ZSpectroscopy, DacRampsStayInsideTheOutputRange) {
    put(Param::SpecKind, 1, 2);
    put(Param::SpecKind, 0, 0);
    put(Param::DacMin, -2000000, 1);
    put(Param::DacMax, 3000000, 1);
    put(Param::SpecStart, -5000, 2);
    put(Param::SpecEnd, 5000, 2);
    put(Param::SpecStart, 7, 0);  // DAC 0 has the range 0..0
    OutputLimits(p).limitDacSpecStartEnd();
    EXPECT_EQ(-2000, csv(Param::SpecStart, 2));
    EXPECT_EQ(3000, csv(Param::SpecEnd, 2));
    EXPECT_EQ(0, csv(Param::SpecStart, 0));
    EXPECT_TRUE(sink.toController.empty());
}

// ---------------------------------------------------------------------------
// Outputs

TEST_F(OutputLimitsTest, GeneralDacsAndTheirCrossLinks) {
    dacLimits(-2000000, 2000000);
    put(Param::GenOutSelect, 0, 0);
    put(Param::GenOutSelect, 1, 1);
    put(Param::DacOut, 3277, 0);
    put(Param::DacOut, 10000, 2);
    put(Param::DacOutAlt, -10000, 2);
    OutputLimits(p).limitGenDacs();

    // Output 2 is no cross-link: corrected on the client side, the second value is set.
    EXPECT_EQ(6553, csv(Param::DacOut, 2));
    EXPECT_TRUE(sets(Param::DacOut, 2).empty());
    EXPECT_EQ(std::vector<int>{-6553}, sets(Param::DacOutAlt, 2));

    // Output 0 drives cross-link 0.
    EXPECT_EQ(1000091, csv(Param::GenOutRangeMax, 0));
    EXPECT_EQ(0, csv(Param::GenOutRangeMin, 0));
    EXPECT_EQ(1000091, csv(Param::GenOutMax, 0)) << "458 takes the maximum";
    EXPECT_EQ(0, csv(Param::GenOutMin, 0)) << "457 takes the minimum";
    EXPECT_EQ(500045, csv(Param::GenOutCentre, 0));
    EXPECT_EQ(1000091, csv(Param::GenOutSpan, 0));
    EXPECT_EQ(1000091, csv(Param::GenOut, 0));
    EXPECT_EQ(3277, csv(Param::GenOutReg, 0));
    EXPECT_EQ(std::vector<int>{3277}, sets(Param::DacOut, 0));
    EXPECT_TRUE(sets(Param::GenOutSpan, 0).empty()) << "range and centre are corrected, not sent";

    // A cross-link value beyond +-10 V only resends the output.
    dacLimits(-20000000, 20000000);
    put(Param::DacOut, 40000, 0);
    sink.clear();
    OutputLimits(p).limitGenDacs();
    EXPECT_EQ(std::vector<int>{40000}, sets(Param::DacOut, 0));
    EXPECT_TRUE(sets(Param::GenOutMin, 0).empty());
}

// The amplitude may be twice the distance from the output to its nearer bound. Output 0 sits at 0
// with 2 V on both sides, which gives 13107 in mode 1. Output 1 sits at 3277, about 1 V, and has
// only 1 V left above it, which gives 6553 in mode 2. Mode 3 ends at the smaller of the two, mode
// 4 allows no amplitude, and mode 0 does not limit it.
TEST_F(OutputLimitsTest, ExcitationAmplitudeFitsBetweenTheOutputs) {
    dacLimits(-2000000, 2000000);
    put(Param::DacOut, 0, 0);
    put(Param::DacOut, 3277, 1);
    struct Case {
        int mode, before;
        bool changed;
        int after;
    } cases[] = {{0, 30000, false, 30000}, {1, 30000, true, 13107}, {2, 30000, true, 6553},
                 {3, 30000, true, 6553},   {4, 30000, true, 0},     {1, 100, false, 100},
                 {4, 0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        put(Param::LfOutput, c.mode);
        put(Param::LfAmpl, c.before);
        sink.clear();
        EXPECT_EQ(c.changed, OutputLimits(p).limitLfAmpl());
        EXPECT_EQ(c.after, csv(Param::LfAmpl));
        // A SET goes out only when the amplitude really changed, so an amplitude that already fits
        // causes no traffic.
        EXPECT_EQ(c.changed ? 1u : 0u, sets(Param::LfAmpl).size());
    }
}

// The selected output decides which bounds cut the link's range: the DAC bounds for 0 and 1, the
// piezo limits for 28 and 29. For the Y piezo, -8192 and 16384 units are -2500000 and 5000000
// microvolts. Crossed DAC bounds of 5 and -5 collapse the range to 5, and output 7 collapses it to
// 0.
TEST_F(OutputLimitsTest, CrossLinkBoundsFromTheDrivenOutput) {
    dacLimits(-1000000, 1000000);
    put(Param::DacMin, 5, 1);  // output 1 with crossed bounds
    put(Param::DacMax, -5, 1);
    // The actuator limits are output units, 305.17578125 uV each.
    put(Param::PiezoMinX, -98304);  // -30 V
    put(Param::PiezoMaxX, 98304);
    put(Param::PiezoMinY, -8192);  // -2.5 V
    put(Param::PiezoMaxY, 16384);  // 5 V
    struct Case {
        const char* name;
        int output, min, max;
        int newMin, newMax, sent457, sent458;
    } cases[] = {
        {"X piezo, beyond 10 V", 28, -20000000, 5, -20000000, 5, 10000000, 5},
        {"DAC 0", 0, -2000000, 3000000, -1000000, 1000000, -1000000, 1000000},
        {"crossed bounds", 1, 0, 0, 5, 5, 5, 5},
        {"Y piezo", 29, 9, -9, 9, -9, 9, 9},
        {"Y piezo, cut to its volts", 29, -3000000, 6000000, -2500000, 5000000, -2500000, 5000000},
        {"no output", 7, 3, -3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(Param::GenOutSelect, c.output, 0);
        put(Param::GenOutRangeMin, c.min, 0);
        put(Param::GenOutRangeMax, c.max, 0);
        OutputLimits(p).limitCrosslinkMinMax(0);
        EXPECT_EQ(c.newMin, csv(Param::GenOutRangeMin, 0));
        EXPECT_EQ(c.newMax, csv(Param::GenOutRangeMax, 0));
        EXPECT_EQ(c.sent457, csv(Param::GenOutMin, 0));
        EXPECT_EQ(c.sent458, csv(Param::GenOutMax, 0));
        // A crossed range counts as empty. For 9..-9 the larger value is 9, so the span is 0 and
        // not -18.
        const int m = std::max(c.newMin, c.newMax);
        EXPECT_EQ(m - c.newMin, csv(Param::GenOutSpan, 0));
    }
    int lo = 1, hi = 2;
    put(Param::GenOutSelect, 9, 1);
    OutputLimits(p).getCrosslinkOutputLimits(1, &lo, &hi);
    EXPECT_EQ(1, lo) << "other outputs leave the limits alone";
    EXPECT_EQ(2, hi);
    // A null limit pointer must be tolerated. There is nothing to compare here; the call passes by
    // returning.
    OutputLimits(p).getCrosslinkOutputLimits(1, nullptr, &hi);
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
        put(Param::ZPiezoGain, 1000);  // h = 1600: the register form equals the slope
        put(Param::PiezoGainX, 1600);
        put(Param::PiezoGainY, 1600);
        put(Param::ZOutUpper, 1000);
        put(Param::ZPiezoUpper, 2000);
        put(Param::PiezoRangeX, c.gainX);
        put(Param::ZMode, c.mode);
        put(Param::ZControl, c.feedback);
        put(Param::ZOutPm, c.z);
        put(Param::SlopeCompX, c.slopeX);
        put(Param::SlopeCompY, 0);
        put(Param::SlopeCompValid, 0);
        put(Param::SlopeCompZStart, 0);
        sink.clear();
        EXPECT_EQ(c.accepted, OutputLimits(p).updateSlopeComp());
        const std::vector<int> codes = messageCodes();
        EXPECT_EQ(c.message ? std::vector<int>{c.message} : std::vector<int>{}, codes);
        if (c.accepted) {
            EXPECT_EQ(std::min(c.slopeX, 32767), csv(Param::SlopeCompRegX));
            EXPECT_EQ(c.target, csv(Param::SlopeCompZStart));
            EXPECT_EQ(c.target ? 0 : 1, csv(Param::SlopeCompValid));
            EXPECT_EQ(c.target ? 1u : 0u, sets(Param::SlopeCompReg).size());
        } else {
            // A refused slope must not reach the controller, neither as the slope itself nor in
            // its register form.
            EXPECT_TRUE(sets(Param::SlopeCompX).empty());
            EXPECT_TRUE(sets(Param::SlopeCompRegX).empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Piezo transfer function

TEST_F(PiezoTransfer, InterpolationBetweenCalibrationPoints) {
    put(Param::PiezoRangeCalX, 100, 0);
    put(Param::PiezoRangeCalX, 200, 1);
    struct Case {
        int t, t0, t1, value;
    } cases[] = {{5, 0, 10, 150}, {20, 0, 10, 200}, {-5, 0, 10, 100}, {7, 3, 3, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(c.value, OutputLimits(p).interpolate1(c.t, c.t0, c.t1, 4132));
    }
    // A gain is the calibrated gain value over the range value: halfway between 200/100 and
    // 300/100 it is 2.5. A range of 0 gives 1e20 with the sign of the gain value instead of a
    // division by zero, and 0 over 0 counts as gain 1.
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
        put(Param::PiezoGainCalX, c.g0, 0);
        put(Param::PiezoGainCalX, c.g1, 1);
        put(Param::PiezoRangeCalX, c.r0, 0);
        put(Param::PiezoRangeCalX, c.r1, 1);
        EXPECT_DOUBLE_EQ(c.gain, OutputLimits(p).interpolateGain(c.t, c.t0, c.t1, 4134, 4132));
    }
}

// Only the first calibration point is filled for each axis, so the gains are plain ratios: 2 for
// X, 1 for Y and 3 for Z. All expected values below follow from them.
TEST_F(PiezoTransfer, GainsRangesAndDacMaximaAtTheOperatingPoint) {
    addSignal(12, 12);
    add(Param::ChanADC, 2);
    put(Param::ChanADC, 12, 1);
    put(Param::PiezoRangeCalX, 10000, 0);
    put(Param::PiezoGainCalX, 20000, 0);  // gain 2
    put(Param::PiezoRangeCalY, 8000, 0);
    put(Param::PiezoGainCalY, 8000, 0);  // gain 1
    put(Param::ZPiezoRangeCal, 1000, 0);
    put(Param::ZPiezoGainCal, 3000, 0);  // gain 3
    for (int i = 0; i < 4; ++i) put(Param::DacMaxCal1, 1000000, i);
    put(Param::DacUnipolar, 1, 1);
    put(Param::ZFullScale, 1 << 19);
    put(Param::ZOut, 700);
    OutputLimits(p).changePiezoTransferFct();

    // Ranges are multiplied by the gain: 10000 * 2 gives 20000 for X and 1000 * 3 gives 3000 for
    // Z. The inverse gains are scaled by 1 << 24, so gain 2 becomes 8388608, and the direct gains
    // by 256, so gain 3 becomes 768. DAC 1 is unipolar, so its minimum is 0 while DAC 0 gets
    // -1000000.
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
    EXPECT_EQ(3000, csv(Param::ZRegRangeMax)) << "internal limits follow";
    EXPECT_TRUE(messageCodes().empty());
    ASSERT_EQ(1u, sets(Param::Nop).size()) << "the no-operation SET carries the new scaling";
    for (const auto& t : sink.toController) {
        if (t.Addr == 322) {
            // Each telegram for 322 must have something in the upper 16 bits of CNo. The loop
            // alone would also pass if there were no such telegram.
            EXPECT_NE(0, t.CNo >> 16);
        }
    }
    EXPECT_TRUE(metadata.current(1).contains(MetaKey::DataPhysVal));
}

TEST_F(PiezoTransfer, HysteresisAndZeroGainsDoNotStopTheServer) {
    put(Param::PiezoHysteresis, 1);
    put(Param::HysteresisX, 100);
    put(Param::PiezoRangeCalX, 10000, 0);
    put(Param::PiezoGainCalX, 20000, 0);
    OutputLimits(p).changePiezoTransferFct();
    EXPECT_EQ(2000, csv(Param::PiezoHystX));  // 10000 * 2 * 100 / 1000
    // The hysteresis is taken off the X range twice: 20000 - 2 * 2000 leaves 16000.
    EXPECT_EQ(20000 - 4000, csv(Param::PiezoRangeX));
    // 4133 and 4135 are both 0: gain 1, nothing divides by 0.
    EXPECT_EQ(16777216, csv(Param::PiezoInvGainY));
}
