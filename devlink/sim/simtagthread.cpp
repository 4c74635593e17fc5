/*
 * Simulates a time tagger: in each round a thread reads its switches from the parameter store,
 * draws random time stamps for the enabled inputs, encodes them and queues them for the host, then
 * queues counter blocks. The running totals per input link the two outputs: the stamp part adds to
 * them and the counter part reports them.
 */
#include <cstring>
#include <vector>

#include "base/tdc56.h"
#include "devlink/sim/simgenerators.h"
#include "devlink/sim/simquarn.h"
#include "devlink/sim/simrandom.h"
#include "devlink/sim/simreplyqueue.h"

using simrandom::r;

namespace {

constexpr int ROUND_MS = 10;
constexpr int STAMPS_PER_ROUND = 200;
constexpr int TELL_WORDS = 1019;  // 4076 data bytes: a full TELL
constexpr int32_t ADDR_DATA_ON = 326;
constexpr int32_t ADDR_CHANNEL_MASK = 678;
constexpr int32_t ADDR_MODE = 48;
constexpr int32_t ADDR_SOURCE = 49;
constexpr int32_t EVENT_STAMPS = 3841;
constexpr int32_t EVENT_COUNTERS_A = 3842;
constexpr int32_t EVENT_COUNTERS_B = 3843;

}  // namespace

TagThread::TagThread(UsbIf* out, int (*retrieve)(int, int))
    : _out(out), _retrieve(retrieve), _encoder(tdc56Init()) {}

TagThread::~TagThread() {
    // round() uses the encoder, so the thread must have ended before the encoder is released.
    running = false;
    wait();
    tdc56DeInit(_encoder);
}

void TagThread::run() {
    while (running) {
        round();
        roundCounter += 1;
        simSleep(ROUND_MS);
    }
}

void TagThread::round() {
    const bool on = _retrieve(ADDR_DATA_ON, 0) == 1;
    if (on && !_on) {
        // A new stream: the host's decoder starts from time 0 again.
        tdc56Reset(_encoder);
        _time = 0;
        memset(_stamps, 0, sizeof _stamps);
    }
    _on = on;
    if (!on) return;

    const uint32_t mask = static_cast<uint32_t>(_retrieve(ADDR_CHANNEL_MASK, 0)) & 0xFFu;
    if (mask != 0 && _retrieve(ADDR_MODE, 1) == 2 && _retrieve(ADDR_SOURCE, 1) == 5) {
        // A mask of 0x05 gives the inputs 0 and 2 with n = 2. The test for a mask of 0 keeps the
        // modulo below from dividing by 0.
        int inputs[8], n = 0;
        for (int i = 0; i < 8; ++i)
            if (mask & (1u << i)) inputs[n++] = i;
        std::vector<PpTimest> events(STAMPS_PER_ROUND);
        for (PpTimest& e : events) {
            _time += 1000 + r() * 3;  // 1 to 100 ns apart
            e.time = _time;
            e.channel = static_cast<uint8_t>(inputs[r() % n]);
            _stamps[e.channel] += 1;
        }
        std::vector<uint8_t> bytes(TELL_WORDS * 4);
        int done = 0;
        while (done < STAMPS_PER_ROUND) {
            // count goes in as the stamps still to encode and comes back as the number taken; a
            // call that takes none ends the loop.
            int count = STAMPS_PER_ROUND - done;
            int words =
                tdc56Encode60b(_encoder, events.data() + done, &count, bytes.data(), TELL_WORDS);
            if (count <= 0) break;
            done += count;
            _out->send(EVENT_STAMPS, 0, reinterpret_cast<const int32_t*>(bytes.data()), words * 4,
                       0);
        }
    }
    const struct {
        int channel;
        int32_t address;
        int words;
    } counterSets[2] = {{2, EVENT_COUNTERS_A, 26}, {3, EVENT_COUNTERS_B, 33}};
    for (const auto& c : counterSets) {
        if (_retrieve(ADDR_MODE, c.channel) != 4) continue;
        int32_t values[33];
        // The first eight words are the stamp totals since the stream was switched on; the others
        // move with the round, so word 8 in round 5 is 13.
        for (int i = 0; i < c.words; ++i) values[i] = i < 8 ? _stamps[i] : roundCounter + i;
        _out->send(c.address, 0, values, c.words * 4, 0);
    }
}
