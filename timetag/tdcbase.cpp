// The library frame: error texts, the current device, search, connect and
// disconnect, version and time base.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "base/algo.h"
#include "base/tdc56.h"
#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/tsfile.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr int VERSION_MAJOR = 7;
constexpr int VERSION_MINOR = 6;
constexpr int EVENT_TIMESTAMPS = 3841;
constexpr int EVENT_COUNTERS_A = 3842;
constexpr int EVENT_COUNTERS_B = 3843;
constexpr int EVENT_LOST_A = 272;
constexpr int EVENT_LOST_B = 271;
constexpr int ID_ASYNC_EN = 325;
constexpr int ID_DATA_EN = 326;
constexpr int CHAN_CONNECT = 48;
constexpr int CHAN_ADC = 49;

Device* _currentDev = nullptr;
bool _initialized = false;
bool _allowSimDev = false;

int deviceTypeOf(int productType) {
    switch (productType & 0xFFFF00) {
        case 0x6900:
            return 0;
        case 0x6A00:
            return 1;
        case 0x6F00:
            return 3;
        default:
            return 4;
    }
}

void makeCurrent(void** slots) {
    _currentDev = slots ? static_cast<Device*>(slots[UL_SLOT_DEVICE]) : nullptr;
    startStopAddress(slots);
    hbtAddress(slots);
    lifetmAddress(slots);
    hg2Address(slots);
}

void removeCallbacks() {
    for (int a : {EVENT_TIMESTAMPS, EVENT_COUNTERS_A, EVENT_COUNTERS_B, EVENT_LOST_A, EVENT_LOST_B})
        UL_setEventCallback(a, nullptr);
}

// 2144 reports the module count; the highest input number follows from it.
int channelCountOf(int devType, int v) {
    if (devType == 3) return 4;
    if (v < 0) return v == INT_MIN ? INT_MAX : -v;
    return 8 * algoLogb(static_cast<unsigned>(v)) + 9;
}

// Analysis sizes beyond this many bytes are refused; 0: half the physical memory.
std::atomic<uint64_t> _memoryLimit{0};

}  // namespace

uint64_t tdcMemoryLimit() {
    uint64_t limit = _memoryLimit;
    if (limit) return limit;
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) / 2
                                 : uint64_t(1) << 31;
}

void tdcSetMemoryLimit(uint64_t bytes) {
    _memoryLimit = bytes;
}

Device* tdcCurrentDevice() {
    return _currentDev;
}

Device* tdcDevice(int number) {
    void** slots = UL_getContext(number);
    return slots ? static_cast<Device*>(slots[UL_SLOT_DEVICE]) : nullptr;
}

void baseLockTimestamps(int number, int lock) {
    Device* d = tdcDevice(number);
    if (!d) return;
    if (lock)
        d->tsLock.lock();
    else
        d->tsLock.unlock();
}

extern "C" {

const char* TDC_perror(int code) {
    switch (code) {
        case -1:
            return "Unspecified error";
        case 0:
            return "Success";
        case 1:
            return "Receive timed out";
        case 2:
            return "No connection was established";
        case 3:
            return "Error accessing the USB driver";
        case 7:
            return "Can't connect device because already in use";
        case 8:
            return "Unknown error";
        case 9:
            return "Invalid device number used in call";
        case 10:
            return "Parameter in function call is out of range";
        case 11:
            return "Failed to open specified file";
        case 12:
            return "Library has not been initialized";
        case 13:
            return "Requested feature is not enabled";
        case 14:
            return "Requested feature is not available";
        case TDC_WriteError:
            return "Failed to write specified file";
        default:
            return "????";
    }
}

int TDC_getVersionMajor(void) {
    return VERSION_MAJOR;
}

int TDC_getVersionMinor(void) {
    return VERSION_MINOR;
}

const char* TDC_getVersion(void) {
    static char version[64];
    static const char* const suffix[5] = {" Wenlor", " Dubra", " Brisso", " Gulpa", ""};
    int type = _currentDev ? _currentDev->devType : 4;
    snprintf(version, sizeof version, "Tolvo%s v%d.%d", suffix[type >= 0 && type <= 4 ? type : 4],
             VERSION_MAJOR, VERSION_MINOR);
    return version;
}

int TDC_getTimebase(double* timebase) {
    if (timebase) *timebase = 1e-12;
    return 0;
}

void baseAllowFindSimDevice(int allow) {
    _allowSimDev = allow != 0;
}

TDC_Decoder* baseGetDecoder(int number) {
    Device* d = tdcDevice(number);
    return d ? d->decoder.get() : nullptr;
}

void baseUpdateStartPeriod(int number) {
    Device* d = tdcDevice(number);
    if (!d) return;
    int enabled = 0, rate = 0;
    UL_inquireParameter(number, 2145, 0, &enabled);
    if (enabled != 0) UL_inquireParameter(number, 698, 0, &rate);
    int64_t period = enabled != 0 && rate != 0 ? INT64_C(1000000000000) / rate : 0;
    IMutexLocker lock(d->tsLock);
    d->startEnabled = enabled;
    tdc56SetStartPeriod(d->decoder.get(), period);
}

int TDC_getDeviceInfo(int number, int* devType, int* deviceId, char* serial, int* connected) {
    int productType = 0;
    int rc = UL_getDeviceInfo(number, &productType, deviceId, serial, connected, nullptr);
    if (rc == 0 && devType) *devType = deviceTypeOf(productType);
    return rc;
}

int TDC_disconnect(int number) {
    void** slots = UL_getContext(number);
    if (!slots) return 9;
    auto* dev = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    if (!dev) return 0;
    if (_currentDev == dev) {
        void** next = nullptr;
        for (int n = 0, count = UL_getDeviceCount(); n < count && !next; ++n) {
            void** s = UL_getContext(n);
            if (n != number && s && s[UL_SLOT_DEVICE]) next = s;
        }
        makeCurrent(next);
    }
    for (int channel : {1, 3, 2}) {
        if (UL_setParameter(number, CHAN_CONNECT, channel, 0) == 0)
            UL_setParameter(number, CHAN_ADC, channel, 0);
    }
    UL_setParameter(number, ID_ASYNC_EN, 0, 0);
    UL_setParameter(number, ID_DATA_EN, 0, 0);
    UL_disconnect(number);

    tsgenDeInit(slots);
    lifetmDeInit(slots);
    hbtDeInit(slots);
    hg2DeInit(slots);
    startStopDeInit(slots);
    slots[UL_SLOT_DEVICE] = nullptr;
    int rc;
    {
        // The header is completed, so the file reads back as a whole one; a file
        // that could not be written whole is this call's to report.
        IMutexLocker lock(dev->tsLock);
        rc = tdcCloseFile(dev);
    }
    delete dev;
    return rc;
}

int TDC_connect(int number) {
    void** slots = UL_getContext(number);
    if (!slots) {
        TDC_disconnect(number);
        return 9;
    }
    int productType = 0;
    int rc = UL_getDeviceInfo(number, &productType, nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) {
        TDC_disconnect(number);
        return rc;
    }
    int devType = deviceTypeOf(productType);
    if (slots[UL_SLOT_DEVICE]) {
        makeCurrent(slots);
        return 0;
    }

    auto* dev = new Device;
    dev->number = number;
    dev->devType = devType;
    dev->decoder.reset(tdc56Init());
    dev->batch.reset(new Timestamp[TDC_BATCH]);
    slots[UL_SLOT_DEVICE] = dev;
    startStopInit(slots);
    hbtInit(slots);
    lifetmInit(slots);
    hg2Init(slots);
    tsgenInit(slots);

    int v2144 = 0;
    rc = UL_connect(number);
    if (rc == 0) rc = UL_inquireParameter(number, 2050, 0, &dev->markerMask);
    if (rc == 0) {
        int channelMask = 0;
        rc = UL_inquireParameter(number, 678, 0, &channelMask);
    }
    if (rc == 0) rc = UL_inquireParameter(number, 2144, 0, &v2144);
    if (rc == 0) rc = UL_setParameter(number, ID_ASYNC_EN, 0, 1);
    if (rc == 0) rc = UL_setParameter(number, ID_DATA_EN, 0, 1);
    dev->moduleCount = v2144;
    dev->channelCount = channelCountOf(devType, v2144);
    if (rc == 0) {
        // Channel 0 and 1 carry the time stamps, 2 and 3 the coincidence counters.
        const int setup[4][2] = {
            {2, 7}, {2, 5}, {4, devType == 3 ? 2 : 3}, {4, devType == 3 ? 3 : 4}};
        for (int channel = 0; channel < 4 && rc == 0; ++channel) {
            rc = UL_setParameter(number, CHAN_CONNECT, channel, setup[channel][0]);
            if (rc == 0) rc = UL_setParameter(number, CHAN_ADC, channel, setup[channel][1]);
        }
    }
    baseUpdateStartPeriod(number);
    if (rc != 0) {
        TDC_disconnect(number);
        return rc;
    }
    makeCurrent(slots);
    return 0;
}

int TDC_addressDevice(int number) {
    void** slots = UL_getContext(number);
    if (!slots) return 9;
    if (!slots[UL_SLOT_DEVICE]) return 2;
    makeCurrent(slots);
    return 0;
}

int TDC_getCurrentAddress(int* number) {
    if (!_currentDev) return 12;
    if (!number) return 10;
    *number = _currentDev->number;
    return 0;
}

int TDC_getDevType(void) {
    return _currentDev ? _currentDev->devType : 4;
}

int TDC_getModuleCount(void) {
    return _currentDev ? _currentDev->moduleCount : 0;
}

int TDC_getChannelCount(void) {
    return _currentDev ? _currentDev->channelCount : 0;
}

// Disconnects every device; the first failed close of a time-stamp file, or 0.
static int disconnectAll() {
    int rc = 0;
    for (int n = 0, devices = UL_getDeviceCount(); n < devices; ++n) {
        int r = TDC_disconnect(n);
        if (rc == 0 && r == TDC_WriteError) rc = r;
    }
    return rc;
}

int TDC_discover(unsigned* count) {
    const int lost = disconnectAll();
    if (_initialized) removeCallbacks();
    makeCurrent(nullptr);
    UL_setEventCallback(EVENT_TIMESTAMPS, timestampCallback);
    UL_setEventCallback(EVENT_COUNTERS_A, coincCounterCallback);
    UL_setEventCallback(EVENT_COUNTERS_B, coincCounterCallback);
    UL_setEventCallback(EVENT_LOST_A, dataLostCallback);
    UL_setEventCallback(EVENT_LOST_B, dataLostCallback);
    _initialized = true;
    UL_setDemoMode(0);
    int found = 0;
    int rc = UL_discover(&found, _allowSimDev ? 0x90 : 0x10);
    if (count) *count = static_cast<unsigned>(found);
    return rc != 0 ? rc : lost;
}

int TDC_init(int deviceId) {
    unsigned count = 0;
    int rc = TDC_discover(&count);
    // A file that an earlier connection could not write whole is reported
    // unless connecting fails for a reason of its own.
    const int lost = rc == TDC_WriteError ? rc : 0;
    if (lost) rc = 0;
    if (rc != 0 && count > 0) return rc;
    for (int n = 0; n < static_cast<int>(count); ++n) {
        int id = -1;
        if (deviceId != -1) UL_getDeviceInfo(n, nullptr, &id, nullptr, nullptr, nullptr);
        if (deviceId == -1 || id == deviceId) {
            rc = TDC_connect(n);
            return rc != 0 ? rc : lost;
        }
    }
    UL_setDemoMode(1);
    TDC_connect(0);
    if (_currentDev) _currentDev->devType = 4;
    return 2;
}

int TDC_deInit(void) {
    const int rc = disconnectAll();
    if (_initialized) removeCallbacks();
    makeCurrent(nullptr);
    _initialized = false;
    return rc;
}

}  // extern "C"
