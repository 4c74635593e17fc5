/*
 * Turns photon time tags into correlation and lifetime histograms and publishes curves, rates and
 * counters. Data telegrams pass through processDtTelegram, which decodes them, sends them out
 * again when the decoder is active and hands the events to feedEvents; that fills the two
 * correlation blocks and the two start-stop histograms. Settings do not act when they are written:
 * tick, the periodic call, rereads them, resizes or clears the histograms to match, and only then
 * normalises, fits and sends. Both paths hold _mutex while they touch histograms, and contextSet
 * has to run first because it allocates the correlation arrays.
 */
#include "server/modules/fexadatagen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/algo.h"
#include "base/params.h"
#include "base/telegram.h"
#include "base/trace.h"
#include "server/engine/datamodel.h"
#include "server/engine/dispatcher.h"
#include "server/engine/metadata.h"
#include "server/modules/photonfit.h"

namespace {

constexpr int CHANNEL_BASE = UcAddr::DATA_FIRST;
// Channel 99 would lie past the dispatcher's last data channel.
constexpr int LAST_STREAM_ADDR = UcAddr::DATA_FIRST + UcAddr::DATA_CHANNELS - 1;

enum StreamFormat { FMT_DEFAULT = 5, FMT_60 = 7, FMT_52 = 9, FMT_60B = 10 };
constexpr uint32_t ALL_MARKERS = 0xFFFF;

// The sync divider codes of 963 as the time-tagger library writes them; every
// image that binds 963 shares this meaning, whatever hardware type it reports.
const int32_t syncDividers[4] = {1, 2, 4, 8};

// Metadata keys of the module's channels.
constexpr int MD_ORDER = 8193, MD_RANGE_X = 8194, MD_PHYS_X = 8196, MD_OFFSET_X = 8198,
              MD_PHYS_VAL = 8202, MD_ENCODING = 8208, MD_UNIT_VAL = 8211, MD_UNIT_X = 8210,
              MD_OFFSET_VAL = 8212;
constexpr int UNIT_RATE = 1151;

// Stands in the encoding field of a fit channel's metadata while fit model 0 is selected, where a
// real model gives 0.
constexpr int NO_MODEL_CURVE = 255;

// Both ends belong to the range, so 0x62FF is still a tag type and 0x6300 is not.
bool inRange(int type, int lo, int hi) {
    return type >= lo && type <= hi;
}
bool isTagType(int type) {
    return inRange(type, 0x6100, 0x62FF);
}
bool isStartSyncType(int type) {
    return inRange(type, 0x6900, 0x69FF);
}

// Limits before it casts, because converting a double outside the int range is undefined in C++.
// The cast drops the fraction toward zero, so callers that need another rounding apply ceil or
// trunc first.
int clampInt(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;  // NaN too
    if (v > hi) return hi;
    return static_cast<int>(v);
}

// Polar method on the C library's generator.
double normalDeviate() {
    for (;;) {
        const double u = 1.0 - 2.0 * std::rand() / RAND_MAX;
        const double v = 1.0 - 2.0 * std::rand() / RAND_MAX;
        const double s = u * u + v * v;
        // Points outside the unit circle are drawn again, and so is the exact centre, where log(0)
        // and the division by s would give no number. The second deviate the method could yield is
        // discarded.
        if (s > 0 && s < 1) return u * std::sqrt(-2.0 * std::log(s) / s);
    }
}

// A draw far below the mean ends at 0, so the simulated counters that add this value never run
// backwards.
int32_t randomCount(double mean, double sigma) {
    return clampInt(std::trunc(mean + sigma * normalDeviate()), 0, INT_MAX);
}

// Keeps what goes into a telegram word within plus or minus 1e9, well inside int32. A NaN needs
// its own test: it fails both comparisons and would otherwise reach the cast.
int32_t publishedWord(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 1e9) return 1000000000;
    if (v <= -1e9) return -1000000000;
    return static_cast<int32_t>(v);
}

}  // namespace

// Shared by all instances, since it guards the images and not one module's histograms. While it is
// null, image access runs without a lock.
IMutex* FexaDataGen::_processingMutex = nullptr;

// Holds the processing mutex for the length of one scope. The destructor reads the static pointer
// again, so the mutex must not be exchanged while an ImageLock exists, or a different one would be
// unlocked.
class FexaDataGen::ImageLock {
public:
    ImageLock() {
        if (_processingMutex) _processingMutex->lock();
    }
    ~ImageLock() {
        if (_processingMutex) _processingMutex->unlock();
    }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;
};

void FexaDataGen::setProcessingMutex(IMutex* mutex) {
    _processingMutex = mutex;
}

// The blocks start without histogram arrays; resetHistograms allocates them on its first run,
// which contextSet triggers. The decoder made here is released in the destructor.
FexaDataGen::FexaDataGen() : SrvModule(0) {
    _blocks[0] = std::make_unique<ChannelBlock>();
    _blocks[1] = std::make_unique<ChannelBlock>();
    _decoder = tdc56Init();
}

// Writes starting values only for the parameter groups the image holds, so an image with just one
// of the two measurements is served as well. The resets at the end run in either case: they give
// the histograms their first size and compute the bin divider.
void FexaDataGen::contextSet() {
    if (csHas(Param::FexaNoise)) {
        csSet(Param::FexaNoise, 100000, 0);
        csSet(Param::FexaExtInp, 0, 0);
        presetDefaults(photonfit::_fitPars, 3);
    }
    if (csHas(Param::FexaLftNoise)) {
        csSet(Param::FexaLftNoise, 100000, 0);
        presetDefaults(photonfit::_lftPars, photonfit::LFT_MODELS);
    }
    resetHistograms();
    lftResetHistogram();
}

FexaDataGen::~FexaDataGen() {
    tdc56DeInit(_decoder);
}

// ---- image access ----

bool FexaDataGen::csHas(int address) const {
    ImageLock lock;
    return _csImage && _csImage->getElement(address);
}

bool FexaDataGen::ucHas(int address) const {
    ImageLock lock;
    return _ucImage && _ucImage->getElement(address);
}

// Missing image, missing element and index out of range all give the fallback, so the settings
// code can ask for parameters that a given device does not have.
int FexaDataGen::csInt(int address, int index, int fallback) const {
    ImageLock lock;
    GenericDate* e = _csImage ? _csImage->getElement(address) : nullptr;
    if (!e || index < 0 || index >= e->getValueCount()) return fallback;
    return e->getInt32(index);
}

bool FexaDataGen::csValid(int address) const {
    ImageLock lock;
    GenericDate* e = _csImage ? _csImage->getElement(address) : nullptr;
    return e && e->getValid(0);
}

void FexaDataGen::csSet(int address, int value, int index) {
    ImageLock lock;
    GenericDate* e = _csImage ? _csImage->getElement(address) : nullptr;
    if (e) e->setInt32(value, index);
}

// The image lock covers storing and sending together, so no other holder of the processing mutex
// can change the value between the two.
void FexaDataGen::sendValue(int address, int value, int index) {
    ImageLock lock;
    storeAndSend(address, value, index, BothSides, MetaDataSet());
}

unsigned short FexaDataGen::newTag(const MetaDataSet& set) {
    return _metaDataMgr ? _metaDataMgr->makeNewTag(set) : 0;
}

void FexaDataGen::presetDefaults(const photonfit::ParList* lists, int listCount) {
    for (int l = 0; l < listCount; ++l) {
        for (int j = 0; j < lists[l].count; ++j) {
            const photonfit::ParDesc& d = lists[l].entries[j];
            const int v = algoNearest(d.dflt * d.scale);
            csSet(d.address, v, 1);
            csSet(d.address, v, 2);
        }
    }
}

// ---- publishing ----

void FexaDataGen::dispatch(const UcTelegram* telegram) {
    if (_dispatcher) _dispatcher->processDtTelegram(telegram);
}

// values points at the first value of this piece, while first only tells the receiver where the
// piece lies in the whole curve. The scale is applied before publishedWord limits the result, so
// the limit holds for the scaled number.
void FexaDataGen::sendFctTelegram(int channel, const double* values, int scale, int count,
                                  int first) {
    count = std::min(std::max(count, 0), MAX_PIECE);
    UcTelegram t;
    csMakeHeader(&t, UC_TELL, 4 * count + UC_MIN_LEN, CHANNEL_BASE + channel, first,
                 ucMakeCNo(_metaTag, 0));
    for (int i = 0; i < count; ++i) t.Data[i] = publishedWord(values[i] * scale);
    dispatch(&t);
}

void FexaDataGen::sendData(int channel, const double* values, int scale, int count) {
    // An empty curve still produces one telegram without values, so the channel hears that there
    // is nothing instead of hearing nothing.
    if (count <= 0) return sendFctTelegram(channel, values, scale, 0, 0);
    for (int first = 0; first < count; first += MAX_PIECE) {
        sendFctTelegram(channel, values + first, scale, std::min(MAX_PIECE, count - first), first);
    }
}

// Unlike sendData, this one takes integers and a starting index that is added to every piece's
// position. The loop tests at its end, so a count of 0 sends one empty telegram.
void FexaDataGen::sendDataTelegram(int channel, const int32_t* values, int count, int first) {
    UcTelegram t;
    int done = 0;
    do {
        const int n = std::max(0, std::min(MAX_PIECE, count - done));
        csMakeHeader(&t, UC_TELL, 4 * n + UC_MIN_LEN, CHANNEL_BASE + channel, first + done,
                     ucMakeCNo(_metaTag, 0));
        for (int i = 0; i < n; ++i) t.Data[i] = publishedWord(values[done + i]);
        dispatch(&t);
        done += MAX_PIECE;
    } while (done < count);
}

// ---- data path ----

bool FexaDataGen::processDtTelegram(const UcTelegram* telegram) {
    if (!telegram || !_dispatcher) return false;
    if (telegram->Addr < CHANNEL_BASE || telegram->Addr > LAST_STREAM_ADDR) return false;
    const int channel = telegram->Addr - CHANNEL_BASE;
    // Bring the channel's metadata up to this telegram's tag first, so the stream
    // is read in the format it was stamped with.
    _dispatcher->retreiveTag(channel, static_cast<unsigned short>(ucTag(telegram->CNo) & 0xFFFF));
    // A channel without an encoding entry yields -1, which matches none of the formats; such a
    // telegram is refused before the decoder's state is touched.
    const int format = _dispatcher->sentMetadata(channel).value(MD_ENCODING, -1);
    if (format != FMT_DEFAULT && format != FMT_60 && format != FMT_52 && format != FMT_60B) {
        return false;
    }

    IMutexLocker lock(_mutex);
    const bool active = tdc56GetActive(_decoder);
    // Len comes with the telegram, so it is limited at both ends: a length below the header gives
    // 0 bytes and one beyond the data array is cut to its size. The division then drops an
    // incomplete last word, except for the byte-wise format, which gets the byte count.
    const int bytes = std::min(std::max(telegram->Len - UC_MIN_LEN, 0), 4 * UC_MAX_DATA_WORDS);
    const int words = bytes / 4;
    const uint32_t* payload = reinterpret_cast<const uint32_t*>(telegram->Data);
    switch (format) {
        case FMT_60:
            tdc56Decode60(_decoder, payload, words, ALL_MARKERS);
            break;
        case FMT_52:
            tdc56Decode52(_decoder, payload, words, ALL_MARKERS);
            break;
        case FMT_60B:
            tdc56Decode60b(_decoder, reinterpret_cast<const uint8_t*>(telegram->Data), -bytes,
                           ALL_MARKERS);
            break;
        default:
            tdc56Decode(_decoder, payload, words);
            break;
    }
    const int n = tdc56Pop(_decoder, _events);
    // Runs before the histograms are fed and uses the same popped events. The events reach
    // feedEvents whether or not the decoder is active; only the outgoing copy and the return value
    // depend on it.
    if (active) reencode(telegram, format, n);
    feedEvents(_events, n);
    return active && _tsDevice;
}

// Packs the decoded events into as many telegrams as they need. taken goes into the encoder as the
// number of events left and comes back as the number consumed, so done counts events, not words,
// and that event index is what the header carries. The telegrams are stamped with the module's own
// _metaTag instead of the incoming tag.
void FexaDataGen::reencode(const UcTelegram* telegram, int format, int events) {
    uint32_t words[MAX_PIECE];
    UcTelegram out;
    int done = 0;
    while (done < events) {
        int taken = events - done;
        int n;
        switch (format) {
            case FMT_60:
                n = tdc56Encode60(_decoder, _events + done, &taken, words, MAX_PIECE);
                break;
            case FMT_52:
                n = tdc56Encode52(_decoder, _events + done, &taken, words, MAX_PIECE);
                break;
            case FMT_60B:
                n = tdc56Encode60b(_decoder, _events + done, &taken,
                                   reinterpret_cast<uint8_t*>(words), MAX_PIECE);
                break;
            default:
                n = tdc56Encode(_decoder, _events + done, &taken, words, MAX_PIECE);
                break;
        }
        if (taken <= 0) break;  // the encoder can make no progress
        n = std::min(std::max(n, 0), MAX_PIECE);
        // The encoder may consume events without producing words; then no telegram goes out, but
        // done still advances below.
        if (n > 0) {
            csMakeHeader(&out, UC_TELL, 4 * n + UC_MIN_LEN, telegram->Addr, done,
                         ucMakeCNo(_metaTag, 0));
            std::memcpy(out.Data, words, 4 * static_cast<size_t>(n));
            dispatch(&out);
        }
        done += taken;
    }
}

// processDtTelegram already holds _mutex when it calls this, so the mutex has to be one that the
// same thread can lock twice.
void FexaDataGen::feedEvents(const PpTimest* events, int count) {
    IMutexLocker lock(_mutex);
    // The two histograms share no state, so each takes the whole run in turn.
    if ((_lftOn && _lftDemoModel == 0) || !_tsDevice) {
        for (int i = 0; i < count; ++i) lftAddTimestampToBuffers(events[i].time, events[i].channel);
    }
    // While a demo model is selected, real events are left out: generateData fills the same
    // blocks, and the two must not mix. The lifetime condition above follows the same rule.
    if (_corrOn && _demoModel == 0) correlateEvents(events, count);
}

// Division by the bin width without a hardware divide per pair: the round-up
// multiplier of Granlund and Montgomery, exact for every non-negative 64-bit value.
struct FexaDataGen::BinDivider {
    // width serves negative values, magic and shift the others. resetHistograms computes magic and
    // shift from _binWidth, so the divider is right only if a reset followed the last width
    // change.
    int64_t width;
    uint64_t magic;
    int shift;

    template <bool UNIT>
    int64_t get(int64_t v) const {
        if (UNIT) return v;
        // Rounded down, as with bins of one tick: a time that runs back by less
        // than a bin is a negative delay too, not one of bin 0.
        if (v < 0) return (v + 1) / width - 1;
        // For width 3 the shift is 2 and the multiplier is 2^64 / 3 rounded up. A delay of 7 gives
        // t = 2, then (2 + (5 >> 1)) >> 1 = 2, as 7 / 3 does. Adding half of n - t, not t to n,
        // keeps the sum within 64 bits.
        const uint64_t n = static_cast<uint64_t>(v);
        const uint64_t t = static_cast<uint64_t>((static_cast<unsigned __int128>(magic) * n) >> 64);
        return static_cast<int64_t>((t + ((n - t) >> 1)) >> (shift - 1));
    }
};

// The correlation of a run of events. Ring positions, fills and counters live in
// locals for the whole run, so the histogram stores cannot make the compiler
// reload them and the channel choice is an index, not a branch.
template <bool UNIT>
void FexaDataGen::correlate(const PpTimest* events, int count) {
    const BinDivider div{_binWidth, _divMagic, _divShift};
    const int c0 = _channel[0], c1 = _channel[1];
    // Delays from 0 to reach - 1 have a bin. It must equal the allocated histogramSize, because
    // the walk below writes hist[d] on the strength of this limit alone.
    const uint64_t reach = static_cast<uint64_t>(_binsPerSide);
    ChannelBlock* blk[2] = {_blocks[0].get(), _blocks[1].get()};
    // Per block the run's state in locals: events taken so far (counts, fill and
    // rate follow from it when the run is stored), the next ring slot, the last time.
    struct Local {
        int64_t* ring;
        int32_t* hist;
        int pos;
        int fill0;
        int64_t count0;
        int64_t taken;
        int64_t last;
        int32_t increments;
    } b[2];
    // Starts a run with taken at 0 and copies the raw histogram pointers. It has to be repeated
    // after a reset, which clears the blocks' counters and may replace the arrays.
    auto load = [&] {
        for (int k = 0; k < 2; ++k) {
            b[k] = Local{blk[k]->ring,     blk[k]->histogram.get(), blk[k]->ringPos,
                         blk[k]->ringFill, blk[k]->eventCount,      0,
                         blk[k]->last,     blk[k]->increments};
        }
    };
    // Writes the run back. The number of events taken drives three fields: it adds to the total
    // and to the rate count, and it raises the ring fill until that stops at RING_SIZE.
    auto store = [&] {
        for (int k = 0; k < 2; ++k) {
            blk[k]->ringPos = b[k].pos;
            blk[k]->ringFill =
                static_cast<int32_t>(std::min<int64_t>(b[k].fill0 + b[k].taken, RING_SIZE));
            blk[k]->eventCount = b[k].count0 + b[k].taken;
            blk[k]->rateCount += static_cast<int32_t>(b[k].taken);
            blk[k]->last = b[k].last;
            blk[k]->increments = b[k].increments;
        }
    };
    // Which block an input channel feeds: a table, so that a stream alternating
    // between the two channels costs no mispredicted branch.
    int8_t slot[256];
    std::memset(slot, -1, sizeof slot);
    // Channel 0's entry is written last, so if both inputs name the same channel, all its events
    // go to block 0 and block 1 stays empty.
    if (c1 >= 0 && c1 < 256) slot[c1] = 1;
    if (c0 >= 0 && c0 < 256) slot[c0] = 0;
    load();
    for (int i = 0; i < count; ++i) {
        const int self = slot[events[i].channel];
        if (self < 0) continue;
        const int64_t time = events[i].time;
        Local& me = b[self];
        const Local& other = b[self ^ 1];
        if (me.count0 + me.taken == 0) blk[self]->first = time;
        me.last = time;
        // The event is written to its own ring at once but becomes visible to the other channel
        // only when pos and taken advance at the end of the step.
        me.ring[me.pos] = time;

        // Delays are counted in bins of their own length, (t - e) / width, so a
        // pair falls in the same bin wherever in time it lies. Most events of a
        // sparse stream have no partner in reach: the other channel's newest
        // time, kept as its last, settles that without a walk.
        if (other.count0 + other.taken == 0 ||
            div.template get<UNIT>(time - other.last) >= static_cast<int64_t>(reach)) {
            // The test above is signed on purpose: a negative delay is not beyond reach and goes
            // on to the walk, which is where a time running backwards is detected. An event
            // skipped here still counts and stays in the ring as a partner for later ones.
            me.pos = me.pos + 1 == RING_SIZE ? 0 : me.pos + 1;
            ++me.taken;
            continue;
        }
        // Equal times of a second-channel event belong to the first channel's bin
        // 0; count them in place and move them afterwards.
        int32_t* const hist = me.hist;
        const int32_t zeroBefore = hist[0];
        const int left = static_cast<int>(std::min<int64_t>(other.fill0 + other.taken, RING_SIZE));
        // The newest entries first, from other.pos - 1 down to index 0, then
        // from the ring's end; one unsigned test ends the walk on a delay past
        // the histogram and on a negative one alike.
        const int64_t* e = other.ring + other.pos - 1;
        // Entries that lie before the write position without wrapping. For a full ring of 8 with
        // pos 3, this first part reads slots 2, 1 and 0.
        const int near = std::min(left, other.pos);
        int step = 0;
        int64_t d = 0;
        bool stopped = false;
        for (; step < near; ++step) {
            d = div.template get<UNIT>(time - e[-step]);
            // Cast to unsigned, a delay of -1 becomes a huge number and fails the same test as one
            // that is too long. The walk can stop at the first such entry because older partners
            // only give longer delays.
            if (static_cast<uint64_t>(d) >= reach) {
                stopped = true;
                break;
            }
            ++hist[d];
        }
        // Continues with the wrapped part when the first part ran out without meeting the limit.
        // In the example of a full ring of 8 with pos 3, step goes on from 3 and reads slots 7, 6,
        // 5, 4 and 3, the oldest last.
        if (!stopped && left > near) {
            const int64_t* end = other.ring + RING_SIZE - 1;
            for (; step < left; ++step) {
                d = div.template get<UNIT>(time - *(end - (step - near)));
                if (static_cast<uint64_t>(d) >= reach) {
                    stopped = true;
                    break;
                }
                ++hist[d];
            }
        }
        // Tested on the rare change of bin 0 first: self alone would mispredict
        // on every other event.
        int32_t zeros = 0;
        // Moves the pairs of bin 0 to the first block, so the shared centre of the curve is
        // counted in one place. If an event of the second channel finds 5 partners, 2 of them in
        // bin 0, block 0 gains 2 increments and block 1 gains 3.
        if (hist[0] != zeroBefore && self == 1) {
            zeros = hist[0] - zeroBefore;
            hist[0] = zeroBefore;
            b[0].hist[0] += zeros;
            b[0].increments += zeros;
        }
        me.increments += step - zeros;
        // stopped alone also covers the ordinary end of a walk, a delay too long for the
        // histogram; only a negative d means that the partner is later than this event. Then both
        // blocks start again, because the rings rely on times that do not decrease.
        if (stopped && d < 0) {
            // Turns the step back into a ring slot for the message. Adding twice the ring size
            // keeps the left operand of % positive, since step can exceed pos.
            const int at = (other.pos - 1 - step + 2 * RING_SIZE) % RING_SIZE;
            traceError(false, "Delta T negative; ts=%g last(%i)=%g; resetted",
                       static_cast<double>(time), step, static_cast<double>(other.ring[at]));
            store();
            resetHistograms();
            // me and other are references into b, so this refreshes them too: pos and taken are 0
            // again, which is why the event below goes to slot 0.
            load();
            // The event that found the disorder starts the new run.
            blk[self]->first = time;
            me.last = time;
            me.ring[0] = time;
        }
        me.pos = me.pos + 1 == RING_SIZE ? 0 : me.pos + 1;
        ++me.taken;
    }
    store();
}

// Feeds a single event through the same path as a run. The range test comes first because the
// event's channel is a byte, in which 256 would turn into 0.
void FexaDataGen::addTimestampToBuffers(int64_t time, int channel) {
    if (channel < 0 || channel > 255) return;
    const PpTimest e{time, static_cast<uint8_t>(channel)};
    correlateEvents(&e, 1);
}

// A width of one tick takes the version without division. This is more than a shortcut:
// resetHistograms computes no multiplier for width 1.
void FexaDataGen::correlateEvents(const PpTimest* events, int count) {
    if (_binWidth == 1) {
        correlate<true>(events, count);
    } else {
        correlate<false>(events, count);
    }
}

namespace {
// total includes the delays that found no bin, so it equals the sum of the bins plus overflow as
// long as the histogram is filled from events.
void placeDelay(FexaDataGen::SmsHistogram& h, int64_t k) {
    if (k >= 0 && k < h.binCount) {
        ++h.bins[static_cast<size_t>(k)];
    } else {
        ++h.overflow;
    }
    ++h.total;
}
}  // namespace

// Measures start to stop in _lft[0] and, without a time-tag device, stop to start in _lft[1]. With
// a bin width of 10, a start at 100, a stop at 135 and a start at 150 add one count to bin 3 of
// the first and one to bin 1 of the second. Sync events on channel 104 are counted before the
// channel range is tested, which would drop them.
void FexaDataGen::lftAddTimestampToBuffers(int64_t time, int channel) {
    SmsHistogram& startStop = _lft[0];
    SmsHistogram& stopStart = _lft[1];
    if (channel == 104) {
        ++startStop.sync;
        return;
    }
    if (channel < 0 || channel >= _channelCount) return;

    // Tested before the stop channel, so an input chosen for both roles acts as start only. A
    // second start without a stop in between simply replaces the first.
    if (channel == _lftStart) {
        ++startStop.eventCount;
        startStop.last = time;
        startStop.hasLast = true;
        if (!_tsDevice && stopStart.hasLast) {
            placeDelay(stopStart, (time - stopStart.last) / stopStart.binWidth);
            stopStart.hasLast = false;
        }
        return;
    }
    if (channel != _lftStop) return;

    int64_t start = startStop.last;
    // A stop without a pending start. In start-stop mode it becomes the time from which the next
    // start is measured, and a later stop replaces it.
    if (!startStop.hasLast) {
        if (!_tsDevice) {
            ++stopStart.eventCount;
            stopStart.last = time;
            stopStart.hasLast = true;
            return;
        }
        // Devices that fold times into the start period measure from zero.
        if (!isStartCh(_lftStart)) return;
        start = 0;
    }
    placeDelay(startStop, (time - start) / startStop.binWidth);
    // In start-stop mode a start serves one stop only. With time tags hasLast stays set, so
    // several stops after one start are all measured from it.
    if (!_tsDevice) {
        startStop.hasLast = false;
        ++stopStart.eventCount;
        stopStart.last = time;
        stopStart.hasLast = true;
    }
}

// ---- settings ----

int FexaDataGen::readChannel(int address) const {
    int v = csInt(address);
    if (isStartSyncType(_deviceType)) {
        v = v == 0 ? 32 : std::min(v, _channelCount) - 1;
    } else {
        v = std::min(v, _channelCount - 1);
    }
    // Catches negative settings in both branches, so callers always get a channel of at least 0.
    return std::max(v, 0);
}

bool FexaDataGen::isStartCh(int channel) const {
    return isStartSyncType(_deviceType) ? channel == 32 : channel == 0;
}

// Loads the offset and jitter settings and returns how far the fit model has to move for their
// modes; hbtUpdateParams adds that to the requested model. The jitter is multiplied by 1e-12
// before it is handed to the fit functions.
int FexaDataGen::loadCrossCorrelationFittingMode() {
    _offset = csInt(Param::FexaDetShft, 0);
    _offsetMode = csInt(Param::FexaDetShft, 1);
    _jitter = csInt(Param::FexaDetJit, 0);
    _jitterMode = csInt(Param::FexaDetJit, 1);
    fexa_setParameter(0, _jitter * 1e-12);
    return photonfit::modelIncrement(csInt(Param::FexaFitMode), _jitterMode, _offsetMode);
}

// Sets _tsDevice, _channelCount and _timeUnit, on which the other settings methods rely:
// readChannel limits by the count, and bin widths are computed from the unit. tick therefore calls
// it before them.
void FexaDataGen::updateBasicParams() {
    _deviceType = csInt(UcAddr::HW_TYPE);
    // Time tags come from a device that reports its correlation switch, or on an
    // image that holds the correlation block; without either the start-stop
    // histogram runs.
    _tsDevice = ucHas(Param::CorrEnable) || csHas(Param::FexaNoise);
    const int type = _deviceType;
    if (!_tsDevice) {
        _channelCount = 3;
        _timeUnit = 1e-12;
    } else if (isTagType(type) || inRange(type, 0x6300, 0x63FF)) {
        _channelCount = isTagType(type) ? 8 : 5;
        // Bit 0x10 of the type selects the tick length: type 0x6110 gets the longer literal, type
        // 0x6100 the default unit.
        _timeUnit = (type & 0x10) ? 8.818342151675484e-11 : DEFAULT_TIME_UNIT;
    } else if (inRange(type, 0x6400, 0x64FF)) {
        _channelCount = 5;
        _timeUnit = 1e-12;
    } else {
        const int source = csInt(Param::DevChannelSource);
        _channelCount = algoLogb(static_cast<unsigned>(std::max(source, 0))) * 8 + 8;
        _timeUnit = 1e-12;
    }
}

void FexaDataGen::updateTimestampParams() {
    // Stays -1 unless compensation is switched on and the selector is within the table; selector 2
    // then gives a divider of 4.
    int32_t divider = -1;
    const int selector = csInt(Param::FexaDivider);
    if (selector >= 0 && selector <= 3 && csInt(Param::FexaDivComp) != 0) {
        divider = syncDividers[selector];
    }
    tdc56SetDivider(_decoder, divider);
    if (csHas(Param::StartPeriodSrc)) {
        int64_t period = 0;
        const int frequency = csInt(Param::StartPeriod, 0);
        // The period is given only if the source is 0, the lowest channel bit is enabled and the
        // frequency is not 0, which would be divided by. A frequency of 80000000 gives 12500;
        // otherwise the decoder is told 0.
        if (csInt(Param::StartPeriodSrc) == 0 && (csInt(Param::TdcChEn) & 1) && frequency != 0) {
            period = 1000000000000LL / frequency;
        }
        tdc56SetStartPeriod(_decoder, period);
    }
    if (isTagType(_deviceType)) {
        const int mask = csInt(Param::TdcChEn);
        const int count = std::min(_channelCount, TDC56_CHANNELS);
        // The offsets make up for different delays by shifting each enabled channel up to the
        // largest one: delays of 100, 250 and 40 give offsets of 150, 0 and 210. Disabled channels
        // neither take part in the maximum nor get an offset. The 64-bit type keeps the difference
        // of two int32 values from overflowing.
        int64_t largest = LLONG_MIN;
        for (int i = 0; i < count; ++i) {
            if (mask >> i & 1) largest = std::max<int64_t>(largest, csInt(Param::FexaDelay, i));
        }
        int32_t offsets[TDC56_CHANNELS] = {};
        for (int i = 0; i < count; ++i) {
            if (mask >> i & 1) {
                offsets[i] =
                    clampInt(static_cast<double>(largest - csInt(Param::FexaDelay, i)), 0, INT_MAX);
            }
        }
        tdc56SetOffsets(_decoder, offsets);
    }
}

void FexaDataGen::hbtUpdateParams() {
    const int h =
        std::min(std::max(csInt(Param::FexaBinCnt), MIN_BINS_PER_SIDE), MAX_BINS_PER_SIDE);
    const int width = std::max(
        1, clampInt(std::ceil(csInt(Param::FexaHist) * 1e-9 / _timeUnit / h - 0.001), 1, INT_MAX));
    const int range = clampInt(std::trunc(h * double(width) * _timeUnit * 1e9), INT_MIN, INT_MAX);
    if (csInt(Param::FexaHist) != range) sendValue(Param::FexaHist, range);
    if (csInt(Param::FexaBinCnt) != h) sendValue(Param::FexaBinCnt, h);
    const bool resized = width != _binWidth || h != _binsPerSide;
    _binWidth = width;
    _binsPerSide = h;
    // Must follow the two assignments, because the reset allocates by _binsPerSide and derives the
    // divider from _binWidth. Without it correlate would use the new reach on the old arrays.
    if (resized) resetHistograms();

    int demo = csInt(Param::FexaSimMode);
    // Setting codes 0 and 1 are model indices already; from 2 on they skip six rows, so code 2
    // selects model 8.
    if (demo > 1) demo += 6;
    demo = std::min(std::max(demo, 0), photonfit::FIT_MODELS - 1);
    const int increment = loadCrossCorrelationFittingMode();
    const int request = std::max(csInt(Param::FexaFitMode), 0);
    _fitModel = std::min(request + (request >= 2 ? increment : 0), photonfit::FIT_MODELS - 1);
    // At least 1, because tick takes the counter modulo this value and divides by it.
    _ratePeriod = std::max(csInt(Param::FexaExpos), 1);

    int first, second;
    if (inRange(_deviceType, 0x6300, 0x63FF)) {
        const bool low = csInt(Param::FexaExtInp) != 0;
        first = low ? 2 : 4;
        second = low ? 3 : 5;
    } else {
        first = readChannel(Param::FexaG2In1);
        second = readChannel(Param::FexaG2In2);
    }
    const bool changed = demo != _demoModel || first != _channel[0] || second != _channel[1];
    _demoModel = demo;
    _channel[0] = first;
    _channel[1] = second;
    // A changed input or demo model makes the collected counts meaningless, so it clears them just
    // as a requested reset does. Sending 0 acknowledges the request, which would otherwise clear
    // the histograms again on the next pass.
    if (csInt(Param::FexaReset) != 0 || changed) {
        resetHistograms();
        sendValue(Param::FexaReset, 0);
    }
    hbtMetadata();
}

namespace {
// The X axis of count bins of step seconds, the first beginning at first: the
// span the bins cover, in a unit fine enough to hold it.
void addTimeAxis(MetaDataSet& set, double first, double step, int count) {
    int unit = 0, phys = 0, offset = 0;
    algoTimeAxis(first, step, count, &unit, &phys, &offset);
    set.addDate(MD_UNIT_X, unit);
    set.addDate(MD_PHYS_X, phys);
    set.addDate(MD_OFFSET_X, offset);
}
}  // namespace

// Describes the curve, its fit and the rate channel. The order matters: the rate's tag is drawn
// last and becomes _metaTag, the stamp of the outgoing telegrams. The fit set is a copy of the
// curve's, narrowed to its own channel bit, so both share one axis.
void FexaDataGen::hbtMetadata() {
    MetaDataSet curve(1 << 5 | 1 << 6);
    curve.addDate(MD_ORDER, 2);
    curve.addDate(MD_RANGE_X, g2Size());
    const double step = _binWidth * _timeUnit;
    addTimeAxis(curve, g2Idx2Arg(0) * step, step, g2Size());
    curve.addDate(MD_PHYS_VAL, 1000000);
    curve.addDate(MD_OFFSET_VAL, 0);
    curve.addDate(MD_UNIT_VAL, 128);
    newTag(curve);
    MetaDataSet fit = curve;
    fit.setMask(1 << 6);
    fit.addDate(MD_ENCODING, _fitModel == 0 ? NO_MODEL_CURVE : 0);
    newTag(fit);
    MetaDataSet rate(1 << 7);
    rate.addDate(MD_ORDER, 0);
    rate.addDate(MD_RANGE_X, 2);
    rate.addDate(MD_UNIT_X, UNIT_RATE);
    rate.addDate(MD_PHYS_X, _ratePeriod * 100);
    rate.addDate(MD_OFFSET_X, _ratePeriod * 50);
    rate.addDate(MD_PHYS_VAL, 100);
    rate.addDate(MD_OFFSET_VAL, 0);
    rate.addDate(MD_UNIT_VAL, 896);
    _metaTag = newTag(rate);
}

// Follows the scheme of hbtUpdateParams for the lifetime histograms, with the small rounding
// allowance taken from the tick count before it is divided by the bins.
void FexaDataGen::lftUpdateParams() {
    const int bins = std::min(std::max(csInt(Param::FexaLftBins), MIN_LFT_BINS), MAX_LFT_BINS);
    const int width = std::max(
        1, clampInt(std::ceil((csInt(Param::FexaLftRange) * 1e-9 / _timeUnit - 1e-8) / bins), 1,
                    INT_MAX));
    const int range =
        clampInt(std::trunc(bins * double(width) * _timeUnit * 1e9), INT_MIN, INT_MAX);
    if (csInt(Param::FexaLftRange) != range) sendValue(Param::FexaLftRange, range);
    if (csInt(Param::FexaLftBins) != bins) sendValue(Param::FexaLftBins, bins);
    if (bins != _lftBins || width != _lftBinWidth) {
        _lftBins = bins;
        _lftBinWidth = width;
        lftResetHistogram();
    }
    const int start = readChannel(Param::FexaLftStart);
    const int stop = readChannel(Param::FexaLftStop);
    const bool channelChanged = start != _lftStart || stop != _lftStop;
    _lftStart = start;
    _lftStop = stop;
    // Only time-tag devices have demo and fit models and a reset switch here. In start-stop mode
    // the histograms are cleared after each transmission instead, and the rate period is read here
    // because hbtUpdateParams does not run.
    if (_tsDevice) {
        const int demo =
            std::min(std::max(csInt(Param::FexaLftDemo), 0), photonfit::LFT_MODELS - 1);
        const int fit = std::min(std::max(csInt(Param::FexaLftFit), 0), photonfit::LFT_MODELS - 1);
        const bool changed = demo != _lftDemoModel || channelChanged;
        _lftDemoModel = demo;
        _lftFitModel = fit;
        if (csInt(Param::FexaLftReset) != 0 || changed) {
            lftReset1Histogram(&_lft[0]);
            lftReset1Histogram(&_lft[1]);
            sendValue(Param::FexaLftReset, 0);
        }
    } else {
        _ratePeriod = std::max(csInt(Param::FexaExpos), 1);
    }
    lftMetadata();
}

void FexaDataGen::lftMetadata() {
    MetaDataSet curve(_tsDevice ? (1 << 8 | 1 << 9) : 1 << 16);
    curve.addDate(MD_ORDER, 2);
    curve.addDate(MD_RANGE_X, _tsDevice ? _lftBins : 2 * _lftBins);
    // The start-stop series carries the stop-to-start delays below 0.
    const double step = _lftBinWidth * _timeUnit;
    if (_tsDevice) {
        addTimeAxis(curve, 0.0, step, _lftBins);
    } else {
        // The axis begins one full histogram below 0 and spans twice the bins, matching the series
        // that lftSendSsHistogram builds.
        addTimeAxis(curve, -_lftBins * step, step, 2 * _lftBins);
    }
    curve.addDate(MD_PHYS_VAL, 1);
    curve.addDate(MD_OFFSET_VAL, 0);
    curve.addDate(MD_UNIT_VAL, 128);
    // Module telegrams carry the newest tag drawn, so every channel's changes
    // are older than it and reach the clients.
    int tag = newTag(curve);
    if (_tsDevice) {
        MetaDataSet fit = curve;
        fit.setMask(1 << 9);
        fit.addDate(MD_ENCODING, _lftFitModel == 0 ? NO_MODEL_CURVE : 0);
        tag = newTag(fit);
    }
    // newTag returns 0 when there is no metadata manager; the previous tag is then kept.
    if (tag != 0) _metaTag = tag;
}

// Clears both correlation blocks and brings their arrays to the current size. It is also the one
// place that prepares the divider, so it has to follow any change of _binWidth.
void FexaDataGen::resetHistograms() {
    for (auto& b : _blocks) {
        if (b->histogramSize != _binsPerSide || !b->histogram) {
            b->histogram = std::make_unique<int32_t[]>(static_cast<size_t>(_binsPerSide));
            b->histogramSize = _binsPerSide;
        } else {
            std::fill(b->histogram.get(), b->histogram.get() + b->histogramSize, 0);
        }
        b->eventCount = 0;
        b->rateCount = 0;
        b->measTime = 0.0;
        b->first = b->last = 0;
        // Only the filled part of a ring is ever read, so emptying it is enough.
        b->ringPos = 0;
        b->ringFill = 0;
        b->increments = 0;
        b->norm = 0.0;
    }
    // Width 1 is left out because d - 1 would be 0, for which __builtin_clzll is undefined;
    // correlateEvents does not divide in that case.
    if (_binWidth > 1) {
        const uint64_t d = static_cast<uint64_t>(_binWidth);
        _divShift = 64 - __builtin_clzll(d - 1);  // ceil(log2 d)
        const unsigned __int128 two64 = static_cast<unsigned __int128>(1) << 64;
        _divMagic = static_cast<uint64_t>(
            ((static_cast<unsigned __int128>(1) << _divShift) - d) * two64 / d + 1);
    }
}

// Clears the counts but keeps binCount and binWidth. With hasLast false, no delay is measured from
// an event before the reset.
void FexaDataGen::lftReset1Histogram(SmsHistogram* h) {
    h->bins.assign(static_cast<size_t>(h->binCount), 0);
    h->overflow = 0;
    h->eventCount = 0;
    h->total = 0;
    h->last = 0;
    h->hasLast = false;
    h->sync = 0;
}

void FexaDataGen::lftResetHistogram() {
    for (SmsHistogram& h : _lft) {
        h.binCount = _lftBins;
        h.binWidth = _lftBinWidth;
        lftReset1Histogram(&h);
    }
}

// ---- once a second ----

void FexaDataGen::calcG2Norm() {
    ChannelBlock& a = *_blocks[0];
    ChannelBlock& b = *_blocks[1];
    if (a.eventCount == 0 || b.eventCount == 0) return;
    const double span =
        static_cast<double>(std::max(a.last, b.last) - std::min(a.first, b.first)) * _timeUnit;
    // A span of zero leaves nothing to normalise by; the histogram waits for more data.
    const double norm = span > 0 ? double(a.eventCount) * double(b.eventCount) * double(_binWidth) *
                                       _timeUnit / span
                                 : 0.0;
    const double ms = std::trunc(span * 1000);
    a.norm = b.norm = norm;
    a.measTime = b.measTime = ms;
}

// Adds one more portion of the demo curve to the blocks on each call. Model values are scaled by
// 100000 and norm grows by 100000 as well, so the ratio keeps to the model while the noise
// averages out.
bool FexaDataGen::generateData() {
    using namespace photonfit;
    const double sigma = csInt(Param::FexaNoise) / 10.0;
    const ModelRow& row = _fitModes[std::min(std::max(_demoModel, 0), FIT_MODELS - 1)];
    double p[MAX_PARS] = {};
    for (int j = 0; j < row.parCount; ++j) {
        const ParDesc& d = row.pars[j];
        p[j] = (d.address == Param::FexaFitOffset && _offsetMode == 0)
                   ? 0.0
                   : csInt(d.address, 2) / d.scale;
    }
    if (row.function) {
        const int h = _binsPerSide;
        for (int i = 0; i < g2Size(); ++i) {
            const int d = g2Idx2Arg(i);
            const double y = row.function(d * double(_binWidth) * _timeUnit, p) * 100000 +
                             sigma * normalDeviate();
            const int32_t v = clampInt(std::trunc(y), INT_MIN, INT_MAX);
            if (d >= 0) {
                _blocks[0]->histogram[d] += v;
            } else if (-d < h) {
                // Negative delays go to the second block under their absolute value. A delay of
                // exactly -h would fall one past its last bin and is left out.
                _blocks[1]->histogram[-d] += v;
            }
        }
    }
    for (auto& b : _blocks) {
        const int32_t n = randomCount(1000, 100);
        b->eventCount += n;
        b->rateCount = n;
        b->measTime += 1;
        b->norm += 100000;
    }
    return true;
}

// Adds one portion of the simulated decay to the start-stop histogram. Model 0 means real events,
// which feedEvents has already placed, so nothing is added then. Noise can push a value below 0;
// such a bin is skipped, so no bin ever loses counts.
void FexaDataGen::lftGenerateData() {
    using namespace photonfit;
    if (_lftDemoModel == 0) return;
    const double sigma = csInt(Param::FexaLftNoise) / 1000.0;
    const ModelRow& row = _lftModes[std::min(std::max(_lftDemoModel, 0), LFT_MODELS - 1)];
    double p[MAX_PARS] = {};
    for (int j = 0; j < row.parCount; ++j) p[j] = csInt(row.pars[j].address, 2) / row.pars[j].scale;
    SmsHistogram& h = _lft[0];
    for (int i = 0; i < h.binCount; ++i) {
        const double v =
            row.function(i * double(h.binWidth) * _timeUnit, p) + sigma * normalDeviate();
        if (v > 0) h.bins[static_cast<size_t>(i)] += clampInt(std::trunc(v), 0, INT_MAX);
    }
    h.overflow = 0;
    h.sync += 1000;
    h.eventCount += randomCount(10000, 100);
    h.total += randomCount(10000, 100);
    h.last += 10000;
}

// Joins both histograms into one series with delay 0 in the middle. With 3 bins, positions 0 to 2
// hold bins 2, 1, 0 of the stop-to-start delays and positions 3 to 5 hold bins 0, 1, 2 of the
// start-to-stop delays.
void FexaDataGen::lftSendSsHistogram() {
    const int bins = _lft[0].binCount;
    std::vector<int32_t> series(2 * static_cast<size_t>(bins), 0);
    // Position bins + k holds start-to-stop delays of bin k; a stop-to-start
    // delay of bin k is a start-to-stop delay just below -k bins, position bins - 1 - k.
    for (int k = 0; k < bins; ++k) {
        series[static_cast<size_t>(bins - 1 - k)] = _lft[1].bins[static_cast<size_t>(k)];
        series[static_cast<size_t>(bins + k)] = _lft[0].bins[static_cast<size_t>(k)];
    }
    sendDataTelegram(16, series.data(), 2 * bins, 0);
}

// Runs two rhythms from one counter: a is 0 on every tenth call, for settings, normalisation and
// fits, and b is 0 once per _ratePeriod calls, for the rates or the start-stop series. The run
// switches are evaluated on every call, so turning a measurement off does not wait for either.
void FexaDataGen::tick() {
    // An image without the device's switches leaves them to the module's own.
    auto switchOn = [this](int address) {
        return !csHas(address) || (csValid(address) && csInt(address) != 0);
    };
    const bool corrOn = switchOn(Param::CorrEnable) &&
                        (!csHas(Param::FexaCorrRun) || csInt(Param::FexaCorrRun) != 0);
    const bool lftOn =
        switchOn(Param::LftEnable) && csHas(Param::FexaLftRun) && csInt(Param::FexaLftRun) != 0;

    IMutexLocker lock(_mutex);
    const int a = _counter % 10;
    const int b = _counter % _ratePeriod;
    if (a == 0 || b == 0) updateBasicParams();
    // The start-stop mode runs neither the correlation nor the lifetime fit: its
    // image has none of their parameters.
    _corrOn = corrOn && _tsDevice;
    _lftOn = lftOn && _tsDevice;
    if (a != 0 && b != 0) {
        ++_counter;
        return;
    }

    if (a == 0 && _tsDevice) {
        updateTimestampParams();
        if (_corrOn) {
            // Settings come first because they may resize or clear the blocks; the norm, the fit
            // and the values sent below then belong to the same configuration.
            hbtUpdateParams();
            if (_demoModel != 0) {
                generateData();
            } else {
                calcG2Norm();
            }
            calcFit();
            // Passing through uint32_t keeps the low 32 bits, so a large counter wraps instead of
            // being limited: 2^32 + 5 is sent as 5.
            sendValue(Param::FexaEvts1,
                      static_cast<int32_t>(static_cast<uint32_t>(_blocks[0]->eventCount)));
            sendValue(Param::FexaEvts2,
                      static_cast<int32_t>(static_cast<uint32_t>(_blocks[1]->eventCount)));
            sendValue(Param::FexaIntTime, clampInt(_blocks[0]->measTime, INT_MIN, INT_MAX));
            sendValue(Param::FexaG2Norm, algoNearest(10 * _blocks[0]->norm));
        }
        if (_lftOn) {
            lftUpdateParams();
            lftGenerateData();
            lftCalcFit();
            sendValue(Param::FexaLftStarts,
                      static_cast<int32_t>(static_cast<uint32_t>(_lft[0].eventCount)));
            sendValue(Param::FexaLftEvents,
                      static_cast<int32_t>(static_cast<uint32_t>(_lft[0].total)));
            sendValue(Param::FexaLftSyncs,
                      static_cast<int32_t>(static_cast<uint32_t>(_lft[0].sync)));
        }
    }

    // The counts since the last transmission are scaled by 1000 / _ratePeriod, so with a period of
    // 10 a count of 500 is sent as 50000. Channel 7 gets the sum of both inputs. The counts are
    // then zeroed, so the next interval starts afresh.
    if (b == 0 && _corrOn) {
        const double f = 1000.0 / _ratePeriod;
        sendValue(Param::FexaRate1, algoNearest(_blocks[0]->rateCount * f));
        sendValue(Param::FexaRate2, algoNearest(_blocks[1]->rateCount * f));
        const double sum = f * (double(_blocks[0]->rateCount) + _blocks[1]->rateCount);
        sendFctTelegram(7, &sum, 1, 1, 0);
        _blocks[0]->rateCount = 0;
        _blocks[1]->rateCount = 0;
    }

    if (!_tsDevice) {
        // The settings are applied before the series is sent, so its length matches the metadata
        // just published. Clearing afterwards makes each series cover one period only.
        if (a == 0) lftUpdateParams();
        if (b == 0) {
            lftSendSsHistogram();
            lftReset1Histogram(&_lft[0]);
            lftReset1Histogram(&_lft[1]);
        }
    }
    // When both rhythms meet, the counter goes back to 1 without shifting either. With a period of
    // 4 they meet at 20, and 1 leaves the same remainders as 21 would. This keeps the counter from
    // growing without limit.
    _counter = (a == 0 && b == 0) ? 1 : _counter + 1;
}
