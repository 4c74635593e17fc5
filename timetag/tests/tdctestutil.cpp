/*
 * Sets up the process-wide connection settings through which the time-tagger tests reach a
 * simulated or faked device. A global test environment first points discovery and data connections
 * at loopback port 9. Each device object then redirects the library's search in its constructor,
 * and its destructor shuts the library down before undoing that. Because these settings are
 * shared, two such objects should not overlap.
 */
#include "timetag/tests/tdctestutil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "devlink/qzc.h"
#include "devlink/simsettings.h"
#include "devlink/tcpsettings.h"
#include "timetag/chronolib.h"
#include "timetag/detail/ullayer.h"

namespace {

// No test may reach a multicast group or another host: discovery and data
// connections point at loopback ports where nothing answers unless a test puts a
// fake there.
class LoopbackOnly : public ::testing::Environment {
public:
    void SetUp() override {
        tcpSetDiscoveryTarget("127.0.0.1", 9);
        tcpSetDataPort(9);
    }
};

::testing::Environment* const _loopbackOnly = ::testing::AddGlobalTestEnvironment(new LoopbackOnly);

using testkit::FakeController;

}  // namespace

SimTimeTagger::SimTimeTagger(int32_t productType) {
    simSetSearchHardwareType(productType);
    simClearSetLog();
    baseAllowFindSimDevice(1);
}

SimTimeTagger::~SimTimeTagger() {
    TDC_deInit();
    baseAllowFindSimDevice(0);
    simSetSearchHardwareType(-2);
}

FakeTimeTagger::FakeTimeTagger(int32_t productType, int32_t modules) {
    fake.setReply(UcAddr::HW_TYPE, FakeController::Reply::Value, productType);
    fake.setReply(2050, FakeController::Reply::Value, 0);
    fake.setReply(678, FakeController::Reply::Value, 0xFF);
    fake.setReply(2144, FakeController::Reply::Value, modules);
    fake.setReply(2145, FakeController::Reply::Value, 0);
    tcpSetDataPort(fake.port());
    QZC_registerExternalIp("127.0.0.1");
    ulSetTransportOverride(QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY);
}

FakeTimeTagger::~FakeTimeTagger() {
    // Runs while the member fake still exists, since members are destroyed only after this body,
    // so the controller outlives the library's shutdown.
    TDC_deInit();
    ulSetTransportOverride(0);
    tcpClearFixedAddresses();
    // Back to the port from LoopbackOnly, whose SetUp does not run again between tests.
    tcpSetDataPort(9);
}

std::vector<SetRecord> FakeTimeTagger::sets() {
    std::vector<SetRecord> out;
    // Only the first data word of each SET is kept.
    for (const UcTelegram& t : fake.received())
        if (t.OpCode == UC_SET && t.Addr != 413) out.push_back({t.Addr, t.Index, t.Data[0]});
    return out;
}

bool FakeTimeTagger::waitForCloses(int n) {
    return fake.waitForCount(
        [](const UcTelegram& t) { return t.OpCode == UC_SET && t.Addr == 413; }, n, 5000);
}

bool FakeTimeTagger::sendTell(int32_t address, int32_t index, int dataBytes) {
    std::vector<unsigned char> b(20 + static_cast<size_t>(dataBytes));
    // The length field leaves out its own 4 bytes: with dataBytes 8 it holds 24, while 28 bytes
    // are sent.
    const int32_t header[5] = {16 + dataBytes, UC_TELL, address, index, 0};
    memcpy(b.data(), header, sizeof header);
    for (int i = 0; i < dataBytes; ++i)
        b[20 + static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    return fake.sendRaw(b.data(), static_cast<int>(b.size()));
}
