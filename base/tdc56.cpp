/*
 * Holds the state of one time-tag stream and hands its pending events to the caller.
 * addDividedEvent takes the raw time from inst->time, folds it or fills in virtual starts, and
 * passes the result to addEvent. Events wait in the ring, or in the sorting queue while sorting is
 * on; tdc56Pop serves both, tdc56Take only the ring. inst->time is also the limit up to which
 * sorted events may leave, so later ones wait for decoding to move on. tdc56Reset turns sorting
 * off, so offsets have to be set after it.
 */
#include "base/tdc56.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/detail/tdc56core.h"
#include "base/trace.h"

using namespace tdc56detail;

namespace {

void clearPending(Tdc56Instance* inst) {
    inst->queue.clear();
    inst->count = 0;
}

// The width times are folded into; 0 when they are not folded.
int64_t foldWidth(const Tdc56Instance* inst) {
    // The division below also gives 0 when the period is smaller than the divider, so callers must
    // test the width before using it as a modulus.
    if (inst->divider <= 1 || inst->startPeriod == 0) return 0;
    return inst->startPeriod / inst->divider;
}

// Fills in the start events the device's divider left out, between the last
// real start and the raw time, at multiples of the measured period / divider.
void addVirtualStarts(Tdc56Instance* inst) {
    // With a measured period of 1000, divider 4 and last start 5000, a raw time of 5600 adds
    // starts at 5250 and 5500. virtualIndex is then 2, so the next call goes on at 5750 and
    // repeats none.
    const double step = static_cast<double>(inst->measuredPeriod) / inst->divider;
    const double since = static_cast<double>(wrapSub(inst->time, inst->lastStart));
    int32_t k = inst->virtualIndex;
    while (k < inst->divider && since >= (k + 1) * step) {
        // Each place is computed from the last real start, not from the previous virtual one, so
        // truncation errors do not add up.
        const double at = std::trunc((k + 1) * step);
        // Converting a double beyond the int64_t range is undefined, hence the cap.
        const int64_t offset = at >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(at);
        addEvent(inst, wrapAdd(inst->lastStart, offset), 0);
        inst->virtualIndex = ++k;
    }
}

// ---- sorting queue ----

template <class E>
bool later(const E& a, const E& b) {
    return a.time != b.time ? a.time > b.time : a.seq > b.seq;
}
// The std heap functions keep the greatest element in front; ordering by "later" puts the earliest
// there instead.
struct Later {
    template <class E>
    bool operator()(const E& a, const E& b) const {
        return later(a, b);
    }
};
}  // namespace

void Tdc56SortQueue::push(int64_t time, uint8_t channel) {
    const Entry e{time, _seq++, channel};
    std::vector<Entry>& run = _runs[channel];
    // A run must stay sorted from its head on, as popReady looks only at the head. After a waiting
    // 100, another 100 joins the run but 90 goes to the heap. The size test comes first because
    // back() needs a non-empty run.
    if (run.size() == _heads[channel] || run.back().time <= time) {
        run.push_back(e);
    } else {
        _strays.push_back(e);
        std::push_heap(_strays.begin(), _strays.end(), Later());
    }
}

int Tdc56SortQueue::popReady(int64_t limit, PpTimest* out, int max) {
    // The heads of the runs and of the heap as (time, arrival) keys, so that
    // picking the next event is a branch-free minimum (channels come at random).
    using Key = __int128;
    // The time fills the bits above the 32-bit seq, so one comparison orders by time, then
    // arrival. Multiplying instead of shifting keeps negative times well defined.
    auto keyOf = [](const Entry& e) { return static_cast<Key>(e.time) * (Key(1) << 32) + e.seq; };
    constexpr Key NONE = ((Key(1) << 126) - 1) * 2 + 1;  // the largest key
    constexpr int STRAYS = TDC56_CHANNELS;
    Key keys[TDC56_CHANNELS + 1];
    for (int c = 0; c < TDC56_CHANNELS; ++c)
        keys[c] = _heads[c] < _runs[c].size() ? keyOf(_runs[c][_heads[c]]) : NONE;
    keys[STRAYS] = _strays.empty() ? NONE : keyOf(_strays.front());
    // The low half is all ones, so every event at exactly limit still passes, whatever its seq.
    const Key bound = static_cast<Key>(limit) * (Key(1) << 32) + 0xFFFFFFFFu;
    int n = 0;
    // A tournament of the nine heads: four levels of independent comparisons.
    auto pick = [&](int a, int b) { return keys[b] < keys[a] ? b : a; };
    while (n < max) {
        const int a = pick(pick(0, 1), pick(2, 3));
        const int b = pick(pick(4, 5), pick(6, 7));
        const int from = pick(pick(a, b), STRAYS);
        const Key best = keys[from];
        if (best == NONE || best > bound) break;
        const Entry* e;
        if (from == STRAYS) {
            // pop_heap moves the earliest stray to the back, where e can point at it until
            // pop_back below.
            std::pop_heap(_strays.begin(), _strays.end(), Later());
            e = &_strays.back();
        } else {
            e = &_runs[from][_heads[from]++];
        }
        out[n].time = e->time;
        out[n].channel = e->channel;
        ++n;
        if (from == STRAYS) {
            _strays.pop_back();
            keys[STRAYS] = _strays.empty() ? NONE : keyOf(_strays.front());
        } else {
            // Only the source just taken from has a new head; the other eight keys stay valid.
            keys[from] =
                _heads[from] < _runs[from].size() ? keyOf(_runs[from][_heads[from]]) : NONE;
        }
    }
    // Taken entries are removed only here, in bulk. A head of 5000 in a run of 8000 moves 3000
    // entries down; in a run of 20000 it waits, so a call never moves more entries than it
    // removes.
    for (int c = 0; c < TDC56_CHANNELS; ++c) {
        std::vector<Entry>& run = _runs[c];
        if (_heads[c] == run.size()) {
            run.clear();
            _heads[c] = 0;
        } else if (_heads[c] >= 4096 && _heads[c] * 2 >= run.size()) {
            run.erase(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(_heads[c]));
            _heads[c] = 0;
        }
    }
    return n;
}

void Tdc56SortQueue::clear() {
    for (int c = 0; c < TDC56_CHANNELS; ++c) {
        _runs[c].clear();
        _heads[c] = 0;
    }
    _strays.clear();
}

bool Tdc56SortQueue::empty() const {
    for (int c = 0; c < TDC56_CHANNELS; ++c)
        if (_heads[c] != _runs[c].size()) return false;
    return _strays.empty();
}

namespace tdc56detail {

// REQUIRES: inst->time is already this event's raw time. A startChannel of -1 matches no channel,
// as a uint8_t is never negative.
void addDividedEvent(Tdc56Instance* inst, uint8_t channel, int startChannel) {
    int64_t t = inst->time;
    if (inst->startPeriod != 0) {
        const int64_t width = foldWidth(inst);
        if (width > 0) {
            t %= width;
            // The remainder takes the sign of t. For width 250, 1130 folds to 130, and -30 becomes
            // 220.
            if (t < 0) t += width;
        }
    } else if (inst->measuredPeriod > 0) {
        // This has to run before lastStart moves below, or the gap that just ended would be
        // measured from its own end.
        addVirtualStarts(inst);
    }
    if (channel == startChannel) {
        // The first start only sets the reference; a period needs two. Both use raw times, since
        // folded ones would lose whole periods.
        if (inst->lastStart != 0) inst->measuredPeriod = wrapSub(inst->time, inst->lastStart);
        inst->lastStart = inst->time;
        inst->virtualIndex = 0;
    }
    addEvent(inst, t, channel);
}

}  // namespace tdc56detail

extern "C" {

int tdc56MarkerChannel(int maskBit) {
    return maskBit >= 0 && maskBit < 9 ? markerChannel(maskBit) : -1;
}

int tdc56MarkerBit(int channel) {
    for (int bit = 0; bit < 9; ++bit)
        if (markerChannel(bit) == channel) return bit;
    return -1;
}

Tdc56Instance* tdc56Init(void) {
    // The parentheses zero the whole instance, including the offsets, which tdc56Reset does not
    // touch.
    auto* inst = new Tdc56Instance();
    return tdc56Reset(inst);
}

void tdc56DeInit(Tdc56Instance* inst) {
    delete inst;
}

Tdc56Instance* tdc56Reset(Tdc56Instance* inst) {
    inst->time = 0;
    // A negative base makes the default, 52x and 52 decoders skip events until a high word
    // arrives.
    inst->base = -1;
    inst->lastStart = 0;
    inst->measuredPeriod = 0;
    inst->startPeriod = 0;
    inst->savedWord = 0;
    inst->hasSavedWord = false;
    inst->hasAbsolute = false;
    inst->virtualIndex = 0;
    inst->count = 0;
    inst->encoderLast = 0;
    inst->encoderStarted = false;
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
    // Ring and queue are read by different paths in tdc56Pop, so events left from the other mode
    // must not linger. New offsets that leave the mode as it was keep the waiting events.
    if (sorting != inst->sorting) clearPending(inst);
    inst->sorting = sorting;
}

void tdc56SetDivider(Tdc56Instance* inst, int32_t divider) {
    // The divider is stored even when the check below reports an error; foldWidth then gives 0 and
    // times stay unfolded.
    inst->divider = divider;
    traceError(divider <= 1 || inst->startPeriod == 0 || foldWidth(inst) > 0,
               "Start period %lld below sync divider %d: times are not folded",
               static_cast<long long>(inst->startPeriod), divider);
}

int32_t tdc56GetDivider(Tdc56Instance* inst) {
    return inst->divider;
}

void tdc56SetStartPeriod(Tdc56Instance* inst, int64_t period) {
    // With divider 8, a period of 8 is accepted and folds to width 1, while 7 is refused. Zero
    // turns folding off.
    if (traceError(period == 0 || (period > 0 && period >= inst->divider),
                   "Start period %lld below sync divider %d refused",
                   static_cast<long long>(period), inst->divider))
        return;
    inst->startPeriod = period;
}

void tdc56Push(Tdc56Instance* inst, int64_t time, uint8_t channel) {
    addEvent(inst, time, channel);
}

void tdc56Flush(Tdc56Instance* inst) {
    // Time, base and divider state stay, so decoding goes on in the same stream.
    clearPending(inst);
}

bool tdc56GetActive(Tdc56Instance* inst) {
    return inst->sorting || inst->divider > 1;
}

int tdc56Pop(Tdc56Instance* inst, PpTimest* out) {
    if (inst->sorting) {
        // The same events in the same order as sorting the whole queue would
        // give, without sorting the waiting ones again on every call.
        return inst->queue.popReady(inst->time, out, TDC56_RING_SIZE);
    }
    const PpTimest* events = nullptr;
    // Sorting is off here, so the result cannot be -1 and the cast to size_t below is valid.
    const int n = tdc56Take(inst, &events);
    std::memcpy(out, events, sizeof(PpTimest) * static_cast<size_t>(n));
    return n;
}

int tdc56Take(Tdc56Instance* inst, const PpTimest** events) {
    if (inst->sorting) return -1;
    const int32_t count = inst->count;
    // count goes on past a full ring: at 16400 the first 16384 events are returned and the other
    // 16 are lost.
    const int n = count < TDC56_RING_SIZE ? count : TDC56_RING_SIZE;
    traceError(count <= TDC56_RING_SIZE, "Sorting queue overflow: %d", count);
    inst->count = 0;
    *events = inst->ring;
    return n;
}

}  // extern "C"
