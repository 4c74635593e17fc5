#include "timetag/detail/ullayer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/algo.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"

namespace {

constexpr int READ_WAIT_MS = 50;
constexpr int DEFAULT_READ_LIMIT_MS = 6000;
constexpr int SERIAL_BYTES = 16;

// One entry of the callback map. Entries are never erased (a removed callback
// leaves a null entry), so a receive thread may keep a pointer to one.
struct CallbackEntry {
    UL_EventCallback callback = nullptr;
    int running = 0;  // calls in progress, on any thread
};

// The callback map, shared by all devices. A receive thread counts itself into
// the entry while it calls the callback, so that replacing one can wait until
// the old callback has returned everywhere.
struct CallbackMap {
    std::mutex lock;
    std::condition_variable idle;
    std::map<int, CallbackEntry> entries;  // guarded by lock
};

CallbackMap& callbackMap() {
    static CallbackMap* map = new CallbackMap;  // used by receive threads until exit
    return *map;
}

// Calls of callbacks of an address in progress on this thread: a callback that
// replaces its own entry must not wait for itself.
thread_local std::map<int, int> _ownCalls;

// Lives until the program ends: receive threads of devices that the program
// never disconnected may still use their records during exit.
std::vector<UlDevice*>& _deviceVec = *new std::vector<UlDevice*>;
UlDevice& demoDevice() {
    static UlDevice* dev = new UlDevice;  // lives until the program ends
    return *dev;
}
std::atomic<bool> _demoMode{false};
std::atomic<unsigned> _transportOverride{0};
std::atomic<int> _readLimitMs{DEFAULT_READ_LIMIT_MS};

// The device a number selects: in demo mode 0 is the demo device.
UlDevice* select(int number) {
    if (_demoMode && number == 0) return &demoDevice();
    if (number < 0 || static_cast<size_t>(number) >= _deviceVec.size()) return nullptr;
    return _deviceVec[static_cast<size_t>(number)];
}

bool isDemo(const UlDevice* d) {
    return d == &demoDevice();
}

int sendWords(const UlDevice* d, const int32_t* words, int count) {
    return QZC_send(static_cast<unsigned>(d->connIndex), count * 4, words);
}

void stopTick(UlDevice* d) {
    TickThread* t;
    {
        IMutexLocker lock(d->tickLock);
        t = d->tickThread;
        d->tickThread = nullptr;
    }
    if (t) t->stop();
}

int disconnectDevice(UlDevice* d) {
    if (isDemo(d)) {
        stopTick(d);
        return 0;
    }
    d->rcvThread->running = false;
    int rc = QZC_disconnect(static_cast<unsigned>(d->connIndex));
    stopTick(d);
    d->rcvThread->wait();
    return rc;
}

void dispatch(UlDevice* d, const UcTelegram* t) {
    CallbackMap& m = callbackMap();
    UL_EventCallback cb;
    CallbackEntry* entry;
    {
        std::lock_guard<std::mutex> lock(m.lock);
        auto it = m.entries.find(t->Addr);
        if (it == m.entries.end() || !it->second.callback) return;
        entry = &it->second;
        cb = entry->callback;
        ++entry->running;
    }
    int dataBytes = t->Len - UC_MIN_LEN;
    int count = t->Len % 4 == 0 ? dataBytes / 4 : -dataBytes;
    ++_ownCalls[t->Addr];
    cb(d->slots, t->Addr, count, t->Index, t->Data);
    --_ownCalls[t->Addr];
    {
        std::lock_guard<std::mutex> lock(m.lock);
        --entry->running;
    }
    m.idle.notify_all();
}

void copyAck(UlDevice* d, const UcTelegram* t) {
    IMutexLocker lock(d->replyLock);
    // Words the ACK does not carry read as 0, never as a part of an older answer.
    size_t bytes = static_cast<size_t>(std::min(t->Len + 4, UL_BUFFER_WORDS * 4));
    memset(d->reply, 0, UC_HEADER_BYTES + 8);
    memcpy(d->reply, t, bytes);
    ++d->replyCount;
    d->replySignal.wakeOne();
}

}  // namespace

void RcvThread::run() {
    UlDevice* d = device;
    auto* t = reinterpret_cast<UcTelegram*>(d->recvBuffer);
    for (;;) {
        if (d->connIndex < 0) break;
        int rc = QZC_recv(static_cast<unsigned>(d->connIndex), d->recvBuffer);
        if (!running) break;
        if (rc == QZC_TIMEOUT) continue;
        if (rc != QZC_OK) break;
        // The length comes from the device: one that no telegram of this buffer
        // can have would make the callbacks and the reply copy reach past it.
        if (traceError(t->Len >= UC_MIN_LEN && t->Len <= UL_BUFFER_WORDS * 4 - 4,
                       "Device %d: telegram of length %d dropped", d->number, t->Len))
            continue;
        if (t->OpCode == UC_TELL)
            dispatch(d, t);
        else if (t->OpCode == UC_ACK)
            copyAck(d, t);
        else
            break;
        if (!running) break;
    }
    running = false;
}

void TickThread::run() {
    while (period > 0) {
        function(slots);
        IMutexLocker lock(_sleepLock);
        int ms = period;
        if (ms <= 0) break;
        _wake.wait(&_sleepLock, ms);
    }
    if (_releaseItself) delete this;
}

void TickThread::stop() {
    {
        IMutexLocker lock(_sleepLock);
        period = 0;
        _wake.wakeOne();
    }
    if (isCurrentThread()) {
        _releaseItself = true;
        return;
    }
    wait();
    delete this;
}

int UL_discover(int* count, int transportFlags) {
    for (UlDevice* d : _deviceVec) {
        disconnectDevice(d);
        delete d;
    }
    _deviceVec.clear();
    QZC_setBufferSize(524288, 256);

    unsigned flags =
        _transportOverride ? _transportOverride.load() : static_cast<unsigned>(transportFlags);
    int added = 0, old = 0;
    int rc = QZC_presence(&added, &old, flags | 0x20);
    if (rc != 0) {
        if (count) *count = 0;
        return rc;
    }
    for (int i = old; i < old + added; ++i) {
        unsigned index = static_cast<unsigned>(i);
        int r = QZC_connect(index);
        if (traceError(r == 0, "Can't connect to device %d, rc=%d", i, r)) continue;
        int32_t type = 0, id = 0, serial = 0;
        r = QZC_getType(index, &type);
        if (r == 0) r = QZC_getId(index, &id);
        if (!traceError(r == 0, "No answer from device %d, rc=%d", i, r)) {
            r = QZC_getFeature(index, UcAddr::SERIAL_NO, &serial, 0);
            if (!traceError(r == 0, "No answer from device %d, rc=%d", i, r)) {
                uint32_t t = static_cast<uint32_t>(type);
                bool accepted = (t & 0x0FFFFB00u) == 0x6900u || (t & 0x0FFFFF00u) == 0x6A00u ||
                                (t & 0x0FFFFF00u) == 0x6F00u || type == -2;
                if (accepted) {
                    auto* d = new UlDevice;
                    d->number = static_cast<int>(_deviceVec.size());
                    d->connIndex = i;
                    d->deviceId = id;
                    d->productType = type;
                    d->serial = serial;
                    d->rcvThread.reset(new RcvThread(d));
                    _deviceVec.push_back(d);
                }
            }
        }
        QZC_disconnect(index);
    }
    if (count) *count = static_cast<int>(_deviceVec.size());
    return 0;
}

int UL_getDeviceCount(void) {
    return _demoMode ? 1 : static_cast<int>(_deviceVec.size());
}

int UL_getDeviceInfo(int number, int* productType, int* deviceId, char* serial, int* connected,
                     const char** address) {
    UlDevice* d = select(number);
    if (!d) return 9;
    if (productType) *productType = d->productType;
    if (deviceId) *deviceId = d->deviceId;
    if (serial) {
        std::string text = isDemo(d) ? "DEMO" : algoRenderSerial(static_cast<unsigned>(d->serial));
        memset(serial, 0, SERIAL_BYTES);
        memcpy(serial, text.data(), std::min<size_t>(text.size(), SERIAL_BYTES - 1));
    }
    unsigned index = static_cast<unsigned>(d->connIndex);
    if (connected) *connected = isDemo(d) ? 0 : QZC_getConnected(index);
    if (address) *address = QZC_getAddress(index);
    return 0;
}

void** UL_getContext(int number) {
    UlDevice* d = select(number);
    return d ? d->slots : nullptr;
}

int UL_connect(int number) {
    UlDevice* d = select(number);
    if (!d) return 9;
    if (isDemo(d)) return 0;
    int rc = QZC_connect(static_cast<unsigned>(d->connIndex));
    if (rc == 0) {
        // The flag is set before the thread exists, so that a disconnect right
        // after this call cannot be undone by the starting thread.
        d->rcvThread->running = true;
        d->rcvThread->start();
    }
    return rc;
}

int UL_disconnect(int number) {
    UlDevice* d = select(number);
    return d ? disconnectDevice(d) : 9;
}

int UL_setParameter(int number, int address, int index, int value) {
    UlDevice* d = select(number);
    if (!d) return 9;
    if (isDemo(d)) return 0;
    const int32_t words[6] = {20, UC_SET, address, index, 0, value};
    return sendWords(d, words, 6);
}

int UL_inquireParameter(int number, int address, int index, int* value) {
    UlDevice* d = select(number);
    if (!d) return 9;
    if (isDemo(d)) {
        if (value) *value = 0;
        return 0;
    }
    const int32_t get[5] = {16, UC_GET, address, index, 1};
    const auto* reply = reinterpret_cast<const UcTelegram*>(d->reply);
    // The limit is wall time since the first GET: acknowledgements of other
    // parameters wake the reader but cannot keep it waiting longer.
    const double deadline = IThread::monotonicMs() + _readLimitMs;
    IMutexLocker lock(d->replyLock);
    for (;;) {
        uint32_t seen = d->replyCount;
        int sent = sendWords(d, get, 5);
        bool woken = d->replySignal.wait(&d->replyLock, READ_WAIT_MS);
        // Only an answer copied after this GET counts, and only for the parameter
        // and index asked for: a late answer to another read is never taken.
        if (woken && d->replyCount != seen && reply->Addr == address && reply->Index == index) {
            if (reply->Data[0] != 0) return -1;
            if (value) *value = reply->Data[1];
            return sent;
        }
        if (IThread::monotonicMs() >= deadline) return 1;
        if (sent != 0) return sent;
    }
}

void UL_setEventCallback(int address, UL_EventCallback callback) {
    CallbackMap& m = callbackMap();
    std::unique_lock<std::mutex> lock(m.lock);
    CallbackEntry& e = m.entries[address];
    e.callback = callback;
    auto own = _ownCalls.find(address);
    int mine = own == _ownCalls.end() ? 0 : own->second;
    m.idle.wait(lock, [&] { return e.running <= mine; });
}

void UL_callCyclic(int number, UlTickFunction function, int periodMs) {
    UlDevice* d = select(number);
    if (!d) return;
    stopTick(d);
    if (!function || periodMs < 1) return;
    auto* t = new TickThread(function, periodMs, d->slots);
    {
        IMutexLocker lock(d->tickLock);
        d->tickThread = t;
    }
    t->start();
}

void UL_setDemoMode(int on) {
    _demoMode = on != 0;
}

void UL_initTrace(const void* traceParameterSet) {
    QZC_initTrace(static_cast<TraceParams*>(const_cast<void*>(traceParameterSet)));
}

void ulSetTransportOverride(unsigned flags) {
    _transportOverride = flags;
}

void ulSetReadLimitMs(int ms) {
    _readLimitMs = ms > 0 ? ms : DEFAULT_READ_LIMIT_MS;
}
