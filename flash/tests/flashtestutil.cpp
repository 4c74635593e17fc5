#include "flash/tests/flashtestutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QList>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/trace.h"
#include "devlink/qzc.h"
#include "devlink/simquarn.h"
#include "devlink/tcpclient.h"
#include "devlink/tests/fakecontroller.h"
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
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return cond();
        QTest::qWait(2);
    }
    return true;
}

TraceFile::TraceFile(int flags) {
    char path[] = "/tmp/flash_trace_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    _path = path;
    traceInit(_path.c_str(), "QzFlash", flags | TRACE_FLUSH);
}

TraceFile::~TraceFile() {
    traceSetFile(nullptr);
    traceSetFlags(0);
    unlink(_path.c_str());
}

std::string TraceFile::text() const {
    std::ifstream in(_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Controller* simulatedController(QObject* parent) {
    return lastFound(parent, QZC_PRESENCE_SIMULATOR);
}

Controller* fakeLinkedController(FakeController& fake, QObject* parent) {
    tcpSetDataPort(fake.port());
    return lastFound(parent, QZC_PRESENCE_TCP | QZC_PRESENCE_FIXED_ONLY);
}
