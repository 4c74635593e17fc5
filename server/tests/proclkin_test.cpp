// The lock-in and signal-generator procedure on a small image binding its maker:
// the DDS model and frequency window, the refusals while a frequency spectroscopy
// runs or the frequency is the feedback's input, averaging, output filters,
// deviation, dual pass, coupled regulator gains and the controller's reports.

#include "server/procedures/proclkin.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/params.h"
#include "server/engine/procgeneric.h"
#include "server/tests/devimages.h"

namespace {

// The DDS clock in Hz, which SetUp writes to Param::DdsClock. ddsStep() and ddsFrequency() read
// the parameter and not this constant, so they follow a test that changes the clock. Frequencies
// in these tests are in mHz: 500000000 means 500 kHz.
constexpr int CLOCK_HZ = 100000000;
constexpr int FREQ_SIGNAL = 3;   // signal of type 13
constexpr int PHASE_SIGNAL = 4;  // signal of type 17

// Tests prepare a state with put(), which draws no acknowledgement, then send a client's change
// with set() or a controller's report with tell(), and read the result from csv() and from the
// telegrams kept in the sink.
class LockinTest : public DeviceImageTest {
protected:
    // Rows and signal sources are entered before start(), the starting values after it. A test
    // that uses a further address needs its row here, bound to mpCsLkin if the lock-in procedure
    // is to handle the change.
    void SetUp() override {
        DeviceImageTest::SetUp();
        for (int a : {199, 200, 219, 201, 202,  208,  210,  224,  230,  235,  245,
                      250, 255, 539, 872, 4141, 4142, 4261, 4262, 4269, 4274, 249}) {
            row(a, 0, mpCsLkin);
        }
        // The extra maker on these four rows handles values reported by the controller. For
        // MeasuredPhase and QControlAmpl a client's change goes to the plain mpCsSet, so it is the
        // report that runs the lock-in code.
        row(Param::FreqDevReg, 0, mpCsLkin, true, mpCsLkin);
        row(Param::LkinSensitivity, 2, mpCsLkin, true, mpCsLkin);
        row(Param::MeasuredPhase, 0, mpCsSet, true, mpCsLkin);
        row(Param::QControlAmpl, 0, mpCsSet, true, mpCsLkin);
        for (int a : {5376, 5377}) row(a, 4, mpCsLkin);
        for (int a : {4289, 4291, 467}) row(a, 3, mpCsLkin);
        plain({96,  98,  216, 336, 337, 338, 339, 340,  472,  221,  251, 252, 214, 237,
               215, 238, 542, 543, 544, 551, 359, 4180, 4183, 4277, 225, 852, 853, 471});
        plain({598, 599}, 4);
        plain({466, 468, 850}, 3);
        plain({464, 465}, 3);
        plain({49}, 2);
        clientOnly({4165, 4166, 4167}, 8);
        // Name, id and type. ChanADC and ZInputSignal hold the id, and SignalFactor is indexed by
        // it, while types 13 and 17 mark the frequency and the phase signal.
        spec.signalSrcs = {{"in", 0, 30},
                           {"b", 1, 30},
                           {"c", 2, 30},
                           {"freq", FREQ_SIGNAL, 13},
                           {"phase", PHASE_SIGNAL, 17}};
        start();
        put(Param::DdsClock, CLOCK_HZ);
        put(Param::SignalFactor, 1000, 0);
        put(Param::SignalUnit, 128, 0);
    }
    // Stores the limits and the frequency as they are, in mHz, without running the procedure.
    // Nothing is clamped or recomputed here, so DdsResolution and the DDS registers keep their
    // former values until a set() follows.
    void window(int lo, int f, int hi) {
        put(Param::FreqWinMin, lo);
        put(Param::ExcFreq, f);
        put(Param::FreqWinMax, hi);
    }
    // One deviation step of the DDS, in mHz.
    double ddsStep() const {
        // The step halves with each increment of the resolution n: at n = 0 it is 1e11 / 2^21,
        // about 47684 mHz, at n = 9 about 93 mHz and at n = 25 about 0.0014 mHz. Call it after the
        // change under test, because it reads the resolution now in force.
        return csv(Param::DdsClock) * 1000.0 / std::ldexp(1.0, csv(Param::DdsResolution) + 21);
    }
    // The frequency the DDS registers give, in mHz.
    double ddsFrequency() const {
        // The sum of a base part in fixed units of clock / 2^38, about 0.36 mHz at 100 MHz, and an
        // offset counted in steps of ddsStep(). It is worked out in double, since register times
        // clock does not fit 32 bits.
        const double c = csv(Param::DdsClock);
        return csv(Param::DdsOffset) * c * std::ldexp(1.0, -38) * 1000 +
               csv(Param::DdsDevOffset) * c / std::ldexp(1.0, csv(Param::DdsResolution) + 21) *
                   1000;
    }
};

TEST_F(LockinTest, WindowLimitsAreHeldToTheGeneratorRange) {
    struct Case {
        int address, value, stored;
    };
    // The range is 0 to 500000000 mHz. A value beyond either end is not refused but replaced by
    // that end, and the acknowledgement carries the replaced value so that the client shows what
    // is stored.
    const Case cases[] = {{199, 600000000, 500000000}, {199, -5, 0}, {219, 700000000, 500000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.value);
        // A limit moved by one case can move the other limit and the frequency too, so each case
        // starts from a fresh window.
        window(1000000, 2000000, 3000000);
        set(c.address, c.value);
        EXPECT_EQ(csv(c.address), c.stored);
        EXPECT_EQ(lastAck(c.address), c.stored);
    }
}

TEST_F(LockinTest, MinimumAboveMaximumMovesTheWindowAndTheFrequency) {
    window(1000000, 1500000, 2000000);
    set(Param::FreqWinMin, 3000000);
    // The new minimum of 3000000 lies above the old maximum of 2000000. The limit just set wins:
    // the maximum is pulled up to it, which leaves a window of no width, and the frequency has to
    // follow from 1500000.
    EXPECT_EQ(csv(Param::FreqWinMax), 3000000);
    EXPECT_EQ(csv(Param::FreqWinMin), 3000000);
    EXPECT_NEAR(csv(Param::ExcFreq), 3000000, ddsStep());
    EXPECT_EQ(csv(Param::FreqMeterCentre), 3000000) << "the meter centre follows the window";
}

TEST_F(LockinTest, ClientsSeeTheFrequencyTheRegistersGive) {
    window(1000000, 1500000, 2000000);
    set(Param::ExcFreq, 1234567);
    // Parameter 340 is sent as 1 and then as 0, once each. A second pair or a missing 0 would fail
    // here.
    EXPECT_EQ(sets(340), (std::vector<int>{1, 0})) << "the registers travel as one set";
    // The parameter is an integer and the registers give a fraction, so half a millihertz is the
    // rounding allowed. Against the requested value a whole DDS step is allowed, about 93 mHz for
    // this window, whose resolution comes to 9.
    EXPECT_NEAR(csv(Param::ExcFreq), ddsFrequency(), 0.5);
    EXPECT_NEAR(csv(Param::ExcFreq), 1234567, ddsStep());
    EXPECT_EQ(lastAck(Param::ExcFreq), csv(Param::ExcFreq));
    EXPECT_GT(csv(Param::DdsResolution), 0);
    EXPECT_LE(csv(Param::DdsResolution), 25);
}

TEST_F(LockinTest, FrequencyOutsideTheWindowWidensIt) {
    window(1000000, 1500000, 2000000);
    set(Param::ExcFreq, 2500000);
    // Only the limit that was passed moves, and it moves just as far as the requested frequency.
    // ExcFreqAlt behaves differently: outside the window it is refused.
    EXPECT_EQ(csv(Param::FreqWinMax), 2500000);
    EXPECT_EQ(csv(Param::FreqWinMin), 1000000);
    EXPECT_NEAR(csv(Param::ExcFreq), 2500000, ddsStep());
}

// The largest n that meets the condition is taken. A span of 100 asks for at least 0.4: n = 22
// gives 1e8 / 2^27 = 0.745, n = 23 only 0.373. A span of 0 is met by any n, so there the upper
// bound of 25 decides.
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
        p.setContext(&factory->context());
        // Called directly, without a client's set, so that the limits reach the calculation
        // unchanged. The context must be set first, because the result is written to the server's
        // parameters.
        p.calcDdsParams(c.lo, c.lo, c.hi, 0);
        EXPECT_EQ(csv(Param::DdsResolution), c.resolution);
    }
}

TEST_F(LockinTest, NewResolutionPublishesAFrequencyChannelTag) {
    put(Param::ChanADC, FREQ_SIGNAL, 0);
    window(1000000, 1500000, 2000000);
    // Starting at 0 makes sure that the first change brings a new resolution, 9 for a span of
    // 1000000. The second frequency stays inside the same window, so the resolution and the
    // channel's scaling remain as they are.
    put(Param::DdsResolution, 0);
    set(Param::ExcFreq, 1600000);
    ASSERT_EQ(sets(UcAddr::NOOP).size(), 1u);
    sink.clear();
    set(Param::ExcFreq, 1700000);
    EXPECT_TRUE(sets(UcAddr::NOOP).empty()) << "an unchanged resolution draws no tag";
}

TEST_F(LockinTest, AnyChangeDuringFrequencySpectroscopyIsRefusedWithMessage514) {
    for (int address : {200, 230, 4261, 5376}) {
        SCOPED_TRACE(address);
        sink.clear();
        // Kind 24 together with a running state, both at index 1, is what blocks the change. The
        // addresses tried include 5376, so the block is not confined to the frequency itself.
        put(Param::SpecKind, 24, 1);
        put(Param::SpecRun, 1, 1);
        put(address, 17);
        set(address, 99);
        EXPECT_EQ(csv(address), 17);
        // The client gets exactly one acknowledgement, with the old value, which takes its display
        // back from 99 to 17. The controller gets nothing.
        EXPECT_EQ(acks(address), std::vector<int>{17});
        EXPECT_EQ(messageCodes(), std::vector<int>{514});
        EXPECT_TRUE(sink.toController.empty());
    }
}

TEST_F(LockinTest, FrequencyIsKeptWhileItIsTheFeedbackInput) {
    // Both conditions are needed for the refusal tested here: the feedback is on and its input is
    // the id of the type 13 signal. The value 1800000 lies inside the window, so neither clamping
    // nor widening can explain the result.
    put(Param::ZControl, 1);
    put(Param::ZInputSignal, FREQ_SIGNAL);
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
    // A frequency is turned into register values by dividing by the clock, so with 0 the change is
    // dropped before a register is sent. The client is answered with the old frequency and the
    // reason goes to the trace.
    put(Param::DdsClock, 0);
    window(1000000, 1500000, 2000000);
    set(Param::ExcFreq, 1700000);
    EXPECT_EQ(csv(Param::ExcFreq), 1500000);
    EXPECT_EQ(lastAck(Param::ExcFreq), 1500000);
    EXPECT_TRUE(sets(Param::DdsOffset).empty());
    EXPECT_TRUE(trace->contains("DDS clock is 0"));
}

TEST_F(LockinTest, AveragingTicksPerPeriodAndExponents) {
    struct Case {
        int f, time, avg;
        int ticks, storedAvg, extra;
    };
    // At 500 kHz one period is 50000000 / 500000 = 100 ticks. The requested 50000000 ticks would
    // be 500000 periods, but the exponent stops at 8, which leaves 100 x 256 = 25600. An averaging
    // exponent of 20 is cut to 15, and 50000 x 2^15 = 1638400000 still fits an int.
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
        // calcLockinAvg takes addresses and overwrites the time and the exponent it was given, so
        // the inputs are written anew for each case.
        put(Param::ExcFreq, c.f);
        put(Param::HfIntTime, c.time);
        put(Param::HfAvgExp, c.avg);
        attached<ProcCsLkin>(1)->calcLockinAvg(Param::HfIntTime, Param::ExcFreq, Param::HfAvgExp,
                                               Param::HfExtraAvgExp);
        EXPECT_EQ(csv(Param::HfIntTime), c.ticks);
        EXPECT_EQ(csv(Param::HfAvgExp), c.storedAvg);
        EXPECT_EQ(csv(Param::HfExtraAvgExp), c.extra);
    }
}

TEST_F(LockinTest, AveragingExponentOfTwentyIsStoredAsFifteen) {
    put(Param::ExcFreq, 1000000);
    set(Param::HfAvgExp, 20);
    EXPECT_EQ(csv(Param::HfAvgExp), 15);
    EXPECT_EQ(lastAck(Param::HfAvgExp), 15);
    EXPECT_EQ(sets(Param::HfAvgExp).back(), 15);
}

TEST_F(LockinTest, HfFilterCutoffFollowsTheIntegrationTime) {
    struct Case {
        int ticks, cutoff;
    };
    // 777 is a marker: short times replace it with 22500, while at 100000 ticks calcFilter leaves
    // the cutoff it finds. The filter mode becomes 2 in both situations.
    const Case cases[] = {{0, 22500}, {1000, 22500}, {100000, 777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        put(Param::HfIntTime, c.ticks);
        put(Param::DemodFilterCutoff, 777, 1);
        attached<ProcCsLkin>(1)->calcFilter(1);
        EXPECT_EQ(csv(Param::DemodFilterCutoff, 1), c.cutoff);
        EXPECT_EQ(csv(Param::FilterModeReg, 1), 2);
        EXPECT_EQ(csv(Param::DemodFilterMode, 1), 2);
    }
}

TEST_F(LockinTest, DeviationIsHeldInsideTheWindowAndKeepsAnEqualDisplay) {
    window(1000000, 1500000, 2000000);
    put(Param::DdsResolution, 10);
    set(Param::FreqDev, 900000);
    // The top is 2000000 and the frequency 1500000, which leaves 500000 of the 900000 asked for.
    // At resolution 10 a step is about 46.6 mHz, so 500000 and 500001 both come to 10737 steps.
    EXPECT_EQ(csv(Param::FreqDev), 500000) << "f + deviation stays at the window's top";
    const int reg = csv(Param::FreqDevReg);
    sink.clear();
    set(Param::FreqDev, 500001);  // the same DDS value
    EXPECT_EQ(csv(Param::FreqDev), 500000);
    EXPECT_EQ(sets(Param::FreqDevReg), std::vector<int>{reg})
        << "the register is sent all the same";
}

TEST_F(LockinTest, ControllerDeviationIsShownInMillihertz) {
    put(Param::DdsResolution, 9);  // one step: 1e8 Hz / 2^30, about 93 mHz
    tell(Param::FreqDevReg, 100);
    EXPECT_EQ(csv(Param::FreqDevReg), 100);
    // 100 steps of 93.13 mHz give 9313. The conversion uses the resolution stored at the time of
    // the report, so that has to be in place first.
    EXPECT_EQ(csv(Param::FreqDev), 9313);
    EXPECT_EQ(lastAck(Param::FreqDev), 9313);
}

TEST_F(LockinTest, SpectroscopyLimitsOfTheFrequencyChannelMoveTheWindow) {
    put(Param::SpecKind, 24, 1);
    window(1000000, 1500000, 2000000);
    // The end is stored beforehand because setting the start takes over both limits of the
    // channel, as the two checks on the window show.
    put(Param::SpecEnd, 1800000, 1);
    set(Param::SpecStart, 1200000, 1);
    EXPECT_EQ(csv(Param::FreqWinMin), 1200000);
    EXPECT_EQ(csv(Param::FreqWinMax), 1800000);
    EXPECT_EQ(sets(340), (std::vector<int>{1, 0}));
    sink.clear();
    put(Param::SpecKind, 27, 2);  // a channel of another kind, without DAC or Z limits
    set(Param::SpecStart, 1100000, 2);
    // For this kind the value is just stored and sent on. 1100000 differs from the present minimum
    // of 1200000, so a window moved by mistake would show.
    EXPECT_EQ(csv(Param::SpecStart, 2), 1100000);
    EXPECT_EQ(sets(Param::SpecStart, 2), std::vector<int>{1100000});
    EXPECT_EQ(csv(Param::FreqWinMin), 1200000);
}

TEST_F(LockinTest, SpectroscopyLimitsWiderThanThirtyTwoBitsCentreTheMeter) {
    put(Param::SpecKind, 24, 1);
    window(1000000, 1500000, 2000000);
    // The distance between the limits is 4000000000, above the int maximum of 2147483647, so the
    // centre has to be formed in a wider type. These limits also pass without being held to the
    // generator's range.
    put(Param::SpecEnd, 2000000000, 1);
    set(Param::SpecStart, -2000000000, 1);
    EXPECT_EQ(csv(Param::FreqWinMin), -2000000000);
    EXPECT_EQ(csv(Param::FreqWinMax), 2000000000);
    EXPECT_EQ(csv(Param::FreqMeterCentre), 0);
    EXPECT_EQ(lastAck(Param::FreqMeterCentre), 0);
}

TEST_F(LockinTest, DeviationIsKeptWhileTheFrequencyLoopRuns) {
    put(Param::FreqLoop, 1);
    put(Param::FreqDev, 300);
    set(Param::FreqDev, 900);
    EXPECT_EQ(csv(Param::FreqDev), 300);
    EXPECT_EQ(lastAck(Param::FreqDev), 300);
}

TEST_F(LockinTest, DualPassFrequencyOutsideTheWindowIsRefused) {
    window(1000000, 1500000, 2000000);
    put(Param::ExcFreqAlt, 1200000);
    set(Param::ExcFreqAlt, 2500000);
    EXPECT_EQ(csv(Param::ExcFreqAlt), 1200000);
    EXPECT_EQ(lastAck(Param::ExcFreqAlt), 1200000);
    // No register leaves for the refused value. The second, accepted frequency shows that the
    // window was the reason, and that one SET is enough to pass it on.
    EXPECT_TRUE(sets(Param::DdsDevOffsetAlt).empty());
    set(Param::ExcFreqAlt, 1800000);
    EXPECT_EQ(csv(Param::ExcFreqAlt), 1800000);
    EXPECT_EQ(sets(Param::DdsDevOffsetAlt).size(), 1u);
}

TEST_F(LockinTest, CoupledGainThatWouldOverflowIsRefused) {
    put(Param::FreqCoupling, 1);
    put(Param::FreqCouplingRatio, 1000);
    put(Param::FreqKi, 5);
    put(Param::FreqKp, 5000);
    set(Param::FreqKi, 2000000);
    // A refusal covers the coupled pair: Ki and Kp both keep their values. The old Ki is also sent
    // to the controller, not just acknowledged to the client.
    EXPECT_EQ(csv(Param::FreqKi), 5);
    EXPECT_EQ(lastAck(Param::FreqKi), 5);
    EXPECT_EQ(sets(Param::FreqKi), std::vector<int>{5});
    EXPECT_EQ(csv(Param::FreqKp), 5000);
}

// Known answers of the frequency regulator gains, worked out by hand from the formulas.
// The input signal gives 2^32 / 1000 / 20 / 100 = 2^31 / 10^6 per unit, the resolution
// 2^n with n = [337], the sample time Tf = 2^e x 2.5 us with e = [255]:
//   Kp register = p x 2^n x 2^31/10^6 x 2^39/10^11        (p x 11805.92 x 2^n)
//   Ki register = i x 2^n x 2^31/10^6 x Tf x 2^40/8250 / 2000   (i x 357.755 x 2^n x 2^e)
// A wrong factor, the Z feedback's sample time in place of Tf or an exponent off by one
// changes every register below.
TEST_F(LockinTest, GainRegistersHaveTheirKnownValues) {
    struct Case {
        const char* what;
        int resolution, sampleExp, kp, ki;
        long long kpReg, kiReg;
        int kpShown, kiShown;
    };
    const Case cases[] = {
        {"resolution 2^0, Tf 2.5 us", 0, 0, 1000, 1000, 11805916LL, 357755LL, 1000, 1000},
        {"resolution 2^1 doubles both", 1, 0, 1000, 1000, 23611832LL, 715510LL, 1000, 1000},
        {"Tf 2^2 x 2.5 us quadruples Ki only", 0, 2, 1, 1000, 11806LL, 1431020LL, 1, 1000},
        {"resolution 2^4, Tf 2^3", 4, 3, 77, 5, 14544889LL, 228963LL, 77, 5},
        {"resolution 2^10", 10, 0, 3, 2, 36267775LL, 732682LL, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(Param::DdsResolution, c.resolution);
        put(Param::FreqSampleExp, c.sampleExp);
        sink.clear();
        set(Param::FreqKp, c.kp);
        set(Param::FreqKi, c.ki);
        // A register value has 64 bits and travels as two 32-bit words. In these cases the high
        // word is 0, and it is sent nevertheless. Taking the last SET ignores earlier ones from
        // the same change.
        EXPECT_EQ(sets(Param::FreqKpRegLo).back(), static_cast<int32_t>(c.kpReg));
        EXPECT_EQ(sets(Param::FreqKpRegHi).back(), static_cast<int32_t>(c.kpReg >> 32));
        EXPECT_EQ(sets(Param::FreqKiRegLo).back(), static_cast<int32_t>(c.kiReg));
        EXPECT_EQ(sets(Param::FreqKiRegHi).back(), static_cast<int32_t>(c.kiReg >> 32));
        // The gains shown are worked back from the registers, so they prove the inverse formula
        // too: 11805916 / 11805.916 gives 1000 again.
        EXPECT_EQ(csv(Param::FreqKp), c.kpShown);
        EXPECT_EQ(csv(Param::FreqKi), c.kiShown);
    }
}

TEST_F(LockinTest, GainRegistersTravelLowWordFirstAndDisplayFollowsThem) {
    set(Param::FreqKp, 1000);
    const std::vector<int> order = setAddresses();
    auto low = std::find(order.begin(), order.end(), Param::FreqKpRegLo);
    auto high = std::find(order.begin(), order.end(), Param::FreqKpRegHi);
    ASSERT_NE(low, order.end());
    ASSERT_NE(high, order.end());
    // The iterators point into one list of sent addresses, so comparing them compares the order of
    // sending.
    EXPECT_LT(low, high);
    const long long r = 11805916LL;  // the known answer above
    EXPECT_EQ(csv(Param::FreqKpRegLo), static_cast<int32_t>(static_cast<uint64_t>(r)));
    EXPECT_EQ(csv(Param::FreqKpRegHi), static_cast<int32_t>(static_cast<uint64_t>(r) >> 32));
    EXPECT_EQ(csv(Param::FreqKp), 1000);
}

TEST_F(LockinTest, MeasuredPhaseCorrectsThePhaseShift) {
    put(Param::SignalFactor, 100, PHASE_SIGNAL);
    // A full turn is 2^32, so one degree is about 11930465. With a signal factor of 100 a report
    // of 500 means 5 degrees, which is subtracted from the 10 stored: 5 degrees remain, 59652324.
    put(Param::HfPhase, 119304647);  // 10 degrees
    tell(Param::MeasuredPhase, 0);
    EXPECT_NEAR(csv(Param::HfPhase), 119304647, 1);
    tell(Param::MeasuredPhase, 500);  // 5 degrees measured
    EXPECT_NEAR(csv(Param::HfPhase), 59652324, 1);
    EXPECT_EQ(sets(Param::HfPhase).back(), csv(Param::HfPhase));
}

TEST_F(LockinTest, AmplitudeOutputIsShownAsExcitationAmplitude) {
    struct Case {
        int output, fine, coarse;
    };
    // Outputs above 2^31 / 20 must not overflow before the output stage divides.
    const Case cases[] = {{65535, 0, 0}, {200000000, 0, 0}, {-200000000, 0, 1}, {1000000, 4095, 2}};
    put(Param::GetHwType, 0xC000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        put(Param::OutStageFine, c.fine);
        put(Param::OutStageCoarse, c.coarse);
        tell(Param::QControlAmpl, c.output);
        // The fine setting covers a factor of 1 to 100 logarithmically over 0 to 4095, and the
        // coarse one adds 1, 10 or 100.
        const double g = std::pow(10.0, 2.0 * c.fine / 4095) * (c.coarse == 0   ? 1
                                                                : c.coarse == 1 ? 10
                                                                                : 100);
        const double expected = c.output * 20.0 / g * 52428.7 * 0.5 / 65535;
        EXPECT_EQ(csv(Param::QControlAmpl), c.output);
        EXPECT_EQ(csv(Param::ExcAmpl), static_cast<int>(std::lround(expected)));
        EXPECT_EQ(lastAck(Param::ExcAmpl), csv(Param::ExcAmpl));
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
        put(Param::GetHwType, c.hw);
        put(Param::InStageOn, c.explicitStage);
        // The 7 is a marker that a refused calculation must leave in place. Each case fails one of
        // the two conditions, the hardware type or the stage being switched on.
        put(Param::InStageGain, 7, 0);
        attached<ProcCsLkin>(1)->calcInputStage();
        EXPECT_TRUE(trace->contains(c.line));
        EXPECT_EQ(csv(Param::InStageGain, 0), 7);
    }
    put(Param::GetHwType, 0x1000);
    put(Param::InStageOn, 1);
    put(Param::HfRange, 32767);  // 10 V range
    attached<ProcCsLkin>(1)->calcInputStage();
    // log10(0.25) x 0.5 x 4095 is about -1233, below the register's range, so 0 is expected. That
    // differs from the marker 7, which proves that the gain was written, and both entries get the
    // same value.
    const int expected = static_cast<int>(std::lround(std::log10(0.25) * 0.5 * 4095));
    EXPECT_EQ(csv(Param::InStageGain, 0), std::max(0, expected));
    EXPECT_EQ(csv(Param::InStageGain, 1), csv(Param::InStageGain, 0));
}

TEST_F(LockinTest, SpectroscopySettingIsMadeOnceAndUndoneOnce) {
    put(Param::SpecKind, 24, 0);
    put(Param::SpecRun, 1, 0);
    put(Param::SpecStart, 3000000, 0);
    put(Param::SpecEnd, 2000000, 0);
    put(Param::HfIntTime, 1234);
    attached<ProcCsLkin>(1)->setFinForSpectroscopy();
    EXPECT_EQ(csv(Param::LckinFIntern), 2000000);
    // The integration time in use is put aside before it is replaced. If the second call did so
    // again, it would save the replaced time and 1234 would be lost.
    EXPECT_EQ(csv(Param::HfIntTimeSaved), 1234);
    const int ticks = csv(Param::HfIntTime);
    attached<ProcCsLkin>(1)->setFinForSpectroscopy();
    EXPECT_EQ(csv(Param::HfIntTimeSaved), 1234) << "a second call changes nothing";
    EXPECT_EQ(csv(Param::HfIntTime), ticks);
    // With the run ended the same method takes the other path and clears both the internal
    // frequency and the saved time, ready for the next run.
    put(Param::SpecRun, 0, 0);
    attached<ProcCsLkin>(1)->setFinForSpectroscopy();
    EXPECT_EQ(csv(Param::LckinFIntern), 0);
    EXPECT_EQ(csv(Param::HfIntTimeSaved), 0);
}

}  // namespace
