// Start-stop histograms: the time from a start on one input to the next stop on
// another, for every ordered pair of the 32 inputs, and the intervals between
// successive time stamps of all inputs.
//
// A stamp need not visit all pairs of its row and column: the pending start of a
// pair (a, b) is the last stamp on a when it came after the last stamp on b and
// after the pair was made or cleared, and a pair's start, stop and tick counts are
// the input counters minus the values they had then. All pairs share one bin
// width, so a stop bins with one multiplication. Counters are 64-bit and bins
// saturate, so nothing wraps; the interface hands out at most 2^31 - 1.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr int INPUTS = 32;
constexpr int TICK_CHANNEL = 104;
constexpr int64_t EXPOSURE_PER_TICK = 1000000000;

struct FreeDeleter {
    void operator()(uint32_t* p) const { free(p); }
};

struct StstHistogram {
    int width = 0;
    int count = 0;
    uint64_t tooSmall = 0, tooLarge = 0, binned = 0;
    // Pairs: the input counters when the histogram was made or cleared.
    uint64_t startsBase = 0, stopsBase = 0, ticksBase = 0, validSeq = 0;
    // The all-events histogram counts for itself.
    uint64_t starts = 0, stops = 0, ticks = 0;
    int64_t lastStart = 0;
    std::unique_ptr<uint32_t[], FreeDeleter> bins;
};

struct StstDevice {
    Device* device = nullptr;
    int enabled = 0;
    int width = 1;
    int count = 10000;
    double inverseWidth = 1.0;
    StstHistogram all;
    std::unique_ptr<StstHistogram> pairs[INPUTS][INPUTS];  // [start][stop]
    uint32_t present[INPUTS] = {};  // bit a of present[b]: pair (a, b) exists
    // Per input, over the whole run.
    uint64_t seq = 0;  // stamps on inputs seen, the order of lastSeq
    uint64_t lastSeq[INPUTS] = {};
    int64_t lastTime[INPUTS] = {};
    uint64_t inputCount[INPUTS] = {};
    uint64_t tickCount = 0;
    // Bit a of since[b]: input a had a stamp after the last one on b, so a start
    // on a may be pending for b.
    uint32_t since[INPUTS] = {};
    uint32_t active = 0;  // inputs seen at all: only their since words can gain bits
};

StstDevice* _currentDev = nullptr;

int clampInt(uint64_t v) {
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Zeroed bins, or false when the memory cannot be had.
bool makeBins(StstHistogram& h, int width, int count) {
    h.bins.reset(static_cast<uint32_t*>(calloc(static_cast<size_t>(count), sizeof(uint32_t))));
    if (!h.bins) return false;
    h.width = width;
    h.count = count;
    return true;
}

// fresh: the bins came zeroed from calloc and are not touched (their pages stay
// unmapped until a stamp lands there).
void clearPair(StstDevice& s, StstHistogram& h, int a, int b, bool fresh = false) {
    h.tooSmall = h.tooLarge = h.binned = 0;
    h.startsBase = s.inputCount[a];
    h.stopsBase = s.inputCount[b];
    h.ticksBase = s.tickCount;
    h.validSeq = s.seq;
    if (h.bins && !fresh) memset(h.bins.get(), 0, sizeof(uint32_t) * static_cast<size_t>(h.count));
}

void clearAll(StstHistogram& h, bool fresh = false) {
    h.tooSmall = h.tooLarge = h.binned = h.starts = h.stops = h.ticks = 0;
    h.lastStart = 0;
    if (h.bins && !fresh) memset(h.bins.get(), 0, sizeof(uint32_t) * static_cast<size_t>(h.count));
}

inline void bin(const StstDevice& s, StstHistogram& h, int64_t delta) {
    if (delta < 0) {
        ++h.tooSmall;  // a truncating division would put -width < delta < 0 in bin 0
        return;
    }
    if (delta >= static_cast<int64_t>(h.count) * h.width) {
        ++h.tooLarge;
        return;
    }
    // delta < 10^12: exact enough in double, corrected by one either way.
    int64_t q = static_cast<int64_t>(static_cast<double>(delta) * s.inverseWidth);
    if (q * h.width > delta)
        --q;
    else if ((q + 1) * h.width <= delta)
        ++q;
    ++h.binned;
    uint32_t& b = h.bins[static_cast<size_t>(q)];
    if (b != UINT32_MAX) ++b;
}

bool memoryFor(int count, int histograms) {
    return static_cast<uint64_t>(count) * sizeof(uint32_t) * static_cast<uint64_t>(histograms) <=
           tdcMemoryLimit();
}

// Makes the all-events histogram and every pair anew; false (nothing changed) when
// the memory cannot be had.
bool makeAll(StstDevice& s) {
    if (!memoryFor(s.count, INPUTS * INPUTS + 1)) return false;
    StstHistogram all;
    std::unique_ptr<StstHistogram> pairs[INPUTS][INPUTS];
    if (!makeBins(all, s.width, s.count)) return false;
    for (int a = 0; a < INPUTS; ++a)
        for (int b = 0; b < INPUTS; ++b) {
            pairs[a][b].reset(new StstHistogram);
            if (!makeBins(*pairs[a][b], s.width, s.count)) return false;
        }
    s.all = std::move(all);
    clearAll(s.all, true);
    for (int a = 0; a < INPUTS; ++a)
        for (int b = 0; b < INPUTS; ++b) {
            s.pairs[a][b] = std::move(pairs[a][b]);
            clearPair(s, *s.pairs[a][b], a, b, true);
        }
    for (uint32_t& p : s.present) p = 0xFFFFFFFFu;
    return true;
}

StstDevice* record(void** slots) {
    return slots ? static_cast<StstDevice*>(slots[UL_SLOT_STARTSTOP]) : nullptr;
}

}  // namespace

void startStopInit(void** slots) {
    auto* r = new StstDevice;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_STARTSTOP] = r;
}

void startStopDeInit(void** slots) {
    StstDevice* r = record(slots);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_STARTSTOP] = nullptr;
}

void startStopAddress(void** slots) {
    _currentDev = record(slots);
}

void startStopAddTimestamps(void** slots, const Timestamp* stamps, int count) {
    StstDevice* s = record(slots);
    if (!s || !s->enabled) return;
    for (int k = 0; k < count; ++k) {
        const int64_t t = stamps[k].time;
        const int c = stamps[k].channel;
        if (c == TICK_CHANNEL) {
            ++s->tickCount;
            ++s->all.ticks;
            continue;
        }
        if (c >= 100) continue;
        if (c < INPUTS) {
            // Stops of every present pair (a, c) with a pending start; input 1
            // bins every stop, from time 0 when no start is pending.
            const uint32_t bit = 1u << c;
            // An input's first stamp comes after every stamp seen so far.
            if (!(s->active & bit)) s->since[c] = s->active;
            uint32_t candidates = s->present[c] & (s->since[c] | bit | 1u);
            s->since[c] = 0;
            s->active |= bit;
            for (uint32_t m = s->active; m; m &= m - 1) s->since[__builtin_ctz(m)] |= bit;
            while (candidates) {
                int a = __builtin_ctz(candidates);
                candidates &= candidates - 1;
                StstHistogram& h = *s->pairs[a][c];
                bool pending =
                    s->lastSeq[a] > h.validSeq && (a == c || s->lastSeq[a] > s->lastSeq[c]);
                if (pending)
                    bin(*s, h, t - s->lastTime[a]);
                else if (a == 0)
                    bin(*s, h, t);
            }
            s->lastSeq[c] = ++s->seq;
            s->lastTime[c] = t;
            ++s->inputCount[c];
        }
        StstHistogram& all = s->all;
        if (all.lastStart != 0) bin(*s, all, t - all.lastStart);
        ++all.starts;
        ++all.stops;
        all.lastStart = t;
    }
}

extern "C" {

int TDC_enableStartStop(int on) {
    StstDevice* s = _currentDev;
    if (!s) return 12;
    {
        IMutexLocker lock(s->device->tsLock);
        if (on && !s->enabled) {
            if (!makeAll(*s)) return 10;
            s->enabled = 1;
        } else if (!on && s->enabled) {
            s->all.bins.reset();
            s->all.width = s->all.count = 0;
            for (auto& row : s->pairs)
                for (auto& p : row)
                    if (p) {
                        p->bins.reset();
                        p->width = p->count = 0;
                    }
            s->enabled = 0;
        }
    }
    if (on) baseUpdateStartPeriod(s->device->number);
    return 0;
}

int TDC_addHistogram(int startInput, int stopInput, int add) {
    StstDevice* s = _currentDev;
    if (!s) return 12;
    if (startInput < 1 || startInput > INPUTS || stopInput < 1 || stopInput > INPUTS) return 10;
    const int a = startInput - 1, b = stopInput - 1;
    {
        IMutexLocker lock(s->device->tsLock);
        std::unique_ptr<StstHistogram>& p = s->pairs[a][b];
        if (!add) {
            p.reset();
            s->present[b] &= ~(1u << a);
            return 0;
        }
        if (!p || !p->bins) {
            std::unique_ptr<StstHistogram> h(new StstHistogram);
            if (!memoryFor(s->count, 1) || !makeBins(*h, s->width, s->count)) return 10;
            p = std::move(h);
            clearPair(*s, *p, a, b, true);
            s->present[b] |= 1u << a;
        }
    }
    baseUpdateStartPeriod(s->device->number);
    return 0;
}

int TDC_setHistogramParams(int binWidth, int binCount) {
    StstDevice* s = _currentDev;
    if (!s) return 12;
    if (!s->enabled) return 13;
    if (binWidth < 1 || binWidth > 1000000 || binCount < 2 || binCount > 1000000) return 10;
    {
        IMutexLocker lock(s->device->tsLock);
        int histograms = 1;
        for (uint32_t p : s->present) histograms += __builtin_popcount(p);
        if (!memoryFor(binCount, histograms)) return 10;
        // All new bins first, so that a failure leaves every histogram as it was.
        StstHistogram all;
        std::unique_ptr<StstHistogram> pairs[INPUTS][INPUTS];
        if (!makeBins(all, binWidth, binCount)) return 10;
        for (int a = 0; a < INPUTS; ++a)
            for (int b = 0; b < INPUTS; ++b) {
                if (!s->pairs[a][b]) continue;
                pairs[a][b].reset(new StstHistogram);
                if (!makeBins(*pairs[a][b], binWidth, binCount)) return 10;
            }
        s->width = binWidth;
        s->count = binCount;
        s->inverseWidth = 1.0 / binWidth;
        s->all = std::move(all);
        clearAll(s->all, true);
        for (int a = 0; a < INPUTS; ++a)
            for (int b = 0; b < INPUTS; ++b) {
                if (!pairs[a][b]) continue;
                s->pairs[a][b] = std::move(pairs[a][b]);
                clearPair(*s, *s->pairs[a][b], a, b, true);
            }
    }
    baseUpdateStartPeriod(s->device->number);
    return 0;
}

int TDC_getHistogramParams(int* binWidth, int* binCount) {
    StstDevice* s = _currentDev;
    if (!s) return 12;
    if (binWidth) *binWidth = s->width;
    if (binCount) *binCount = s->count;
    return 0;
}

int TDC_clearAllHistograms(void) {
    StstDevice* s = _currentDev;
    if (!s) return 12;
    if (!s->enabled) return 13;
    {
        IMutexLocker lock(s->device->tsLock);
        clearAll(s->all);
        for (int a = 0; a < INPUTS; ++a)
            for (int b = 0; b < INPUTS; ++b)
                if (s->pairs[a][b]) clearPair(*s, *s->pairs[a][b], a, b);
    }
    baseUpdateStartPeriod(s->device->number);
    return 0;
}

int TDC_getHistogram(int startInput, int stopInput, int clear, int32_t* bins, int* binned,
                     int* tooSmall, int* tooLarge, int* starts, int* stops, int64_t* exposure) {
    StstDevice* s = _currentDev;
    if (!s) return 12;
    if (!s->enabled) return 13;
    const bool pair = startInput > 0 && stopInput > 0;
    if (pair && (startInput > INPUTS || stopInput > INPUTS)) return 10;
    IMutexLocker lock(s->device->tsLock);
    const int a = startInput - 1, b = stopInput - 1;
    StstHistogram* h = pair ? s->pairs[a][b].get() : &s->all;
    if (!h || !h->bins) return 10;
    uint64_t nStarts = pair ? s->inputCount[a] - h->startsBase : h->starts;
    uint64_t nStops = pair ? s->inputCount[b] - h->stopsBase : h->stops;
    uint64_t nTicks = pair ? s->tickCount - h->ticksBase : h->ticks;
    if (bins)
        for (int i = 0; i < h->count; ++i) bins[i] = clampInt(h->bins[static_cast<size_t>(i)]);
    if (binned) *binned = clampInt(h->binned);
    if (tooSmall) *tooSmall = clampInt(h->tooSmall);
    if (tooLarge) *tooLarge = clampInt(h->tooLarge);
    if (starts) *starts = clampInt(nStarts);
    if (stops) *stops = clampInt(nStops);
    if (exposure) *exposure = static_cast<int64_t>(nTicks) * EXPOSURE_PER_TICK;
    if (clear) {
        if (pair)
            clearPair(*s, *h, a, b);
        else
            clearAll(*h);
    }
    return 0;
}

}  // extern "C"
