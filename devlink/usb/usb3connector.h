#pragma once
// A `Usb3Connector` is one controller whose USB 3 interface is an FT60x chip,
// reached through the chip's support library, which is loaded by name at run time
// on the first search so that programs run without it. A receive thread
// (`UsbRcvThread`) reads the stream pipe into a `UsbRing`; `recv` on the caller's
// receive thread cuts telegrams out of it, each occupying one 4096-byte block on
// the wire. One thread may send while another receives.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devlink/detail/connector.h"
#include "devlink/usb/usbconnector.h"

// What the transport expects of the support library: status values, one device
// list node and the 15 entry points, resolved in this order.
using FtHandle = void*;
using FtStatus = uint32_t;

enum FtStatusValue : FtStatus {
    FT_STATUS_OK = 0,
    FT_STATUS_DEVICE_NOT_FOUND = 2,
    FT_STATUS_DEVICE_NOT_OPENED = 3,
    FT_STATUS_IO_ERROR = 4,
    FT_STATUS_INSUFFICIENT_RESOURCES = 5,
    FT_STATUS_INVALID_PARAMETER = 6,
    FT_STATUS_INVALID_BAUD_RATE = 7,
    FT_STATUS_FAILED_TO_WRITE = 10,
    FT_STATUS_INVALID_ARGS = 16,
    FT_STATUS_TIMEOUT = 19,
    FT_STATUS_OPERATION_ABORTED = 20,
    FT_STATUS_IO_PENDING = 24,
    FT_STATUS_BUSY = 27,
};

constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT60X_DRIVER_VERSION = 0x01020006;  // the one this software is built for

struct Ft60xDeviceNode {
    uint32_t flags;
    uint32_t type;
    uint32_t id;
    uint32_t locationId;
    char serialNumber[16];
    char description[32];
    FtHandle handle;
};

struct Ft60xFunctions {
    FtStatus (*createDeviceInfoList)(uint32_t* count);
    FtStatus (*getDeviceInfoList)(Ft60xDeviceNode* nodes, uint32_t* count);
    FtStatus (*create)(void* arg, uint32_t openFlags, FtHandle* handle);
    FtStatus (*close)(FtHandle handle);
    FtStatus (*setStreamPipe)(FtHandle handle, int allWritePipes, int allReadPipes, uint8_t pipe,
                              uint32_t streamSize);
    FtStatus (*clearStreamPipe)(FtHandle handle, int allWritePipes, int allReadPipes, uint8_t pipe);
    FtStatus (*initializeOverlapped)(FtHandle handle, void* overlapped);
    FtStatus (*releaseOverlapped)(FtHandle handle, void* overlapped);
    FtStatus (*readPipe)(FtHandle handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                         uint32_t* transferred, void* overlapped);
    FtStatus (*abortPipe)(FtHandle handle, uint8_t pipe);
    FtStatus (*writePipe)(FtHandle handle, uint8_t pipe, uint8_t* buffer, uint32_t length,
                          uint32_t* transferred, void* overlapped);
    FtStatus (*getOverlappedResult)(FtHandle handle, void* overlapped, uint32_t* transferred,
                                    int wait);
    FtStatus (*setPipeTimeout)(FtHandle handle, uint8_t pipe, uint32_t timeoutMs);
    FtStatus (*flushPipe)(FtHandle handle, uint8_t pipe);
    FtStatus (*getDriverVersion)(FtHandle handle, uint32_t* version);
};

class Usb3Connector : public Connector {
public:
    static constexpr int BUFFER_SIZE = 2097152;
    static constexpr int BUFFER_COUNT = 16;
    static constexpr int BLOCK_BYTES = 4096;  // one telegram per block on the wire
    static constexpr int WRITE_UNIT = 512;
    static constexpr uint8_t PIPE_OUT = 0x02;
    static constexpr uint8_t PIPE_IN = 0x82;
    static constexpr int32_t ADDR_CLEAR = 699;  // a SET of 1 clears the device's stream

    Usb3Connector();
    // serial: the 16 characters of the device list (need not end in a zero).
    explicit Usb3Connector(int number, const char* serial = nullptr);
    ~Usb3Connector() override;

    int connect() override;
    int disconnect() override;
    int recv(void* buffer, int* count) override;
    int send(int length, const void* data) override;
    int startSync() override { return 0; }
    const char* getAddress() const override { return "USB3"; }
    void abortRecv() override;

    // One pass of the receive thread: 0, 1 full or time-out, or a failure code.
    int listen();
    int submitRequests() { return 0; }
    void usbReceiveCallback() {}

    int number() const { return _number; }
    const char* serialNumber() const { return _serial; }

    // Loads the support library on the first call; 3 when it is missing, else 0 or
    // the code of the last failed list call.
    static int presence(std::vector<Connector*>& list);
    static TransportHooks hooks();

    // File name of the support library for the next load, forgetting the loaded one.
    // REQUIRES: no Usb3Connector exists.
    static void setSupportLib(const char* fileName);
    // Uses these entry points instead of a loaded library (null: load again).
    // REQUIRES: no Usb3Connector exists; the table outlives every use.
    static void setSupportFunctions(const Ft60xFunctions* functions);
    // Pause before the second search attempt (2000 ms); tests shorten it.
    static void setRetryPause(int ms);

private:
    void stopThread();
    int sendClearing();

    int _number = 0;
    char _serial[17] = {0};
    std::atomic<FtHandle> _handle{nullptr};  // opened and closed under _deviceLock
    UsbRing _ring;
    std::atomic<int32_t> _pendingStatus{0};
    int32_t _skip = 0;  // recv only: block bytes still to pass at the next buffer start
    std::unique_ptr<UsbRcvThread<Usb3Connector>> _thread;
    IMutex _deviceLock;
};
