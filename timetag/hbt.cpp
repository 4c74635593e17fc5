// HBT correlation: for two inputs the delays between each event and the earlier
// events of the other input, in both directions, the normalised g2 from them,
// fits and evaluations of the correlation models, and a demo that fills the
// histograms from a model. Rings keep each input's latest events by bin index,
// so a stamp costs one division whatever the number of pairs it makes. Bins and
// counters are 64-bit.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "timetag/chronolib.h"
#include "timetag/detail/models.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

// The function buffer: the library's own layout, reached by callers only through
// the Hbt function calls.
struct TDC_HbtFunction {
    // Room in values, fixed at creation. Functions that fill the buffer compare it with the
    // current bin count first, because the bin count may have changed since.
    int capacity;
    int size;
    int binWidth;
    // Index of delay zero: value j belongs to the delay (j - indexOffset) * binWidth in ps. It is
    // 0 for a one-sided histogram and binCount - 1 for a two-sided g2.
    int indexOffset;
    std::vector<double> values;  // capacity values
};

namespace {

// Events kept per input, 8 bytes each, so about 8 MB per direction. An event pushed out of the
// ring can form no more pairs, even if it still lies inside the delay window.
constexpr int RING = 1048575;
constexpr double TIME_BASE = 1e-12;
// generateData advances the stamp time by 0.1 s per tick, so this period and that step must change
// together or the demo's rates no longer match real time.
constexpr int DEMO_PERIOD_MS = 100;

// One input's events and the pairs that they close. dir[0] belongs to input1 and dir[1] to input2;
// hist counts how long after an earlier event of the other input an event of this one came.
struct Direction {
    int64_t events = 0;
    // Events since the last TDC_getHbtEventCount; queryTime is the stamp time at which that
    // interval began.
    int64_t sinceQuery = 0;
    int64_t firstTime = 0, queryTime = 0, lastTime = 0;
    // ringPos is the slot written next, which holds the oldest event once the ring is full;
    // ringFill stops growing at RING.
    int ringPos = 0, ringFill = 0;
    // Counts per bin that stand for g2 = 1 in demo data; it replaces the norm computed from event
    // numbers.
    double demoNorm = 0.0;
    std::unique_ptr<int64_t[]> ring;  // times of the latest events
    std::vector<int64_t> hist;        // delay counts; the demo may take some away
};

struct HbtDevice {
    Device* device = nullptr;
    int enabled = 0;  // written under the device's tsLock
    int binWidth = 1;
    int binCount = 256;
    int input1 = 1, input2 = 2;
    int demoModel = 0;  // guarded by the device's tsLock
    double demoParams[MODEL_MAX_PARS] = {};
    // Standard deviation of the noise added to each g2 value at each tick.
    double demoNoise = 0.0;
    double jitter = 0.0;  // seconds; written under the device's tsLock
    Direction dir[2];
};

// The record that the TDC_ calls below work on; they return 12, or null, without one. The module
// slot owns it, so hbtDeInit must clear this pointer before the record goes.
HbtDevice* _currentDev = nullptr;

struct Buffers {
    std::mutex lock;
    std::set<const TDC_HbtFunction*> live;  // guarded by lock
};

Buffers& buffers() {
    // Allocated once and never destroyed, so a buffer released during process shutdown still finds
    // the set and its lock.
    static Buffers* b = new Buffers;
    return *b;
}

// Only buffers handed out and not released, with consistent fields, are taken.
bool isLive(const TDC_HbtFunction* f) {
    if (!f) return false;
    Buffers& b = buffers();
    std::lock_guard<std::mutex> lock(b.lock);
    // The lookup must come before the first access to a field, since an unknown pointer may not be
    // readable. The lock ends with this check, so a caller must not release a buffer while another
    // thread still uses it.
    if (!b.live.count(f)) return false;
    return f->capacity >= 0 && static_cast<size_t>(f->capacity) <= f->values.size() &&
           f->size >= 0 && f->size <= f->capacity;
}

HbtDevice* record(void** slots) {
    return slots ? static_cast<HbtDevice*>(slots[UL_SLOT_HBT]) : nullptr;
}

// REQUIRES: tsLock held. False when the rings cannot be had.
bool resetHistograms(HbtDevice& h) {
    // Rings are allocated on first use and kept over later resets, while the histograms take the
    // bin count of the moment.
    for (Direction& d : h.dir) {
        if (!d.ring) d.ring.reset(new (std::nothrow) int64_t[RING]);
        if (!d.ring) return false;
        d.hist.assign(static_cast<size_t>(h.binCount), 0);
        d.events = d.sinceQuery = d.firstTime = d.queryTime = d.lastTime = 0;
        d.ringPos = d.ringFill = 0;
        d.demoNorm = 0.0;
        std::fill(d.ring.get(), d.ring.get() + RING, 0);
    }
    return true;
}

void freeHistograms(HbtDevice& h) {
    for (Direction& d : h.dir) {
        d.ring.reset();
        // clear empties the vector and shrink_to_fit asks for its memory back. The empty histogram
        // also makes the intake and the demo tick return early.
        d.hist.clear();
        d.hist.shrink_to_fit();
    }
}

// Starts the measurement over with empty histograms and counters. If one of the rings cannot be
// allocated, the other is freed too and the analysis is switched off, so after a 10 the calls that
// need it return 13. A running demo keeps its model and goes on filling the cleared bins.
int reset(HbtDevice& h) {
    bool ok;
    {
        IMutexLocker lock(h.device->tsLock);
        ok = resetHistograms(h);
        if (!ok) {
            freeHistograms(h);
            h.enabled = 0;
        }
    }
    baseUpdateStartPeriod(h.device->number);
    return ok ? 0 : 10;
}

// REQUIRES: tsLock held.
double integrationTime(const HbtDevice& h) {
    const Direction& a = h.dir[0];
    const Direction& b = h.dir[1];
    if (a.events == 0 || b.events == 0) return 0.0;
    return double(std::max(a.lastTime, b.lastTime) - std::min(a.firstTime, b.firstTime)) *
           TIME_BASE;
}

// The demo tick: g2 of the model plus noise, about 1000 events per input.
void generateData(void** slots) {
    HbtDevice* h = record(slots);
    if (!h) return;
    IMutexLocker lock(h->device->tsLock);
    if (h->demoModel < 1 || h->demoModel >= MODEL_HBT_COUNT || h->dir[0].hist.empty()) return;
    // The jitter belongs to the calling thread, so it has to be set here on the tick thread; a
    // value set by another thread would not be seen.
    modelSetParameters(h->jitter);
    const ModelFunction f = modelHbtTable[h->demoModel].function;
    const int n = h->binCount;
    for (int b = -(n - 1); b <= n - 1; ++b) {
        double v = f(b * double(h->binWidth) * TIME_BASE, h->demoParams) +
                   tsgenRandNormal(0.0, h->demoNoise);
        // One tick adds 100000 counts per unit of g2 and the same amount to demoNorm, so the
        // quotient is the mean over the ticks: g2 = 1.5 gives 1500000 / 1000000 after ten ticks.
        // Noise can make the value negative, and the bin then loses counts.
        int64_t add = static_cast<int64_t>(v * 100000);
        if (b >= 0)
            h->dir[0].hist[static_cast<size_t>(b)] += add;
        else
            h->dir[1].hist[static_cast<size_t>(-b)] += add;
    }
    for (Direction& d : h->dir) {
        // About 1000 events in 0.1 s of stamp time, which TDC_getHbtEventCount reports as roughly
        // 10000 per second for each input.
        int64_t k = static_cast<int64_t>(tsgenRandNormal(1000, 100));
        d.lastTime += static_cast<int64_t>(0.1 / TIME_BASE);
        d.demoNorm += 100000;
        d.events += k;
        d.sinceQuery += k;
    }
}

// Clears the demo model; stops the device's tick thread when it was this demo's.
void stopDemo(HbtDevice* h) {
    bool running;
    {
        IMutexLocker lock(h->device->tsLock);
        running = h->demoModel != 0;
        h->demoModel = 0;
    }
    // Called after tsLock is released: stopping a tick thread waits for its function to return,
    // and generateData needs that lock. It is skipped when no correlation demo ran, because the
    // device's one tick thread may then be the lifetime demo's.
    if (running) UL_callCyclic(h->device->number, nullptr, 0);
}

// Evaluates the model over both delay directions. With 256 bins of 1 ps, index 0 is -255 ps, index
// 255 is zero and index 510 is +255 ps. The caller must have checked the model number and a
// capacity of 2 * binCount - 1.
void fillModel(const HbtDevice& h, int model, const double* p, TDC_HbtFunction* buffer) {
    const int n = h.binCount;
    modelSetParameters(h.jitter);
    const ModelFunction f = modelHbtTable[model].function;
    buffer->size = 2 * n - 1;
    buffer->indexOffset = n - 1;
    buffer->binWidth = h.binWidth;
    for (int j = 0; j < 2 * n - 1; ++j)
        buffer->values[static_cast<size_t>(j)] = f((j - n + 1) * double(h.binWidth) * TIME_BASE, p);
}

}  // namespace

void hbtInit(void** slots) {
    auto* r = new HbtDevice;
    // The frame's record must already be in slot 0, since its lock and number are used through
    // this pointer from here on.
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_HBT] = r;
}

void hbtDeInit(void** slots) {
    auto* r = record(slots);
    // The tick function works on this record, so the demo has to end before the delete.
    if (r && r->demoModel && r->device) UL_callCyclic(r->device->number, nullptr, 0);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_HBT] = nullptr;
}

void hbtAddress(void** slots) {
    _currentDev = record(slots);
}

void hbtClearDemo(void** slots) {
    HbtDevice* h = record(slots);
    if (!h) return;
    IMutexLocker lock(h->device->tsLock);
    // The tick thread itself is left running for the caller to replace; until then its ticks find
    // model 0 and do nothing.
    h->demoModel = 0;
}

// Pairs each stamp of the two inputs with the earlier events of the other one, newest first. With
// 100 ps bins, input1 at 1000 and input2 at 1250 give a delay of 250 and one count in
// dir[1].hist[2], which TDC_calcHbtG2 shows at delay index -2. Stamps that arrive during a demo
// are dropped, so measured and generated counts do not mix.
void hbtAddTimestamps(void** slots, const Timestamp* stamps, int count) {
    HbtDevice* h = record(slots);
    if (!h || !h->enabled || h->demoModel || h->dir[0].hist.empty()) return;
    // Inputs count from 1, channels in the stamps from 0.
    const int c1 = h->input1 - 1, c2 = h->input2 - 1;
    const int64_t w = h->binWidth;
    const int64_t n = h->binCount;
    for (int s = 0; s < count; ++s) {
        const int c = stamps[s].channel;
        if (c != c1 && c != c2) continue;
        const int64_t t = stamps[s].time;
        Direction& own = h->dir[c == c2 ? 1 : 0];
        Direction& other = h->dir[c == c1 ? 1 : 0];
        // The rate interval starts at the first event, not at time zero, which could lie far
        // before it.
        if (own.events == 0) own.firstTime = own.queryTime = t;
        own.lastTime = t;
        own.ring[own.ringPos] = t;
        const int64_t* ring = other.ring.get();
        int64_t* ownHist = own.hist.data();
        int idx = other.ringPos;
        for (int i = 0; i < other.ringFill; ++i) {
            idx = idx == 0 ? RING - 1 : idx - 1;
            // A pair's bin is its delay's, wherever the two lie on the bin grid.
            if (t < ring[idx]) break;
            // Unsigned subtraction gives the right distance even where a signed difference would
            // overflow; the test above has made sure that it is not negative.
            const uint64_t bin = (static_cast<uint64_t>(t) - static_cast<uint64_t>(ring[idx])) /
                                 static_cast<uint64_t>(w);
            // The walk goes back in time, so delays only grow from here and the remaining events
            // lie outside the window too.
            if (bin >= static_cast<uint64_t>(n)) break;
            const int64_t d = static_cast<int64_t>(bin);
            // Pairs less than one bin width apart are gathered in dir[0] whichever input came
            // first, because the two-sided g2 has a single bin for delay index 0 and reads it from
            // there.
            if (d == 0 && c == c2)
                ++other.hist[0];
            else
                ++ownHist[d];
        }
        own.ringPos = own.ringPos + 1 == RING ? 0 : own.ringPos + 1;
        if (own.ringFill < RING) ++own.ringFill;
        ++own.events;
        ++own.sinceQuery;
    }
}

extern "C" {

int TDC_enableHbt(int on) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (on && !h->enabled) {
        {
            // Processing reads the flag on the receive thread.
            IMutexLocker lock(h->device->tsLock);
            // Set before the histograms exist, which is harmless to the intake: it returns while
            // they are empty. reset takes the flag back if memory runs out.
            h->enabled = 1;
        }
        return reset(*h);
    }
    if (!on && h->enabled) {
        IMutexLocker lock(h->device->tsLock);
        h->enabled = 0;
        freeHistograms(*h);
    }
    return 0;
}

int TDC_setHbtParams(int binWidth, int binCount) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (binCount < 16 || binCount > 65536 || binWidth < 1 || binWidth > 1000000) return 10;
    {
        IMutexLocker lock(h->device->tsLock);
        h->binWidth = binWidth;
        h->binCount = binCount;
    }
    return h->enabled ? reset(*h) : 0;
}

int TDC_getHbtParams(int* binWidth, int* binCount) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (binWidth) *binWidth = h->binWidth;
    if (binCount) *binCount = h->binCount;
    return 0;
}

int TDC_setHbtDetectorParams(double jitter) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(jitter >= 0.0 && jitter < 1.0)) return 10;
    IMutexLocker lock(h->device->tsLock);  // the demo tick reads it
    h->jitter = jitter;
    return 0;
}

int TDC_getHbtDetectorParams(double* jitter) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (jitter) *jitter = h->jitter;
    return 0;
}

int TDC_setHbtInput(int input1, int input2) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    // Inputs 1 to 32 are channels 0 to 31, so a marker, whose channel starts at 100, cannot be
    // chosen.
    if (input1 < 1 || input1 > 32 || input2 < 1 || input2 > 32) return 10;
    {
        IMutexLocker lock(h->device->tsLock);
        h->input1 = input1;
        h->input2 = input2;
    }
    return h->enabled ? reset(*h) : 0;
}

int TDC_getHbtInput(int* input1, int* input2) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (input1) *input1 = h->input1;
    if (input2) *input2 = h->input2;
    return 0;
}

int TDC_resetHbtCorrelations(void) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (!h->enabled) return 13;
    return reset(*h);
}

// Sums the events of both inputs and adds up their rates, then starts a new interval, so two
// callers would shorten each other's counts. Time is taken from the stamps: 500 events over 0.5 s
// of stamps give 1000 per second, however late the call comes.
int TDC_getHbtEventCount(int64_t* events, int64_t* sinceLast, double* rate) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (!h->enabled) return 13;
    if (!events || !sinceLast || !rate) return 10;
    IMutexLocker lock(h->device->tsLock);
    *events = *sinceLast = 0;
    *rate = 0.0;
    for (Direction& d : h->dir) {
        *events += d.events;
        *sinceLast += d.sinceQuery;
        // An input whose last stamp has not moved past the mark adds nothing to the rate; this
        // also avoids a division by zero after a single event.
        if (d.lastTime > d.queryTime)
            *rate += double(d.sinceQuery) / (double(d.lastTime - d.queryTime) * TIME_BASE);
        d.queryTime = d.lastTime;
        d.sinceQuery = 0;
    }
    return 0;
}

int TDC_getHbtIntegrationTime(double* seconds) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (!h->enabled) return 13;
    if (!seconds) return 10;
    IMutexLocker lock(h->device->tsLock);
    *seconds = integrationTime(*h);
    return 0;
}

int TDC_getHbtCorrelations(int forward, TDC_HbtFunction* buffer) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (!h->enabled) return 13;
    if (!isLive(buffer) || buffer->capacity < h->binCount) return 10;
    IMutexLocker lock(h->device->tsLock);
    // Forward is input1 after input2. For two different inputs bin 0 of the other direction stays
    // empty, as those pairs are counted in the forward one.
    const std::vector<int64_t>& hist = h->dir[forward ? 0 : 1].hist;
    buffer->size = h->binCount;
    buffer->binWidth = h->binWidth;
    buffer->indexOffset = 0;
    for (int i = 0; i < h->binCount; ++i)
        buffer->values[static_cast<size_t>(i)] =
            i < static_cast<int>(hist.size()) ? double(hist[static_cast<size_t>(i)]) : 0.0;
    return 0;
}

int TDC_calcHbtG2(TDC_HbtFunction* buffer) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (!h->enabled) return 13;
    const int n = h->binCount;
    if (!isLive(buffer) || buffer->capacity < 2 * n - 1) return 10;
    buffer->binWidth = h->binWidth;
    buffer->size = 2 * n - 1;
    buffer->indexOffset = n - 1;
    std::fill(buffer->values.begin(), buffer->values.begin() + (2 * n - 1), 0.0);
    IMutexLocker lock(h->device->tsLock);
    double norm = 0.0;
    if (h->demoModel) {
        norm = h->dir[0].demoNorm;
    } else {
        const double t = integrationTime(*h);
        if (t > 0)
            norm =
                double(h->dir[0].events) * double(h->dir[1].events) * h->binWidth * TIME_BASE / t;
    }
    // No data yet is not an error: the caller gets 0 and a buffer of zeros with valid size and
    // offset.
    if (norm == 0.0 || h->dir[0].hist.size() < static_cast<size_t>(n)) return 0;
    for (int i = -(n - 1); i <= n - 1; ++i) {
        const double v = i >= 0 ? double(h->dir[0].hist[static_cast<size_t>(i)])
                                : double(h->dir[1].hist[static_cast<size_t>(-i)]);
        buffer->values[static_cast<size_t>(n - 1 + i)] = v / norm;
    }
    return 0;
}

int TDC_fitHbtG2(const TDC_HbtFunction* buffer, int model, const double* start, double* fitted,
                 int* iterations) {
    if (!iterations) return 10;
    *iterations = 0;
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (model < 1 || model >= MODEL_HBT_COUNT) return h->enabled ? 10 : 13;
    if (!h->enabled) return 13;
    const ModelRow& row = modelHbtTable[model];
    // A model without parameters returns before the buffer and fitted are checked; fitted is left
    // as it was.
    if (row.parCount == 0) return 0;
    if (!isLive(buffer) || !fitted) return 10;
    const double* s = start ? start : row.start;
    // Five values are copied whatever the model's parameter count, so start and fitted must each
    // have room for five.
    for (int j = 0; j < MODEL_MAX_PARS; ++j) fitted[j] = s[j];
    std::vector<double> t(static_cast<size_t>(buffer->size));
    for (int j = 0; j < buffer->size; ++j)
        t[static_cast<size_t>(j)] =
            (j - buffer->indexOffset) * double(buffer->binWidth) * TIME_BASE;
    // Sets the jitter for this thread, on which modelFit then evaluates the model.
    modelSetParameters(h->jitter);
    *iterations = modelFit(row, fitted, buffer->size, t.data(), buffer->values.data());
    // A failed fit also returns 0; the caller recognises it by -1 in iterations.
    return 0;
}

int TDC_calcHbtModelFct(int model, const double* parameters, TDC_HbtFunction* buffer) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (model < 1 || model >= MODEL_HBT_COUNT || !parameters || !isLive(buffer) ||
        buffer->capacity < 2 * h->binCount - 1)
        return 10;
    fillModel(*h, model, parameters, buffer);
    return 0;
}

// Needs no device. The result points into the model table itself, so it stays valid and must not
// be freed; start, if given, receives a copy of the five values.
const double* TDC_getHbtFitStartParams(int model, double* start) {
    if (model < 1 || model >= MODEL_HBT_COUNT) return nullptr;
    const double* s = modelHbtTable[model].start;
    if (start)
        for (int j = 0; j < MODEL_MAX_PARS; ++j) start[j] = s[j];
    return s;
}

int TDC_generateHbtDemo(int model, const double* parameters, double noise) {
    HbtDevice* h = _currentDev;
    if (!h) return 12;
    if (!h->enabled) {
        stopDemo(h);
        return 13;
    }
    // An invalid model number or null parameters is the way to stop the demo, hence the 0.
    if (model < 1 || model >= MODEL_HBT_COUNT || !parameters) {
        stopDemo(h);
        return 0;
    }
    // The device has one tick thread: the lifetime demo gives way.
    void** slots = UL_getContext(h->device->number);
    if (slots) lifetmClearDemo(slots);
    {
        IMutexLocker lock(h->device->tsLock);
        // Parameters, noise and model change under one lock, so a tick never combines a new model
        // with old parameters.
        for (int j = 0; j < MODEL_MAX_PARS; ++j) h->demoParams[j] = parameters[j];
        h->demoNoise = noise;
        h->demoModel = model;
    }
    UL_callCyclic(h->device->number, generateData, DEMO_PERIOD_MS);
    return 0;
}

TDC_HbtFunction* TDC_createHbtFunction(void) {
    HbtDevice* h = _currentDev;
    if (!h) return nullptr;
    auto* f = new TDC_HbtFunction;
    // Sized for the two-sided g2, 511 values for 256 bins, which also holds a one-sided histogram.
    // After a later increase of the bin count this buffer is refused with 10 and a new one is
    // needed.
    f->capacity = 2 * h->binCount - 1;
    f->size = 0;
    f->binWidth = h->binWidth;
    f->indexOffset = 0;
    f->values.assign(static_cast<size_t>(f->capacity), 0.0);
    Buffers& b = buffers();
    std::lock_guard<std::mutex> lock(b.lock);
    b.live.insert(f);
    return f;
}

void TDC_releaseHbtFunction(TDC_HbtFunction* buffer) {
    Buffers& b = buffers();
    {
        std::lock_guard<std::mutex> lock(b.lock);
        // Anything not handed out by the library, or released already, is left alone.
        if (!buffer || !b.live.erase(buffer)) return;
    }
    delete buffer;
}

int TDC_analyseHbtFunction(const TDC_HbtFunction* buffer, int* capacity, int* size, int* binWidth,
                           int* indexOffset, double* values, int maxCount) {
    if (!isLive(buffer)) return 10;
    if (capacity) *capacity = buffer->capacity;
    if (size) *size = buffer->size;
    if (binWidth) *binWidth = buffer->binWidth;
    if (indexOffset) *indexOffset = buffer->indexOffset;
    if (values && maxCount > 0) {
        // At most maxCount values are copied, while size reports the full number; a first call
        // with null values tells the caller how much room to provide.
        int n = std::min(buffer->size, maxCount);
        for (int i = 0; i < n; ++i) values[i] = buffer->values[static_cast<size_t>(i)];
    }
    return 0;
}

}  // extern "C"
