#pragma once
// Our own small layer over the USB kit that reaches FX3 chips: a device object
// that enumerates and opens the chips bound to the kit's driver, end points with
// time-outs, blocking and queued bulk transfers, abort, and firmware download to
// RAM and to the I2C EEPROM. The kit exists on one platform only; the default
// layer reports it as not installed (no devices, nothing opens) and tests put a
// fake in its place. Any thread may use a device object it owns; one end point
// takes one blocking caller and one queueing caller at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "base/ithread.h"

// Results of the firmware downloads, by index.
enum Fx3DownloadResult {
    FX3_SUCCESS = 0,
    FX3_FAILED,
    FX3_INVALID_MEDIA_TYPE,
    FX3_INVALID_FWSIGNATURE,
    FX3_DEVICE_CREATE_FAILED,
    FX3_INCORRECT_IMAGE_LENGTH,
    FX3_INVALID_FILE,
    FX3_SPI_FLASH_ERASE_FAILED,
    FX3_CORRUPT_FIRMWARE_IMAGE_FILE,
    FX3_I2C_EEPROM_UNKNOWN_SIZE,
};
// "SUCCESS", "FAILED", ...; "UNKNOWN" outside the table.
const char* fx3ResultName(int result);

// An auto-reset event that a queued transfer sets when it ends.
class Fx3Event {
public:
    Fx3Event();
    ~Fx3Event();
    void set();
    // 0 signalled (and reset again), 1 time-out, -1 the event was closed.
    int wait(int ms);
    // Every later wait fails.
    void close();

private:
    IMutex _lock;
    IWaitCondition _changed;
    bool _signalled = false;  // guarded by _lock
    bool _closed = false;     // guarded by _lock
};

class Fx3EndPoint {
public:
    virtual ~Fx3EndPoint() = default;
    virtual void setTimeout(int ms) = 0;
    // Blocking transfer of *length bytes; on return *length holds the bytes moved.
    virtual bool xferData(unsigned char* buffer, int* length) = 0;
    // Queues a transfer into buffer that sets event when it ends; its context, or
    // null when it cannot be queued. The kit holds buffer until it is finished.
    virtual void* beginDataXfer(unsigned char* buffer, int length, Fx3Event* event) = 0;
    // Ends the queued transfer; *length gets the bytes received. False on failure.
    virtual bool finishDataXfer(unsigned char* buffer, int* length, void* context) = 0;
    // Cancels every queued transfer: 0 done, 1 still pending (their events come later).
    virtual int abort() = 0;
    // The last transfer's USB status (0 fine), its text, and the system's status.
    virtual uint32_t usbStatus() = 0;
    virtual std::string usbStatusText() = 0;
    virtual int32_t ntStatus() = 0;
};

// One kit device object: a view of every chip bound to the kit's driver, of which
// one at a time is open.
class Fx3Device {
public:
    virtual ~Fx3Device() = default;
    virtual int deviceCount() = 0;
    virtual bool open(int index) = 0;
    virtual void close() = 0;
    virtual uint16_t vendorId() = 0;
    virtual uint16_t productId() = 0;
    virtual std::string name() = 0;
    // The open chip's end point of that address, owned by the device object; null
    // when it has none.
    virtual Fx3EndPoint* endPoint(uint8_t address) = 0;
    // Boot-loader requests (0xA0 to RAM, 0xBA to the I2C EEPROM): an Fx3DownloadResult.
    virtual int downloadToRam(const unsigned char* image, int length) = 0;
    virtual int downloadToEeprom(const unsigned char* image, int length) = 0;
};

class Fx3Kit {
public:
    virtual ~Fx3Kit() = default;
    virtual bool installed() const { return true; }
    virtual std::unique_ptr<Fx3Device> createDevice() = 0;
};

// The kit in use. REQUIRES: no device object of the previous kit is used any more.
// Null goes back to the default, which is not installed.
void fx3SetKit(Fx3Kit* kit);
Fx3Kit& fx3Kit();
