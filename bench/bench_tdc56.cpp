// Decoding and encoding speed of the time-tag word formats, 10^7 events each,
// beside a plain memcpy of the same input bytes. Input comes in packets as the
// encoders cut them (capacity PACKET_WORDS); the decoder's results are popped
// after every packet, as a real reader does.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/tdc56.h"

namespace {

// Builds one stream of events, encodes it in each word format, and times decoding, encoding and
// copying the result. input() makes a format's packets on first use and keeps them, so the
// benchmarks of one format share the same words and the preparation stays outside the timed loops.
// A decoding pass resets the decoder, primes it where the format needs that, then alternates
// between feeding a packet and popping the events. The benchmarks are registered by a static
// initialiser, before main runs.
constexpr int EVENTS = 10'000'000;
constexpr int PACKET_WORDS = 4096;

// The values index NAMES and the cache in input(), so a new format goes before FORMAT_COUNT and
// needs its name at the same position. F60_PACKED differs from F60 only in how the words are made;
// both go through the same decoder.
enum FormatId { DEFAULT, F52, F60, F60_PACKED, F60B, FORMAT_COUNT };
const char* const NAMES[FORMAT_COUNT] = {"default", "52", "60", "60_packed", "60b"};

struct Deleter {
    void operator()(Tdc56Instance* p) const { tdc56DeInit(p); }
};
using Instance = std::unique_ptr<Tdc56Instance, Deleter>;

// The events are only referenced and must outlive this; input() keeps them in a static. Packet p
// spans the words from packetStart[p] up to packetStart[p + 1], so there is one entry more than
// there are packets.
struct Input {
    const std::vector<PpTimest>& events;
    std::vector<uint32_t> words;   // packets back to back
    std::vector<int> packetStart;  // word index of each packet, then the end
};

// Photon-like stream: exponential gaps of mean 200 ticks on 6 channels.
std::vector<PpTimest> makeEvents() {
    std::mt19937_64 rng(12345);
    std::exponential_distribution<double> gap(1.0 / 200);
    std::vector<PpTimest> evs(EVENTS);
    // Starting at 2^30 puts the time beyond 30 bits from the first event, so the upper word of an
    // absolute time is not zero.
    int64_t t = int64_t(1) << 30;
    for (PpTimest& e : evs) {
        t += static_cast<int64_t>(gap(rng));
        e = PpTimest{};
        e.time = t;
        e.channel = static_cast<uint8_t>(rng() % 6);
    }
    return evs;
}

// Format 60 as a device packs it: three events per pair when the deltas allow.
void packType1(const std::vector<PpTimest>& evs, Input* in) {
    auto put = [&](uint32_t w) { in->words.push_back(w); };
    size_t i = 0;
    int64_t last = 0;
    // A packet opens with an absolute time, 30 bits in each of two words. It is the time of the
    // next event, whose own delta then becomes 0.
    auto startPacket = [&] {
        in->packetStart.push_back(static_cast<int>(in->words.size()));
        last = evs[i].time;
        put(static_cast<uint32_t>(last & 0x3FFFFFFF));
        put(static_cast<uint32_t>(last >> 30 & 0x3FFFFFFF) | 0x80000000u);
    };
    startPacket();
    while (i < evs.size()) {
        // Every record takes two words. A full packet is the absolute time and 2047 records: 2 + 2
        // * 2047 = 4096.
        if (static_cast<int>(in->words.size()) - in->packetStart.back() + 2 > PACKET_WORDS)
            startPacket();
        uint32_t d[3], c[3];
        size_t k = 0;
        for (; k < 3 && i + k < evs.size(); ++k) {
            // The first delta counts from the last event written, the others from their neighbour
            // in the stream.
            const int64_t delta = evs[i + k].time - (k ? evs[i + k - 1].time : last);
            if (delta >= (1 << 16)) break;
            d[k] = static_cast<uint32_t>(delta) & 0x1FFFF;
            c[k] = evs[i + k].channel;
        }
        // Also taken when fewer than three events remain. Only event i is written, even if a later
        // one of the three had the large delta; the next round tries three again from i + 1.
        if (k < 3) {  // a type-3 record for the event that does not fit
            const uint64_t delta = static_cast<uint64_t>(evs[i].time - last);
            put(static_cast<uint32_t>(delta & 0x3FFFFFFF) | 0x40000000u);
            put(static_cast<uint32_t>(delta >> 30 & 0x7FFFFFF) | evs[i].channel << 27 |
                0xC0000000u);
            last = evs[i].time;
            ++i;
            continue;
        }
        // 17 bits of delta and 3 of channel per event make 60 bits, 30 in each word under a 2-bit
        // tag. The middle delta is split: 1500 puts 1500 & 0x3FF = 476 in this word and 1500 >> 10
        // = 1 in the next.
        put((d[0] | c[0] << 17 | (d[1] & 0x3FF) << 20) | 0x40000000u);
        put((d[1] >> 10 | c[1] << 7 | d[2] << 10 | c[2] << 27) | 0x80000000u);
        last = evs[i + 2].time;
        i += 3;
    }
    in->packetStart.push_back(static_cast<int>(in->words.size()));
}

// Returns the words written. *n goes in as the events on offer and comes back as those consumed,
// by which the callers advance. The capacity is in 32-bit words, for the byte-wise 60b format too.
// F60_PACKED must not come here: it would fall into the default case.
int encodeAs(int format, Tdc56Instance* inst, const PpTimest* e, int* n, uint32_t* w, int cap) {
    switch (format) {
        case DEFAULT:
            return tdc56Encode(inst, e, n, w, cap);
        case F52:
            return tdc56Encode52(inst, e, n, w, cap);
        case F60:
            return tdc56Encode60(inst, e, n, w, cap);
        default:
            return tdc56Encode60b(inst, e, n, reinterpret_cast<uint8_t*>(w), cap);
    }
}

void decodeAs(int format, Tdc56Instance* inst, const uint32_t* w, int count) {
    switch (format) {
        case DEFAULT:
            tdc56Decode(inst, w, count);
            break;
        case F52:
            tdc56Decode52(inst, w, count, TDC56_MARKER_ALL);
            break;
        case F60:
        case F60_PACKED:
            tdc56Decode60(inst, w, count, TDC56_MARKER_ALL);
            break;
        default:
            tdc56Decode60b(inst, reinterpret_cast<const uint8_t*>(w), count, TDC56_MARKER_ALL);
            break;
    }
}

const Input& input(int format) {
    static std::unique_ptr<Input> inputs[FORMAT_COUNT];
    if (!inputs[format]) {
        static const std::vector<PpTimest> events = makeEvents();
        auto in = std::unique_ptr<Input>(new Input{events, {}, {}});
        if (format == F60_PACKED) {
            packType1(in->events, in.get());
        } else {
            Instance inst(tdc56Init());
            std::vector<uint32_t> packet(PACKET_WORDS);
            size_t done = 0;
            while (done < in->events.size()) {
                int n = static_cast<int>(in->events.size() - done);
                const int w = encodeAs(format, inst.get(), in->events.data() + done, &n,
                                       packet.data(), PACKET_WORDS);
                // Noted before the packet is appended, so it is the index of its first word.
                in->packetStart.push_back(static_cast<int>(in->words.size()));
                in->words.insert(in->words.end(), packet.begin(), packet.begin() + w);
                done += static_cast<size_t>(n);
            }
            in->packetStart.push_back(static_cast<int>(in->words.size()));
        }
        inputs[format] = std::move(in);
    }
    return *inputs[format];
}

// Belongs between tdc56Reset and the first packet; for the 60 formats it does nothing.
void prime(int format, Tdc56Instance* inst) {
    // The stream's start, which an encoder that starts fresh leaves out.
    const uint32_t high = format == F52 ? 0xFC000000u : 0x10000000u;
    if (format == DEFAULT || format == F52) decodeAs(format, inst, &high, 1);
}

void BM_Decode(benchmark::State& state, int format, bool sorted) {
    const Input& in = input(format);
    Instance inst(tdc56Init());
    std::vector<PpTimest> out(TDC56_RING_SIZE);
    const int32_t offsets[8] = {0, 5, 0, 0, 0, 0, 0, 0};
    int64_t decoded = 0;
    for (auto _ : state) {
        tdc56Reset(inst.get());
        if (sorted) tdc56SetOffsets(inst.get(), offsets);
        prime(format, inst.get());
        // Set back in each pass, so the check after the loop sees the count of one pass and not a
        // total.
        decoded = 0;
        for (size_t p = 0; p + 1 < in.packetStart.size(); ++p) {
            const int begin = in.packetStart[p];
            decodeAs(format, inst.get(), in.words.data() + begin, in.packetStart[p + 1] - begin);
            decoded += tdc56Pop(inst.get(), out.data());
        }
        benchmark::DoNotOptimize(out.data());
        if (sorted) tdc56SetOffsets(inst.get(), nullptr);
    }
    // Only the run without offsets is held to the exact count.
    if (!sorted && decoded != EVENTS) state.SkipWithError("decoded event count differs");
    state.SetItemsProcessed(state.iterations() * EVENTS);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.words.size()) * 4);
}

// One packet again and again: the decoder's own cost, with input and results in cache.
void BM_DecodeHot(benchmark::State& state, int format) {
    const Input& in = input(format);
    Instance inst(tdc56Init());
    std::vector<PpTimest> out(TDC56_RING_SIZE);
    const int p = 10;  // a packet from the middle, with a high word or absolute time first
    // Packet 10 exists in every format: even at 2047 * 3 = 6141 events per packet, 10^7 events
    // fill more than 1600 packets.
    const int begin = in.packetStart[p], words = in.packetStart[p + 1] - begin;
    // Summed over all iterations, because the number of events in this packet depends on the
    // format.
    int64_t events = 0;
    for (auto _ : state) {
        tdc56Reset(inst.get());
        prime(format, inst.get());
        decodeAs(format, inst.get(), in.words.data() + begin, words);
        events += tdc56Pop(inst.get(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(events);
}

void BM_Encode(benchmark::State& state, int format) {
    const Input& in = input(format);
    Instance inst(tdc56Init());
    std::vector<uint32_t> packet(PACKET_WORDS);
    for (auto _ : state) {
        tdc56Reset(inst.get());
        size_t done = 0;
        while (done < in.events.size()) {
            int n = static_cast<int>(in.events.size() - done);
            encodeAs(format, inst.get(), in.events.data() + done, &n, packet.data(), PACKET_WORDS);
            benchmark::DoNotOptimize(packet.data());
            // Moves on by what the encoder took, since a full packet ends a call before the events
            // run out.
            done += static_cast<size_t>(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
}

void BM_Memcpy(benchmark::State& state, int format) {
    const Input& in = input(format);
    std::vector<uint32_t> copy(in.words.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), in.words.data(), in.words.size() * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * EVENTS);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.words.size()) * 4);
}

int registerAll() {
    for (int f = 0; f < FORMAT_COUNT; ++f) {
        const std::string name = NAMES[f];
        benchmark::RegisterBenchmark(("Decode/" + name).c_str(), BM_Decode, f, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Memcpy/" + name).c_str(), BM_Memcpy, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeHot/" + name).c_str(), BM_DecodeHot, f);
        if (f != F60_PACKED)  // the encoder writes one event per pair only
            benchmark::RegisterBenchmark(("Encode/" + name).c_str(), BM_Encode, f)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("DecodeSorted/default", BM_Decode, DEFAULT, true)
        ->Unit(benchmark::kMillisecond);
    return 0;
}
// The value is not needed; initialising it runs the registration before main starts the
// benchmarks.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
