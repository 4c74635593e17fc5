#pragma once
// The device connection interface: one process-wide list of found controllers,
// filled by the transports a caller selects, and the calls that connect, identify
// and talk to a device named by its index in that list. Every call reports an int
// status (QzcResult) and never throws.
//
// Threads: QZC_presence and QZC_clean run while nothing else uses the list. For one
// connected device, one thread may send while another receives; QZC_startSync runs
// on the receiving thread. QZC_abortAsync may be called from any thread.

#ifdef __cplusplus
#include <cstdint>
struct TraceParams;
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
struct TraceParams;
#endif

// Status codes of every call (the transports report the same values).
enum QzcResult {
    QZC_OK = 0,
    QZC_TIMEOUT = 1,         // nothing complete in time, read aborted, controller lost sync
    QZC_NOT_CONNECTED = 2,   // not connected, lost, gone, or the TCP connection cannot open
    QZC_DRIVER_MISSING = 3,  // USB driver or support library missing or unusable
    QZC_BOOT_IGNORED = 4,    // the controller already runs and ignored the boot
    QZC_LOCKED = 7,          // already connected here, or held by someone else
    QZC_READ_ERROR = 8,      // a parameter read answered with a non-zero status word
    QZC_BAD_INDEX = 9,       // bad index, no transport selected, unresolvable name
    QZC_OUT_OF_SYNC = 10,    // telegram boundaries lost; QZC_startSync resynchronises
    QZC_FAILED = -1,         // transport failure without a more specific code
    // The FX3 chip is not in the mode a step needs:
    QZC_FX3_NO_BOOT_LOADER = 101,        // firmware to RAM needs the boot loader
    QZC_FX3_NO_BOOT_LOADER_FLASH = 102,  // the flash loader to RAM needs the boot loader
    QZC_FX3_NO_FLASH_LOADER = 103,       // firmware to the EEPROM needs the flash loader
    QZC_FX3_MODE_FIRST = QZC_FX3_NO_BOOT_LOADER,
    QZC_FX3_MODE_LAST = QZC_FX3_NO_FLASH_LOADER,
};

// Bits of the flags argument of QZC_presence; searched in the order
// USB, FX3, FT60X, ADDP, TCP, SIMULATOR. All other bits select nothing.
enum QzcPresenceFlag {
    QZC_PRESENCE_USB = 0x1,   // libusb, then the Windows driver interface
    QZC_PRESENCE_TCP = 0x2,   // own multicast discovery plus the fixed addresses
    QZC_PRESENCE_ADDP = 0x4,  // Digi ADDP discovery plus the fixed addresses
    QZC_PRESENCE_FT60X = 0x8,
    QZC_PRESENCE_FX3 = 0x10,
    QZC_PRESENCE_SIMULATOR = 0x80,
    QZC_PRESENCE_FIXED_ONLY = 0x100,  // with QZC_PRESENCE_TCP: no discovery, fixed addresses only
};

// Interface types (QZC_getInterface).
enum QzcInterface {
    QZC_INTERFACE_USB = 1,
    QZC_INTERFACE_TCP = 2,
    QZC_INTERFACE_SIMULATOR = 128,
};

// Stages of the connect thread (QZC_getStartupRunning).
enum QzcStage {
    QZC_STAGE_CONNECT = 1,
    QZC_STAGE_TYPE = 2,    // hardware type, parameter 359
    QZC_STAGE_ID = 3,      // device ID, parameter 360
    QZC_STAGE_SERIAL = 4,  // serial number 1647 and the caller's extra address
};

// Largest telegram in bytes, length field included; QZC_recv buffers hold this much.
#define QZC_TRANSFER_SIZE 4096

// Set-up.
// Non-null: write into the caller's trace sink. Null: open a sink of our own.
void QZC_initTrace(struct TraceParams* params);
// Receive buffers of the libusb and FX3 transports (at least 1024 bytes, 2 buffers).
void QZC_setBufferSize(int bufferSize, int bufferCount);
// libusb and FX3 transports deliver fixed 1024-byte blocks.
void QZC_setFixedTelLength(bool fixed);
// Adds a fixed TCP device address: 0 added or already known, 9 unresolvable.
int QZC_registerExternalIp(const char* name);
// Programs an FX3 chip with a serial number; 3 when no FX3 transport is built.
int QZC_programUsbChip(const char* serial);

// The device list.
// On 0: *oldCount = list length before, *newCount = devices appended. Else outputs untouched.
int QZC_presence(int* newCount, int* oldCount, unsigned flags);
// Deletes every device (each disconnects first) and empties the list. 0.
int QZC_clean(void);

// Connecting.
int QZC_connect(unsigned index);     // 9 bad index, 7 already connected, else the transport's
int QZC_disconnect(unsigned index);  // 9 bad index, else 0
// Multicasts a force-disconnect message (null or 1..19 characters): 0, or -1.
int QZC_forceDisconnect(const char* message);
// Connects and identifies the device on a thread of its own; 9 bad index, else 0.
int QZC_startupAsync(unsigned index, int32_t extraAddress);
int QZC_getConnected(unsigned index);  // 0 or 1; 0 for a bad index
// 1 while the connect thread runs, else 0. With code non-null, *code and *stage get
// the last step's result and stage (9 and 0 for a bad index).
int QZC_getStartupRunning(unsigned index, int* code, int* stage);
void QZC_abortAsync(void);

// Device facts. The address text belongs to the library ("INVALID" for a bad index).
const char* QZC_getAddress(unsigned index);
int QZC_getInterface(unsigned index);  // QzcInterface, 0 for a bad index
int QZC_getTransferSize(void);         // QZC_TRANSFER_SIZE

// Telegrams.
// length counts the whole telegram, length field included.
int QZC_send(unsigned index, int length, const void* telegram);
// REQUIRES: buffer holds QZC_TRANSFER_SIZE bytes. Receives one whole telegram:
// 0, 1 time-out, 10 out of sync (already resynchronised on TCP), or the transport's code.
int QZC_recv(unsigned index, void* buffer);
int QZC_abortRecv(unsigned index);
// Asks a TCP controller to resynchronise and drains the stream; 0 for other transports.
int QZC_startSync(unsigned index);
void QZC_configureDataRateLogging(bool on, int bytesPerReport);

// Device parameters, read once and then served from the device's cache.
// address <= 0: 0 and *value untouched. On failure *value is untouched.
int QZC_getFeature(unsigned index, int32_t address, int32_t* value, int32_t defaultValue);
int QZC_getType(unsigned index, int32_t* value);   // parameter 359
int QZC_getId(unsigned index, int32_t* value);     // parameter 360
int QZC_getHwRev(unsigned index, int32_t* value);  // parameter 396

#ifdef __cplusplus
}
#endif
