#include "devlink/usb/cypconnector.h"

#include <algorithm>
#include <cstring>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"

namespace {

constexpr int ACK_MIN_BYTES = 28;  // an ACK occupies at least this much of the stream
constexpr int HEADER_PEEK_BYTES = 8;
constexpr int NO_CLASS = -1;
constexpr size_t MAX_INSTANCE_ID_CHARS = 99;
std::atomic<int> _sendWaitMs{20000};

int32_t readWord(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// Walks the present interfaces of one class, appending a connector for each when
// list is given: the CypEnumResult that ended the walk, or NO_CLASS.
int enumerate(const CypGuid& guid, bool oldDriver, std::vector<Connector*>* list, int* count) {
    CypDriver& d = cypDriver();
    *count = 0;
    CypHandle cls = d.openClass(guid);
    if (!cls) return NO_CLASS;
    int r;
    while ((r = d.enumInterface(cls, *count)) == CYP_ENUM_OK) {
        if (list) list->push_back(new CypConnector(oldDriver, *count));
        *count += 1;
    }
    d.closeClass(cls);
    return r;
}

void makeHeader(unsigned char* header, uint8_t endPoint) {
    memset(header, 0, CYP_TRANSFER_HEADER_BYTES);
    header[12] = 0;
    header[13] = endPoint;
}

}  // namespace

int usbDataGetDeviceCount(const CypGuid* guid, int* count) {
    int n = 0;
    int r = enumerate(*guid, false, nullptr, &n);
    if (r == NO_CLASS) return QZC_DRIVER_MISSING;
    if (r == CYP_ENUM_ERROR) return QZC_FAILED;
    *count = n;
    return QZC_OK;
}

CypConnector::CypConnector() : Connector(QZC_INTERFACE_USB, false) {}

CypConnector::CypConnector(bool oldDriver, int member)
    : Connector(QZC_INTERFACE_USB, oldDriver), _member(member) {}

CypConnector::~CypConnector() {
    if (connected) disconnect();
}

void CypConnector::setSendWait(int ms) {
    _sendWaitMs = ms;
}

TransportHooks CypConnector::hooks() {
    TransportHooks h;
    h.presence = &CypConnector::presence;
    return h;
}

int CypConnector::presence(std::vector<Connector*>& list) {
    int n = 0;
    int old = enumerate(CYUSBDRV_GUID_OLD, true, &list, &n);
    bool oldFailed = old == NO_CLASS || old == CYP_ENUM_ERROR;
    int current = enumerate(CYUSBDRV_GUID, false, &list, &n);
    if (current == NO_CLASS) return QZC_DRIVER_MISSING;
    if (current == CYP_ENUM_ERROR && n == 0 && oldFailed) return QZC_FAILED;
    return QZC_OK;
}

int CypConnector::connect() {
    if (connected) return QZC_OK;
    CypDriver& d = cypDriver();
    CypHandle cls = d.openClass(useDefaults ? CYUSBDRV_GUID_OLD : CYUSBDRV_GUID);
    if (!cls) return QZC_DRIVER_MISSING;
    int found = d.enumInterface(cls, _member);
    std::string path, id;
    int rc = QZC_OK;
    if (found != CYP_ENUM_OK)
        rc = found == CYP_ENUM_NO_MORE_ITEMS ? QZC_NOT_CONNECTED : QZC_READ_ERROR;
    else if (!d.interfaceDetail(cls, _member, &path))
        rc = QZC_READ_ERROR;
    else if (!d.instanceId(cls, _member, &id))
        rc = QZC_FAILED;
    d.closeClass(cls);
    if (rc != QZC_OK) return rc;

    // Backslashes separate name spaces in lock names.
    if (id.size() > MAX_INSTANCE_ID_CHARS) id.resize(MAX_INSTANCE_ID_CHARS);
    std::replace(id.begin(), id.end(), '\\', '_');
    CypHandle lock = nullptr;
    if (d.createLock(id, &lock) != CYP_LOCK_CREATED) {
        if (lock) d.closeHandle(lock);
        return QZC_LOCKED;
    }
    CypHandle device = d.openDevice(path);
    if (!device) {
        d.closeHandle(lock);
        return QZC_READ_ERROR;
    }
    _state.reset(new ReceiveState);
    ReceiveState& s = *_state;
    memset(s.block, 0, sizeof s.block);
    makeHeader(s.recvHeader, END_POINT_IN);
    makeHeader(s.sendHeader, END_POINT_OUT);
    s.device = device;
    s.lock = lock;
    s.recvOv.event = d.createEvent();
    s.sendOv.event = d.createEvent();
    connected = true;
    return QZC_OK;
}

int CypConnector::disconnect() {
    if (!connected || !_state) return QZC_OK;
    CypDriver& d = cypDriver();
    ReceiveState& s = *_state;
    for (uint8_t endPoint : {END_POINT_IN, END_POINT_OUT}) {
        d.ioControl(s.device, CYP_IOCTL_ABORT_PIPE, &endPoint, 1, nullptr, 0, nullptr);
        d.ioControl(s.device, CYP_IOCTL_RESET, nullptr, 0, nullptr, 0, nullptr);
    }
    d.closeHandle(s.device);
    d.closeHandle(s.recvOv.event);
    d.closeHandle(s.sendOv.event);
    d.closeHandle(s.lock);
    connected = false;
    return QZC_OK;
}

void CypConnector::abortRecv() {
    if (_state && connected) cypDriver().setEvent(_state->recvOv.event);
}

int CypConnector::cut(void* buffer, int* count, int32_t from) {
    ReceiveState& s = *_state;
    const bool fresh = *count == 0;
    const int unread = s.filled - from;
    const unsigned char* p = s.block + from;
    int64_t need;
    bool headerSplit = false;
    if (!fresh) {
        need = *count;
    } else if (unread < HEADER_PEEK_BYTES) {
        // The header goes on in the next transfer: hand over what is here.
        need = unread;
        headerSplit = true;
    } else {
        need = static_cast<int64_t>(readWord(p)) + 4;
        if (readWord(p + 4) == UC_ACK) need = std::max<int64_t>(need, ACK_MIN_BYTES);
    }
    if (need > QZC_TRANSFER_SIZE || need <= 0 ||
        (fresh && !headerSplit && need < MIN_PACKAGE_BYTES))
        return QZC_OUT_OF_SYNC;
    int n = static_cast<int>(std::min<int64_t>(need, unread));
    memcpy(buffer, p, static_cast<size_t>(n));
    s.readPos = from + n;
    *count = n;
    return QZC_OK;
}

int CypConnector::recv(void* buffer, int* count) {
    if (!connected || !_state) return QZC_NOT_CONNECTED;
    CypDriver& d = cypDriver();
    ReceiveState& s = *_state;
    if (s.readPos < s.filled) {
        int rc = cut(buffer, count, s.readPos);
        if (rc == QZC_OUT_OF_SYNC) {
            traceError(false, "Protocol error: incomplete packet received");
            s.readPos = s.filled = 0;
        }
        return rc;
    }
    if (!s.recvPending) {
        memset(s.block, 0xCC, sizeof s.block);
        s.readPos = s.filled = 0;
        int r = d.ioControl(s.device, CYP_IOCTL_DIRECT_TRANSFER, s.recvHeader,
                            CYP_TRANSFER_HEADER_BYTES, s.block, BLOCK_BYTES, &s.recvOv);
        if (r == CYP_IO_BAD_COMMAND) {
            disconnect();
            return QZC_NOT_CONNECTED;
        }
        if (r != CYP_IO_PENDING) {
            disconnect();
            return QZC_FAILED;
        }
        s.recvPending = true;
    }
    int waited = d.waitEvent(s.recvOv.event, RECV_WAIT_MS);
    if (waited == CYP_WAIT_TIMEOUT) return QZC_TIMEOUT;  // waited for again by the next call
    if (waited != CYP_WAIT_SIGNALLED) {
        s.recvPending = false;
        return QZC_READ_ERROR;
    }
    int n = 0;
    int ended = d.overlappedResult(s.device, &s.recvOv, &n);
    // Woken by abortRecv: the driver still holds the block, so it is neither read
    // nor given to a new transfer.
    if (ended == CYP_RESULT_INCOMPLETE) return QZC_TIMEOUT;
    s.recvPending = false;
    if (ended != CYP_RESULT_DONE) n = 0;
    s.filled = std::clamp(n, 0, BLOCK_BYTES);
    s.readPos = 0;
    if (traceError(s.filled > 0, "Empty packet received")) return QZC_TIMEOUT;
    int rc = cut(buffer, count, 0);
    if (rc == QZC_OUT_OF_SYNC) s.filled = 0;
    return rc;
}

int CypConnector::send(int length, const void* data) {
    if (!connected || !_state) return QZC_NOT_CONNECTED;
    if (length <= 0) return QZC_FAILED;
    CypDriver& d = cypDriver();
    ReceiveState& s = *_state;
    // One send at a time: an earlier one that is still under way is waited for, and
    // this telegram goes out after it; it is never dropped while reported sent.
    if (s.sendPending) {
        int waited = d.waitEvent(s.sendOv.event, _sendWaitMs);
        if (waited == CYP_WAIT_TIMEOUT) return QZC_TIMEOUT;
        if (waited != CYP_WAIT_SIGNALLED) return QZC_READ_ERROR;
        s.sendPending = false;
    }
    // A copy, because the driver keeps reading it after a send that timed out returns.
    const auto* bytes = static_cast<const unsigned char*>(data);
    s.sendBlock.assign(bytes, bytes + length);
    int r = d.ioControl(s.device, CYP_IOCTL_DIRECT_TRANSFER, s.sendHeader,
                        CYP_TRANSFER_HEADER_BYTES, s.sendBlock.data(), length, &s.sendOv);
    if (r == CYP_IO_BAD_COMMAND) {
        disconnect();
        return QZC_NOT_CONNECTED;
    }
    if (r != CYP_IO_PENDING) {
        disconnect();
        return QZC_FAILED;
    }
    s.sendPending = true;
    int waited = d.waitEvent(s.sendOv.event, _sendWaitMs);
    if (waited == CYP_WAIT_TIMEOUT) return QZC_TIMEOUT;
    if (waited != CYP_WAIT_SIGNALLED) return QZC_READ_ERROR;
    s.sendPending = false;
    int n = 0;
    int ended = d.overlappedResult(s.device, &s.sendOv, &n);
    if (traceError(ended == CYP_RESULT_DONE && n >= length, "USB write transferred %d bytes of %d",
                   ended == CYP_RESULT_DONE ? n : 0, length))
        return QZC_FAILED;
    return QZC_OK;
}
