#include "devlink/detail/connector.h"

#include <cstring>
#include <mutex>

#include "base/trace.h"

namespace {

int32_t tickMs() {
    return static_cast<int32_t>(static_cast<int64_t>(IThread::monotonicMs()));
}

int32_t readWord(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

struct HookTable {
    IMutex lock;
    TransportHooks slots[static_cast<int>(TransportSlot::Count)];  // guarded by lock
};

// Set while registerTransports() runs, so that its setTransportHooks calls reach
// the table without waiting for the registration they are part of.
thread_local bool _registering = false;

HookTable& rawHookTable() {
    // Never destroyed: connect and receive threads may still look at it during exit.
    static HookTable* table = new HookTable;
    return *table;
}

HookTable& hookTable() {
    static std::once_flag once;
    if (!_registering) {
        std::call_once(once, [] {
            _registering = true;
            registerTransports();
            _registering = false;
        });
    }
    return rawHookTable();
}

}  // namespace

Connector::Connector() = default;

Connector::Connector(int interfaceType, bool useDefaults)
    : interfaceType(interfaceType), useDefaults(useDefaults) {}

Connector::~Connector() = default;

void Connector::measureThroughput(int bytes, int bufsInUse) {
    if (!rateLogging) return;
    if (bytes > 0) {
        rateBytes += bytes;
        ratePackets += 1;
        if (rateBufsInUse == -1)
            rateBufsInUse = bufsInUse;
        else
            rateBufsInUse += bufsInUse;
    }
    int32_t now = tickMs();
    if (rateStart == 0) rateStart = now;
    if (rateBytes > rateReportBytes) {
        double t = (now - rateStart) / 1000.0;
        if (t <= 0) t = 0.001;  // a report within one tick would divide by zero
        double bufs = rateBufsInUse == -1 ? -1.0 : static_cast<double>(rateBufsInUse) / ratePackets;
        traceTrace("UsbConn: %d P %5.2f MB/s %5.2f kB/P %d carries %f bufs in use", ratePackets,
                   rateBytes / t / 1048576.0, static_cast<double>(rateBytes) / ratePackets / 1024.0,
                   rateCarries, bufs);
        rateBytes = 0;
        ratePackets = 0;
        rateCarries = 0;
        rateBufsInUse = -1;
        rateStart = now;
    }
}

bool Connector::isEmptyPackage(const char* data, int length) {
    for (int i = 0; i < length; ++i)
        if (data[i] != 0) return false;
    return true;
}

bool Connector::checkPackageLength(const int& length) {
    return length >= MIN_PACKAGE_BYTES && length <= MAX_PACKAGE_BYTES;
}

int Connector::findTelegramStart(unsigned char* buffer, const int& length) {
    for (int p = 0; p < length; ++p) {
        int32_t len = readWord(buffer + p);
        if (len % 4 != 0 || len < MIN_PACKAGE_BYTES || len > MAX_PACKAGE_BYTES) continue;
        if (readWord(buffer + p + 4) != 4) continue;  // TELL
        int32_t addr = readWord(buffer + p + 8);
        if (addr >= 0xF00 && addr <= 0xF0F) return p;
    }
    return -1;
}

void setTransportHooks(TransportSlot slot, const TransportHooks& hooks) {
    HookTable& t = hookTable();
    IMutexLocker lock(t.lock);
    t.slots[static_cast<int>(slot)] = hooks;
}

TransportHooks transportHooks(TransportSlot slot) {
    HookTable& t = hookTable();
    IMutexLocker lock(t.lock);
    return t.slots[static_cast<int>(slot)];
}
