// Lifetime histograms: for every input the time from the latest start on the
// start input to each of its events, and a reference histogram of all non-start
// events by their time. Histograms are read into function buffers that the
// library allocates and checks. Counters and bins are 64-bit; the interface hands
// out at most 2^31 - 1 where it gives an int.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "timetag/chronolib.h"
#include "timetag/detail/models.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

// The function buffer: the library's own layout, reached by callers only through
// the Lft function calls.
struct TDC_LftFunction {
    int capacity;
    int size;
    int binWidth;
    std::vector<double> values;  // capacity values
};

namespace {

constexpr int HISTOGRAMS = 33;  // index = input number 0 to 32
constexpr int TICK_CHANNEL = 104;
constexpr int64_t EXPOSURE_PER_TICK = 1000000000;

struct LftHistogram {
    int width = 1;
    int count = 0;
    uint64_t outOfRange = 0, starts = 0, events = 0, ticks = 0;
    int64_t lastStart = 0;
    std::vector<uint64_t> bins;
};

struct LftDevice {
    Device* device = nullptr;
    int enabled = 0;
    int startInput = 0;
    int width = 1;
    int count = 256;
    int demoModel = 0;  // guarded by the device's tsLock
    double demoParams[4] = {};
    double demoNoise = 0.0;
    std::unique_ptr<LftHistogram> histograms[HISTOGRAMS];
    LftHistogram reference;
};

LftDevice* _currentDev = nullptr;

// Every buffer handed out and not yet released: anything else is refused.
struct Buffers {
    std::mutex lock;
    std::set<const TDC_LftFunction*> live;  // guarded by lock
};

Buffers& buffers() {
    static Buffers* b = new Buffers;
    return *b;
}

bool isLive(const TDC_LftFunction* f) {
    if (!f) return false;
    Buffers& b = buffers();
    std::lock_guard<std::mutex> lock(b.lock);
    if (!b.live.count(f)) return false;
    // A buffer whose fields were overwritten is as bad as a foreign one.
    return f->capacity >= 0 && static_cast<size_t>(f->capacity) <= f->values.size() &&
           f->size >= 0 && f->size <= f->capacity;
}

int clampInt(uint64_t v) {
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

void debugLog(const LftDevice* l, const char* tag, const TDC_LftFunction* f) {
    if (!l || !(l->enabled & 2)) return;
    FILE* log = fopen("tdclog.txt", "a");
    if (!log) return;
    fprintf(log, "%25s: ptr=%p", tag, static_cast<const void*>(f));
    if (f) {
        fprintf(log, " cap=%3d size=%3d biWi=%3d", f->capacity, f->size, f->binWidth);
        if (f->size > 0) {
            size_t mid = static_cast<size_t>(f->size / 2), last = static_cast<size_t>(f->size - 1);
            fprintf(log, " val[0]=%g val[%d]=%g val[%d]=%g", f->values[0], f->size / 2,
                    f->values[mid], f->size - 1, f->values[last]);
        }
    }
    fprintf(log, "\n");
    fclose(log);
}

void resetHistogram(const LftDevice& l, LftHistogram& h) {
    h.width = l.width;
    h.count = l.count;
    h.outOfRange = h.starts = h.events = h.ticks = 0;
    h.lastStart = 0;
    h.bins.assign(static_cast<size_t>(l.count), 0);
}

// REQUIRES: tsLock held.
void resetAll(LftDevice& l) {
    resetHistogram(l, l.reference);
    for (auto& h : l.histograms)
        if (h) resetHistogram(l, *h);
}

LftDevice* record(void** slots) {
    return slots ? static_cast<LftDevice*>(slots[UL_SLOT_LIFETIME]) : nullptr;
}

inline void count(LftHistogram& h, int64_t delta) {
    ++h.events;
    int64_t d = delta / h.width;
    if (d >= 0 && d < h.count)
        ++h.bins[static_cast<size_t>(d)];
    else
        ++h.outOfRange;
}

constexpr double TIME_BASE = 1e-12;
constexpr int DEMO_PERIOD_MS = 100;

// The demo tick: every present histogram grows by the model plus noise.
void generateData(void** slots) {
    LftDevice* l = record(slots);
    if (!l) return;
    IMutexLocker lock(l->device->tsLock);
    if (l->demoModel < 1 || l->demoModel >= MODEL_LFT_COUNT) return;
    const ModelFunction f = modelLftTable[l->demoModel].function;
    // Every present histogram, 0 to 32, whatever channel count the device reports:
    // a count above 33 would reach past the table.
    const int m = HISTOGRAMS;
    for (int i = 0; i < l->count; ++i) {
        const double y = f(i * double(l->width) * TIME_BASE, l->demoParams);
        for (int j = 0; j < m; ++j) {
            LftHistogram* h = l->histograms[j].get();
            if (!h || i >= h->count) continue;
            double v = (y + tsgenRandNormal(0.0, l->demoNoise)) * 10000;
            if (j == l->startInput) v *= 7;
            if (v > 0) h->bins[static_cast<size_t>(i)] += static_cast<uint64_t>(v);
        }
    }
    for (int j = 0; j < m; ++j) {
        LftHistogram* h = l->histograms[j].get();
        if (!h) continue;
        h->outOfRange = 0;
        h->starts += static_cast<uint64_t>(std::max(0.0, tsgenRandNormal(10000, 100)));
        h->ticks = 0;
        h->events += static_cast<uint64_t>(std::max(0.0, tsgenRandNormal(10000, 100)));
        h->lastStart += 10000;
    }
}

// Clears the demo model; stops the device's tick thread when it was this demo's.
void stopDemo(LftDevice* l) {
    bool running;
    {
        IMutexLocker lock(l->device->tsLock);
        running = l->demoModel != 0;
        l->demoModel = 0;
    }
    if (running) UL_callCyclic(l->device->number, nullptr, 0);
}

}  // namespace

void lifetmClearDemo(void** slots) {
    LftDevice* l = record(slots);
    if (!l) return;
    IMutexLocker lock(l->device->tsLock);
    l->demoModel = 0;
}

void lifetmInit(void** slots) {
    auto* r = new LftDevice;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    resetHistogram(*r, r->reference);
    slots[UL_SLOT_LIFETIME] = r;
}

void lifetmDeInit(void** slots) {
    LftDevice* r = record(slots);
    if (r && r->demoModel && r->device) UL_callCyclic(r->device->number, nullptr, 0);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_LIFETIME] = nullptr;
}

void lifetmAddress(void** slots) {
    _currentDev = record(slots);
}

void lifetmAddTimestamps(void** slots, const Timestamp* stamps, int n) {
    LftDevice* l = record(slots);
    if (!l || !l->enabled || l->demoModel) return;
    for (int i = 0; i < n; ++i) {
        const int64_t t = stamps[i].time;
        const int c = stamps[i].channel;
        if (c == TICK_CHANNEL) {
            for (auto& h : l->histograms)
                if (h) ++h->ticks;
            continue;
        }
        if (c > 32) continue;
        const int k = c == 32 ? 0 : c + 1;
        if (k == l->startInput) {
            for (auto& h : l->histograms)
                if (h) {
                    ++h->starts;
                    h->lastStart = t;
                }
            continue;
        }
        LftHistogram* h = l->histograms[k].get();
        if (!h || (l->startInput != 0 && h->lastStart == 0)) continue;
        count(*h, t - h->lastStart);
        count(l->reference, t);
    }
}

extern "C" {

int TDC_enableLft(int on) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    int mask = 0;
    int rc = TDC_getMarkersEnabled(&mask);
    if (rc == 0) rc = TDC_enableMarkers(mask | 0x10);
    IMutexLocker lock(l->device->tsLock);
    resetAll(*l);
    l->enabled = on;
    return rc;
}

int TDC_addLftHistogram(int input, int add) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (input < 1 || input > 32) return 10;
    bool made = false;
    {
        IMutexLocker lock(l->device->tsLock);
        std::unique_ptr<LftHistogram>& h = l->histograms[input];
        if (!add) {
            h.reset();
        } else if (!h) {
            h.reset(new LftHistogram);
            resetHistogram(*l, *h);
            made = true;
        }
    }
    if (made) baseUpdateStartPeriod(l->device->number);
    return 0;
}

int TDC_setLftParams(int binWidth, int binCount) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (binCount < 16 || binCount > 65536 || binWidth < 1 || binWidth > 1000000) return 10;
    {
        IMutexLocker lock(l->device->tsLock);
        l->width = binWidth;
        l->count = binCount;
        resetAll(*l);
    }
    baseUpdateStartPeriod(l->device->number);
    return 0;
}

int TDC_getLftParams(int* binWidth, int* binCount) {
    LftDevice* l = _currentDev;
    if (!l) return 0;
    if (binWidth) *binWidth = l->width;
    if (binCount) *binCount = l->count;
    return 0;
}

int TDC_setLftStartInput(int input) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (input < 0 || input > 32) return 10;
    {
        IMutexLocker lock(l->device->tsLock);
        l->startInput = input;
        resetAll(*l);
    }
    baseUpdateStartPeriod(l->device->number);
    return 0;
}

int TDC_getLftStartInput(int* input) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (input) *input = l->startInput;
    return 0;
}

int TDC_resetLftHistograms(void) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    {
        IMutexLocker lock(l->device->tsLock);
        resetAll(*l);
    }
    baseUpdateStartPeriod(l->device->number);
    return 0;
}

int TDC_getLftHistogram(int input, int clear, TDC_LftFunction* buffer, int* outOfRange, int* starts,
                        int* events, int64_t* exposure) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (!l->enabled) return 13;
    if (input < 0 || input > 32) return 10;
    IMutexLocker lock(l->device->tsLock);
    LftHistogram* h = input == l->startInput ? &l->reference : l->histograms[input].get();
    if (!h) return 10;
    if (buffer && (!isLive(buffer) || buffer->capacity < h->count)) return 10;
    debugLog(l, "getLftHistogram in", buffer);
    if (outOfRange) *outOfRange = clampInt(h->outOfRange);
    if (starts) *starts = clampInt(h->starts);
    if (events) *events = clampInt(h->events);
    if (exposure) *exposure = static_cast<int64_t>(h->ticks) * EXPOSURE_PER_TICK;
    if (buffer) {
        for (int i = 0; i < h->count; ++i)
            buffer->values[static_cast<size_t>(i)] =
                static_cast<double>(h->bins[static_cast<size_t>(i)]);
        buffer->size = h->count;
        buffer->binWidth = h->width;
    }
    if (clear) {
        h->outOfRange = h->starts = h->events = h->ticks = 0;
        h->lastStart = 0;
        std::fill(h->bins.begin(), h->bins.end(), 0);
    }
    debugLog(l, "getLftHistogram out", buffer);
    return 0;
}

TDC_LftFunction* TDC_createLftFunction(void) {
    LftDevice* l = _currentDev;
    if (!l) return nullptr;
    auto* f = new TDC_LftFunction;
    f->capacity = l->count;
    f->size = 0;
    f->binWidth = l->width;
    f->values.assign(static_cast<size_t>(l->count), 0.0);
    {
        Buffers& b = buffers();
        std::lock_guard<std::mutex> lock(b.lock);
        b.live.insert(f);
    }
    debugLog(l, "createLftFunction out", f);
    return f;
}

void TDC_releaseLftFunction(TDC_LftFunction* buffer) {
    Buffers& b = buffers();
    {
        std::lock_guard<std::mutex> lock(b.lock);
        // Anything not handed out by the library, or released already, is left alone.
        if (!buffer || !b.live.erase(buffer)) return;
    }
    debugLog(_currentDev, "releaseLftFunction in", buffer);
    delete buffer;
}

int TDC_analyseLftFunction(const TDC_LftFunction* buffer, int* capacity, int* size, int* binWidth,
                           double* values, int maxCount) {
    if (!isLive(buffer)) return 10;
    debugLog(_currentDev, "analyseLftFunction in", buffer);
    if (capacity) *capacity = buffer->capacity;
    if (size) *size = buffer->size;
    if (binWidth) *binWidth = buffer->binWidth;
    if (values && maxCount > 0) {
        int n = buffer->size < maxCount ? buffer->size : maxCount;
        for (int i = 0; i < n; ++i) values[i] = buffer->values[static_cast<size_t>(i)];
    }
    return 0;
}

int TDC_calcLftModelFct(int model, const double* parameters, TDC_LftFunction* buffer) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (model < 1 || model >= MODEL_LFT_COUNT || !parameters || !isLive(buffer) ||
        buffer->capacity < l->count)
        return 10;
    debugLog(l, "calcLftModelFct in", buffer);
    const ModelFunction f = modelLftTable[model].function;
    buffer->size = l->count;
    buffer->binWidth = l->width;
    for (int i = 0; i < l->count; ++i)
        buffer->values[static_cast<size_t>(i)] = f(i * double(l->width) * TIME_BASE, parameters);
    debugLog(l, "calcLFTModelFct out", buffer);
    return 0;
}

int TDC_fitLftHistogram(const TDC_LftFunction* buffer, int model, const double* start,
                        double* fitted, int* iterations) {
    if (!iterations) return 10;
    *iterations = 0;
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (!l->enabled) return 13;
    if (model < 1 || model >= MODEL_LFT_COUNT || !start || !fitted || !isLive(buffer)) return 10;
    debugLog(l, "fitLftHistogram in", buffer);
    for (int j = 0; j < 4; ++j) fitted[j] = start[j];
    const int n = buffer->size;
    std::vector<double> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        t[static_cast<size_t>(i)] = i * double(buffer->binWidth) * TIME_BASE;
    *iterations = modelFit(modelLftTable[model], fitted, n, t.data(), buffer->values.data());
    return 0;
}

int TDC_generateLftDemo(int model, const double* parameters, double noise) {
    LftDevice* l = _currentDev;
    if (!l) return 12;
    if (!l->enabled) {
        stopDemo(l);
        return 13;
    }
    if (model < 1 || model >= MODEL_LFT_COUNT || !parameters) {
        stopDemo(l);
        return 0;
    }
    // The device has one tick thread: the correlation demo gives way.
    void** slots = UL_getContext(l->device->number);
    if (slots) hbtClearDemo(slots);
    {
        IMutexLocker lock(l->device->tsLock);
        for (int j = 0; j < 4; ++j) l->demoParams[j] = parameters[j];
        l->demoNoise = noise;
        l->demoModel = model;
    }
    UL_callCyclic(l->device->number, generateData, DEMO_PERIOD_MS);
    return 0;
}

}  // extern "C"
