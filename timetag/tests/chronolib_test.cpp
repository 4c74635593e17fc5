#include "timetag/chronolib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/testkit/wait.h"
#include "devlink/qzc.h"
#include "devlink/simsettings.h"
#include "timetag/detail/ullayer.h"
#include "timetag/tests/tdctestutil.h"

namespace {

using testkit::FakeController;
using testkit::waitUntil;

TEST(ChronolibErrors, PerrorGivesTheTextOfEveryCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-1, "Unspecified error"},
        {0, "Success"},
        {1, "Receive timed out"},
        {2, "No connection was established"},
        {3, "Error accessing the USB driver"},
        {4, "????"},
        {5, "????"},
        {6, "????"},
        {7, "Can't connect device because already in use"},
        {8, "Unknown error"},
        {9, "Invalid device number used in call"},
        {10, "Parameter in function call is out of range"},
        {11, "Failed to open specified file"},
        {12, "Library has not been initialized"},
        {13, "Requested feature is not enabled"},
        {14, "Requested feature is not available"},
        {15, "Failed to write specified file"},
        {16, "????"},
        {-2, "????"},
        {INT_MIN, "????"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(TDC_perror(c.code), c.text);
    }
}

TEST(ChronolibFrame, WithoutDevicesInitFallsBackToTheDemoDevice) {
    // The search looks for USB devices only, of which this machine has none.
    EXPECT_EQ(TDC_init(-1), 2);
    EXPECT_EQ(TDC_getDevType(), 4);
    EXPECT_EQ(TDC_getChannelCount(), 1);
    EXPECT_EQ(TDC_getModuleCount(), 0);
    EXPECT_STREQ(TDC_getVersion(), "Tolvo v7.6");
    EXPECT_EQ(TDC_getVersionMajor(), 7);
    EXPECT_EQ(TDC_getVersionMinor(), 6);
    int number = -1;
    EXPECT_EQ(TDC_getCurrentAddress(&number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_NE(baseGetDecoder(0), nullptr);

    int type = -1, id = 0, connected = -1;
    char serial[16];
    memset(serial, 'x', sizeof serial);
    EXPECT_EQ(UL_getDeviceInfo(0, &type, &id, serial, &connected, nullptr), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(id, -1);
    EXPECT_STREQ(serial, "DEMO");
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(UL_getDeviceCount(), 1);

    // Demo mode sends nothing and reads 0.
    int value = 5;
    EXPECT_EQ(UL_setParameter(0, 325, 0, 1), 0);
    EXPECT_EQ(UL_inquireParameter(0, 2144, 0, &value), 0);
    EXPECT_EQ(value, 0);

    EXPECT_EQ(TDC_deInit(), 0);
    EXPECT_EQ(TDC_getCurrentAddress(&number), 12);
    EXPECT_EQ(baseGetDecoder(0), nullptr);
}

TEST(ChronolibFrame, ConnectSetsUpTheDeviceByItsType) {
    const struct {
        int32_t productType;
        int32_t modules;  // parameter 2144
        int devType;
        int channels;
        const char* version;
        int chan2Adc, chan3Adc;
    } cases[] = {
        {0x6A00, 15, 1, 33, "Tolvo Dubra v7.6", 3, 4},
        {0x6900, 1, 0, 9, "Tolvo Wenlor v7.6", 3, 4},
        // Found as one of the 0x6900 family, but of no device type of its own.
        {0x6900 + 0x400, 2, 4, 17, "Tolvo v7.6", 3, 4},
        {0x6F00, 15, 3, 4, "Tolvo Gulpa v7.6", 2, 3},
        {0x6A00, -5, 1, 5, "Tolvo Dubra v7.6", 3, 4},
        {0x6A00, 0, 1, 1, "Tolvo Dubra v7.6", 3, 4},
        {0x6A00, INT_MIN, 1, INT_MAX, "Tolvo Dubra v7.6", 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productType);
        SCOPED_TRACE(c.modules);
        FakeTimeTagger tagger(c.productType, c.modules);
        unsigned count = 0;
        ASSERT_EQ(TDC_discover(&count), 0);
        ASSERT_EQ(count, 1u);
        int type = -1, connected = -1;
        char serial[16];
        EXPECT_EQ(TDC_getDeviceInfo(0, &type, nullptr, serial, &connected), 0);
        EXPECT_EQ(type, c.devType);
        EXPECT_EQ(connected, 0);

        ASSERT_EQ(TDC_connect(0), 0);
        EXPECT_EQ(TDC_getDevType(), c.devType);
        EXPECT_EQ(TDC_getChannelCount(), c.channels);
        EXPECT_EQ(TDC_getModuleCount(), c.modules);
        EXPECT_STREQ(TDC_getVersion(), c.version);
        const std::vector<SetRecord> expected = {
            {325, 0, 1}, {326, 0, 1}, {48, 0, 2},          {49, 0, 7}, {48, 1, 2},
            {49, 1, 5},  {48, 2, 4},  {49, 2, c.chan2Adc}, {48, 3, 4}, {49, 3, c.chan3Adc},
        };
        EXPECT_EQ(tagger.sets(), expected);
    }
}

TEST(ChronolibFrame, InitConnectsTheDeviceWithTheGivenId) {
    FakeTimeTagger tagger;       // device id 77
    EXPECT_EQ(TDC_init(78), 2);  // no such id: the demo device
    EXPECT_STREQ(TDC_getVersion(), "Tolvo v7.6");
    EXPECT_EQ(TDC_init(77), 0);
    EXPECT_STREQ(TDC_getVersion(), "Tolvo Dubra v7.6");
    int id = 0;
    EXPECT_EQ(TDC_getDeviceInfo(0, nullptr, &id, nullptr, nullptr), 0);
    EXPECT_EQ(id, 77);
}

TEST(ChronolibFrame, ConnectingAgainOnlyMakesTheDeviceCurrent) {
    FakeTimeTagger tagger;
    ASSERT_EQ(TDC_init(-1), 0);
    size_t setsAfterFirst = tagger.sets().size();
    EXPECT_EQ(TDC_connect(0), 0);
    EXPECT_EQ(tagger.sets().size(), setsAfterFirst);
}

TEST(ChronolibFrame, AFailedConnectLeavesNothingBehind) {
    FakeTimeTagger tagger;
    tagger.fake.setReply(2144, FakeController::Reply::ErrorStatus, 3);
    unsigned count = 0;
    ASSERT_EQ(TDC_discover(&count), 0);
    EXPECT_EQ(TDC_connect(0), -1);
    int number = 0;
    EXPECT_EQ(TDC_getCurrentAddress(&number), 12);
    EXPECT_EQ(baseGetDecoder(0), nullptr);
    EXPECT_EQ(TDC_addressDevice(0), 2);
    // The device was switched off again on the way out.
    EXPECT_TRUE(tagger.waitForCloses(2));
    std::vector<SetRecord> s = tagger.sets();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2], (SetRecord{325, 0, 0}));
    EXPECT_EQ(s.back(), (SetRecord{326, 0, 0}));
}

TEST(ChronolibFrame, DisconnectSwitchesTheDeviceOff) {
    FakeTimeTagger tagger;
    ASSERT_EQ(TDC_init(-1), 0);
    size_t before = tagger.sets().size();
    EXPECT_EQ(TDC_disconnect(0), 0);
    EXPECT_TRUE(tagger.waitForCloses(2));  // the search's and this one: all has arrived
    std::vector<SetRecord> s = tagger.sets();
    const std::vector<SetRecord> expected = {{48, 1, 0}, {49, 1, 0}, {48, 3, 0},  {49, 3, 0},
                                             {48, 2, 0}, {49, 2, 0}, {325, 0, 0}, {326, 0, 0}};
    EXPECT_EQ(std::vector<SetRecord>(s.begin() + static_cast<long>(before), s.end()), expected);
    int number = 0;
    EXPECT_EQ(TDC_getCurrentAddress(&number), 12);
    EXPECT_EQ(TDC_disconnect(0), 0);  // no record any more
}

TEST(ChronolibFrame, ConnectSetsUpTheSimulatedDevice) {
    const struct {
        int32_t productType;
        const char* version;
        int chan2Adc, chan3Adc;
    } cases[] = {
        {0x6A00, "Tolvo Dubra v7.6", 3, 4},
        {0x6F00, "Tolvo Gulpa v7.6", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productType);
        SimTimeTagger sim(c.productType);
        // The search looks for USB devices and the simulator; this machine has no USB device.
        ASSERT_EQ(TDC_init(-1), 0);
        EXPECT_STREQ(TDC_getVersion(), c.version);
        const std::vector<SimSetRecord> expected = {
            {325, 0, 1}, {326, 0, 1}, {48, 0, 2},          {49, 0, 7}, {48, 1, 2},
            {49, 1, 5},  {48, 2, 4},  {49, 2, c.chan2Adc}, {48, 3, 4}, {49, 3, c.chan3Adc},
        };
        EXPECT_EQ(simSetLog(), expected);
    }
}

TEST(ChronolibFrame, DisconnectingTheCurrentDeviceMakesAnotherOneCurrent) {
    FakeTimeTagger tagger;
    SimTimeTagger sim(0x6F00);
    ulSetTransportOverride(QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY | QZC_PRESENCE_SIMULATOR);
    unsigned count = 0;
    ASSERT_EQ(TDC_discover(&count), 0);
    ASSERT_EQ(count, 2u);  // the fake controller first, then the simulator
    ASSERT_EQ(TDC_connect(0), 0);
    ASSERT_EQ(TDC_connect(1), 0);
    EXPECT_EQ(TDC_getDevType(), 3);
    TDC_Decoder* simDecoder = baseGetDecoder(1);
    simClearSetLog();

    EXPECT_EQ(TDC_disconnect(1), 0);
    int number = -1;
    EXPECT_EQ(TDC_getCurrentAddress(&number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(TDC_getDevType(), 1);
    EXPECT_STREQ(TDC_getVersion(), "Tolvo Dubra v7.6");
    EXPECT_NE(simDecoder, nullptr);
    EXPECT_EQ(baseGetDecoder(1), nullptr);
    EXPECT_NE(baseGetDecoder(0), nullptr);
    const std::vector<SimSetRecord> expected = {{48, 1, 0}, {49, 1, 0}, {48, 3, 0},  {49, 3, 0},
                                                {48, 2, 0}, {49, 2, 0}, {325, 0, 0}, {326, 0, 0}};
    EXPECT_EQ(simSetLog(), expected);
    // The remaining device still answers: its receive thread runs on.
    int v = 0;
    EXPECT_EQ(UL_inquireParameter(0, 2144, 0, &v), 0);
    EXPECT_EQ(v, 15);

    EXPECT_EQ(TDC_disconnect(0), 0);
    EXPECT_EQ(TDC_getCurrentAddress(&number), 12);
}

// Calls that take a device or an output, each without what it needs.
TEST(ChronolibMisuse, CallsRejectMissingDevicesAndArguments) {
    FakeTimeTagger tagger;
    unsigned count = 0;
    ASSERT_EQ(TDC_discover(&count), 0);  // device 0 found, not connected
    ASSERT_EQ(count, 1u);
    int n = 0, v = 0;
    char serial[16];
    const struct {
        const char* call;
        std::function<int()> run;
        int expected;
    } cases[] = {
        // No current device.
        {"getCurrentAddress", [&] { return TDC_getCurrentAddress(&n); }, 12},
        {"getCurrentAddress(null)", [] { return TDC_getCurrentAddress(nullptr); }, 12},
        {"getDevType", [] { return TDC_getDevType(); }, 4},
        {"getModuleCount", [] { return TDC_getModuleCount(); }, 0},
        {"getChannelCount", [] { return TDC_getChannelCount(); }, 0},
        {"getTimebase(null)", [] { return TDC_getTimebase(nullptr); }, 0},
        {"getVersion", [] { return std::string(TDC_getVersion()) == "Tolvo v7.6" ? 0 : 1; }, 0},
        // Device numbers outside the table.
        {"connect(-1)", [] { return TDC_connect(-1); }, 9},
        {"connect(1)", [] { return TDC_connect(1); }, 9},
        {"disconnect(1)", [] { return TDC_disconnect(1); }, 9},
        {"disconnect(-1)", [] { return TDC_disconnect(-1); }, 9},
        {"addressDevice(1)", [] { return TDC_addressDevice(1); }, 9},
        {"getDeviceInfo(1)", [&] { return TDC_getDeviceInfo(1, &n, &n, serial, &n); }, 9},
        {"getDeviceInfo(INT_MAX)", [] { return TDC_getDeviceInfo(INT_MAX, 0, 0, 0, 0); }, 9},
        {"setParameter(1)", [] { return UL_setParameter(1, 325, 0, 1); }, 9},
        {"inquireParameter(-1)", [&] { return UL_inquireParameter(-1, 2144, 0, &v); }, 9},
        {"getDecoder(1)", [] { return baseGetDecoder(1) == nullptr ? 0 : 1; }, 0},
        {"getDecoder(-1)", [] { return baseGetDecoder(-1) == nullptr ? 0 : 1; }, 0},
        // A device that was found but is not connected.
        {"addressDevice(0)", [] { return TDC_addressDevice(0); }, 2},
        {"disconnect(0)", [] { return TDC_disconnect(0); }, 0},
        {"getDecoder(0)", [] { return baseGetDecoder(0) == nullptr ? 0 : 1; }, 0},
        {"setParameter(0)", [] { return UL_setParameter(0, 325, 0, 1); }, 2},
        {"inquireParameter(0)", [&] { return UL_inquireParameter(0, 2144, 0, &v); }, 2},
        {"getDeviceInfo(0, nulls)", [] { return TDC_getDeviceInfo(0, 0, 0, 0, 0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.run(), c.expected);
    }
    baseUpdateStartPeriod(0);
    baseUpdateStartPeriod(-1);
    UL_setEventCallback(3841, nullptr);
    EXPECT_EQ(TDC_getCurrentAddress(&n), 12);

    // With a current device the output of getCurrentAddress is required.
    ASSERT_EQ(TDC_connect(0), 0);
    EXPECT_EQ(TDC_getCurrentAddress(nullptr), 10);
    EXPECT_EQ(TDC_getCurrentAddress(&n), 0);
    EXPECT_EQ(n, 0);
}

TEST(ChronolibMisuse, TheSerialTextAlwaysEndsInsideItsSixteenBytes) {
    // A number of no layout renders as the longest text there is, 15 characters.
    FakeTimeTagger tagger;
    tagger.fake.setReply(UcAddr::SERIAL_NO, FakeController::Reply::Value,
                         static_cast<int32_t>(0xFFFFFFFEu));
    unsigned count = 0;
    ASSERT_EQ(TDC_discover(&count), 0);
    char serial[17];
    memset(serial, 'x', sizeof serial);
    ASSERT_EQ(TDC_getDeviceInfo(0, nullptr, nullptr, serial, nullptr), 0);
    EXPECT_STREQ(serial, "inv. (FFFFFFFE)");
    EXPECT_EQ(serial[16], 'x');  // nothing written beyond the 16 bytes
}

}  // namespace
