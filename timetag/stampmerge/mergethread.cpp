#include "timetag/stampmerge/mergethread.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "timetag/chronolib.h"

namespace {

constexpr int BIN_RECORD = 10;
constexpr size_t BIN_CHUNK = 65536 * BIN_RECORD;

void putEndMark(TBuf* buf) {
    buf->events[0].time = MERGE_END_TIME;
    buf->events[0].channel = 0;
    buf->readPtr = buf->endPtr = buf->events;
}

bool isEnd(const PpTimest& e) {
    return e.time == MERGE_END_TIME;
}

// The order of heads: time first, then a marker (rank 0) before an ordinary
// event or the end mark (rank 1) of the same time.
struct Key {
    int64_t time;
    int rank;
};
inline Key headKey(const PpTimest& e) {
    return {e.time, e.channel >= 100 && !isEnd(e) ? 0 : 1};
}
inline bool before(const Key& a, const Key& b) {
    return static_cast<unsigned>(a.time < b.time) |
           (static_cast<unsigned>(a.time == b.time) & static_cast<unsigned>(a.rank < b.rank));
}

// A key as one number, or PACKED_OUTSIDE for a time beyond +-2^62; the end
// mark is PACKED_END, after every event.
constexpr int64_t PACKED_END = INT64_MAX;
constexpr int64_t PACKED_OUTSIDE = INT64_MIN;
constexpr int64_t PACKED_LIMIT = int64_t(1) << 62;
inline int64_t packedKey(const Key& k) {
    if (k.time == MERGE_END_TIME && k.rank == 1) return PACKED_END;
    if (k.time >= PACKED_LIMIT || k.time < -PACKED_LIMIT) return PACKED_OUTSIDE;
    return k.time * 2 + k.rank;
}

// x where the mask is all ones, y where it is zero.
inline uint64_t select(uint64_t mask, uint64_t x, uint64_t y) {
    return (x & mask) | (y & ~mask);
}

inline void putRecord(uint8_t* r, int64_t time, int16_t channel) {
    uint64_t t = static_cast<uint64_t>(time);
    uint16_t c = static_cast<uint16_t>(channel);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(r, &t, 8);
    memcpy(r + 8, &c, 2);
#else
    for (int k = 0; k < 8; ++k) r[k] = static_cast<uint8_t>(t >> (8 * k));
    r[8] = static_cast<uint8_t>(c);
    r[9] = static_cast<uint8_t>(c >> 8);
#endif
}

}  // namespace

int16_t mergeOutputChannel(int mergeIndex, int channel, bool nextIndexMerged) {
    if (channel == MERGE_START_INPUT && nextIndexMerged && (mergeIndex == 0 || mergeIndex == 1))
        return static_cast<int16_t>(97 + mergeIndex);
    int base = mergeIndex < 3 ? mergeIndex * 32 : mergeIndex * 256;
    return static_cast<int16_t>(static_cast<uint16_t>(base + channel));
}

int mergeTextChannel(int16_t outputChannel) {
    return outputChannel <= 99 ? outputChannel + 1 : outputChannel;
}

bool mergeIsMarker(const PpTimest& e) {
    return e.channel >= 100 && !isEnd(e);
}

int mergeRead1(const MergeSource& src, TBuf* buf, uint8_t* block) {
    if (buf->readPtr < buf->endPtr) {
        ++buf->readPtr;
        return 0;
    }
    putEndMark(buf);
    int result = 0;
    FILE* f = src.tmpFile;
    while (f && !feof(f) && !ferror(f) && isEnd(buf->events[0])) {
        uint8_t len[4];
        size_t got = fread(len, 1, 4, f);
        if (got < 4) break;
        uint32_t L = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 |
                     uint32_t(len[3]) << 24;
        if (L > MERGE_BLOCK_MAX) {
            // No block of the library is that long: the file is spoilt from here.
            fseek(f, 0, SEEK_END);
            break;
        }
        size_t n = fread(block, 1, L, f);
        result += static_cast<int>(n);
        if (n < 3) continue;
        tdc56Decode60b(buf->decoder, block, -static_cast<int>(n), src.markerMask);
        int k = tdc56Pop(buf->decoder, buf->events);
        if (k > 0) {
            buf->readPtr = buf->events;
            buf->endPtr = buf->events + (k - 1);
        } else {
            putEndMark(buf);
        }
    }
    return result;
}

int mergeChoose(const std::vector<TBuf*>& bufs) {
    // A marker goes first only against a head of the same time; an earlier
    // event keeps its place, and equal heads go to the device earlier in the list.
    int candidate = 0;
    Key best = headKey(*bufs[0]->readPtr);
    for (size_t i = 1; i < bufs.size(); ++i) {
        Key k = headKey(*bufs[i]->readPtr);
        bool earlier = before(k, best);
        candidate = earlier ? static_cast<int>(i) : candidate;
        best = earlier ? k : best;
    }
    return candidate;
}

MergeThread::MergeThread(std::vector<MergeSource> sources, FILE* textFile, FILE* binFile)
    : _sources(std::move(sources)), _textFile(textFile), _binFile(binFile) {}

void MergeThread::noteError(FILE* f) {
    int expected = 0;
    int e = errno ? errno : EIO;
    if (f) clearerr(f);
    (f == _textFile ? _textError : _binError).compare_exchange_strong(expected, e);
}

void MergeThread::run() {
    if (_sources.empty()) {
        _completed = true;
        return;
    }
    std::vector<std::unique_ptr<TBuf>> owned;
    std::vector<TBuf*> bufs;
    std::unique_ptr<uint8_t[]> block(new uint8_t[MERGE_BLOCK_MAX]);
    for (const MergeSource& s : _sources) {
        owned.emplace_back(new TBuf);
        TBuf* b = owned.back().get();
        b->decoder = s.decoder;
        if (b->decoder) {
            tdc56Reset(b->decoder);
            _bytesRead = _bytesRead + mergeRead1(s, b, block.get());
        } else {
            putEndMark(b);
        }
        bufs.push_back(b);
    }
    if (_binFile) {
        TDC_addressDevice(_sources.front().devNo);
        errno = 0;
        writeFileHeader(_binFile, 0);
        if (ferror(_binFile)) noteError(_binFile);
    }

    std::unique_ptr<uint8_t[]> chunk(new uint8_t[BIN_CHUNK]);
    size_t fill = 0;
    auto flushChunk = [&] {
        if (fill > 0 && fwrite(chunk.get(), 1, fill, _binFile) != fill) noteError(_binFile);
        fill = 0;
    };
    bool ended = false;
    // Each device's head with its key, kept side by side so that choosing and
    // advancing touch one small array; the buffers are synced only on a refill.
    struct Head {
        Key key;
        PpTimest* ptr;
        PpTimest* end;
        int base;   // output channel = base + channel, in 16 bits,
        int start;  // but the start input's own number
    };
    const size_t count = bufs.size();
    std::vector<Head> heads(count);
    for (size_t j = 0; j < count; ++j) {
        const int index = _sources[j].mergeIndex;
        bool nextMerged = false;
        for (const MergeSource& s : _sources) nextMerged = nextMerged || s.mergeIndex == index + 1;
        heads[j] = {headKey(*bufs[j]->readPtr), bufs[j]->readPtr, bufs[j]->endPtr,
                    mergeOutputChannel(index, 0),
                    mergeOutputChannel(index, MERGE_START_INPUT, nextMerged)};
    }
    auto emit = [&](const PpTimest& e, int base, int start) {
        int16_t ch = static_cast<int16_t>(
            static_cast<uint16_t>(e.channel == MERGE_START_INPUT ? start : base + e.channel));
        if (_textFile && fprintf(_textFile, "%lld, %d\n", static_cast<long long>(e.time),
                                 mergeTextChannel(ch)) < 0)
            noteError(_textFile);
        if (_binFile) {
            putRecord(chunk.get() + fill, e.time, ch);
            fill += BIN_RECORD;
            if (fill == BIN_CHUNK) flushChunk();
        }
    };
    // Moves device i's head on; the rare refill syncs its buffer.
    auto advance = [&](size_t i, Head& h) {
        if (h.ptr < h.end) {
            ++h.ptr;
        } else {
            TBuf* b = bufs[i];
            b->readPtr = h.ptr;
            int n = mergeRead1(_sources[i], b, block.get());
            if (n) _bytesRead = _bytesRead + n;
            h.ptr = b->readPtr;
            h.end = b->endPtr;
        }
        h.key = headKey(*h.ptr);
    };
    auto isEndKey = [](const Key& k) { return k.time == MERGE_END_TIME && k.rank == 1; };

    // Which device goes next is as good as random, so the choice is made with
    // masks: a mispredicted jump per event would cost more than all the rest.
    if (count == 2) {
        // Two devices, the common case: both heads in registers, each key one
        // number (time * 2 + rank) while the times stay within +-2^62 ps (53
        // days); beyond that the general loop below goes on.
        Head a = heads[0], b = heads[1];
        int64_t ka = packedKey(a.key), kb = packedKey(b.key);
        while (_running.load(std::memory_order_relaxed) && ka != PACKED_OUTSIDE &&
               kb != PACKED_OUTSIDE) {
            const uint64_t m = 0 - static_cast<uint64_t>(kb < ka);
            const int64_t k = static_cast<int64_t>(
                select(m, static_cast<uint64_t>(kb), static_cast<uint64_t>(ka)));
            if (k == PACKED_END) {
                ended = true;
                break;
            }
            PpTimest* p = reinterpret_cast<PpTimest*>(
                select(m, reinterpret_cast<uintptr_t>(b.ptr), reinterpret_cast<uintptr_t>(a.ptr)));
            PpTimest* end = reinterpret_cast<PpTimest*>(
                select(m, reinterpret_cast<uintptr_t>(b.end), reinterpret_cast<uintptr_t>(a.end)));
            emit(*p,
                 static_cast<int>(
                     select(m, static_cast<uint64_t>(b.base), static_cast<uint64_t>(a.base))),
                 static_cast<int>(
                     select(m, static_cast<uint64_t>(b.start), static_cast<uint64_t>(a.start))));
            if (p < end) {
                const int64_t next = packedKey(headKey(p[1]));
                a.ptr += 1 & ~m;
                b.ptr += 1 & m;
                ka = static_cast<int64_t>(
                    select(m, static_cast<uint64_t>(ka), static_cast<uint64_t>(next)));
                kb = static_cast<int64_t>(
                    select(m, static_cast<uint64_t>(next), static_cast<uint64_t>(kb)));
            } else if (m) {
                advance(1, b);
                kb = packedKey(b.key);
            } else {
                advance(0, a);
                ka = packedKey(a.key);
            }
        }
        a.key = headKey(*a.ptr);
        b.key = headKey(*b.ptr);
        heads[0] = a;
        heads[1] = b;
    }
    if (!ended) {
        while (_running.load(std::memory_order_relaxed)) {
            uint64_t i = 0;
            Key best = heads[0].key;
            for (size_t j = 1; j < count; ++j) {
                const Key& k = heads[j].key;
                uint64_t m = 0 - static_cast<uint64_t>(before(k, best));
                i = select(m, j, i);
                best.time = static_cast<int64_t>(
                    select(m, static_cast<uint64_t>(k.time), static_cast<uint64_t>(best.time)));
                best.rank = static_cast<int>(
                    select(m, static_cast<uint64_t>(k.rank), static_cast<uint64_t>(best.rank)));
            }
            if (isEndKey(best)) {
                ended = true;
                break;
            }
            Head& h = heads[i];
            emit(*h.ptr, h.base, h.start);
            advance(i, h);
        }
    }
    if (_binFile) {
        flushChunk();
        if (fflush(_binFile) != 0) noteError(_binFile);
        // The first device is still the library's current one.
        errno = 0;
        writeFileHeader(_binFile, 0);
        if (ferror(_binFile)) noteError(_binFile);
    }
    if (_textFile && fflush(_textFile) != 0) noteError(_textFile);
    _completed = ended;
}
