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
//
// Channels come in at random, so the per-stamp work avoids branches on the data:
// a pair whose start is not pending goes through the same steps and adds zero.
// While few inputs are in use a stop visits every present pair of its column,
// the same inputs each time, instead of finding the pending ones. A stamp later
// than every start by the span of the bins or more (the common case when stamps
// come far apart against the bins) can only make intervals too large: it counts
// them and bins nothing, and the pairs of input 1 and of the stop with itself,
// whose start is known, take such stops from one counter per input.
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
// Up to this many inputs in use, a stop visits its whole column.
constexpr int DENSE_INPUTS = 6;

enum { BINNED, TOO_SMALL, TOO_LARGE };

struct FreeDeleter {
    void operator()(uint32_t* p) const { free(p); }
};

struct StstHistogram {
    std::unique_ptr<uint32_t[], FreeDeleter> bins;
    uint64_t validSeq = 0;
    uint64_t counts[3] = {};  // BINNED, TOO_SMALL, TOO_LARGE
    // Pairs (1, b) and (b, b): farStops[b] when made or cleared (see there).
    uint64_t farBase = 0;
    int width = 0;
    int count = 0;
    // Pairs: the input counters when the histogram was made or cleared.
    uint64_t startsBase = 0, stopsBase = 0, ticksBase = 0;
    // The all-events histogram counts for itself.
    uint64_t starts = 0, stops = 0, ticks = 0;
    int64_t lastStart = 0;
};

struct StstDevice {
    Device* device = nullptr;
    int enabled = 0;
    int width = 1;
    int count = 10000;
    // floor(d / width) = d * magic >> 62 for every d below count * width.
    uint64_t magic = uint64_t(1) << 62;
    StstHistogram all;
    // [start][stop]; a pair exists when its bit is set in present.
    StstHistogram pairs[INPUTS][INPUTS];
    uint32_t present[INPUTS] = {};  // bit a of present[b]: pair (a, b) exists
    // Per input, over the whole run.
    uint64_t seq = 0;  // stamps on inputs seen, the order of lastSeq
    uint64_t lastSeq[INPUTS] = {};
    int64_t lastTime[INPUTS] = {};
    uint64_t inputCount[INPUTS] = {};
    uint64_t tickCount = 0;
    int64_t latest = 0;  // the latest stamp on inputs and other channels, or 0
    // Stops on each input that closed only intervals too large for the bins. Each
    // was one more too large for the pair (1, b), which bins every stop, and for
    // (b, b), which bins every stop but the first after it was made or cleared:
    // bit b of selfFresh until then.
    uint64_t farStops[INPUTS] = {};
    uint32_t selfFresh = 0;
    // Bit a of since[b]: input a may have had a stamp after the last one on b, so
    // a start on a may be pending for b. Kept only while many inputs are in use.
    uint32_t since[INPUTS] = {};
    uint32_t active = 0;  // inputs seen at all
    bool sparse = false;  // more than DENSE_INPUTS in use: stops visit since only
};

StstDevice* _currentDev = nullptr;

bool exists(const StstDevice& s, int a, int b) {
    return (s.present[b] >> a) & 1u;
}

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
    for (uint64_t& n : h.counts) n = 0;
    h.startsBase = s.inputCount[a];
    h.stopsBase = s.inputCount[b];
    h.ticksBase = s.tickCount;
    h.validSeq = s.seq;
    h.farBase = s.farStops[b];
    if (a == b) s.selfFresh |= 1u << a;
    if (h.bins && !fresh) memset(h.bins.get(), 0, sizeof(uint32_t) * static_cast<size_t>(h.count));
}

void clearAll(StstHistogram& h, bool fresh = false) {
    for (uint64_t& n : h.counts) n = 0;
    h.starts = h.stops = h.ticks = 0;
    h.lastStart = 0;
    if (h.bins && !fresh) memset(h.bins.get(), 0, sizeof(uint32_t) * static_cast<size_t>(h.count));
}

uint64_t magicFor(int width) {
    // ceil(2^62 / width): the error d * width * (magic - 2^62 / width) / 2^62 stays
    // below 1 / width for d < 10^12 and width <= 10^6, so the floor is exact.
    const uint64_t one = uint64_t(1) << 62, w = static_cast<uint64_t>(width);
    return one / w + (one % w != 0);
}

// What binning needs of the device, copied out so that the stores into bins and
// counters cannot make the compiler read it again.
struct Binner {
    uint64_t range;  // count * width
    uint64_t magic;
};

// Bins delta when take is 1; with take 0 it adds nothing.
inline void bin(const Binner& z, StstHistogram& h, int64_t delta, uint64_t take) {
    const uint64_t d = static_cast<uint64_t>(delta);
    const uint64_t outside = d >= z.range;
    // A truncating division would put -width < delta < 0 in bin 0: too small.
    const uint64_t below = delta < 0;
    const uint64_t inside = take & (outside ^ 1);
    h.counts[BINNED] += inside;
    h.counts[TOO_SMALL] += take & below;
    h.counts[TOO_LARGE] += take & outside & (below ^ 1);
    if (inside) {
        const uint64_t q =
            static_cast<uint64_t>((static_cast<unsigned __int128>(d) * z.magic) >> 62);
        uint32_t& b = h.bins[q];
        b += b != UINT32_MAX;
    }
}

// The stop on input c at time t of the pairs (a, c) for every a of candidates
// (a superset of the pairs with a pending start, with input 1).
inline void stop(StstDevice& s, const Binner& z, int c, int64_t t, uint32_t candidates) {
    const uint64_t stopSeq = s.lastSeq[c];
    while (candidates) {
        const int a = __builtin_ctz(candidates);
        candidates &= candidates - 1;
        StstHistogram& h = s.pairs[a][c];
        const uint64_t startSeq = s.lastSeq[a];
        const uint64_t pending = (startSeq > h.validSeq) & ((a == c) | (startSeq > stopSeq));
        const int64_t start = s.lastTime[a] & (0 - static_cast<int64_t>(pending));
        bin(z, h, t - start, pending | (a == 0));
    }
}

// The same when every interval is too large, for the pairs (a, c) of others
// (without input 1 and c, which farStops counts).
inline void farStop(StstDevice& s, int c, uint32_t others) {
    const uint64_t stopSeq = s.lastSeq[c];
    while (others) {
        const int a = __builtin_ctz(others);
        others &= others - 1;
        StstHistogram& h = s.pairs[a][c];
        const uint64_t startSeq = s.lastSeq[a];
        h.counts[TOO_LARGE] += (startSeq > h.validSeq) & (startSeq > stopSeq);
    }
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
    std::unique_ptr<StstHistogram[]> pairs(new StstHistogram[INPUTS * INPUTS]);
    if (!makeBins(all, s.width, s.count)) return false;
    for (int i = 0; i < INPUTS * INPUTS; ++i)
        if (!makeBins(pairs[i], s.width, s.count)) return false;
    s.all = std::move(all);
    clearAll(s.all, true);
    for (int a = 0; a < INPUTS; ++a)
        for (int b = 0; b < INPUTS; ++b) {
            s.pairs[a][b] = std::move(pairs[a * INPUTS + b]);
            clearPair(s, s.pairs[a][b], a, b, true);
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
    const Binner z{static_cast<uint64_t>(s->count) * static_cast<uint64_t>(s->width), s->magic};
    StstHistogram& all = s->all;
    int64_t allLast = all.lastStart, latest = s->latest;
    uint64_t seq = s->seq, allStamps = 0, allFar = 0;
    for (int k = 0; k < count; ++k) {
        const int64_t t = stamps[k].time;
        const int c = stamps[k].channel;
        if (c == TICK_CHANNEL) {
            ++s->tickCount;
            ++all.ticks;
            continue;
        }
        if (c >= 100) continue;
        if (t <= latest) {
            // Stamps went back: latest becomes the latest of the starts that remain.
            latest = allLast > 0 ? allLast : 0;
            for (int64_t last : s->lastTime) latest = last > latest ? last : latest;
        }
        // No start is later than latest (nor than time 0), so no interval this
        // stamp closes can fall into the bins: only counters change.
        const bool far = t > latest && static_cast<uint64_t>(t - latest) >= z.range;
        if (c < INPUTS) {
            const uint32_t bit = 1u << c;
            if (!(s->active & bit)) {
                // An input's first stamp comes after every stamp seen so far.
                s->since[c] = s->active;
                s->active |= bit;
                if (!s->sparse && __builtin_popcount(s->active) > DENSE_INPUTS) {
                    // Every input may have had a stamp after every other.
                    for (uint32_t& m : s->since) m = ~0u;
                    s->sparse = true;
                }
            }
            const uint32_t candidates =
                s->present[c] & (s->sparse ? s->since[c] | bit | 1u : s->active | 1u);
            if (s->sparse) {
                s->since[c] = 0;
                // Inputs not yet in use gain bits too; their first stamp sets theirs.
                for (uint32_t& m : s->since) m |= bit;
            }
            if (s->selfFresh & bit) {
                // No start pending for (c, c): farStops must not count this one.
                if (far && c != 0) ++s->pairs[c][c].farBase;
                s->selfFresh &= ~bit;
            }
            if (far) {
                ++s->farStops[c];
                // Without the sparse filter, the same inputs every time: the loop
                // does not depend on the data. c itself adds nothing there.
                farStop(*s, c, candidates & ~1u & (s->sparse ? ~bit : ~0u));
            } else {
                stop(*s, z, c, t, candidates);
            }
            s->lastSeq[c] = ++seq;
            s->lastTime[c] = t;
            ++s->inputCount[c];
        }
        if (far)
            allFar += allLast != 0;
        else
            bin(z, all, t - allLast, allLast != 0);
        ++allStamps;
        allLast = t;
        latest = t > latest ? t : latest;
    }
    s->seq = seq;
    s->latest = latest;
    all.lastStart = allLast;
    all.starts += allStamps;
    all.stops += allStamps;
    all.counts[TOO_LARGE] += allFar;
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
                for (StstHistogram& p : row) {
                    p.bins.reset();
                    p.width = p.count = 0;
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
        StstHistogram& p = s->pairs[a][b];
        if (!add) {
            p = StstHistogram();
            s->present[b] &= ~(1u << a);
            return 0;
        }
        if (!(s->present[b] & (1u << a)) || !p.bins) {
            StstHistogram h;
            if (!memoryFor(s->count, 1) || !makeBins(h, s->width, s->count)) return 10;
            p = std::move(h);
            clearPair(*s, p, a, b, true);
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
        std::unique_ptr<StstHistogram[]> pairs(new StstHistogram[INPUTS * INPUTS]);
        if (!makeBins(all, binWidth, binCount)) return 10;
        for (int a = 0; a < INPUTS; ++a)
            for (int b = 0; b < INPUTS; ++b)
                if (exists(*s, a, b) && !makeBins(pairs[a * INPUTS + b], binWidth, binCount))
                    return 10;
        s->width = binWidth;
        s->count = binCount;
        s->magic = magicFor(binWidth);
        s->all = std::move(all);
        clearAll(s->all, true);
        for (int a = 0; a < INPUTS; ++a)
            for (int b = 0; b < INPUTS; ++b) {
                if (!exists(*s, a, b)) continue;
                s->pairs[a][b] = std::move(pairs[a * INPUTS + b]);
                clearPair(*s, s->pairs[a][b], a, b, true);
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
                if (exists(*s, a, b)) clearPair(*s, s->pairs[a][b], a, b);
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
    StstHistogram* h = !pair ? &s->all : exists(*s, a, b) ? &s->pairs[a][b] : nullptr;
    if (!h || !h->bins) return 10;
    uint64_t nStarts = pair ? s->inputCount[a] - h->startsBase : h->starts;
    uint64_t nStops = pair ? s->inputCount[b] - h->stopsBase : h->stops;
    uint64_t nTicks = pair ? s->tickCount - h->ticksBase : h->ticks;
    if (bins)
        for (int i = 0; i < h->count; ++i) bins[i] = clampInt(h->bins[static_cast<size_t>(i)]);
    if (binned) *binned = clampInt(h->counts[BINNED]);
    if (tooSmall) *tooSmall = clampInt(h->counts[TOO_SMALL]);
    uint64_t nTooLarge = h->counts[TOO_LARGE];
    if (pair && (a == 0 || a == b)) nTooLarge += s->farStops[b] - h->farBase;
    if (tooLarge) *tooLarge = clampInt(nTooLarge);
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
