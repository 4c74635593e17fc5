// A stand-in for the FT60x support library, loaded by the tests at run time in
// its place: a device list, one stream pipe fed by the test, and a record of the
// blocks written. Built once whole and once without FT_FlushPipe, to show how a
// library that lacks an entry point is refused. The fake* calls steer it.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "devlink/usb/usb3connector.h"

namespace {

struct Transfer {
    std::string bytes;
    FtStatus status = FT_STATUS_OK;
};

struct FakeDevice {
    std::string serial;  // 16 characters, zero-padded
    std::string description;
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<FakeDevice> devices;
    FtStatus listStatus = FT_STATUS_OK;
    FtStatus createStatus = FT_STATUS_OK;
    uint32_t driverVersion = FT60X_DRIVER_VERSION;
    int listCalls = 0;
    int openCount = 0;
    uint32_t streamSize = 0;
    uint32_t inTimeoutMs = 0;
    uint32_t outTimeoutMs = 0;
    std::deque<Transfer> reads;
    FtStatus writeStatus = FT_STATUS_OK;
    int writeLimit = -1;  // bytes a write takes at most; -1 all
    std::vector<std::string> written;
};

// Lives as long as the library is loaded; unloading ends it.
State& state() {
    static State s;
    return s;
}

int _handleTag;

}  // namespace

extern "C" {

// ---- steering ----

__attribute__((visibility("default"))) void fakeftReset() {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.devices.clear();
    s.listStatus = FT_STATUS_OK;
    s.createStatus = FT_STATUS_OK;
    s.driverVersion = FT60X_DRIVER_VERSION;
    s.listCalls = 0;
    s.streamSize = 0;
    s.inTimeoutMs = s.outTimeoutMs = 0;
    s.reads.clear();
    s.writeStatus = FT_STATUS_OK;
    s.writeLimit = -1;
    s.written.clear();
}

__attribute__((visibility("default"))) void fakeftAddDevice(const char* serial,
                                                            const char* description) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    FakeDevice d;
    d.serial = std::string(serial).substr(0, 16);
    d.serial.resize(16, '\0');
    d.description = description;
    s.devices.push_back(d);
}

__attribute__((visibility("default"))) void fakeftSetDriverVersion(uint32_t v) {
    std::lock_guard<std::mutex> l(state().lock);
    state().driverVersion = v;
}

__attribute__((visibility("default"))) void fakeftSetListStatus(FtStatus st) {
    std::lock_guard<std::mutex> l(state().lock);
    state().listStatus = st;
}

__attribute__((visibility("default"))) void fakeftSetCreateStatus(FtStatus st) {
    std::lock_guard<std::mutex> l(state().lock);
    state().createStatus = st;
}

// A read that returns these bytes (status 0), or fails with status (no bytes).
__attribute__((visibility("default"))) void fakeftPushRead(const void* data, uint32_t length,
                                                           FtStatus status) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    Transfer t;
    t.bytes.assign(static_cast<const char*>(data), length);
    t.status = status;
    s.reads.push_back(t);
    s.changed.notify_all();
}

__attribute__((visibility("default"))) int fakeftReadsQueued() {
    std::lock_guard<std::mutex> l(state().lock);
    return static_cast<int>(state().reads.size());
}

__attribute__((visibility("default"))) void fakeftSetWrite(FtStatus status, int limit) {
    std::lock_guard<std::mutex> l(state().lock);
    state().writeStatus = status;
    state().writeLimit = limit;
}

// Copies written block i into out (at most capacity bytes); its length, or -1.
__attribute__((visibility("default"))) int fakeftWritten(int i, void* out, int capacity) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    if (i < 0 || i >= static_cast<int>(s.written.size())) return -1;
    const std::string& w = s.written[static_cast<size_t>(i)];
    memcpy(out, w.data(), std::min(w.size(), static_cast<size_t>(capacity)));
    return static_cast<int>(w.size());
}

__attribute__((visibility("default"))) int fakeftWrittenCount() {
    std::lock_guard<std::mutex> l(state().lock);
    return static_cast<int>(state().written.size());
}

__attribute__((visibility("default"))) int fakeftOpenCount() {
    std::lock_guard<std::mutex> l(state().lock);
    return state().openCount;
}

__attribute__((visibility("default"))) int fakeftListCalls() {
    std::lock_guard<std::mutex> l(state().lock);
    return state().listCalls;
}

__attribute__((visibility("default"))) uint32_t fakeftStreamSize() {
    std::lock_guard<std::mutex> l(state().lock);
    return state().streamSize;
}

// ---- the entry points ----

__attribute__((visibility("default"))) FtStatus FT_CreateDeviceInfoList(uint32_t* count) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.listCalls += 1;
    if (s.listStatus != FT_STATUS_OK) return s.listStatus;
    *count = static_cast<uint32_t>(s.devices.size());
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_GetDeviceInfoList(Ft60xDeviceNode* nodes,
                                                                     uint32_t* count) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    uint32_t n = std::min(*count, static_cast<uint32_t>(s.devices.size()));
    for (uint32_t i = 0; i < n; ++i) {
        memset(&nodes[i], 0, sizeof nodes[i]);
        memcpy(nodes[i].serialNumber, s.devices[i].serial.data(), 16);
        strncpy(nodes[i].description, s.devices[i].description.c_str(),
                sizeof nodes[i].description - 1);
    }
    *count = n;
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_Create(void* arg, uint32_t flags,
                                                          FtHandle* handle) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    if (s.createStatus != FT_STATUS_OK) return s.createStatus;
    if (flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_STATUS_INVALID_PARAMETER;
    for (const FakeDevice& d : s.devices) {
        if (strncmp(d.serial.data(), static_cast<const char*>(arg), 16) != 0) continue;
        s.openCount += 1;
        *handle = &_handleTag;
        return FT_STATUS_OK;
    }
    return FT_STATUS_DEVICE_NOT_FOUND;
}

__attribute__((visibility("default"))) FtStatus FT_Close(FtHandle) {
    std::lock_guard<std::mutex> l(state().lock);
    state().openCount -= 1;
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_SetStreamPipe(FtHandle, int, int, uint8_t,
                                                                 uint32_t size) {
    std::lock_guard<std::mutex> l(state().lock);
    state().streamSize = size;
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_ClearStreamPipe(FtHandle, int, int, uint8_t) {
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_InitializeOverlapped(FtHandle, void*) {
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_ReleaseOverlapped(FtHandle, void*) {
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_ReadPipe(FtHandle, uint8_t, uint8_t* buffer,
                                                            uint32_t length, uint32_t* transferred,
                                                            void*) {
    State& s = state();
    std::unique_lock<std::mutex> l(s.lock);
    *transferred = 0;
    if (s.reads.empty())
        s.changed.wait_for(l, std::chrono::milliseconds(s.inTimeoutMs ? s.inTimeoutMs : 10));
    if (s.reads.empty()) return FT_STATUS_TIMEOUT;
    Transfer t = s.reads.front();
    s.reads.pop_front();
    if (t.status != FT_STATUS_OK) return t.status;
    uint32_t n = std::min(length, static_cast<uint32_t>(t.bytes.size()));
    memcpy(buffer, t.bytes.data(), n);
    *transferred = n;
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_AbortPipe(FtHandle, uint8_t) {
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_WritePipe(FtHandle, uint8_t, uint8_t* buffer,
                                                             uint32_t length, uint32_t* transferred,
                                                             void*) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    *transferred = 0;
    if (s.writeStatus != FT_STATUS_OK) return s.writeStatus;
    uint32_t n = s.writeLimit < 0 ? length : std::min(length, static_cast<uint32_t>(s.writeLimit));
    s.written.emplace_back(reinterpret_cast<const char*>(buffer), n);
    *transferred = n;
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_GetOverlappedResult(FtHandle, void*,
                                                                       uint32_t* transferred, int) {
    *transferred = 0;
    return FT_STATUS_OK;
}

__attribute__((visibility("default"))) FtStatus FT_SetPipeTimeout(FtHandle, uint8_t pipe,
                                                                  uint32_t ms) {
    std::lock_guard<std::mutex> l(state().lock);
    (pipe & 0x80 ? state().inTimeoutMs : state().outTimeoutMs) = ms;
    return FT_STATUS_OK;
}

#ifndef FAKEFT_PARTIAL
__attribute__((visibility("default"))) FtStatus FT_FlushPipe(FtHandle, uint8_t) {
    return FT_STATUS_OK;
}
#endif

__attribute__((visibility("default"))) FtStatus FT_GetDriverVersion(FtHandle, uint32_t* version) {
    std::lock_guard<std::mutex> l(state().lock);
    *version = state().driverVersion;
    return FT_STATUS_OK;
}

}  // extern "C"
