#pragma once
// Our own small layer over the system services that the driver-interface USB
// transport needs: enumerating the present interfaces of a device-interface class,
// a system-wide named lock, opening a device, overlapped device control requests
// with auto-reset events, and the byte count of an ended request. These services
// exist on one platform only; the default layer reports the driver as not
// installed (no class opens) and tests put a fake in its place. Any thread may
// call it; a request's overlapped record belongs to the caller until it has ended.

#include <cstdint>
#include <string>

struct CypGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
bool operator==(const CypGuid& a, const CypGuid& b);

extern const CypGuid CYUSBDRV_GUID;      // {3B8EEFEB-E80D-4F35-A72A-55AFA2864155}
extern const CypGuid CYUSBDRV_GUID_OLD;  // {3E260C23-0A11-438D-A520-50B12855456B}

// Device control requests of the driver.
constexpr uint32_t CYP_IOCTL_DIRECT_TRANSFER = 0x22004B;  // in: 38-byte header; out: data
constexpr uint32_t CYP_IOCTL_ABORT_PIPE = 0x220044;       // in: one byte, the end point
constexpr uint32_t CYP_IOCTL_RESET = 0x220030;            // no buffers
constexpr int CYP_TRANSFER_HEADER_BYTES = 38;

using CypHandle = void*;  // a class, device, lock or event; null is none

enum CypEnumResult { CYP_ENUM_OK = 0, CYP_ENUM_NO_MORE_ITEMS = 1, CYP_ENUM_ERROR = 2 };
enum CypLockResult { CYP_LOCK_CREATED = 0, CYP_LOCK_EXISTS = 1, CYP_LOCK_FAILED = 2 };
enum CypIoResult { CYP_IO_PENDING = 0, CYP_IO_BAD_COMMAND = 1, CYP_IO_ERROR = 2 };
enum CypWaitResult { CYP_WAIT_SIGNALLED = 0, CYP_WAIT_TIMEOUT = 1, CYP_WAIT_FAILED = -1 };
enum CypResultState { CYP_RESULT_DONE = 0, CYP_RESULT_INCOMPLETE = 1, CYP_RESULT_FAILED = -1 };

// One overlapped request: the event the driver sets when it ends, and whatever
// the driver keeps of it.
struct CypOverlapped {
    CypHandle event = nullptr;
    void* driverState = nullptr;
};

class CypDriver {
public:
    virtual ~CypDriver() = default;
    // The present interfaces of a class; null when the class cannot be opened.
    virtual CypHandle openClass(const CypGuid& guid) = 0;
    virtual void closeClass(CypHandle cls) = 0;
    // Whether interface index exists: a CypEnumResult.
    virtual int enumInterface(CypHandle cls, int index) = 0;
    // Device path of an existing interface (with its device node); false on failure.
    virtual bool interfaceDetail(CypHandle cls, int index, std::string* path) = 0;
    // Device instance ID, at most 99 characters; false on failure.
    virtual bool instanceId(CypHandle cls, int index, std::string* id) = 0;

    // A system-wide lock held by the caller until its handle is closed: a CypLockResult.
    virtual int createLock(const std::string& name, CypHandle* lock) = 0;
    // Opened for reading and writing, shared, overlapped; null on failure.
    virtual CypHandle openDevice(const std::string& path) = 0;
    // Closes a device, lock or event handle.
    virtual void closeHandle(CypHandle handle) = 0;

    virtual CypHandle createEvent() = 0;  // auto-reset, not signalled
    virtual void setEvent(CypHandle event) = 0;
    virtual int waitEvent(CypHandle event, int ms) = 0;  // a CypWaitResult

    // Starts a request whose end sets ov->event: a CypIoResult. The buffers stay
    // the driver's until then.
    virtual int ioControl(CypHandle device, uint32_t code, const void* in, int inBytes, void* out,
                          int outBytes, CypOverlapped* ov) = 0;
    // Byte count of a request, without waiting: a CypResultState.
    virtual int overlappedResult(CypHandle device, CypOverlapped* ov, int* bytes) = 0;
};

// The layer in use. REQUIRES: no handle of the previous layer is still open.
// Null goes back to the default, which has no driver installed.
void cypSetDriver(CypDriver* driver);
CypDriver& cypDriver();
