/*
 * Checks the encoders and decoders of several event stream formats, and the sorting and start
 * divider that sit behind the decoders. Words go through a decoder into an instance, which holds
 * the events in its ring or, while sorting, in its queue until pop() collects them. An instance
 * also keeps the stream's state between calls, such as the current time, the last high word and
 * half a record, so tests that must not affect each other make a new one. The round trips encode
 * with one instance and decode packet by packet with a second, then compare the events.
 */
#include "base/tdc56.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testkit/stamptable.h"
#include "base/testkit/tracecapture.h"
#include "base/trace.h"

namespace {

// Lets unique_ptr release an instance through tdc56DeInit, the counterpart of tdc56Init, instead
// of plain delete.
struct InstanceDeleter {
    void operator()(Tdc56Instance* p) const { tdc56DeInit(p); }
};
using Instance = std::unique_ptr<Tdc56Instance, InstanceDeleter>;

Instance makeInstance() {
    return Instance(tdc56Init());
}

// The two members of a PpTimest that the tests compare, with equality and printing for the gtest
// macros.
struct Ev {
    int64_t time;
    // An int, since a uint8_t would be printed as a character in failure messages.
    int channel;
    bool operator==(const Ev& o) const { return time == o.time && channel == o.channel; }
};

std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.time << ", ch " << e.channel << "}";
}

// Empties the instance and returns what was ready. tdc56Pop is told no capacity, so the buffer has
// room for a full ring.
std::vector<Ev> pop(Tdc56Instance* inst) {
    std::vector<PpTimest> buf(TDC56_RING_SIZE);
    std::vector<Ev> out;
    int n = tdc56Pop(inst, buf.data());
    for (int i = 0; i < n; ++i) out.push_back({buf[i].time, buf[i].channel});
    return out;
}

std::vector<PpTimest> toEvents(const std::vector<Ev>& evs) {
    std::vector<PpTimest> out;
    for (const Ev& e : evs) {
        // The braces zero the members that are not set below. Channels must fit in 8 bits; the
        // highest one used here is 204.
        PpTimest p{};
        p.time = e.time;
        p.channel = static_cast<uint8_t>(e.channel);
        out.push_back(p);
    }
    return out;
}

using testkit::TraceCapture;

// The first word of a format 60 pair: bit 31 clear, the low bit of the record type in bit 30, and
// 30 bits of payload. Type 2 with payload 1 | 1 << 27 gives 0x08000001.
uint32_t pairLow60(uint32_t type, uint32_t bits) {
    return (bits & 0x3FFFFFFF) | (type & 1) << 30;
}
// The second word of the pair has bit 31 set and the high bit of the type in bit 30. Type 2 thus
// has bit 30 clear in the low word and set in this one.
uint32_t pairHigh60(uint32_t type, uint32_t bits) {
    return 0x80000000u | (bits & 0x3FFFFFFF) | (type >> 1) << 30;
}
// An absolute-time record of format 60.
std::vector<uint32_t> absolute60(int64_t t) {
    // Type 0 spreads 60 bits of time over both words, lowest 30 bits first: 5 << 30 becomes 0 and
    // 0x80000005.
    return {pairLow60(0, static_cast<uint32_t>(t & 0x3FFFFFFF)),
            pairHigh60(0, static_cast<uint32_t>(t >> 30 & 0x3FFFFFFF))};
}

}  // namespace

// ---- the instance: ring, queue, divider ----

TEST(Tdc56Ring, OverflowIsCountedReportedAndCleared) {
    TraceCapture trace;
    auto inst = makeInstance();
    // The ring holds 16384 events and keeps the earliest: the last one popped has time 16383. The
    // message still gives 20000, so refused events are counted too, and the pop sets the count
    // back to 0.
    for (int i = 0; i < 20000; ++i) tdc56Push(inst.get(), i, 1);
    auto evs = pop(inst.get());
    ASSERT_EQ(16384u, evs.size());
    EXPECT_EQ((Ev{16383, 1}), evs.back());
    EXPECT_NE(std::string::npos, trace.text().find("Sorting queue overflow: 20000"));
    EXPECT_EQ(0, inst->count);
    EXPECT_TRUE(pop(inst.get()).empty());
}

TEST(Tdc56Ring, TakeLeavesTheEventsInTheRingAndRefusesWhileSorting) {
    auto inst = makeInstance();
    for (int i = 0; i < 5; ++i) tdc56Push(inst.get(), 10 * i, static_cast<uint8_t>(i));
    const PpTimest* events = nullptr;
    ASSERT_EQ(5, tdc56Take(inst.get(), &events));
    // Take hands out the ring itself, not a copy. The events are therefore compared before
    // anything else is pushed, while the count already reads 0.
    ASSERT_EQ(inst->ring, events);
    for (int i = 0; i < 5; ++i) EXPECT_EQ((Ev{10 * i, i}), (Ev{events[i].time, events[i].channel}));
    EXPECT_EQ(0, inst->count);
    EXPECT_TRUE(pop(inst.get()).empty());

    // Sorting: the events are for tdc56Pop, which takes them from the queue.
    const int32_t offsets[8] = {0, 0, 0, 0, 0, 0, 0, 3};
    // One offset other than 0 is enough to switch sorting on. Take then returns -1 and leaves the
    // caller's pointer as it was, here null.
    tdc56SetOffsets(inst.get(), offsets);
    tdc56Push(inst.get(), 100, 1);
    events = nullptr;
    EXPECT_EQ(-1, tdc56Take(inst.get(), &events));
    EXPECT_EQ(nullptr, events);
}

TEST(Tdc56Instance, ActiveWhenSortingOrDividing) {
    auto inst = makeInstance();
    EXPECT_FALSE(tdc56GetActive(inst.get()));
    const int32_t offsets[8] = {0, 0, 0, 0, 0, 0, 0, -2};
    tdc56SetOffsets(inst.get(), offsets);
    EXPECT_TRUE(tdc56GetActive(inst.get()));
    // Null offsets switch sorting off, which leaves the instance inactive until the divider is
    // set.
    tdc56SetOffsets(inst.get(), nullptr);
    EXPECT_FALSE(tdc56GetActive(inst.get()));
    tdc56SetDivider(inst.get(), 2);
    EXPECT_EQ(2, tdc56GetDivider(inst.get()));
    EXPECT_TRUE(tdc56GetActive(inst.get()));
    // Reset returns the instance it was given. The divider was the one thing still active here, so
    // the check below shows that a reset clears it.
    EXPECT_EQ(inst.get(), tdc56Reset(inst.get()));
    EXPECT_FALSE(tdc56GetActive(inst.get()));
}

// An instance that sorts because channel 1 is shifted by 5, with the high part of the time already
// set to 0.
class Tdc56Sorting : public ::testing::Test {
protected:
    void SetUp() override {
        const int32_t offsets[8] = {0, 5, 0, 0, 0, 0, 0, 0};
        tdc56SetOffsets(inst.get(), offsets);
        // Event words in the default format are dropped until a high word has come, so the fixture
        // sends one before any test decodes an event.
        const uint32_t high[] = {0x10000000};  // base 0
        tdc56Decode(inst.get(), high, 1);
    }
    // Sends one event word of the default format: time in bits 0 to 27, channel from bit 29. Bit
    // 28 must stay clear, or the word would be a high word. Times must not fall from call to call,
    // because a smaller low part is read as a wrap and adds 2^28.
    void decodeAt(uint32_t time, int channel) {
        const uint32_t w = time | static_cast<uint32_t>(channel) << 29;
        tdc56Decode(inst.get(), &w, 1);
    }
    Instance inst = makeInstance();
};

TEST_F(Tdc56Sorting, ShiftedEventWaitsUntilTheStreamPassesIt) {
    // The event is stored as 105, while the stream stands at 100, so it has to wait: something
    // earlier than 105 could still arrive.
    decodeAt(100, 1);
    EXPECT_TRUE(pop(inst.get()).empty());
    decodeAt(104, 0);
    EXPECT_EQ((std::vector<Ev>{{104, 0}}), pop(inst.get()));
    // The stream reaches 105, which is enough to release the waiting event. Both now have time
    // 105, and the one that arrived first comes out first.
    decodeAt(105, 2);
    EXPECT_EQ((std::vector<Ev>{{105, 1}, {105, 2}}), pop(inst.get()));
}

TEST_F(Tdc56Sorting, MarkersBypassTheQueueAndAreDiscardedOnFlush) {
    const uint32_t words[] = {0xFC000000, 0x84000064};  // format 52: base 0, marker 100 at 100
    tdc56Decode52(inst.get(), words, 2, TDC56_MARKER_ALL);
    // The count shows the marker in the ring, but pop() reads the queue while sorting is on and so
    // finds nothing. tdc56Flush is what removes it.
    EXPECT_EQ(1, inst->count);
    EXPECT_TRUE(pop(inst.get()).empty());
    tdc56Flush(inst.get());
    EXPECT_EQ(0, inst->count);
}

TEST_F(Tdc56Sorting, SwitchingSortingOffDropsWaitingEvents) {
    decodeAt(100, 1);
    // The event waiting at 105 is thrown away, not delivered. The next one keeps its time of 200
    // instead of moving to 205, so the shift has ended as well.
    tdc56SetOffsets(inst.get(), nullptr);
    EXPECT_TRUE(inst->queue.empty());
    decodeAt(200, 1);
    EXPECT_EQ((std::vector<Ev>{{200, 1}}), pop(inst.get()));
}

// The queue must hand out exactly what sorting all waiting events on every pop would.
TEST(Tdc56Queue, MatchesAFullSortOnEveryPop) {
    auto inst = makeInstance();
    const int32_t offsets[8] = {0, 300, -200, 7, 0, 1000, -1, 50};
    tdc56SetOffsets(inst.get(), offsets);
    std::vector<Ev> model;  // waiting events, in arrival order
    // The fixed seed gives the same stream on each run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(7);
    int64_t t = 1 << 20;
    uint32_t words[64];
    // One high word serves the whole test: 300 rounds of at most 63 steps below 40 add less than
    // 2^20 to the start at 2^20, far from the 2^28 where another would be needed.
    words[0] = 0x10000000u | static_cast<uint32_t>(t >> 28);
    tdc56Decode(inst.get(), words, 1);
    for (int round = 0; round < 300; ++round) {
        const int n = 1 + static_cast<int>(rng() % 63);
        for (int i = 0; i < n; ++i) {
            // Steps in the stream are 0 or more, as a smaller time would be taken for a wrap. Zero
            // steps are wanted: they produce equal times.
            t += rng() % 40;
            const int ch = static_cast<int>(rng() % 8);
            words[i] = static_cast<uint32_t>(t & 0x0FFFFFFF) | static_cast<uint32_t>(ch) << 29;
            model.push_back({t + offsets[ch], ch});
        }
        tdc56Decode(inst.get(), words, n);
        // Pushed events may lie behind the stream and behind their channel's last event.
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
            // A pushed event goes through the same channel offset but does not set the stream time
            // back, so readiness below is still judged by t.
            const int64_t at = t - static_cast<int64_t>(rng() % 500);
            const int ch = static_cast<int>(rng() % 8);
            tdc56Push(inst.get(), at, static_cast<uint8_t>(ch));
            model.push_back({at + offsets[ch], ch});
        }
        // The sort must be stable, since events with equal times leave the queue in order of
        // arrival.
        std::stable_sort(model.begin(), model.end(),
                         [](const Ev& a, const Ev& b) { return a.time < b.time; });
        // Ready means not later than the stream. With t = 5000, an event of channel 5 decoded at
        // 4500 stands at 5500 and stays, while one of channel 2 at 5000 stands at 4800 and leaves.
        auto ready =
            std::find_if(model.begin(), model.end(), [&](const Ev& e) { return e.time > t; });
        std::vector<Ev> expected(model.begin(), ready);
        // What remains is sorted already, and new events are appended behind it, so arrival order
        // among equal times carries over to the next round.
        model.erase(model.begin(), ready);
        ASSERT_EQ(expected, pop(inst.get())) << "round " << round;
    }
}

TEST(Tdc56Divider, FillsInVirtualStartsFromTheMeasuredPeriod) {
    auto inst = makeInstance();
    tdc56SetDivider(inst.get(), 4);
    // Nothing is filled in between 1000 and 2000, because the period is known only once the second
    // start is there. It is then 1000, and a quarter of it gives 2250, 2500 and 2750 before the
    // event at 2800.
    const uint32_t words[] = {0x10000000, 1000, 2000, 2800 | 1u << 29};
    tdc56Decode(inst.get(), words, 4);
    EXPECT_EQ(1000, inst->measuredPeriod);
    EXPECT_EQ((std::vector<Ev>{{1000, 0}, {2000, 0}, {2250, 0}, {2500, 0}, {2750, 0}, {2800, 1}}),
              pop(inst.get()));
}

TEST(Tdc56Divider, FoldsTimesIntoTheStartPeriod) {
    struct Case {
        int32_t divider;
        int64_t period;
        int64_t expected;
    };
    // With divider 4 and period 1000 the times are folded into 250: 1330 = 5 * 250 + 80. A divider
    // of 1 or -1, or a period of 0, leaves 1330 as it is.
    const Case cases[] = {{4, 1000, 80}, {1, 1000, 1330}, {-1, 1000, 1330}, {2, 0, 1330}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "divider " << c.divider << " period " << c.period);
        auto inst = makeInstance();
        tdc56SetDivider(inst.get(), c.divider);
        tdc56SetStartPeriod(inst.get(), c.period);
        const uint32_t words[] = {0x10000000, 1330 | 2u << 29};
        tdc56Decode(inst.get(), words, 2);
        EXPECT_EQ((std::vector<Ev>{{c.expected, 2}}), pop(inst.get()));
    }
}

TEST(Tdc56Divider, NeverFoldsIntoAnEmptyPeriod) {
    TraceCapture trace;
    auto inst = makeInstance();
    tdc56SetDivider(inst.get(), 8);
    // Folding divides the period by the divider, and 5 / 8 is 0 in whole numbers, which no time
    // can be taken modulo. The period is refused and stays 0, as it does for a negative one.
    tdc56SetStartPeriod(inst.get(), 5);
    EXPECT_EQ(0, inst->startPeriod);
    tdc56SetStartPeriod(inst.get(), -100);
    EXPECT_EQ(0, inst->startPeriod);
    EXPECT_NE(std::string::npos, trace.text().find("Start period 5 below sync divider 8 refused"));

    // The divider raised under a period already given: times stay unfolded.
    tdc56SetDivider(inst.get(), 1);
    // Period 5 is accepted with divider 1, so the later step to 8 has to detect the clash by
    // itself. It keeps the divider, reports the clash and leaves the times unfolded.
    tdc56SetStartPeriod(inst.get(), 5);
    tdc56SetDivider(inst.get(), 8);
    EXPECT_NE(std::string::npos, trace.text().find("times are not folded"));
    const uint32_t words[] = {0x10000000, 1330 | 2u << 29};
    tdc56Decode(inst.get(), words, 2);
    EXPECT_EQ((std::vector<Ev>{{1330, 2}}), pop(inst.get()));
}

// ---- default format and 52x ----

TEST(Tdc56Default, DecodesHighAndEventWords) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<Ev> expected;
    };
    // Bit 28 marks a high word, whose low 28 bits are the upper part of the time; other words
    // carry a channel in bits 29 to 31 and the lower part. So 0x10000001, 0x20000005 is channel 1
    // at 0x10000005. In the third case 0x50 follows 0x100 without a high word, which raises the
    // upper part from 2 to 3.
    const Case cases[] = {
        {"high then event", {0x10000001, 0x20000005}, {{0x10000005, 1}}},
        {"event before any high word", {0x20000005, 0x10000000, 0xE0000007}, {{7, 7}}},
        {"smaller low part wraps",
         {0x10000002, 0x00000100, 0x40000050},
         {{0x20000100, 0}, {0x30000050, 2}}},
        {"high bits 29-31 ignored", {0xF0000003, 0x00000001}, {{0x30000001, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inst = makeInstance();
        tdc56Decode(inst.get(), c.words.data(), static_cast<int>(c.words.size()));
        EXPECT_EQ(c.expected, pop(inst.get()));
    }
}

TEST(Tdc56Default, ResetForgetsTheHighWord) {
    auto inst = makeInstance();
    const uint32_t words[] = {0x10000001, 0x20000005};
    tdc56Decode(inst.get(), words, 2);
    tdc56Reset(inst.get());
    // Sends the event word alone. A base of -1 stands for no high word seen yet, so the event is
    // dropped as at the start of a stream.
    tdc56Decode(inst.get(), words + 1, 1);
    EXPECT_TRUE(pop(inst.get()).empty());
    EXPECT_EQ(-1, inst->base);
}

TEST(Tdc56Default, FreshEncoderOpensTheStreamWithAHighWord) {
    auto inst = makeInstance();
    auto evs = toEvents({{5, 1}, {(1 << 28) + 3, 2}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "fresh" : "after reset");
        int n = 2;
        uint32_t words[8];
        // Two events take four words, as the second lies past 2^28 and needs high part 1. Its high
        // word 0x50000001 is channel 2 << 29, the mark in bit 28 and the value 1.
        ASSERT_EQ(4, tdc56Encode(inst.get(), evs.data(), &n, words, 8));
        EXPECT_EQ(2, n);
        EXPECT_EQ(0x30000000u, words[0]);  // high part 0, tagged with the next channel
        EXPECT_EQ(0x20000005u, words[1]);
        EXPECT_EQ(0x50000001u, words[2]);
        EXPECT_EQ(0x40000003u, words[3]);
        // A fresh decoder keeps the events below the first wrap.
        auto dec = makeInstance();
        tdc56Decode(dec.get(), words, 4);
        EXPECT_EQ((std::vector<Ev>{{5, 1}, {(1 << 28) + 3, 2}}), pop(dec.get()));
        // The second round expects the same words, so the reset must make the encoder forget that
        // it has already written a high word.
        tdc56Reset(inst.get());
    }
    // Format 52 alike: its high word carries no code.
    auto inst52 = makeInstance();
    int n = 1;
    uint32_t words[4];
    ASSERT_EQ(2, tdc56Encode52(inst52.get(), evs.data(), &n, words, 4));
    EXPECT_EQ(0xFC000000u, words[0]);
    EXPECT_EQ(0x04000005u, words[1]);
}

TEST(Tdc56Decode52x, NeverWritesPastItsCapacity) {
    TraceCapture trace;
    auto inst = makeInstance();
    // In this format bit 31 marks an event and bits 28 to 30 hold its channel; a word with bit 31
    // clear is the high part. Here 2 << 28 = 0x20000000 is followed by four events, two more than
    // the output may take.
    const uint32_t words[] = {0x00000002, 0x80000001, 0x90000002, 0xF0000003, 0x80000004};
    PpTimest out[3];
    // The third element lies beyond the stated capacity of 2. Its fill pattern shows whether the
    // decoder wrote there.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(2, tdc56Decode52x(inst.get(), words, 5, out, 2));
    EXPECT_EQ(0x20000001, out[0].time);
    EXPECT_EQ(0, out[0].channel);
    EXPECT_EQ(0x20000002, out[1].time);
    EXPECT_EQ(1, out[1].channel);
    EXPECT_EQ(0xABu, out[2].channel);
    EXPECT_EQ(0x20000004, inst->time);  // the stream went on
    // This decoder writes to the caller's array and puts nothing into the ring.
    EXPECT_EQ(0, inst->count);
    EXPECT_NE(std::string::npos, trace.text().find("2 events dropped"));
}

// ---- format 52 ----

TEST(Tdc56Format52, MarkersFollowTheMask) {
    const uint32_t base = 0x10;  // B = 0x10 << 26
    const int64_t b = int64_t(base) << 26;
    struct Case {
        uint32_t word;
        uint32_t mask;
        std::vector<Ev> expected;
    };
    // The code is the top six bits: 0x8400000A holds 33 and a low time of 10. Code 33 needs mask
    // bit 0 and gives channel 100, code 41 needs bit 4 and gives 104, code 37 needs bit 5 and
    // gives 200. Code 31 is an ordinary channel, so it comes through with an empty mask.
    const Case cases[] = {
        {0x8400000A, 0x001, {{b + 10, 100}}},
        {0x8400000A, 0x000, {}},
        {0xA400000A, 0x010, {{b + 10, 104}}},  // code 41
        {0x9400000A, 0x020, {{b + 10, 200}}},  // code 37
        {0xA000000A, 0x1FF, {{b + 10, 203}}},  // code 40
        {0x8000000A, 0x1FF, {}},               // code 32 ignored
        {0x7C00000A, 0x000, {{b + 10, 31}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word << " mask " << c.mask);
        auto inst = makeInstance();
        const uint32_t words[] = {0x8400000A, 0xFC000000 | base, c.word};
        tdc56Decode52(inst.get(), words, 3, c.mask);  // the first word comes before any base
        EXPECT_EQ(c.expected, pop(inst.get()));
    }
}

// ---- format 60 ----

TEST(Tdc56Format60, DecodesEveryRecordType) {
    const int64_t T = (int64_t(3) << 40) + 12345;
    struct Case {
        const char* name;
        std::vector<uint32_t> record;
        std::vector<Ev> expected;
    };
    // Type 1: d0 = 1 on ch 4, d1 = -2 on ch 3, d2 = 65535 on ch 5.
    const uint32_t d1 = 0x1FFFE;
    // Type 1 packs three signed 17-bit deltas, each with a 3-bit channel, into the 60 bits of
    // payload. The middle delta straddles the words: its low 10 bits sit at the top of this word,
    // its other 7 at the bottom of the next. 0x1FFFE is -2 in 17 bits.
    const uint32_t t1lo = 1u | 4u << 17 | (d1 & 0x3FF) << 20;
    const uint32_t t1hi = d1 >> 10 | 3u << 7 | 0xFFFFu << 10 | 5u << 27;
    const uint64_t big = (uint64_t(1) << 55) + 77;
    // Each delta counts from the time the previous one reached. In type 2 they have 27 bits, so
    // 0x7FFFFFD is -3 and the events fall at T + 10 and T + 7. Type 3 has one delta that spans
    // both words, with the channel in the top three bits of the second. Channel 7 adds its delta
    // without an event, hence the single event at T + 11.
    const Case cases[] = {
        {"type 2",
         {pairLow60(2, 10 | 1u << 27), pairHigh60(2, 0x7FFFFFD | 2u << 27)},
         {{T + 10, 1}, {T + 7, 2}}},
        {"type 1",
         {pairLow60(1, t1lo), pairHigh60(1, t1hi)},
         {{T + 1, 4}, {T - 1, 3}, {T + 65534, 5}}},
        {"type 3",
         {pairLow60(3, static_cast<uint32_t>(big & 0x3FFFFFFF)),
          pairHigh60(3, static_cast<uint32_t>(big >> 30) | 0u << 27)},
         {{T + static_cast<int64_t>(big), 0}}},
        {"channel 7 only moves time",
         {pairLow60(2, 10 | 7u << 27), pairHigh60(2, 1 | 2u << 27)},
         {{T + 11, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inst = makeInstance();
        std::vector<uint32_t> words = absolute60(T);
        words.insert(words.end(), c.record.begin(), c.record.end());
        tdc56Decode60(inst.get(), words.data(), static_cast<int>(words.size()), 0);
        EXPECT_EQ(c.expected, pop(inst.get()));
    }
}

TEST(Tdc56Format60, DeltasBeforeAnAbsoluteTimeAreDropped) {
    auto inst = makeInstance();
    const uint32_t words[] = {pairLow60(2, 10 | 1u << 27), pairHigh60(2, 5 | 2u << 27)};
    tdc56Decode60(inst.get(), words, 2, 0);
    EXPECT_TRUE(pop(inst.get()).empty());
}

TEST(Tdc56Format60, MarkersComeFromTheTimeModulo5000) {
    auto inst = makeInstance();
    std::vector<uint32_t> words = absolute60(15000);
    // Channel 6 moves the time to 15006. The rest modulo 5000 is 6, so bits 1 and 2 are set and
    // give markers 101 and 102, both placed at 15000. The second half is on channel 7 and adds
    // nothing.
    words.push_back(pairLow60(2, 6 | 6u << 27));
    words.push_back(pairHigh60(2, 0 | 7u << 27));
    tdc56Decode60(inst.get(), words.data(), 4, 0x1FF);
    EXPECT_EQ((std::vector<Ev>{{15000, 101}, {15000, 102}}), pop(inst.get()));
    // The same words can be decoded again because they open with an absolute time, which puts the
    // stream back at 15000. Mask 0x004 lets bit 2 through and drops bit 1.
    tdc56Decode60(inst.get(), words.data(), 4, 0x004);
    EXPECT_EQ((std::vector<Ev>{{15000, 102}}), pop(inst.get()));
}

TEST(Tdc56Format60, PairsRecordsAcrossPackets) {
    const int64_t T = 1000000;
    std::vector<uint32_t> all = absolute60(T);
    for (uint32_t d : {3u, 4u}) {  // two type-2 records, 4 events
        all.push_back(pairLow60(2, d | 1u << 27));
        all.push_back(pairHigh60(2, d | 2u << 27));
    }
    const std::vector<Ev> expected = {{T + 3, 1}, {T + 6, 2}, {T + 10, 1}, {T + 14, 2}};
    // Every way of cutting the stream into two or three packets.
    for (size_t a = 0; a <= all.size(); ++a) {
        // Cuts at odd positions split a pair, so the low word must be kept in the instance until
        // the next call. Equal cuts and cuts at the ends give empty packets, which must not
        // disturb it.
        for (size_t b = a; b <= all.size(); ++b) {
            SCOPED_TRACE(::testing::Message() << "cuts at " << a << ", " << b);
            auto inst = makeInstance();
            tdc56Decode60(inst.get(), all.data(), static_cast<int>(a), 0);
            tdc56Decode60(inst.get(), all.data() + a, static_cast<int>(b - a), 0);
            tdc56Decode60(inst.get(), all.data() + b, static_cast<int>(all.size() - b), 0);
            EXPECT_EQ(expected, pop(inst.get()));
        }
    }
}

TEST(Tdc56Format60, SavedLowWordOfValueZeroIsKept) {
    // An absolute time whose low 30 bits are 0 has the low word 0.
    const int64_t T = int64_t(5) << 30;
    auto inst = makeInstance();
    std::vector<uint32_t> words = absolute60(T);
    words.push_back(pairLow60(2, 1 | 3u << 27));
    words.push_back(pairHigh60(2, 1 | 3u << 27));
    ASSERT_EQ(0u, words[0]);
    // Sends the low word alone. A decoder that took a saved 0 for nothing saved would skip the
    // high word that follows, and with it the absolute time.
    tdc56Decode60(inst.get(), words.data(), 1, 0);
    tdc56Decode60(inst.get(), words.data() + 1, 3, 0);
    EXPECT_EQ((std::vector<Ev>{{T + 1, 3}, {T + 2, 3}}), pop(inst.get()));
}

TEST(Tdc56Format60, BadPacketsAreDroppedOrIgnored) {
    TraceCapture trace;
    const int64_t T = 1000000;
    const uint32_t ev1 = pairLow60(2, 1 | 1u << 27), ev1h = pairHigh60(2, 1 | 1u << 27);
    auto inst = makeInstance();
    std::vector<uint32_t> start = absolute60(T);
    tdc56Decode60(inst.get(), start.data(), 2, 0);

    // A pair out of order drops the rest of the packet.
    const uint32_t disordered[] = {ev1, ev1h, ev1, ev1, ev1h, ev1h};
    // The pair at index 0 is still delivered as T + 1 and T + 2. At index 2 two low words stand
    // together, and the well-formed pair after them is dropped with the rest.
    tdc56Decode60(inst.get(), disordered, 6, 0);
    EXPECT_EQ((std::vector<Ev>{{T + 1, 1}, {T + 2, 1}}), pop(inst.get()));
    EXPECT_NE(std::string::npos,
              trace.text().find("Ordering error index 2, 08000001 08000001, dropping packet"));

    // Two leading words of one kind: ignored, and a saved low word stays for later.
    const uint32_t lone[] = {ev1};
    tdc56Decode60(inst.get(), lone, 1, 0);
    const uint32_t twoHigh[] = {ev1h, ev1h, ev1, ev1h};
    tdc56Decode60(inst.get(), twoHigh, 4, 0);
    EXPECT_TRUE(pop(inst.get()).empty());
    const uint32_t rest[] = {ev1h};
    // Completes the low word saved before the ignored packet. The events continue at T + 3 and T +
    // 4, so the ignored words did not move the time either.
    tdc56Decode60(inst.get(), rest, 1, 0);
    EXPECT_EQ((std::vector<Ev>{{T + 3, 1}, {T + 4, 1}}), pop(inst.get()));

    // A leading high word without a saved low word is skipped.
    const uint32_t orphan[] = {ev1h, ev1, ev1h};
    tdc56Decode60(inst.get(), orphan, 3, 0);
    EXPECT_EQ((std::vector<Ev>{{T + 5, 1}, {T + 6, 1}}), pop(inst.get()));
}

TEST(Tdc56Format60, EncoderWritesAbsoluteTimeThenOneDeltaRecord) {
    const int64_t T = (int64_t(0x12345) << 30) + 0x2345678;
    auto inst = makeInstance();
    auto evs = toEvents({{T, 3}});
    int n = 1;
    uint32_t words[8] = {};
    // The packet opens with the full time. The event follows as a type 3 record with a delta of 0,
    // recognisable by bit 30 being set in both words.
    ASSERT_EQ(4, tdc56Encode60(inst.get(), evs.data(), &n, words, 8));
    EXPECT_EQ(1, n);
    EXPECT_EQ(0x02345678u, words[0]);
    EXPECT_EQ(0x80012345u, words[1]);
    EXPECT_EQ(0x40000000u, words[2]);
    EXPECT_EQ(0xC0000000u | 3u << 27, words[3]);

    n = 1;
    // Three words cannot hold the absolute record and a delta record. Nothing is written, and n
    // comes back as 0 to say that no event was consumed.
    EXPECT_EQ(0, tdc56Encode60(inst.get(), evs.data(), &n, words, 3));
    EXPECT_EQ(0, n);
}

// ---- format 60b ----

TEST(Tdc56Format60b, DecodesRecordsOfEveryKind) {
    auto inst = makeInstance();
    // The low two bits of a record's first byte give its kind. Kinds 0, 1 and 2 have the channel
    // in the other six bits and a signed little-endian delta of 2, 3 or 4 bytes; kind 3 is an
    // absolute time in 8 bytes. 0x93, 0x01 is 403 = 100 << 2 | 3.
    const uint8_t bytes[] = {
        0x93,
        0x01,
        0,
        0,
        0,
        0,
        0,
        0,  // absolute 100 (100 << 2 | 3)
        0x0C,
        0xFF,
        0xFF,  // -1 on ch 3
        0x01 | (5 << 2),
        0x00,
        0x00,
        0x01,  // +65536 on ch 5
        0x02 | (33 << 2),
        0x00,
        0x00,
        0x00,
        0x80,  // -2^31, marker 100
        0x02 | (1 << 2),
        0x00,
        0x00,
        0x00,
        0x80,  // time now negative: ignored
        0x0C,  // does not fit
    };
    // A negative length counts bytes, which lets the block end in the middle of a word. The last
    // byte announces a delta that is no longer there, and decoding stops in front of it.
    tdc56Decode60b(inst.get(), bytes, -static_cast<int>(sizeof bytes), 0x001);
    const int64_t t2 = 99 + 65536;
    EXPECT_EQ((std::vector<Ev>{{99, 3}, {t2, 5}, {t2 - (int64_t(1) << 31), 100}}), pop(inst.get()));
    // A positive length counts words: 8 bytes = the absolute record alone.
    tdc56Decode60b(inst.get(), bytes, 2, 0);
    // An absolute record sets the time without an event and also ends the state in which deltas
    // are ignored because the time is negative.
    EXPECT_EQ(100, inst->time);
    // With length 0 the record at this address, a delta of -1, is not read; otherwise the time
    // would be 99.
    tdc56Decode60b(inst.get(), bytes + 8, 0, 0);
    EXPECT_EQ(100, inst->time);
}

// ---- round trips through every encoder ----

struct Format {
    const char* name;
    bool sortedOnly;  // the format cannot step back in time
    // The int pointer holds the number of events offered and, on return, the number consumed.
    // Capacity and result count 32-bit words, also for 60b, which writes bytes.
    int (*encode)(Tdc56Instance*, const PpTimest*, int*, void*, int);
    void (*decode)(Tdc56Instance*, const void*, int words);
};

// The tests below pick formats by their position here and keep a list of widths in the same order,
// so a new entry belongs at the end. The lambdas capture nothing, which lets them convert to the
// plain function pointers.
const Format FORMATS[] = {
    {"default", true,
     [](Tdc56Instance* i, const PpTimest* e, int* n, void* w, int c) {
         return tdc56Encode(i, e, n, static_cast<uint32_t*>(w), c);
     },
     [](Tdc56Instance* i, const void* w, int n) {
         tdc56Decode(i, static_cast<const uint32_t*>(w), n);
     }},
    {"52", true,
     [](Tdc56Instance* i, const PpTimest* e, int* n, void* w, int c) {
         return tdc56Encode52(i, e, n, static_cast<uint32_t*>(w), c);
     },
     [](Tdc56Instance* i, const void* w, int n) {
         tdc56Decode52(i, static_cast<const uint32_t*>(w), n, TDC56_MARKER_ALL);
     }},
    {"60", false,
     [](Tdc56Instance* i, const PpTimest* e, int* n, void* w, int c) {
         return tdc56Encode60(i, e, n, static_cast<uint32_t*>(w), c);
     },
     [](Tdc56Instance* i, const void* w, int n) {
         tdc56Decode60(i, static_cast<const uint32_t*>(w), n, TDC56_MARKER_ALL);
     }},
    {"60b", false,
     [](Tdc56Instance* i, const PpTimest* e, int* n, void* w, int c) {
         return tdc56Encode60b(i, e, n, static_cast<uint8_t*>(w), c);
     },
     [](Tdc56Instance* i, const void* w, int n) {
         tdc56Decode60b(i, static_cast<const uint8_t*>(w), n, TDC56_MARKER_ALL);
     }},
};

// Encodes with the given capacity per call and decodes every packet on its own.
std::vector<Ev> roundTrip(const Format& f, const std::vector<Ev>& evs, int capacity) {
    auto enc = makeInstance();
    auto dec = makeInstance();  // fresh, as a client that starts with the stream
    auto in = toEvents(evs);
    // Four extra words follow the capacity given to the encoder. They are checked after each call
    // and must still hold the fill value.
    std::vector<uint32_t> words(static_cast<size_t>(capacity) + 4, 0xA5A5A5A5u);
    std::vector<Ev> out;
    size_t done = 0;
    while (done < in.size()) {
        int n = static_cast<int>(in.size() - done);
        const int w = f.encode(enc.get(), in.data() + done, &n, words.data(), capacity);
        EXPECT_LE(w, capacity);
        for (size_t k = static_cast<size_t>(capacity); k < words.size(); ++k)
            EXPECT_EQ(0xA5A5A5A5u, words[k]) << "written past the capacity";
        // Without this stop an encoder that consumes nothing would keep the loop running for ever.
        if (n == 0) {
            ADD_FAILURE() << "no progress at event " << done;
            break;
        }
        // n also covers events the format had to leave out, so a packet may decode to fewer events
        // than it consumed.
        done += static_cast<size_t>(n);
        f.decode(dec.get(), words.data(), w);
        auto got = pop(dec.get());
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

TEST(Tdc56RoundTrip, EveryEncoderWritesWhatItsDecoderReadsBack) {
    const int64_t G = 1 << 20;
    const std::vector<Ev> sorted = {
        {G, 0},
        {G, 1},
        {G + 1, 5},
        {G + 0x7FFF, 2},
        {G + 0x7FFF + 0x8000, 3},
        {G + 0x900000, 4},
        {(int64_t(1) << 31) + G, 5},
        {(int64_t(1) << 33), 4},
        {(int64_t(1) << 33) + 0x3FFFFFF, 1},
        {(int64_t(1) << 50) + 9, 2},
        {(int64_t(1) << 51) + 0x12345, 3},
    };
    // Steps at both sides of every record size, and past the reach of any delta.
    const int64_t steps[] = {0,
                             1,
                             -1,
                             0x7FFF,
                             -0x7FFF,
                             0x8000,
                             -0x8000,
                             0x7FFFFF,
                             -0x7FFFFF,
                             0x800000,
                             -0x800000,
                             INT32_MAX,
                             -INT32_MAX,
                             int64_t(1) << 31,
                             -(int64_t(1) << 31),
                             int64_t(1) << 44,
                             -(int64_t(1) << 44),
                             int64_t(1) << 58,
                             -(int64_t(1) << 58),
                             7 - (int64_t(1) << 45),
                             (int64_t(1) << 45) - 7};
    std::vector<Ev> unsorted;
    int64_t t = int64_t(1) << 45;
    // The steps after the first come in pairs that cancel, so the time keeps returning to 2^45.
    // Its lowest value is 7 and its highest 2^45 + 2^58, which stays within the 60 bits of format
    // 60.
    for (int64_t step : steps) {
        t += step;
        // Channels 0 to 5 only: format 60 uses 6 and 7 for markers and for moving the time.
        unsorted.push_back({t, static_cast<int>(unsorted.size() % 6)});
    }
    for (const Format& f : FORMATS) {
        // Four words are the least that format 60 can work with, an absolute record and one delta
        // record. With 5 and 7 a word is left over that cannot take a pair.
        for (int capacity : {4, 5, 7, 64}) {
            SCOPED_TRACE(::testing::Message() << f.name << ", capacity " << capacity);
            EXPECT_EQ(sorted, roundTrip(f, sorted, capacity));
            // The unsorted times also exceed the 56 and 52 bits of the formats marked sortedOnly.
            if (!f.sortedOnly) {
                EXPECT_EQ(unsorted, roundTrip(f, unsorted, capacity));
            }
        }
    }
}

TEST(Tdc56RoundTrip, TimesPastAFormatsWidthAreLeftOutNotWrapped) {
    const int64_t one = 1;
    struct Case {
        int format;
        std::vector<Ev> in;
        std::vector<Ev> expected;
        const char* refusal;  // the error line's part, null when none
    };
    // In the first case 2^56 + 3 would come back as 3 if its upper bits were cut off. The expected
    // result is that the event is missing and the trace names the width.
    const Case cases[] = {
        {0, {{(one << 56) - 1, 1}, {(one << 56) + 3, 2}}, {{(one << 56) - 1, 1}}, "56 bits"},
        // Format 52 read 2^56 - 1 back as 2^52 - 1 and 2^56 + 3 before it.
        {1,
         {{(one << 52) - 1, 1}, {(one << 56) - 1, 2}, {(one << 56) + 3, 3}},
         {{(one << 52) - 1, 1}},
         "52 bits"},
        {1, {{-1, 1}, {7, 2}}, {{7, 2}}, "52 bits"},
        {2, {{(one << 60) - 1, 1}, {(one << 60) + 3, 2}}, {{(one << 60) - 1, 1}}, "60 bits"},
        // Past the absolute record's reach, a delta still carries the time.
        {3,
         {{(one << 61) - 1, 1}, {(one << 61) + 3, 2}},
         {{(one << 61) - 1, 1}, {(one << 61) + 3, 2}},
         nullptr},
    };
    for (const Case& c : cases) {
        const Format& f = FORMATS[c.format];
        SCOPED_TRACE(f.name);
        // Made anew for each case, so a message from one case cannot satisfy the next.
        testkit::TraceCapture trace;
        EXPECT_EQ(c.expected, roundTrip(f, c.in, 64));
        if (c.refusal) {
            EXPECT_TRUE(trace.contains(c.refusal)) << trace.text();
        } else {
            EXPECT_EQ("", trace.text());
        }
    }
}

TEST(Tdc56RoundTrip, Format52StepsBackWithAHighWord) {
    // Folded times fall back; format 52 reads every word against the last high
    // word, so a new one carries the step.
    const int64_t one = 1;
    // The upper parts, time >> 26, are 16384, 0, 16 and 0. Each differs from the one before, so
    // each event needs its own high word, upwards as well as downwards.
    const std::vector<Ev> evs = {{(one << 40) + 5, 1}, {3, 2}, {(one << 30) + 1, 3}, {7, 4}};
    EXPECT_EQ(evs, roundTrip(FORMATS[1], evs, 64));
}

TEST(Tdc56RoundTrip, TheSharedStampsComeBackOrAreLeftOut) {
    const int64_t one = 1;
    // What each format's words can carry: two 28-bit parts, two 26-bit parts,
    // the 60-bit absolute record; 60b carries any time its deltas reach.
    const int64_t width[] = {one << 56, one << 52, one << 60, INT64_MAX};
    for (const testkit::StampRow& row : testkit::stampRows()) {
        std::vector<Ev> in;
        // Channels 4 and 5 exist in each of the four formats, so an event can be missing because
        // of its time but not because of its channel.
        for (const testkit::StampEvent& e : testkit::stampEvents(row))
            in.push_back({e.time, e.stop ? 5 : 4});
        for (int k = 0; k < 4; ++k) {
            const Format& f = FORMATS[k];
            SCOPED_TRACE(row.name + ", format " + f.name);
            testkit::TraceCapture trace;
            std::vector<Ev> expected;
            for (const Ev& e : in)
                if (e.time < width[k]) expected.push_back(e);
            EXPECT_EQ(expected, roundTrip(f, in, 64));
            // Checks both directions: a message when something was dropped, and none when all
            // events came back.
            EXPECT_EQ(expected.size() < in.size(), trace.contains("left out")) << trace.text();
        }
    }
}

TEST(Tdc56RoundTrip, MarkersKeepTheirChannel) {
    std::vector<Ev> markers;
    int64_t t = 5000 * 200000;  // a multiple of the marker grid of format 60
    // Format 60 stores a marker as its bit value added to the time, so the times must be multiples
    // of 5000 to come back unchanged. All nine bits together make 511, well below 5000.
    for (int bit = 0; bit < 9; ++bit) markers.push_back({t += 5000, tdc56MarkerChannel(bit)});
    for (const Format& f : FORMATS) {
        if (std::string(f.name) == "default") continue;  // no markers in that format
        SCOPED_TRACE(f.name);
        EXPECT_EQ(markers, roundTrip(f, markers, 64));
    }
    // Format 60 places a marker on the multiple of 5000 below its time.
    const std::vector<Ev> off = {{15003, 101}, {15003, 3}};
    // The marker's time is rounded down to 15000, while the ordinary event at the same time keeps
    // its 15003.
    EXPECT_EQ((std::vector<Ev>{{15000, 101}, {15003, 3}}), roundTrip(FORMATS[2], off, 64));
}

TEST(Tdc56RoundTrip, Format60PassesThroughTimeZero) {
    // Folded times start at 0 and fall back to it: as the first event (an
    // absolute time of 0) and by a delta in the middle of a packet.
    const std::vector<Ev> evs = {{0, 1}, {10, 2}, {300, 3}, {0, 4}, {50, 5}, {50, 0}};
    // Small capacities start many packets, each with an absolute time; with 64 words all events
    // share one packet, and the step from 300 to 0 has to be a delta.
    for (int capacity : {4, 6, 64}) {
        SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
        EXPECT_EQ(evs, roundTrip(FORMATS[2], evs, capacity));
    }
    // Deltas still wait for the first absolute time after a reset.
    auto inst = makeInstance();
    std::vector<uint32_t> words = absolute60(0);
    words.push_back(pairLow60(2, 10 | 1u << 27));
    words.push_back(pairHigh60(2, 5 | 2u << 27));
    // An absolute time of 0 counts as a time received, so the deltas after it give 10 and 15.
    // Whether one has been received cannot be read off the time being 0.
    tdc56Decode60(inst.get(), words.data(), 4, 0);
    EXPECT_EQ((std::vector<Ev>{{10, 1}, {15, 2}}), pop(inst.get()));
    tdc56Reset(inst.get());
    // Skips the absolute record and sends the deltas alone; after the reset they have no time to
    // start from.
    tdc56Decode60(inst.get(), words.data() + 2, 2, 0);
    EXPECT_TRUE(pop(inst.get()).empty());
}

TEST(Tdc56RoundTrip, ChannelsAFormatCannotCarryAreLeftOut) {
    struct Case {
        int format;
        std::vector<Ev> in;
        std::vector<Ev> expected;
    };
    const int64_t G = 1 << 29;
    // The default format has channels 0 to 7, 60 has 0 to 5, and 52 and 60b have 0 to 31, with
    // marker channels besides in all but the default. Cut to three bits, channel 8 would come back
    // as 0, an event that never happened. The last case also has a negative time, which is left
    // out likewise.
    const Case cases[] = {
        {0, {{G, 8}, {G + 1, 100}, {G + 2, 7}}, {{G + 2, 7}}},
        {1, {{G, 63}, {G + 1, 105}, {G + 2, 31}, {G + 3, 204}}, {{G + 2, 31}}},
        {2, {{G, 6}, {G + 1, 7}, {G + 2, 99}, {G + 3, 150}, {G + 4, 5}}, {{G + 4, 5}}},
        {3, {{G, 40}, {-5, 1}, {G + 2, 31}}, {{G + 2, 31}}},
    };
    for (const Case& c : cases) {
        const Format& f = FORMATS[c.format];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(c.expected, roundTrip(f, c.in, 64));
    }
}

TEST(Tdc56Format60b, EncoderFillsWholeWordsWithRecordsThatDecodeToNothing) {
    // 1, 2 and 3 event records leave every remainder of a word open.
    for (int events = 1; events <= 4; ++events) {
        SCOPED_TRACE(::testing::Message() << events << " events");
        auto enc = makeInstance();
        std::vector<Ev> evs;
        for (int k = 0; k < events; ++k) evs.push_back({100 + k, k});
        auto in = toEvents(evs);
        int n = events;
        uint8_t bytes[64];
        // The capacity of 16 words is the 64 bytes of the buffer. A fresh encoder counts from 0,
        // so the first event is a delta of 100. At three bytes a record, 1, 2 and 3 events leave
        // 1, 2 and 3 bytes to fill.
        const int w = tdc56Encode60b(enc.get(), in.data(), &n, bytes, 16);
        EXPECT_EQ(events, n);
        // Two packets back to back in one block decode to both sets of events.
        std::vector<uint8_t> twice(bytes, bytes + 4 * w);
        twice.insert(twice.end(), bytes, bytes + 4 * w);
        auto dec = makeInstance();
        tdc56Decode60b(dec.get(), twice.data(), 2 * w, TDC56_MARKER_ALL);
        std::vector<Ev> expected = evs;
        // The second copy has no absolute time, so its deltas go on from the last event of the
        // first. With two events the times are 100, 101, 201 and 202. Filler that moved the time
        // or made an event would show up here.
        for (Ev e : evs) expected.push_back({e.time + 100 + events - 1, e.channel});
        EXPECT_EQ(expected, pop(dec.get()));
    }
}

TEST(Tdc56Format60b, LongRandomStreamsDecodeBackRecordForRecord) {
    // Records of every size in random order, markers among the inputs, and
    // packets both long and short, so that records end at every distance from
    // the end of a packet.
    std::mt19937_64 rng(60);
    // The first three are the largest steps of the 2, 3 and 4 byte deltas; the last goes beyond
    // them, so that absolute records turn up in mid-stream.
    const int64_t reach[] = {0x7FFF, 0x7FFFFF, INT32_MAX, int64_t(1) << 36};
    std::vector<Ev> evs;
    // Starting at 2^45 leaves room for the walk to go down: a negative time would be left out and
    // the comparison would fail.
    int64_t t = int64_t(1) << 45;
    for (int k = 0; k < 20000; ++k) {
        const int64_t r = reach[rng() % 4];
        // Gives a step from -r to r, both included: with r = 0x7FFF the remainder runs from 0 to
        // 65534.
        t += static_cast<int64_t>(rng() % static_cast<uint64_t>(2 * r + 1)) - r;
        const int channel = rng() % 8 == 0 ? tdc56MarkerChannel(static_cast<int>(rng() % 9))
                                           : static_cast<int>(rng() % 32);
        evs.push_back({t, channel});
    }
    // Neither capacity is a multiple of a record's size in bytes, which shifts the place where
    // packets break off through the long stream.
    for (int capacity : {13, 1019}) {
        SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
        EXPECT_EQ(evs, roundTrip(FORMATS[3], evs, capacity));
    }
}
