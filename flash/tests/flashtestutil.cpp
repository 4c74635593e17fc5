#include "flash/tests/flashtestutil.h"

#include <gtest/gtest.h>

#include <QList>
#include <QTest>

#include "base/testkit/fakecontroller.h"
#include "base/testkit/wait.h"
#include "devlink/qzc.h"
#include "devlink/simsettings.h"
#include "devlink/tcpsettings.h"
#include "flash/tool/controller.h"

namespace {

void noSleep(unsigned long) {}

// The simulator answers file blocks at once, and no network path leaves
// loopback.
class FlashTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ucQuarnSetSleep(&noSleep);
        tcpSetDiscoveryTarget("127.0.0.1", 9);
        tcpSetDataPort(9);
        QZC_registerExternalIp("127.0.0.1");
    }
};

[[maybe_unused]] ::testing::Environment* const kEnv =
    ::testing::AddGlobalTestEnvironment(new FlashTestEnvironment);

Controller* lastFound(QObject* parent, int flags) {
    QList<Controller*> found = Controller::discoverControllers(parent, flags);
    if (found.isEmpty()) return nullptr;
    for (int i = 0; i + 1 < found.size(); ++i) delete found[i];
    return found.last();
}

}  // namespace

bool waitFor(const std::function<bool()>& cond, int ms) {
    return testkit::waitUntil(cond, ms, [] { QTest::qWait(1); });
}

Controller* simulatedController(QObject* parent) {
    return lastFound(parent, QZC_PRESENCE_SIMULATOR);
}

Controller* fakeLinkedController(testkit::FakeController& fake, QObject* parent) {
    tcpSetDataPort(fake.port());
    return lastFound(parent, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY);
}
