/* The time-tagger library: finds the time taggers of the family, connects and
 * configures them, takes in their time stamps and counters, and analyses and
 * stores the stamps. Every TDC_ call acts on the current device, chosen with
 * TDC_connect or TDC_addressDevice.
 *
 * Results are int codes from -1 to 15 (TDC_perror gives their texts); time values
 * are 64-bit integers in ps; callers number inputs from 1. A null output pointer
 * is skipped unless a function says otherwise.
 *
 * Threads: the application must not change the current device, connect or
 * disconnect while it calls the library from another thread. Event callbacks run
 * on the library's receive threads.
 *
 * The formats of the time-stamp files (TDC_writeTimestamps, TDC_readTimestamps)
 * are described in share/doc/chronolib/timestamp-files.md under the prefix the
 * library is installed in (timetag/timestamp-files.md in the sources), with a small
 * example file of each format in share/doc/chronolib/examples/.
 *
 * Built with `pkg-config --cflags --libs chronolib` from a prefix the dynamic
 * loader does not search, a program finds the library at run time through its
 * run path: link it with -Wl,-rpath,$(pkg-config --variable=libdir chronolib),
 * or start it with LD_LIBRARY_PATH naming that folder.
 *
 * This header is plain C99. */
#ifndef CHRONOLIB_H
#define CHRONOLIB_H

#if defined(CHRONOLIB_BUILD)
#define CHRONOLIB_API __attribute__((visibility("default")))
#else
#define CHRONOLIB_API
#endif

#include <stdint.h>
#include <stdio.h>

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
#define TDC_WriteError 15 /* a time-stamp file could not be written whole */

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

/* Device configuration. Inputs count from 1; 0 in the conditioning and delay
 * calls addresses the start input. */
CHRONOLIB_API int TDC_enableChannels(int startEnabled, int channelMask);
CHRONOLIB_API int TDC_getChannelsEnabled(int* startEnabled, int* channelMask);
CHRONOLIB_API int TDC_enableMarkers(int mask);
CHRONOLIB_API int TDC_getMarkersEnabled(int* mask);
/* type 1 to 3; edge and threshold (-5 to +5 V) are written for type 3 only. */
CHRONOLIB_API int TDC_configureSignalConditioning(int input, int type, int edge, double threshold);
CHRONOLIB_API int TDC_getSignalConditioning(int input, int* edge, double* threshold);
CHRONOLIB_API int TDC_setChannelDelay(int input, int delay);
CHRONOLIB_API int TDC_getChannelDelay(int input, int* delay);
CHRONOLIB_API int TDC_setCoincidenceWindow(int window);
CHRONOLIB_API int TDC_setExposureTime(int time);
CHRONOLIB_API int TDC_getDeviceParams(int* window, int* exposureTime);
CHRONOLIB_API int TDC_configureSelftest(int channelMask, int period, int burstSize,
                                        int burstDistance);
CHRONOLIB_API int TDC_startCalibration(void);
CHRONOLIB_API int TDC_getCalibrationState(int* running);
CHRONOLIB_API int TDC_getCalibrationActive(int* state);
CHRONOLIB_API int TDC_getCalibrationSuccess(int* success);
CHRONOLIB_API int TDC_preselectSingleStop(int on);
CHRONOLIB_API int TDC_getSingleStopPreselection(int* on);
CHRONOLIB_API int TDC_configureFilter(int input, int type, int channelMask);
CHRONOLIB_API int TDC_getFilter(int input, int* type, int* channelMask);
/* Device type 1 only (else 14). */
CHRONOLIB_API int TDC_configureSyncDivider(int divider, int reconstruct);
CHRONOLIB_API int TDC_getSyncDivider(int* divider, int* reconstruct);
CHRONOLIB_API int TDC_configureInputLink(int module, int link);
CHRONOLIB_API int TDC_getInputLink(int module, int* link);
CHRONOLIB_API int TDC_disableClockReset(int disable);
CHRONOLIB_API int TDC_getClockResetDisabled(int* disabled);
CHRONOLIB_API int TDC_getClockState(int* state, int* external);
CHRONOLIB_API int TDC_enableExternalClock(int on);
CHRONOLIB_API int TDC_enableClockOutput(int on);
CHRONOLIB_API int TDC_getClockOutState(int* on);
/* 1e4 to 5e8 Hz. */
CHRONOLIB_API int TDC_setUserClockFrequency(double frequency, double* reached);
CHRONOLIB_API int TDC_getUserClockSettings(double* requested, double* reached, int* divider,
                                           int* multiplier, int* prescaler);

/* Time-stamp intake and buffers. Channels are input numbers minus 1; markers
 * from 100, the millisecond tick 104. */
CHRONOLIB_API int TDC_getDataLost(int* lost);
/* 1 to 1000000 time stamps. */
CHRONOLIB_API int TDC_setTimestampBufferSize(int size);
CHRONOLIB_API int TDC_getTimestampBufferSize(int* size);
/* Oldest first; each array (or null) must hold the ring size. */
CHRONOLIB_API int TDC_getLastTimestamps(int reset, int64_t* times, uint8_t* channels, int* valid);
/* values is required and holds 59 counters (16 on device type 3). */
CHRONOLIB_API int TDC_getCoincCounters(int* values, int* updates);
CHRONOLIB_API int TDC_freezeBuffers(int freeze);
CHRONOLIB_API int TDC_enableTdcInput(int on);
CHRONOLIB_API int TDC_inputTimestamps(const int64_t* times, const uint8_t* channels, int count);
/* kind 0: flat intervals, parameters mean and half width; kind 1: Gaussian,
 * mean and standard deviation; in ps. */
CHRONOLIB_API int TDC_generateTimestamps(int kind, const double* parameters, int count);

/* Time-stamp files: format 0 text, 1 binary, 2 compressed, 3 raw, 4 none (see
 * the library's description of the formats). Writing: every stamp processed
 * from then on goes to the file; a null or empty path or format 4 only closes
 * the open one. 11 when a file cannot be opened; 15 when the closed file could
 * not be written whole (a failed write, or stamps the compressed format cannot
 * hold), which TDC_disconnect and TDC_deInit also report for the file they
 * close. Reading: formats 1 to 3. */
CHRONOLIB_API int TDC_writeTimestamps(const char* path, int format);
CHRONOLIB_API int TDC_readTimestamps(const char* path, int format);
/* Writes the 40-byte header of a binary (compressed = 0) or compressed file at
 * offset 0 from its present contents; the file is open for reading and writing
 * in binary mode; the position is left just behind the header. */
CHRONOLIB_API void writeFileHeader(FILE* file, int compressed);

/* Start-stop histograms: for every ordered pair of inputs 1 to 32 the time from
 * a start on one to the next stop on the other, and (start input 0) the
 * intervals between successive stamps of all inputs. Counts above 2^31 - 1 are
 * handed out as 2^31 - 1. */
CHRONOLIB_API int TDC_enableStartStop(int on);
CHRONOLIB_API int TDC_addHistogram(int startInput, int stopInput, int add);
CHRONOLIB_API int TDC_setHistogramParams(int binWidth, int binCount);
CHRONOLIB_API int TDC_getHistogramParams(int* binWidth, int* binCount);
CHRONOLIB_API int TDC_clearAllHistograms(void);
/* bins holds the bin count; exposure is 10^9 ps per millisecond tick. */
CHRONOLIB_API int TDC_getHistogram(int startInput, int stopInput, int clear, int32_t* bins,
                                   int* binned, int* tooSmall, int* tooLarge, int* starts,
                                   int* stops, int64_t* exposure);

/* Heralded g2: a herald input and two detector inputs (1 to 32); bin count n
 * 16 to 65536 delay bins of width 1 to 1048576. The copies need n values (n * n
 * for the matrix); size is required where a histogram or the matrix is asked. */
CHRONOLIB_API int TDC_enableHg2(int on);
CHRONOLIB_API int TDC_setHg2Params(int binWidth, int binCount);
CHRONOLIB_API int TDC_getHg2Params(int* binWidth, int* binCount);
CHRONOLIB_API int TDC_setHg2Input(int heraldInput, int input2, int input3);
CHRONOLIB_API int TDC_getHg2Input(int* heraldInput, int* input2, int* input3);
CHRONOLIB_API int TDC_resetHg2Correlations(void);
CHRONOLIB_API int TDC_calcHg2G2(double* g2, int* size, int clear);
CHRONOLIB_API int TDC_calcHg2Tcp1D(int64_t* matrix, int* size, int clear);
CHRONOLIB_API int TDC_calcHg2Tcp(int64_t** rows, int clear);
CHRONOLIB_API int TDC_getHg2Raw(int64_t* heralds, int64_t* coincidences, int64_t* tripleHistogram,
                                int64_t* heraldHistogram, int* size);

/* Lifetime histograms: for every input 1 to 32 the time from the latest start on
 * the start input (0 to 32; 0 is channel 32) to each of its events, and a
 * reference histogram (asked for by the start input's number) of all non-start
 * events by their time. Bin count 16 to 65536, width 1 to 1000000. Enabling also
 * switches on the millisecond tick marker; bit 1 of the enabled word writes a
 * debug line per function-buffer call to "tdclog.txt".
 *
 * A function buffer holds capacity values, of which size are valid, value i
 * belonging to the time i * bin width. Only buffers made by
 * TDC_createLftFunction and not yet released are taken (else 10); releasing any
 * other pointer does nothing. */
typedef struct TDC_LftFunction TDC_LftFunction;
CHRONOLIB_API int TDC_enableLft(int on);
CHRONOLIB_API int TDC_addLftHistogram(int input, int add);
CHRONOLIB_API int TDC_setLftParams(int binWidth, int binCount);
CHRONOLIB_API int TDC_getLftParams(int* binWidth, int* binCount);
CHRONOLIB_API int TDC_setLftStartInput(int input);
CHRONOLIB_API int TDC_getLftStartInput(int* input);
CHRONOLIB_API int TDC_resetLftHistograms(void);
CHRONOLIB_API int TDC_getLftHistogram(int input, int clear, TDC_LftFunction* buffer,
                                      int* outOfRange, int* starts, int* events, int64_t* exposure);
CHRONOLIB_API TDC_LftFunction* TDC_createLftFunction(void);
CHRONOLIB_API void TDC_releaseLftFunction(TDC_LftFunction* buffer);
CHRONOLIB_API int TDC_analyseLftFunction(const TDC_LftFunction* buffer, int* capacity, int* size,
                                         int* binWidth, double* values, int maxCount);

/* Model functions and fits (HBT models 1 to 13, lifetime models 1 to 3):
 * a fit reports the model function's evaluations in iterations, or -1 after a
 * line "Fit failure: <reason>" on standard output; its result is 0 either way. */
CHRONOLIB_API int TDC_calcLftModelFct(int model, const double* parameters, TDC_LftFunction* buffer);
/* start holds four values; iterations is required. */
CHRONOLIB_API int TDC_fitLftHistogram(const TDC_LftFunction* buffer, int model, const double* start,
                                      double* fitted, int* iterations);
/* Model 0 or null parameters stop the demo; the device has one demo tick, so a
 * lifetime demo and an HBT demo replace each other. */
CHRONOLIB_API int TDC_generateLftDemo(int model, const double* parameters, double noise);

/* HBT correlation of two inputs (1 to 32): record 0 counts for each event on
 * input 1 the earlier input-2 events d >= 0 bins before it, record 1 for each
 * event on input 2 the earlier input-1 events d >= 1 bins before it. Bin count n
 * 16 to 65536, width 1 to 1000000. A function buffer holds capacity values, size
 * valid, value j belonging to delay index j - index offset; buffers are checked
 * as the lifetime ones are. */
typedef struct TDC_HbtFunction TDC_HbtFunction;
CHRONOLIB_API int TDC_enableHbt(int on);
CHRONOLIB_API int TDC_setHbtParams(int binWidth, int binCount);
CHRONOLIB_API int TDC_getHbtParams(int* binWidth, int* binCount);
/* 0 <= jitter < 1 s. */
CHRONOLIB_API int TDC_setHbtDetectorParams(double jitter);
CHRONOLIB_API int TDC_getHbtDetectorParams(double* jitter);
CHRONOLIB_API int TDC_setHbtInput(int input1, int input2);
CHRONOLIB_API int TDC_getHbtInput(int* input1, int* input2);
CHRONOLIB_API int TDC_resetHbtCorrelations(void);
/* All outputs required. */
CHRONOLIB_API int TDC_getHbtEventCount(int64_t* events, int64_t* sinceLastCall, double* rate);
CHRONOLIB_API int TDC_getHbtIntegrationTime(double* seconds);
/* Capacity n at least. */
CHRONOLIB_API int TDC_getHbtCorrelations(int forward, TDC_HbtFunction* buffer);
/* Capacity 2n - 1 at least. */
CHRONOLIB_API int TDC_calcHbtG2(TDC_HbtFunction* buffer);
/* start: five values or null for the model's own; iterations is required. */
CHRONOLIB_API int TDC_fitHbtG2(const TDC_HbtFunction* buffer, int model, const double* start,
                               double* fitted, int* iterations);
CHRONOLIB_API int TDC_calcHbtModelFct(int model, const double* parameters, TDC_HbtFunction* buffer);
/* The model's five start values (copied to start when given); null for a
 * number that is no model. */
CHRONOLIB_API const double* TDC_getHbtFitStartParams(int model, double* start);
CHRONOLIB_API int TDC_generateHbtDemo(int model, const double* parameters, double noise);
CHRONOLIB_API TDC_HbtFunction* TDC_createHbtFunction(void);
CHRONOLIB_API void TDC_releaseHbtFunction(TDC_HbtFunction* buffer);
CHRONOLIB_API int TDC_analyseHbtFunction(const TDC_HbtFunction* buffer, int* capacity, int* size,
                                         int* binWidth, int* indexOffset, double* values,
                                         int maxCount);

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
