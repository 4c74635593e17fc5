#pragma once
// A `UsbConnector` is one USB 2 controller reached through the libusb 0.1 API:
// bulk writes on the caller's send thread, and a receive thread (`UsbRcvThread`)
// that reads large bulk transfers into a `UsbRing` from which `recv` cuts telegrams
// on the caller's receive thread. One thread may send while another receives.
//
// `UsbRing` is the buffer hand-over that every streaming USB transport shares: the
// receive thread is its only writer, `recv` its only reader, and a buffer that
// holds data nobody has taken yet is never filled again.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ithread.h"
#include "devlink/detail/connector.h"
#include "devlink/qzc.h"

struct usb_bus;
struct usb_device;
struct usb_dev_handle;

// One buffer of a ring. `filled` 0 means free; `status` is a result that the
// receive thread posts instead of data (used by the FX3 transport).
struct UsbRingBuffer {
    std::unique_ptr<unsigned char[]> data;
    std::atomic<int32_t> filled{0};
    int32_t readPos = 0;  // touched by the reader only
    std::atomic<int32_t> status{0};
};

class UsbRing {
public:
    // REQUIRES: no thread uses the ring.
    void allocate(int bufferSize, int bufferCount);
    // Frees every buffer and starts again at index 0. REQUIRES: no thread uses the ring.
    void clear();
    bool empty() const { return _count == 0; }

    int bufferSize() const { return _size; }
    int bufferCount() const { return _count; }
    UsbRingBuffer& at(int index) { return _buffers[static_cast<size_t>(index)]; }
    UsbRingBuffer& writeBuffer() { return at(_writeIndex); }
    UsbRingBuffer& readBuffer() { return at(_readIndex); }
    int writeIndex() const { return _writeIndex; }
    int readIndex() const { return _readIndex; }
    int buffersInUse() const;

    // Writer: true when the buffer at the write index is free, waiting up to ms for it.
    bool waitWritable(int ms);
    // Writer: hands the buffer at the write index to the reader and moves on.
    void publish(int32_t bytes, int32_t status);
    // Reader: true when the buffer at the read index holds data or a status,
    // waiting up to ms. REQUIRES: the caller holds publishLock.
    bool waitReadable(int ms);
    // Reader: gives the buffer at the read index back to the writer and moves on.
    void release();
    // Reader: passes over up to *bytes bytes of the read buffer, counting *bytes down;
    // true when that used the buffer up and it went back to the writer.
    bool pass(int32_t* bytes);
    // Reader: copies n bytes from the read position to out and moves the position on by
    // the larger of n and advance, giving a used-up buffer back to the writer. Returns
    // how far the position went past the end of the buffer (0 when it stayed inside).
    int32_t take(void* out, int n, int advance);
    // Wakes a reader that waits for data.
    void wakeReader();

    // What a transport's recv returns, and whether it must disconnect first (outside the
    // publish lock, since disconnecting joins the receive thread, which may be publishing).
    struct Cut {
        int status;
        bool disconnect;
    };
    // Reader: the receive loop every streaming transport's recv runs. Waits up to waitMs for
    // a buffer; passes a posted status on (TIMEOUT and OUT_OF_SYNC as they are, any other as
    // a failure that disconnects); passes over the rest of a block that began in the last
    // buffer (*skip bytes); then lets frame(buffer, fresh, count, &need, &advance) work out
    // the telegram's length by the transport's own rules, and copies up to need bytes of it
    // into out, moving the read position by at least advance. A frame that returns other than
    // QZC_OK has dealt with the buffer itself; its code is returned. idle() gives the status
    // when nothing came in time (a failure the receive thread left behind, or QZC_TIMEOUT).
    // *count is the number of bytes still missing of a telegram, 0 for a new one.
    template <class Frame, class Idle>
    Cut cut(void* out, int* count, int32_t* skip, int waitMs, Frame&& frame, Idle&& idle);

    IMutex publishLock;  // held while a buffer is published and while the reader looks
    IMutex freeLock;     // held while a buffer is freed and while the writer looks

private:
    bool readable() { return readBuffer().filled > 0 || readBuffer().status != 0; }
    int _size = 0;
    int _count = 0;
    std::unique_ptr<UsbRingBuffer[]> _buffers;
    std::atomic<int> _writeIndex{0};  // written by the writer only
    std::atomic<int> _readIndex{0};   // written by the reader only
    IWaitCondition _dataAvailable;
    IWaitCondition _bufferFreed;
};

template <class Frame, class Idle>
UsbRing::Cut UsbRing::cut(void* out, int* count, int32_t* skip, int waitMs, Frame&& frame,
                          Idle&& idle) {
    IMutexLocker lock(publishLock);
    const bool fresh = *count == 0;
    for (;;) {
        if (!waitReadable(waitMs)) {
            const int pending = idle();
            if (pending == QZC_OK || pending == QZC_TIMEOUT) return {QZC_TIMEOUT, false};
            return {pending, pending != QZC_OUT_OF_SYNC};
        }
        UsbRingBuffer& b = readBuffer();
        const int32_t status = b.status;
        if (status != 0) {
            release();
            return {status, status != QZC_TIMEOUT && status != QZC_OUT_OF_SYNC};
        }
        if (fresh && *skip > 0 && pass(skip)) continue;
        int64_t need = 0;
        int advance = 0;
        const int verdict = frame(b, fresh, *count, &need, &advance);
        if (verdict != QZC_OK) return {verdict, false};
        const int n = static_cast<int>(std::min<int64_t>(need, b.filled - b.readPos));
        *count = n;
        *skip = take(out, n, advance);
        return {QZC_OK, false};
    }
}

// The libusb calls the transport makes. Tests put a fake bus behind them.
struct UsbLibCalls {
    void (*init)();
    void (*setDebug)(int level);
    int (*findBusses)();
    int (*findDevices)();
    usb_bus* (*getBusses)();
    usb_dev_handle* (*open)(struct usb_device* device);
    int (*close)(usb_dev_handle* handle);
    int (*claimInterface)(usb_dev_handle* handle, int interface);
    int (*releaseInterface)(usb_dev_handle* handle, int interface);
    int (*bulkWrite)(usb_dev_handle* handle, int endPoint, const char* bytes, int size,
                     int timeoutMs);
    int (*bulkRead)(usb_dev_handle* handle, int endPoint, char* bytes, int size, int timeoutMs);
    char* (*strError)();
};
// Replaces the calls; null goes back to libusb. REQUIRES: no UsbConnector is connected.
void usbSetLibCalls(const UsbLibCalls* calls);

// One row of the table of supported chips.
struct ChipProperties {
    int32_t vendorId;
    int32_t productId;
    int32_t outEndPoint;
    int32_t inEndPoint;
    int32_t interface;
    bool useDefaults;
};

// The receive thread of a streaming USB transport: calls the connector's listen()
// until stop is set.
template <class C>
class UsbRcvThread : public IThread {
public:
    explicit UsbRcvThread(C* c) : _c(c) {}
    void run() override {
        while (!stop) _c->listen();
    }
    std::atomic<bool> stop{false};

private:
    C* _c;
};

class UsbConnector : public Connector {
public:
    static constexpr int SEND_TIMEOUT_MS = 20000;
    static constexpr int READ_TIMEOUT_MS = 500;
    static constexpr int RECV_WAIT_MS = 500;
    static constexpr int FULL_WAIT_MS = 100;
    static constexpr int MAX_READ_ERRORS = 5;  // tolerated in a row; one more disconnects

    UsbConnector();
    UsbConnector(const ChipProperties& chip, int number);
    ~UsbConnector() override;

    int connect() override;
    int disconnect() override;
    int recv(void* buffer, int* count) override;
    int send(int length, const void* data) override;
    int startSync() override { return 0; }
    const char* getAddress() const override { return "USB2"; }
    void abortRecv() override;

    // One pass of the receive thread: 0 data or nothing, 1 full or time-out, 2 gone,
    // 3 failed repeatedly.
    int listen();
    int submitRequests() { return 0; }
    void usbReceiveCallback() {}

    // Appends one connector per device of the chip table. Always 0.
    static int presence(std::vector<Connector*>& list);
    // At least 1024 bytes and 2 buffers; for connectors created afterwards.
    static void setBufferSize(int size, int count);
    static void setFixedTelLength(bool fixed);
    static TransportHooks hooks();
    static const ChipProperties _chips[];

    int number() const { return _number; }
    const ChipProperties& chip() const { return _chip; }

private:
    void stopThread();

    ChipProperties _chip{};
    int _number = 0;
    struct usb_device* _device = nullptr;
    std::atomic<usb_dev_handle*> _handle{nullptr};  // guarded by _deviceLock for open/close
    UsbRing _ring;
    std::atomic<int32_t> _pendingStatus{0};
    int32_t _readErrors = 0;  // receive thread only
    std::unique_ptr<UsbRcvThread<UsbConnector>> _thread;
    IMutex _deviceLock;  // around opening, reading and closing the device
};
