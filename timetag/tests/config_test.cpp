/*
 * Checks how the configuration calls turn arguments into register writes, refuse bad values before
 * anything is sent, and convert register values back when read. A test builds a Configured around
 * a fake time tagger, calls TDC_ functions and compares sets(), a list of {address, index, value},
 * with the expected writes in their order. For the reading direction it plants a value with
 * reply() and then calls the getter. Among the return codes, 0 is success, 10 a refused argument,
 * 14 a function this device type lacks and -1 an error answered by the device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "base/tdc56.h"
#include "timetag/chronolib.h"
#include "timetag/detail/ullayer.h"
#include "timetag/tests/tdctestutil.h"

namespace {

using testkit::FakeController;

// A time tagger of one product type, connected and current; sets() holds what
// was written after the connect.
class Configured {
public:
    // The fake is built before TDC_init runs in the body, so the library finds it and returns 0.
    // Without a fake the same call returns 2, for the demo device.
    explicit Configured(int32_t productType) : tagger(productType) {
        EXPECT_EQ(TDC_init(-1), 0);
        // Writes made while connecting are counted here, so that sets() can cut them off and a
        // test compares just its own.
        _connectSets = tagger.sets().size();
    }
    // The SETs go out unanswered: a read behind them shows that all have arrived.
    std::vector<SetRecord> sets() {
        int v = 0;
        EXPECT_EQ(UL_inquireParameter(0, 2145, 0, &v), 0);
        std::vector<SetRecord> all = tagger.sets();
        return std::vector<SetRecord>(all.begin() + static_cast<long>(_connectSets), all.end());
    }
    void reply(int32_t address, int32_t value) {
        tagger.fake.setReply(address, FakeController::Reply::Value, value);
    }
    FakeTimeTagger tagger;

private:
    size_t _connectSets = 0;
};

TEST(ChronolibConfig, DelaysAreScaledByDeviceType) {
    {
        Configured dev(0x6A00);
        EXPECT_EQ(TDC_setChannelDelay(0, 0), 0);
        EXPECT_EQ(TDC_setChannelDelay(3, -100000), 0);
        EXPECT_EQ(TDC_setChannelDelay(3, 100001), 10);
        EXPECT_EQ(TDC_setChannelDelay(34, 0), 10);  // 33 inputs
        // The register value is (delay + 100000) * 209.7152, so it is never negative: 0 ps gives
        // 20971520 and -100000 ps gives 0. The two refused calls leave no record.
        EXPECT_EQ(dev.sets(), (std::vector<SetRecord>{{958, 0, 20971520}, {958, 3, 0}}));
        dev.reply(958, 20971520 + 2097152);  // 10000 ps later
        int delay = 0;
        EXPECT_EQ(TDC_getChannelDelay(0, &delay), 0);
        EXPECT_EQ(delay, 10000);
        // The output is overwritten although the channel is refused, so a caller has to look at
        // the return code before using the delay.
        EXPECT_EQ(TDC_getChannelDelay(34, &delay), 10);
        EXPECT_EQ(delay, -100000);  // written from the value 0
    }
    {
        Configured dev(0x6900);
        EXPECT_EQ(TDC_setChannelDelay(0, 0), 0);
        EXPECT_EQ(TDC_setChannelDelay(0, 50001), 10);
        EXPECT_EQ(TDC_setChannelDelay(0, -50001), 10);
        // Half the range and a coarser step on this type: (0 + 50000) * 32.768 = 1638400.
        EXPECT_EQ(dev.sets(), (std::vector<SetRecord>{{958, 0, 1638400}}));
    }
}

TEST(ChronolibConfig, TheDemoDeviceTakesOnlyADelayOfZero) {
    ASSERT_EQ(TDC_init(-1), 2);
    EXPECT_EQ(TDC_setChannelDelay(0, 0), 0);
    EXPECT_EQ(TDC_setChannelDelay(0, 1), 10);
    EXPECT_EQ(TDC_setChannelDelay(0, -1), 10);
    int delay = 5;
    EXPECT_EQ(TDC_getChannelDelay(0, &delay), 0);
    EXPECT_EQ(delay, 0);
    TDC_deInit();
}

TEST(ChronolibConfig, SignalConditioningWritesEdgeAndThresholdForTypeThreeOnly) {
    Configured dev(0x6A00);
    EXPECT_EQ(TDC_configureSignalConditioning(1, 3, 0, 0.0), 0);
    EXPECT_EQ(TDC_configureSignalConditioning(2, 1, 1, 3.0), 0);
    EXPECT_EQ(TDC_configureSignalConditioning(3, 3, 1, -5.0), 0);
    EXPECT_EQ(TDC_configureSignalConditioning(3, 3, 1, 5.0), 0);
    // Nothing is sent for a threshold the device's 16 bits cannot carry.
    EXPECT_EQ(TDC_configureSignalConditioning(1, 3, 0, 5.5), 10);
    EXPECT_EQ(TDC_configureSignalConditioning(1, 3, 0, -5.01), 10);
    // NaN compares false with both limits, so a check that only asks for "below" or "above" would
    // let it through.
    EXPECT_EQ(TDC_configureSignalConditioning(1, 3, 0, NAN), 10);
    EXPECT_EQ(TDC_configureSignalConditioning(1, 0, 0, 0.0), 10);
    EXPECT_EQ(TDC_configureSignalConditioning(1, 4, 0, 0.0), 10);
    EXPECT_EQ(TDC_configureSignalConditioning(34, 1, 0, 0.0), 10);
    EXPECT_EQ(TDC_configureSignalConditioning(-1, 1, 0, 0.0), 10);
    // Type 3 sends type, edge and threshold, in that order; type 1 sends 960 alone and drops the
    // other two arguments, hence the single {960, 2, 1}. Thresholds from -5 to 5 are spread over 0
    // to 65535: 0.0 gives 32767.5, cut to 32767.
    const std::vector<SetRecord> expected = {
        {960, 1, 3}, {966, 1, 0}, {965, 1, 32767}, {960, 2, 1}, {960, 3, 3},
        {966, 3, 1}, {965, 3, 0}, {960, 3, 3},     {966, 3, 1}, {965, 3, 65535},
    };
    EXPECT_EQ(dev.sets(), expected);

    dev.reply(966, 1);
    dev.reply(965, 49151);
    int edge = 0;
    double threshold = 0;
    EXPECT_EQ(TDC_getSignalConditioning(1, &edge, &threshold), 0);
    EXPECT_EQ(edge, 1);
    EXPECT_NEAR(threshold, 2.5, 1e-3);
}

TEST(ChronolibConfig, TheUserClockIsSolvedAndWritten) {
    Configured dev(0x6A00);
    double reached = 0;
    EXPECT_EQ(TDC_setUserClockFrequency(9999.0, &reached), 10);
    EXPECT_EQ(TDC_setUserClockFrequency(500000000.1, &reached), 10);
    EXPECT_EQ(TDC_setUserClockFrequency(NAN, &reached), 10);
    EXPECT_TRUE(dev.sets().empty());
    EXPECT_EQ(TDC_getUserClockSettings(nullptr, nullptr, nullptr, nullptr, nullptr), 12);

    for (double f : {10000.0, 500000000.0, 12345678.9, 80e6}) {
        SCOPED_TRACE(f);
        // The list grows from round to round, so the three writes of this round start at the old
        // size.
        size_t before = dev.sets().size();
        ASSERT_EQ(TDC_setUserClockFrequency(f, &reached), 0);
        std::vector<SetRecord> s = dev.sets();
        ASSERT_EQ(s.size(), before + 3);
        const SetRecord& k = s[before];
        const SetRecord& m = s[before + 1];
        const SetRecord& p = s[before + 2];
        EXPECT_EQ(k.address, 2066);
        EXPECT_EQ(m.address, 2065);
        EXPECT_EQ(p.address, 2067);
        EXPECT_GE(m.value, 1);
        EXPECT_LE(m.value, 16383);
        // The frequency is 2e10 * multiplier / (prescaler * divider). For 80e6, prescaler times
        // divider must be 250 times the multiplier.
        EXPECT_DOUBLE_EQ(reached, 2e10 * m.value / (static_cast<double>(p.value) * k.value));
        EXPECT_LT(std::fabs(reached - f) / f, 1e-5);
    }
    dev.reply(2066, 7);
    dev.reply(2065, 8);
    // The last of the three reads fails: the call returns -1 but hands out the two values it
    // already has and sets the prescaler to 0. The requested frequency is the last one accepted in
    // the loop, not one worked out from 7 and 8.
    dev.tagger.fake.setReply(2067, FakeController::Reply::ErrorStatus, 1);
    double requested = 0;
    int divider = -1, multiplier = -1, prescaler = -1;
    EXPECT_EQ(TDC_getUserClockSettings(&requested, &reached, &divider, &multiplier, &prescaler),
              -1);
    EXPECT_EQ(requested, 80e6);
    EXPECT_EQ(divider, 7);
    EXPECT_EQ(multiplier, 8);
    EXPECT_EQ(prescaler, 0);  // not read
}

TEST(ChronolibConfig, SelftestFilterAndCounterSettingsAreRangeChecked) {
    Configured dev(0x6A00);
    // Only the low 8 bits of 0x1FF are sent, as 0xFF in register 672.
    EXPECT_EQ(TDC_configureSelftest(0x1FF, 2, 1, 0), 0);
    EXPECT_EQ(TDC_configureSelftest(1, 1, 1, 0), 10);
    EXPECT_EQ(TDC_configureSelftest(1, 101, 1, 0), 10);
    EXPECT_EQ(TDC_configureSelftest(1, 100, 0, 0), 10);
    EXPECT_EQ(TDC_configureSelftest(1, 100, 1001, 0), 10);
    EXPECT_EQ(TDC_configureSelftest(1, 100, 1000, 10001), 10);
    EXPECT_EQ(TDC_configureSelftest(1, 100, 1000, -1), 10);
    EXPECT_EQ(TDC_configureFilter(1, 3, 0x6), 0);
    EXPECT_EQ(TDC_configureFilter(0, 1, 0), 10);
    EXPECT_EQ(TDC_configureFilter(34, 1, 0), 10);
    EXPECT_EQ(TDC_configureFilter(1, 4, 0), 10);
    EXPECT_EQ(TDC_setCoincidenceWindow(-1), 10);
    EXPECT_EQ(TDC_setCoincidenceWindow(0), 0);
    EXPECT_EQ(TDC_setExposureTime(65536), 10);
    EXPECT_EQ(TDC_setExposureTime(-1), 10);
    EXPECT_EQ(TDC_setExposureTime(65535), 0);
    // This one call makes the last two records: 2050 gets the whole mask, 700 gets 1 for the bit
    // 0x10. The getter below joins them again, 0x3 and 0x10 to 0x13.
    EXPECT_EQ(TDC_enableMarkers(0x13), 0);
    const std::vector<SetRecord> expected = {
        {672, 0, 0xFF}, {673, 0, 2}, {674, 0, 1},     {675, 0, 0},     {2048, 1, 3},
        {2049, 1, 6},   {679, 0, 0}, {680, 0, 65535}, {2050, 0, 0x13}, {700, 0, 1},
    };
    EXPECT_EQ(dev.sets(), expected);

    dev.reply(2050, 0x3);
    dev.reply(700, 1);
    dev.reply(2051, 0x7);
    int mask = 0, running = -1, state = 0;
    EXPECT_EQ(TDC_getMarkersEnabled(&mask), 0);
    EXPECT_EQ(mask, 0x13);
    EXPECT_EQ(TDC_getCalibrationState(&running), 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(TDC_getCalibrationActive(&state), 0);
    EXPECT_EQ(state, 7);
}

TEST(ChronolibConfig, SyncDividerAndInputLinkBelongToDeviceTypeOne) {
    {
        Configured dev(0x6A00);  // 2144 = 15: 15 modules
        // The divider lives both in register 963 and in the decoder, so both are checked. The
        // register holds the exponent of two: 1, 2 and 8 are written as 0, 1 and 3. The decoder
        // gets -1 for a divider of 1 or when the second argument is 0.
        Tdc56Instance* decoder = baseGetDecoder(0);
        EXPECT_EQ(TDC_configureSyncDivider(2, 1), 0);
        EXPECT_EQ(tdc56GetDivider(decoder), 2);
        EXPECT_EQ(TDC_configureSyncDivider(1, 1), 0);
        EXPECT_EQ(tdc56GetDivider(decoder), -1);
        EXPECT_EQ(TDC_configureSyncDivider(8, 0), 0);
        EXPECT_EQ(tdc56GetDivider(decoder), -1);
        EXPECT_EQ(TDC_configureSyncDivider(3, 1), 10);
        EXPECT_EQ(TDC_configureInputLink(0, 4), 8);
        EXPECT_EQ(TDC_configureInputLink(14, 5), 0);
        EXPECT_EQ(TDC_configureInputLink(15, 1), 10);
        EXPECT_EQ(TDC_configureInputLink(-1, 1), 10);
        EXPECT_EQ(TDC_disableClockReset(1), 0);
        EXPECT_EQ(dev.sets(),
                  (std::vector<SetRecord>{
                      {963, 0, 1}, {963, 0, 0}, {963, 0, 3}, {2151, 14, 5}, {696, 0, 0}}));
        int link = 9;
        dev.reply(2151, 7);
        // 7 is no valid link: the call answers 8 and leaves the 9 in place.
        EXPECT_EQ(TDC_getInputLink(0, &link), 8);
        EXPECT_EQ(link, 9);
        dev.reply(2151, 2);
        EXPECT_EQ(TDC_getInputLink(0, &link), 0);
        EXPECT_EQ(link, 2);
        EXPECT_EQ(TDC_getInputLink(0, nullptr), 0);
        int divider = 0, reconstruct = -1;
        dev.reply(963, 4);
        EXPECT_EQ(TDC_getSyncDivider(&divider, &reconstruct), 0);
        EXPECT_EQ(divider, -1);
        EXPECT_EQ(reconstruct, 0);
    }
    {
        Configured dev(0x6900);
        int value = 0;
        EXPECT_EQ(TDC_configureSyncDivider(2, 1), 14);
        EXPECT_EQ(TDC_getSyncDivider(&value, &value), 14);
        EXPECT_EQ(TDC_configureInputLink(0, 1), 14);
        EXPECT_EQ(TDC_getInputLink(0, &value), 14);
        EXPECT_EQ(TDC_disableClockReset(1), 14);
        // The getter succeeds where the setter gives 14: the reset reads as disabled on this type,
        // and nothing is sent.
        EXPECT_EQ(TDC_getClockResetDisabled(&value), 0);
        EXPECT_EQ(value, 1);
        EXPECT_TRUE(dev.sets().empty());
    }
}

TEST(ChronolibConfig, ClockReadsWriteTheirOutputsInEveryCase) {
    // Nothing is connected yet. The start value -1 proves that the outputs are written even when
    // the call returns 12.
    int state = -1, external = -1, on = -1, disabled = -1;
    EXPECT_EQ(TDC_getClockState(&state, &external), 12);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(external, 0);
    EXPECT_EQ(TDC_getClockOutState(&on), 12);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(TDC_getClockResetDisabled(&disabled), 12);
    EXPECT_EQ(disabled, 1);

    Configured dev(0x6A00);
    dev.reply(976, 3);
    dev.reply(979, 2);
    dev.reply(2150, 1);
    EXPECT_EQ(TDC_getClockState(&state, &external), 0);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(external, 1);
    EXPECT_EQ(TDC_getClockOutState(&on), 0);
    EXPECT_EQ(on, 1);
    // The state is kept from the read that worked, while the flag drops from 1 to 0 instead of
    // staying stale.
    dev.tagger.fake.setReply(979, FakeController::Reply::ErrorStatus, 1);
    EXPECT_EQ(TDC_getClockState(&state, &external), -1);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(external, 0);  // not read
}

}  // namespace
