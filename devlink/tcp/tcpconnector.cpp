#include "devlink/tcp/tcpconnector.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"
#include "devlink/tcp/tcpclient.h"

namespace {

constexpr int32_t ADDR_CLOSING = Param::LanReset;  // tells the controller the connection ends
constexpr int CLOSE_PAUSE_MS = 100;

struct ExternalDevs {
    std::mutex lock;
    std::vector<uint32_t> list;  // guarded by lock
};

ExternalDevs& externalDevList() {
    static ExternalDevs* devs = new ExternalDevs;  // lives until the program ends
    return *devs;
}

std::atomic<int> _syncQuietMs{500};
std::atomic<int> _syncMaxMs{2000};

}  // namespace

TcpConnector::TcpConnector(uint32_t ipAddress, bool digi)
    : Connector(QZC_INTERFACE_TCP, false),
      _ip(ipAddress),
      _digi(digi),
      _addressText(tcpClientPrintIp(ipAddress)),
      _wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TcpConnector::~TcpConnector() {
    disconnect();
    if (_wake >= 0) close(_wake);
}

void TcpConnector::abortRecv() {
    const uint64_t one = 1;
    if (_wake >= 0 && write(_wake, &one, sizeof one) < 0) {
        // The counter is already far from 0: the waiter wakes anyway.
    }
}

namespace {

// Takes back an abort request once a wait has seen it.
void clearWake(int fd) {
    uint64_t count;
    if (fd >= 0 && read(fd, &count, sizeof count) < 0) {
        // Nothing was requested.
    }
}

}  // namespace

int TcpConnector::connect() {
    _sendFailed = false;
    _disconnecting = false;
    if (connected) return QZC_OK;
    int s = tcpClientConnect(_ip, tcpDataPort());
    if (s <= 0) return QZC_NOT_CONNECTED;
    _socket = s;
    connected = true;
    return QZC_OK;
}

int TcpConnector::disconnect() {
    if (!connected || _disconnecting.exchange(true)) return QZC_OK;
    if (!_sendFailed) {
        UcTelegram t;
        ucBuild(&t, UC_SET, ADDR_CLOSING, 0, 0, {1});
        if (tcpClientSend(_socket, ucTotalBytes(&t), &t) != 0) _sendFailed = true;
        sleep(CLOSE_PAUSE_MS);
    }
    int s = _socket.exchange(0);
    if (s > 0) {
        // Wakes the calls that work on the socket, and closes it once none does: a
        // call must never go on with a number the system has handed out again.
        shutdown(s, SHUT_RDWR);
        std::unique_lock<std::mutex> lock(_useLock);
        _unused.wait(lock, [this] { return _users == 0; });
        lock.unlock();
        tcpClientDisconnect(s);
    }
    connected = false;
    sleep(CLOSE_PAUSE_MS);
    return QZC_OK;
}

int TcpConnector::acquireSocket() {
    if (!connected) return 0;
    std::lock_guard<std::mutex> lock(_useLock);
    const int s = _socket;
    if (s > 0) ++_users;
    return s;
}

void TcpConnector::releaseSocket() {
    std::lock_guard<std::mutex> lock(_useLock);
    if (--_users == 0) _unused.notify_all();
}

int TcpConnector::recv(void* buffer, int* count) {
    const int s = acquireSocket();
    if (s <= 0) return QZC_NOT_CONNECTED;
    int r = tcpClientReceive(s, RECV_WAIT_MS, TELEGRAM_REST_MS, static_cast<UcTelegram*>(buffer),
                             &_disconnecting, _wake);
    releaseSocket();
    if (r == TCP_CLIENT_OK) {
        clearWake(_wake);
        return QZC_TIMEOUT;
    }
    if (r > 0) {
        *count = r;
        return QZC_OK;
    }
    if (r == TCP_CLIENT_OUT_OF_SYNC) return QZC_OUT_OF_SYNC;
    disconnect();
    return QZC_FAILED;
}

int TcpConnector::send(int length, const void* data) {
    const int s = acquireSocket();
    if (s <= 0) return QZC_NOT_CONNECTED;
    const int rc = tcpClientSend(s, length, data);
    releaseSocket();
    if (rc == 0) return QZC_OK;
    _sendFailed = true;
    disconnect();
    return QZC_FAILED;
}

int TcpConnector::startSync() {
    const int s = acquireSocket();
    if (s <= 0) return QZC_NOT_CONNECTED;
    int r = tcpClientCleanBuffer(s, _syncQuietMs, _syncMaxMs, _wake);
    releaseSocket();
    if (r == TCP_CLIENT_WOKEN) {
        clearWake(_wake);
        return QZC_TIMEOUT;
    }
    if (r == TCP_CLIENT_OUT_OF_SYNC) return QZC_OUT_OF_SYNC;
    return r == TCP_CLIENT_OK ? QZC_OK : QZC_FAILED;
}

int TcpConnector::presence(std::vector<Connector*>& list, bool digi, bool fixedOnly) {
    tcpClientInit();
    std::vector<uint32_t> found;
    int rc = -1;
    if (!fixedOnly) {
        found.resize(SEARCH_CAPACITY);
        int count = SEARCH_CAPACITY;
        rc = tcpClientSearchDevices(digi, SEARCH_TIMEOUT_MS, found.data(), &count);
        found.resize(rc == 0 ? static_cast<size_t>(count) : 0);
        for (uint32_t ip : found) {
            list.push_back(new TcpConnector(ip, digi));
            traceTrace("TcpConnector::presence: found device IP %s", tcpClientPrintIp(ip).c_str());
        }
    }
    std::vector<uint32_t> fixed;
    {
        ExternalDevs& e = externalDevList();
        std::lock_guard<std::mutex> lock(e.lock);
        fixed = e.list;
    }
    for (uint32_t ip : fixed) {
        if (std::find(found.begin(), found.end(), ip) != found.end()) continue;
        list.push_back(new TcpConnector(ip, digi));
    }
    return QZC_OK;
}

int TcpConnector::addExternalDev(const char* name) {
    tcpClientInit();
    uint32_t ip;
    if (tcpClientResolveName(name, &ip) != 0) return QZC_BAD_INDEX;
    ExternalDevs& e = externalDevList();
    std::lock_guard<std::mutex> lock(e.lock);
    if (std::find(e.list.begin(), e.list.end(), ip) == e.list.end()) e.list.push_back(ip);
    return QZC_OK;
}

int TcpConnector::forceDisconnect(const char* message) {
    tcpClientInit();
    return tcpClientForceDisconnect(message);
}

void TcpConnector::sleep(int ms) {
    if (ms > 0) IThread::sleep(static_cast<unsigned long>(ms));
}

void TcpConnector::setSyncTimes(int quietMs, int maxMs) {
    _syncQuietMs = quietMs;
    _syncMaxMs = maxMs;
}

void TcpConnector::clearExternalDevs() {
    ExternalDevs& e = externalDevList();
    std::lock_guard<std::mutex> lock(e.lock);
    e.list.clear();
}

void tcpSetSyncTimes(int quietMs, int maxMs) {
    TcpConnector::setSyncTimes(quietMs, maxMs);
}
void tcpClearFixedAddresses() {
    TcpConnector::clearExternalDevs();
}
