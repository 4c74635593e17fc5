#include "tdc56.h"

#include <cmath>
#include <cstring>

#include "detail/tdc56core.h"
#include "trace.h"

using namespace tdc56detail;

namespace {

constexpr uint8_t MARKER_CHANNELS[9] = {100, 101, 102, 103, 104, 200, 201, 202, 203};

void clearPending(Tdc56Instance* inst) {
    inst->queue.clear();
    inst->count = 0;
}

// The width times are folded into; 0 when they are not folded.
int64_t foldWidth(const Tdc56Instance* inst) {
    if (inst->divider <= 1 || inst->startPeriod == 0) return 0;
    return inst->startPeriod / inst->divider;
}

// Fills in the start events the device's divider left out, between the last
// real start and the raw time, at multiples of the measured period / divider.
void addVirtualStarts(Tdc56Instance* inst) {
    const double step = static_cast<double>(inst->measuredPeriod) / inst->divider;
    const double since = static_cast<double>(wrapSub(inst->time, inst->lastStart));
    int32_t k = inst->virtualIndex;
    while (k < inst->divider && since >= (k + 1) * step) {
        const double at = std::trunc((k + 1) * step);
        const int64_t offset = at >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(at);
        addEvent(inst, wrapAdd(inst->lastStart, offset), 0);
        inst->virtualIndex = ++k;
    }
}

}  // namespace

namespace tdc56detail {

void addToQueue(Tdc56Instance* inst, int64_t time, uint8_t channel) {
    inst->queue.push_back({wrapAdd(time, inst->offsets[channel]), inst->queueSeq++, channel});
    std::push_heap(inst->queue.begin(), inst->queue.end(), queueAfter);
}

void addDividedEvent(Tdc56Instance* inst, uint8_t channel, int startChannel) {
    int64_t t = inst->time;
    if (inst->startPeriod != 0) {
        const int64_t width = foldWidth(inst);
        if (width > 0) {
            t %= width;
            if (t < 0) t += width;
        }
    } else if (inst->measuredPeriod > 0) {
        addVirtualStarts(inst);
    }
    if (channel == startChannel) {
        if (inst->lastStart != 0) inst->measuredPeriod = wrapSub(inst->time, inst->lastStart);
        inst->lastStart = inst->time;
        inst->virtualIndex = 0;
    }
    addEvent(inst, t, channel);
}

}  // namespace tdc56detail

extern "C" {

int tdc56MarkerChannel(int maskBit) {
    return maskBit >= 0 && maskBit < 9 ? MARKER_CHANNELS[maskBit] : -1;
}

int tdc56MarkerBit(int channel) {
    for (int bit = 0; bit < 9; ++bit)
        if (MARKER_CHANNELS[bit] == channel) return bit;
    return -1;
}

Tdc56Instance* tdc56Init(void) {
    auto* inst = new Tdc56Instance();
    return tdc56Reset(inst);
}

void tdc56DeInit(Tdc56Instance* inst) { delete inst; }

Tdc56Instance* tdc56Reset(Tdc56Instance* inst) {
    inst->time = 0;
    inst->base = -1;
    inst->lastStart = 0;
    inst->measuredPeriod = 0;
    inst->startPeriod = 0;
    inst->savedWord = 0;
    inst->hasSavedWord = false;
    inst->virtualIndex = 0;
    inst->count = 0;
    inst->encoderLast = 0;
    inst->divider = 1;
    inst->sorting = false;
    // With sorting off nothing reads the queue, and switching it on empties it.
    inst->queue.clear();
    return inst;
}

void tdc56SetOffsets(Tdc56Instance* inst, const int32_t* offsets) {
    bool sorting = false;
    if (offsets) {
        std::memcpy(inst->offsets, offsets, sizeof inst->offsets);
        for (int32_t o : inst->offsets) sorting = sorting || o != 0;
    }
    if (sorting != inst->sorting) clearPending(inst);
    inst->sorting = sorting;
}

void tdc56SetDivider(Tdc56Instance* inst, int32_t divider) {
    inst->divider = divider;
    traceError(divider <= 1 || inst->startPeriod == 0 || foldWidth(inst) > 0,
               "Start period %lld below sync divider %d: times are not folded",
               static_cast<long long>(inst->startPeriod), divider);
}

int32_t tdc56GetDivider(Tdc56Instance* inst) { return inst->divider; }

void tdc56SetStartPeriod(Tdc56Instance* inst, int64_t period) {
    if (traceError(period == 0 || (period > 0 && period >= inst->divider),
                   "Start period %lld below sync divider %d refused",
                   static_cast<long long>(period), inst->divider))
        return;
    inst->startPeriod = period;
}

void tdc56Push(Tdc56Instance* inst, int64_t time, uint8_t channel) {
    addEvent(inst, time, channel);
}

void tdc56Flush(Tdc56Instance* inst) { clearPending(inst); }

bool tdc56GetActive(Tdc56Instance* inst) { return inst->sorting || inst->divider > 1; }

int tdc56Pop(Tdc56Instance* inst, PpTimest* out) {
    if (inst->sorting) {
        // A heap gives the order a full sort of the queue would, for the few
        // events that are ready, without sorting the waiting ones again.
        auto& q = inst->queue;
        int n = 0;
        while (!q.empty() && n < TDC56_RING_SIZE && q.front().time <= inst->time) {
            out[n].time = q.front().time;
            out[n].channel = q.front().channel;
            ++n;
            std::pop_heap(q.begin(), q.end(), queueAfter);
            q.pop_back();
        }
        return n;
    }
    const int32_t count = inst->count;
    const int n = count < TDC56_RING_SIZE ? count : TDC56_RING_SIZE;
    std::memcpy(out, inst->ring, sizeof(PpTimest) * static_cast<size_t>(n));
    traceError(count <= TDC56_RING_SIZE, "Sorting queue overflow: %d", count);
    inst->count = 0;
    return n;
}

}  // extern "C"
