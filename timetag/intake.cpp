// Time-stamp intake: the callbacks of the device events, the one processing
// routine every batch passes, the ring of last time stamps and the counter store.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/tdc56.h"
#include "timetag/chronolib.h"
#include "timetag/detail/modules.h"
#include "timetag/detail/tdcdevice.h"
#include "timetag/detail/ullayer.h"

namespace {

constexpr int RING_MAX = 1000000;

Device* deviceOf(void** slots) {
    return slots ? static_cast<Device*>(slots[UL_SLOT_DEVICE]) : nullptr;
}

// Pops what the decoder holds and processes it; the number popped. Without
// sorting the stamps are processed where the decoder put them.
int popAndProcess(void** slots, Device* d) {
    const Timestamp* stamps = nullptr;
    int n = tdc56Take(d->decoder.get(), &stamps);
    if (n < 0) {
        n = tdc56Pop(d->decoder.get(), d->batch.get());
        stamps = d->batch.get();
    }
    if (n > 0) processCorrectedTimestamps(slots, stamps, n);
    return n;
}

// The ring is larger than the caches: stores of the times that bypass them
// need not read each line before writing it, and nothing reads the ring on the
// intake path. (Streaming the channels too, eight at a time, gained nothing.)
// Two stamps at a time give a whole 16-byte store of times, and sixteen give
// one store of their channels.
void copyToRing(int64_t* times, uint8_t* channels, const Timestamp* from, int n) {
    int k = 0;
#ifdef __SSE2__
    for (; k < n && (reinterpret_cast<uintptr_t>(times + k) & 15) != 0; ++k) {
        _mm_stream_si64(reinterpret_cast<long long*>(times + k), from[k].time);
        channels[k] = from[k].channel;
    }
    // The channel is the low byte of a stamp's second half; the rest is padding.
    const __m128i channelByte = _mm_set1_epi64x(0xFF);
    for (; k + 16 <= n; k += 16) {
        __m128i four[4];  // the channels of stamps 4j .. 4j + 3 in 32-bit lanes
        for (int j = 0; j < 4; ++j) {
            __m128i two[2];
            for (int h = 0; h < 2; ++h) {
                const Timestamp* at = from + k + 4 * j + 2 * h;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
                _mm_stream_si128(reinterpret_cast<__m128i*>(times + (at - from)),
                                 _mm_unpacklo_epi64(a, b));
                two[h] = _mm_shuffle_epi32(_mm_and_si128(_mm_unpackhi_epi64(a, b), channelByte),
                                           _MM_SHUFFLE(3, 1, 2, 0));
            }
            four[j] = _mm_unpacklo_epi64(two[0], two[1]);
        }
        const __m128i low = _mm_packs_epi32(four[0], four[1]);
        const __m128i high = _mm_packs_epi32(four[2], four[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(channels + k), _mm_packus_epi16(low, high));
    }
    for (; k < n; ++k) {
        _mm_stream_si64(reinterpret_cast<long long*>(times + k), from[k].time);
        channels[k] = from[k].channel;
    }
#else
    for (; k < n; ++k) {
        times[k] = from[k].time;
        channels[k] = from[k].channel;
    }
#endif
}

void appendToRing(Device* d, const Timestamp* stamps, int count) {
    uint8_t* channels = d->ringChannels.get();
    int pos = d->ringPos;
    for (int i = 0; i < count;) {
        const int n = std::min(count - i, d->ringSize - pos);
        copyToRing(d->ringTimes.get() + pos, channels + pos, stamps + i, n);
        i += n;
        pos += n;
        if (pos == d->ringSize) pos = 0;
    }
#ifdef __SSE2__
    // Streamed stores are not ordered with the unlock that publishes them.
    _mm_sfence();
#endif
    d->ringPos = pos;
    d->ringFill = static_cast<int>(std::min<int64_t>(int64_t(d->ringFill) + count, d->ringSize));
}

}  // namespace

void processCorrectedTimestamps(void** slots, const Timestamp* stamps, int count) {
    Device* d = deviceOf(slots);
    if (!d || count <= 0) return;
    if (!d->frozen) {
        startStopAddTimestamps(slots, stamps, count);
        lifetmAddTimestamps(slots, stamps, count);
        hbtAddTimestamps(slots, stamps, count);
        hg2AddTimestamps(slots, stamps, count);
        if (d->ringSize > 0) appendToRing(d, stamps, count);
    }
    writeTimestampsToFile(slots, stamps, count);
}

void inputTimestamps(void** slots, const int64_t* times, const uint8_t* channels, int count) {
    Device* d = deviceOf(slots);
    if (!d) return;
    IMutexLocker lock(d->tsLock);
    int pending = 0;
    bool poppedLast = false;
    for (int i = 0; i < count; ++i) {
        tdc56Push(d->decoder.get(), times[i], channels[i]);
        poppedLast = false;
        if (++pending > TDC_BATCH - 1) {
            pending -= popAndProcess(slots, d);
            poppedLast = true;
        }
    }
    if (!poppedLast) popAndProcess(slots, d);
}

void timestampCallback(void** slots, int, int count, int, const int* data) {
    Device* d = deviceOf(slots);
    if (!d) return;
    IMutexLocker lock(d->tsLock);
    if (!d->intakeOn) return;
    tdc56Decode60b(d->decoder.get(), reinterpret_cast<const uint8_t*>(data), count,
                   static_cast<uint32_t>(d->markerMask));
    popAndProcess(slots, d);
}

void coincCounterCallback(void** slots, int address, int count, int, const int* data) {
    Device* d = deviceOf(slots);
    if (!d) return;
    const bool small = d->devType == 3;
    const bool setA = address == 3842;  // the later part of the values
    int first = setA ? (small ? 5 : 33) : 0;
    int length = setA ? (small ? 11 : 26) : (small ? 5 : 33);
    IMutexLocker lock(d->counterLock);
    int copied = count > 0 ? std::min(count, length) : 0;
    for (int i = 0; i < length; ++i) d->counterValues[first + i] = i < copied ? data[i] : -1;
    if (setA) ++d->counterUpdates;
}

void dataLostCallback(void** slots, int address, int count, int, const int* data) {
    Device* d = deviceOf(slots);
    if (!d) return;
    int lost = count > 0 && data[0] > 0 ? 1 : 0;
    if (address == 272)
        d->dataLost272 = lost;
    else
        d->dataLost271 = lost;
    if (d->dataLost272 || d->dataLost271) d->dataLostLatch = 1;
}

extern "C" {

int TDC_getDataLost(int* lost) {
    Device* d = tdcCurrentDevice();
    if (!d) return 0;
    int latch = d->dataLostLatch.exchange(0);
    if (lost) *lost = d->dataLost272 || d->dataLost271 ? 1 : latch;
    return 0;
}

int TDC_setTimestampBufferSize(int size) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (size < 1 || size > RING_MAX) return 10;
    IMutexLocker lock(d->tsLock);
    d->ringTimes.reset();
    d->ringChannels.reset();
    d->ringSize = d->ringFill = d->ringPos = 0;
    d->ringTimes.reset(new (std::nothrow) int64_t[static_cast<size_t>(size)]);
    d->ringChannels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!d->ringTimes || !d->ringChannels) {
        d->ringTimes.reset();
        d->ringChannels.reset();
        return 10;
    }
    d->ringSize = size;
    return 0;
}

int TDC_getTimestampBufferSize(int* size) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    IMutexLocker lock(d->tsLock);
    if (size) *size = d->ringSize;
    return 0;
}

int TDC_getLastTimestamps(int reset, int64_t* times, uint8_t* channels, int* valid) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    IMutexLocker lock(d->tsLock);
    int pos = d->ringPos, size = d->ringSize;
    // Oldest first: after a wrap the entries from the position on are older.
    int n = d->ringFill > pos ? size : pos;
    int older = d->ringFill > pos ? size - pos : 0;
    int start = d->ringFill > pos ? pos : 0;
    if (times && n > 0) {
        memcpy(times, d->ringTimes.get() + start, sizeof(int64_t) * static_cast<size_t>(older));
        memcpy(times + older, d->ringTimes.get(), sizeof(int64_t) * static_cast<size_t>(pos));
    }
    if (channels && n > 0) {
        memcpy(channels, d->ringChannels.get() + start, static_cast<size_t>(older));
        memcpy(channels + older, d->ringChannels.get(), static_cast<size_t>(pos));
    }
    if (valid) *valid = n;
    if (reset) d->ringFill = d->ringPos = 0;
    return 0;
}

int TDC_getCoincCounters(int* values, int* updates) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (!values) return 10;
    IMutexLocker lock(d->counterLock);
    int n = d->devType == 3 ? 16 : TDC_COUNTERS;
    memcpy(values, d->counterValues, sizeof(int) * static_cast<size_t>(n));
    if (updates) *updates = d->counterUpdates;
    d->counterUpdates = 0;
    return 0;
}

int TDC_freezeBuffers(int freeze) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    IMutexLocker lock(d->tsLock);
    d->frozen = freeze;
    return 0;
}

int TDC_enableTdcInput(int on) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    IMutexLocker lock(d->tsLock);
    d->intakeOn = on;
    return 0;
}

int TDC_inputTimestamps(const int64_t* times, const uint8_t* channels, int count) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if (count > 0 && (!times || !channels)) return 10;
    if (count > 0) inputTimestamps(UL_getContext(d->number), times, channels, count);
    return 0;
}

int TDC_generateTimestamps(int kind, const double* parameters, int count) {
    Device* d = tdcCurrentDevice();
    if (!d) return 12;
    if ((kind != 0 && kind != 1) || !parameters) return 10;
    int mask = 0xFFFF;
    if (d->devType != 4 && TDC_getChannelsEnabled(nullptr, &mask) != 0) mask = 0xFFFF;
    void** slots = UL_getContext(d->number);
    return kind == 0 ? tsgenFlat(slots, parameters, count, mask)
                     : tsgenGauss(slots, parameters, count, mask);
}

}  // extern "C"
