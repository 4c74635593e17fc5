#include "devlink/tests/testutil.h"

#include <gtest/gtest.h>

#include "devlink/tcp/tcpclient.h"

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

}  // namespace
