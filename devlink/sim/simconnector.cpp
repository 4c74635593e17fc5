#include "devlink/sim/simconnector.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"
#include "devlink/sim/simquarn.h"
#include "devlink/simsettings.h"

namespace {

// The identity every simulated controller reports before it is asked.
constexpr int32_t DEFAULT_HW_TYPE = static_cast<int32_t>(0xFFFFFFFEu);
constexpr int32_t CACHED_DEVICE_ID = 999;

std::atomic<int32_t> _searchHwType{DEFAULT_HW_TYPE};

int32_t wordAt(const unsigned char* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

SimConnector::SimConnector() : Connector(QZC_INTERFACE_SIMULATOR, false) {}

SimConnector::~SimConnector() = default;

int SimConnector::presence(std::vector<Connector*>& list) {
    auto* c = new SimConnector;
    {
        IMutexLocker lock(c->featureLock);
        c->featureCache[UcAddr::HW_TYPE] = _searchHwType;
        c->featureCache[UcAddr::DEVICE_ID] = CACHED_DEVICE_ID;
    }
    list.push_back(c);
    return QZC_OK;
}

int SimConnector::connect() {
    connected = true;
    return QZC_OK;
}

int SimConnector::disconnect() {
    connected = false;
    return QZC_OK;
}

int SimConnector::recv(void* buffer, int* count) {
    UcTelegram* t = ucQuarnRecv();
    if (!t) return QZC_TIMEOUT;
    int bytes = t->Len + 4;
    // Every answer is built to fit; this only guards the caller's buffer.
    if (traceError(t->Len >= UC_MIN_LEN && bytes <= QZC_TRANSFER_SIZE,
                   "Simulator: reply of Len %d dropped", t->Len)) {
        free(t);
        return QZC_TIMEOUT;
    }
    memcpy(buffer, t, static_cast<size_t>(bytes));
    free(t);
    if (count) *count = bytes;
    return QZC_OK;
}

int SimConnector::send(int length, const void* data) {
    const auto* p = static_cast<const unsigned char*>(data);
    // The telegram's own Len decides what is read, so it must lie inside what came.
    if (traceError(p != nullptr && length >= UC_HEADER_BYTES,
                   "Simulator: telegram of %d bytes ignored", length))
        return QZC_OK;
    int32_t len = wordAt(p);
    if (traceError(len >= UC_MIN_LEN && len <= length - 4,
                   "Simulator: telegram of Len %d in %d bytes ignored", len, length))
        return QZC_OK;
    int32_t op = wordAt(p + 4), addr = wordAt(p + 8), index = wordAt(p + 12), cno = wordAt(p + 16);
    if (op == UC_SET)
        ucQuarnSet(addr, index, cno, len - UC_MIN_LEN, p + UC_HEADER_BYTES);
    else if (op == UC_GET)
        ucQuarnGet(addr, index, cno);
    return QZC_OK;
}

int SimConnector::startSync() {
    return QZC_OK;
}

const char* SimConnector::getAddress() const {
    return "SIMULATOR";
}

void simSetSearchHardwareType(int32_t type) {
    _searchHwType = type;
}

TransportHooks simTransportHooks() {
    TransportHooks h;
    h.presence = &SimConnector::presence;
    return h;
}
