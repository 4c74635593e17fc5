#pragma once
// The time-tag stream codec: turns the packed word streams of the time-tagger
// controllers into a flat list of events (64-bit tick time, 8-bit channel) and
// back. A `Tdc56Instance` holds the running time of one stream, its result ring,
// its time-sorting queue (on while any channel offset is non-zero) and the sync
// divider state. It has no lock: one thread at a time may use an instance.
//
// Decoders feed every event through the divider, the offsets and the ring; the
// caller takes the results out with tdc56Pop into a buffer of TDC56_RING_SIZE
// events. Encoders turn popped events into words of the same formats again.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int TDC56_RING_SIZE = 16384;
constexpr int TDC56_CHANNELS = 8;  // input channels that have an offset
constexpr uint32_t TDC56_MARKER_ALL = 0x1FF;

// One event. Events order by time alone; the channel takes no part.
struct PpTimest {
    int64_t time;     // device ticks
    uint8_t channel;  // 0..7 inputs (0..31 in formats 52 and 60b), markers 100..104, 200..203
};
static_assert(sizeof(PpTimest) == 16, "popped events are 16-byte records");

// The time-sorting queue. Each input channel's events mostly arrive in time
// order (one offset per channel), so they wait in one run per channel and leave
// through a merge of the runs; the few that arrive out of order wait in a heap.
// Events leave in time order, equal times in arrival order.
class Tdc56SortQueue {
public:
    void push(int64_t time, uint8_t channel);  // REQUIRES: channel < TDC56_CHANNELS
    // Moves the events not later than limit, at most max, to out; returns how many.
    int popReady(int64_t limit, PpTimest* out, int max);
    void clear();
    bool empty() const;

private:
    struct Entry {
        int64_t time;
        uint32_t seq;
        uint8_t channel;
    };
    std::vector<Entry> _runs[8];
    size_t _heads[8] = {};       // first waiting entry of each run
    std::vector<Entry> _strays;  // min-heap
    uint32_t _seq = 0;
};

struct Tdc56Instance {
    int64_t time;            // newest decoded raw time (before offsets and folding)
    int64_t base;            // high part of the packed formats; < 0: no high word yet
    int64_t lastStart;       // raw time of the last real start event; 0 = none
    int64_t measuredPeriod;  // raw time between the last two real starts; 0 = none
    int64_t startPeriod;     // given by tdc56SetStartPeriod; 0 = none
    int32_t savedWord;       // format 60: low word that ended the previous packet
    int32_t virtualIndex;    // virtual starts made since the last real start
    int32_t count;           // events pushed into the ring since the last pop
    alignas(64) PpTimest ring[TDC56_RING_SIZE];
    Tdc56SortQueue queue;  // used while sorting is on
    int64_t encoderLast;   // last high part (default, 52) or last time (60, 60b) written
    int32_t divider;
    bool sorting;  // any offset non-zero
    int32_t offsets[TDC56_CHANNELS];
    bool hasSavedWord;    // savedWord is valid (a saved low word may well be 0)
    bool encoderStarted;  // default, 52: a high word has gone out since the reset
    bool hasAbsolute;     // format 60: an absolute time has been read since the reset
};

extern "C" {

// Instance, configuration and results.
Tdc56Instance* tdc56Init(void);
void tdc56DeInit(Tdc56Instance* inst);  // null is accepted
// Starts a new stream; ring, queue and offsets are kept, sorting is off. Returns inst.
Tdc56Instance* tdc56Reset(Tdc56Instance* inst);
// 8 offsets in ticks, or null (offsets kept, sorting off). Switching sorting
// on or off discards every pending event.
void tdc56SetOffsets(Tdc56Instance* inst, const int32_t* offsets);
void tdc56SetDivider(Tdc56Instance* inst, int32_t divider);
int32_t tdc56GetDivider(Tdc56Instance* inst);
// A period that would fold times into an empty range (non-zero and below the
// divider, or negative) is refused with an error line; the old period stays.
void tdc56SetStartPeriod(Tdc56Instance* inst, int64_t period);
void tdc56Push(Tdc56Instance* inst, int64_t time, uint8_t channel);
void tdc56Flush(Tdc56Instance* inst);
bool tdc56GetActive(Tdc56Instance* inst);
// REQUIRES: out has room for TDC56_RING_SIZE events.
int tdc56Pop(Tdc56Instance* inst, PpTimest* out);
// The same events as tdc56Pop without the copy, while sorting is off: *events
// points at them in the ring, where they stay until the instance decodes or
// takes events again. With sorting on it returns -1 and takes nothing.
int tdc56Take(Tdc56Instance* inst, const PpTimest** events);

// Marker channels: mask bit 0..8 <-> channel 100..104, 200..203; -1 when none.
int tdc56MarkerChannel(int maskBit);
int tdc56MarkerBit(int channel);

// Decoders.
void tdc56Decode(Tdc56Instance* inst, const uint32_t* words, int count);
// Writes the events to out (at most capacity; the rest are dropped with an
// error line) and returns how many; nothing goes to the ring or the queue.
int tdc56Decode52x(Tdc56Instance* inst, const uint32_t* words, int count, PpTimest* out,
                   int capacity);
void tdc56Decode52(Tdc56Instance* inst, const uint32_t* words, int count, uint32_t markerMask);
void tdc56Decode60(Tdc56Instance* inst, const uint32_t* words, int count, uint32_t markerMask);
// length > 0 counts 32-bit words, < 0 bytes (its negation).
void tdc56Decode60b(Tdc56Instance* inst, const uint8_t* bytes, int length, uint32_t markerMask);

// Encoders: *n events available on entry, consumed on return; capacity and the
// result count 32-bit words. Events on a channel that the format cannot carry
// are consumed without being written, and so, with an error line, are times its
// words cannot hold: outside 56 bits (default), 52 bits (52) or 60 bits (60),
// or negative. The default and 52 encoders open a fresh
// or reset stream with a high word, even for high part 0: a decoder drops every
// event before its first high word.
int tdc56Encode(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words, int capacity);
int tdc56Encode52(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words,
                  int capacity);
int tdc56Encode60(Tdc56Instance* inst, const PpTimest* events, int* n, uint32_t* words,
                  int capacity);
int tdc56Encode60b(Tdc56Instance* inst, const PpTimest* events, int* n, uint8_t* bytes,
                   int capacity);

}  // extern "C"
