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
//
// While few inputs are in use and stamps come in order, runs of a batch go
// through denseRun: its counters and the pending starts of its pairs stay in
// registers, and only the stops that may fall into the bins visit the pairs,
// after the run, with their bins fetched ahead of the adds.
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
// After a run shorter than this, so many stamps take the steps for any stamp
// before the next run is tried.
constexpr int DENSE_RETRY = 16;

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

struct DenseInputs;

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
    uint64_t seq = 0;  // the order of lastSeq: grows with every stamp on an input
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
    // What denseRun needs of the inputs in use and the pairs, made again when
    // they change.
    std::unique_ptr<DenseInputs> dense;
    bool denseStale = true;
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
    // BINNED, TOO_SMALL or TOO_LARGE (below is outside as well).
    h.counts[2 * outside - below] += take;
    if (inside) {
        const uint64_t q =
            static_cast<uint64_t>((static_cast<unsigned __int128>(d) * z.magic) >> 62);
        uint32_t& b = h.bins[q];
        b += b != UINT32_MAX;
    }
}

// What denseRun's near stops need to bin.
struct NearBinner {
    uint64_t range, magic;
    // floor(d / width), with d below count * width for the result to be a bin.
    uint64_t bin(uint64_t d) const {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(d) * magic) >> 62);
    }
    // Counts an interval d >= 0 as bin() does, but leaves the add to the bin to
    // the caller: it puts the bin into add, asks the caches for it and returns
    // the next place.
    uint32_t** later(StstHistogram& h, uint64_t d, uint64_t take, uint32_t** add) const {
        const uint64_t in = d < range;
        h.counts[in ? BINNED : TOO_LARGE] += take;
        const uint64_t inside = take & in;
        // A mask, not a choice: the compiler would branch on inside.
        uint32_t* b = h.bins.get() + (bin(d) & (0 - inside));
        __builtin_prefetch(b, 1);
        *add = b;
        return add + inside;
    }
};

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

// The running values of a batch, apart from the device record so that they can
// stay in registers.
struct Run {
    int64_t allLast, latest;
    uint64_t seq, allStamps, allFar;
};

// While few inputs are in use, what a stamp on input c does depends on c alone
// until another input comes into use: the pairs it visits, and its own lane of
// the counters and the pending starts that denseRun keeps in registers.
constexpr int FIELD_BITS = 10;
constexpr int FIELD_STAMPS = (1 << FIELD_BITS) - 1;  // the most a field can count
static_assert(DENSE_INPUTS * FIELD_BITS <= 64, "a field for every input in use");
constexpr int ROW_BITS = 8;  // a lane's row of pending starts
static_assert(DENSE_INPUTS * ROW_BITS <= 64 && DENSE_INPUTS < ROW_BITS, "a row for every lane");

// Bit l of a row (of at most DENSE_INPUTS bits) to the field of lane l: the
// copies of the row that the multiplication makes are FIELD_BITS - 1 bits apart,
// so they do not overlap and nothing carries.
constexpr uint64_t spreadRow(uint64_t row) {
    uint64_t copies = 0, fields = 0;
    for (int l = 0; l < DENSE_INPUTS; ++l) {
        copies |= uint64_t(1) << ((FIELD_BITS - 1) * l);
        fields |= uint64_t(1) << (FIELD_BITS * l);
    }
    return row * copies & fields;
}

// spreadRow of every row of pending starts.
struct SpreadTable {
    uint64_t of[1 << DENSE_INPUTS];
    constexpr SpreadTable() : of() {
        for (int row = 0; row < (1 << DENSE_INPUTS); ++row) of[row] = spreadRow(row);
    }
};
constexpr SpreadTable SPREAD;

// A pair that a near stop of denseRun visits.
struct NearPair {
    StstHistogram* h;
    uint32_t lane;    // of the start input
    uint32_t input1;  // 1 for the pair of input 1, which bins every stop
};

struct DenseInputs {
    uint32_t candidates[INPUTS];  // for stop()
    // The pairs of candidates by stop input.
    NearPair pairsOf[INPUTS][INPUTS];
    int pairCount[INPUTS];
    // By channel: 1 in the field of the input's lane; 0 for channels of no input
    // in use.
    uint64_t field[256];
    // The input's lane; for inputs not in use one whose bit in a row of pending
    // starts is never set.
    int lane[INPUTS];
    int input[DENSE_INPUTS];  // of each lane
    int lanes;
    uint32_t fieldInputs;  // the inputs in use
    // The lanes a of the pairs (a, c) whose too large stops farStop would
    // count: present, neither input 1 nor c itself.
    uint32_t others[INPUTS];
    // For denseRun's loop, by input so that it needs no lane: shift puts the
    // input's row of pending starts at bit 0; keep and column clear its row and
    // set its column.
    uint64_t shift[INPUTS], keep[INPUTS], column[INPUTS];
    SpreadTable spread;  // here, where the loop finds it beside the rest
};

void denseInputs(StstDevice& s, DenseInputs& d) {
    d.lanes = 0;
    for (uint64_t& f : d.field) f = 0;
    for (int c = 0; c < INPUTS; ++c) {
        d.candidates[c] = s.present[c] & (s.active | 1u);
        d.lane[c] = ROW_BITS - 1;
        if (s.active >> c & 1u) {
            d.field[c] = uint64_t(1) << (FIELD_BITS * d.lanes);
            d.lane[c] = d.lanes;
            d.input[d.lanes++] = c;
        }
    }
    d.fieldInputs = s.active;
    d.spread = SPREAD;
    for (int c = 0; c < INPUTS; ++c) {
        d.others[c] = 0;
        for (int l = 0; l < d.lanes; ++l) {
            const int a = d.input[l];
            if (a != 0 && a != c && (s.present[c] >> a & 1u)) d.others[c] |= 1u << l;
        }
        d.pairCount[c] = 0;
        for (uint32_t m = d.candidates[c]; m; m &= m - 1) {
            const int a = __builtin_ctz(m);
            d.pairsOf[c][d.pairCount[c]++] =
                NearPair{&s.pairs[a][c], static_cast<uint32_t>(d.lane[a]), a == 0};
        }
        const int l = d.lane[c];
        d.shift[c] = static_cast<uint64_t>(ROW_BITS * l);
        d.keep[c] = ~(uint64_t(0xFF) << (ROW_BITS * l));
        d.column[c] = 0;
        for (int m = 0; m < d.lanes; ++m) d.column[c] |= uint64_t(1) << (ROW_BITS * m + l);
    }
}

// The stops of a run that may fall into the bins, which denseRun finds in its
// loop and bins after it: the stamp, the latest stamp before it and its row of
// pending starts.
struct NearStops {
    const Timestamp* stamp[FIELD_STAMPS];
    int64_t latest[FIELD_STAMPS];
    uint8_t row[FIELD_STAMPS];
};

// Bins the n near stops of a run from first on, and takes them out of the far
// stops that the loop counted for every stamp in tooLarge. A pending start is
// the last stamp on its input before the stop; looking back from the stop finds
// it, or finds an older stamp on an input, before which every start is too old
// for the bins, or reaches the start of the run, where the inputs' last times
// were lastAt.
//
// The bins of all pairs are more than the caches hold, and the stops come in
// at random: the bins a group of stops adds to are fetched ahead of the adds
// (which commute) so that their misses overlap.
__attribute__((noinline)) void nearStops(StstDevice& s, const Binner& z, const DenseInputs& d,
                                         const Timestamp* first, const int64_t* lastAt,
                                         const NearStops& q, int n, uint64_t* tooLarge) {
    constexpr int GROUP = 64;
    const NearBinner nb{z.range, z.magic};
    const int64_t range = static_cast<int64_t>(z.range);
    uint32_t* const allBins = s.all.bins.get();
    uint32_t* adds[GROUP * (DENSE_INPUTS + 2)];
    for (int g = 0; g < n; g += GROUP) {
        uint32_t** add = adds;
        const int end = n - g > GROUP ? g + GROUP : n;
        for (int k = g; k < end; ++k) {
            const Timestamp* const p = q.stamp[k];
            const int64_t t = p->time;
            const int c = p->channel;
            const uint32_t need = q.row[k];
            tooLarge[c] -= d.spread.of[need & d.others[c]] + d.field[c];
            int64_t when[ROW_BITS];
            for (int64_t& w : when) w = t - range;
            uint32_t seen = 0;
            for (const Timestamp* i = p;;) {
                if (i == first) {
                    for (int l = 0; l < d.lanes; ++l)
                        if (!(seen >> l & 1u)) when[l] = lastAt[l];
                    break;
                }
                --i;
                const int ci = i->channel;
                if (ci >= INPUTS) continue;
                if (t - i->time >= range) break;
                const int li = d.lane[ci];
                when[li] = seen >> li & 1u ? when[li] : i->time;
                seen |= 1u << li;
                if ((seen & need) == need) break;
            }
            // Every start is at latest or before, and latest and t are after
            // time 0, so no interval is negative.
            for (const NearPair *e = d.pairsOf[c], *pe = e + d.pairCount[c]; e != pe; ++e) {
                const uint64_t pending = need >> e->lane & 1u;
                const int64_t start = when[e->lane] & (0 - static_cast<int64_t>(pending));
                add = nb.later(*e->h, static_cast<uint64_t>(t - start), pending | e->input1, add);
            }
            // Near: the interval from latest falls into the bins.
            uint32_t* b = allBins + nb.bin(static_cast<uint64_t>(t - q.latest[k]));
            __builtin_prefetch(b, 1);
            *add++ = b;
        }
        for (uint32_t** b = adds; b != add; ++b) **b += **b != UINT32_MAX;
    }
    s.all.counts[BINNED] += static_cast<uint64_t>(n);
}

// A stamp of denseRun on a channel of no input whose interval from the last
// stamp may fall into the bins.
__attribute__((noinline)) void nearAll(StstDevice& s, const Binner& z, int64_t interval) {
    bin(z, s.all, interval, 1);
}

// Takes the stamps from k on, while they are ticks, markers, on channels of no
// input or on inputs in use, each not earlier than the stamp before and not the
// first stop of a fresh (c, c), with few inputs in use; returns the first it did
// not take. The counters of a run add up in the fields of a word per lane, and a
// stamp that closes only intervals too large finds its pending starts in a
// register instead of comparing sequence numbers: bit m of row l of pending is
// set while a start on lane m is pending for a stop on lane l. Whether a stop
// may fall into the bins cannot be foretold, so the loop does not branch on it:
// it counts every stop as far and lists the near ones, which nearStops takes
// out again and bins.
__attribute__((noinline)) int denseRun(StstDevice& s, const Binner& z, DenseInputs& d,
                                       const Timestamp* stamps, int k, int count, Run& r) {
    // The latest stamp is the last one on a channel below 100, so that the
    // intervals of the all-events histogram are those from latest; and it is
    // after time 0, so that the all-events histogram has a start and the stamps
    // of the run come after time 0 too.
    if (r.allLast != r.latest || r.allLast <= 0) return k;
    const int first = k, end = count - k > FIELD_STAMPS ? k + FIELD_STAMPS : count;
    // A fresh (c, c) ends the run at its first stop: its field is 0 while the
    // loop runs.
    const uint32_t fresh = s.selfFresh & d.fieldInputs;
    for (uint32_t m = fresh; m; m &= m - 1) d.field[__builtin_ctz(m)] = 0;
    uint64_t pending = 0;
    int64_t lastAt[DENSE_INPUTS];
    // Per stop input, the stops that find a start pending on lane m in field m,
    // and in the field of its own lane all its stops; nearStops takes the near
    // ones out. Stamps in turn add to one of two halves, so that two stamps in
    // a row on one input do not wait for each other's add.
    uint64_t tooLarge[INPUTS], tooLarge2[INPUTS];
    const Timestamp* lastOf[INPUTS];  // the last stamp on each input
    for (int l = 0; l < d.lanes; ++l) {
        const int c = d.input[l];
        tooLarge[c] = tooLarge2[c] = 0;
        lastOf[c] = nullptr;
        lastAt[l] = s.lastTime[c];
        for (int m = 0; m < d.lanes; ++m) {
            const int a = d.input[m];
            const uint64_t startSeq = s.lastSeq[a];
            if (startSeq > s.pairs[a][c].validSeq && (a == c || startSeq > s.lastSeq[c]))
                pending |= uint64_t(1) << (ROW_BITS * l + m);
        }
    }
    NearStops near;
    uint64_t nears = 0;
    const uint64_t range = z.range;
    const Timestamp* p = stamps + k;
    const Timestamp* const stop = stamps + end;
    int64_t latest = r.latest;
    // Takes the stamp at; false when the run cannot take it.
    auto take = [&](const Timestamp* at, uint64_t* counts) {
        const int64_t t = at->time;
        const uint32_t c = at->channel;
        // A stamp at the time of the last one closes intervals of length 0.
        const uint64_t f = d.field[c];
        if (!f || t < latest) return false;
        const uint64_t row = pending >> d.shift[c];
        near.stamp[nears] = at;
        near.latest[nears] = latest;
        near.row[nears] = static_cast<uint8_t>(row);
        // No start is later than latest: see startStopAddTimestamps.
        nears += static_cast<uint64_t>(t - latest) < range;
        counts[c] += d.spread.of[row & d.others[c]] + f;
        pending = (pending & d.keep[c]) | d.column[c];
        lastOf[c] = at;
        latest = t;
        return true;
    };
    while (p != stop) {
        while (stop - p >= 2 && take(p, tooLarge) && take(++p, tooLarge2)) ++p;
        while (p != stop && take(p, tooLarge)) ++p;
        if (p == stop) break;
        const int64_t t = p->time;
        const int c = p->channel;
        if (c < INPUTS) break;
        if (c == TICK_CHANNEL) {
            ++s.tickCount;
            ++s.all.ticks;
        } else if (c < 100) {
            // A stamp on a channel of no input: only the all-events histogram.
            if (t < latest) break;
            ++r.allStamps;
            if (static_cast<uint64_t>(t - latest) >= range)
                ++r.allFar;
            else
                nearAll(s, z, t - latest);
            latest = t;
        }
        ++p;
    }
    for (uint32_t m = fresh; m; m &= m - 1) {
        const int c = __builtin_ctz(m);
        d.field[c] = uint64_t(1) << (FIELD_BITS * d.lane[c]);
    }
    uint64_t taken[DENSE_INPUTS];
    for (int l = 0; l < d.lanes; ++l) {
        tooLarge[d.input[l]] += tooLarge2[d.input[l]];
        taken[l] = tooLarge[d.input[l]] >> (FIELD_BITS * l) & FIELD_STAMPS;
    }
    nearStops(s, z, d, stamps + first, lastAt, near, static_cast<int>(nears), tooLarge);
    // A stamp on an input gets number seq0 + its index: the numbers keep their
    // order with gaps at ticks and markers.
    const uint64_t seq0 = r.seq + 1 - static_cast<uint64_t>(first);
    for (int l = 0; l < d.lanes; ++l) {
        const int c = d.input[l];
        const uint64_t far = tooLarge[c] >> (FIELD_BITS * l) & FIELD_STAMPS;
        if (lastOf[c]) {
            s.lastSeq[c] = seq0 + static_cast<uint64_t>(lastOf[c] - stamps);
            s.lastTime[c] = lastOf[c]->time;
        }
        s.inputCount[c] += taken[l];
        s.farStops[c] += far;
        r.allStamps += taken[l];
        r.allFar += far;
        for (int m = 0; m < d.lanes; ++m)
            if (m != l)
                s.pairs[d.input[m]][c].counts[TOO_LARGE] +=
                    tooLarge[c] >> (FIELD_BITS * m) & FIELD_STAMPS;
    }
    k = static_cast<int>(p - stamps);
    r.seq = seq0 + static_cast<uint64_t>(k);
    r.allLast = r.latest = latest;
    return k;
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
    s.denseStale = true;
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
    Run r{all.lastStart, s->latest, s->seq, 0, 0};
    if (!s->dense) s->dense.reset(new DenseInputs);
    DenseInputs& dense = *s->dense;
    int denseFrom = 0;
    for (int k = 0; k < count; ++k) {
        if (!s->sparse && k >= denseFrom) {
            // Up to the first stamp the run cannot take, which comes here.
            if (s->denseStale) denseInputs(*s, dense);
            s->denseStale = false;
            const int from = k;
            k = denseRun(*s, z, dense, stamps, k, count, r);
            if (k == count) break;
            // After a short run the stamps may not suit runs for a while: a few
            // go through here before the next try, so that making a run costs
            // little per stamp whatever the stream.
            if (k - from < DENSE_RETRY) denseFrom = k + DENSE_RETRY;
        }
        const int64_t t = stamps[k].time;
        const int c = stamps[k].channel;
        if (c == TICK_CHANNEL) {
            ++s->tickCount;
            ++all.ticks;
            continue;
        }
        if (c >= 100) continue;
        if (t <= r.latest) {
            // Stamps went back: latest becomes the latest of the starts that remain.
            r.latest = r.allLast > 0 ? r.allLast : 0;
            for (int64_t last : s->lastTime) r.latest = last > r.latest ? last : r.latest;
        }
        // No start is later than latest (nor than time 0), so no interval this
        // stamp closes can fall into the bins: only counters change.
        const bool far = t > r.latest && static_cast<uint64_t>(t - r.latest) >= z.range;
        if (c < INPUTS) {
            const uint32_t bit = 1u << c;
            if (!(s->active & bit)) {
                // An input's first stamp comes after every stamp seen so far.
                s->since[c] = s->active;
                s->active |= bit;
                s->denseStale = true;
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
            s->lastSeq[c] = ++r.seq;
            s->lastTime[c] = t;
            ++s->inputCount[c];
        }
        if (far)
            r.allFar += r.allLast != 0;
        else
            bin(z, all, t - r.allLast, r.allLast != 0);
        ++r.allStamps;
        r.allLast = t;
        r.latest = t > r.latest ? t : r.latest;
    }
    s->seq = r.seq;
    s->latest = r.latest;
    all.lastStart = r.allLast;
    all.starts += r.allStamps;
    all.stops += r.allStamps;
    all.counts[TOO_LARGE] += r.allFar;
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
            s->denseStale = true;
            return 0;
        }
        if (!(s->present[b] & (1u << a)) || !p.bins) {
            StstHistogram h;
            if (!memoryFor(s->count, 1) || !makeBins(h, s->width, s->count)) return 10;
            p = std::move(h);
            clearPair(*s, p, a, b, true);
            s->present[b] |= 1u << a;
            s->denseStale = true;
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
