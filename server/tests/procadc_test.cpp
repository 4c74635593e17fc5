// The ADC procedures on a small image binding their makers: exposure and points
// per channel, the exposure exponent, per-ADC input settings with their scaling
// refusal and FFT channels, the controller's raw readout and the choice of the
// external transfer function.

#include "server/procedures/procadc.h"

#include <gtest/gtest.h>

#include "base/params.h"
#include "server/engine/metadata.h"
#include "server/engine/procgeneric.h"
#include "server/tests/devimages.h"

namespace {

constexpr int CHANNELS = 4;
constexpr int SIGNALS = 4;
// Metadata key under which a channel announces its exposure, for example 2000000 for an exposure
// time of 2.
constexpr int EXPOSURE_META = 8196;
constexpr int DRAVO_FAMILY = 0x2000;  // a product whose scaling goes through the ADC calibration

// SetUp describes the image but does not start the engine, so a test can still change the spec,
// such as the product code or a data group, before it calls startWithChannels.
class AdcTest : public DeviceImageTest {
protected:
    void SetUp() override {
        DeviceImageTest::SetUp();
        // 680 and 16709 are the two addresses of the same exposure time; a SET to one is mirrored
        // to the other.
        for (int a : {680, 16709, 12840, 1175}) row(a, SIGNALS, mpCsAdc);
        row(Param::AdcGain1, SIGNALS, mpCsAdc);                      // an input setting per ADC
        row(Param::SignalReadout, SIGNALS, mpCsSet, true, mpCsAdc);  // the controller reports 55
        row(Param::AdcTransferFct, SIGNALS, mpCsAdcExtTF, false);
        for (int a : {657, 658, 659, 660}) row(a, SIGNALS, mpCsAdcExtTF, false);
        clientOnly({56, 4162, 4163, 4161, 4164, 4165, 4166, 4167, 4168}, SIGNALS);
        plain({49, 50, 59}, CHANNELS);
        plain({52, 896, 897, 906, 907, 912, 904, 905, 911});
        // Channels 0 and 2 carry the exposure-scaled signal 5, channel 1 signal 6.
        spec.signalSrcs = {{"a0", 0, 30}, {"a1", 1, 30}, {"exp", 5, 55}, {"other", 6, 59}};
    }
    // Starts the engine first, since the values are put into its image. Both gains begin at 1
    // because a gain of 0 would be refused as a divisor when the scaling is worked out.
    void startWithChannels() {
        start();
        // Sources are signal ids, not types. Ids 5 and 6 follow the exposure time and the exposure
        // exponent; channel 3 reads ADC 0.
        const int sources[CHANNELS] = {5, 6, 5, 0};
        for (int c = 0; c < CHANNELS; ++c) put(Param::ChanADC, sources[c], c);
        for (int s = 0; s < SIGNALS; ++s) put(Param::AdcGain2, 1, s);
        for (int s = 0; s < SIGNALS; ++s) put(Param::AdcGain1, 1, s);
    }
};

TEST_F(AdcTest, ExposureWritesBothAddressesAndPointsOfItsChannels) {
    startWithChannels();
    put(Param::AdSampleClk, 20000);
    set(Param::TdcExp, 2);
    EXPECT_EQ(csv(Param::TdcExp), 2);
    EXPECT_EQ(csv(Param::ExposureTime), 2);
    EXPECT_EQ(sets(Param::ExposureTime), std::vector<int>{2});
    ASSERT_EQ(sets(Param::TdcExp), std::vector<int>{2});
    EXPECT_NE(lastTag(680), 0) << "the exposure carries a metadata tag";
    EXPECT_EQ(metadata->current(0).value(EXPOSURE_META), 2000000);
    // An exposure of 2 counts as 2000000, and the sample clock of 20000 gives a divisor of 20000 /
    // 1000 = 20, hence 100000 points.
    EXPECT_EQ(csv(Param::ChanPoints, 0), 100000);
    EXPECT_EQ(csv(Param::ChanPoints, 2), 100000);
    EXPECT_EQ(csv(Param::ChanPoints, 1), 0) << "a channel of another signal keeps its points";
    EXPECT_TRUE(sets(Param::ChanPoints, 1).empty());
}

TEST_F(AdcTest, SecondExposureAddressIsAcknowledgedTwiceAndMirrorsTheFirst) {
    startWithChannels();
    put(Param::AdSampleClk, 1000);
    set(Param::ExposureTime, 3);
    // The client sees 3 twice at the address it wrote and once at the first address, because one
    // request leads to a write at both.
    EXPECT_EQ(acks(16709), (std::vector<int>{3, 3}));
    EXPECT_EQ(acks(680), std::vector<int>{3});
    EXPECT_EQ(csv(Param::ChanPoints, 0), 3000000);
}

TEST_F(AdcTest, ExposureExponentGivesPowerOfTwoTimesFive) {
    startWithChannels();
    put(Param::AdSampleClk, 1000);
    put(Param::ChanADC, 6, 3);  // channel 3 carries the type-59 signal
    set(Param::ExposureExp, 3);
    // 2 to the power 3, times 5, is 40, which serves both as the points and as the announced
    // exposure. Channel 0 carries the other exposure signal and keeps its 0.
    EXPECT_EQ(csv(Param::ChanPoints, 3), 40);
    EXPECT_EQ(metadata->current(3).value(EXPOSURE_META), 40);
    EXPECT_EQ(csv(Param::ChanPoints, 0), 0);
}

TEST_F(AdcTest, SamplePeriodBelowOneMillisecondKeepsThePoints) {
    startWithChannels();
    // 999 / 1000 is 0 in whole numbers and cannot divide the exposure. The exposure itself is
    // still accepted; just the points stay at 77, and a trace line tells why.
    put(Param::AdSampleClk, 999);
    put(Param::ChanPoints, 77, 0);
    set(Param::TdcExp, 2);
    EXPECT_EQ(csv(Param::TdcExp), 2);
    EXPECT_EQ(csv(Param::ChanPoints, 0), 77);
    EXPECT_TRUE(trace->contains("Points per channel"));
}

TEST_F(AdcTest, InputSettingWhoseScalingIsRefusedIsRolledBackForTheClients) {
    spec.code = DRAVO_FAMILY;
    startWithChannels();
    put(Param::AdcGain2, 0, 1);  // ADC 1's calibration would divide by 0
    put(Param::AdcGain1, 5, 1);
    set(Param::AdcGain1, 9, 1);
    // The order matters: the new value 9 is acknowledged first and then the old 5, so the clients
    // end up showing what is really in force.
    EXPECT_EQ(acks(4160, 1), (std::vector<int>{9, 5}));
    EXPECT_EQ(csv(Param::AdcGain1, 1), 5);
    EXPECT_TRUE(sink.toController.empty()) << "nothing reaches the controller";
    EXPECT_TRUE(trace->contains("gain divisor 0 refused"));
}

TEST_F(AdcTest, InputSettingRenewsScalingTagAndResetsOnlyItsFftChannel) {
    spec.code = DRAVO_FAMILY;
    DataGroup fft;
    fft.id = 3;
    // Algorithm 1 is what makes a channel of this group an FFT channel; channel 3 joins it below
    // through ChanDGroup.
    fft.algorithm = 1;
    spec.dataGroups[3] = fft;
    startWithChannels();
    put(Param::ChanADC, 0, 3);  // channel 3 is fed by ADC 0 and runs the FFT
    put(Param::ChanDGroup, 3, 3);
    put(Param::ChanADC, 0, 1);  // channel 1 is fed by ADC 0 plainly
    // Starts from a non-zero value so that the reset to 0 can be seen.
    put(Param::FftReload, 5);
    set(Param::AdcGain1, 2, 0);
    EXPECT_EQ(csv(Param::AdcGain1, 0), 2);
    EXPECT_EQ(csv(Param::FftReload), 0);
    std::vector<int> noops = sets(UcAddr::NOOP);
    ASSERT_EQ(noops.size(), 2u) << "one for the plain channels, one for the FFT channel";
    // The fallback of -1 tells a missing item from a stored one: channel 1 is fed by ADC 0 and
    // gets the new scaling, channel 0 is not.
    EXPECT_NE(metadata->current(1).value(MetaKey::DataPhysVal, -1), -1);
    EXPECT_EQ(metadata->current(0).value(MetaKey::DataPhysVal, -1), -1)
        << "a channel of another ADC gets no new scaling";
}

TEST_F(AdcTest, ReadoutTurnsIntoPhysicalUnitsAndItsUnit) {
    startWithChannels();
    put(Param::SignalFactor, 2000, 1);
    put(Param::SignalOffset, 100, 1);
    put(Param::SignalUnit, 640, 1);
    tell(Param::SignalReadout, 1100, 1);
    // 1100 less the offset 100 is 1000; divided by the factor 2000 that is 0.5, held in millionths
    // as 500000.
    EXPECT_EQ(csv(Param::SignalReadout, 1), 500000);
    EXPECT_EQ(lastAck(Param::SignalReadout, 1), 500000);
    EXPECT_EQ(lastAck(Param::SignalReadoutUnit, 1), 640);
}

TEST_F(AdcTest, ReadoutOfAnUnscaledSignalKeepsTheValue) {
    startWithChannels();
    // Signal 2 is given no factor, so the readout cannot be converted and the 42 put here has to
    // survive it.
    put(Param::SignalReadout, 42, 2);
    tell(Param::SignalReadout, 1100, 2);
    EXPECT_EQ(csv(Param::SignalReadout, 2), 42);
    EXPECT_TRUE(trace->contains("Signal readout"));
}

TEST_F(AdcTest, TransferFunctionChoiceCopiesItsGainAndOffset) {
    spec.code = DRAVO_FAMILY;
    startWithChannels();
    // 657 and 658 hold gain and offset for choice 0, 659 and 660 those for choice 1. The values
    // all differ, so a mixed-up pair would show.
    put(657, 11, 2);
    put(658, 12, 2);
    put(659, 21, 2);
    put(660, 22, 2);
    set(Param::AdcTransferFct, 1, 2);
    EXPECT_EQ(csv(Param::AdcGain2, 2), 21);
    EXPECT_EQ(csv(Param::AdcOffset2, 2), 22);
    // The new scaling is announced by a single NOOP, even though none of the four channels is set
    // to ADC 2.
    EXPECT_EQ(sets(UcAddr::NOOP).size(), 1u);
    set(Param::AdcTransferFct, 0, 2);
    EXPECT_EQ(csv(Param::AdcGain2, 2), 11);
    EXPECT_EQ(csv(Param::AdcOffset2, 2), 12);
}

TEST_F(AdcTest, TransferFunctionChoiceThatCannotScaleIsTakenBack) {
    struct Case {
        const char* what;
        int choice;
        int gain1;
    };
    // The first case fails on the choice although the gain 21 is usable, the second on the gain
    // although the choice exists.
    const Case cases[] = {{"no such transfer function", 2, 21}, {"gain of 0", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spec.code = DRAVO_FAMILY;
        startWithChannels();
        // Each case starts the engine anew; clearing the sink keeps earlier traffic out of the
        // checks below.
        sink.clear();
        put(Param::AdcTransferFct, 0, 2);
        put(Param::AdcGain2, 11, 2);
        put(659, c.gain1, 2);
        set(Param::AdcTransferFct, c.choice, 2);
        EXPECT_EQ(csv(Param::AdcTransferFct, 2), 0);
        EXPECT_EQ(lastAck(Param::AdcTransferFct, 2), 0);
        EXPECT_EQ(csv(Param::AdcGain2, 2), 11);
        // Nothing was rescaled, so no NOOP may go out with a new tag.
        EXPECT_TRUE(sets(UcAddr::NOOP).empty());
    }
}

}  // namespace
