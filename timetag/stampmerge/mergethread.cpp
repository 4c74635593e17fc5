#include "timetag/stampmerge/mergethread.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "timetag/chronolib.h"

namespace {

constexpr int BIN_RECORD = 10;
constexpr size_t BIN_CHUNK = 4096 * BIN_RECORD;

void putEndMark(TBuf* buf) {
    buf->events[0].time = MERGE_END_TIME;
    buf->events[0].channel = 0;
    buf->readPtr = buf->endPtr = buf->events;
}

bool isEnd(const PpTimest& e) {
    return e.time == MERGE_END_TIME;
}

}  // namespace

int16_t mergeOutputChannel(int mergeIndex, int channel) {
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
    int candidate = 0;
    if (bufs.size() == 1) return 0;
    for (size_t i = 1; i < bufs.size(); ++i) {
        const PpTimest& head = *bufs[i]->readPtr;
        const PpTimest& best = *bufs[static_cast<size_t>(candidate)]->readPtr;
        // A marker goes first only against a head of the same time; an earlier
        // event keeps its place.
        if (head.time < best.time || (head.time == best.time && mergeIsMarker(head) &&
                                      !mergeIsMarker(best)))
            candidate = static_cast<int>(i);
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
        b->decoder = baseGetDecoder(s.devNo);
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
    while (_running) {
        int i = mergeChoose(bufs);
        TBuf* b = bufs[static_cast<size_t>(i)];
        const PpTimest& e = *b->readPtr;
        if (isEnd(e)) {
            ended = true;
            break;
        }
        const MergeSource& s = _sources[static_cast<size_t>(i)];
        int16_t ch = mergeOutputChannel(s.mergeIndex, e.channel);
        if (_textFile &&
            fprintf(_textFile, "%lld, %d\n", static_cast<long long>(e.time), mergeTextChannel(ch)) < 0)
            noteError(_textFile);
        if (_binFile) {
            uint8_t* r = chunk.get() + fill;
            uint64_t t = static_cast<uint64_t>(e.time);
            for (int k = 0; k < 8; ++k) r[k] = static_cast<uint8_t>(t >> (8 * k));
            uint16_t c = static_cast<uint16_t>(ch);
            r[8] = static_cast<uint8_t>(c);
            r[9] = static_cast<uint8_t>(c >> 8);
            fill += BIN_RECORD;
            if (fill == BIN_CHUNK) flushChunk();
        }
        int n = mergeRead1(s, b, block.get());
        if (n) _bytesRead = _bytesRead + n;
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
