/* The time-tagger library: finds the time taggers of the family, connects and
 * configures them, takes in their time stamps and counters, and analyses and
 * stores the stamps. Every TDC_ call acts on the current device, chosen with
 * TDC_connect or TDC_addressDevice.
 *
 * Results are int codes from -1 to 14 (TDC_perror gives their texts); time values
 * are 64-bit integers in ps; callers number inputs from 1. A null output pointer
 * is skipped unless a function says otherwise.
 *
 * Threads: the application must not change the current device, connect or
 * disconnect while it calls the library from another thread. Event callbacks run
 * on the library's receive threads.
 *
 * This header is plain C99. */
#ifndef CHRONOLIB_H
#define CHRONOLIB_H

#if defined(CHRONOLIB_BUILD)
#define CHRONOLIB_API __attribute__((visibility("default")))
#else
#define CHRONOLIB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define TDC_Error (-1) /* a device answered a parameter read with an error */
#define TDC_Success 0
#define TDC_Timeout 1      /* no answer to a parameter read in time */
#define TDC_NotConnected 2 /* also TDC_init falling back to the demo device */
#define TDC_DriverError 3
#define TDC_DeviceInUse 7
#define TDC_UnknownError 8 /* an invalid input-link value */
#define TDC_BadDevice 9    /* a device number outside the device table */
#define TDC_OutOfRange 10  /* any other argument outside its range */
#define TDC_FileError 11
#define TDC_NotInitialized 12 /* no current device, or no record for the call */
#define TDC_NotEnabled 13
#define TDC_NotAvailable 14

/* Device types (TDC_getDevType): 0, 1 and 3 for the product families 0x6900,
 * 0x6A00 and 0x6F00; 4 for simulated and demo devices. */

/* A device's time-tag decoder, owned by the library (baseGetDecoder). */
typedef struct Tdc56Instance TDC_Decoder;

/* An event callback: slots identify the sending device; count is the number of
 * 32-bit data words, or the negated number of data bytes when the telegram's
 * length is no multiple of 4; data is valid only during the call. */
typedef void (*UL_EventCallback)(void** slots, int address, int count, int index, const int* data);

/* Library frame and devices. */
CHRONOLIB_API int TDC_init(int deviceId); /* -1: the first device found */
CHRONOLIB_API int TDC_deInit(void);
CHRONOLIB_API int TDC_discover(unsigned* count);
/* serial receives at most 15 characters and a terminating zero (16 bytes). */
CHRONOLIB_API int TDC_getDeviceInfo(int number, int* devType, int* deviceId, char* serial,
                                    int* connected);
CHRONOLIB_API int TDC_connect(int number);
CHRONOLIB_API int TDC_disconnect(int number);
CHRONOLIB_API int TDC_addressDevice(int number);
/* number is required: null gives 10. */
CHRONOLIB_API int TDC_getCurrentAddress(int* number);
CHRONOLIB_API int TDC_getDevType(void);
CHRONOLIB_API int TDC_getModuleCount(void);
CHRONOLIB_API int TDC_getChannelCount(void);
/* A static buffer, overwritten by every call. */
CHRONOLIB_API const char* TDC_getVersion(void);
CHRONOLIB_API int TDC_getVersionMajor(void);
CHRONOLIB_API int TDC_getVersionMinor(void);
CHRONOLIB_API const char* TDC_perror(int code);
CHRONOLIB_API int TDC_getTimebase(double* timebase);

/* For the record and merge tool. */
CHRONOLIB_API void baseAllowFindSimDevice(int allow);
CHRONOLIB_API TDC_Decoder* baseGetDecoder(int number);
CHRONOLIB_API void baseUpdateStartPeriod(int number);

/* The device layer. */
CHRONOLIB_API void UL_initTrace(const void* traceParameterSet);
CHRONOLIB_API int UL_setParameter(int number, int address, int index, int value);
CHRONOLIB_API int UL_inquireParameter(int number, int address, int index, int* value);
/* Null removes the address's callback. Safe while receive threads run: once the
 * call returns, the replaced callback is not running on another thread and is
 * not called again. */
CHRONOLIB_API void UL_setEventCallback(int address, UL_EventCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* CHRONOLIB_H */
