// Decoders and encoders of the time-tag word formats: the default 32-bit format
// and its variant 52x, format 52 with marker codes, the 64-bit pair format 60
// and the byte records of format 60b.

#include <algorithm>
#include <cstring>

#include "base/detail/tdc56core.h"
#include "base/tdc56.h"
#include "base/trace.h"

using namespace tdc56detail;

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "format 60b records are read with little-endian loads"
#endif

namespace {

// The per-record steps must fold into the packet loop, or the sink's running
// time and fill level go through memory on every event.
#define TDC56_HOT inline __attribute__((always_inline))

// Where decoded events go. Without sorting and divider every event lands in the
// ring, and the running time and fill level can stay in registers. When the
// packet cannot fill the ring, the fill check goes too.
template <bool Checked>
struct RingSink {
    explicit RingSink(Tdc56Instance* inst)
        : inst(inst),
          time(inst->time),
          count(inst->count),
          next(inst->ring + (Checked ? 0 : count)) {}
    ~RingSink() {
        inst->time = time;
        inst->count = Checked ? count : static_cast<int32_t>(next - inst->ring);
    }
    TDC56_HOT void push(int64_t t, uint8_t channel) {
        // The channel goes in as a whole word with its zero padding: a lone byte
        // store behind the time store is the loop's bottleneck.
        const uint64_t tail = channel;
        if (!Checked) {
            // Unchecked, a pointer: the fill level is where it points.
            next->time = t;
            std::memcpy(reinterpret_cast<char*>(next) + 8, &tail, 8);
            ++next;
        } else if (count < TDC56_RING_SIZE) {
            inst->ring[count].time = t;
            std::memcpy(reinterpret_cast<char*>(&inst->ring[count]) + 8, &tail, 8);
            ++count;
        } else if (count < INT32_MAX) {
            ++count;
        }
    }
    TDC56_HOT void data(uint8_t channel, int) { push(time, channel); }
    TDC56_HOT void marker(int64_t t, uint8_t channel) { push(t, channel); }

    Tdc56Instance* inst;
    int64_t time;
    int32_t count;
    PpTimest* next;  // unchecked: the next free entry
};

// Every event through the divider, the offsets and the queue.
struct FullSink {
    explicit FullSink(Tdc56Instance* inst) : inst(inst), time(inst->time) {}
    void data(uint8_t channel, int startChannel) { addDataEvent(inst, channel, startChannel); }
    void marker(int64_t t, uint8_t channel) { addToRing(inst, t, channel); }

    Tdc56Instance* inst;
    int64_t& time;
};

// maxEvents: the most events the packet can produce.
template <class Run>
void withSink(Tdc56Instance* inst, int64_t maxEvents, Run run) {
    if (plainPath(inst) && maxEvents <= TDC56_RING_SIZE - inst->count) {
        RingSink<false> sink(inst);
        run(sink);
    } else if (plainPath(inst)) {
        RingSink<true> sink(inst);
        run(sink);
    } else {
        FullSink sink(inst);
        run(sink);
    }
}

template <int Bits>
TDC56_HOT int64_t signExtend(uint64_t v) {
    const uint64_t sign = uint64_t(1) << (Bits - 1);
    v &= (sign << 1) - 1;
    return static_cast<int64_t>((v ^ sign) - sign);
}

int64_t floorMod(int64_t t, int64_t m) {
    int64_t r = t % m;
    return r < 0 ? r + m : r;
}

// ---- default format and 52x ----

constexpr uint32_t LOW28 = 0x0FFFFFFF;
constexpr int64_t WRAP28 = int64_t(1) << 28;

template <class Sink>
void decodeDefault(Tdc56Instance* inst, Sink& sink, const uint32_t* words, int count) {
    int64_t base = inst->base;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        const int64_t low = w & LOW28;
        if (w & 0x10000000u) {
            base = low << 28;
            continue;
        }
        if (base < 0) continue;
        int64_t t = base + low;
        if (t < sink.time) {  // the low part wrapped
            base += WRAP28;
            t = base + low;
        }
        sink.time = t;
        sink.data(static_cast<uint8_t>(w >> 29), 0);
    }
    inst->base = base;
}

// ---- format 52 ----

template <class Sink>
void decode52(Tdc56Instance* inst, Sink& sink, const uint32_t* words, int count,
              uint32_t markerMask) {
    for (int i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        const uint32_t code = w >> 26;
        const int64_t low = w & 0x3FFFFFF;
        if (code == 63) {
            inst->base = low << 26;
            continue;
        }
        if (inst->base < 0) continue;
        if (code < 32) {
            sink.time = inst->base + low;
            sink.data(static_cast<uint8_t>(code), -1);
        } else if (int bit = markerBitOfCode(code); bit >= 0) {
            sink.time = inst->base + low;
            if (markerMask >> bit & 1u) sink.marker(sink.time, markerChannel(bit));
        }
    }
}

// ---- format 60 ----

constexpr uint32_t BIT31 = 0x80000000u;
constexpr int START_CHANNEL_60 = 5;
constexpr int64_t MARKER_GRID = 5000;

template <class Sink>
TDC56_HOT void event60(Sink& sink, int64_t delta, uint32_t channel, uint32_t markerMask) {
    sink.time = wrapAdd(sink.time, delta);
    if (channel <= 5) {
        sink.data(static_cast<uint8_t>(channel), START_CHANNEL_60);
    } else if (channel == 6) {
        const int64_t m = floorMod(sink.time, MARKER_GRID);
        const uint32_t flags = static_cast<uint32_t>(m) & markerMask;
        for (int bit = 0; bit < 9; ++bit)
            if (flags >> bit & 1u) sink.marker(sink.time - m, markerChannel(bit));
    }
}

// started: an absolute time has been read. Deltas wait for one; a running time
// of 0 is a time like any other (folded streams pass through it).
template <class Sink>
TDC56_HOT void decodePair60(Sink& sink, uint32_t lo, uint32_t hi, uint32_t markerMask,
                            bool& started) {
    const uint32_t type = (hi >> 29 & 2u) | (lo >> 30 & 1u);
    if (type == 0) {
        sink.time = static_cast<int64_t>(lo & 0x3FFFFFFF) | static_cast<int64_t>(hi & 0x3FFFFFFF)
                                                                << 30;
        started = true;
        return;
    }
    if (!started) return;
    if (type == 3) {
        const uint64_t d = (lo & 0x3FFFFFFFu) | uint64_t(hi & 0x7FFFFFF) << 30;
        event60(sink, signExtend<57>(d), hi >> 27 & 7u, markerMask);
    } else if (type == 2) {
        event60(sink, signExtend<27>(lo), lo >> 27 & 7u, markerMask);
        event60(sink, signExtend<27>(hi), hi >> 27 & 7u, markerMask);
    } else {
        event60(sink, signExtend<17>(lo), lo >> 17 & 7u, markerMask);
        event60(sink, signExtend<17>((lo >> 20 & 0x3FFu) | (hi & 0x7Fu) << 10), hi >> 7 & 7u,
                markerMask);
        event60(sink, signExtend<17>(hi >> 10), hi >> 27 & 7u, markerMask);
    }
}

// Returns the index of the pair that broke the order, or -1.
template <class Sink>
int decode60(Tdc56Instance* inst, Sink& sink, const uint32_t* words, int count,
             uint32_t markerMask) {
    int i = 0;
    // The saved low word belongs to this packet: it pairs with a leading high
    // word or is dropped, so it is never paired twice.
    const bool hadSaved = inst->hasSavedWord;
    const uint32_t saved = static_cast<uint32_t>(inst->savedWord);
    inst->hasSavedWord = false;
    inst->savedWord = 0;
    bool started = inst->hasAbsolute;
    if (words[0] & BIT31) {
        if (hadSaved) decodePair60(sink, saved, words[0], markerMask, started);
        i = 1;
    }
    for (; i + 1 < count; i += 2) {
        const uint32_t lo = words[i], hi = words[i + 1];
        if ((lo | ~hi) & BIT31) {
            inst->hasAbsolute = started;
            return i;
        }
        // One event with a long delta is what the forwarding encoder writes:
        // its own short path, the 57-bit delta sign-extended by two shifts.
        if ((lo & hi & 0x40000000u) && started) {
            const uint64_t raw = uint64_t(hi) << 30 | (lo & 0x3FFFFFFFu);
            const int64_t delta = static_cast<int64_t>(raw << 7) >> 7;
            const uint32_t channel = hi >> 27 & 7u;
            if (channel <= 5) {
                sink.time = wrapAdd(sink.time, delta);
                sink.data(static_cast<uint8_t>(channel), START_CHANNEL_60);
            } else {
                event60(sink, delta, channel, markerMask);
            }
            continue;
        }
        decodePair60(sink, lo, hi, markerMask, started);
    }
    inst->hasAbsolute = started;
    if (!(words[count - 1] & BIT31)) {
        inst->savedWord = static_cast<int32_t>(words[count - 1]);
        inst->hasSavedWord = true;
    }
    return -1;
}

// ---- format 60b ----

uint64_t readLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
    return v;
}

void writeLe(uint8_t* p, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k, v >>= 8) p[k] = static_cast<uint8_t>(v);
}

template <class Sink>
TDC56_HOT void event60b(Sink& sink, uint32_t first, uint32_t markerMask) {
    const uint32_t code = first >> 2;
    if (code < 32) {
        sink.data(static_cast<uint8_t>(code), -1);
    } else if (int bit = markerBitOfCode(code); bit >= 0 && (markerMask >> bit & 1u)) {
        sink.marker(sink.time, markerChannel(bit));
    }
}

template <class Sink>
void decode60b(Sink& sink, const uint8_t* bytes, int64_t length, uint32_t markerMask) {
    int64_t off = 0;
    // While a whole record of any size is left, one little-endian load holds it:
    // the delta comes out by shifts instead of branches on the record size, which
    // the stream changes from record to record.
    while (off + 8 <= length) {
        uint64_t w;
        std::memcpy(&w, bytes + off, 8);
        const int64_t kind = static_cast<int64_t>(w & 3u);
        if (kind == 3) {
            sink.time = static_cast<int64_t>(w) >> 2;
            off += 8;
            continue;
        }
        // The next record's place is the loop's longest chain: one add to it.
        off = off + 3 + kind;
        if (sink.time < 0) continue;
        // The delta is 16, 24 or 32 bits after the first byte.
        const int top = 40 - 8 * static_cast<int>(kind);
        const int64_t delta = static_cast<int64_t>(w << top) >> (top + 8);
        sink.time = wrapAdd(sink.time, delta);
        event60b(sink, w & 0xFFu, markerMask);
    }
    while (off < length) {
        const uint8_t first = bytes[off];
        const uint32_t kind = first & 3u;
        const int size = kind == 3 ? 8 : static_cast<int>(kind) + 3;
        if (off + size > length) break;
        const uint8_t* p = bytes + off;
        off += size;
        if (kind == 3) {
            sink.time = static_cast<int64_t>(readLe(p, 8)) >> 2;
            continue;
        }
        if (sink.time < 0) continue;
        const uint64_t raw = readLe(p + 1, size - 1);
        const int64_t delta = kind == 0   ? signExtend<16>(raw)
                              : kind == 1 ? signExtend<24>(raw)
                                          : signExtend<32>(raw);
        sink.time = wrapAdd(sink.time, delta);
        event60b(sink, first, markerMask);
    }
}

// ---- encoders ----

// Code of a channel in formats 52 and 60b; -1 when the format has none for it.
int code52(uint8_t channel) {
    if (channel < 32) return channel;
    if (channel == 104) return 41;
    if (channel >= 100 && channel <= 103) return channel - 67;
    if (channel >= 200 && channel <= 203) return channel - 163;
    return -1;
}

int codeDefault(uint8_t channel) {
    return channel < 8 ? channel : -1;
}

// The default and 52 formats: a high word first, then whenever the high part
// changes. A time the two parts cannot hold is left out: the default decoder
// would read it back wrapped, format 52's before the time ahead of it.
struct HighLowLayout {
    int shift;  // bits of the low part, and of the high part
    uint32_t highFlag;
    int codeShift;       // where the channel or code goes
    bool channelInHigh;  // the high word carries the next event's channel
    // Format 52 has no wrap detection, so a high word may step back with the
    // time; the default decoder moves on by a wrap whenever the time steps
    // back, so there the high part only grows.
    bool highStepsBack;
    int (*code)(uint8_t);
};

int encodeHighLow(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words,
                  int capacity, const HighLowLayout& layout) {
    if (capacity <= 0 || *n <= 0) {
        *n = 0;
        return 0;
    }
    const uint64_t lowMask = (uint64_t(1) << layout.shift) - 1;
    const uint64_t width = uint64_t(1) << (2 * layout.shift);
    const int avail = *n;
    int i = 0, w = 0;
    int refused = 0;
    int64_t firstRefused = 0;
    while (i < avail && w < capacity) {
        const PpTimest& e = events[i];
        const int code = layout.code(e.channel);
        const uint64_t t = static_cast<uint64_t>(e.time);
        if (code >= 0 && t >= width && refused++ == 0) firstRefused = e.time;
        if (code < 0 || t >= width) {
            ++i;
            continue;
        }
        const uint32_t tag = static_cast<uint32_t>(code) << layout.codeShift;
        const int64_t h = static_cast<int64_t>(t >> layout.shift);
        const bool newHigh = layout.highStepsBack ? inst->encoderLast != h : inst->encoderLast < h;
        if (!inst->encoderStarted || newHigh) {
            words[w++] =
                static_cast<uint32_t>(h) | layout.highFlag | (layout.channelInHigh ? tag : 0u);
            inst->encoderLast = h;
            inst->encoderStarted = true;
        } else {
            words[w++] = static_cast<uint32_t>(t & lowMask) | tag;
            ++i;
        }
    }
    traceError(refused == 0,
               "Time %lld outside the %d bits of the time-tag format: %d event(s) left out",
               static_cast<long long>(firstRefused), 2 * layout.shift, refused);
    *n = i;
    return w;
}

constexpr HighLowLayout DEFAULT_LAYOUT = {28, 0x10000000u, 29, true, false, codeDefault};
constexpr HighLowLayout LAYOUT_52 = {26, 0xFC000000u, 26, false, true, code52};

constexpr int64_t DELTA57_MAX = (int64_t(1) << 56) - 1;

void writeAbsolute60(uint32_t* words, int64_t t) {
    const uint64_t u = static_cast<uint64_t>(t);
    words[0] = static_cast<uint32_t>(u & 0x3FFFFFFF);
    words[1] = static_cast<uint32_t>(u >> 30 & 0x3FFFFFFF) | BIT31;
}

constexpr uint64_t WIDTH60 = uint64_t(1) << 60;

// The time and channel field an event is written with in format 60; false when
// the format cannot carry the channel, or the time in its absolute record.
bool fields60(const PpTimest& e, int64_t* t, uint32_t* field) {
    if (static_cast<uint64_t>(e.time) >= WIDTH60) return false;
    if (e.channel <= 5) {
        *t = e.time;
        *field = e.channel;
        return true;
    }
    const int bit = tdc56MarkerBit(e.channel);
    if (bit < 0) return false;
    *t = wrapAdd(wrapSub(e.time, floorMod(e.time, MARKER_GRID)), int64_t(1) << bit);
    *field = 6;
    return true;
}

// 60b: bytes that fill a stream up to a whole word with records that decode to
// nothing (code 32, delta 0): 3 bytes for a gap of 3, 3 + 3 for 2, 5 for 1.
constexpr int PAD60B[4] = {0, 3, 6, 5};
constexpr uint8_t IGNORED_CODE = 32;
constexpr int64_t ABSOLUTE60B_LIMIT = int64_t(1) << 61;

int recordSize60b(int64_t delta) {
    const int64_t mag = delta < 0 ? -delta : delta;
    if (mag <= 0x7FFF) return 3;
    if (mag <= 0x7FFFFF) return 4;
    return 5;
}

void writeDelta60b(uint8_t* p, uint8_t code, int64_t delta, int size) {
    p[0] = static_cast<uint8_t>(code << 2 | (size - 3));
    writeLe(p + 1, static_cast<uint64_t>(delta), size - 1);
}

}  // namespace

extern "C" {

void tdc56Decode(Tdc56Instance* inst, const uint32_t* words, int count) {
    withSink(inst, count, [&](auto& sink) { decodeDefault(inst, sink, words, count); });
}

int tdc56Decode52x(Tdc56Instance* inst, const uint32_t* words, int count, PpTimest* out,
                   int capacity) {
    int n = 0, dropped = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        const int64_t low = w & LOW28;
        if (!(w & BIT31)) {
            inst->base = low << 28;
            continue;
        }
        if (inst->base < 0) continue;
        int64_t t = inst->base + low;
        if (t < inst->time) {
            inst->base += WRAP28;
            t = inst->base + low;
        }
        inst->time = t;
        if (n < capacity) {
            out[n].time = t;
            out[n].channel = static_cast<uint8_t>(w >> 28 & 7u);
            ++n;
        } else {
            ++dropped;
        }
    }
    traceError(dropped == 0, "Decoder output full, %d events dropped", dropped);
    return n;
}

void tdc56Decode52(Tdc56Instance* inst, const uint32_t* words, int count, uint32_t markerMask) {
    withSink(inst, count, [&](auto& sink) { decode52(inst, sink, words, count, markerMask); });
}

void tdc56Decode60(Tdc56Instance* inst, const uint32_t* words, int count, uint32_t markerMask) {
    if (count <= 0) return;
    // Two leading words of one kind: the packet does not start on a record.
    if (count >= 2 && (words[0] & BIT31) == (words[1] & BIT31)) return;
    int bad = -1;
    // Up to three events a pair (one more pair with the saved word), and up to
    // nine markers for each of them.
    const int64_t perEvent = std::max(1, __builtin_popcount(markerMask & TDC56_MARKER_ALL));
    const int64_t maxEvents = (int64_t(count) / 2 + 1) * 3 * perEvent;
    withSink(inst, maxEvents,
             [&](auto& sink) { bad = decode60(inst, sink, words, count, markerMask); });
    if (bad >= 0)
        traceTrace("Ordering error index %d, %08x %08x, dropping packet", bad, words[bad],
                   words[bad + 1]);
}

void tdc56Decode60b(Tdc56Instance* inst, const uint8_t* bytes, int length, uint32_t markerMask) {
    const int64_t n = length > 0 ? int64_t(length) * 4 : -int64_t(length);
    withSink(inst, n / 3 + 1, [&](auto& sink) { decode60b(sink, bytes, n, markerMask); });
}

int tdc56Encode(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words,
                int capacity) {
    return encodeHighLow(inst, events, n, words, capacity, DEFAULT_LAYOUT);
}

int tdc56Encode52(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words,
                  int capacity) {
    return encodeHighLow(inst, events, n, words, capacity, LAYOUT_52);
}

int tdc56Encode60(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words,
                  int capacity) {
    const int avail = *n;
    if (avail <= 0 || capacity < 4) {
        *n = 0;
        return 0;
    }
    const int cap = capacity & ~1;
    int i = 0, w = 0;
    int64_t t = 0;
    uint32_t field = 0;
    auto finish = [&](int consumed, int written) {
        int refused = 0;
        for (int k = 0; k < consumed; ++k)
            refused += static_cast<uint64_t>(events[k].time) >= WIDTH60;
        traceError(refused == 0,
                   "Time outside the 60 bits of the time-tag format: %d event(s) left out",
                   refused);
        *n = consumed;
        return written;
    };
    while (i < avail && !fields60(events[i], &t, &field)) ++i;
    if (i == avail) return finish(avail, 0);
    writeAbsolute60(words, events[i].time);
    inst->encoderLast = events[i].time;
    w = 2;
    for (; i < avail && w + 2 <= cap; ++i) {
        if (!fields60(events[i], &t, &field)) continue;
        int64_t delta = wrapSub(t, inst->encoderLast);
        if (delta > DELTA57_MAX || delta < -DELTA57_MAX - 1) {
            // Too far for a delta: start again from an absolute time.
            if (w + 4 > cap) break;
            writeAbsolute60(words + w, t);
            w += 2;
            delta = 0;
        }
        const uint64_t d = static_cast<uint64_t>(delta);
        words[w++] = static_cast<uint32_t>(d & 0x3FFFFFFF) | 0x40000000u;
        words[w++] = static_cast<uint32_t>(d >> 30 & 0x7FFFFFF) | field << 27 | 0xC0000000u;
        inst->encoderLast = t;
    }
    return finish(i, w);
}

int tdc56Encode60b(Tdc56Instance* inst, const PpTimest* events, int* n, uint8_t* bytes,
                   int capacity) {
    const int avail = *n;
    if (capacity <= 0 || avail <= 0) {
        *n = 0;
        return 0;
    }
    const int64_t limit = int64_t(capacity) * 4;
    int64_t b = 0;
    int i = 0;
    for (; i < avail; ++i) {
        const PpTimest& e = events[i];
        const int code = code52(e.channel);
        // A decoder ignores deltas while its time is negative.
        if (code < 0 || e.time < 0) continue;
        const bool absolute = inst->encoderLast < 0 || e.time - inst->encoderLast > INT32_MAX ||
                              e.time - inst->encoderLast < -INT32_MAX;
        if (absolute && e.time >= ABSOLUTE60B_LIMIT) continue;
        const int64_t delta = absolute ? 0 : e.time - inst->encoderLast;
        const int size = absolute ? 8 + 3 : recordSize60b(delta);
        if (b + size + PAD60B[(b + size) % 4] > limit) break;
        if (absolute) {
            writeLe(bytes + b, static_cast<uint64_t>(e.time) << 2 | 3u, 8);
            b += 8;
        }
        writeDelta60b(bytes + b, static_cast<uint8_t>(code), delta, absolute ? 3 : size);
        b += absolute ? 3 : size;
        inst->encoderLast = e.time;
    }
    switch (b % 4) {
        case 1:
            writeDelta60b(bytes + b, IGNORED_CODE, 0, 3);
            b += 3;
            break;
        case 2:
            writeDelta60b(bytes + b, IGNORED_CODE, 0, 3);
            writeDelta60b(bytes + b + 3, IGNORED_CODE, 0, 3);
            b += 6;
            break;
        case 3:
            writeDelta60b(bytes + b, IGNORED_CODE, 0, 5);
            b += 5;
            break;
    }
    *n = i;
    return static_cast<int>(b / 4);
}

}  // extern "C"
