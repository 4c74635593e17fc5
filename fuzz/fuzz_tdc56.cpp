// Feeds arbitrary words to every time-tag decoder, under a configuration taken
// from the input's head, and re-encodes what comes out with every encoder into
// buffers of exactly the capacity given. Format 60b must give its events back.
//
// Input: byte 0 flags (bit 0 offsets follow, bit 1 start period follows, bits
// 2-4 divider choice), byte 1 packet length in words - 1, bytes 2-5 marker
// mask, then the offsets (8 x int32) and the period (int64) when flagged, then
// the stream.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/tdc56.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool take(void* out, size_t k) {
        if (n < k) return false;
        std::memcpy(out, p, k);
        p += k;
        n -= k;
        return true;
    }
};

struct Config {
    bool sorting = false;
    int32_t offsets[8] = {};
    bool hasPeriod = false;
    int64_t period = 0;
    int32_t divider = 1;
    uint32_t mask = 0;
    int packetWords = 1;
};

void check(bool ok) {
    if (!ok) std::abort();
}

// Instances live across runs (each is a quarter megabyte); a reset makes one new.
Tdc56Instance* fresh(int slot) {
    static Tdc56Instance* instances[3] = {tdc56Init(), tdc56Init(), tdc56Init()};
    return tdc56Reset(instances[slot]);
}

std::vector<PpTimest>& popBuffer(int slot) {
    static std::vector<PpTimest> buffers[2] = {std::vector<PpTimest>(TDC56_RING_SIZE),
                                               std::vector<PpTimest>(TDC56_RING_SIZE)};
    return buffers[slot];
}

Tdc56Instance* configured(const Config& c) {
    Tdc56Instance* inst = fresh(0);
    tdc56SetDivider(inst, c.divider);
    if (c.hasPeriod) tdc56SetStartPeriod(inst, c.period);
    if (c.sorting) tdc56SetOffsets(inst, c.offsets);
    return inst;
}

bool hasCode60b(uint8_t ch) {
    return ch < 32 || (ch >= 100 && ch <= 104) || (ch >= 200 && ch <= 203);
}

// Times at or past 2^61 have no absolute record; they pass only by a delta.
bool surelyCarried60b(const PpTimest& e) {
    return hasCode60b(e.channel) && e.time >= 0 && e.time < (int64_t(1) << 61);
}

// Every encoder on the popped events, with a capacity that varies by batch.
void reencode(const PpTimest* events, int count, int capacity) {
    using Enc = int (*)(Tdc56Instance*, const PpTimest*, int*, uint32_t*, int);
    const Enc wordEncoders[] = {tdc56Encode, tdc56Encode52, tdc56Encode60};
    for (Enc enc : wordEncoders) {
        Tdc56Instance* inst = fresh(1);
        std::vector<uint32_t> words(static_cast<size_t>(capacity));
        int done = 0;
        while (done < count) {
            int n = count - done;
            const int w = enc(inst, events + done, &n, words.data(), capacity);
            check(w >= 0 && w <= capacity && n >= 0 && n <= count - done);
            if (n == 0) break;
            done += n;
        }
    }

    // 60b: what goes in with a channel and a time the format carries comes back.
    Tdc56Instance* enc = fresh(1);
    Tdc56Instance* dec = fresh(2);
    std::vector<uint8_t> bytes(static_cast<size_t>(capacity) * 4);
    std::vector<PpTimest> back;
    std::vector<PpTimest>& out = popBuffer(1);
    int done = 0;
    while (done < count) {
        int n = count - done;
        const int w = tdc56Encode60b(enc, events + done, &n, bytes.data(), capacity);
        check(w >= 0 && w <= capacity && n >= 0 && n <= count - done);
        if (n == 0) break;
        done += n;
        tdc56Decode60b(dec, bytes.data(), w, TDC56_MARKER_ALL);
        const int got = tdc56Pop(dec, out.data());
        back.insert(back.end(), out.begin(), out.begin() + got);
    }
    // What comes back is the events in order, leaving out only those the
    // format cannot carry.
    size_t k = 0;
    for (int i = 0; i < done; ++i) {
        const PpTimest& e = events[i];
        if (k < back.size() && back[k].time == e.time && back[k].channel == e.channel) {
            check(hasCode60b(e.channel) && e.time >= 0);
            ++k;
        } else {
            check(!surelyCarried60b(e));
        }
    }
    check(k == back.size());
}

void runDecoder(int which, const Config& c, const uint8_t* data, size_t size) {
    Tdc56Instance* inst = configured(c);
    std::vector<PpTimest>& out = popBuffer(0);
    const size_t packetBytes = static_cast<size_t>(c.packetWords) * 4;
    int batch = 0;
    for (size_t off = 0; off < size; off += packetBytes) {
        const size_t len = size - off < packetBytes ? size - off : packetBytes;
        const int words = static_cast<int>(len / 4);
        // Words are copied out so that a decoder may read them aligned.
        std::vector<uint32_t> w(static_cast<size_t>(words));
        if (words) std::memcpy(w.data(), data + off, static_cast<size_t>(words) * 4);
        switch (which) {
            case 0:
                tdc56Decode(inst, w.data(), words);
                break;
            case 1: {
                // Exactly the room given: a write past it is an address-sanitizer finding.
                const int cap = words / 2;
                std::vector<PpTimest> direct(static_cast<size_t>(cap));
                const int n = tdc56Decode52x(inst, w.data(), words, direct.data(), cap);
                check(n >= 0 && n <= cap);
                break;
            }
            case 2:
                tdc56Decode52(inst, w.data(), words, c.mask);
                break;
            case 3:
                tdc56Decode60(inst, w.data(), words, c.mask);
                break;
            case 4:
                tdc56Decode60b(inst, reinterpret_cast<const uint8_t*>(w.data()), words, c.mask);
                break;
            default: {
                std::vector<uint8_t> b(data + off, data + off + len);  // odd lengths too
                tdc56Decode60b(inst, b.data(), -static_cast<int>(len), c.mask);
                break;
            }
        }
        const int n = tdc56Pop(inst, out.data());
        check(n >= 0 && n <= TDC56_RING_SIZE);
        if (n > 0) reencode(out.data(), n, 4 + (batch++ % 13));
    }
    tdc56Flush(inst);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    uint8_t flags = 0, packet = 0;
    Config c;
    if (!r.take(&flags, 1) || !r.take(&packet, 1) || !r.take(&c.mask, 4)) return 0;
    // The divider comes from the device's settings, not from the stream: a few
    // real ones and the edge values.
    static const int32_t dividers[8] = {1, 2, 3, 4, 8, -1, 0, 16};
    c.divider = dividers[flags >> 2 & 7];
    c.sorting = flags & 1;
    c.hasPeriod = flags & 2;
    c.packetWords = packet + 1;
    if (c.sorting && !r.take(c.offsets, sizeof c.offsets)) return 0;
    if (c.hasPeriod && !r.take(&c.period, sizeof c.period)) return 0;
    for (int which = 0; which < 6; ++which) runDecoder(which, c, r.p, r.n);
    return 0;
}
