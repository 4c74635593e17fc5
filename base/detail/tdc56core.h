#pragma once
// The event path shared by every time-tag decoder: the sync divider, the
// offsets with the sorting queue, and the result ring. Private to the codec.

#include <algorithm>
#include <cstdint>

#include "base/tdc56.h"

namespace tdc56detail {

// Stream times are device data: arithmetic on them wraps instead of overflowing.
inline int64_t wrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

inline void addToRing(Tdc56Instance* inst, int64_t time, uint8_t channel) {
    int32_t c = inst->count;
    if (c < TDC56_RING_SIZE) {
        inst->ring[c].time = time;
        inst->ring[c].channel = channel;
        inst->count = c + 1;
    } else if (c < INT32_MAX) {
        inst->count = c + 1;  // dropped, but counted for the overflow report
    }
}

inline void addToQueue(Tdc56Instance* inst, int64_t time, uint8_t channel) {
    inst->queue.push(wrapAdd(time, inst->offsets[channel]), channel);
}

// Any event of a decoder or of tdc56Push, after the divider step.
inline void addEvent(Tdc56Instance* inst, int64_t time, uint8_t channel) {
    if (inst->sorting && channel < TDC56_CHANNELS)
        addToQueue(inst, time, channel);
    else
        addToRing(inst, time, channel);
}

// The divider step and the add for one data event at the raw time inst->time;
// startChannel < 0 for formats without a start input.
void addDividedEvent(Tdc56Instance* inst, uint8_t channel, int startChannel);

// The common case decoders test once per packet: events go straight to the ring.
inline bool plainPath(const Tdc56Instance* inst) {
    return !inst->sorting && inst->divider <= 1;
}

inline void addDataEvent(Tdc56Instance* inst, uint8_t channel, int startChannel) {
    if (inst->divider > 1)
        addDividedEvent(inst, channel, startChannel);
    else
        addEvent(inst, inst->time, channel);
}

// Marker channel of mask bit 0..8 (REQUIRES: bit in range); inline so that the
// decoders' packet loops hold no call.
inline uint8_t markerChannel(int bit) {
    static constexpr uint8_t channels[9] = {100, 101, 102, 103, 104, 200, 201, 202, 203};
    return channels[bit];
}

// Marker codes of formats 52 and 60b (33..41) to mask bits; -1 for other codes.
inline int markerBitOfCode(uint32_t code) {
    static constexpr int8_t bits[9] = {0, 1, 2, 3, 5, 6, 7, 8, 4};  // codes 33..41
    return code >= 33 && code <= 41 ? bits[code - 33] : -1;
}

inline void addMarkerCode(Tdc56Instance* inst, uint32_t code, uint32_t markerMask) {
    int bit = markerBitOfCode(code);
    if (bit >= 0 && (markerMask >> bit & 1u)) addToRing(inst, inst->time, markerChannel(bit));
}

}  // namespace tdc56detail
