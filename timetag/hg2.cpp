// Heralded g2: for every herald event the events of two detectors within a window
// of delays around it, the herald-detector and triple histograms, the matrix of
// triple coincidences and the heralded second-order correlation. A herald is
// evaluated once either detector has an event at or after the end of its window:
// batches come in time order, so no later event can still fall inside it.
#include "timetag/detail/hg2.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr uint32_t RING = 1u << 20;
constexpr uint32_t RING_MASK = RING - 1;

struct Ring {
    std::unique_ptr<int64_t[]> times;
    uint32_t write = 0;
    uint32_t start = 0;  // A: the next herald to evaluate; B, C: the window start

    void push(int64_t t) {
        times[write] = t;
        write = (write + 1) & RING_MASK;
        if (write == start) start = (start + 1) & RING_MASK;  // the oldest is dropped
    }
    bool empty() const { return start == write; }
    int64_t newest() const { return times[(write - 1) & RING_MASK]; }
};

struct Hg2Device {
    Device* device = nullptr;
    int enabled = 0;
    int width = 1;
    int count = 511;
    int inputs[3] = {1, 2, 3};  // herald, detector 2, detector 3
    Ring a, b, c;
    std::vector<int64_t> heraldHist;  // H_C
    std::vector<int64_t> tripleHist;  // H_BC
    std::vector<int64_t> matrix;      // M, row by row
    int64_t heralds = 0;              // N_H
    int64_t coincidences = 0;         // N_HB
};

Hg2Device* _currentDev = nullptr;

Hg2Device* record(void** slots) {
    return slots ? static_cast<Hg2Device*>(slots[UL_SLOT_HG2]) : nullptr;
}

uint64_t bytesFor(int n) {
    return 3ull * RING * sizeof(int64_t) +
           (static_cast<uint64_t>(n) * static_cast<uint64_t>(n) + 2ull * n) * sizeof(int64_t);
}

void clear(Hg2Device& g) {
    g.heralds = g.coincidences = 0;
    std::fill(g.heraldHist.begin(), g.heraldHist.end(), 0);
    std::fill(g.tripleHist.begin(), g.tripleHist.end(), 0);
    std::fill(g.matrix.begin(), g.matrix.end(), 0);
}

// REQUIRES: tsLock held. With buffers false releases everything; with true makes
// new rings, histograms and matrix for bin count n, or returns false (nothing
// changed) when the memory cannot be had.
bool reset(Hg2Device& g, bool buffers, int n) {
    if (!buffers) {
        g.a = Ring();
        g.b = Ring();
        g.c = Ring();
        g.heraldHist = std::vector<int64_t>();
        g.tripleHist = std::vector<int64_t>();
        g.matrix = std::vector<int64_t>();
        clear(g);
        return true;
    }
    if (bytesFor(n) > tdcMemoryLimit()) return false;
    Ring rings[3];
    std::vector<int64_t> hc, hbc, m;
    try {
        for (Ring& r : rings) r.times.reset(new int64_t[RING]);
        hc.assign(static_cast<size_t>(n), 0);
        hbc.assign(static_cast<size_t>(n), 0);
        m.assign(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    g.a = std::move(rings[0]);
    g.b = std::move(rings[1]);
    g.c = std::move(rings[2]);
    g.heraldHist.swap(hc);
    g.tripleHist.swap(hbc);
    g.matrix.swap(m);
    clear(g);
    return true;
}

void evaluate(Hg2Device& g) {
    const int n = g.count, h = n / 2, w = g.width;
    const int64_t window = static_cast<int64_t>(n) * w / 2 + 1;
    auto inside = [&](int index) { return index >= -h && index + h <= n - 1; };
    while (!g.a.empty()) {
        const int64_t t = g.a.times[g.a.start];
        for (Ring* r : {&g.b, &g.c})
            while (!r->empty() && r->times[r->start] + window < t)
                r->start = (r->start + 1) & RING_MASK;
        if (g.b.empty() && g.c.empty()) return;
        // Wait until a detector has gone past the window: no later event falls in it.
        bool bPast = !g.b.empty() && g.b.newest() >= t + window;
        bool cPast = !g.c.empty() && g.c.newest() >= t + window;
        if (!bPast && !cPast) return;
        ++g.heralds;
        for (uint32_t i = g.b.start; i != g.b.write; i = (i + 1) & RING_MASK) {
            int bi = hg2DelayIndex(g.b.times[i] - t, w);
            if (bi < -h) continue;
            if (!inside(bi)) break;
            if (bi == 0) ++g.coincidences;
            int64_t* row = &g.matrix[static_cast<size_t>(bi + h) * static_cast<size_t>(n)];
            for (uint32_t k = g.c.start; k != g.c.write; k = (k + 1) & RING_MASK) {
                int ci = hg2DelayIndex(g.c.times[k] - t, w);
                if (ci < -h) continue;
                if (!inside(ci)) break;
                ++row[ci + h];
                if (bi == 0) ++g.tripleHist[static_cast<size_t>(ci + h)];
            }
        }
        for (uint32_t k = g.c.start; k != g.c.write; k = (k + 1) & RING_MASK) {
            int ci = hg2DelayIndex(g.c.times[k] - t, w);
            if (ci < -h) continue;
            if (!inside(ci)) break;
            ++g.heraldHist[static_cast<size_t>(ci + h)];
        }
        g.a.start = (g.a.start + 1) & RING_MASK;
    }
}

}  // namespace

int hg2DelayIndex(int64_t delta, int width) {
    double y = static_cast<double>(delta) / width - 0.5;
    // Far outside any window: kept inside int, and still outside.
    if (y > 1e9) return INT_MAX;
    if (y < -1e9) return INT_MIN;
    return y > 0 ? static_cast<int>(y) + 1 : static_cast<int>(y);
}

void hg2Init(void** slots) {
    auto* r = new Hg2Device;
    r->device = static_cast<Device*>(slots[UL_SLOT_DEVICE]);
    slots[UL_SLOT_HG2] = r;
}

void hg2DeInit(void** slots) {
    Hg2Device* r = record(slots);
    if (_currentDev == r) _currentDev = nullptr;
    delete r;
    slots[UL_SLOT_HG2] = nullptr;
}

void hg2Address(void** slots) {
    _currentDev = record(slots);
}

void hg2AddTimestamps(void** slots, const Timestamp* stamps, int count) {
    Hg2Device* g = record(slots);
    if (!g || !g->enabled || !g->a.times) return;
    for (int k = 0; k < count; ++k) {
        const int input = stamps[k].channel + 1;
        if (input == g->inputs[0])
            g->a.push(stamps[k].time);
        else if (input == g->inputs[1])
            g->b.push(stamps[k].time);
        else if (input == g->inputs[2])
            g->c.push(stamps[k].time);
    }
    evaluate(*g);
}

extern "C" {

int TDC_enableHg2(int on) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (on == g->enabled) return 0;
    {
        IMutexLocker lock(g->device->tsLock);
        if (!reset(*g, on != 0, g->count)) return 10;
        g->enabled = on;
    }
    baseUpdateStartPeriod(g->device->number);
    return 0;
}

int TDC_setHg2Params(int binWidth, int binCount) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (binCount < 16 || binCount > 65536 || binWidth < 1 || binWidth > 1048576) return 10;
    {
        // The evaluation reads width and count on the receive thread: they change
        // together with the buffers made for them.
        IMutexLocker lock(g->device->tsLock);
        if (g->enabled && !reset(*g, true, binCount)) return 10;
        g->width = binWidth;
        g->count = binCount;
    }
    if (g->enabled) baseUpdateStartPeriod(g->device->number);
    return 0;
}

int TDC_getHg2Params(int* binWidth, int* binCount) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (binWidth) *binWidth = g->width;
    if (binCount) *binCount = g->count;
    return 0;
}

int TDC_setHg2Input(int herald, int input2, int input3) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    for (int i : {herald, input2, input3})
        if (i < 1 || i > 32) return 10;
    IMutexLocker lock(g->device->tsLock);
    g->inputs[0] = herald;
    g->inputs[1] = input2;
    g->inputs[2] = input3;
    if (g->enabled) clear(*g);
    return 0;
}

int TDC_getHg2Input(int* herald, int* input2, int* input3) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (herald) *herald = g->inputs[0];
    if (input2) *input2 = g->inputs[1];
    if (input3) *input3 = g->inputs[2];
    return 0;
}

int TDC_resetHg2Correlations(void) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (!g->enabled) return 13;
    IMutexLocker lock(g->device->tsLock);
    clear(*g);
    return 0;
}

int TDC_calcHg2G2(double* g2, int* size, int clearAfter) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (!g->enabled) return 13;
    const int n = g->count;
    if (g2 && (!size || *size < n)) return 10;
    IMutexLocker lock(g->device->tsLock);
    if (g2) {
        for (int j = 0; j < n; ++j) {
            int64_t hc = g->heraldHist[static_cast<size_t>(j)];
            g2[j] = hc != 0 && g->coincidences != 0
                        ? static_cast<double>(g->heralds) / static_cast<double>(g->coincidences) *
                              static_cast<double>(g->tripleHist[static_cast<size_t>(j)]) /
                              static_cast<double>(hc)
                        : 0.0;
        }
        *size = n;
    }
    if (clearAfter) clear(*g);
    return 0;
}

int TDC_calcHg2Tcp1D(int64_t* matrix, int* size, int clearAfter) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (!g->enabled) return 13;
    const int64_t cells = static_cast<int64_t>(g->count) * g->count;
    if (matrix && (!size || *size < cells)) return 10;
    IMutexLocker lock(g->device->tsLock);
    if (matrix) {
        memcpy(matrix, g->matrix.data(), sizeof(int64_t) * static_cast<size_t>(cells));
        *size = static_cast<int>(cells);
    }
    if (clearAfter) clear(*g);
    return 0;
}

int TDC_calcHg2Tcp(int64_t** rows, int clearAfter) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (!g->enabled) return 13;
    IMutexLocker lock(g->device->tsLock);
    if (rows) {
        const size_t n = static_cast<size_t>(g->count);
        for (size_t i = 0; i < n; ++i)
            if (rows[i]) memcpy(rows[i], &g->matrix[i * n], sizeof(int64_t) * n);
    }
    if (clearAfter) clear(*g);
    return 0;
}

int TDC_getHg2Raw(int64_t* heralds, int64_t* coincidences, int64_t* tripleHistogram,
                  int64_t* heraldHistogram, int* size) {
    Hg2Device* g = _currentDev;
    if (!g) return 12;
    if (!g->enabled) return 13;
    const int n = g->count;
    if ((tripleHistogram || heraldHistogram) && (!size || *size < n)) return 10;
    IMutexLocker lock(g->device->tsLock);
    if (heralds) *heralds = g->heralds;
    if (coincidences) *coincidences = g->coincidences;
    if (tripleHistogram)
        memcpy(tripleHistogram, g->tripleHist.data(), sizeof(int64_t) * static_cast<size_t>(n));
    if (heraldHistogram)
        memcpy(heraldHistogram, g->heraldHist.data(), sizeof(int64_t) * static_cast<size_t>(n));
    return 0;
}

}  // extern "C"
