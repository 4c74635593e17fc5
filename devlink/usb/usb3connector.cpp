/*
 * Drives an FT60x chip through function pointers resolved from a library opened at run time.
 * presence loads that library and makes the connector objects; connect fails while no entry points
 * are set. connect opens the chip by serial number, sets up its pipes and starts the receive
 * thread, whose listen passes fill the ring that recv empties, while send writes padded blocks.
 * The receive thread and recv share the ring and _pendingStatus, which carries the outcome of the
 * last listen pass. _deviceLock covers opening, closing and each listen pass.
 */
#include "devlink/usb/usb3connector.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"

namespace {

constexpr int FULL_WAIT_MS = 100;
constexpr int RECV_WAIT_MS = 10;
constexpr int IN_PIPE_TIMEOUT_MS = 10;
constexpr int OUT_PIPE_TIMEOUT_MS = 20000;
constexpr int SEARCH_ATTEMPTS = 2;
const char DEVICE_PREFIX[] = "Tolvo R";

// The order must be that of the members of Ft60xFunctions, since addresses are copied into it by
// position. The assertion below compares sizes only, so two swapped names would still compile and
// call the wrong function.
const char* const FUNCTION_NAMES[] = {
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoList",
    "FT_Create",
    "FT_Close",
    "FT_SetStreamPipe",
    "FT_ClearStreamPipe",
    "FT_InitializeOverlapped",
    "FT_ReleaseOverlapped",
    "FT_ReadPipe",
    "FT_AbortPipe",
    "FT_WritePipe",
    "FT_GetOverlappedResult",
    "FT_SetPipeTimeout",
    "FT_FlushPipe",
    "FT_GetDriverVersion",
};
constexpr int FUNCTION_COUNT = sizeof FUNCTION_NAMES / sizeof FUNCTION_NAMES[0];
static_assert(sizeof(Ft60xFunctions) == FUNCTION_COUNT * sizeof(void*),
              "one table entry per entry point name");

// State shared by all connectors of this class. A null functions means nothing is loaded;
// otherwise it points at table or at the one given to setSupportFunctions.
struct SupportLib {
    IMutex lock;                                // around loading
    std::string fileName = "libftd3xx.so";      // guarded by lock
    void* handle = nullptr;                     // guarded by lock
    Ft60xFunctions table{};                     // filled once under lock, then only read
    const Ft60xFunctions* functions = nullptr;  // guarded by lock
    std::atomic<int> retryPauseMs{2000};
};

SupportLib& supportLib() {
    static SupportLib* lib = new SupportLib;  // receive threads may still use it at exit
    return *lib;
}

// Null until a search has loaded the library.
const Ft60xFunctions* _ftdFctPtrs() {
    SupportLib& l = supportLib();
    IMutexLocker lock(l.lock);
    return l.functions;
}

// Entry points that are already set, also by setSupportFunctions, keep the library from being
// opened. A failed attempt leaves functions null, so the next search tries again.
bool loadSupportLib() {
    SupportLib& l = supportLib();
    IMutexLocker lock(l.lock);
    if (l.functions) return true;
    void* h = dlopen(l.fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        traceError(false, "Can't load FTDI support lib; can't connect devices with FTDI USB3");
        return false;
    }
    void* entries[FUNCTION_COUNT];
    for (int i = 0; i < FUNCTION_COUNT; ++i) {
        entries[i] = dlsym(h, FUNCTION_NAMES[i]);
        if (!entries[i]) {
            traceError(false, "Not found in USB3 support lib: %s", FUNCTION_NAMES[i]);
            dlclose(h);
            return false;
        }
    }
    // Copying the bytes turns the object pointers of dlsym into function pointers. This happens
    // only once every name was found, so a failed load leaves the table as it was.
    memcpy(&l.table, entries, sizeof l.table);
    l.handle = h;
    l.functions = &l.table;
    return true;
}

// A pending transfer counts as success. Values not listed, an aborted operation (20) among them,
// become QZC_FAILED, so listen sorts out aborted reads before it gets here.
int statusCode(FtStatus s) {
    switch (s) {
        case FT_STATUS_OK:
        case FT_STATUS_IO_PENDING:
            return QZC_OK;
        case FT_STATUS_DEVICE_NOT_FOUND:
        case FT_STATUS_DEVICE_NOT_OPENED:
            return QZC_NOT_CONNECTED;
        case FT_STATUS_IO_ERROR:
        case FT_STATUS_FAILED_TO_WRITE:
            return QZC_DRIVER_MISSING;
        case FT_STATUS_INSUFFICIENT_RESOURCES:
        case FT_STATUS_INVALID_PARAMETER:
        case FT_STATUS_INVALID_BAUD_RATE:
        case FT_STATUS_INVALID_ARGS:
            return QZC_FAILED;
        case FT_STATUS_TIMEOUT:
            return QZC_TIMEOUT;
        case FT_STATUS_BUSY:
            return QZC_LOCKED;
        default:
            return QZC_FAILED;
    }
}

// FT_STATUS_INVALID_ARGS (16), for example, gives "Invalid Parameter (10h)". Time-out and lock
// carry no number, because a single status value leads to each.
std::string statusText(FtStatus s) {
    const char* name;
    switch (statusCode(s)) {
        case QZC_OK:
            name = "Success";
            break;
        case QZC_NOT_CONNECTED:
            name = "No Device";
            break;
        case QZC_DRIVER_MISSING:
            name = "I/O Error";
            break;
        case QZC_TIMEOUT:
            return "Timeout";
        case QZC_LOCKED:
            return "Device locked";
        default:
            name = s == FT_STATUS_INSUFFICIENT_RESOURCES || s == FT_STATUS_INVALID_PARAMETER ||
                           s == FT_STATUS_INVALID_BAUD_RATE || s == FT_STATUS_INVALID_ARGS
                       ? "Invalid Parameter"
                       : "Misc/Unknown Error";
    }
    char text[64];
    snprintf(text, sizeof text, "%s (%lxh)", name, static_cast<unsigned long>(s));
    return text;
}

// Traces a failed call as "<call>: '<text>'"; returns its status code (0 on success).
int checked(FtStatus s, const char* call) {
    int code = statusCode(s);
    if (code != QZC_OK) traceError(false, "%s: '%s'", call, statusText(s).c_str());
    return code;
}

// Little-endian whatever the host or the alignment of p: the bytes 10 00 00 00 (hex) give 16. A
// top byte of 80 hex or more gives a negative value.
int32_t readWord(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

// One look at the device list: appends the matching devices to list.
int searchOnce(const Ft60xFunctions& f, std::vector<Connector*>& list, int* found) {
    *found = 0;
    uint32_t count = 0;
    int rc = checked(f.createDeviceInfoList(&count), "CreateDeviceInfoList");
    if (rc != QZC_OK || count == 0) return rc;
    std::vector<Ft60xDeviceNode> nodes(count);
    memset(nodes.data(), 0, nodes.size() * sizeof(Ft60xDeviceNode));
    uint32_t listed = count;
    rc = checked(f.getDeviceInfoList(nodes.data(), &listed), "GetDeviceInfoList");
    if (rc != QZC_OK) return rc;
    // The second call may report another number than the first; the smaller one keeps the loop
    // inside nodes.
    listed = std::min(listed, count);
    for (uint32_t i = 0; i < listed; ++i) {
        const Ft60xDeviceNode& n = nodes[i];
        std::string description(n.description, strnlen(n.description, sizeof n.description));
        if (description.compare(0, sizeof DEVICE_PREFIX - 1, DEVICE_PREFIX) != 0) {
            traceTrace("USB3 unknown device: '%s'", description.c_str());
            continue;
        }
        // Numbers count matching devices only: after one foreign device, the next match is still
        // number 0. The object passes to the holder of the list; nothing here deletes it.
        list.push_back(new Usb3Connector(*found, n.serialNumber));
        *found += 1;
    }
    return QZC_OK;
}

}  // namespace

Usb3Connector::Usb3Connector() : Connector(QZC_INTERFACE_USB, false) {}

Usb3Connector::Usb3Connector(int number, const char* serial)
    : Connector(QZC_INTERFACE_USB, false), _number(number) {
    // Reads 16 bytes whatever they hold, so serial must have that many; the 17th byte of _serial
    // stays zero and ends the text.
    if (serial) memcpy(_serial, serial, sizeof _serial - 1);
}

// disconnect does not join a receive thread that closed the connection itself, so it is waited for
// here before its object goes away.
Usb3Connector::~Usb3Connector() {
    disconnect();
    if (_thread) _thread->wait();
}

void Usb3Connector::setSupportLib(const char* fileName) {
    SupportLib& l = supportLib();
    IMutexLocker lock(l.lock);
    l.fileName = fileName ? fileName : "";
    if (l.handle) dlclose(l.handle);
    l.handle = nullptr;
    l.functions = nullptr;
}

void Usb3Connector::setSupportFunctions(const Ft60xFunctions* functions) {
    SupportLib& l = supportLib();
    IMutexLocker lock(l.lock);
    l.functions = functions;
}

void Usb3Connector::setRetryPause(int ms) {
    supportLib().retryPauseMs = ms;
}

TransportHooks Usb3Connector::hooks() {
    TransportHooks h;
    h.presence = &Usb3Connector::presence;
    return h;
}

// The second look is taken only if the first adds no device. When both find none, the code of the
// second is returned, so QZC_OK with nothing added to list is possible.
int Usb3Connector::presence(std::vector<Connector*>& list) {
    if (!loadSupportLib()) return QZC_DRIVER_MISSING;
    const Ft60xFunctions& f = *_ftdFctPtrs();
    int rc = QZC_OK;
    for (int attempt = 0; attempt < SEARCH_ATTEMPTS; ++attempt) {
        if (attempt > 0) {
            traceTrace("Retrying device discovery");
            IThread::sleep(static_cast<unsigned long>(supportLib().retryPauseMs.load()));
        }
        int found = 0;
        rc = searchOnce(f, list, &found);
        if (found > 0) return QZC_OK;
    }
    return rc;
}

void Usb3Connector::stopThread() {
    if (_thread) _thread->stop = true;
}

int Usb3Connector::sendClearing() {
    UcTelegram t;
    ucBuild(&t, UC_SET, ADDR_CLEAR, 0, 0, {1});
    return send(ucTotalBytes(&t), &t);
}

// On an open connection this only has the device clear its stream. Failures during opening go
// through disconnect, which then closes just the handle, because connected is still false.
int Usb3Connector::connect() {
    if (connected) {
        sendClearing();
        return QZC_OK;
    }
    const Ft60xFunctions* f = _ftdFctPtrs();
    if (!f) return QZC_DRIVER_MISSING;
    // The old thread is joined before _deviceLock is taken, since its listen pass needs that lock
    // to finish.
    if (_thread) {
        _thread->stop = true;
        _thread->wait();
        _thread.reset();
    }
    {
        IMutexLocker lock(_deviceLock);
        FtHandle h = nullptr;
        int rc = checked(f->create(_serial, FT_OPEN_BY_SERIAL_NUMBER, &h), "Create");
        if (rc != QZC_OK) {
            disconnect();
            return rc;
        }
        _handle = h;
        uint32_t version = 0;
        rc = checked(f->getDriverVersion(h, &version), "GetDriverVersion");
        if (rc != QZC_OK) {
            disconnect();
            return rc;
        }
        if (version != FT60X_DRIVER_VERSION) {
            traceError(false, "Wrong version %x of USB3 Driver installed [#10]", version);
            traceError(false, "Please re-install the version delivered with this Software");
            disconnect();
            return QZC_DRIVER_MISSING;
        }
        rc = checked(f->setStreamPipe(h, 0, 0, PIPE_IN, BUFFER_SIZE), "SetStreamPipe");
        if (rc == QZC_OK)
            rc = checked(f->setPipeTimeout(h, PIPE_IN, IN_PIPE_TIMEOUT_MS), "SetPipeTimeout");
        if (rc == QZC_OK)
            rc = checked(f->setPipeTimeout(h, PIPE_OUT, OUT_PIPE_TIMEOUT_MS), "SetPipeTimeout");
        if (rc != QZC_OK) {
            disconnect();
            return rc;
        }
        // Allocated on the first connect: found but unused devices cost no 32 MiB.
        if (_ring.empty()) _ring.allocate(BUFFER_SIZE, BUFFER_COUNT);
        // clear takes no lock and relies on the old thread being joined. Bytes or a skip left from
        // the last connection would put recv out of step with the new stream.
        _ring.clear();
        _skip = 0;
        _pendingStatus = 0;
        connected = true;
        _thread.reset(new UsbRcvThread<Usb3Connector>(this));
        _thread->start();
    }
    // Done outside the lock: if the write fails, send calls disconnect, which waits for the
    // receive thread, and that thread may be blocked in listen on _deviceLock.
    sendClearing();
    return QZC_OK;
}

// Returns the result of closing; failed aborts are only traced. It may run on the receive thread
// too, and a repeated call finds a null handle and leaves the library alone.
int Usb3Connector::disconnect() {
    const Ft60xFunctions* f = _ftdFctPtrs();
    int rc = QZC_OK;
    // Tells a running connection, with pipes to abort and a thread to join, from a half-opened
    // one; the flag itself is cleared below.
    bool wasConnected = connected;
    if (wasConnected) stopThread();
    {
        IMutexLocker lock(_deviceLock);
        FtHandle h = _handle.exchange(nullptr);
        if (h && f) {
            if (wasConnected) {
                checked(f->abortPipe(h, PIPE_IN), "AbortPipe");
                checked(f->abortPipe(h, PIPE_OUT), "AbortPipe");
                checked(f->clearStreamPipe(h, 0, 0, PIPE_IN), "ClearStreamPipe");
            }
            rc = checked(f->close(h), "Close");
        }
        connected = false;
    }
    if (wasConnected) {
        // The receive thread cannot wait for itself; the next connect or the destructor joins it.
        // The wake-up after this spares a waiting recv the rest of its time-out.
        if (_thread && !_thread->isCurrentThread()) _thread->wait();
        _ring.wakeReader();
    }
    return rc;
}

void Usb3Connector::abortRecv() {
    _ring.wakeReader();
}

// Holds _deviceLock for the whole pass, so disconnect on another thread cannot close the handle
// during the read. The disconnect calls in here take the lock a second time, which needs a mutex
// that its owner may lock again.
int Usb3Connector::listen() {
    IMutexLocker lock(_deviceLock);
    FtHandle h = _handle;
    const Ft60xFunctions* f = _ftdFctPtrs();
    if (!connected || !h || !f) {
        _pendingStatus = QZC_NOT_CONNECTED;
        stopThread();
        disconnect();
        return QZC_NOT_CONNECTED;
    }
    // Unread data is never overwritten: the reader frees buffers at its own pace.
    if (!_ring.waitWritable(FULL_WAIT_MS)) {
        _pendingStatus = QZC_TIMEOUT;
        return QZC_TIMEOUT;
    }
    UsbRingBuffer& b = _ring.writeBuffer();
    uint32_t n = 0;
    FtStatus s = f->readPipe(h, PIPE_IN, b.data.get(), static_cast<uint32_t>(_ring.bufferSize()),
                             &n, nullptr);
    // An aborted read is traced, but the bytes it delivered still go to the reader.
    if (s == FT_STATUS_OK || s == FT_STATUS_IO_PENDING || s == FT_STATUS_OPERATION_ABORTED) {
        traceError(s != FT_STATUS_OPERATION_ABORTED, "ReadPipe Error 14");
        n = std::min(n, static_cast<uint32_t>(_ring.bufferSize()));
        // An empty buffer is not published: filled would stay 0, which marks it as free, while the
        // writer moved past it.
        if (n > 0) {
            _ring.publish(static_cast<int32_t>(n), 0);
            measureThroughput(static_cast<int>(n), _ring.buffersInUse());
        }
        _pendingStatus = QZC_OK;
        return QZC_OK;
    }
    if (s == FT_STATUS_TIMEOUT) {
        _pendingStatus = QZC_TIMEOUT;
        return QZC_TIMEOUT;
    }
    int code = checked(s, "ReadPipe");
    // Stored before disconnect wakes the reader, so that recv can find the reason.
    _pendingStatus = code;
    disconnect();
    return code;
}

int Usb3Connector::recv(void* buffer, int* count) {
    if (!connected) {
        disconnect();
        return QZC_NOT_CONNECTED;
    }
    // Sets how many bytes to hand over (need) and how far to move on (advance). At a telegram
    // start, a length word of 96 gives need 100 and advance 4096, passing the block's padding as
    // well. Fewer than 4 unread bytes give need 0, which the check at the end turns down.
    auto frame = [this](UsbRingBuffer& b, bool fresh, int missing, int64_t* need, int* advance) {
        int unread = b.filled - b.readPos;
        unsigned char* p = b.data.get() + b.readPos;
        if (!fresh) {
            *need = missing;
            *advance = _skip;
        } else {
            *advance = BLOCK_BYTES;
            *need = unread >= 4 ? static_cast<int64_t>(readWord(p)) + 4 : 0;
            int32_t len = static_cast<int32_t>(*need - 4);
            // A plausible length is a multiple of 4 from 16 to 4092, which with its own 4 bytes
            // just fills a block. Otherwise a telegram start is searched for within one block;
            // leaving out the last 11 unread bytes keeps the length word of a start found there
            // inside the buffer.
            if (!(len >= 16 && len <= 4092 && *need % 4 == 0) && unread > 11) {
                int d = findTelegramStart(p, std::min(BLOCK_BYTES, unread - 11));
                if (d > 0) {
                    int64_t next = static_cast<int64_t>(readWord(p + d)) + 4;
                    traceError(false,
                               "USB3: Skipping fragment of %d bytes at pos %d, remaining %d, "
                               "next %d",
                               d, b.readPos, unread - d, static_cast<int>(next));
                    b.readPos += d;
                    *need = next;
                }
            }
        }
        // need has 64 bits so that adding 4 to a huge length word cannot wrap and slip through. On
        // failure the whole buffer is dropped and the next is read as beginning with a telegram,
        // so a skip kept from the lost one would pass over wanted data.
        if (*need > QZC_TRANSFER_SIZE || *need <= 0 ||
            (fresh && (*need % 4 != 0 || *need < MIN_PACKAGE_BYTES))) {
            traceError(false, "USB3 Received invalid length %d at pos %d of %d in buf %d",
                       static_cast<int>(*need), b.readPos, b.filled.load(), _ring.readIndex());
            _skip = 0;
            _ring.release();
            return QZC_OUT_OF_SYNC;
        }
        return QZC_OK;
    };
    // The exchange hands over each status from listen once, so an old time-out is not reported
    // again.
    const UsbRing::Cut cut = _ring.cut(buffer, count, &_skip, RECV_WAIT_MS, frame,
                                       [this] { return _pendingStatus.exchange(QZC_OK); });
    if (cut.disconnect) disconnect();
    return cut.status;
}

int Usb3Connector::send(int length, const void* data) {
    if (!connected) return QZC_NOT_CONNECTED;
    if (length <= 0) return QZC_FAILED;
    const Ft60xFunctions* f = _ftdFctPtrs();
    FtHandle h = _handle;
    if (!h) return QZC_NOT_CONNECTED;
    // Rounds up to whole write units, padded with zeros: 20 bytes go out as 512 and 600 as 1024.
    // Above one unit a further one is added even to an exact multiple, so 1024 becomes 1536.
    int block = length <= WRITE_UNIT ? WRITE_UNIT : length / WRITE_UNIT * WRITE_UNIT + WRITE_UNIT;
    std::vector<uint8_t> out(static_cast<size_t>(block), 0);
    memcpy(out.data(), data, static_cast<size_t>(length));
    if (!f || !f->writePipe) {
        traceError(false, "WritePipe transferred %d bytes of %d", 0, length);
        return QZC_FAILED;
    }
    uint32_t written = 0;
    int rc = checked(
        f->writePipe(h, PIPE_OUT, out.data(), static_cast<uint32_t>(block), &written, nullptr),
        "WritePipe");
    if (rc != QZC_OK) {
        disconnect();
        return rc;
    }
    // The count includes the padding, hence the comparison with block. A short write fails but
    // leaves the connection open, unlike an error status.
    if (traceError(written >= static_cast<uint32_t>(block), "WritePipe transferred %d bytes of %d",
                   static_cast<int>(written), length))
        return QZC_FAILED;
    return QZC_OK;
}
