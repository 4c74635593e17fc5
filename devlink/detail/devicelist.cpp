// The connection interface over the process-wide device list, with the connect
// threads that connect and identify one device each.
#include "devlink/detail/devicelist.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/ithread.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/detail/connector.h"
#include "devlink/qzc.h"
#include "devlink/tcp/tcpconnector.h"

namespace {

constexpr int32_t ADDR_RESYNC = 10;  // a SET asks the controller to resynchronise
constexpr int32_t ADDR_HW_REV = 396;
constexpr int32_t NO_DEFAULT = -99999;
constexpr int READ_TIMEOUT_MS = 3000;
constexpr int RESEND_AFTER_MS = 1000;
constexpr int FIXED_TELEGRAM_BYTES = 1024;

// The list owns its connectors. Never destroyed, so connect threads that still run
// while the program ends find it intact.
std::vector<Connector*>& _connectors = *new std::vector<Connector*>;
std::atomic<bool> _abortAsync{false};
std::atomic<int32_t> _fixedTelLen{0};
std::atomic<int> _outOfSyncPauseMs{2000};

// Guards the list itself (not the connectors): a search may append while other
// threads look devices up. Never destroyed, like the list.
std::mutex& listLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

Connector* device(unsigned index) {
    std::lock_guard<std::mutex> g(listLock());
    return index < _connectors.size() ? _connectors[index] : nullptr;
}

int32_t status(int stage, int code) {
    return static_cast<int32_t>(static_cast<uint32_t>(stage) << 16 |
                                (static_cast<uint32_t>(code) & 0xFFFFu));
}

double nowMs() {
    return IThread::monotonicMs();
}

// One per QZC_startupAsync. The thread wrapper still touches the object after run()
// returns, so a finished thread is deleted by the next start or by QZC_clean
// instead of by itself.
class ConnectThread : public IThread {
public:
    ConnectThread(unsigned index, int32_t extraAddress)
        : _index(index), _extraAddress(extraAddress) {}
    void run() override;

private:
    // Runs the stages; the caller clears startupRunning afterwards.
    void connectAndIdentify(Connector* c);
    unsigned _index;
    int32_t _extraAddress;
};

struct ThreadList {
    std::mutex lock;
    std::vector<ConnectThread*> threads;  // guarded by lock
};

ThreadList& connectThreads() {
    static ThreadList* list = new ThreadList;  // running threads may outlive main
    return *list;
}

// Joins and deletes finished threads; with all set, waits for every thread.
void reapConnectThreads(bool all) {
    std::vector<ConnectThread*> done;
    {
        ThreadList& l = connectThreads();
        std::lock_guard<std::mutex> lock(l.lock);
        auto keep = std::partition(l.threads.begin(), l.threads.end(),
                                   [all](ConnectThread* t) { return !all && !t->finished(); });
        done.assign(keep, l.threads.end());
        l.threads.erase(keep, l.threads.end());
    }
    for (ConnectThread* t : done) {
        t->wait();
        delete t;
    }
}

void ConnectThread::run() {
    Connector* c = device(_index);
    if (!c) return;  // a bad index has no status to write
    connectAndIdentify(c);
    c->startupRunning = false;
}

void ConnectThread::connectAndIdentify(Connector* c) {
    c->startupStatus = status(QZC_STAGE_CONNECT, QZC_OK);
    // A device that is already connected is in use: report it and leave that
    // connection alone.
    if (c->connected) {
        c->startupStatus = status(QZC_STAGE_CONNECT, QZC_LOCKED);
        return;
    }
    int rc = c->connect();
    c->startupStatus = status(QZC_STAGE_CONNECT, rc);
    if (rc != QZC_OK) {
        c->disconnect();
        return;
    }
    if (_abortAsync) return;

    int32_t value;
    rc = QZC_getFeature(_index, UcAddr::HW_TYPE, &value, -1);
    c->startupStatus = status(QZC_STAGE_TYPE, rc);
    if (rc != QZC_OK) {
        c->disconnect();
        return;
    }
    if (_abortAsync) return;

    rc = QZC_getFeature(_index, UcAddr::DEVICE_ID, &value, -1);
    c->startupStatus = status(QZC_STAGE_ID, rc);
    if (rc != QZC_OK) {
        c->disconnect();
        return;
    }
    if (_abortAsync) return;

    QZC_getFeature(_index, UcAddr::SERIAL_NO, &value, 0);
    rc = QZC_getFeature(_index, _extraAddress, &value, 0);
    c->startupStatus = status(QZC_STAGE_SERIAL, rc);
    if (rc != QZC_OK) c->disconnect();
}

bool isAnswer(const UcTelegram& t) {
    return (t.OpCode == UC_ACK && t.CNo == 1) || (t.OpCode == UC_TELL && ucPairing(t.CNo) == 0);
}

}  // namespace

Connector* qzcDevice(unsigned index) {
    return device(index);
}

void qzcSetOutOfSyncPause(int ms) {
    _outOfSyncPauseMs = ms;
}

int qzcGetFromDevice(unsigned index, int32_t address, int32_t* value) {
    UcTelegram get;
    csMakeHeader(&get, UC_GET, UC_MIN_LEN, address, 0, 1);
    int rc = QZC_send(index, UC_MIN_LEN + 4, &get);
    if (rc != QZC_OK) return rc;

    // A whole UcTelegram is larger than the largest telegram, so every read fits.
    UcTelegram answer;
    double t0 = nowMs();
    int sends = 1;
    for (;;) {
        if (nowMs() - t0 >= READ_TIMEOUT_MS) {
            rc = QZC_TIMEOUT;
            break;
        }
        Connector* c = device(index);
        if (!c || !c->connected) return QZC_NOT_CONNECTED;
        if (_abortAsync) return QZC_TIMEOUT;

        // Cleared, so that a short answer reads missing words as 0 and not as the
        // remains of an earlier telegram.
        memset(&answer, 0, sizeof answer);
        rc = QZC_recv(index, &answer);
        bool answered = rc == QZC_TIMEOUT || (rc != QZC_OUT_OF_SYNC && isAnswer(answer));
        if (rc == QZC_OUT_OF_SYNC || !answered || nowMs() - t0 > sends * RESEND_AFTER_MS) {
            QZC_send(index, UC_MIN_LEN + 4, &get);
            sends += 1;
            rc = QZC_TIMEOUT;
        }
        if (rc > 1)
            traceError(false, "QZConnect: recv rc %d, connected %d", rc, c->connected ? 1 : 0);
        if (rc == QZC_OK && answer.Addr == address) break;
        if (rc == QZC_OK || rc == QZC_TIMEOUT) continue;
        break;
    }
    Connector* c = device(index);
    if (!c || !c->connected) return QZC_NOT_CONNECTED;
    if (rc != QZC_OK) return rc;
    if (answer.Data[0] != 0) return QZC_READ_ERROR;
    *value = answer.Data[1];
    return QZC_OK;
}

extern "C" {

void QZC_initTrace(TraceParams* params) {
    if (params)
        traceInit(params);
    else
        traceInit(nullptr, "", TRACE_CLASS_ALL);
}

void QZC_setBufferSize(int bufferSize, int bufferCount) {
    for (TransportSlot s : {TransportSlot::Libusb, TransportSlot::Fx3}) {
        TransportHooks h = transportHooks(s);
        if (h.setBufferSize) h.setBufferSize(bufferSize, bufferCount);
    }
}

void QZC_setFixedTelLength(bool fixed) {
    _fixedTelLen = fixed ? FIXED_TELEGRAM_BYTES : 0;
    for (TransportSlot s : {TransportSlot::Libusb, TransportSlot::Fx3}) {
        TransportHooks h = transportHooks(s);
        if (h.setFixedTelLength) h.setFixedTelLength(fixed);
    }
}

int QZC_registerExternalIp(const char* name) {
    return TcpConnector::addExternalDev(name);
}

int QZC_programUsbChip(const char* serial) {
    TransportHooks h = transportHooks(TransportSlot::Fx3);
    return h.programUsbChip ? h.programUsbChip(serial) : QZC_DRIVER_MISSING;
}

int QZC_presence(int* newCount, int* oldCount, unsigned flags) {
    _abortAsync = false;
    // The transports append to a list of their own, which joins the device list at
    // the end: lookups on other threads never see the list while it grows.
    std::vector<Connector*> found;
    int r = QZC_BAD_INDEX;
    // A transport that is not built finds nothing and fails nothing.
    auto search = [&r, &found](TransportSlot slot) {
        TransportHooks h = transportHooks(slot);
        r = std::min(r, h.presence ? h.presence(found) : QZC_OK);
    };
    if (flags & QZC_PRESENCE_USB) {
        search(TransportSlot::Libusb);
        search(TransportSlot::DriverInterface);
    }
    if (flags & QZC_PRESENCE_FX3) search(TransportSlot::Fx3);
    if (flags & QZC_PRESENCE_FT60X) search(TransportSlot::Ft60x);
    if (flags & QZC_PRESENCE_ADDP) r = std::min(r, TcpConnector::presence(found, true, false));
    if (flags & QZC_PRESENCE_TCP) {
        bool fixedOnly = (flags & QZC_PRESENCE_FIXED_ONLY) != 0;
        r = std::min(r, TcpConnector::presence(found, false, fixedOnly));
    }
    if (flags & QZC_PRESENCE_SIMULATOR) search(TransportSlot::Simulator);
    size_t before;
    {
        std::lock_guard<std::mutex> g(listLock());
        before = _connectors.size();
        _connectors.insert(_connectors.end(), found.begin(), found.end());
    }
    if (r != QZC_OK) return r;
    if (oldCount) *oldCount = static_cast<int>(before);
    if (newCount) *newCount = static_cast<int>(found.size());
    return QZC_OK;
}

int QZC_clean(void) {
    reapConnectThreads(true);
    std::vector<Connector*> gone;
    {
        std::lock_guard<std::mutex> g(listLock());
        gone.swap(_connectors);
    }
    for (Connector* c : gone) delete c;
    return QZC_OK;
}

int QZC_connect(unsigned index) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    if (c->connected) return QZC_LOCKED;
    return c->connect();
}

int QZC_disconnect(unsigned index) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    return c->disconnect();
}

int QZC_forceDisconnect(const char* message) {
    return TcpConnector::forceDisconnect(message);
}

int QZC_startupAsync(unsigned index, int32_t extraAddress) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    _abortAsync = false;
    if (c->startupRunning.exchange(true)) return QZC_OK;
    reapConnectThreads(false);
    auto* t = new ConnectThread(index, extraAddress);
    {
        ThreadList& l = connectThreads();
        std::lock_guard<std::mutex> lock(l.lock);
        l.threads.push_back(t);
    }
    t->start();
    return QZC_OK;
}

int QZC_getConnected(unsigned index) {
    Connector* c = device(index);
    return c && c->connected ? 1 : 0;
}

int QZC_getStartupRunning(unsigned index, int* code, int* stage) {
    Connector* c = device(index);
    if (!c) {
        if (code) *code = QZC_BAD_INDEX;
        if (code && stage) *stage = 0;
        return 0;
    }
    int32_t s = c->startupStatus;
    if (code) {
        // Sign-extended, so that -1 reads as -1 and not as 65535.
        *code = static_cast<int16_t>(s & 0xFFFF);
        if (stage) *stage = static_cast<int>(static_cast<uint32_t>(s) >> 16);
    }
    return c->startupRunning ? 1 : 0;
}

void QZC_abortAsync(void) {
    _abortAsync = true;
}

const char* QZC_getAddress(unsigned index) {
    Connector* c = device(index);
    return c ? c->getAddress() : "INVALID";
}

int QZC_getInterface(unsigned index) {
    Connector* c = device(index);
    return c ? c->interfaceType : 0;
}

int QZC_getTransferSize(void) {
    return QZC_TRANSFER_SIZE;
}

int QZC_send(unsigned index, int length, const void* telegram) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    return c->send(length, telegram);
}

int QZC_recv(unsigned index, void* buffer) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    auto* bytes = static_cast<unsigned char*>(buffer);
    int got = 0;
    int rc = c->recv(buffer, &got);
    while (rc == QZC_OK) {
        // The length comes from the wire: check it before it decides how much more
        // is written into the caller's buffer.
        int64_t need = _fixedTelLen;
        if (need == 0) {
            int32_t len;
            memcpy(&len, bytes, sizeof len);
            need = got < 4 ? 4 : static_cast<int64_t>(len) + 4;
        }
        if (got < 0 || got > QZC_TRANSFER_SIZE || need > QZC_TRANSFER_SIZE) {
            rc = QZC_OUT_OF_SYNC;
            break;
        }
        if (got >= need) break;
        int more;
        do {
            more = static_cast<int>(need - got);
            rc = c->recv(bytes + got, &more);
        } while (rc == QZC_TIMEOUT);
        if (rc == QZC_OK) got += std::max(0, std::min(more, static_cast<int>(need - got)));
    }
    if (c->interfaceType != QZC_INTERFACE_TCP) return rc;
    if (rc == QZC_OUT_OF_SYNC) {
        QZC_startSync(index);
        return QZC_OUT_OF_SYNC;
    }
    if (rc != QZC_OK) return rc;
    const auto* t = static_cast<const UcTelegram*>(buffer);
    if (got >= 12 && t->OpCode != UC_ACK && t->Addr == ADDR_RESYNC) {
        traceError(false, "Controller is out of sync, sleeping.");
        TcpConnector::sleep(_outOfSyncPauseMs);
        return QZC_TIMEOUT;
    }
    return QZC_OK;
}

int QZC_abortRecv(unsigned index) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    c->abortRecv();
    return QZC_OK;
}

int QZC_startSync(unsigned index) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    if (c->interfaceType != QZC_INTERFACE_TCP) return QZC_OK;
    traceTrace("Start Sync");
    UcTelegram t;
    ucBuild(&t, UC_SET, ADDR_RESYNC, 0, 0, {0});
    int rc = c->send(ucTotalBytes(&t), &t);
    if (rc != QZC_OK) return rc;
    return c->startSync();
}

void QZC_configureDataRateLogging(bool on, int bytesPerReport) {
    std::lock_guard<std::mutex> g(listLock());
    for (Connector* c : _connectors) {
        if (!c) continue;
        c->rateLogging = on;
        c->rateReportBytes = bytesPerReport;
    }
}

int QZC_getFeature(unsigned index, int32_t address, int32_t* value, int32_t defaultValue) {
    Connector* c = device(index);
    if (!c) return QZC_BAD_INDEX;
    if (address <= 0) return QZC_OK;
    {
        IMutexLocker lock(c->featureLock);
        auto it = c->featureCache.find(address);
        if (it != c->featureCache.end()) {
            *value = it->second;
            return QZC_OK;
        }
        if (c->useDefaults && defaultValue != NO_DEFAULT) {
            c->featureCache[address] = defaultValue;
            *value = defaultValue;
            return QZC_OK;
        }
    }
    if (!c->connected) return QZC_NOT_CONNECTED;
    int32_t v = 0;
    int rc;
    do {
        rc = qzcGetFromDevice(index, address, &v);
    } while (rc == QZC_OUT_OF_SYNC);
    if (rc != QZC_OK) return rc;
    IMutexLocker lock(c->featureLock);
    c->featureCache[address] = v;
    *value = v;
    return QZC_OK;
}

int QZC_getType(unsigned index, int32_t* value) {
    return QZC_getFeature(index, UcAddr::HW_TYPE, value, -1);
}

int QZC_getId(unsigned index, int32_t* value) {
    return QZC_getFeature(index, UcAddr::DEVICE_ID, value, -1);
}

int QZC_getHwRev(unsigned index, int32_t* value) {
    return QZC_getFeature(index, ADDR_HW_REV, value, -1);
}

}  // extern "C"
