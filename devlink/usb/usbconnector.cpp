/*
 * Implements the buffer ring between a receive thread and a reader, and a libusb 0.1 connector on
 * top of it. presence makes a connector for each known chip on the buses; connect claims the
 * interface and starts the thread, whose listen passes publish what they read. recv cuts telegrams
 * out of the ring and send writes directly to the device. In the ring, a buffer with filled and
 * status both 0 belongs to the writer; publish passes it to the reader and release gives it back.
 */
#include "devlink/usb/usbconnector.h"

#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/telegram.h"
#include "base/trace.h"
#include "devlink/qzc.h"

namespace {

// libusb 0.1 reports a claimed interface as -5 on some platforms and as -EBUSY on
// this one, and a time-out as -116 or -ETIMEDOUT.
bool isBusy(int rc) {
    return rc == -5 || rc == -EBUSY;
}
bool isTimeout(int rc) {
    return rc == -116 || rc == -ETIMEDOUT;
}

constexpr int ACK_MIN_BYTES = 28;  // an ACK occupies at least this much of the stream
// Covers the length word and the word after it, which tells an ACK from other telegrams.
constexpr int HEADER_PEEK_BYTES = 8;

// Filled by position, so the order must match the members of UsbLibCalls.
const UsbLibCalls _libusbCalls = {
    usb_init,      usb_set_debug, usb_find_busses,     usb_find_devices,      usb_get_busses,
    usb_open,      usb_close,     usb_claim_interface, usb_release_interface, usb_bulk_write,
    usb_bulk_read, usb_strerror,
};

std::atomic<const UsbLibCalls*> _calls{&_libusbCalls};
const UsbLibCalls& lib() {
    return *_calls.load();
}

// Settings shared by all connectors of this class. The buffer sizes are read when a connector is
// constructed, so a change reaches later ones only; fixedTelLen is read at each telegram start and
// acts at once.
struct ClassInternals {
    std::atomic<int32_t> instances{0};
    std::atomic<int32_t> bufferSize{65536};
    std::atomic<int32_t> bufferCount{16};
    std::atomic<int32_t> fixedTelLen{0};
};
ClassInternals _classInternals;

int32_t readWord(const unsigned char* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return static_cast<int32_t>(v);
}

}  // namespace

// ---- UsbRing ----

void UsbRing::allocate(int bufferSize, int bufferCount) {
    _size = bufferSize;
    _count = bufferCount;
    _buffers.reset(new UsbRingBuffer[static_cast<size_t>(bufferCount)]);
    for (int i = 0; i < bufferCount; ++i)
        at(i).data.reset(new unsigned char[static_cast<size_t>(bufferSize)]);
    clear();
}

// Takes no lock, so neither a writer nor a reader may be using the ring.
void UsbRing::clear() {
    for (int i = 0; i < _count; ++i) {
        at(i).filled = 0;
        at(i).readPos = 0;
        at(i).status = 0;
    }
    _writeIndex = 0;
    _readIndex = 0;
}

int UsbRing::buffersInUse() const {
    int n = 0;
    for (int i = 0; i < _count; ++i)
        if (_buffers[static_cast<size_t>(i)].filled > 0) ++n;
    return n;
}

// freeLock is held from the test to the wait, so a release in between cannot be missed. There is
// one wait and no loop: waking up without a free buffer returns false, as a time-out does.
bool UsbRing::waitWritable(int ms) {
    IMutexLocker lock(freeLock);
    UsbRingBuffer& b = writeBuffer();
    if (b.filled == 0 && b.status == 0) return true;
    _bufferFreed.wait(&freeLock, ms);
    return b.filled == 0 && b.status == 0;
}

// filled is set last because a value above 0 marks the buffer as in use; readPos and status are in
// place by then. The index wraps, from 15 to 0 with 16 buffers.
void UsbRing::publish(int32_t bytes, int32_t status) {
    IMutexLocker lock(publishLock);
    UsbRingBuffer& b = writeBuffer();
    b.readPos = 0;
    b.status = status;
    b.filled = bytes;
    _writeIndex = (_writeIndex + 1) % _count;
    _dataAvailable.wakeAll();
}

// The caller must hold publishLock, which the wait gives up while sleeping; publish needs it to
// announce data. A call of wakeReader ends the wait early with false.
bool UsbRing::waitReadable(int ms) {
    if (readable()) return true;
    _dataAvailable.wait(&publishLock, ms);
    return readable();
}

void UsbRing::release() {
    IMutexLocker lock(freeLock);
    UsbRingBuffer& b = readBuffer();
    b.readPos = 0;
    b.status = 0;
    b.filled = 0;
    _readIndex = (_readIndex + 1) % _count;
    _bufferFreed.wakeAll();
}

// Skips up to *bytes and leaves in it what this buffer could not cover: 3000 with 2000 unread
// leaves 1000, releases the buffer and returns true. An empty buffer must not be passed, as it
// would be released too and move the reader ahead of the writer.
bool UsbRing::pass(int32_t* bytes) {
    UsbRingBuffer& b = readBuffer();
    int32_t n = std::min(*bytes, b.filled - b.readPos);
    b.readPos += n;
    *bytes -= n;
    if (b.readPos < b.filled) return false;
    release();
    return true;
}

// n must not exceed the unread bytes. With filled 5000, readPos 4096, n 100 and advance 4096,
// readPos becomes 8192 and the result is 3192, the bytes to skip in later buffers. It is worked
// out before release, which zeroes both values.
int32_t UsbRing::take(void* out, int n, int advance) {
    UsbRingBuffer& b = readBuffer();
    memcpy(out, b.data.get() + b.readPos, static_cast<size_t>(n));
    b.readPos += std::max(advance, n);
    int32_t beyond = std::max(0, b.readPos - b.filled);
    if (b.readPos >= b.filled) release();
    return beyond;
}

void UsbRing::wakeReader() {
    IMutexLocker lock(publishLock);
    _dataAvailable.wakeAll();
}

// ---- the libusb transport ----

void usbSetLibCalls(const UsbLibCalls* calls) {
    _calls = calls ? calls : &_libusbCalls;
}

// The row with vendor id 0 ends the search in presence, so it has to stay last.
const ChipProperties UsbConnector::_chips[] = {
    {0x0456, 0x1234, 0x02, 0x86, 0, true},
    {0x16C0, 0x055B, 0x02, 0x86, 0, false},
    {0, 0, 0, 0, 0, false},
};

// Leaves the ring unallocated, which connect takes as having no device.
UsbConnector::UsbConnector() : Connector(QZC_INTERFACE_USB, false) {
    ++_classInternals.instances;
}

UsbConnector::UsbConnector(const ChipProperties& chip, int number)
    : Connector(QZC_INTERFACE_USB, chip.useDefaults), _chip(chip), _number(number) {
    ++_classInternals.instances;
    _ring.allocate(_classInternals.bufferSize, _classInternals.bufferCount);
}

UsbConnector::~UsbConnector() {
    disconnect();
    if (_thread) _thread->wait();
    --_classInternals.instances;
}

// Small values are raised: 500 and 1 become 1024 and 2. With two buffers, one can be filled while
// the other is read.
void UsbConnector::setBufferSize(int size, int count) {
    _classInternals.bufferSize = std::max(size, 1024);
    _classInternals.bufferCount = std::max(count, 2);
}

void UsbConnector::setFixedTelLength(bool fixed) {
    _classInternals.fixedTelLen = fixed ? 1024 : 0;
}

TransportHooks UsbConnector::hooks() {
    TransportHooks h;
    h.presence = &UsbConnector::presence;
    h.setBufferSize = &UsbConnector::setBufferSize;
    h.setFixedTelLength = &UsbConnector::setFixedTelLength;
    return h;
}

// Returns QZC_OK even when nothing is found. Numbers run on across all buses and chip types, and
// _device points into libusb's own device list.
int UsbConnector::presence(std::vector<Connector*>& list) {
    const UsbLibCalls& l = lib();
    l.init();
    l.setDebug(0);
    l.findBusses();
    l.findDevices();
    int n = 0;
    for (usb_bus* bus = l.getBusses(); bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            for (const ChipProperties* row = _chips; row->vendorId != 0; ++row) {
                if (dev->descriptor.idVendor != row->vendorId ||
                    dev->descriptor.idProduct != row->productId)
                    continue;
                auto* c = new UsbConnector(*row, n++);
                c->_device = dev;
                list.push_back(c);
                break;
            }
        }
    }
    return QZC_OK;
}

void UsbConnector::stopThread() {
    if (_thread) _thread->stop = true;
}

int UsbConnector::connect() {
    if (connected) return QZC_OK;
    if (_ring.empty()) return QZC_FAILED;  // made by the default constructor: no device
    // A thread that ended by itself after read errors is joined before a new one starts.
    if (_thread) {
        _thread->stop = true;
        _thread->wait();
        _thread.reset();
    }
    // Taken only after the old thread is joined, because its listen pass needs this lock. The new
    // thread's first pass waits here too, until handle, ring and flag are set.
    IMutexLocker lock(_deviceLock);
    const UsbLibCalls& l = lib();
    usb_dev_handle* h = l.open(_device);
    if (traceError(h != nullptr, "usb_open failed")) {
        disconnect();
        return QZC_FAILED;
    }
    _handle = h;
    int rc = l.claimInterface(h, _chip.interface);
    if (isBusy(rc)) {
        disconnect();
        return QZC_LOCKED;
    }
    if (traceError(rc >= 0, "usb_claim_interface failed: %s", l.strError())) {
        disconnect();
        return QZC_FAILED;
    }
    _ring.clear();
    _readErrors = 0;
    _pendingStatus = 0;
    connected = true;
    _thread.reset(new UsbRcvThread<UsbConnector>(this));
    _thread->start();
    return QZC_OK;
}

// With a running connection the interface is released before the handle is closed, and the thread
// is joined after the lock is given up, unless it is the caller. A half-opened device takes the
// short way at the end, which only closes the handle.
int UsbConnector::disconnect() {
    const UsbLibCalls& l = lib();
    int rc = QZC_OK;
    if (connected && _handle) {
        stopThread();
        {
            IMutexLocker lock(_deviceLock);
            usb_dev_handle* h = _handle.exchange(nullptr);
            if (h) {
                if (traceError(l.releaseInterface(h, _chip.interface) >= 0,
                               "usb_release_interface failed: %s", l.strError()))
                    rc = QZC_FAILED;
                l.close(h);
            }
            connected = false;
        }
        if (_thread && !_thread->isCurrentThread()) _thread->wait();
        _ring.wakeReader();
        return rc;
    }
    IMutexLocker lock(_deviceLock);
    usb_dev_handle* h = _handle.exchange(nullptr);
    if (h) l.close(h);
    connected = false;
    return rc;
}

void UsbConnector::abortRecv() {
    _ring.wakeReader();
}

int UsbConnector::listen() {
    IMutexLocker lock(_deviceLock);
    usb_dev_handle* h = _handle;
    if (!connected || !h) {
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
    const UsbLibCalls& l = lib();
    UsbRingBuffer& b = _ring.writeBuffer();
    int n = l.bulkRead(h, _chip.inEndPoint, reinterpret_cast<char*>(b.data.get()),
                       _ring.bufferSize(), READ_TIMEOUT_MS);
    int status;
    if (n > 0) {
        _readErrors = 0;
        _ring.publish(n, 0);
        status = QZC_OK;
    } else if (n == 0 || isTimeout(n)) {
        status = n == 0 ? QZC_OK : QZC_TIMEOUT;
    } else {
        traceError(false, "usb_bulk_read failed: %s", l.strError());
        // Errors count from the last read that brought data; empty reads and time-outs do not
        // reset them. Up to MAX_READ_ERRORS are reported as time-outs, and the next one ends the
        // connection.
        ++_readErrors;
        status = _readErrors <= MAX_READ_ERRORS ? QZC_TIMEOUT : QZC_DRIVER_MISSING;
    }
    // Set before disconnect wakes the reader, so that recv can see why the connection ended.
    _pendingStatus = status;
    measureThroughput(std::max(n, 0), -1);
    if (status == QZC_DRIVER_MISSING) disconnect();
    return status;
}

int UsbConnector::recv(void* buffer, int* count) {
    if (!connected) {
        disconnect();
        return QZC_NOT_CONNECTED;
    }
    int32_t noSkip = 0;  // telegrams follow each other without block padding
    auto frame = [this](UsbRingBuffer& b, bool fresh, int missing, int64_t* need, int*) {
        const int unread = b.filled - b.readPos;
        const unsigned char* p = b.data.get() + b.readPos;
        bool headerSplit = false;
        if (!fresh) {
            *need = missing;
        } else if (_classInternals.fixedTelLen != 0) {
            *need = _classInternals.fixedTelLen;
        } else if (unread < HEADER_PEEK_BYTES) {
            // The header goes on in the next buffer: hand over what is here, the
            // caller asks for the rest.
            *need = unread;
            headerSplit = true;
        } else {
            *need = static_cast<int64_t>(readWord(p)) + 4;
            // An ACK with a length word of 20 would need 24 bytes but takes 28 here; otherwise its
            // last 4 bytes would be read as the next telegram's length.
            if (readWord(p + 4) == UC_ACK) *need = std::max<int64_t>(*need, ACK_MIN_BYTES);
        }
        // A split header may be shorter than the minimum, so it is exempt from that test. A bad
        // length drops the rest of the buffer, and reading goes on at the start of the next one.
        if (*need > QZC_TRANSFER_SIZE || (fresh && !headerSplit && *need < MIN_PACKAGE_BYTES) ||
            *need <= 0) {
            _ring.release();
            return QZC_OUT_OF_SYNC;
        }
        return QZC_OK;
    };
    const UsbRing::Cut cut = _ring.cut(buffer, count, &noSkip, RECV_WAIT_MS, frame,
                                       [this] { return _pendingStatus.exchange(QZC_OK); });
    if (cut.disconnect) disconnect();
    return cut.status;
}

int UsbConnector::send(int length, const void* data) {
    if (!connected) return QZC_NOT_CONNECTED;
    usb_dev_handle* h = _handle;
    if (!h) return QZC_NOT_CONNECTED;
    const UsbLibCalls& l = lib();
    int n =
        l.bulkWrite(h, _chip.outEndPoint, static_cast<const char*>(data), length, SEND_TIMEOUT_MS);
    // A negative result closes the connection, while a short write below fails and leaves it open.
    // The error text is fetched before disconnect makes further library calls.
    if (n < 0) {
        traceError(false, "usb_bulk_write failed: %s", l.strError());
        disconnect();
        // The telegram did not go out: the sender must see a failure and not a success.
        return isTimeout(n) ? QZC_TIMEOUT : QZC_FAILED;
    }
    if (traceError(n >= length, "usb_bulk_write transferred %d bytes of %d", n, length))
        return QZC_FAILED;
    return QZC_OK;
}
